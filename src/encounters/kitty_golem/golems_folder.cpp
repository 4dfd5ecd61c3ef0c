/*
 * Turns encounter titles into file names and moves golem documents between memory and disk. The
 * synchronous functions do the work and throw on failure; the start functions at the end wrap them
 * in pool tasks that own their arguments, so a caller may let go of its own at once. Saving
 * derives the path from the document's title, while reading goes the other way and may set the
 * title from the file's name. Both directions rest on the same title-to-name rule, so a change to
 * it also changes which files are taken as renamed.
 */
#include "encounters/kitty_golem/golems_folder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <utility>

#include "core/host.h"
#include "core/settings.h"
#include "core/shell.h"
#include "core/text.h"
#include "core/thread_pool.h"
#include "encounters/kitty_golem/golem_json.h"

namespace tsn::kitty_golem {
namespace {

using Json = nlohmann::json;

// Room for ".json" within the 255 units a name may have.
constexpr std::size_t kMaxStemBytes = 249;

// Atomic because the folder is opened on a pool worker while another thread may be swapping the
// function.
std::atomic<ShellOpen> shellOpen{&shell::open};

std::string utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// Going through char8_t makes the path read the bytes as UTF-8. From a plain char string Windows
// would take them in the system's narrow code page.
std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The file system's errors come in the system's codes on Windows and in the C
// library's natively.
std::string messageOf(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return settings::systemErrorText(static_cast<std::uint32_t>(error.value()));
  }
  return error.message();
}

// ---------------------------------------------------------------------------
// The case table
// ---------------------------------------------------------------------------

// A run of upper-case code units and how far their lower case lies. With a step
// of 2 every other unit from the first is upper case, its lower case the unit
// after it.
struct CaseRun {
  char16_t first;
  char16_t last;
  char16_t step;
  // Signed, since lower case can lie below: U+0178 is 376, and 376 - 121 = 255, which is U+00FF.
  int offset;
};
// Latin, Greek and Cyrillic, and the full-width Latin letters: the scripts whose
// case a file name is likely to differ in. Our own, so that the order is the same
// whatever the locale and the build.
constexpr CaseRun kCaseRuns[] = {
    {0x0041, 0x005A, 1, 32},  {0x00C0, 0x00D6, 1, 32},  {0x00D8, 0x00DE, 1, 32},  {0x0100, 0x012E, 2, 1},
    {0x0132, 0x0136, 2, 1},   {0x0139, 0x0147, 2, 1},   {0x014A, 0x0176, 2, 1},   {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},   {0x0386, 0x0386, 1, 38},  {0x0388, 0x038A, 1, 37},  {0x038C, 0x038C, 1, 64},
    {0x038E, 0x038F, 1, 63},  {0x0391, 0x03A1, 1, 32},  {0x03A3, 0x03AB, 1, 32},  {0x0400, 0x040F, 1, 80},
    {0x0410, 0x042F, 1, 32},  {0x0460, 0x0480, 2, 1},   {0x048A, 0x04BE, 2, 1},   {0xFF21, 0xFF3A, 1, 32},
};

// The runs do not overlap, so the first one that holds the unit decides. U+0139 starts a run of
// step 2 and becomes U+013A; U+013A lies at distance 1 in that run, so it is lower case already
// and comes back as it is. A unit in no run is unchanged, surrogates among them.
char16_t lowerUnit(char16_t unit) {
  for (const CaseRun& run : kCaseRuns) {
    if (unit < run.first || unit > run.last) continue;
    if ((unit - run.first) % run.step != 0) return unit;
    return static_cast<char16_t>(unit + run.offset);
  }
  return unit;
}

std::u16string lowered(std::u16string text) {
  std::transform(text.begin(), text.end(), text.begin(), lowerUnit);
  return text;
}

// The extension is the name's part from its last dot; a stream's name after a
// colon is no part of the file's.
bool isGolemFileName(std::u16string name) {
  if (const std::size_t colon = name.find(u':'); colon != std::u16string::npos) name.resize(colon);
  if (name == u"." || name == u"..") return false;
  const std::size_t dot = name.rfind(u'.');
  return dot != std::u16string::npos && lowered(name.substr(dot)) == u".json";
}

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

constexpr std::string_view kForbidden = "<>:\"/\\|?*";

// Windows opens the device, not a file, for these names whatever follows the
// first dot; the superscript digits are the two bytes of their UTF-8.
constexpr std::array<std::string_view, 28> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6",
    "com7", "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",
    "lpt8", "lpt9", "com\xC2\xB9", "com\xC2\xB2", "com\xC2\xB3", "lpt\xC2\xB9", "lpt\xC2\xB2", "lpt\xC2\xB3",
};

