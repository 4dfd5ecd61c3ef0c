// The packs as the frame drives them: a fake site behind the web session's
// seam, a folder of the test's own behind the file calls, the frame's time
// handed by hand. A pack from the cache, a download that replaces a bad cache,
// the site's failures and the retries they wait, the staging panel's line, the
// clean-up of the packs folder at load, and the lookups by name.
#include "packs/packs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/thread_pool.h"
#include "fixtures/fake_host.h"
#include "fixtures/patience.h"
#include "pack_fixture.h"
#include "packs/folder_link.h"
#include "web/web.h"

namespace {

namespace pf = tsn::pack_format;
namespace pm = tsn::pack_maker;
namespace packs = tsn::packs;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The fake site: one answer for every request, each request recorded.
// ---------------------------------------------------------------------------
struct SeenRequest {
  // Copies, not views: the test looks at them after the request has returned.
  std::wstring method;
  std::wstring path;
  std::uint64_t limit;
  bool bodyEmpty;
};

// Stands between the test and the pool's threads, on which the requests run. A request copies what
// it needs from here under the lock, then works on its copies.
struct FakeSite {
  std::mutex lock;
  tsn::web::Answer answer;
  std::vector<SeenRequest> seen;
  // When set, a request reports this many bytes and waits for the release.
  std::uint64_t stallAt = 0;
  // Can be set only once, so releaseSite guards it with a flag.
  std::promise<void> release;
  // Shared, so that each request can hold its own copy and any number of them can wait for the one
  // release.
  std::shared_future<void> released;
};
// fakeRequest is a plain function with no object to work on, so it finds the running test's site
// here. SetUp sets it, and TearDown clears it once the pool has stopped.
FakeSite* site = nullptr;

// Records the request, then answers with what the site holds at that moment. If the test changes
// the answer while a request waits, that request still gives the earlier one.
tsn::web::Answer fakeRequest(std::wstring_view method, std::wstring_view path, std::string_view body,
                             std::uint64_t limit, std::atomic<std::uint64_t>* progress) {
  tsn::web::Answer answer;
  std::uint64_t stallAt = 0;
  std::shared_future<void> released;
  {
    // Held only for the copying. A stalled request that kept the lock would block the test in
    // requests() before it could reach the release.
    std::lock_guard<std::mutex> held(site->lock);
    site->seen.push_back({std::wstring(method), std::wstring(path), limit, body.empty()});
    answer = site->answer;
    stallAt = site->stallAt;
    released = site->released;
  }
  if (stallAt != 0) {
    // Reported before the wait, so the test sees a download standing still at this count and can
    // compare the panel's percentage with it.
    if (progress != nullptr) *progress = stallAt;
    released.wait();
  }
  // As the session does: nothing past the caller's limit is kept.
  if (answer.body.size() > limit) answer.body.resize(static_cast<std::size_t>(limit));
  // The bytes kept, after the cut above, which for a longer body is the limit and not the length
  // the site had.
  if (progress != nullptr) *progress = answer.body.size();
  return answer;
}

// ---------------------------------------------------------------------------
// The folder: the system's calls under a root of the test's own, writes that
// can be made to fail.
// ---------------------------------------------------------------------------
std::filesystem::path addonRoot;
// These two are switches for the plain functions below, which can carry no state of their own.
// SetUp puts both back, so one test's setting does not reach the next.
bool noAddonFolder = false;
bool writesFail = false;

// An empty path is how the packs code is told that there is no addon folder.
std::filesystem::path testAddonFolder() { return noAddonFolder ? std::filesystem::path() : addonRoot; }
// A failed write returns before the file system is touched, so it leaves no part file behind;
// otherwise the system's own call does the work.
bool testWriteAll(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (writesFail) return false;
  return packs::systemFileCalls().writeAll(path, bytes);
}
// Constant and alive for the whole run, as the packs code is given its address and not a copy.
// Only the folder and the failing write are the test's; replace and removeEntry go to the real
// system calls, so renames and deletions are tested on real files.
const packs::FileCalls kTestFiles{
    .addonFolder = &testAddonFolder,
    .writeAll = &testWriteAll,
    .replace = [](const std::filesystem::path& from, const std::filesystem::path& to) {
      return packs::systemFileCalls().replace(from, to);
    },
    .removeEntry = [](const std::filesystem::path& path) { return packs::systemFileCalls().removeEntry(path); },
};

// A file that is missing or cannot be opened gives no bytes, so a comparison with the expected
// ones fails without an exception.
Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), {});
}
// Replaces what the file held. The folder has to exist already: a stream makes none, and nothing
// is reported here if it cannot open the file.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream stream(path, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A pack of one triangle mesh and a splat set, and its row.
struct TestPack {
  // The three belong together: the row is made from the digest's characters and the file's size,
  // so the digest is kept beside it for as long as the row is used.
  Bytes file;
  std::string digest;
  pf::PackFile row;
};
// The name goes into the row alone. The sections and the seed are fixed, so each call gives the
// same bytes, digest and size whatever the name.
TestPack makePack(const char* name) {
  TestPack pack;
  const std::vector<pm::Section> sections = {pm::meshSection("ring", tsn::testing::triangle()),
                                             pm::splatSection("sparks", tsn::testing::records(64, 1))};
  pack.file = tsn::testing::fileOf(sections);
  pack.digest = pf::sha256Hex(pack.file);
  pack.row = {name, pack.digest.c_str(), pack.file.size()};
  return pack;
}

