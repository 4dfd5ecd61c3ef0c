// The golems folder in a folder of the test's own: file names made from titles,
// the listing and its order, reading with the file's name as the title, writing
// that never replaces unasked and never leaves half a file, and the tasks on the
// pool's workers with the texts their futures carry.
#include "encounters/kitty_golem/golems_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/host.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "fixtures/fake_host.h"
#include "fixtures/settings_folder.h"

namespace {

namespace kg = tsn::kitty_golem;
using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using tsn::testing::fileNames;
using tsn::testing::readText;
using tsn::testing::writeText;

// A path built from plain char is read in the system's own narrow encoding, which on Windows need
// not be UTF-8. Going through char8_t fixes the encoding on every system.
std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// What the call threw for the user, or "" when it threw nothing.
template <class Call>
std::string failureOf(Call call) {
  // Only GolemFileError is turned into text. Any other exception passes through and fails the
  // test, so an error that never got wording for the user is not mistaken for one that did. It
  // works for futures too, because get() rethrows what the task threw.
  try {
    call();
  } catch (const kg::GolemFileError& e) {
    return e.what();
  }
  return "";
}

// Each test gets a root folder with a random name under the system's temporary folder. The golems
// folder inside it is only named here, not created, so that tests can see the code under test
// create it.
class GolemsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("tsn-golems-test-" + std::to_string(random()) + std::to_string(random()));
    folder_ = root_ / "golems";
    tsn::thread_pool::start();
  }
  void TearDown() override {
    // The pool stops before the file calls and the shell hook are put back and before the folder
    // goes, so that tasks do not run while these change under them.
    tsn::thread_pool::stop();
    tsn::settings::setFileCalls(tsn::settings::systemFileCalls());
    kg::useShellOpen(nullptr);
    tsn::log::end();
    // The overload with an error code keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

TEST(GolemFileNames, ATitleGivesOnePlainNameThatIsNoDevice) {
  struct Case {
    const char* title;
    const char* name;
  };
  // Forbidden characters and control characters each become an underscore, and spaces and dots at
  // both ends are dropped; if nothing remains, the name is kitty_golem. For "..\..\x" the
  // backslashes turn first, giving ".._.._x", and then the leading dots go, leaving "_.._x". A
  // device name counts up to its first dot, ignoring case and spaces before the dot, and gets an
  // underscore in front. Superscript digits count as port numbers too, while com0 and console are
  // ordinary names.
  const Case cases[] = {
      {"", "kitty_golem.json"},
      {"   ", "kitty_golem.json"},
      {"...", "kitty_golem.json"},
      {"Boss: Phase 1?", "Boss_ Phase 1_.json"},
      {"a\tb", "a_b.json"},
      {"<>|*\"", "_____.json"},
      {"  .Hidden. ", "Hidden.json"},
      {"K\xC3\xA4tzchen", "K\xC3\xA4tzchen.json"},
      {"con", "_con.json"},
      {"CON.txt", "_CON.txt.json"},
      {"lpt9 ", "_lpt9.json"},
      {"NUL .x", "_NUL .x.json"},
      {"com0", "com0.json"},
      {"com\xC2\xB2", "_com\xC2\xB2.json"},
      {"LPT\xC2\xB9", "_LPT\xC2\xB9.json"},
      {"console", "console.json"},
      // Titles that would leave the folder.
      {"../x", "_x.json"},
      {"..\\..\\x", "_.._x.json"},
      {"C:x", "C_x.json"},
      {"\\\\?\\C:\\x", "____C__x.json"},
      {"a/b", "a_b.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(kg::fileNameForTitle(c.title), c.name);
  }
}

TEST(GolemFileNames, ALongTitleIsCutOnACharacterAndNeverEndsInASpaceOrADot) {
  struct Case {
    const char* name;
    std::string title;
    std::string stem;
  };
  // The stem is held to 249 bytes, which makes 254 with ".json". In the second case the two-byte
  // character would fill bytes 249 and 250, so it is dropped whole and 248 letters remain. In the
  // third the cut leaves 240 letters and nine spaces, and the spaces are trimmed after the cut,
  // not only before it.
  const Case cases[] = {
      {"300 letters", std::string(300, 'a'), std::string(249, 'a')},
      {"a character across byte 249", std::string(248, 'a') + "\xC3\xA9" + "zz", std::string(248, 'a')},
      {"spaces and dots at the cut", std::string(240, 'a') + std::string(20, ' ') + ". x", std::string(240, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kg::fileNameForTitle(c.title), c.stem + ".json");
  }
}

// ---------------------------------------------------------------------------
// Listing
// ---------------------------------------------------------------------------

TEST_F(GolemsFolderTest, OnlyJsonFilesAreListedInTheirOrderAndAMissingFolderIsMade) {
  // Listing a folder that does not exist yet is no error: it creates the folder and returns an
  // empty list.
  EXPECT_THAT(kg::listGolemFiles(folder_), ::testing::IsEmpty());
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
  writeText(folder_ / "b.json", "{}");
  // The extension is matched without regard to case, and the path comes back spelled as it is on
  // disk.
  writeText(folder_ / "A.JSON", "{}");
  writeText(folder_ / "c.txt", "{}");
  // This name is the bare word without a dot, so it has no extension and is not listed.
  writeText(folder_ / "json", "{}");
  // A directory is passed over even when its name ends in .json.
  std::filesystem::create_directories(folder_ / "d.json");
  EXPECT_THAT(kg::listGolemFiles(folder_), ElementsAre(folder_ / "A.JSON", folder_ / "b.json"));
}

TEST(GolemFileOrder, NamesCompareLoweredUnitByUnitThenByTheirWholePaths) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
  };
  // By raw code units B comes before a, and the accented, Greek and Cyrillic capitals come before
  // their small letters, so these pairs would swap without the lowering. Only when the lowered
  // names are equal does the whole path decide, which puts A.json before a.json and folder e
  // before folder f.
  const Case cases[] = {
      {"letters of either case", "f/a.json", "f/B.json"},
      {"a name that starts the other", "f/a.json", "f/a.json.json"},
      {"accented capitals lower by our table", "f/\xC3\xA9" "a.json", "f/\xC3\x89" "b.json"},
      {"Greek capitals too", "f/\xCF\x89" "a.json", "f/\xCE\xA9" "b.json"},
      {"Cyrillic capitals too", "f/\xD1\x8F" "a.json", "f/\xD0\xAF" "b.json"},
      {"equal once lowered: the whole path", "f/A.json", "f/a.json"},
      {"equal names: the folder", "e/a.json", "f/a.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions are checked because a sort needs a strict order: a comparison that answered
    // true both ways would make std::sort undefined.
    EXPECT_TRUE(kg::compareGolemFiles(fromUtf8(c.first), fromUtf8(c.second)));
    EXPECT_FALSE(kg::compareGolemFiles(fromUtf8(c.second), fromUtf8(c.first)));
  }
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

TEST_F(GolemsFolderTest, AFileTakesItsNameAsTitleUnlessItsTitleGivesThatName) {
  std::filesystem::create_directories(folder_);
  struct Case {
    const char* file;
    Json stored;
    const char* title;
  };
  // The stored title stays only if it would produce this very file name. "Boss: Phase 1?" gives
  // "Boss_ Phase 1_.json" and is kept, while "Training" inside "Training copy.json" would give
  // another name, so the copy is called "Training copy". A missing title, or one that is no
  // string, is replaced by the file's stem in the same way.
  const Case cases[] = {
      {"Hard mode.json", {{"title", "Training"}, {"lives", 3}}, "Hard mode"},
      {"Boss_ Phase 1_.json", {{"title", "Boss: Phase 1?"}}, "Boss: Phase 1?"},
      {"Training.json", {{"title", "Training"}}, "Training"},
      {"untitled.JSON", {{"lives", 4}}, "untitled"},
      {"named.json", {{"title", 12}}, "named"},
      {"Training copy.json", {{"title", "Training"}}, "Training copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeText(folder_ / c.file, c.stored.dump());
    // Only the title may differ from what was stored; the other keys have to come back unchanged.
    Json expected = c.stored;
    expected["title"] = c.title;
    EXPECT_EQ(kg::readGolemFile(folder_ / c.file), expected);
  }
}

TEST_F(GolemsFolderTest, AFileThatHoldsNoEncounterCannotBeOpened) {
  std::filesystem::create_directories(folder_);
  // The text is valid JSON and hardly nested. Its one string already fills the limit and the
  // characters around it push it over, so size is the only reason left to refuse it.
  std::string tooLarge = "{\"title\": \"";
  tooLarge += std::string(tsn::settings::kMaxJsonBytes, 'x');
  tooLarge += "\"}";
  struct Case {
    const char* name;
    std::string text;
    std::string failure;
  };
  // Valid JSON is not enough: the root has to be an object with something in it. The two deep
  // texts are well formed as well, but following 100000 levels by recursion could exhaust the
  // stack, so they have to end in a message.
  const Case cases[] = {
      {"an empty object", "{}", "the file is gone, or holds no encounter"},
      {"an array", "[{\"title\": \"x\"}]", "the file is gone, or holds no encounter"},
      {"a number", "3", "the file is gone, or holds no encounter"},
      {"too large", tooLarge, "the file is too large to hold an encounter"},
      {"100000 arrays deep", std::string(100000, '[') + std::string(100000, ']'),
       "the file is nested too deeply to hold an encounter"},
      {"100000 objects deep", [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += "{\"a\":";
         return text + "1" + std::string(100000, '}');
       }(),
       "the file is nested too deeply to hold an encounter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(folder_ / "x.json", c.text);
    EXPECT_EQ(failureOf([&] { kg::readGolemFile(folder_ / "x.json"); }), c.failure);
  }
  // A missing file gets the same text as one without an encounter, which is why that text names
  // both possibilities.
  EXPECT_EQ(failureOf([&] { kg::readGolemFile(folder_ / "gone.json"); }), "the file is gone, or holds no encounter");
  writeText(folder_ / "x.json", "{\"title\": ");
  // A syntax error carries the JSON library's own message. Only its beginning is compared, since
  // the rest is the library's wording.
  EXPECT_THAT(failureOf([&] { kg::readGolemFile(folder_ / "x.json"); }), StartsWith("[json.exception.parse_error"));
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

TEST_F(GolemsFolderTest, AFileIsReplacedOnlyWhenAskedAndWrittenWhole) {
  // The golems folder does not exist at this point, so the first write has to create it as well.
  const std::filesystem::path file = folder_ / "Training.json";
  EXPECT_TRUE(kg::writeGolemFile(file, {{"title", "Training"}, {"lives", 3}}, false));
  // The format is one tab per level and a newline at the end. The keys come out in alphabetical
  // order because nlohmann::json keeps them sorted, so lives precedes title whatever the order
  // they were given in.
  EXPECT_EQ(readText(file), "{\n\t\"lives\": 3,\n\t\"title\": \"Training\"\n}\n");
  // Under Wine this is the system's own move saying the target exists.
  EXPECT_FALSE(kg::writeGolemFile(file, {{"title", "Training"}, {"lives", 9}}, false));
  // An existing target is reported by returning false, not by throwing, and its content stays as
  // it was.
  EXPECT_EQ(readText(file), "{\n\t\"lives\": 3,\n\t\"title\": \"Training\"\n}\n");
  EXPECT_TRUE(kg::writeGolemFile(file, {{"title", "Training"}, {"lives", 9}}, true));
  EXPECT_EQ(readText(file), "{\n\t\"lives\": 9,\n\t\"title\": \"Training\"\n}\n");
  EXPECT_THAT(fileNames(folder_), ElementsAre("Training.json")) << "no temporary left";
}

TEST_F(GolemsFolderTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::filesystem::path file = folder_ / "Training.json";
  ASSERT_TRUE(kg::writeGolemFile(file, {{"lives", 3}}, false));
  const std::string before = readText(file);
  // Starting from the system's own calls and replacing only the write keeps the rest of the
  // sequence real.
  tsn::settings::FileCalls calls = tsn::settings::systemFileCalls();
  // Half of the bytes really reach the disk before the error is returned, so there is a partial
  // file that has to be cleaned up.
  calls.write = [](std::intptr_t handle, const char* data, std::size_t size, std::size_t& written) {
    tsn::settings::systemFileCalls().write(handle, data, size / 2, written);
    return tsn::settings::outOfMemoryError();
  };
  tsn::settings::setFileCalls(calls);
  // The target exists in both rounds. Without replacing, the failure still comes as an exception
  // and not as the false of an existing file, because the content is written before the target's
  // existence is answered.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacing" : "not replacing");
    EXPECT_EQ(failureOf([&] { kg::writeGolemFile(file, {{"lives", 9}}, replace); }),
              "the file could not be written: " +
                  tsn::settings::systemErrorText(tsn::settings::outOfMemoryError()));
    EXPECT_EQ(readText(file), before);
    EXPECT_THAT(fileNames(folder_), ElementsAre("Training.json"));
  }
}

TEST_F(GolemsFolderTest, AFolderThatCannotBeMadeSaysSo) {
  std::filesystem::create_directories(root_);
  // A regular file stands where a parent folder would have to be, so no folder can be created
  // beneath it.
  writeText(root_ / "a file", "");
  const std::filesystem::path inside = root_ / "a file" / "golems";
  const std::string prefix = "the golems folder could not be created: ";
  // Listing and writing create the folder as their first step and so fail with the same text. Only
  // the prefix is compared, because the reason after it is the system's.
  EXPECT_THAT(failureOf([&] { kg::ensureGolemsFolder(inside); }), StartsWith(prefix));
  EXPECT_THAT(failureOf([&] { kg::listGolemFiles(inside); }), StartsWith(prefix));
  EXPECT_THAT(failureOf([&] { kg::writeGolemFile(inside / "x.json", {{"lives", 3}}, true); }), StartsWith(prefix));
}

// ---------------------------------------------------------------------------
// The tasks
// ---------------------------------------------------------------------------

TEST_F(GolemsFolderTest, SaveWritesUnderItsTitleInsideTheFolderAndAsksBeforeReplacing) {
  // Used as paths, these titles would lead to a parent folder, a drive or a subfolder. Each has to
  // end up as a single name in the golems folder.
  const char* titles[] = {"../x", "..\\..\\x", "C:x", "\\\\?\\C:\\x", "a/b"};
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    EXPECT_TRUE(kg::startSave(folder_, {{"title", title}}).get());
  }
  EXPECT_THAT(fileNames(folder_), ElementsAre("C_x.json", "_.._x.json", "____C__x.json", "_x.json", "a_b.json"));
  // Had "../x" been followed as a path, its file would lie here, next to the golems folder.
  EXPECT_THAT(fileNames(root_), ElementsAre("golems")) << "nothing beside the folder";

  const Json first = {{"title", "Boss: Phase 1?"}, {"lives", 3}};
  const Json second = {{"title", "Boss: Phase 1?"}, {"lives", 5}};
  // The future's true means written, and false means a file of that name is already there and
  // nothing was changed. The caller then asks the user and calls startReplace with the same
  // document.
  ASSERT_TRUE(kg::startSave(folder_, first).get());
  EXPECT_FALSE(kg::startSave(folder_, second).get());
  EXPECT_EQ(kg::readGolemFile(folder_ / "Boss_ Phase 1_.json"), first) << "untouched until the replace";
  EXPECT_TRUE(kg::startReplace(folder_, second).get());
  EXPECT_EQ(kg::readGolemFile(folder_ / "Boss_ Phase 1_.json"), second);
  // savePathFor gives the path that the save tasks use, so a caller can name the file before or
  // after saving.
  EXPECT_EQ(kg::savePathFor(folder_, "Boss: Phase 1?"), folder_ / "Boss_ Phase 1_.json");

  // A name beyond ASCII is the title's UTF-8 on every system, and reads back as its title.
  const std::string title = "K\xC3\xA4tzchen \xE2\x9C\x93";
  ASSERT_TRUE(kg::startSave(folder_, {{"title", title}}).get());
  EXPECT_TRUE(std::filesystem::exists(folder_ / fromUtf8(title + ".json")));
  EXPECT_EQ(kg::readGolemFile(kg::savePathFor(folder_, title))["title"], title);
}

TEST_F(GolemsFolderTest, ExportReadAndListGiveWhatTheyWorkedOn) {
  const Json document = {{"title", "Shared"}, {"lives", 2}};
  // The exported path is the caller's choice, and its folder does not exist yet, so the export has
  // to create it. The file is named differently from its title on purpose: the export returns the
  // document as given, while reading it back gives the title "shared copy".
  const std::filesystem::path picked = root_ / "elsewhere" / "shared copy.json";
  EXPECT_EQ(kg::startExport(picked, document).get(), document);
  EXPECT_EQ(kg::startRead(picked).get(), (Json{{"title", "shared copy"}, {"lives", 2}}));
  ASSERT_TRUE(kg::startSave(folder_, document).get());
  EXPECT_THAT(kg::startList(folder_).get(), ElementsAre(folder_ / "Shared.json"));
  // The task fails on its worker, and the exception waits in the future until get() throws it on
  // the test's thread.
  std::future<Json> gone = kg::startRead(folder_ / "gone.json");
  EXPECT_EQ(failureOf([&] { gone.get(); }), "the file is gone, or holds no encounter");
}

// These are at namespace scope so that a hook without captures can reach them. The thread id and
// the target are plain variables: the worker writes them, and the test reads them only after
// get(), which orders the two.
std::atomic<int> shellCalls{0};
std::thread::id shellThread;
std::wstring shellTarget;
std::atomic<bool> shellOpens{true};

TEST_F(GolemsFolderTest, OpenFolderMakesItAndHandsItToTheShellOnAWorker) {
  shellCalls = 0;
  kg::useShellOpen([](const std::wstring& target) {
    ++shellCalls;
    shellThread = std::this_thread::get_id();
    shellTarget = target;
    return shellOpens.load();
  });
  shellOpens = true;
  kg::startOpenFolder(folder_).get();
  EXPECT_EQ(shellCalls, 1);
  // The hook has to run on another thread than the test's, so a slow shell cannot hold up the
  // caller.
  EXPECT_NE(shellThread, std::this_thread::get_id());
  EXPECT_EQ(shellTarget, folder_.wstring());
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
  // When the shell answers false, the task turns that into a failure text, although the folder
  // itself exists.
  shellOpens = false;
  std::future<void> refused = kg::startOpenFolder(folder_);
  EXPECT_EQ(failureOf([&] { refused.get(); }), "the operating system could not open the golems folder");
}

TEST_F(GolemsFolderTest, WithoutAnAddonFolderNothingIsWrittenBesideTheGame) {
  EXPECT_EQ(kg::golemsFolder(), tsn::testing::fakeHost().addonsFolder / "Tessarine" / "golems");
  // Without a host API there is no addons folder to build on, and golemsFolder() answers with an
  // empty path.
  tsn::host::setApi(nullptr);
  const std::filesystem::path none = kg::golemsFolder();
  EXPECT_TRUE(none.empty());
  // This hook would succeed, so a failure of startOpenFolder can only come from the missing
  // folder.
  kg::useShellOpen([](const std::wstring&) { return true; });
  const std::string failure = "the golems folder could not be created: the addon has no folder";
  const Json document = {{"title", "Training"}};
  // An empty folder joined with a file name is just "Training.json", a relative path that would
  // land in the process's current folder. All four tasks therefore have to refuse the empty path
  // before touching the disk.
  std::future<bool> save = kg::startSave(none, document);
  std::future<bool> replace = kg::startReplace(none, document);
  std::future<std::vector<std::filesystem::path>> list = kg::startList(none);
  std::future<void> open = kg::startOpenFolder(none);
  EXPECT_EQ(failureOf([&] { save.get(); }), failure);
  EXPECT_EQ(failureOf([&] { replace.get(); }), failure);
  EXPECT_EQ(failureOf([&] { list.get(); }), failure);
  EXPECT_EQ(failureOf([&] { open.get(); }), failure);
  // Both checks are relative to the current folder, which is where a write with an empty folder
  // would have ended up.
  EXPECT_FALSE(std::filesystem::exists("Training.json"));
  EXPECT_FALSE(std::filesystem::exists("golems"));
}

}  // namespace
