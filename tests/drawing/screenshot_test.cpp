// The screenshot's states, its choice of mip level and format, and the read-back
// into an image, against a device side of the test's own that records what it
// is asked and hands out textures it can tell apart.
#include "drawing/screenshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "drawing/screenshot_platform.h"

namespace {

namespace screenshot = tsn::screenshot;
using screenshot::detail::BackBuffer;
using screenshot::detail::MapOutcome;
using screenshot::detail::MappedRows;
using screenshot::detail::Shrink;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Texture n is the address of slot n; never dereferenced.
char textureSlots[64];
// The pointers serve as identities alone: the subtraction in numberOf undoes the indexing here, so
// slot 5 comes back as 5. Numbers must stay below 64, the length of the slots and of the size
// table in FakeSide.
ID3D11Texture2D* textureNumber(int n) { return reinterpret_cast<ID3D11Texture2D*>(&textureSlots[n]); }
int numberOf(ID3D11Texture2D* texture) { return static_cast<int>(reinterpret_cast<char*>(texture) - textureSlots); }

// A test sets the public fields to choose how the device behaves, then reads back the ordered call
// log and the shrink requests. The sizes kept by shrink are what map later uses to build its rows,
// so a texture has to come from shrink before it can be mapped.
class FakeSide final : public screenshot::detail::DeviceSide {
 public:
  bool device = true;
  std::optional<BackBuffer> backBuffer = BackBuffer{2560, 1440, 28, 1};
  bool texturesMade = true;
  MapOutcome outcome = MapOutcome::Mapped;
  // With a staged width of 6 a row is 24 bytes and the default pitch is 36, so code that took the
  // row width for the pitch would read padding from the second row on.
  int extraPitch = 12;  // bytes past each mapped row, or short of it
  std::vector<std::string> calls;
  std::vector<Shrink> shrinks;
  // Raised by shrink and lowered by release; anything but zero after an unload means a copy was
  // leaked or released twice.
  int live = 0;

  bool hasDevice() override { return device; }
  // The call is logged before the answer is known, so an attempt that reaches no back buffer still
  // shows as "open".
  std::optional<BackBuffer> openBackBuffer(IDXGISwapChain*) override {
    calls.push_back("open");
    return backBuffer;
  }
  // The request is recorded even when no texture results, but the call log gains a line just on
  // success. A failed shrink therefore reads as "open", "close" in the log.
  ID3D11Texture2D* shrink(const Shrink& shrink) override {
    shrinks.push_back(shrink);
    if (!texturesMade) return nullptr;
    // Counting starts at 1, so slot 0 is never handed out and the first texture is "texture 1" in
    // the expected lists.
    calls.push_back(fmt::format("shrink to texture {}", ++made_));
    ++live;
    sizes_[made_] = {shrink.stagedWidth, shrink.stagedHeight};
    return textureNumber(made_);
  }
  void closeBackBuffer() override { calls.push_back("close"); }
  // An outcome other than Mapped returns with the rows untouched, and the attempt is logged first
  // so that repeated tries can be counted.
  MapOutcome map(ID3D11Texture2D* texture, MappedRows& rows) override {
    const int n = numberOf(texture);
    calls.push_back(fmt::format("map {}", n));
    if (outcome != MapOutcome::Mapped) return outcome;
    // Each byte of a row says its texture, row and column; the padding past
    // the row is 0xEE.
    const auto [width, height] = sizes_[n];
    // The sum is done in signed arithmetic because extraPitch may be negative: 8 pixels make 32
    // bytes, and -4 gives a pitch of 28.
    pitch_ = static_cast<std::uint32_t>(static_cast<int>(width * 4) + extraPitch);
    // One row more than pitch times height is allocated for the short pitch. At 8 x 8 with pitch
    // 28 the last row starts at 196 and ends at 228, past the 224 bytes that the pitch alone would
    // give.
    mapped_.assign(std::size_t{pitch_} * height + width * 4, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y) {
      // Texture 2, row 1, byte 5 holds 128 + 8 + 5 = 141. Under a short pitch each row overwrites
      // the tail of the one before it.
      for (std::uint32_t x = 0; x < width * 4; ++x) mapped_[y * pitch_ + x] = static_cast<std::uint8_t>(n * 64 + y * 8 + x);
    }
    rows = {mapped_.data(), pitch_};
    return MapOutcome::Mapped;
  }
  void unmap(ID3D11Texture2D* texture) override { calls.push_back(fmt::format("unmap {}", numberOf(texture))); }
  void release(ID3D11Texture2D* texture) override {
    calls.push_back(fmt::format("release {}", numberOf(texture)));
    --live;
  }