// The name is reduced to what comes before its first dot, without trailing spaces and in lower
// case: "CON .txt" gives "con" and matches. Only ASCII letters are lowered, so the UTF-8 bytes of
// the superscript digits still compare equal.
bool isDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(kDeviceNames.begin(), kDeviceNames.end(), base) != kDeviceNames.end();
}

// Empty when the document is no object or has no text under the key; the file name then falls back
// to "kitty_golem.json".
std::string titleOf(const Json& document) {
  if (document.is_object()) {
    if (const auto found = document.find("title"); found != document.end() && found->is_string()) {
      return found->get<std::string>();
    }
  }
  return {};
}

std::future<bool> startSaving(std::filesystem::path folder, Json document, bool replace) {
  return thread_pool::run([folder = std::move(folder), document = std::move(document), replace] {
    return writeGolemFile(savePathFor(folder, titleOf(document)), document, replace);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// The folder
// ---------------------------------------------------------------------------

std::filesystem::path golemsFolder() {
  // An empty path joined with "golems" would be a relative one, resolved against the process's
  // working directory.
  const std::filesystem::path addon = host::addonFolder();
  return addon.empty() ? addon : addon / "golems";
}

void ensureGolemsFolder(const std::filesystem::path& folder) {
  constexpr std::string_view kFailure = "the golems folder could not be created: ";
  if (folder.empty()) throw GolemFileError(std::string(kFailure) + "the addon has no folder");
  std::error_code error;
  // The call returns false for a folder that exists already, so the error code alone tells a
  // failure.
  std::filesystem::create_directories(folder, error);
  if (error) throw GolemFileError(std::string(kFailure) + messageOf(error));
}

std::vector<std::filesystem::path> listGolemFiles(const std::filesystem::path& folder) {
  ensureGolemsFolder(folder);
  constexpr std::string_view kFailure = "the folder could not be read: ";
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  std::vector<std::filesystem::path> files;
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    // An entry whose type cannot be read must not end the listing. Its error stays apart from the
    // loop's, and the entry counts as no folder.
    std::error_code ignored;
    if (entry->is_directory(ignored)) continue;
    if (isGolemFileName(entry->path().filename().u16string())) files.push_back(entry->path());
  }
  if (error) throw GolemFileError(std::string(kFailure) + messageOf(error));
  std::sort(files.begin(), files.end(), compareGolemFiles);
  return files;
}

bool compareGolemFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::u16string nameA = lowered(a.filename().u16string());
  const std::u16string nameB = lowered(b.filename().u16string());
  if (nameA != nameB) return nameA < nameB;
  // Names that differ only in case, or equal names in different folders, still get a fixed order.
  return a.u16string() < b.u16string();
}

std::string fileNameForTitle(std::string_view title) {
  std::string name;
  // Six more bytes for the "_" before a device's name and for ".json": 249 + 6 = 255 at most.
  name.reserve(title.size() + 6);
  for (const char c : title) {
    // Where char is signed, the bytes of a multi-byte character are negative and would pass for
    // control characters without the cast.
    const bool control = static_cast<unsigned char>(c) < 0x20;
    name += control || kForbidden.find(c) != std::string_view::npos ? '_' : c;
  }
  // The cut comes before the trim, because it can leave a space or a dot at the end.
  text::truncateUtf8(name, kMaxStemBytes);
  const std::size_t first = name.find_first_not_of(" .");
  if (first == std::string::npos) {
    name.clear();
  } else {
    // For " ..Cat. " the first kept byte is 3 and the last is 5, which leaves "Cat".
    name = name.substr(first, name.find_last_not_of(" .") - first + 1);
  }
  if (name.empty()) name = "kitty_golem";
  // Tested after the trim, which can bare a device's name: " con" becomes "con" and is saved as
  // "_con.json".
  if (isDeviceName(name)) name.insert(0, "_");
  return name + ".json";
}

std::filesystem::path savePathFor(const std::filesystem::path& folder, std::string_view title) {
  return folder / pathFromUtf8(fileNameForTitle(title));
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

Json readGolemFile(const std::filesystem::path& path) {
  std::string error;
  settings::ReadFailure failure = settings::ReadFailure::None;
  Json document = settings::readJsonFile(path, error, &failure);
  // An encounter nests five objects deep and is a few kilobytes: the file's
  // bounds say what no encounter can be.
  if (failure == settings::ReadFailure::TooDeep) {
    throw GolemFileError("the file is nested too deeply to hold an encounter");
  }
  if (failure == settings::ReadFailure::TooLarge) throw GolemFileError("the file is too large to hold an encounter");
  if (!error.empty()) throw GolemFileError(error);
  // True for null as well as for an object or array without elements.
  if (document.empty()) throw GolemFileError("the file is gone, or holds no encounter");
  dropUnknownKeys(document);
  // A title "Boss: 2" in "Boss_ 2.json" keeps its colon, since the names agree. The same document
  // copied to "Copy.json" gets the title "Copy".
  if (fileNameForTitle(titleOf(document)) != utf8(path.filename().u8string())) {
    document["title"] = utf8(path.stem().u8string());
  }
  return document;
}

bool writeGolemFile(const std::filesystem::path& path, const Json& document, bool replace) {
  ensureGolemsFolder(path.parent_path());
  const settings::WriteResult result = settings::writeJsonFile(path, document, replace);
  if (result.error == 0) return true;
  // An existing target is an answer only when replacing was not asked for; with replace set, the
  // same error is thrown like the others.
  if (!replace && settings::isTargetExistsError(result.error)) return false;
  throw GolemFileError("the file could not be written: " + settings::systemErrorText(result.error));
}

void openGolemsFolder(const std::filesystem::path& folder) {
  ensureGolemsFolder(folder);
  if (!shellOpen.load()(folder.wstring())) {
    throw GolemFileError("the operating system could not open the golems folder");
  }
}

// Null is turned into the system's function here, so the stored pointer is never null and is
// called without a test.
void useShellOpen(ShellOpen open) { shellOpen.store(open != nullptr ? open : &shell::open); }

// ---------------------------------------------------------------------------
// Tasks
// ---------------------------------------------------------------------------

std::future<Json> startRead(std::filesystem::path path) {
  return thread_pool::run([path = std::move(path)] { return readGolemFile(path); });
}

std::future<Json> startExport(std::filesystem::path path, Json document) {
  return thread_pool::run([path = std::move(path), document = std::move(document)] {
    writeGolemFile(path, document, true);
    return document;
  });
}

std::future<bool> startSave(std::filesystem::path folder, Json document) {
  return startSaving(std::move(folder), std::move(document), false);
}

std::future<bool> startReplace(std::filesystem::path folder, Json document) {
  return startSaving(std::move(folder), std::move(document), true);
}

std::future<std::vector<std::filesystem::path>> startList(std::filesystem::path folder) {
  return thread_pool::run([folder = std::move(folder)] { return listGolemFiles(folder); });
}

std::future<void> startOpenFolder(std::filesystem::path folder) {
  return thread_pool::run([folder = std::move(folder)] { openGolemsFolder(folder); });
}

}  // namespace tsn::kitty_golem
