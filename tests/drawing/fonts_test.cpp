// The world and window atlases built from the embedded fonts with real Dear
// ImGui; only their textures are tokens of the test's own.
#include "drawing/fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <imgui.h>

#include "core/log.h"
#include "drawing/font_files.h"
#include "fixtures/fake_atlas_textures.h"
#include "fixtures/fake_host.h"

namespace {

using namespace tsn::fonts;
using tsn::testing::FakeAtlasTextures;

// One row of the size table: a pixel size asked for and the atlas size that must come back. The
// expected values are atlas sizes themselves, so the test compares them exactly.
struct SizeCase {
  const char* name;
  float pixelSize;
  float nearest;
};

class NearestSizeTest : public ::testing::TestWithParam<SizeCase> {};

// At 28 both 24 and 32 are 4 away, and the smaller must win; at 29 the distances are 5 and 3, so
// 32 wins.
TEST_P(NearestSizeTest, PicksTheNearestAtlasSizeAndTheSmallerOnATie) {
  EXPECT_EQ(nearestSize(GetParam().pixelSize), GetParam().nearest);
}

// Besides the two ties, the rows cover input outside the range: 100 stops at the largest size,
// while 0 and NaN both give the smallest. A NaN has no distance to compare, so it needs a defined
// answer of its own.
INSTANTIATE_TEST_SUITE_P(Sizes, NearestSizeTest,
                         ::testing::Values(SizeCase{"TieBetween24And32", 28, 24},
                                           SizeCase{"JustPastTheTie", 29, 32},
                                           SizeCase{"TieBetween40And52", 46, 40},
                                           SizeCase{"AboveTheLargest", 100, 64},
                                           SizeCase{"Zero", 0, 24},
                                           SizeCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// For 24 pixels this is 28.8 / 1.294, about 22.26: the line is slightly lower than the size asked
// for.
TEST(LineHeight, IsTheSizeTimesTheLineAdvance) { EXPECT_FLOAT_EQ(lineHeight(24), 24 * 1.2f / 1.294f); }

// A host's ImGui context in a frame, its window font ProggyClean at 13 pixels
// (Dear ImGui's default), and the world fonts built on a stand-in device.
class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tsn::testing::resetFakeHost();
    tsn::log::begin();
    useAtlasTextures(&textures_);
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file name Dear ImGui neither reads nor writes window settings, so runs do not
    // influence each other.
    io.IniFilename = nullptr;
    io.DisplaySize = {800, 600};
    io.Fonts->AddFontDefault();
    // NewFrame asserts that the atlas is built and the display size is not negative, so both are
    // settled here.
    io.Fonts->Build();
  }
  void TearDown() override {
    if (inFrame_) ImGui::EndFrame();
    release();
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
    useAtlasTextures(nullptr);
    EXPECT_EQ(textures_.live(), 0) << "an atlas texture was not released";
  }

  // NewFrame makes the host's default font the current one, which the tests then compare GetFont()
  // with. The flag tells TearDown to call EndFrame, which must not run without a frame.
  void newFrame() {
    ImGui::NewFrame();
    inFrame_ = true;
  }

  // The default font is the first and only one SetUp adds to the context's own atlas.
  ImFont* hostFont() { return ImGui::GetIO().Fonts->Fonts[0]; }

  FakeAtlasTextures textures_;
  int device_ = 0;
  // Only an address to pass around: it points at an int, so nothing may call through it.
  ID3D11Device* device() { return reinterpret_cast<ID3D11Device*>(&device_); }
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* context_ = nullptr;
  bool inFrame_ = false;
};

// Fifteen is five sizes by three families. The order inside the atlas is checked as well: entry 7
// must be the third size (7 / 3 = 2) in family 1 (7 % 3 = 1).
TEST_F(FontsTest, TheWorldAtlasHoldsFifteenFontsSizeBySize) {
  EXPECT_EQ(worldStatus(), "not loaded");
  EXPECT_EQ(font(24, 0), nullptr) << "not built yet";
  buildWorldFonts(device());
  EXPECT_EQ(worldStatus(),
            std::to_string(textures_.lastWidth) + " x " + std::to_string(textures_.lastHeight));
  ASSERT_NE(worldAtlas(), nullptr);
  EXPECT_NE(worldAtlas()->view, nullptr);
  EXPECT_GT(worldAtlas()->whitePixel.x, 0.0f);
  EXPECT_LT(worldAtlas()->whitePixel.x, 1.0f);

  const ImFontAtlas* atlas = font(24, 0)->ContainerAtlas;
  ASSERT_EQ(atlas->Fonts.Size, 15);
  for (int i = 0; i < 15; ++i) {
    const float size = kSizes[i / 3];
    const int family = i % 3;
    SCOPED_TRACE(testing::Message() << "family " << family << " at " << size);
    EXPECT_EQ(atlas->Fonts[i], font(size, family));
    EXPECT_EQ(font(size, family)->FontSize, size);
    // The NoFallback lookup returns null for a missing glyph; FindGlyph would hand back the
    // fallback glyph and hide the gap.
    EXPECT_NE(font(size, family)->FindGlyphNoFallback(u'\u00EB'), nullptr) << "ë";
  }
  // 30 is 2 away from 32 and 6 from 24, so font() goes through the nearest size. The family is not
  // rounded: outside 0 to 2 there is no font.
  EXPECT_EQ(font(30, 1), font(32, 1));
  EXPECT_EQ(font(24, 3), nullptr);
  EXPECT_EQ(font(24, -1), nullptr);
  // The families are three different fonts.
  const auto advance = [](const ImFont* f) { return f->FindGlyphNoFallback('m')->AdvanceX; };
  // One font file loaded under two families would give equal advances for the same letter at the
  // same size.
  EXPECT_NE(advance(font(64, 0)), advance(font(64, 1)));
  EXPECT_NE(advance(font(64, 1)), advance(font(64, 2)));
}

struct FailureCase {
  const char* name;
  const char* textureFailure;  // null: no device
  const char* status;
};

// FontsTest is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in Test a second time.
class WorldAtlasFailureTest : public FontsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorldAtlasFailureTest, LeavesNoFontAndNoWindowCopies) {
  const FailureCase& c = GetParam();
  if (c.textureFailure != nullptr) textures_.failWith(c.textureFailure);
  buildWorldFonts(c.textureFailure != nullptr ? device() : nullptr);
  EXPECT_EQ(worldStatus(), c.status);
  EXPECT_EQ(worldAtlas(), nullptr);
  EXPECT_EQ(font(24, 0), nullptr);
  // Without the world fonts the device is forgotten: the windows keep the host's font.
  newFrame();
  pushWindowFont();
  EXPECT_EQ(ImGui::GetFont(), hostFont());
  popFont();
  // This holds in the texture cases too, although they passed a device: the failed build did not
  // keep it.
  EXPECT_EQ(windowStatus(), "no device");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WorldAtlasFailureTest,
    ::testing::Values(FailureCase{"NoDevice", nullptr, "no device"},
                      FailureCase{"NoTexture", "could not create the atlas texture",
                                  "could not create the atlas texture"},
                      FailureCase{"NoView", "could not create the atlas view",
                                  "could not create the atlas view"}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's font with the icons merged in as Dear ImGui places them, before
// they are moved: what the window copies are measured against.
struct ReferenceCopy {
  explicit ReferenceCopy(const ImFont& host, float size) {
    ImFontConfig config;
    // The bytes belong to the host's atlas and to the embedded icon file. An atlas that owned them
    // would free them in its destructor.
    config.FontDataOwnedByAtlas = false;
    atlas.AddFontFromMemoryTTF(host.ConfigData->FontData, host.ConfigData->FontDataSize, size,
                               &config);
    // First and last code point of each range, ended by 0: two ranges of one icon each. Dear ImGui
    // keeps the pointer rather than a copy, so the array must outlive the call.
    static const ImWchar icons[] = {0xF004, 0xF004, 0xF84C, 0xF84C, 0};
    // Set only after the host's font was added, since merging needs an earlier font in the atlas
    // to merge into.
    config.MergeMode = true;
    const auto file = fontFile(IconsSolid);
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(file.data()),
                               static_cast<int>(file.size()), size, &config, icons);
    atlas.Build();
  }
  ImFontAtlas atlas;
};

TEST_F(FontsTest, TheWindowCopiesAreAt13And20PixelsWithTheIconsMovedUp) {
  buildWorldFonts(device());
  // Building the world fonts leaves the window atlas alone; the first push builds it. That also
  // makes its texture the last one made when the status is compared below.
  EXPECT_EQ(windowStatus(), "not built yet");
  newFrame();
  ImFont* host = hostFont();
  ASSERT_EQ(host->FontSize, 13.0f);
  const ReferenceCopy reference13(*host, 13), reference20(*host, 20);

  pushWindowFont();
  ImFont* copy = ImGui::GetFont();
  popFont();
  pushLargeWindowFont();
  ImFont* large = ImGui::GetFont();
  popFont();
  EXPECT_EQ(windowStatus(), "ProggyClean.ttf, 13px, " + std::to_string(textures_.lastWidth) +
                                " x " + std::to_string(textures_.lastHeight));
  ASSERT_NE(copy, host);
  ASSERT_NE(large, host);
  EXPECT_EQ(copy->FontSize, 13.0f);
  EXPECT_EQ(large->FontSize, 20.0f);
  EXPECT_NE(copy->ContainerAtlas, host->ContainerAtlas);
  EXPECT_NE(copy->ContainerAtlas->TexID, nullptr);
  EXPECT_FLOAT_EQ(copy->Scale, 1.0f);
  // The large copy is rasterised at 20 pixels but shown at one and a half times the host's 13,
  // which is 19.5, hence a scale of 0.975.
  EXPECT_FLOAT_EQ(large->Scale, 13.0f * 1.5f / 20.0f);

  for (const char16_t icon : kIcons) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(icon));
    EXPECT_NE(copy->FindGlyphNoFallback(icon), nullptr);
    EXPECT_NE(large->FindGlyphNoFallback(icon), nullptr);
  }
  const struct {
    ImFont* copy;
    const ImFont* reference;
  } pairs[] = {{copy, reference13.atlas.Fonts[0]}, {large, reference20.atlas.Fonts[0]}};
  for (const auto& pair : pairs) {
    // The upward shift: the rounded ascent less 0.875 of the size, which is 11.375 at 13 pixels
    // and 17.5 at 20. Y grows downwards, so a positive d raises the icon. Top and bottom move
    // alike, which keeps its height, and X stays.
    const float d = std::round(pair.copy->Ascent) - 0.875f * pair.copy->FontSize;
    // The only two icons the reference atlases hold; any other would be null there.
    for (const ImWchar icon : {0xF004, 0xF84C}) {
      const ImFontGlyph* moved = pair.copy->FindGlyphNoFallback(icon);
      const ImFontGlyph* placed = pair.reference->FindGlyphNoFallback(icon);
      ASSERT_NE(moved, nullptr);
      ASSERT_NE(placed, nullptr);
      EXPECT_FLOAT_EQ(moved->Y0, placed->Y0 - d);
      EXPECT_FLOAT_EQ(moved->Y1, placed->Y1 - d);
      EXPECT_FLOAT_EQ(moved->X0, placed->X0);
    }
    // Letters stay where the font puts them.
    EXPECT_FLOAT_EQ(pair.copy->FindGlyphNoFallback('A')->Y0, pair.reference->FindGlyphNoFallback('A')->Y0);
  }
}

