#pragma once
// A PE executable read as bytes: its headers, sections, unwind table and TLS
// index, and the two scans (byte patterns, referenced texts) with the step walk
// that turns a match into an RVA. Nothing here needs the file to be loaded: the
// addon runs it over the game's file, and gamelib_check over any file.
//
// Every offset, size and RVA taken from the file is handled in 64 bits and
// checked against the bytes present, so a damaged or crafted file can make a
// scan fail but never read outside the given bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tsn::gamelib {

// ---------------------------------------------------------------------------
// Signatures: constant data, one record per function or object of the game.
// ---------------------------------------------------------------------------
enum class StepOp : std::uint8_t {
  Add = 0,
  Rel32 = 1,
  Text = 2,
  WideText = 3,
  Value1 = 4,
  Value2 = 5,
  Value4 = 6,
  Value8 = 7,
  PushAddr = 8,
  PopAddr = 9,
  AdvWcard = 10,
  FunctionStart = 11,
};

struct Step {
  StepOp op = StepOp::Add;
  std::int64_t operand = 0;
  const char* text = nullptr;
  const char16_t* wideText = nullptr;
};

inline constexpr std::size_t kMaxCells = 256;
inline constexpr std::size_t kMaxSteps = 16;

struct Cell {
  std::uint8_t wildcard = 0;  // non-zero: any byte
  std::uint8_t byte = 0;
};

struct Signature {
  Cell cells[kMaxCells] = {};
  std::uint64_t cellCount = 0;
  std::uint8_t disabled = 0;
  Step steps[kMaxSteps] = {};
  std::uint64_t stepCount = 0;
};

struct TextSignature {
  const char* text = nullptr;
  const char16_t* wideText = nullptr;  // used when set
  Step steps[kMaxSteps] = {};
  std::uint64_t stepCount = 0;
};

// A signature of either kind, for resolving many at once: the pattern when set,
// else the text.
struct AnySignature {
  const Signature* pattern = nullptr;
  const TextSignature* text = nullptr;
};

// The steps a record really has: a count past the array is clamped.
std::span<const Step> stepsOf(const Signature& signature);
std::span<const Step> stepsOf(const TextSignature& signature);
std::uint64_t cellCountOf(const Signature& signature);

