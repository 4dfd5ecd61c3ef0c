/*
 * Keeps one entry per pack asked for and carries it from Idle through Reading to Ready, or to
 * WaitingToRetry when a try fails. need starts a pool job that takes the pack from its file or
 * else from the site, checks it and unpacks it; update collects the outcome from the job's future,
 * and the lookups then search the Ready packs. Entries and folder belong to the frame side: a job
 * works on copies and reports through Progress and its future.
 */
#include "packs/packs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/host.h"
#include "core/log.h"
#include "core/thread_pool.h"
#include "pack_table.h"
#include "packs/pack_file.h"
#include "packs/packs_platform.h"
#include "web/web.h"

namespace tsn::packs {

namespace {

namespace pf = pack_format;

// Shared by a job and the frame: written by the worker and the web request,
// read by need and statusText.
struct Progress {
  // A failed download leaves this set, so each try gets a Progress of its own.
  std::atomic<bool> downloading{false};
  std::atomic<std::uint64_t> received{0};
};

// A set pack means success; without one, error says why. written starts true so that a pack read
// from its file is not logged as one that could not be written.
struct Outcome {
  std::optional<pf::Pack> pack;
  std::string error;
  const char* how = "read";
  bool written = true;
  bool downloadFailed = false;
};

struct Entry {
  // Never holds Downloading: need works that out from Reading and the progress flag.
  State state = Idle;
  std::future<Outcome> job;
  std::shared_ptr<Progress> progress;
  std::optional<pf::Pack> pack;
  int tries = 0;
  float retryDelayMs = 0.0f;
  std::string lastError;
  bool lastFailureWasDownload = false;
  // need sets this and update moves it to wantedLastFrame, so statusText works whether it is
  // called before or after need in a frame.
  bool wantedThisFrame = false;
  bool wantedLastFrame = false;
};

// Map nodes stay put and a Ready entry keeps its pack until shutDown, so references from the
// lookups survive other packs being added.
std::map<std::string, Entry, std::less<>> entries;
std::set<std::string, std::less<>> reportedMissing;
// Empty when there is no packs folder: nothing is read from or written beside the game.
std::filesystem::path folder;
const FileCalls* fileCalls = nullptr;

const FileCalls& files() { return fileCalls != nullptr ? *fileCalls : systemFileCalls(); }

// An empty path stands for no cache: readFile gives no bytes for it and writeFile returns false.
std::filesystem::path packPath(std::string_view name) {
  if (folder.empty()) return {};
  return folder / (std::string(name) + ".tsn");
}

// Names in a listing are whatever lies in the folder, so one the system
// cannot convert is shown as nothing rather than thrown.
std::string shown(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    return "?";
  }
}

// A ".part" file left by an interrupted write matches no row, so cleanUp removes it too.
bool isPackFileName(const std::filesystem::path& name) {
  for (const pf::PackFile& row : pack_table::kPacks) {
    if (name == std::filesystem::path(std::string(row.name) + ".tsn")) return true;
  }
  return false;
}

// At most one byte more than the pack: anything longer is not the pack either.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path, std::uint64_t size) {
  std::vector<std::uint8_t> bytes;
  if (path.empty()) return bytes;
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return bytes;
  // For a pack of 1000 bytes this asks for 1001, so a longer file fails the size check without
  // being read whole.
  const std::uint64_t limit = std::min<std::uint64_t>(size + 1, pf::kMaxContentSize + 1);
  bytes.resize(static_cast<std::size_t>(limit));
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  // A short file sets the fail and end bits, which is expected here; only bad means the read
  // itself broke.
  if (stream.bad()) return {};
  bytes.resize(static_cast<std::size_t>(stream.gcount()));
  return bytes;
}

bool checkBytes(std::span<const std::uint8_t> bytes, const pf::PackFile& row) {
  return bytes.size() == row.size && pf::sha256Hex(bytes) == row.sha256;
}

