// The built Tessarine.dll in the simulated game, run as the run command runs it:
// the host loads it into the game, the game draws its frames and plays on, the
// host unloads it, and the game plays on after that.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/png_file_win.h"
#include "fixtures/run_program_win.h"
#include "fixtures/sim_host/sim_host.h"

namespace {

using ::testing::HasSubstr;

using tsn::testing::inOrder;
using tsn::testing::ProgramRun;

// The game run with the DLL as the run command runs it, playing a scenario.
// Each run is made once and kept, for every test that looks at it; `prepare`
// may fill its addons folder before the game starts.
const ProgramRun& runGame(const std::string& name, const std::wstring& extra,
                          const std::function<void(const std::filesystem::path& addons)>& prepare = {}) {
  static std::map<std::string, ProgramRun> runs;
  if (auto it = runs.find(name); it != runs.end()) return it->second;
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / name;
  EXPECT_TRUE(tsn::testing::clearFolder(folder)) << folder;
  std::filesystem::create_directories(folder);
  if (prepare) prepare(folder / "addons");
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const std::wstring dll = std::filesystem::path(TSN_ADDON_DLL).wstring();
  return runs[name] = tsn::testing::runProgram(
             L"\"" + game + L"\" \"" + dll + L"\" --seconds 1 --addons \"" + (folder / "addons").wstring() +
                 L"\" --screenshot \"" + (folder / "last.png").wstring() + L"\" " + extra,
             folder / "output.txt", 120000);
}
const ProgramRun& defaultRun() { return runGame("fight", L""); }

struct Pixel {
  int r, g, b;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<Pixel> pixels;  // row by row
  const Pixel& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::optional<Picture> readPicture(const std::filesystem::path& png) {
  const std::optional<tsn::testing::PngPixels> read = tsn::testing::readPng(png);
  if (!read) return std::nullopt;
  Picture picture{static_cast<int>(read->width), static_cast<int>(read->height), {}};
  for (std::size_t i = 0; i < read->bgra.size(); i += 4) {
    picture.pixels.push_back({read->bgra[i + 2], read->bgra[i + 1], read->bgra[i]});
  }
  return picture;
}

// The last frame a run left.
std::optional<Picture> lastFrameOf(const std::string& run) {
  return readPicture(std::filesystem::path(TSN_TEST_FOLDER) / run / "last.png");
}

// The pixel at the given fractions of the picture's width and height.
std::optional<Pixel> pixelOf(const std::optional<Picture>& picture, float columnFraction, float rowFraction) {
  if (!picture) return std::nullopt;
  return picture->at(static_cast<int>(columnFraction * picture->width),
                     static_cast<int>(rowFraction * picture->height));
}

// Where the pixels of one colour lie in a picture.
struct Extent {
  int count = 0;
  int top = 0, bottom = 0, left = 0, right = 0;
};

template <class Matches>
Extent extentOf(const Picture& picture, Matches matches) {
  Extent e{0, picture.height, -1, picture.width, -1};
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!matches(picture.at(x, y))) continue;
      ++e.count;
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
    }
  }
  return e;
}

// How many pixels of one colour lie in [left, right) x [top, bottom), clipped to the picture.
template <class Matches>
int countIn(const Picture& picture, Matches matches, int left, int top, int right, int bottom) {
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, picture.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, picture.width); ++x) count += matches(picture.at(x, y));
  }
  return count;
}

// The part of a picture from (left, top) on, of that size, which lies inside it.
Picture cropOf(const Picture& picture, int left, int top, int width, int height) {
  Picture part{width, height, {}};
  part.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) part.pixels.push_back(picture.at(x, y));
  }
  return part;
}

// Every hook, subscription and moment let go at unload: nothing had to pin the
// module, which the host can then free under the game that plays on.
void expectNothingHeldAtUnload(const std::string& output) {
  EXPECT_EQ(output.find("loading stopped early"), std::string::npos) << output;
  EXPECT_EQ(output.find("stays loaded"), std::string::npos) << output;
  EXPECT_EQ(output.find("could not be withdrawn"), std::string::npos) << output;
}

// The picture with the host's options window painted black: what shows over
// the game outside it.
Picture withoutTheOptionsWindow(Picture picture) {
  namespace host = tsn::sim_host;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (x >= host::kOptionsWindowLeft && x < host::kOptionsWindowLeft + host::kOptionsWindowWidth &&
          y >= host::kOptionsWindowTop && y < host::kOptionsWindowTop + host::kOptionsWindowHeight) {
        picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = {0, 0, 0};
      }
    }
  }
  return picture;
}


// What the game says after each unload, when the addon gave back all it made on its device.
constexpr const char* kGaveBackInAFrame =
    "the addon holds 0 references to the game's device after the unload, given back in a frame";
constexpr const char* kGaveBackOutsideFrames =
    "the addon holds 0 references to the game's device after the unload, given back outside any frame";