// ---------------------------------------------------------------------------
// PE byte layouts, as far as they are read.
// ---------------------------------------------------------------------------
namespace pe {

struct FileHeader {
  std::uint16_t machine;
  std::uint16_t numberOfSections;
  std::uint32_t timeDateStamp;
  std::uint32_t pointerToSymbolTable;
  std::uint32_t numberOfSymbols;
  std::uint16_t sizeOfOptionalHeader;
  std::uint16_t characteristics;
};
static_assert(sizeof(FileHeader) == 20);
static_assert(offsetof(FileHeader, timeDateStamp) == 4);
static_assert(offsetof(FileHeader, sizeOfOptionalHeader) == 16);

struct DataDirectory {
  std::uint32_t virtualAddress;
  std::uint32_t size;
};
static_assert(sizeof(DataDirectory) == 8);

struct OptionalHeader64 {
  std::uint16_t magic;
  std::uint8_t majorLinkerVersion;
  std::uint8_t minorLinkerVersion;
  std::uint32_t sizeOfCode;
  std::uint32_t sizeOfInitializedData;
  std::uint32_t sizeOfUninitializedData;
  std::uint32_t addressOfEntryPoint;
  std::uint32_t baseOfCode;
  std::uint64_t imageBase;
  std::uint32_t sectionAlignment;
  std::uint32_t fileAlignment;
  std::uint16_t versions[6];
  std::uint32_t win32VersionValue;
  std::uint32_t sizeOfImage;
  std::uint32_t sizeOfHeaders;
  std::uint32_t checkSum;
  std::uint16_t subsystem;
  std::uint16_t dllCharacteristics;
  std::uint64_t sizeOfStackReserve;
  std::uint64_t sizeOfStackCommit;
  std::uint64_t sizeOfHeapReserve;
  std::uint64_t sizeOfHeapCommit;
  std::uint32_t loaderFlags;
  std::uint32_t numberOfRvaAndSizes;
  DataDirectory dataDirectory[16];
};
static_assert(sizeof(OptionalHeader64) == 240);
static_assert(offsetof(OptionalHeader64, addressOfEntryPoint) == 16);
static_assert(offsetof(OptionalHeader64, imageBase) == 24);
static_assert(offsetof(OptionalHeader64, sizeOfImage) == 56);
static_assert(offsetof(OptionalHeader64, checkSum) == 64);
static_assert(offsetof(OptionalHeader64, numberOfRvaAndSizes) == 108);
static_assert(offsetof(OptionalHeader64, dataDirectory) == 112);

struct OptionalHeader32 {
  std::uint16_t magic;
  std::uint8_t majorLinkerVersion;
  std::uint8_t minorLinkerVersion;
  std::uint32_t sizeOfCode;
  std::uint32_t sizeOfInitializedData;
  std::uint32_t sizeOfUninitializedData;
  std::uint32_t addressOfEntryPoint;
  std::uint32_t baseOfCode;
  std::uint32_t baseOfData;
  std::uint32_t imageBase;
  std::uint32_t sectionAlignment;
  std::uint32_t fileAlignment;
  std::uint16_t versions[6];
  std::uint32_t win32VersionValue;
  std::uint32_t sizeOfImage;
  std::uint32_t sizeOfHeaders;
  std::uint32_t checkSum;
  std::uint16_t subsystem;
  std::uint16_t dllCharacteristics;
  std::uint32_t sizeOfStackReserve;
  std::uint32_t sizeOfStackCommit;
  std::uint32_t sizeOfHeapReserve;
  std::uint32_t sizeOfHeapCommit;
  std::uint32_t loaderFlags;
  std::uint32_t numberOfRvaAndSizes;
  DataDirectory dataDirectory[16];
};
static_assert(sizeof(OptionalHeader32) == 224);
static_assert(offsetof(OptionalHeader32, imageBase) == 28);
static_assert(offsetof(OptionalHeader32, sizeOfImage) == 56);
static_assert(offsetof(OptionalHeader32, numberOfRvaAndSizes) == 92);
static_assert(offsetof(OptionalHeader32, dataDirectory) == 96);

struct SectionHeader {
  char name[8];
  std::uint32_t virtualSize;
  std::uint32_t virtualAddress;
  std::uint32_t sizeOfRawData;
  std::uint32_t pointerToRawData;
  std::uint32_t pointerToRelocations;
  std::uint32_t pointerToLinenumbers;
  std::uint16_t numberOfRelocations;
  std::uint16_t numberOfLinenumbers;
  std::uint32_t characteristics;
};
static_assert(sizeof(SectionHeader) == 40);
static_assert(offsetof(SectionHeader, virtualSize) == 8);
static_assert(offsetof(SectionHeader, pointerToRawData) == 20);
static_assert(offsetof(SectionHeader, characteristics) == 36);

struct TlsDirectory64 {
  std::uint64_t startAddressOfRawData;
  std::uint64_t endAddressOfRawData;
  std::uint64_t addressOfIndex;
  std::uint64_t addressOfCallBacks;
  std::uint32_t sizeOfZeroFill;
  std::uint32_t characteristics;
};
static_assert(sizeof(TlsDirectory64) == 40);
static_assert(offsetof(TlsDirectory64, addressOfIndex) == 16);

struct RuntimeFunction {
  std::uint32_t beginAddress;
  std::uint32_t endAddress;
  std::uint32_t unwindInfo;
};
static_assert(sizeof(RuntimeFunction) == 12);

inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr int kExceptionDirectory = 3;
inline constexpr int kTlsDirectory = 9;

}  // namespace pe