// Gives each test a folder, a site and a log of its own, with the packs code running against them.
// packs::setUp is left to the tests, since several first need files in the folder; a test that
// never calls it has no packs folder made for it.
class PacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    std::random_device random;
    // Two random numbers in the name keep runs at the same time out of each other's folders.
    addonRoot = std::filesystem::temp_directory_path() /
                ("tsn-packs-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(addonRoot);
    noAddonFolder = false;
    writesFail = false;
    site = &site_;
    // Unless a test says otherwise, the site answers 200 with the whole escort pack.
    site_.answer = {200, textOf(escort_.file), 0};
    // A promise gives its future once, so the shared one is taken here and the requests copy it.
    site_.released = site_.release.get_future().share();
    packs::setFileCalls(&kTestFiles);
    tsn::web::useRequest(&fakeRequest);
    // Started last, when the fake files and the fake site are in place, so no job can reach the
    // real ones.
    tsn::thread_pool::start();
  }
  void TearDown() override {
    // Comes first: a request may still be waiting for the release, and its thread could not end
    // while the pool is being stopped.
    releaseSite();
    // The pool stops before the fakes are taken away, as a running job calls fakeRequest, which
    // dereferences site.
    tsn::thread_pool::stop();
    packs::shutDown();
    tsn::web::useRequest(nullptr);
    packs::setFileCalls(nullptr);
    site = nullptr;
    tsn::log::end();
    // A temporary folder that cannot be removed is no reason to fail a test, so the error is taken
    // and dropped.
    std::error_code ignored;
    std::filesystem::remove_all(addonRoot, ignored);
  }

  // May be called by the test and again by TearDown. The flag makes the second call do nothing,
  // where a second set_value would throw.
  void releaseSite() {
    if (!released_) site_.release.set_value();
    released_ = true;
  }
  std::filesystem::path packsFolder() const { return addonRoot / "packs"; }
  std::filesystem::path escortFile() const { return packsFolder() / "escort.tsn"; }

  // Frames of no time until the job's outcome is taken; the state then.
  int settle(const pf::PackFile& row) {
    // need both asks for the pack and tells its state. It is called again after each update below,
    // as a frame would, so the pack stays wanted while the job runs.
    int state = packs::need(row);
    EXPECT_TRUE(tsn::testing::eventually([&] {
      // Takes the job's outcome once there is one. No time passes, so a retry delay that has just
      // begun is still whole when settle returns.
      packs::update(0.0f);
      state = packs::need(row);
      // What is left is Ready or WaitingToRetry, the two states a job can end in.
      return state != packs::Reading && state != packs::Downloading;
    })) << "the job never ended";
    return state;
  }

  // The log's lines without the level's prefix.
  std::vector<std::string> lines() const {
    // A copy, so removing the prefixes leaves the host's record alone. A warning and a plain line
    // look alike afterwards, so the tests compare the words and not the level.
    std::vector<std::string> texts = tsn::testing::fakeHost().texts();
    for (std::string& text : texts) {
      for (const std::string_view prefix : {"ERROR  ", "WARN  "}) {
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
      }
    }
    return texts;
  }
  // Takes the lock because a request on a pool thread may be adding to seen at the same time.
  std::size_t requests() {
    std::lock_guard<std::mutex> held(site_.lock);
    return site_.seen.size();
  }

  // Made with the fixture object, before SetUp runs, which takes its bytes as the site's answer.
  TestPack escort_ = makePack("escort");
  FakeSite site_;
  bool released_ = false;
};