TEST(SimGameRun, TheAddonLoadsIntoTheDrawingGameAndUnloadsWhileTheGamePlaysOn) {
  const ProgramRun& run = defaultRun();
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"pass: prepass", "pass: linear depth", "pass: surface pass",
                                   "pass: copy after the opaque world", "pass: copy after the decals",
                                   "pass: interface pass", "pass: interface pass ends"}))
      << run.output;
  // Frames kept coming, so a frame released the graphics, all of them.
  EXPECT_TRUE(inOrder(run.output, {"game: the host loads", "Tessarine: loading version", "game: the host unloads",
                                   "Tessarine: unloaded", kGaveBackInAFrame, "game: runs on after the unload: yes"}))
      << run.output;
  EXPECT_EQ(run.output.find("no frame came to release the graphics"), std::string::npos) << run.output;
  // The scenario's effects reached the game's own function: three played, and
  // one from inside the ground effect.
  EXPECT_THAT(run.output, HasSubstr(" 4 effects played")) << run.output;

  expectNothingHeldAtUnload(run.output);

  // The screenshot shows the game's world: sky above, ground below, and the
  // player before the camera.
  const std::optional<Picture> picture = lastFrameOf("fight");
  const auto sky = pixelOf(picture, 0.5f, 0.02f);
  const auto ground = pixelOf(picture, 0.5f, 0.95f);
  const auto player = pixelOf(picture, 0.5f, 0.52f);
  ASSERT_TRUE(sky && ground && player) << run.output;
  EXPECT_GT(sky->b, sky->r);
  EXPECT_GT(sky->b, ground->b);
  EXPECT_GT(ground->g, ground->r);
  EXPECT_GT(ground->g, ground->b);
  EXPECT_GT(player->b, player->r + 60);
  EXPECT_GT(player->b, player->g + 30);
}

// What only a build with every game module in place shows: the DLL loads
// fully, effects go through its detour, and each drawing moment first fires at
// its point of the game's frame, after the pass line that opens it and before
// the next.
TEST(SimGameRun, AFullLoadDrawsEachMomentAtItsPointOfTheFrame) {
  const ProgramRun& run = defaultRun();
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(run.output.find("loading stopped early"), std::string::npos) << run.output;
  // The only errors are the drawings this version does not have yet, said once at start.
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("ERROR") == std::string::npos) continue;
    EXPECT_THAT(line, HasSubstr("will not be drawn: this version has no such drawing yet"));
  }
  EXPECT_THAT(run.output, HasSubstr("Tessarine: effect hook: first run done"));
  // Texts have their renderer and their fonts.
  EXPECT_TRUE(inOrder(run.output, {"graphics: preparing text", "graphics: preparing fonts",
                                   "graphics: ready"}));
  EXPECT_EQ(run.output.find("Text will not be drawn"), std::string::npos) << run.output;
  // So do the fog, the flames and the pictures.
  for (const char* label : {"Fog will", "Flames will", "Pictures on the ground will"}) {
    EXPECT_EQ(run.output.find(label), std::string::npos) << label << "\n" << run.output;
  }
  const std::size_t firstMoment = run.output.find("drawing, step 1 of 6: first run");
  ASSERT_NE(firstMoment, std::string::npos) << run.output;
  const std::size_t frameStart = run.output.rfind("pass: prepass", firstMoment);
  ASSERT_NE(frameStart, std::string::npos) << run.output;
  const std::string frame = run.output.substr(frameStart);
  EXPECT_TRUE(inOrder(frame, {"pass: copy after the opaque world", "drawing, step 1 of 6: first run done",
                              "pass: copy after the decals", "drawing, step 2 of 6: first run done",
                              "pass: interface pass", "drawing, step 3 of 6: first run done",
                              "drawing, step 4 of 6: first run done",
                              "pass: the interface renderer binds a 1x1 frame buffer",
                              "drawing, step 5 of 6: first run done", "pass: interface pass ends",
                              "drawing, step 6 of 6: first run done", "pass: prepass"}))
      << frame;
}

// The game's argument that loads the fake arcdps before the addon.
std::wstring withFakeArcdps() {
  return L"--arcdps \"" + std::filesystem::path(TSN_FAKE_ARCDPS).wstring() + L"\"";
}

const ProgramRun& noticesRun() {
  return runGame("notices", L"--seconds 2 --options " + withFakeArcdps() +
                                L" --press \"visual_shared/Test notice\" "
                                L"--press \"visual_shared/Test warning\" "
                                L"--press \"visual_shared/Test failure\"");
}

// The options' three test buttons pressed in the host's options window, with a
// fake arcdps loaded and its log opened: each notice is in the host's log at its
// level and on the game's screen, newest on top, and no record went to arcdps,
// since no fight ran.
TEST(SimGameRun, TheTestButtonsShowTheirNoticesOverTheGame) {
  const ProgramRun& run = noticesRun();
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"log 3 Tessarine: NOTE  This is how a notice looks.",
                                   "log 3 Tessarine: WARN  This is how a warning looks.",
                                   "log 2 Tessarine: MISS  This is how a failure looks.",
                                   "game: the last frame is in", "game: the host unloads"}))
      << run.output;
  EXPECT_THAT(run.output, HasSubstr("game: arcdps received 0 records")) << run.output;

  auto picture = lastFrameOf("notices");
  ASSERT_TRUE(picture) << run.output;
  picture = withoutTheOptionsWindow(*picture);
  const Extent red = extentOf(*picture, [](const Pixel& p) { return p.r > 200 && p.g < 90 && p.b < 80; });
  const Extent orange = extentOf(*picture, [](const Pixel& p) {
    return p.r > 220 && p.g > 140 && p.g < 200 && p.b < 90;
  });
  const Extent white = extentOf(*picture, [](const Pixel& p) { return p.r > 230 && p.g > 230 && p.b > 230; });
  ASSERT_GT(red.count, 50);
  ASSERT_GT(orange.count, 50);
  ASSERT_GT(white.count, 50);
  // Red, then orange, then white, one line each, the first line's top at 0.28 of
  // the height (its letters start a little below their line's top).
  const float firstLine = 0.28f * static_cast<float>(picture->height);
  EXPECT_GE(red.top, firstLine - 1.0f);
  EXPECT_LE(red.top, firstLine + 12.0f);
  EXPECT_LT(red.bottom, orange.top + 4);
  EXPECT_LT(orange.bottom, white.top + 4);
  EXPECT_LT(white.top - red.top, 100);
  for (const Extent* e : {&red, &orange, &white}) {
    EXPECT_NEAR((e->left + e->right) / 2.0f, picture->width / 2.0f, 0.02f * picture->width);
  }
}

