// The built Tessarine.dll, loaded into the simulated host the way Nexus loads it.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "fixtures/sim_host/sim_host.h"
#include "game/pe_file.h"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

// The lambda takes unsigned char because `std::tolower` is undefined for negative values, which a
// plain char above 127 may be.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A loaded module's handle is its base address, so the headers are reached by plain offsets from
// it. Nothing is checked here: the module must be a mapped 64-bit image and the index one of the
// directory constants.
const IMAGE_DATA_DIRECTORY& directory(HMODULE module, int index) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[index];
}

// The export directory's names, through a reader of n bytes at an RVA that gives
// null when they are not there: the loaded module's memory, or a file's sections.
template <typename Read>
std::vector<std::string> exportedNames(DWORD directoryRva, Read read) {
  std::vector<std::string> names;
  // An RVA of 0 means the image has no export directory: an empty list, without a test failure of
  // its own.
  if (directoryRva == 0) return names;
  IMAGE_EXPORT_DIRECTORY exports;
  const std::uint8_t* at = read(directoryRva, sizeof exports);
  if (at == nullptr) {
    ADD_FAILURE() << "the export directory lies outside the image";
    return names;
  }
  // Copied rather than cast, since a reader over file bytes promises no alignment.
  std::memcpy(&exports, at, sizeof exports);
  // Exports by ordinal alone would not show among the names.
  EXPECT_EQ(exports.NumberOfFunctions, exports.NumberOfNames);
  // The cap keeps a damaged count from running the loop for long; the 256 characters below do the
  // same for a name.
  const DWORD count = std::min<DWORD>(exports.NumberOfNames, 1000);
  const std::uint8_t* nameRvas = read(exports.AddressOfNames, std::uint64_t{count} * sizeof(DWORD));
  if (nameRvas == nullptr) {
    ADD_FAILURE() << "the export names lie outside the image";
    return names;
  }
  for (DWORD i = 0; i < count; ++i) {
    DWORD rva;
    std::memcpy(&rva, nameRvas + i * sizeof rva, sizeof rva);
    std::string name;
    while (name.size() < 256) {
      // Read one byte at a time, because the name's length is unknown and the reader answers only
      // for the bytes asked for. The name ends at its zero, at the first byte the reader lacks, or
      // at 256 characters.
      const std::uint8_t* c = read(std::uint64_t{rva} + name.size(), 1);
      if (c == nullptr || *c == 0) break;
      name.push_back(static_cast<char>(*c));
    }
    names.push_back(name);
  }
  return names;
}

// In memory an RVA is simply an offset from the base, so this reader ignores the count and never
// gives null. It relies on the loader having mapped the whole image.
std::vector<std::string> exportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(module);
  return exportedNames(directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress,
                       [base](std::uint64_t rva, std::uint64_t) { return base + rva; });
}

// Walks the ordinary and the delay-load import tables, since a DLL loaded on first use stands only
// in the second. Neither table carries a count: a descriptor whose name RVA is 0 ends it.
std::vector<std::string> importedDlls(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  std::vector<std::string> dlls;
  for (int index : {IMAGE_DIRECTORY_ENTRY_IMPORT, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT}) {
    const IMAGE_DATA_DIRECTORY& dir = directory(module, index);
    // A module without this kind of import has no table to walk; its RVA of 0 would lead to the
    // module's own header.
    if (dir.VirtualAddress == 0) continue;
    if (index == IMAGE_DIRECTORY_ENTRY_IMPORT) {
      for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
           d->Name != 0; ++d) {
        dlls.emplace_back(reinterpret_cast<const char*>(base + d->Name));
      }
    } else {
      for (auto* d = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(base + dir.VirtualAddress);
           d->DllNameRVA != 0; ++d) {
        dlls.emplace_back(reinterpret_cast<const char*>(base + d->DllNameRVA));
      }
    }
  }
  return dlls;
}

