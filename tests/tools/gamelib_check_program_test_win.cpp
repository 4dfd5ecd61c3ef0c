// The built gamelib_check.exe, run the way a user runs it, on a synthetic image.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "fixtures/run_program_win.h"
#include "fixtures/synthetic_image/planted_records.h"
#include "game/pe_file.h"
#include "game/signatures.h"

namespace {

using ::testing::HasSubstr;

using tsn::testing::ProgramRun;

ProgramRun runProgram(const std::wstring& commandLine, const std::filesystem::path& outputFile) {
  return tsn::testing::runProgram(commandLine, outputFile, 60000);
}

// gamelib_check run on the bytes, written as a game file of that name.
ProgramRun checkFile(const std::vector<std::uint8_t>& bytes, const char* name) {
  const std::filesystem::path folder = TSN_TEST_FOLDER;
  const auto game = folder / name;
  {
    std::ofstream file(game, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::wstring program = std::filesystem::path(TSN_GAMELIB_CHECK).wstring();
  return runProgram(L"\"" + program + L"\" \"" + game.wstring() + L"\"", folder / (std::string(name) + ".txt"));
}

TEST(GamelibCheckProgram, RunOnASyntheticImagePrintsEveryRecordAndExitsNonZero) {
  const std::filesystem::path folder = TSN_TEST_FOLDER;
  std::filesystem::create_directories(folder);
  tsn::fixtures::SyntheticImage image;
  for (const auto& planted : tsn::fixtures::plantRecords(image, 0x1200)) {
    if (planted.number == 3 || planted.number == 5) tsn::fixtures::listInReadOnlyData(image, planted.rva);
  }
  const ProgramRun run = checkFile(image.build(), "Gw2-64.exe");
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  for (const auto& record : tsn::gamelib::signatures::all()) {
    EXPECT_THAT(run.output, HasSubstr(" " + std::string(record.name) + ": ")) << record.number;
  }
  EXPECT_THAT(run.output, HasSubstr("24 agent views getter, first choice: resolved, RVA 0x1340"));
  EXPECT_THAT(run.output, HasSubstr("22 of 28 signatures did not resolve"));

  const std::wstring program = std::filesystem::path(TSN_GAMELIB_CHECK).wstring();

  const ProgramRun missing = runProgram(L"\"" + program + L"\" \"" + (folder / "absent.exe").wstring() + L"\"",
                                 folder / "missing.txt");
  EXPECT_EQ(missing.exitCode, 2u);
  EXPECT_THAT(missing.output, HasSubstr("could not be read"));

  const ProgramRun usage = runProgram(L"\"" + program + L"\"", folder / "usage.txt");
  EXPECT_EQ(usage.exitCode, 3u);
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

// The bytes of a file at an RVA, or null.
std::uint8_t* atRva(std::vector<std::uint8_t>& file, const tsn::gamelib::PeFile& pe, std::uint32_t rva) {
  for (const tsn::gamelib::Section& section : pe.sections()) {
    if (rva >= section.rva && rva - section.rva < section.fileSize) {
      return file.data() + (section.bytes - pe.bytes().data()) + (rva - section.rva);
    }
  }
  return nullptr;
}

// A game build without the code the second choices find: the addon runs on the
// first choices, so the check passes and says which fallbacks it did without.
TEST(GamelibCheckProgram, ASimulatedGameWithoutTheSecondChoicesStillPassesAndNamesTheFallbacks) {
  namespace signatures = tsn::gamelib::signatures;
  const std::filesystem::path folder = TSN_TEST_FOLDER;
  std::filesystem::create_directories(folder);
  std::vector<std::uint8_t> file;
  {
    std::ifstream in(std::filesystem::path(TSN_SIM_GAME), std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  {
    const auto pe = tsn::gamelib::PeFile::parse(file);
    ASSERT_TRUE(pe);
    const auto keyBinds = pe->matches(signatures::kKeyBindsSecond);
    const auto views = pe->textReferences(signatures::kAgentViewsSecond);
    ASSERT_FALSE(keyBinds.empty());
    ASSERT_FALSE(views.empty());
    // Each match loses its first byte, each reference of the getter's text its lea.
    for (const std::uint32_t rva : keyBinds) *atRva(file, *pe, rva) = 0x90;
    for (const std::uint32_t rva : views) std::memset(atRva(file, *pe, rva), 0, 4);
  }
  const ProgramRun run = checkFile(file, "Gw2-64-first-choices.exe");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_THAT(run.output, HasSubstr(" 8 key-binds object, second choice: NOT resolved, the fallback for 7, not "
                                    "needed while 7 resolves"));
  EXPECT_THAT(run.output, HasSubstr("25 agent views getter, second choice: NOT resolved, the fallback for 24, "
                                    "not needed while 24 resolves"));
  EXPECT_THAT(run.output, HasSubstr("2 of 28 signatures did not resolve, and the addon needs none of them: 8, 25 "
                                    "each have another choice that resolves"));
}

}  // namespace