// ---------------------------------------------------------------------------
// From the cache or the site, and what each way ends in.
// ---------------------------------------------------------------------------

struct Case {
  const char* name;
  // What escort.tsn holds when the job starts. OneByteShort has the wrong size, OneByteChanged the
  // right size and a wrong digest, and NotAPack matches its own row in both and fails only in the
  // reader.
  enum Cache { None, Valid, OneByteShort, OneByteChanged, NotAPack } cache;
  int answer;  // the site's status; 200 with the pack unless the body says otherwise
  // Goes with an answer of 0, where no HTTP status came back.
  std::uint32_t error;
  enum Body { ThePack, PackAndExtra, OtherBytes } body;
  bool failWrites;
  int state;                 // the state the job ends in
  std::size_t requests;      // made to the site
  // Null where the text holds a byte count known only at run time; those rows are checked by part
  // of the line instead.
  const char* line;          // a line the log holds
  const char* status;        // the staging panel's line afterwards
  // When false, the file must be absent only if there was none to begin with. For a bad cache that
  // was not replaced, the table makes no claim about what is left.
  bool cacheHoldsThePack;    // afterwards
};

TEST_F(PacksTest, EachWayAPackIsHadOrNot) {
  // The pack with "more bytes" is 10 bytes too long, but a request keeps at most the pack's size
  // plus one, so the log names that count and not the full length.
  const std::string sizePlusOne = std::to_string(escort_.file.size() + 1);
  const std::string extra = "the site sent " + sizePlusOne + " bytes that are not the pack this build was made with";
  const std::string other = "the site sent 5 bytes that are not the pack this build was made with";
  const Case cases[] = {
      {"a cached pack is read, not downloaded", Case::Valid, 200, 0, Case::ThePack, false, packs::Ready, 0,
       "packs: escort read", "", true},
      {"a cache one byte short is downloaded again", Case::OneByteShort, 200, 0, Case::ThePack, false, packs::Ready,
       1, "packs: escort downloaded", "", true},
      {"a cache with a byte changed is downloaded again", Case::OneByteChanged, 200, 0, Case::ThePack, false,
       packs::Ready, 1, "packs: escort downloaded", "", true},
      {"no cache: downloaded", Case::None, 200, 0, Case::ThePack, false, packs::Ready, 1, "packs: escort downloaded",
       "", true},
      {"a download that cannot be written is still used", Case::None, 200, 0, Case::ThePack, true, packs::Ready, 1,
       "packs: escort downloaded, but could not be written to its file", "", false},
      {"the site answers 404", Case::None, 404, 0, Case::ThePack, false, packs::WaitingToRetry, 1,
       "The escort pack could not be had, trying again in 5 s: the site answered HTTP 404",
       "Could not download the encounter, trying again in 5 s", false},
      {"the site is not reached", Case::None, 0, 12029, Case::ThePack, false, packs::WaitingToRetry, 1,
       "The escort pack could not be had, trying again in 5 s: the site was not reached, or stopped sending, "
       "error 12029",
       "Could not download the encounter, trying again in 5 s", false},
      {"the pack and more bytes: the size plus one kept", Case::None, 200, 0, Case::PackAndExtra, false,
       packs::WaitingToRetry, 1, nullptr, "Could not download the encounter, trying again in 5 s", false},
      {"other bytes", Case::OneByteShort, 200, 0, Case::OtherBytes, false, packs::WaitingToRetry, 1, nullptr,
       "Could not download the encounter, trying again in 5 s", false},
      {"a file with the row's digest that does not read", Case::NotAPack, 200, 0, Case::ThePack, false,
       packs::WaitingToRetry, 0, "The escort pack could not be had, trying again in 5 s: it does not read: not a pack",
       "Could not read the encounter, trying again in 5 s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous row left, its pack or its retry delay, so that need starts a new job
    // for this one.
    packs::shutDown();
    tsn::testing::fakeHost().lines.clear();
    {
      std::lock_guard<std::mutex> held(site_.lock);
      site_.seen.clear();
    }
    std::filesystem::remove_all(packsFolder());
    // Made here, as writeBytes makes no folder and the cached file has to be there before
    // packs::setUp.
    std::filesystem::create_directories(packsFolder());
    writesFail = c.failWrites;

    Bytes notAPack = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k'};
    const std::string notAPackDigest = pf::sha256Hex(notAPack);
    pf::PackFile row = escort_.row;
    // The row gets the bad file's own digest and size, so the cache passes both checks and the
    // reader is the one to refuse it. The site is not asked, as the file is already what the row
    // names: hence 0 requests.
    if (c.cache == Case::NotAPack) row = {"escort", notAPackDigest.c_str(), notAPack.size()};
    Bytes cached = escort_.file;
    if (c.cache == Case::OneByteShort) cached.pop_back();
    // Flips one bit in the middle: the size stays right, so only the digest can tell.
    if (c.cache == Case::OneByteChanged) cached[cached.size() / 2] ^= 1;
    if (c.cache == Case::NotAPack) cached = notAPack;
    if (c.cache != Case::None) writeBytes(escortFile(), cached);
    // After the cached file is written, so each cached row also passes through the clean-up, which
    // must leave escort.tsn in place.
    packs::setUp();

    std::string body = textOf(escort_.file);
    if (c.body == Case::PackAndExtra) body += "more bytes";
    if (c.body == Case::OtherBytes) body = "12345";
    {
      std::lock_guard<std::mutex> held(site_.lock);
      site_.answer = {c.answer, c.answer == 0 ? std::string() : body, c.error};
    }

    EXPECT_EQ(settle(row), c.state);
    EXPECT_EQ(requests(), c.requests);
    if (c.requests != 0) {
      std::lock_guard<std::mutex> held(site_.lock);
      EXPECT_EQ(site_.seen[0].method, L"GET");
      // The path names the pack by its digest, not by its name. The digest is hex digits, so
      // widening it character by character is exact.
      EXPECT_EQ(site_.seen[0].path, L"/packs/" + std::wstring(escort_.digest.begin(), escort_.digest.end()));
      // One more than the pack's size is enough to tell a longer answer from the right one without
      // keeping all of it.
      EXPECT_EQ(site_.seen[0].limit, escort_.file.size() + 1);
      EXPECT_TRUE(site_.seen[0].bodyEmpty);
    }
    if (c.line != nullptr) {
      EXPECT_THAT(lines(), Contains(std::string(c.line)));
    }
    if (c.body == Case::PackAndExtra) {
      EXPECT_THAT(lines(), Contains(HasSubstr(extra)));
    }
    if (c.body == Case::OtherBytes) {
      EXPECT_THAT(lines(), Contains(HasSubstr(other)));
    }
    EXPECT_EQ(packs::statusText(row), c.status);
    if (c.cacheHoldsThePack) {
      EXPECT_EQ(readBytes(escortFile()), escort_.file);
    } else if (c.cache == Case::None) {
      EXPECT_FALSE(std::filesystem::exists(escortFile()));
    }
    // The part file never stays, whether its rename or its write failed.
    EXPECT_FALSE(std::filesystem::exists(packsFolder() / "escort.tsn.part"));
  }
}

// Drives one failing pack through all its delays with time passed by hand, so minutes of waiting
// take none.
TEST_F(PacksTest, RetriesWaitFiveFifteenThirtyThenSixtySecondsAndWarnOncePerText) {
  site_.answer = {404, "", 0};
  // In milliseconds, as update takes them. 60000 stands twice to show that the delay stays there
  // and does not grow further.
  const float waits[] = {5000, 15000, 30000, 60000, 60000};
  for (const float wait : waits) {
    SCOPED_TRACE(wait);
    ASSERT_EQ(settle(escort_.row), packs::WaitingToRetry);
    // Stops one millisecond short. The need below must not start a job yet, and it keeps the pack
    // wanted for the next update.
    packs::update(wait - 1.0f);
    EXPECT_EQ(packs::need(escort_.row), packs::WaitingToRetry);
    // The millisecond left is shown as 0 s: the seconds are whole, and the fraction is not rounded
    // up.
    EXPECT_EQ(packs::statusText(escort_.row), "Could not download the encounter, trying again in 0 s");
    packs::update(1.0f);
    // Not compared with one state, as the new job runs on another thread and may be reading or
    // downloading by now.
    EXPECT_NE(packs::need(escort_.row), packs::WaitingToRetry) << "no new job once the delay ran out";
  }
  ASSERT_EQ(settle(escort_.row), packs::WaitingToRetry);
  // One job before each of the five waits, and one after the last.
  EXPECT_EQ(requests(), 6u);
  const std::vector<std::string> logged = lines();
  // Six failures, one line. The delay in the text would have differed, 5 s and then 15 s, so it is
  // the reason that is compared and not the whole line.
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.find("could not be had") != std::string::npos; }),
            1);

  // Another text is warned again, with the delay it has reached.
  site_.answer = {503, "", 0};
  // Runs out the 60 s reached above, so the next job meets the new answer. The line expected below
  // still says 60 s: another reason does not set the delay back to 5.
  packs::update(60000.0f);
  ASSERT_EQ(settle(escort_.row), packs::WaitingToRetry);
  EXPECT_THAT(lines(), Contains(std::string(
                           "The escort pack could not be had, trying again in 60 s: the site answered HTTP 503")));
}