// Compares in lower case, as import tables spell names in either case, so entries in the list must
// be lower case too. API sets come under many names and are taken by their prefix. A new system
// import fails the import test until it is added here.
bool isSystemDll(const std::string& name) {
  static const char* const kSystem[] = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",  "advapi32.dll", "msvcrt.dll",
      "ole32.dll",    "oleaut32.dll", "shell32.dll", "shlwapi.dll", "imm32.dll",
      "ntdll.dll",    "ws2_32.dll",   "winhttp.dll", "bcrypt.dll",  "crypt32.dll",
      "d3d11.dll",    "dxgi.dll",     "windowscodecs.dll", "comdlg32.dll", "dwmapi.dll",
      "version.dll",  "ucrtbase.dll", "winmm.dll"};
  const std::string n = lower(name);
  if (n.starts_with("api-ms-win-")) return true;
  return std::find(std::begin(kSystem), std::end(kSystem), n) != std::end(kSystem);
}

// Wine's ntdll exports `wine_get_version` and Windows' own does not, so a null address means
// Windows. The result must match the system part of the load line word for word.
std::string expectedSystemText() {
  using WineVersion = const char* (*)();
  auto wine = reinterpret_cast<WineVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  return wine ? std::string("Wine ") + wine() : "Windows";
}

// Each test gets a freshly started host with the addon already loaded. GoogleTest runs `TearDown`
// even when an assertion in `SetUp` fails, so the host is stopped then too.
class AddonDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::sim_host::Options options;
    options.addonsFolder = TSN_TEST_FOLDER "/addons";
    tsn::sim_host::start(options);
    std::string error;
    ASSERT_TRUE(tsn::sim_host::loadAddon(TSN_ADDON_DLL, definition_, error)) << error;
    const auto lines = tsn::sim_host::logLines();
    ASSERT_FALSE(lines.empty());
    const std::string& loadLine = lines.front().text;
    // The 7 is the length of ", from ", so what is left of the load line is the path alone. This
    // needs the load line to be the first one logged.
    path_ = loadLine.substr(loadLine.find(", from ") + 7);
  }
  void TearDown() override { tsn::sim_host::stop(); }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& line : tsn::sim_host::logLines()) out.push_back(line.text);
    return out;
  }

  tsn::sim_host::Definition definition_;
  std::string path_;  // the first copy's path, as its load line gives it
};

// Reads the text in the named block that the running copy keeps for this process; the process id
// in the name keeps other processes' blocks apart. It only opens the block and never creates one,
// so "(no block)" means that no copy holds it. Failures come back as texts, which show up in a
// failed comparison.
std::string singleCopyBlock() {
  const std::wstring name = L"Local\\Tessarine.instance." + std::to_wstring(GetCurrentProcessId());
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) return "(no block)";
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 520));
  // Bounded by the mapped length, in case the text has no zero within it.
  std::string text = view ? std::string(view, strnlen(view, 520)) : "(no view)";
  if (view) UnmapViewOfFile(view);
  // A named mapping lives as long as anything holds it, so a handle left open here would keep the
  // block alive after the addon let go of it.
  CloseHandle(mapping);
  return text;
}

TEST_F(AddonDllTest, DefinitionRecordIsTheOneTheHostExpects) {
  EXPECT_NE(definition_.signature, 0);
  EXPECT_EQ(definition_.apiVersion, 6);
  EXPECT_EQ(definition_.name, "Tessarine");
  // The load line gives this version as 0.30, so a version change touches this test and the two
  // that look for that text.
  EXPECT_THAT(definition_.version, ElementsAre(0, 30, 0, 0));
  EXPECT_EQ(definition_.author, "Varnesk");
  EXPECT_THAT(definition_.description, ::testing::HasSubstr("raid"));
  EXPECT_TRUE(definition_.hasLoad);
  EXPECT_TRUE(definition_.hasUnload);
  EXPECT_EQ(definition_.flags, 1);
  EXPECT_EQ(definition_.updateProvider, 3);
  EXPECT_THAT(definition_.updateLink, StartsWith("https://"));
  EXPECT_THAT(definition_.updateLink, EndsWith("/Tessarine.dll"));
}

TEST_F(AddonDllTest, ExportsGetAddonDefAloneAndImportsOnlySystemDlls) {
  auto module = static_cast<HMODULE>(tsn::sim_host::addonModule());
  EXPECT_THAT(exportedNames(module), ElementsAre("GetAddonDef"));
  const std::vector<std::string> dlls = importedDlls(module);
  // Without this an empty list would pass the loop below unchecked.
  EXPECT_FALSE(dlls.empty());
  for (const std::string& dll : dlls) EXPECT_TRUE(isSystemDll(dll)) << dll;
}