 private:
  int made_ = 0;
  std::pair<std::uint32_t, std::uint32_t> sizes_[64] = {};
  // The bytes have to outlive the call to map, since the caller is given a pointer into them; the
  // next map replaces them.
  std::vector<std::uint8_t> mapped_;
  std::uint32_t pitch_ = 0;
};

// Just a non-null address to pass as the swap chain; the fake ignores it, and it must not be
// dereferenced.
char swapChainObject;
IDXGISwapChain* const kSwapChain = reinterpret_cast<IDXGISwapChain*>(&swapChainObject);

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error list emptied, and nothing forwarded to a host.
    tsn::log::begin();
    tsn::log::end();
    // The address of the member is installed, so the fake has to stay in place until TearDown
    // withdraws it.
    screenshot::detail::useDeviceSide(&side_);
  }
  void TearDown() override {
    // The unload comes first, while the fake is still installed, so that a staged copy is released
    // into it and the live count can be checked. Withdrawing the fake last keeps the screenshot
    // from holding a pointer to a destroyed fixture.
    screenshot::unload();
    EXPECT_EQ(side_.live, 0) << "a staged copy was never released";
    screenshot::detail::useDeviceSide(nullptr);
  }

  FakeSide side_;
};

// ---------------------------------------------------------------------------
// The capture choice
// ---------------------------------------------------------------------------

