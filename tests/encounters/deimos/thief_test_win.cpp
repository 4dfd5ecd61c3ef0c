// The Thief over Wine's device and imaging component: a screen of 320 x 180,
// taken as the game's swap chain shows it, leaves as a 256 x 144 JPEG that
// decodes back; heard shots decode within their limit, and a header claiming
// too much makes no picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <d3d11.h>

#include <algorithm>
#include <cstdlib>

#include "drawing/fake_game_frame_win.h"
#include "drawing/world_drawing.h"
#include "thief_fixture.h"

namespace {

using namespace tsn;
using namespace tsn::deimos;
using namespace tsn::testing::thief_test;
using tsn::testing::claiming;
using ::testing::Contains;

// Four quadrants of their own colour, as a screen of the game's might show.
image::Image quadrants(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint8_t kColours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {230, 230, 230}};
  image::Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* colour = kColours[(y * 2 / height) * 2 + x * 2 / width];
      std::uint8_t* pixel = &image.pixels[(std::size_t{y} * width + x) * 4];
      pixel[0] = colour[0];
      pixel[1] = colour[1];
      pixel[2] = colour[2];
      pixel[3] = 255;
    }
  }
  return image;
}

TEST_F(ThiefTest, AScreenLeavesAs256x144JpegThatDecodesBack) {
  test::FakeGameFrame game;
  ASSERT_TRUE(game.create(320, 180)) << "no D3D11 device and swap chain (is there an X display?)";
  const image::Image screen = quadrants(320, 180);
  game.context()->UpdateSubresource(game.backBuffer.texture.Get(), 0, nullptr, screen.pixels.data(), 320 * 4, 0);
  world_drawing::useDevice(game.device(), game.context());

  // The green goes off over this frame; forced, the shot is shared without a step.
  thief.requestShot(true);
  screenshot::capture(game.swapChain());
  linesSince();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (thief.state != Thief::Done && thief.state != Thief::Idle && std::chrono::steady_clock::now() < giveUp) {
    thief.advance(kUs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::vector<std::string> lines = linesSince();
  const std::vector<server::Relayed> sent = relaysOut();
  const int state = thief.state;
  // Our own pieces' texture lives on this device: gone before it is.
  thief.reset();
  screenshot::unload();
  world_drawing::useDevice(nullptr, nullptr);
  game.destroy();

  ASSERT_EQ(state, Thief::Done) << ::testing::PrintToString(lines);
  ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("Deimos: our UI shared, 256x144, ");
  })) << ::testing::PrintToString(lines);
  const std::string& text = sent[0].data["jpeg"].get_ref<const std::string&>();
  EXPECT_LE(text.size(), kMostShotText);

  const std::optional<image::Image> back = Thief::decodeShot(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 256u);
  EXPECT_EQ(back->height, 144u);
  // The middle of each quadrant keeps its colour.
  for (const auto& [x, y, r] : {std::tuple{64u, 36u, 220}, {192u, 36u, 30}, {64u, 108u, 40}, {192u, 108u, 230}}) {
    EXPECT_NEAR(back->pixels[(std::size_t{y} * 256 + x) * 4], r, 12) << x << ", " << y;
  }
}

TEST_F(ThiefTest, HeardShotsDecodeWithinTheirLimitAndOnlyThoseArePictured) {
  const std::string small = image::encodeJpeg(flatShot(64, 32), 0.6f);
  ASSERT_FALSE(small.empty());
  struct Case {
    const char* name;
    std::string jpeg;
    bool decoded;
    const char* line;
  };
  const Case cases[] = {
      {"a shot of 256 x 144", image::encodeJpeg(flatShot(256, 144), 0.6f), true, "Deimos: 3's UI heard, 256x144"},
      {"256 x 4096, the most pixels", image::encodeJpeg(flatShot(256, 4096), 0.6f), true,
       "Deimos: 3's UI heard, 256x4096"},
      {"claiming 4096 x 4097", claiming(small, 4096, 4097), false,
       "WARN  Deimos: 3's UI heard, and could not be decoded"},
      {"claiming 2048 x 1024", claiming(small, 2048, 1024), false,
       "WARN  Deimos: 3's UI heard, and could not be decoded"},
      {"cut in its header", small.substr(0, 120), false, "WARN  Deimos: 3's UI heard, and could not be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thief.reset();
    const std::string text = image::toBase64(c.jpeg);
    ASSERT_LE(text.size(), kMostShotText);
    ASSERT_TRUE(thief.takeRelayed(shot(3, text)));
    decodesTaken();
    EXPECT_THAT(linesSince(), Contains(c.line));
    EXPECT_EQ(thief.uis.count(3), c.decoded ? 1u : 0u) << "no picture of what did not decode";
  }
}

}  // namespace