TEST(SimGameRun, APressOfAnItemNeverDrawnFailsTheRunNamingIt) {
  const ProgramRun run = runGame("missing_press", L"--options --press \"visual_shared/No such button@0.2\"");
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  EXPECT_THAT(run.output, HasSubstr("game: visual_shared/No such button was not drawn in the options window"))
      << run.output;
}

// A run's preparation that gives the addon a settings file of the user's.
std::function<void(const std::filesystem::path&)> withSettings(std::string text) {
  return [text = std::move(text)](const std::filesystem::path& addons) {
    std::filesystem::create_directories(addons / "Tessarine");
    std::ofstream(addons / "Tessarine" / "settings.json", std::ios::binary) << text;
  };
}

// The settings file the addon left after a run (discarded when it is no JSON).
nlohmann::json settingsAfter(const std::string& run) {
  std::ifstream file(std::filesystem::path(TSN_TEST_FOLDER) / run / "addons" / "Tessarine" / "settings.json");
  return nlohmann::json::parse(file, nullptr, false);
}

// The settings file a user already has, read at load and written back at
// unload by the addon in the game.
TEST(SimGameRun, TheLivesRowOfAnEarlierFileIsHeldOnTheScreenAndKept) {
  struct Case {
    const char* name;
    const char* file;
    float x, y;
  };
  const Case cases[] = {
      {"lives_row", R"({"version":2,"lives_row":{"x":2,"y":"a"}})", 1.0f, 0.75f},
      {"lives_row_flat", R"({"kitty_golem_hearts_x":0.25})", 0.25f, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun& run = runGame(c.name, L"", withSettings(c.file));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const nlohmann::json file = settingsAfter(c.name);
    ASSERT_TRUE(file.is_object()) << run.output;
    EXPECT_EQ(file["version"], 2);
    EXPECT_EQ(file["lives_row"], (nlohmann::json{{"x", c.x}, {"y", c.y}}));
    EXPECT_FALSE(file.contains("kitty_golem_hearts_x"));
  }
}

// The lines of the output that hold the text.
std::vector<std::string> linesWith(const std::string& output, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The options panel in the host's window over the game: drawn, its sections
// saved open as the user left them, and no error of its own.
TEST(SimGameRun, TheOptionsPanelShowsOverTheGameWithEverySectionOpen) {
  // The notices' run shows the panel and presses only items inside a section.
  const ProgramRun& run = noticesRun();
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Tessarine: options panel: first run done")) << run.output;
  const std::vector<std::string> errors = linesWith(run.output, "Tessarine: ERROR");
  const std::vector<std::string> errorsWithoutOptions = linesWith(defaultRun().output, "Tessarine: ERROR");
  EXPECT_EQ(errors, errorsWithoutOptions) << "no error of the panel's own";
  EXPECT_EQ(settingsAfter("notices")["ui"]["open_sections"],
            nlohmann::json::parse(R"({"colorblind": true, "gameplay": true, "leaderboards": true,
                                      "performance": true, "server": true, "visual": true,
                                      "visual_shared": true})"));

  // The window's dark background where the game shows sky and ground otherwise.
  const auto panel = pixelOf(lastFrameOf("notices"), 0.33f, 0.4f);
  const auto game = pixelOf(lastFrameOf("fight"), 0.33f, 0.4f);
  ASSERT_TRUE(panel && game);
  EXPECT_LT(panel->r + panel->g + panel->b, 120);
  EXPECT_GT(game->r + game->g + game->b, panel->r + panel->g + panel->b + 60);
}

// A section closed in the panel is saved closed; slow-frame lines asked for in
// settings.json come at most once a second.
TEST(SimGameRun, AClosedSectionIsSavedAndSlowFramesAreLoggedOnceASecond) {
  const ProgramRun& run =
      runGame("performance_closed", L"--seconds 3 --options --press performance",
              withSettings(R"({"version": 2, "frame_cost": {"log_slow_frames": true, "slow_frame_ms": 0}})"));
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(settingsAfter("performance_closed")["ui"]["open_sections"]["performance"], false);
  EXPECT_EQ(settingsAfter("performance_closed")["frame_cost"],
            nlohmann::json::parse(R"({"log_slow_frames": true, "slow_frame_ms": 0.0})"));

  const std::vector<std::string> lines = linesWith(run.output, "Tessarine: Slow frame: ours ");
  // Three seconds of the game's time, longer by the real clock the lines keep when
  // frames are slow: a line at the first frame and one a second after.
  const std::vector<std::string> unload = linesWith(run.output, "game: the host unloads the addon after ");
  ASSERT_EQ(unload.size(), 1u) << run.output;
  double loadedFor = 0;
  ASSERT_EQ(std::sscanf(unload[0].c_str() + unload[0].find(" frames in "), " frames in %lf s", &loadedFor), 1)
      << unload[0];
  ASSERT_GE(lines.size(), 2u) << run.output;
  EXPECT_LE(static_cast<double>(lines.size()), loadedFor + 2) << run.output;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], HasSubstr(" more since the last line")) << lines[i];
  }
}