TEST_F(PacksTest, AFailedPackNoLongerWantedStartsNoJobAndShowsNothing) {
  site_.answer = {404, "", 0};
  ASSERT_EQ(settle(escort_.row), packs::WaitingToRetry);
  packs::update(1.0f);  // wanted last frame still
  EXPECT_EQ(packs::statusText(escort_.row), "Could not download the encounter, trying again in 5 s");
  // Longer than any delay, but need has not been called since the update before, so the pack
  // counts as no longer wanted: no job starts and the panel's line goes empty.
  packs::update(100000.0f);
  EXPECT_EQ(packs::statusText(escort_.row), "");
  packs::update(1.0f);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(packs::statusText(makePack("deimos").row), "") << "a pack never asked for";
}

TEST_F(PacksTest, WhileAQuarterIsDownloadedThePanelSaysTwentyFivePercent) {
  // A quarter rounded up, because the percentage is rounded down. For a pack of 401 bytes, 100
  // would show as 100 * 100 / 401 = 24, and 101 shows as 25.
  site_.stallAt = escort_.file.size() / 4 + (escort_.file.size() % 4 != 0 ? 1 : 0);
  packs::need(escort_.row);
  // Only need is called here, never update: the step from Reading to Downloading shows while the
  // job is still running.
  ASSERT_TRUE(tsn::testing::eventually([&] { return packs::need(escort_.row) == packs::Downloading; }));
  const std::uint64_t percent = site_.stallAt * 100 / escort_.file.size();
  EXPECT_EQ(packs::statusText(escort_.row), "Downloading the encounter, " + std::to_string(percent) + "%");
  EXPECT_EQ(percent, 25u) << "the pack's size makes a quarter a whole count";
  // From here the request reports its full size and returns, so settle can see the job end.
  releaseSite();
  EXPECT_EQ(settle(escort_.row), packs::Ready);
  EXPECT_EQ(packs::statusText(escort_.row), "");
}

