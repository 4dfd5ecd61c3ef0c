// The settings file's Windows calls as they behave on the target system.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/host.h"
#include "core/log.h"
#include "core/settings.h"

namespace {

using tsn::settings::Json;
using ::testing::AnyOf;
using ::testing::StartsWith;

// Binary mode, so line ends are compared as they are on disk. A file that cannot be opened reads
// as empty text.
std::string readText(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Counts every entry in the folder. A result of 1 shows that the target is alone and no temporary
// stayed behind.
int fileCount(const std::filesystem::path& folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// At namespace scope because the lambda that fills it captures nothing.
std::filesystem::path createdTemporary;

class SettingsWindowsFileTest : public ::testing::Test {
 protected:
  // The random number keeps runs from sharing a folder, so the file counts see this test's files
  // only.
  void SetUp() override {
    std::random_device random;
    // A user's folder may carry any name; the wide calls must reach it.
    folder_ = std::filesystem::temp_directory_path() /
              (L"tsn-settings-Zo\u00EB-\u6A02-" + std::to_wstring(random()));
    std::filesystem::create_directories(folder_);
    target_ = folder_ / L"settings.json";
  }
  // Puts the system's calls back first, since the table is global and later tests would inherit a
  // broken one. The error_code form of the removal does not throw if a file is still in use.
  void TearDown() override {
    tsn::settings::setFileCalls(tsn::settings::systemFileCalls());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::filesystem::path target_;
};

TEST_F(SettingsWindowsFileTest, TheTemporaryIsATsnFileInTheTargetsFolder) {
  tsn::settings::FileCalls calls = tsn::settings::systemFileCalls();
  // Passes the call on to the system's version and notes the path it chose, so the real naming is
  // tested.
  calls.createTemporary = [](const std::filesystem::path& folder, std::filesystem::path& file) {
    const std::uint32_t error = tsn::settings::systemFileCalls().createTemporary(folder, file);
    createdTemporary = file;
    return error;
  };
  tsn::settings::setFileCalls(calls);

  const auto result = tsn::settings::writeJsonFile(target_, Json{{"name", "Zo\xC3\xAB"}}, true);
  EXPECT_EQ(result.error, 0u);
  EXPECT_EQ(createdTemporary.parent_path(), folder_);
  EXPECT_THAT(createdTemporary.filename().wstring(), StartsWith(L"tsn"));
  // A finished save leaves nothing under the temporary name: the file was moved onto the target.
  EXPECT_FALSE(std::filesystem::exists(createdTemporary));

  std::string error;
  EXPECT_EQ(tsn::settings::readJsonFile(target_, error), (Json{{"name", "Zo\xC3\xAB"}}));
  EXPECT_EQ(error, "");
}

TEST_F(SettingsWindowsFileTest, NoReplaceOntoAnExistingFileGivesTheSystemsExistsError) {
  // The unnamed stream is closed at the end of this statement, so the file is complete and
  // unlocked when the write under test begins.
  std::ofstream(target_, std::ios::binary) << "old";
  const auto result = tsn::settings::writeJsonFile(target_, Json::object(), false);
  // Either code means that the name is taken; which of the two comes back depends on the system
  // call that refuses.
  EXPECT_THAT(result.error, AnyOf(static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS),
                                  static_cast<std::uint32_t>(ERROR_FILE_EXISTS)));
  EXPECT_EQ(readText(target_), "old");
  EXPECT_EQ(fileCount(folder_), 1);
  EXPECT_THAT(tsn::settings::systemErrorText(result.error), testing::HasSubstr("system error"));
}

TEST_F(SettingsWindowsFileTest, AWriteFailingAfterTheRealOpenStillDeletesTheTemporary) {
  // The temporary is open unshared while written: it can only go once it is closed.
  tsn::settings::FileCalls calls = tsn::settings::systemFileCalls();
  // Fails only the write. The create, open and close calls stay real, so the clean-up has a true
  // open handle to deal with.
  calls.write = [](std::intptr_t, const char*, std::size_t, std::size_t& written) {
    written = 0;
    return static_cast<std::uint32_t>(ERROR_DISK_FULL);
  };
  tsn::settings::setFileCalls(calls);
  std::ofstream(target_, std::ios::binary) << "old";

  const auto result = tsn::settings::writeJsonFile(target_, Json::object(), true);
  EXPECT_EQ(result.error, static_cast<std::uint32_t>(ERROR_DISK_FULL));
  EXPECT_EQ(readText(target_), "old");
  EXPECT_EQ(fileCount(folder_), 1);
}

TEST_F(SettingsWindowsFileTest, ATargetHeldOpenByAnotherProgramStaysWhole) {
  std::ofstream(target_, std::ios::binary) << "old";
  // Held the way an editor or a scanner might, allowing reads only.
  const HANDLE held = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto result = tsn::settings::writeJsonFile(target_, Json::object(), true);
  // Closed before the checks, so neither reading the target nor removing the folder meets the
  // lock.
  CloseHandle(held);
  EXPECT_NE(result.error, 0u);
  EXPECT_EQ(readText(target_), "old");
  EXPECT_EQ(fileCount(folder_), 1);
}

// Held by a program that shares nothing (a sync client, a scanner) while the
// addon loads: the load can neither read it nor set it aside, and the unload's
// save must not replace it with defaults.
TEST_F(SettingsWindowsFileTest, AFileHeldUnsharedAtLoadIsTheSameAfterTheSave) {
  // The host names its folder in the system's code page: this one is plain.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tsn-settings-held-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / L"settings.json";
  const std::string before = R"({"version": 2, "lives_row": {"x": 0.25, "y": 0.5}})";
  std::ofstream(target, std::ios::binary) << before;
  // Static, because the captureless lambda below hands out its text and the pointer must stay
  // valid after the lambda returns.
  static std::string hostFolder;
  hostFolder = folder.string();
  // Zeroed, so the host offers just the two calls planted below.
  alignas(8) unsigned char record[0x130] = {};
  const char* (*directoryCall)(const char*) = [](const char*) { return hostFolder.c_str(); };
  void (*logCall)(int, const char*, const char*) = [](int, const char*, const char*) {};
  std::memcpy(record + tsn::host::api_offset::kAddonDirectory, &directoryCall, sizeof directoryCall);
  std::memcpy(record + tsn::host::api_offset::kLog, &logCall, sizeof logCall);
  tsn::host::setApi(record);
  // Empties the error text, so what is read from it later comes from this load and save.
  tsn::log::begin();

  // Share mode 0 refuses every other open of the file until the handle is closed, so the load can
  // neither read nor move it.
  const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  tsn::settings::load();
  // The file is free again before the save. A save could now replace it, so only what the load
  // found out can hold it back.
  CloseHandle(held);
  tsn::settings::save();
  const std::string errors = tsn::log::errorText();
  tsn::log::end();
  // The record is a local of this test, so the host is detached before it goes out of scope.
  tsn::host::setApi(nullptr);

  EXPECT_EQ(readText(target), before);
  // Neither a copy set aside nor a temporary was left next to the file.
  EXPECT_EQ(fileCount(folder), 1);
  EXPECT_THAT(errors, testing::HasSubstr("left as it is"));
  std::error_code ignored;
  // This folder is not the fixture's, so TearDown would not remove it.
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
