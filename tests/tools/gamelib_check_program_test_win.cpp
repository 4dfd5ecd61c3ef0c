// The built gamelib_check.exe, run the way a user runs it, on a synthetic image.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures/run_program_win.h"
#include "fixtures/synthetic_image/planted_records.h"
#include "game/signatures.h"

namespace {

using ::testing::HasSubstr;

using tsn::testing::ProgramRun;

ProgramRun runProgram(const std::wstring& commandLine, const std::filesystem::path& outputFile) {
  return tsn::testing::runProgram(commandLine, outputFile, 60000);
}

TEST(GamelibCheckProgram, RunOnASyntheticImagePrintsEveryRecordAndExitsNonZero) {
  const std::filesystem::path folder = TSN_TEST_FOLDER;
  std::filesystem::create_directories(folder);
  tsn::fixtures::SyntheticImage image;
  tsn::fixtures::plantRecords(image, 0x1200);
  const auto bytes = image.build();
  const auto game = folder / "Gw2-64.exe";
  {
    std::ofstream file(game, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::wstring program = std::filesystem::path(TSN_GAMELIB_CHECK).wstring();
  const ProgramRun run = runProgram(L"\"" + program + L"\" \"" + game.wstring() + L"\"", folder / "report.txt");
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  for (const auto& record : tsn::gamelib::signatures::all()) {
    EXPECT_THAT(run.output, HasSubstr(" " + std::string(record.name) + ": ")) << record.number;
  }
  EXPECT_THAT(run.output, HasSubstr("24 agent views getter, first choice: resolved, RVA 0x1340"));
  EXPECT_THAT(run.output, HasSubstr("22 of 28 signatures did not resolve"));

  const ProgramRun missing = runProgram(L"\"" + program + L"\" \"" + (folder / "absent.exe").wstring() + L"\"",
                                 folder / "missing.txt");
  EXPECT_EQ(missing.exitCode, 2u);
  EXPECT_THAT(missing.output, HasSubstr("could not be read"));
}

// The simulated game carries the game's code for every record, each leading to
// code or data of its own: a full load finds all of them there.
TEST(GamelibCheckProgram, RunOnTheSimulatedGameResolvesEveryRecordAndExitsZero) {
  const std::filesystem::path folder = TSN_TEST_FOLDER;
  std::filesystem::create_directories(folder);
  const std::wstring program = std::filesystem::path(TSN_GAMELIB_CHECK).wstring();
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const ProgramRun run = runProgram(L"\"" + program + L"\" \"" + game + L"\"", folder / "sim_game.txt");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  for (const auto& record : tsn::gamelib::signatures::all()) {
    EXPECT_THAT(run.output, HasSubstr(" " + std::string(record.name) + ": resolved, RVA 0x")) << record.number;
  }
  EXPECT_THAT(run.output, HasSubstr("all 28 signatures resolved"));
}

}  // namespace