// What the header rules read from a byte range: enough to build the sections
// and to tell whether two ranges describe the same build.
struct Headers {
  std::uint16_t machine = 0;
  std::uint16_t numberOfSections = 0;
  std::uint32_t timeDateStamp = 0;
  std::uint32_t sizeOfImage = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t checkSum = 0;
  std::uint32_t addressOfEntryPoint = 0;
  std::uint64_t imageBase = 0;
  std::uint32_t directoryCount = 0;  // at most 16
  pe::DataDirectory directories[16] = {};
  std::uint64_t sectionTableOffset = 0;
};

// The header rules over a byte range; nothing when the range is no PE image.
std::optional<Headers> parseHeaders(std::span<const std::uint8_t> bytes);
// The five values that differ between builds: time stamp, section count, image
// size, checksum and entry point.
bool sameBuild(const Headers& a, const Headers& b);

struct Section {
  std::uint32_t rva = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t fileSize = 0;  // bytes the file holds for it
  const std::uint8_t* bytes = nullptr;
  bool executable = false;
};

// The byte filter of the scans: the widest this processor runs (32 bytes a step
// with AVX2, 16 with SSSE3, else one), unless limited to a narrower one, so that
// the tests can run each one on one machine.
enum class ScanFilter : std::uint8_t { Bytes, Sse16, Avx32 };
ScanFilter scanFilter();
void limitScanFilter(ScanFilter widest);

// ---------------------------------------------------------------------------
// The file: a view of bytes owned by the caller, which must outlive it.
// ---------------------------------------------------------------------------
class PeFile {
 public:
  // Nothing when the headers break a rule or a section lies outside the file or image.
  static std::optional<PeFile> parse(std::span<const std::uint8_t> file);

  const Headers& headers() const { return headers_; }
  std::uint32_t imageSize() const { return headers_.sizeOfImage; }
  std::uint64_t preferredBase() const { return headers_.imageBase; }
  // The headers' entry first, then one per section header in table order.
  const std::vector<Section>& sections() const { return sections_; }
  std::span<const std::uint8_t> bytes() const { return file_; }
  std::size_t unwindEntryCount() const { return unwindCount_; }
  std::uint32_t tlsIndexRva() const { return tlsIndexRva_; }

  // The n bytes at an RVA, from the first section entry that holds them all;
  // null when no entry does.
  const std::uint8_t* read(std::int64_t rva, std::uint64_t count) const;

  // The step walk from a start RVA; the pattern may be null (the text scan's).
  std::optional<std::int64_t> runSteps(std::span<const Step> steps, const Signature* pattern,
                                       std::int64_t startRva) const;
  // The two scans: an RVA only when every successful walk agrees.
  std::optional<std::uint32_t> find(const Signature& signature) const;
  std::optional<std::uint32_t> findByText(const TextSignature& signature) const;
  std::optional<std::uint32_t> findFirst(std::span<const Signature* const> signatures) const;
  // Many signatures from one walk over the texts' sections and one over the code,
  // each result in the list's order and exactly what find or findByText gives for
  // that signature alone.
  std::vector<std::optional<std::uint32_t>> findAll(std::span<const AnySignature> signatures) const;

  // The RVAs of every start offset where the pattern matches, in scan order.
  std::vector<std::uint32_t> matches(const Signature& signature) const;
  // The RVAs of every lea displacement that refers to the signature's text, ascending.
  std::vector<std::uint32_t> textReferences(const TextSignature& signature) const;

 private:
  std::optional<std::uint32_t> agree(const std::vector<std::uint32_t>& starts,
                                     std::span<const Step> steps, const Signature* pattern) const;
  std::optional<std::uint32_t> functionStart(std::int64_t position) const;

  std::span<const std::uint8_t> file_;
  Headers headers_;
  std::vector<Section> sections_;
  const std::uint8_t* unwind_ = nullptr;
  std::size_t unwindCount_ = 0;
  std::uint32_t tlsIndexRva_ = 0;
};

}  // namespace tsn::gamelib