TEST(SimGameRun, AnUnloadWithNoFrameComingLeavesTheGamePlaying) {
  const ProgramRun& run = runGame("no_frames", L"--no-frames-at-unload");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  expectNothingHeldAtUnload(run.output);
  // The load took the graphics, and the unload gives them back on the host's thread.
  EXPECT_TRUE(inOrder(run.output, {"world drawing: taking the device", "with no frame coming",
                                   "no frame came to release the graphics, so the unload releases them",
                                   "Tessarine: unloaded", kGaveBackOutsideFrames,
                                   "game: runs on after the unload: yes"}))
      << run.output;
}

// The output from the n-th load on (1 for the first).
std::string fromLoad(const std::string& output, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = output.find("game: the host loads", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return {};
  }
  return output.substr(at);
}

// A plain unload frees the module: the second load starts afresh, its first runs
// traced again, and takes up the pages the windows marker left in the game.
TEST(SimGameRun, AModuleLoadedAgainAfterAPlainUnloadComesUpFully) {
  const ProgramRun& run = runGame("reload", L"--scenario reload");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(run.output.find("loading stopped early"), std::string::npos) << run.output;
  const std::string second = fromLoad(run.output, 2);
  ASSERT_FALSE(second.empty()) << run.output;
  EXPECT_TRUE(inOrder(second, {"Tessarine: loading version", "Tessarine: loaded",
                               "windows marker: took up a previous load's pages", "drawing, step 1 of 6: first run done",
                               "drawing, step 6 of 6: first run done", "game: the host unloads", "Tessarine: unloaded",
                               kGaveBackInAFrame, "game: runs on after the unload: yes"}))
      << second;
  EXPECT_THAT(second, ::testing::Not(HasSubstr("copied the characters' mask 0 times")));
}

// Another program's hook over slot 33 keeps the first unload from giving the
// slot back: the module stays pinned, and the second load is that module again,
// whose drawing moments fire through the other hook.
TEST(SimGameRun, AModulePinnedByAHookOverItsOwnDrawsAgainWhenLoadedAgain) {
  const ProgramRun& run = runGame("pinned_reload", L"--scenario pinned_reload");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"game: another program hooks OMSetRenderTargets over the addon",
                                   "game: the host unloads",
                                   "world drawing: the OMSetRenderTargets hook could not be taken out, as the slot "
                                   "was swapped after us, by tsn_sim_game.exe. This DLL stays loaded",
                                   "Tessarine: unloaded", kGaveBackInAFrame}))
      << run.output;
  const std::string second = fromLoad(run.output, 2);
  ASSERT_FALSE(second.empty()) << run.output;
  EXPECT_TRUE(inOrder(second, {"Tessarine: loaded", "game: the addon copied the characters' mask",
                               "game: the host unloads", "Tessarine: unloaded", kGaveBackInAFrame,
                               "game: runs on after the unload: yes"}))
      << second;
  EXPECT_THAT(second, ::testing::Not(HasSubstr("copied the characters' mask 0 times"))) << second;
  EXPECT_EQ(run.output.find("loading stopped early"), std::string::npos) << run.output;
}

// The player walks onto Cairn's marker on its map and stays past the stand: the
// system turns on and stages Cairn at once, which, without a lobby, does not load.
// The disc under the player's feet is green against the bare ground beside it.
TEST(SimGameRun, StandingOnCairnsMarkerTurnsTheSystemOnAndStagesCairn) {
  const ProgramRun& run = runGame("marker", L"--scenario marker --seconds 4");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"Tessarine: loaded", "staging: enabled",
                                   "in the staging area of: Cairn the Indomitable", "game: the last frame is in"}))
      << run.output;
  EXPECT_EQ(run.output.find("loading encounter:"), std::string::npos) << run.output;
  expectNothingHeldAtUnload(run.output);

  int feetX = 0, feetY = 0;
  const std::size_t at = run.output.find("game: the player's feet are at pixel ");
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "game: the player's feet are at pixel %d, %d", &feetX, &feetY), 2);
  const auto picture = lastFrameOf("marker");
  ASSERT_TRUE(picture) << run.output;
  // The disc's edge, strongly green, around the feet; none of it on the bare
  // ground as far to the side.
  const auto edgeGreen = [](const Pixel& p) { return p.g > 180 && p.g > p.r + 80 && p.g > p.b + 40; };
  const auto edgeNear = [&](int middleX) {
    return extentOf(cropOf(*picture, middleX - 160, feetY - 120, 320, 240), edgeGreen);
  };
  ASSERT_GT(feetX, 560);
  ASSERT_LT(feetX + 560, picture->width);
  ASSERT_LT(feetY + 120, picture->height);
  const Extent disc = edgeNear(feetX);
  EXPECT_GT(disc.count, 200);
  EXPECT_NEAR((disc.left + disc.right) / 2.0f, 160.0f, 6.0f) << "centred on the feet";
  EXPECT_EQ(edgeNear(feetX - 400).count, 0);
  EXPECT_EQ(edgeNear(feetX + 400).count, 0);
}