TEST_F(PacksTest, ReadyIsFinalAndItsItemsAreFoundByName) {
  ASSERT_EQ(settle(escort_.row), packs::Ready);
  // From now on any new request would fail, so a pack that was fetched again would not stay Ready.
  site_.answer = {404, "", 0};
  for (int frame = 0; frame < 3; ++frame) {
    packs::update(100000.0f);
    EXPECT_EQ(packs::need(escort_.row), packs::Ready);
  }
  EXPECT_EQ(requests(), 1u);

  const pf::Mesh& ring = packs::mesh("ring");
  EXPECT_EQ(ring.vertexCount, 3u);
  EXPECT_EQ(ring.indexCount, 3u);
  EXPECT_FLOAT_EQ(ring.scale, 250.0f);
  // The address has to hold between frames, as the drawing files what it made of an item under it.
  EXPECT_EQ(&packs::mesh("ring"), &ring) << "the same record every frame";
  EXPECT_EQ(packs::splats("sparks").count, 2u);

  // One set of names missing for all three kinds.
  const pf::Skin& none = packs::skin("ghost");
  EXPECT_EQ(none.vertices, nullptr);
  EXPECT_EQ(none.vertexCount, 0u);
  EXPECT_EQ(packs::mesh("ghost").indices, nullptr);
  EXPECT_EQ(packs::splats("ghost").count, 0u);
  EXPECT_EQ(packs::skin("ring").vertexCount, 0u) << "a mesh's name is no skin";
  const std::vector<std::string> logged = lines();
  // ghost was asked for as a skin, a mesh and a splat set, and is still logged once.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "No pack read holds ghost, which is drawn as nothing"), 1);
}

