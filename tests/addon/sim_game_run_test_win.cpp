// The built Tessarine.dll in the simulated game, run as the run command runs it:
// the host loads it into the game, the game draws its frames and plays on, the
// host unloads it, and the game plays on after that.
#include <windows.h>
#include <wincodec.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "fixtures/run_program_win.h"

namespace {

using ::testing::HasSubstr;

using tsn::testing::ProgramRun;

ProgramRun runProgram(const std::wstring& commandLine, const std::filesystem::path& outputFile) {
  return tsn::testing::runProgram(commandLine, outputFile, 120000);
}

ProgramRun runGame(const std::string& name, const std::wstring& extra) {
  const std::filesystem::path folder = std::filesystem::path(TSN_TEST_FOLDER) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::wstring game = std::filesystem::path(TSN_SIM_GAME).wstring();
  const std::wstring dll = std::filesystem::path(TSN_ADDON_DLL).wstring();
  return runProgram(L"\"" + game + L"\" \"" + dll + L"\" --seconds 1 --addons \"" + (folder / "addons").wstring() +
                        L"\" --screenshot \"" + (folder / "last.png").wstring() + L"\" " + extra,
                    folder / "output.txt");
}

struct Pixel {
  int r, g, b;
};

// The pixel in the middle of the row at the given fraction of the image's height.
std::optional<Pixel> pixelOf(const std::filesystem::path& png, float rowFraction) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  std::optional<Pixel> pixel;
  UINT width = 0, height = 0;
  BYTE bgra[4] = {};
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateDecoderFromFilename(png.wstring().c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                      nullptr, 0.0, WICBitmapPaletteTypeCustom)) &&
      SUCCEEDED(converter->GetSize(&width, &height)) && width > 0 && height > 0) {
    const WICRect at{static_cast<INT>(width / 2), static_cast<INT>(rowFraction * height), 1, 1};
    if (SUCCEEDED(converter->CopyPixels(&at, 4, 4, bgra))) pixel = Pixel{bgra[2], bgra[1], bgra[0]};
  }
  for (IUnknown* object : std::initializer_list<IUnknown*>{converter, frame, decoder, factory}) {
    if (object != nullptr) object->Release();
  }
  return pixel;
}

// Every hook, subscription and moment let go at unload: nothing had to pin the
// module, which the host can then free under the game that plays on.
void expectNothingHeldAtUnload(const std::string& output) {
  EXPECT_EQ(output.find("loading stopped early"), std::string::npos) << output;
  EXPECT_EQ(output.find("stays loaded"), std::string::npos) << output;
  EXPECT_EQ(output.find("could not be withdrawn"), std::string::npos) << output;
}

// The position of each text in the output, in order; npos when one is missing
// or comes before the one listed ahead of it.
bool inOrder(const std::string& output, std::initializer_list<const char*> texts) {
  std::size_t at = 0;
  for (const char* text : texts) {
    at = output.find(text, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

TEST(SimGameRun, TheAddonLoadsIntoTheDrawingGameAndUnloadsWhileTheGamePlaysOn) {
  const ProgramRun run = runGame("frames", L"");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"pass: prepass", "pass: linear depth", "pass: surface pass",
                                   "pass: copy after the opaque world", "pass: copy after the decals",
                                   "pass: interface pass", "pass: interface pass ends"}))
      << run.output;
  EXPECT_TRUE(inOrder(run.output, {"game: the host loads", "Tessarine: loading version", "game: the host unloads",
                                   "Tessarine: unloaded", "game: runs on after the unload: yes"}))
      << run.output;
  // The scenario's effects reached the game's own function: three played, and
  // one from inside the ground effect.
  EXPECT_THAT(run.output, HasSubstr(" 4 effects played")) << run.output;

  // Frames kept coming, so a frame released the graphics and the unload did not.
  EXPECT_EQ(run.output.find("no frame came to release the graphics"), std::string::npos) << run.output;
  expectNothingHeldAtUnload(run.output);

  // The screenshot shows the game's frame: its sky above, its ground below.
  const auto sky = pixelOf(std::filesystem::path(TSN_TEST_FOLDER) / "frames" / "last.png", 0.1f);
  const auto ground = pixelOf(std::filesystem::path(TSN_TEST_FOLDER) / "frames" / "last.png", 0.9f);
  ASSERT_TRUE(sky && ground) << run.output;
  EXPECT_GT(sky->b, sky->r);
  EXPECT_GT(sky->b, ground->b);
  EXPECT_GT(ground->g, ground->r);
  EXPECT_GT(ground->g, ground->b);
}

// What only a build with every game module in place shows: the DLL loads
// fully, effects go through its detour, and each drawing moment first fires at
// its point of the game's frame, after the pass line that opens it and before
// the next.
TEST(SimGameRun, AFullLoadDrawsEachMomentAtItsPointOfTheFrame) {
  const ProgramRun run = runGame("full_load", L"");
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

TEST(SimGameRun, AnUnloadWithNoFrameComingLeavesTheGamePlaying) {
  const ProgramRun run = runGame("no_frames", L"--no-frames-at-unload");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(inOrder(run.output, {"with no frame coming", "Tessarine: unloaded",
                                   "game: runs on after the unload: yes"}))
      << run.output;
  expectNothingHeldAtUnload(run.output);
  // A load that took the graphics gives them back on the host's thread.
  if (run.output.find("world drawing: taking the device") != std::string::npos) {
    EXPECT_TRUE(inOrder(run.output, {"with no frame coming",
                                     "no frame came to release the graphics, so the unload releases them",
                                     "Tessarine: unloaded"}))
        << run.output;
  }
}

}  // namespace