// The server the user chose in settings.json, with no server running: the
// player stands on Cairn's marker in a squad of one that they command, so the
// staged fight wants the player's own lobby on that server, and the connection
// tries it. Nothing joins and nothing loads; the Options window's "Server"
// section shows one icon of a lobby wanted and not reached: the warning triangle
// beside "EU-Germany cannot be reached, retrying" between attempts, or the
// notched circle in the connecting yellow during one (last.png, kept to look
// at); and the file still names the server after the unload.
TEST(SimGameRun, TheChosenServerIsWantedForTheStagedFightAndShownNotReached) {
  const ProgramRun& run = runGame("server_chosen", L"--scenario marker --seconds 4 --options",
                                  withSettings(R"({"version": 2, "server": {"name": "EU-Germany"}})"));
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"Tessarine: loaded", "staging: enabled",
                                   "in the staging area of: Cairn the Indomitable", "game: the last frame is in"}))
      << run.output;
  EXPECT_EQ(run.output.find("loading encounter:"), std::string::npos) << "nothing joined\n" << run.output;
  EXPECT_NE(run.output.find("; trying again"), std::string::npos) << "the wanted lobby was tried\n" << run.output;
  EXPECT_EQ(linesWith(run.output, "Tessarine: ERROR"),
            linesWith(runGame("marker", L"--scenario marker --seconds 4").output, "Tessarine: ERROR"))
      << "no error of the lobby's own";
  EXPECT_EQ(settingsAfter("server_chosen")["server"], nlohmann::json::parse(R"({"name": "EU-Germany"})"));
  expectNothingHeldAtUnload(run.output);

  // The icon sits at the head of the panel, a few rows down the window.
  namespace host = tsn::sim_host;
  const auto picture = lastFrameOf("server_chosen");
  ASSERT_TRUE(picture) << run.output;
  // (255, 255, 128) while connecting, (255, 128, 128) while retrying.
  const auto notReached = [](const Pixel& p) {
    return p.r > 240 && p.b > 100 && p.b < 156 && (p.g > 240 || (p.g > 100 && p.g < 156));
  };
  const int left = static_cast<int>(host::kOptionsWindowLeft), top = static_cast<int>(host::kOptionsWindowTop);
  const Extent icon = extentOf(cropOf(*picture, left, top, static_cast<int>(host::kOptionsWindowWidth), 200),
                               notReached);
  EXPECT_GT(icon.count, 20) << "the notched circle or the warning triangle";
  EXPECT_LT(icon.right - icon.left, 24) << "one icon";
  EXPECT_LT(icon.bottom - icon.top, 24) << "one icon";
}

// The training golem end to end: the player stands on its marker until the
// system turns on, walks to the golem and pulls it; the golem dies and goes, and
// the player leaves combat for over a second. The fight is won and written into
// the combat log's header. The golem comes back and is pulled again, and the
// host unloads the addon while that fight's first attack telegraphs.
const ProgramRun& golemRun() {
  return runGame("golem", L"--scenario golem --seconds 18 " + withFakeArcdps());
}

TEST(SimGameRun, TheTrainingGolemIsStagedPulledAndBeaten) {
  const ProgramRun& run = golemRun();
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"staging: enabled", "in the staging area of: Kitty Golem",
                                   "loaded Kitty Golem.", "Kitty Golem fight started",
                                   "Kitty Golem: the fight is won", "Kitty Golem fight over after",
                                   "Kitty Golem fight started", "game: the host unloads"}))
      << run.output;
  const std::size_t over = run.output.find("Kitty Golem fight over after");
  ASSERT_NE(over, std::string::npos);
  EXPECT_NE(run.output.substr(over, run.output.find('\n', over) - over).find(" - kill"), std::string::npos)
      << run.output;
  int headers = 0;
  const std::size_t line = run.output.find(" fight headers");
  ASSERT_NE(line, std::string::npos) << run.output;
  const std::size_t at = run.output.rfind("game: arcdps received ", line);
  ASSERT_NE(at, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "game: arcdps received %d fight headers", &headers), 1);
  EXPECT_GE(headers, 1) << "the fight's header reached arcdps";
  // Every kind places what it fires where the log shows it: areas, or an orb's way.
  int placements = 0;
  const std::size_t placed = run.output.find("game: arcdps received ", line);
  ASSERT_NE(placed, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + placed, "game: arcdps received %d placements", &placements), 1)
      << run.output;
  EXPECT_GE(placements, 1) << run.output;
  expectNothingHeldAtUnload(run.output);
}