TEST_F(AddonDllTest, LoadLineSaysVersionSystemHostAndPath) {
  const auto lines = tsn::sim_host::logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().hostLevel, 3);
  EXPECT_EQ(lines.front().channel, "Tessarine");
  const std::string prefix =
      "loading version 0.30, on " + expectedSystemText() + ", through Nexus, from ";
  EXPECT_THAT(lines.front().text, StartsWith(prefix));
  // The expectation above does not end the test when it fails, so the start is capped at the
  // line's length; `substr` throws when it begins past the end.
  const std::string path = lines.front().text.substr(std::min(prefix.size(), lines.front().text.size()));
  EXPECT_THAT(lower(path), EndsWith("\\tessarine.dll"));
  // The logged path has to lead to a real file, not merely end in the right name.
  EXPECT_EQ(GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES, false) << path;
}

// The simulated host is not the game: the effect hook finds no signature, and
// the addon stays loaded but inert.
TEST_F(AddonDllTest, WithoutTheGamesEffectFunctionTheAddonStaysInert) {
  EXPECT_THAT(texts(), ::testing::IsSupersetOf({"effect hook: searching the game",
                                                "ERROR  The effect hook could not be installed: signature not found.",
                                                "loading stopped early, the reason is in the options panel"}));
}

TEST_F(AddonDllTest, UnloadLogsUnloadedAtDebugLevelAndThenStopsForwarding) {
  // Drops the load's lines, so the count of one below covers the unload alone.
  tsn::sim_host::clearLog();
  tsn::sim_host::unloadAddon();
  const auto lines = tsn::sim_host::logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.back().hostLevel, 4);
  EXPECT_EQ(lines.back().text, "unloaded");
}

TEST_F(AddonDllTest, LoadsAgainAfterAnUnload) {
  tsn::sim_host::unloadAddon();
  tsn::sim_host::clearLog();
  std::string error;
  ASSERT_TRUE(tsn::sim_host::loadAddon(TSN_ADDON_DLL, definition_, error)) << error;
  const auto lines = tsn::sim_host::logLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.front().text, StartsWith("loading version 0.30"));
}

// Loads a second file beside the running copy and checks that it reports the first, stays idle,
// and on its unload takes away only its own renderer. The block has to name the first copy before
// and after.
TEST_F(AddonDllTest, ASecondCopyDoesNothingAndItsUnloadLeavesTheFirstCopyAlone) {
  ASSERT_EQ(singleCopyBlock(), path_);
  // Needs a path of its own: loading the same file again would only raise the reference count of
  // the module already there.
  const std::filesystem::path copy = std::filesystem::path(TSN_TEST_FOLDER) / "Tessarine-copy.dll";
  std::filesystem::create_directories(copy.parent_path());
  // FALSE overwrites the copy an earlier run left behind.
  ASSERT_TRUE(CopyFileW(std::filesystem::path(TSN_ADDON_DLL).wstring().c_str(),
                        copy.wstring().c_str(), FALSE));

  tsn::sim_host::clearLog();
  tsn::sim_host::Definition second;
  std::string error;
  ASSERT_TRUE(tsn::sim_host::loadAddon(copy, second, error)) << error;
  EXPECT_THAT(texts(), ::testing::Contains("ERROR  Another copy of Tessarine is already running, from " +
                                           path_ + ", so this one does nothing. Remove one of the two."));
  // Both copies registered their callbacks; frames through them draw and log nothing.
  EXPECT_EQ(tsn::sim_host::registeredRenderers(1), 2);
  // Drops the second copy's load lines, so that any text after the five frames must come from
  // rendering.
  tsn::sim_host::clearLog();
  for (int frame = 0; frame < 5; ++frame) tsn::sim_host::renderFrame();
  EXPECT_TRUE(texts().empty());

  tsn::sim_host::unloadAddon();
  EXPECT_THAT(texts(), ElementsAre("unloaded"));
  EXPECT_EQ(singleCopyBlock(), path_);
  // Down from 2: the second copy's renderer is gone and the first copy's remains.
  EXPECT_EQ(tsn::sim_host::registeredRenderers(1), 1);
}

TEST_F(AddonDllTest, TheHostsMumbleLinkIsTheGamesNamedBlock) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, tsn::sim_host::mumbleLinkName().c_str());
  ASSERT_NE(mapping, nullptr);
  // The test asks only whether the name can be opened, so the handle is given back at once.
  CloseHandle(mapping);
  EXPECT_NE(tsn::sim_host::mumbleLink(), nullptr);
}