TEST_F(PacksTest, AJobAfterThePoolStoppedFailsAndIsRetried) {
  // TearDown stops the pool again at the end, after it has been started again below.
  tsn::thread_pool::stop();
  // need answers Reading although the pool can take no job; the failure comes out at the next
  // update, as that of a job that ran would.
  EXPECT_EQ(packs::need(escort_.row), packs::Reading);
  packs::update(0.0f);
  EXPECT_EQ(packs::need(escort_.row), packs::WaitingToRetry);
  EXPECT_THAT(lines(), Contains(HasSubstr("The escort pack could not be had, trying again in 5 s: ")));
  // The job never got as far as the site, so the panel speaks of reading and not of downloading.
  EXPECT_EQ(packs::statusText(escort_.row), "Could not read the encounter, trying again in 5 s");
  tsn::thread_pool::start();
  // Uses up the whole first delay. The need above came after the last update, so the pack is still
  // wanted and is tried again.
  packs::update(5000.0f);
  EXPECT_EQ(settle(escort_.row), packs::Ready);
}

// ---------------------------------------------------------------------------
// The packs folder at load.
// ---------------------------------------------------------------------------

TEST_F(PacksTest, TheCleanUpKeepsThePackFilesAndRemovesTheRestNeverThroughALink) {
  const std::filesystem::path folder = packsFolder();
  // A folder within a folder, so removing tmp has to take what is below it as well.
  std::filesystem::create_directories(folder / "tmp" / "deeper");
  writeBytes(folder / "tmp" / "deeper" / "a.bin", {1, 2, 3});
  writeBytes(folder / "old.tsn", {1});
  // What a write that was broken off before its rename would leave.
  writeBytes(folder / "escort.tsn.part", {1});
  // Kept for its name alone: one byte is no pack, but the clean-up does not look inside. A bad
  // file is found later, when the pack is asked for.
  writeBytes(folder / "escort.tsn", {2});
  writeBytes(folder / "deimos.tsn", {3});
  writeBytes(folder / "mursaat_overseer.tsn", {4});
  const std::filesystem::path outside = addonRoot / "outside";
  std::filesystem::create_directories(outside);
  writeBytes(outside / "keep.txt", {5});
  // Empty when the link was made, else the reason it could not be.
  const std::string linkFailed = tsn::testing::linkFolder(outside, folder / "link");

  packs::setUp();

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before the exact comparison.
  std::sort(left.begin(), left.end());
  // The whole list, so a link that was made must be gone too.
  EXPECT_THAT(left, ElementsAre("deimos.tsn", "escort.tsn", "mursaat_overseer.tsn"));
  EXPECT_THAT(lines(), Contains(std::string("packs: deleted old.tsn")));
  EXPECT_THAT(lines(), Contains(std::string("packs: deleted tmp")));
  EXPECT_THAT(lines(), Contains(std::string("packs: deleted escort.tsn.part")));
  EXPECT_EQ(readBytes(folder / "escort.tsn"), Bytes{2});
  if (linkFailed.empty()) {
    EXPECT_THAT(lines(), Contains(std::string("packs: deleted link")));
  } else {
    // Only where the system makes no links at all, so none can be left there either.
    std::cout << "no link could be made here, so none was removed: " << linkFailed << "\n";
  }
  // The link itself goes, while the folder it points to keeps its file. A removal that followed
  // the link would have emptied that folder.
  EXPECT_EQ(readBytes(outside / "keep.txt"), Bytes{5}) << "nothing outside the packs folder is removed";
}