// The same run as the run tracker follows it: the golem's fight is a run from its
// start to the kill, kept off every board (the golem has none), and the next
// pull starts another.
TEST(SimGameRun, TheTrainingGolemsKillIsFollowedAsARunThatNoBoardTakes) {
  const ProgramRun& run = golemRun();
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"Kitty Golem fight started",
                                   "run: Kitty Golem started, not for a board, ",
                                   "Kitty Golem: the fight is won", "run: killed at ",
                                   "run: not reported: not for a board", "Kitty Golem fight over after",
                                   "Kitty Golem fight started", "run: Kitty Golem started, not for a board",
                                   "game: the host unloads"}))
      << run.output;
  // The kill ends the run in the frame of the win, not as the reset that follows.
  const std::size_t killed = run.output.find("run: killed at ");
  ASSERT_NE(killed, std::string::npos);
  int ms = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str() + killed, "run: killed at %d ms", &ms), 1) << run.output;
  EXPECT_GT(ms, 1000) << "the pull to the kill took seconds";
  EXPECT_EQ(run.output.find("run: ended at "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("run: not reported: left during the fight"), std::string::npos) << run.output;
}

// The golem's fight from the user's settings.json: one cone that cannot miss, a
// full disc round the golem reaching past the player, fired once as the fight
// starts. It is put in force at load and costs one of three lives; three seconds
// on, still in the fight (a fight that ends refills the lives), the screen shows
// the row with the lost life and the fight's time under it. The file is written
// back at unload as the fight was put in force.
TEST(SimGameRun, TheGolemsFightFromTheSettingsFileHitsOnceShowsItsLivesAndTimerAndIsKept) {
  const nlohmann::json timing = {
      {"enabled", true},       {"channel", 1},          {"telegraph_ms", 500},     {"stagger_ms", 0},
      {"priority", 0},         {"aftercast_ms", 500},   {"cooldown_ms", 0},        {"start_cooldown_ms", 0},
      {"max_times", 1},        {"hp_start_percent", 100}, {"hp_end_percent", 0},   {"dodgeable", false},
      {"evadable", false},     {"blockable", false},    {"aegis_blockable", false}};
  const nlohmann::json cone = {
      {"type", "cones"},
      {"label", "cannot miss"},
      {"settings",
       {{"timing", timing},
        {"fan", {{"count", 1}, {"direction", 0}, {"spread_degrees", 0.0}, {"radial_count", 1}}},
        {"radius", 2000.0},
        {"angle_degrees", 360.0}}}};
  const nlohmann::json fight = {{"attacks", nlohmann::json::array({cone})}, {"author", "Tester"}, {"invulnerable_ms", 1000},
                                {"lives", 3},        {"lives_per_minute", 0.0}, {"title", "One cone"}};
  const nlohmann::json onScreen = {{"flash_percent", 35}, {"life_px", 52.0}, {"show_timer", true}};
  const nlohmann::json settings = {
      {"version", 2}, {"encounters", {{"kitty_golem", {{"fight", fight}, {"lives_on_screen", onScreen}}}}}};
  const ProgramRun& run =
      runGame("golem_fight", L"--scenario golem --seconds 10 " + withFakeArcdps(), withSettings(settings.dump()));
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"loaded Kitty Golem.", "Kitty Golem fight started",
                                   "Kitty Golem: hit by Cones, 2.000000 lives left", "game: the host unloads"}))
      << run.output;
  EXPECT_EQ(run.output.find("Kitty Golem fight over"), std::string::npos) << "still in the fight at the end";
  EXPECT_EQ(linesWith(run.output, "lives left").size(), 1u) << "fired once";
  EXPECT_EQ(run.output.find("WARN  Kitty Golem"), std::string::npos) << "the fight read as it was written";

  // The row of three lives at its default place, (0.5, 0.75) of the screen, two
  // of them full, and the fight's time in white under it.
  const auto picture = lastFrameOf("golem_fight");
  ASSERT_TRUE(picture) << run.output;
  const int rowY = picture->height * 3 / 4;
  const int middle = picture->width / 2;
  const auto lifeColoured = [](const Pixel& p) { return p.r > 200 && p.g < 110 && p.b > 60 && p.b < 160; };
  const auto white = [](const Pixel& p) { return p.r > 235 && p.g > 235 && p.b > 235; };
  const Extent lives = extentOf(*picture, lifeColoured);
  EXPECT_GT(lives.count, 2000);
  // Icons of 52 every 1.27 x 52: the full ones are the first two.
  const float step = 52.0f * 1.27f;
  EXPECT_NEAR((lives.left + lives.right) / 2.0f, middle - step / 2.0f, 4.0f);
  EXPECT_NEAR((lives.top + lives.bottom) / 2.0f, rowY, 6.0f);
  EXPECT_NEAR(lives.right - lives.left, 52.0f + step, 8.0f) << "two full lives of 52";
  // An empty life is a translucent grey over the ground: the arena's green, greyed.
  const auto emptyLife = [](const Pixel& p) { return p.r < 110 && p.g - p.r >= 5 && p.g - p.r < 25 && p.g > p.b; };
  const int third = middle + static_cast<int>(step);
  EXPECT_GT(countIn(*picture, emptyLife, third - 20, rowY - 15, third + 20, rowY + 15), 400) << "the lost one, empty";
  EXPECT_EQ(countIn(*picture, lifeColoured, third - 20, rowY - 15, third + 20, rowY + 15), 0);
  // The text's top is half a life and 8 under the row's centre, 40 high.
  const int textTop = rowY + 26 + 8;
  EXPECT_GT(countIn(*picture, white, middle - 150, textTop, middle + 150, textTop + 40), 300);
  EXPECT_EQ(countIn(*picture, white, middle - 150, textTop + 48, middle + 150, textTop + 88), 0)
      << "nothing white under it";

  const nlohmann::json file = settingsAfter("golem_fight");
  ASSERT_TRUE(file.is_object()) << run.output;
  EXPECT_EQ(file["encounters"]["kitty_golem"]["fight"], fight);
  EXPECT_EQ(file["encounters"]["kitty_golem"]["lives_on_screen"], onScreen);
  expectNothingHeldAtUnload(run.output);
}