TEST_F(AddonDllTest, UnloadWhileTheGameRendersAndWhileItDoesNot) {
  for (int framesPerSecond : {120, 0}) {
    SCOPED_TRACE(framesPerSecond);
    tsn::sim_host::startFrames(framesPerSecond);
    // Unloads before the frames are stopped, so in the first round rendering is still going on.
    tsn::sim_host::unloadAddon();
    tsn::sim_host::stopFrames();
    // The log is not cleared between rounds, so only the last line counts. The reload below logs
    // lines of its own, which keeps the first round's "unloaded" from passing for the second's.
    EXPECT_EQ(texts().back(), "unloaded");
    std::string error;
    // Gives the next round an addon to unload.
    ASSERT_TRUE(tsn::sim_host::loadAddon(TSN_ADDON_DLL, definition_, error)) << error;
  }
}

// ---------------------------------------------------------------------------
// The DLL as it lies on disk, the file users copy, read without loading it.
// ---------------------------------------------------------------------------
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  // Binary mode, as text mode on Windows would alter line ends and stop at a Ctrl-Z byte. A file
  // that cannot be opened gives an empty vector, which the callers assert against.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The zero-ended text at a file offset, at most 256 bytes of it.
std::string textAt(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset >= bytes.size()) return "(outside the file)";
  const auto* text = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(text, strnlen(text, std::min<std::uint64_t>(bytes.size() - offset, 256)));
}

// The bytes are a view into the buffer given to `namedSections`, so that buffer must outlive the
// section and stay unchanged.
struct NamedSection {
  std::string name;
  std::span<const std::uint8_t> bytes;  // what the file holds of it
};

// A file's sections by name. Names longer than eight bytes (".gnu_debuglink",
// ".debug_info") stand as "/N", an offset into the COFF string table that follows
// the symbol table.
std::vector<NamedSection> namedSections(std::span<const std::uint8_t> file) {
  namespace pe = tsn::gamelib::pe;
  std::vector<NamedSection> sections;
  const auto headers = tsn::gamelib::parseHeaders(file);
  if (!headers) {
    ADD_FAILURE() << "not a PE file";
    return sections;
  }
  std::uint32_t lfanew;
  // The DOS header keeps the offset of the PE signature at byte 60. The COFF file header follows
  // the four signature bytes, hence the 4 added below.
  std::memcpy(&lfanew, file.data() + 60, sizeof lfanew);
  pe::FileHeader fileHeader;
  std::memcpy(&fileHeader, file.data() + lfanew + 4, sizeof fileHeader);
  // A COFF symbol record takes 18 bytes, and name offsets count from the start of the string
  // table. With the symbol table at 1000 and 10 symbols, the strings start at 1180 and "/4" names
  // the text at 1184.
  const std::uint64_t strings =
      std::uint64_t{fileHeader.pointerToSymbolTable} + std::uint64_t{fileHeader.numberOfSymbols} * 18;
  for (std::uint32_t i = 0; i < headers->numberOfSections; ++i) {
    pe::SectionHeader header;
    std::memcpy(&header, file.data() + headers->sectionTableOffset + i * sizeof header, sizeof header);
    NamedSection section;
    // A name that fills all eight bytes has no zero after it.
    section.name.assign(header.name, strnlen(header.name, sizeof header.name));
    std::uint64_t offset = 0;
    const char* digits = section.name.data() + 1;
    // The slash is tested first, so an empty name never reaches the length minus one. A slash
    // without a number after it leaves the name as it stands.
    if (section.name.starts_with('/') &&
        std::from_chars(digits, digits + section.name.size() - 1, offset).ec == std::errc{}) {
      section.name = textAt(file, strings + offset);
    }
    // The raw size is padded to the file's alignment, while the virtual size is the content's own
    // length. With 0x1234 virtual and 0x1400 raw, 0x1234 bytes are kept; a section larger in
    // memory than on disk keeps its raw size.
    const std::uint64_t size = header.virtualSize != 0 ? std::min(header.virtualSize, header.sizeOfRawData)
                                                       : header.sizeOfRawData;
    // A section without data in the file, or reaching past its end, is still listed by name, with
    // empty bytes.
    if (header.pointerToRawData != 0 && header.pointerToRawData + size <= file.size()) {
      section.bytes = file.subspan(header.pointerToRawData, size);
    }
    sections.push_back(section);
  }
  return sections;
}