TEST_F(ScreenshotTest, TheLevelIsTheDeepestStillAsWideAsAsked) {
  struct Case {
    const char* name;
    BackBuffer backBuffer;
    std::uint32_t asked;
    std::uint32_t level, stagedWidth, stagedHeight;
  };
  // The level is the number of halvings that still leave the width at or above the one asked: 2560
  // >> 3 is 320, while >> 4 is 160 and too narrow for 256. The height follows the same shift but
  // not below 1, so 2 >> 4 becomes 1.
  const Case cases[] = {
      {"2560 wide for 256 is read at 320", {2560, 1440, 28, 1}, 256, 3, 320, 180},
      {"0 counts as 1", {2560, 1440, 28, 1}, 0, 11, 1, 1},
      {"1 gives the same", {2560, 1440, 28, 1}, 1, 11, 1, 1},
      {"exactly as wide", {1024, 768, 28, 1}, 256, 2, 256, 192},
      {"narrower than asked is read whole", {200, 100, 28, 1}, 256, 0, 200, 100},
      {"a side shifted to nothing stays 1", {4096, 2, 28, 1}, 256, 4, 256, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    side_.backBuffer = c.backBuffer;
    // The fake is kept across the cases, so the old requests are dropped for index 0 to be this
    // case's own.
    side_.shrinks.clear();
    screenshot::request(c.asked);
    screenshot::capture(kSwapChain);
    ASSERT_EQ(side_.shrinks.size(), 1u);
    EXPECT_EQ(side_.shrinks[0].level, c.level);
    EXPECT_EQ(side_.shrinks[0].stagedWidth, c.stagedWidth);
    EXPECT_EQ(side_.shrinks[0].stagedHeight, c.stagedHeight);
    // Drops the staged copy that was never taken, so the next case starts with nothing pending.
    screenshot::unload();
  }
  EXPECT_EQ(tsn::log::errorText(), "");
}

// Accepted formats fall into two families. 27, 28 and 29 work in 27 and are viewed as 28; 87, 90
// and 91 work in 90, are viewed as 87 and need red and blue swapped. Any sample count above 1 in
// the table is refused, even for a format that is otherwise read.
TEST_F(ScreenshotTest, EightBitColourIsReadAndEveryOtherBackBufferIsRefused) {
  struct Case {
    std::uint32_t format, samples;
    std::uint32_t workingFormat, viewFormat;
    bool swap;
  };
  const Case read[] = {
      {27, 1, 27, 28, false}, {28, 1, 27, 28, false}, {29, 1, 27, 28, false},
      {87, 1, 90, 87, true},  {90, 1, 90, 87, true},  {91, 1, 90, 87, true},
  };
  for (const Case& c : read) {
    SCOPED_TRACE(fmt::format("format {}", c.format));
    side_.backBuffer = BackBuffer{1024, 512, c.format, c.samples};
    side_.shrinks.clear();
    screenshot::request(256);
    screenshot::capture(kSwapChain);
    ASSERT_EQ(side_.shrinks.size(), 1u);
    EXPECT_EQ(side_.shrinks[0].workingFormat, c.workingFormat);
    EXPECT_EQ(side_.shrinks[0].viewFormat, c.viewFormat);
    EXPECT_EQ(side_.shrinks[0].swapRedAndBlue, c.swap);
    EXPECT_TRUE(screenshot::isPending());
    screenshot::unload();
  }
  EXPECT_EQ(tsn::log::errorText(), "");

  const std::pair<BackBuffer, const char*> refused[] = {
      {{1024, 512, 24, 1}, "No screenshot: the back buffer is format 24, 1 samples, which is not read."},
      {{1024, 512, 10, 1}, "No screenshot: the back buffer is format 10, 1 samples, which is not read."},
      {{1024, 512, 28, 2}, "No screenshot: the back buffer is format 28, 2 samples, which is not read."},
      {{1024, 512, 87, 4}, "No screenshot: the back buffer is format 87, 4 samples, which is not read."},
  };
  // The log is emptied for each case, because the error text is compared whole and must hold this
  // one line alone.
  for (const auto& [backBuffer, line] : refused) {
    SCOPED_TRACE(line);
    tsn::log::begin();
    tsn::log::end();
    side_.backBuffer = backBuffer;
    side_.shrinks.clear();
    side_.calls.clear();
    screenshot::request(256);
    screenshot::capture(kSwapChain);
    EXPECT_THAT(side_.shrinks, IsEmpty());
    EXPECT_THAT(side_.calls, ElementsAre("open", "close")) << "the back buffer is let go";
    EXPECT_EQ(tsn::log::errorText(), line);
    // A refusal uses up the request; it is not kept for a try at the next capture.
    EXPECT_FALSE(screenshot::isPending());
  }
}

// ---------------------------------------------------------------------------
// The states
// ---------------------------------------------------------------------------

struct StateCase {
  const char* name;
  // Runs the steps of the case, changing the fake between them where the device is to behave
  // differently.
  std::function<void(FakeSide&)> calls;
  // The exact sequence expected, so an extra call fails the case as surely as a missing one.
  std::vector<std::string> deviceCalls;
  const char* error;
  // Read after the steps and before the closing unload; true both for a request still waiting and
  // for a staged copy not yet taken.
  bool pending;
  int pictures;  // given by the takes
};

// Kept outside the cases because their lambdas capture nothing; it is set back to 0 before each
// case.
int picturesTaken = 0;
void takeAll(int times) {
  for (int i = 0; i < times; ++i) picturesTaken += screenshot::take().has_value() ? 1 : 0;
}

// Each case drives the screenshot through a short sequence and then compares four things: the
// device calls, the error text, whether something is pending and how many pictures came out.
TEST_F(ScreenshotTest, ARequestGivesAtMostOnePictureAndAFailureLeavesNothingPending) {
  const StateCase cases[] = {
      {"nothing asked, nothing done",
       [](FakeSide&) {
         screenshot::capture(kSwapChain);
         takeAll(1);
       },
       {}, "", false, 0},
      {"a request before the device exists waits through a capture",
       [](FakeSide& side) {
         // Without a device the capture must not even open the back buffer, which is why no calls
         // are expected while the request stays pending.
         side.device = false;
         screenshot::request(256);
         screenshot::capture(kSwapChain);
       },
       {}, "", true, 0},
      {"a capture without a swap chain is no attempt",
       [](FakeSide&) {
         screenshot::request(256);
         screenshot::capture(nullptr);
       },
       {}, "", true, 0},
      {"the waiting request is captured once the device comes",
       [](FakeSide& side) {
         side.device = false;
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         side.device = true;
         screenshot::capture(kSwapChain);
         takeAll(1);
       },
       {"open", "shrink to texture 1", "close", "map 1", "unmap 1", "release 1"}, "", false, 1},
      {"two requests, one capture",
       [](FakeSide& side) {
         screenshot::request(2560);
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         // The second capture finds the copy already staged and does nothing, so there is one
         // "open" in the log.
         screenshot::capture(kSwapChain);
         ASSERT_EQ(side.shrinks.size(), 1u);
         EXPECT_EQ(side.shrinks[0].stagedWidth, 320u) << "the last width asked";
       },
       {"open", "shrink to texture 1", "close"}, "", true, 0},
      {"a request while staged releases the copy, which is never given",
       [](FakeSide&) {
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         // The first copy has to be released before the second is made: "release 1" stands ahead
         // of the second "open". Of the two takes that follow, the first gives texture 2 and the
         // second finds nothing.
         screenshot::request(256);
         EXPECT_TRUE(screenshot::isPending());
         screenshot::capture(kSwapChain);
         takeAll(2);
       },
       {"open", "shrink to texture 1", "close", "release 1", "open", "shrink to texture 2", "close", "map 2",
        "unmap 2", "release 2"},
       "", false, 1},
      {"take while still drawing keeps the copy",
       [](FakeSide& side) {
         // A map that reports StillDrawing is followed by neither unmap nor release, and each take
         // tries the same texture again.
         side.outcome = MapOutcome::StillDrawing;
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         takeAll(2);
       },
       {"open", "shrink to texture 1", "close", "map 1", "map 1"}, "", true, 0},
      {"the copy finished after a still drawing",
       [](FakeSide& side) {
         side.outcome = MapOutcome::StillDrawing;
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         takeAll(1);
         side.outcome = MapOutcome::Mapped;
         // The first of these takes maps, unmaps and releases; the second makes no device call, as
         // the picture has been given.
         takeAll(2);
       },
       {"open", "shrink to texture 1", "close", "map 1", "map 1", "unmap 1", "release 1"}, "", false, 1},
      {"a failed read",
       [](FakeSide& side) {
         // A failed map mapped nothing, so the copy is released with no unmap. The second take
         // leaves no trace in the log.
         side.outcome = MapOutcome::Failed;
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         takeAll(2);
       },
       {"open", "shrink to texture 1", "close", "map 1", "release 1"},
       "No screenshot: its copy could not be read back.", false, 0},
      {"take without a device keeps the copy",
       [](FakeSide& side) {
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         // The device is checked before the copy is mapped, so no "map" appears and the copy stays
         // staged.
         side.device = false;
         takeAll(1);
       },
       {"open", "shrink to texture 1", "close"}, "", true, 0},
      {"the back buffer out of reach",
       [](FakeSide& side) {
         // The back buffer is closed even though opening it gave nothing. The second capture makes
         // no calls, because the failure ended the request.
         side.backBuffer.reset();
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         screenshot::capture(kSwapChain);
       },
       {"open", "close"}, "No screenshot: the back buffer could not be reached.", false, 0},
      {"textures that cannot be made",
       [](FakeSide& side) {
         side.texturesMade = false;
         screenshot::request(256);
         screenshot::capture(kSwapChain);
       },
       {"open", "close"}, "No screenshot: its textures could not be made.", false, 0},
      {"unload while staged",
       [](FakeSide&) {
         screenshot::request(256);
         screenshot::capture(kSwapChain);
         screenshot::unload();
         takeAll(1);
       },
       {"open", "shrink to texture 1", "close", "release 1"}, "", false, 0},
      {"unload while requested",
       [](FakeSide&) {
         screenshot::request(256);
         screenshot::unload();
         screenshot::capture(kSwapChain);
       },
       {}, "", false, 0},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    tsn::log::begin();
    tsn::log::end();
    // Assigning over the member keeps its address, so the installed pointer stays good while
    // settings, log and texture numbers start afresh.
    side_ = FakeSide{};
    picturesTaken = 0;
    c.calls(side_);
    EXPECT_EQ(side_.calls, c.deviceCalls);
    EXPECT_EQ(tsn::log::errorText(), c.error);
    EXPECT_EQ(screenshot::isPending(), c.pending);
    EXPECT_EQ(picturesTaken, c.pictures);
    // Unloading after the comparisons keeps its release out of the expected calls.
    screenshot::unload();
    EXPECT_EQ(side_.live, 0) << "a staged copy was never released";
  }
}

// ---------------------------------------------------------------------------
// The read-back
// ---------------------------------------------------------------------------

TEST_F(ScreenshotTest, RowsAreReadAtTheMappedPitchAsOpaqueRgba) {
  // The fake is not reset between the two passes, so the second reads texture 2 and its bytes
  // differ from those of the first.
  for (const bool blueFirst : {false, true}) {
    SCOPED_TRACE(blueFirst ? "BGRA" : "RGBA");
    side_.backBuffer = BackBuffer{24, 12, blueFirst ? 87u : 28u, 1};
    screenshot::request(6);  // level 2: 6 x 3
    screenshot::capture(kSwapChain);
    const std::optional<tsn::image::Image> picture = screenshot::take();
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 6u);
    ASSERT_EQ(picture->height, 3u);
    ASSERT_EQ(picture->pixels.size(), 6u * 3 * 4);
    const int n = static_cast<int>(side_.shrinks.size());  // the texture just made
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (std::uint32_t x = 0; x < 6; ++x) {
        const std::uint8_t* p = &picture->pixels[(y * 6 + x) * 4];
        // The value map wrote for this byte. For texture 2 at x 1, y 2 it is 128 + 16 + 4 + byte,
        // so a blue-first picture must have 150 as its red and 148 as its blue.
        const auto mapped = [&](std::uint32_t byte) { return static_cast<std::uint8_t>(n * 64 + y * 8 + x * 4 + byte); };
        EXPECT_EQ(p[0], mapped(blueFirst ? 2 : 0)) << x << "," << y;
        EXPECT_EQ(p[1], mapped(1)) << x << "," << y;
        EXPECT_EQ(p[2], mapped(blueFirst ? 0 : 2)) << x << "," << y;
        // The mapped fourth bytes here lie between 67 and 167, so 255 can come only from the
        // read-back setting it.
        EXPECT_EQ(p[3], 255) << x << "," << y;
      }
    }
  }
}

// A row of 8 pixels is 32 bytes: a pitch of 28 is refused, while exactly 32 and the padded 36 are
// read.
TEST_F(ScreenshotTest, AMappedPitchShorterThanARowIsNoPicture) {
  const std::pair<int, bool> cases[] = {{-4, false}, {0, true}, {4, true}};
  for (const auto& [extra, read] : cases) {
    SCOPED_TRACE(fmt::format("{} bytes past the row", extra));
    tsn::log::begin();
    tsn::log::end();
    side_.extraPitch = extra;
    side_.backBuffer = BackBuffer{8, 8, 28, 1};
    screenshot::request(8);
    screenshot::capture(kSwapChain);
    EXPECT_EQ(screenshot::take().has_value(), read);
    EXPECT_EQ(tsn::log::errorText(), read ? "" : "No screenshot: its copy could not be read back.");
    EXPECT_FALSE(screenshot::isPending());
    // Checked before any unload, so take itself must have released the copy, on the refused pitch
    // as well.
    EXPECT_EQ(side_.live, 0);
  }
}

}  // namespace