// The last frame of the second pull against the game's own frame of the same
// place: the telegraph lies on the arena's ground in colours the game alone
// never shows there.
// The default list picks its first attack at random, and an orb flies above the
// ground: this run's fight is red circles alone (as the default list holds them),
// with lives enough that the player standing among them keeps fighting.
const ProgramRun& groundRun() {
  const nlohmann::json reds = nlohmann::json::parse(R"({"label": "", "type": "reds", "settings": {
      "count": 75, "gap": 0.0, "radius_max": 120.0, "radius_min": 20.0, "scatter": 1000.0,
      "timing": {"aegis_blockable": false, "aftercast_ms": 500, "blockable": false, "channel": 1,
                 "cooldown_ms": 3000, "dodgeable": true, "enabled": true, "evadable": true,
                 "hp_end_percent": 0, "hp_start_percent": 100, "max_times": 0, "priority": 0,
                 "stagger_ms": 1000, "start_cooldown_ms": 0, "telegraph_ms": 3000}}})");
  const nlohmann::json fight = {{"attacks", nlohmann::json::array({reds})}, {"author", ""},
                                {"invulnerable_ms", 10000}, {"lives", 10}, {"lives_per_minute", 0.0},
                                {"title", "Red circles"}};
  const nlohmann::json settings = {{"version", 2}, {"encounters", {{"kitty_golem", {{"fight", fight}}}}}};
  return runGame("golem_ground", L"--scenario golem --seconds 18", withSettings(settings.dump()));
}

TEST(SimGameRun, TheGolemsTelegraphShowsOnTheArenaGround) {
  const ProgramRun& run = groundRun();
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / "golem_ground";
  // The player stands still from 6.6 s on, the camera with them: the game alone
  // shows the same place at 8 s as the run does at its end.
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const ProgramRun plainRun = tsn::testing::runProgram(
      L"\"" + game + L"\" --scenario golem --seconds 8 --screenshot \"" + (folder / "plain.png").wstring() + L"\"",
      folder / "plain_output.txt", 120000);
  ASSERT_EQ(plainRun.exitCode, 0u) << plainRun.output;
  EXPECT_EQ(run.output.find("WARN  Kitty Golem"), std::string::npos) << "the fight read as it was written";
  const auto last = lastFrameOf("golem_ground");
  const auto plain = readPicture(folder / "plain.png");
  ASSERT_TRUE(last && plain) << run.output;
  ASSERT_EQ(last->width, plain->width);

  // The lives row and the timer under it are the fight's interface, not the
  // ground: the game's own pixels stand in for them.
  Picture seen = *last;
  const int rowY = seen.height * 3 / 4;
  for (int y = rowY - 45; y < rowY + 100; ++y) {
    for (int x = seen.width / 2 - 200; x < seen.width / 2 + 200; ++x) {
      seen.pixels[static_cast<std::size_t>(y) * seen.width + x] = plain->at(x, y);
    }
  }

  const auto bin = [](const Pixel& p) { return (p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3); };
  std::vector<bool> plainColours(1 << 15, false);
  for (const Pixel& p : plain->pixels) plainColours[bin(p)] = true;
  // Below the horizon, a fifth of the way down the frame.
  const Picture ground = cropOf(seen, 0, seen.height - seen.height * 4 / 5, seen.width, seen.height * 4 / 5);
  const Extent fresh = extentOf(ground, [&](const Pixel& p) { return !plainColours[bin(p)]; });
  EXPECT_GT(fresh.count, 2000) << run.output;
  // Spread over the ground round the golem, not a spot.
  EXPECT_GT(fresh.right - fresh.left, ground.width / 8);
  EXPECT_GT(fresh.bottom - fresh.top, ground.height / 8);
}