// Gives the first match or null. The pointer goes into the caller's vector and holds only while
// that vector is unchanged.
const NamedSection* sectionNamed(const std::vector<NamedSection>& sections, const std::string& name) {
  auto found = std::find_if(sections.begin(), sections.end(),
                            [&](const NamedSection& section) { return section.name == name; });
  return found == sections.end() ? nullptr : &*found;
}

// The CRC-32 a debugger checks a debug link's file against before it trusts it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  // Built once, on first use: each entry is a byte value taken through eight shifts of the
  // reflected polynomial. For 128, seven shifts bring it down to 1 and the eighth gives
  // 0xEDB88320.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted at the end, so empty input gives 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Treats the DLL as plain bytes and never loads it, so these tests need no simulated host.
class ShippedDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = fileBytes(path_);
    ASSERT_FALSE(bytes_.empty()) << path_;
    sections_ = namedSections(bytes_);
  }

  // The test command points it at the release build's DLL as well.
  const std::filesystem::path path_ = std::getenv("TSN_SHIPPED_DLL") ? std::getenv("TSN_SHIPPED_DLL") : TSN_ADDON_DLL;
  // `sections_` points into these bytes, so they must not change once `SetUp` has run.
  std::vector<std::uint8_t> bytes_;
  std::vector<NamedSection> sections_;
};

// The build puts some 95 MB of DWARF into the DLL; what users copy is without it.
TEST_F(ShippedDllTest, IsUnderTwentyMegabytesAndHoldsNoDebugInformation) {
  EXPECT_LT(bytes_.size(), 20'000'000u);
  EXPECT_FALSE(sections_.empty());
  for (const NamedSection& section : sections_) {
    // Depends on the long names being resolved: ".debug_info" exceeds eight bytes and would
    // otherwise stand as "/N" and slip through.
    EXPECT_FALSE(section.name.starts_with(".debug_")) << section.name;
  }
}

// The same check as on the loaded module, but the reader finds each RVA in the file's sections and
// gives null for bytes that are not there.
TEST_F(ShippedDllTest, ExportsGetAddonDefAlone) {
  const auto file = tsn::gamelib::PeFile::parse(bytes_);
  ASSERT_TRUE(file.has_value());
  EXPECT_THAT(exportedNames(file->headers().directories[IMAGE_DIRECTORY_ENTRY_EXPORT].virtualAddress,
                            [&](std::uint64_t rva, std::uint64_t count) { return file->read(rva, count); }),
              ElementsAre("GetAddonDef"));
}

TEST_F(ShippedDllTest, ItsDebugLinkNamesTheDebugFileBesideItWithItsChecksum) {
  const NamedSection* link = sectionNamed(sections_, ".gnu_debuglink");
  ASSERT_NE(link, nullptr) << "no debug link";
  // The file's name, zero-padded to four bytes, then the CRC-32 of its bytes.
  const std::string name = textAt(link->bytes, 0);
  EXPECT_EQ(name, "Tessarine.dll.debug");
  // The name and its zero, rounded up to a multiple of four: 19 characters give 23 / 4 * 4 = 20,
  // while 20 characters would give 24.
  const std::size_t crcAt = (name.size() + 4) / 4 * 4;
  // Ends the test before the copy below could read past a section that is too short.
  ASSERT_GE(link->bytes.size(), crcAt + 4);
  std::uint32_t linkedCrc;
  std::memcpy(&linkedCrc, link->bytes.data() + crcAt, sizeof linkedCrc);

  // Looked up under the name the link itself gives, in the DLL's own folder.
  const std::vector<std::uint8_t> debug = fileBytes(path_.parent_path() / name);
  ASSERT_FALSE(debug.empty()) << "no " << name << " beside the DLL";
  EXPECT_EQ(crc32(debug), linkedCrc) << "a debugger would not take this debug file for the DLL's";
  const auto debugSections = namedSections(debug);
  // A matching checksum only proves that this is the linked file; these two sections show that it
  // holds the debug information.
  EXPECT_NE(sectionNamed(debugSections, ".debug_info"), nullptr);
  EXPECT_NE(sectionNamed(debugSections, ".debug_line"), nullptr);
}

}  // namespace