TEST_F(FontsTest, TheCopiesFollowTheCurrentFontsScale) {
  buildWorldFonts(device());
  newFrame();
  hostFont()->Scale = 2.0f;
  pushWindowFont();
  EXPECT_FLOAT_EQ(ImGui::GetFont()->Scale, 2.0f);
  popFont();
  pushLargeWindowFont();
  // The host's scale multiplies the large copy's own: 2 x 19.5 / 20 = 1.95.
  EXPECT_FLOAT_EQ(ImGui::GetFont()->Scale, 2.0f * 13.0f * 1.5f / 20.0f);
  popFont();
  EXPECT_EQ(ImGui::GetFont(), hostFont());
}

TEST_F(FontsTest, AHostFontWithoutItsFileLeavesTheWindowsWithIt) {
  buildWorldFonts(device());
  // Drops the font file's bytes but keeps the glyphs already built, so the host's font still draws
  // while no copy can be made from it.
  ImGui::GetIO().Fonts->ClearInputData();
  newFrame();
  const int made = textures_.made;
  pushWindowFont();
  EXPECT_EQ(ImGui::GetFont(), hostFont());
  popFont();
  pushLargeWindowFont();
  EXPECT_EQ(ImGui::GetFont(), hostFont());
  popFont();
  EXPECT_EQ(windowStatus(), "the host's window font holds no font file");
  // Neither push made a texture, so the missing file is noticed before one is created.
  EXPECT_EQ(textures_.made, made);
}

TEST_F(FontsTest, AfterReleaseTheWindowAtlasIsBuiltAgain) {
  buildWorldFonts(device());
  newFrame();
  pushWindowFont();
  popFont();
  pushWindowFont();
  popFont();
  EXPECT_EQ(textures_.made, 2) << "the world atlas and one window atlas";

  release();
  EXPECT_EQ(textures_.live(), 0);
  EXPECT_EQ(windowStatus(), "not built yet");
  EXPECT_EQ(worldStatus(), "not loaded");
  EXPECT_EQ(font(24, 0), nullptr);
  // Nothing is built on a device that is gone.
  pushWindowFont();
  EXPECT_EQ(ImGui::GetFont(), hostFont());
  popFont();
  // Still the count from before release(): the push neither built an atlas nor failed halfway
  // through one.
  EXPECT_EQ(textures_.made, 2);

  buildWorldFonts(device());
  pushWindowFont();
  EXPECT_NE(ImGui::GetFont(), hostFont());
  popFont();
  // Two from before the release, then one new world atlas and one new window atlas.
  EXPECT_EQ(textures_.made, 4);
  EXPECT_NE(windowStatus(), "not built yet");
}

}  // namespace