// The editor opened as a user opens it: the " Open editor" button of the golem's
// gameplay settings pressed in the host's options window once the golem is
// staged. The host reports the window at its first size, and the picture shows
// it over the game, drawn by Dear ImGui with our window font and its icons: the
// title bar as wide as the window, the default list's icons in their colours.
TEST(SimGameRun, TheGolemsEditorOpensFromItsSettingsOverTheGame) {
  const ProgramRun& run = runGame(
      "golem_editor", L"--scenario golem --seconds 8 --options --press \"gameplay/\xF03A Open editor@6\"");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(run.output.find("was not drawn in the options window"), std::string::npos) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"loaded Kitty Golem.",
                                   "sim host: the window \"Tessarine: Kitty Golem attacks\" shows at 820 x 720",
                                   "game: the host unloads"}))
      << run.output;
  EXPECT_EQ(linesWith(run.output, "shows at").size(), 1u) << "it keeps its size";
  expectNothingHeldAtUnload(run.output);

  const auto picture = lastFrameOf("golem_editor");
  ASSERT_TRUE(picture) << run.output;
  // Dear ImGui's title bar of a focused window: the rows of that colour most of
  // the way across (buttons and fields have it too, in short runs).
  const auto titleBar = [](const Pixel& p) {
    return std::abs(p.r - 41) < 6 && std::abs(p.g - 74) < 6 && std::abs(p.b - 122) < 6;
  };
  Extent bar{0, picture->height, -1, picture->width, -1};
  for (int y = 0; y < picture->height; ++y) {
    const Extent run = extentOf(cropOf(*picture, 0, y, picture->width, 1), titleBar);
    if (run.count < 600) continue;
    bar = {bar.count + run.count, std::min(bar.top, y), y, std::min(bar.left, run.left), std::max(bar.right, run.right)};
  }
  ASSERT_GT(bar.count, 5000) << run.output;
  EXPECT_NEAR(bar.right - bar.left + 1, 820, 4) << "the window's first width";
  EXPECT_NEAR(bar.bottom - bar.top + 1, 21, 4) << "one title bar";
  EXPECT_LT(bar.top, picture->height / 4);
  const auto inWindow = [&](const auto& matches) {
    return countIn(*picture, matches, bar.left, bar.bottom, bar.right + 1, picture->height);
  };
  // The icons of the default list and of the lives: the hazard's red circle,
  // cone and beam, the safe green circle, the lives' heart.
  EXPECT_GT(inWindow([](const Pixel& p) { return p.r > 220 && p.g < 30 && p.b < 40; }), 300) << "red icons";
  EXPECT_GT(inWindow([](const Pixel& p) { return p.r < 110 && p.g > 230 && p.b < 110; }), 60) << "the green one";
  EXPECT_GT(inWindow([](const Pixel& p) { return p.r > 240 && std::abs(p.g - 60) < 20 && std::abs(p.b - 110) < 20; }),
            60)
      << "the heart";
  EXPECT_GT(inWindow([](const Pixel& p) { return p.r > 235 && p.g > 235 && p.b > 235; }), 2000) << "its texts";
}


// ---------------------------------------------------------------------------
// Beside our servers on the deployment's ports: the CTest entry
// sim_game_run_site_tests runs these under serve.py --deployment, the plain
// entry leaves them out.
// ---------------------------------------------------------------------------

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The player, member 0 of the squad, stands on Cairn's marker; the options'
// "Open" shows the leaderboard window, which fetches Cairn's board from the
// site (tests/fixtures/servers/boards/17194.json), and "Fastest kills" lists its
// three kills. The player's own, whose player id is the first 8 digits of their
// pseudonym, has its row in the style's text-selection colour; the others do
// not, the one with an empty player id among them (last.png, kept to look at).
// The window is saved shown.
TEST(SimGameRunBesideTheServers, TheLeaderboardWindowShowsCairnsFastestKillsWithThePlayersOwnMarked) {
  const char* siteLog = std::getenv("TSN_SITE_LOG");
  ASSERT_NE(siteLog, nullptr) << "run this beside the servers, through serve.py --deployment";
  const ProgramRun& run = runGame("leaderboard", L"--scenario marker --member 0 --seconds 6 --options "
                                                 L"--press leaderboards/Open@1 "
                                                 L"--press \">Tessarine: leaderboard/Fastest kills@2\"");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_THAT(run.output, HasSubstr("sim host: the window \"Tessarine: leaderboard\" shows")) << run.output;

  // A Linux path, which Wine shows on drive Z:.
  const std::string site = readWholeFile(std::string("Z:") + siteLog);
  std::istringstream lines(site);
  int boardFetches = 0;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("event", "") == "request" && entry.value("method", "") == "GET" &&
        entry.value("path", "") == "/api/boards/17194") {
      ++boardFetches;
    }
  }
  EXPECT_GE(boardFetches, 1) << site;
  EXPECT_EQ(settingsAfter("leaderboard")["leaderboard"]["window_shown"], true);

  // The text-selection colour (0.26, 0.59, 0.98) at 0.35 over the window's
  // background, itself nearly opaque over whatever lies under the window.
  const auto selected = [](const Pixel& p) {
    return p.r >= 28 && p.r <= 48 && p.g >= 56 && p.g <= 78 && p.b >= 90 && p.b <= 112;
  };
  const auto picture = lastFrameOf("leaderboard");
  ASSERT_TRUE(picture) << run.output;
  // A row's band spans the table: far wider than any button of that colour.
  std::vector<int> bandLines;
  for (int y = 0; y < picture->height; ++y) {
    if (countIn(*picture, selected, 0, y, picture->width, y + 1) >= 250) bandLines.push_back(y);
  }
  ASSERT_FALSE(bandLines.empty()) << "no row of the player's own";
  EXPECT_EQ(bandLines.back() - bandLines.front() + 1, static_cast<int>(bandLines.size())) << "one band";
  // A row is the font's 16 pixels and its padding; two rows would be twice that.
  EXPECT_GE(bandLines.size(), 14u) << "a row's height";
  EXPECT_LE(bandLines.size(), 26u) << "one row, not two";
}

}  // namespace