// Widens char by char, which is right only for ASCII text such as the hex digest.
std::wstring widened(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// Runs on a pool worker. A missing, short or altered file needs no case of its own: its bytes fail
// the check and the pack is downloaded.
Outcome readOrDownload(const pf::PackFile& row, const std::filesystem::path& path, Progress& progress) {
  Outcome outcome;
  std::vector<std::uint8_t> bytes = readFile(path, row.size);
  if (!checkBytes(bytes, row)) {
    progress.downloading = true;
    const web::Answer answer = web::request(L"GET", L"/packs/" + widened(row.sha256), {}, row.size + 1,
                                            &progress.received);
    const auto* body = reinterpret_cast<const std::uint8_t*>(answer.body.data());
    const std::span<const std::uint8_t> received(body, answer.body.size());
    if (answer.status != 200) {
      outcome.downloadFailed = true;
      outcome.error = answer.status != 0
                          ? fmt::format("the site answered HTTP {}", answer.status)
                          : fmt::format("the site was not reached, or stopped sending, error {}", answer.error);
      return outcome;
    }
    // The answer passes the same check as the file before it is written, so a wrong answer never
    // replaces the pack file.
    if (!checkBytes(received, row)) {
      outcome.downloadFailed = true;
      outcome.error =
          fmt::format("the site sent {} bytes that are not the pack this build was made with", received.size());
      return outcome;
    }
    outcome.how = "downloaded";
    // A failed write does not fail the try: the bytes in memory are still unpacked, and take logs
    // the failure.
    outcome.written = writeFile(path, received);
    bytes.assign(received.begin(), received.end());
    progress.downloading = false;
  }
  std::variant<pf::Content, std::string> unpacked = pf::unpack(bytes);
  if (std::string* error = std::get_if<std::string>(&unpacked)) {
    outcome.error = "it does not read: " + *error;
    return outcome;
  }
  pf::Pack pack;
  std::string error;
  if (!pf::readSections(std::move(std::get<pf::Content>(unpacked)), pack, error)) {
    outcome.error = "it does not read: " + error;
    return outcome;
  }
  outcome.pack = std::move(pack);
  return outcome;
}

void startReading(const pf::PackFile& row, Entry& entry) {
  auto progress = std::make_shared<Progress>();
  entry.progress = progress;
  // The path is built here so the worker never reads folder. The row is copied, but its name and
  // digest are pointers whose text must outlive the job.
  entry.job = thread_pool::run([row, path = packPath(row.name), progress] {
    return readOrDownload(row, path, *progress);
  });
  entry.state = Reading;
}

// tries counts the failures before this one: 0 gives 5 s, 1 gives 15 s, 2 gives 30 s, and from 3
// on it stays at 60 s.
float retryDelayFor(int tries) {
  static constexpr float kDelaysMs[] = {5000.0f, 15000.0f, 30000.0f, 60000.0f};
  return kDelaysMs[std::min(tries, 3)];
}

void take(const std::string& name, Entry& entry) {
  Outcome outcome;
  try {
    outcome = entry.job.get();
  } catch (const std::exception& e) {
    // A job dropped unrun (the pool stopped) or one that threw.
    outcome = Outcome{};
    outcome.error = e.what();
  }
  entry.job = {};
  if (outcome.pack) {
    log::debugFormat("packs: {} {}{}", name, outcome.how,
                     outcome.written ? "" : ", but could not be written to its file");
    entry.pack = std::move(outcome.pack);
    entry.state = Ready;
    entry.tries = 0;
    return;
  }
  entry.retryDelayMs = retryDelayFor(entry.tries);
  ++entry.tries;
  entry.state = WaitingToRetry;
  entry.lastFailureWasDownload = outcome.downloadFailed;
  // Only a changed error is logged, so a site that stays unreachable does not add a warning with
  // every try.
  if (outcome.error != entry.lastError) {
    log::warn(fmt::format("The {} pack could not be had, trying again in {:.0f} s: {}", name,
                          entry.retryDelayMs / 1000.0f, outcome.error));
    entry.lastError = outcome.error;
  }
}

// Lists the folder and removes every entry that is not a pack file. A listing
// that fails part-way stops here: what is left stays until the next load.
void cleanUp() {
  std::error_code failed;
  std::filesystem::directory_iterator it(folder, failed);
  const std::filesystem::directory_iterator end;
  while (!failed && it != end) {
    const std::filesystem::path name = it->path().filename();
    if (!isPackFileName(name)) {
      const std::string why = files().removeEntry(it->path());
      log::debugFormat("packs: deleted {}{}", shown(name), why.empty() ? "" : ", or tried to: " + why);
    }
    it.increment(failed);
  }
  if (failed) {
    log::errorFormat("The packs folder could not be looked through, so files left in it from before stay: {}",
                     failed.message());
  }
}

// items picks the map to search. Packs are searched in order of their names, so if two hold the
// same item name, the first wins.
template <class Item>
const Item& findItem(std::string_view name, std::map<std::string, Item, std::less<>> pf::Pack::*items) {
  static const Item kEmpty{};
  for (const auto& [packName, entry] : entries) {
    if (entry.state != Ready || !entry.pack) continue;
    const auto& kind = (*entry.pack).*items;
    if (const auto found = kind.find(name); found != kind.end()) return found->second;
  }
  if (reportedMissing.emplace(name).second) {
    log::errorFormat("No pack read holds {}, which is drawn as nothing", name);
  }
  return kEmpty;
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use. Jobs read it through writeFile
// without a lock, so change it only while no job runs.
void setFileCalls(const FileCalls* calls) { fileCalls = calls; }

bool writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return false;
  std::filesystem::path part = path;
  // This extends the file name, a.tsn to a.tsn.part, so both files lie in one folder and replacing
  // is a plain rename.
  part += ".part";
  // The pack file is touched only by replace, after every byte is written; a failure of either
  // call leaves just the partial file to remove.
  if (files().writeAll(part, bytes) && files().replace(part, path)) return true;
  files().removeEntry(part);
  return false;
}

void setUp() {
  folder.clear();
  const std::filesystem::path addon = files().addonFolder();
  if (addon.empty()) {
    log::error("The packs folder could not be made, so every pack is downloaded each time it is asked for: "
               "there is no addon folder");
    return;
  }
  const std::filesystem::path made = addon / "packs";
  std::error_code failed;
  // The return value is also false for a folder that already exists, so the error code decides.
  std::filesystem::create_directories(made, failed);
  if (failed) {
    log::errorFormat("The packs folder could not be made, so every pack is downloaded each time it is asked for: {}",
                     failed.message());
    return;
  }
  folder = made;
  cleanUp();
}

int need(const pf::PackFile& row) {
  // Indexing makes an Idle entry the first time. Retries start only from here, so a pack no longer
  // wanted is not fetched again.
  Entry& entry = entries[row.name];
  entry.wantedThisFrame = true;
  if (entry.state == Idle || (entry.state == WaitingToRetry && entry.retryDelayMs <= 0.0f)) {
    startReading(row, entry);
  }
  if (entry.state == Reading && entry.progress && entry.progress->downloading) return Downloading;
  return entry.state;
}

void update(float dtMs) {
  for (auto& [name, entry] : entries) {
    entry.wantedLastFrame = entry.wantedThisFrame;
    entry.wantedThisFrame = false;
    // Counted down before take runs, so a delay set in this call is still whole when it ends.
    if (entry.state == WaitingToRetry) entry.retryDelayMs -= dtMs;
    // wait_for needs a valid future, so that is asked first; waiting zero seconds only polls and
    // does not hold up the frame.
    if (entry.job.valid() && entry.job.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      take(name, entry);
    }
  }
}

std::string statusText(const pf::PackFile& row) {
  const auto found = entries.find(std::string_view(row.name));
  if (found == entries.end()) return {};
  const Entry& entry = found->second;
  if (!entry.wantedThisFrame && !entry.wantedLastFrame) return {};
  switch (entry.state) {
    case WaitingToRetry:
      return fmt::format("Could not {} the encounter, trying again in {:.0f} s",
                         entry.lastFailureWasDownload ? "download" : "read",
                         std::max(entry.retryDelayMs, 0.0f) / 1000.0f);
    case Reading:
      if (entry.progress && entry.progress->downloading) {
        // Keeps the divisions below from dividing by zero. With a size of 300 and 150 received,
        // the sum is 0 + 15000 / 300 = 50.
        const std::uint64_t size = row.size == 0 ? 1 : row.size;
        const std::uint64_t received = entry.progress->received;
        // Whole and rest apart, so a count times 100 never wraps.
        const std::uint64_t percent = received / size * 100 + received % size * 100 / size;
        return fmt::format("Downloading the encounter, {}%", percent);
      }
      return "Preparing the encounter";
    default:
      return {};
  }
}

const pf::Mesh& mesh(std::string_view name) { return findItem(name, &pf::Pack::meshes); }
const pf::Splats& splats(std::string_view name) { return findItem(name, &pf::Pack::splats); }
const pf::Skin& skin(std::string_view name) { return findItem(name, &pf::Pack::skins); }

// Ends every reference the lookups gave into a pack, and forgets the missing names so that they
// are reported again after another setUp.
void shutDown() {
  entries.clear();
  reportedMissing.clear();
  folder.clear();
}

// ---------------------------------------------------------------------------
// The system's file calls.
// ---------------------------------------------------------------------------

namespace {

bool writeAllToFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream) return false;
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so testing only afterwards also catches a disk that
  // fills up at the last moment.
  stream.close();
  return !stream.fail();
}

}  // namespace

const FileCalls& systemFileCalls() {
  static const FileCalls calls{
      .addonFolder = &host::addonFolder,
      .writeAll = &writeAllToFile,
      .replace = &platformReplace,
      .removeEntry = &platformRemoveEntry,
  };
  return calls;
}

}  // namespace tsn::packs