TEST_F(PacksTest, WithoutAnAddonFolderNothingIsDeletedAndNothingCached) {
  noAddonFolder = true;
  // A "packs" beside the working folder, which the clean-up must never take for its own.
  const std::filesystem::path before = std::filesystem::current_path();
  // An empty folder path joined with "packs" is the relative path "packs", which the system looks
  // up in the working folder. Moving there makes such a mistake show as a deleted old.tsn.
  std::filesystem::current_path(addonRoot);
  std::filesystem::create_directories("packs");
  writeBytes("packs/old.tsn", {1});

  packs::setUp();
  EXPECT_THAT(lines(), Contains(HasSubstr("The packs folder could not be made, so every pack is downloaded each "
                                          "time it is asked for: ")));
  EXPECT_TRUE(std::filesystem::exists("packs/old.tsn"));

  // The pack is used straight from the download, so having nowhere to write it costs only the
  // cache.
  EXPECT_EQ(settle(escort_.row), packs::Ready);
  EXPECT_THAT(lines(), Contains(std::string("packs: escort downloaded, but could not be written to its file")));
  // Neither the working folder nor the "packs" in it may receive the file through a relative path.
  EXPECT_FALSE(std::filesystem::exists("escort.tsn"));
  EXPECT_FALSE(std::filesystem::exists("packs/escort.tsn"));
  // Put back because the working folder belongs to the whole process, and TearDown is about to
  // delete the one set here.
  std::filesystem::current_path(before);
}

TEST_F(PacksTest, AFolderThatCannotBeMadeIsSaidAndPacksAreStillDownloaded) {
  // With a file of that name in the way, the addon folder exists but the packs folder cannot be
  // made, which is another way to the same message.
  writeBytes(addonRoot / "packs", {1});  // a file where the folder should be
  packs::setUp();
  EXPECT_THAT(lines(), Contains(HasSubstr("The packs folder could not be made, so every pack is downloaded each "
                                          "time it is asked for: ")));
  EXPECT_EQ(settle(escort_.row), packs::Ready);
  // The file in the way keeps its byte: it is neither deleted to make room nor written over.
  EXPECT_EQ(readBytes(addonRoot / "packs"), Bytes{1});
}

TEST_F(PacksTest, AfterSetUpTheCacheIsWrittenAndTheNextLoadReadsIt) {
  packs::setUp();
  ASSERT_EQ(settle(escort_.row), packs::Ready);
  EXPECT_THAT(lines(), Contains(std::string("packs: escort downloaded")));
  // Drops the pack from memory, so the next need has to start again from the file, as a new load
  // of the addon would.
  packs::shutDown();
  packs::setUp();
  ASSERT_EQ(settle(escort_.row), packs::Ready);
  EXPECT_THAT(lines(), Contains(std::string("packs: escort read")));
  // The one download of the first load; the second was served by the file it wrote, which the
  // clean-up in between left alone.
  EXPECT_EQ(requests(), 1u);
}

}  // namespace
