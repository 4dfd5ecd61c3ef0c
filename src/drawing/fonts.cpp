/*
 * Keeps two Dear ImGui font atlases and their textures: one for text in the world, one for the
 * program's own windows. buildWorldFonts sets the device and builds the world atlas at once, one
 * font per family and size, which font then looks up. The window atlas waits for the first push,
 * because it copies the host's current font and merges icons into it. Both go through addFont and
 * buildTexture, and both are dropped when the device is replaced or release is called.
 */
#include "drawing/fonts.h"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "core/log.h"
#include "drawing/font_files.h"

namespace tsn::fonts {
namespace {

constexpr int kSizeCount = static_cast<int>(std::size(kSizes));
constexpr FontFile kFamilyFiles[kFamilies] = {SansRegular, SansBold, SerifBold};

// Latin with its first extensions: what player and fight names need.
constexpr ImWchar kWindowRanges[] = {0x0020, 0x00FF, 0x0100, 0x024F, 0};
// The icon list as ranges of one code point each.
constexpr auto kIconRanges = [] {
  // Dear ImGui reads ranges as inclusive pairs ended by a zero. An icon 0xF013 becomes the pair
  // 0xF013, 0xF013, and the extra last element stays 0 as the end mark.
  std::array<ImWchar, std::size(kIcons) * 2 + 1> ranges{};
  for (std::size_t i = 0; i < std::size(kIcons); ++i) {
    ranges[i * 2] = ranges[i * 2 + 1] = static_cast<ImWchar>(kIcons[i]);
  }
  return ranges;
}();
// The private-use area the icon font's glyphs sit in.
constexpr unsigned kIconFirst = 0xE005, kIconLast = 0xF8FF;

constexpr const char* kNotLoaded = "not loaded";
constexpr const char* kNotBuiltYet = "not built yet";

// The font pointers belong to their atlas and die with it, so the release functions clear them
// together. windowTried also stays set after a failed build, which keeps pushes from repeating it.
struct Fonts {
  ID3D11Device* device = nullptr;
  const AtlasTextures* textures = nullptr;

  ImFontAtlas* world = nullptr;
  Atlas worldRecord{};
  bool worldBuilt = false;
  ImFont* worldFonts[kFamilies][kSizeCount] = {};
  std::string worldStatus = kNotLoaded;

  ImFontAtlas* window = nullptr;
  ID3D11ShaderResourceView* windowView = nullptr;
  bool windowTried = false;
  ImFont* windowFont = nullptr;
  ImFont* largeWindowFont = nullptr;
  std::string windowStatus = kNotBuiltYet;
};
Fonts state;

const AtlasTextures& textures() {
  return state.textures != nullptr ? *state.textures : builtAtlasTextures();
}

// The atlas keeps the ranges pointer without copying the array, so the ranges must outlive the
// build. With merge set, the glyphs join the font added last.
void addFont(ImFontAtlas& atlas, std::span<const std::uint8_t> file, float size,
             const ImWchar* ranges, bool merge, int fontNo = 0) {
  ImFontConfig config;
  // The atlas takes its own copy, and drops it once the texture is made.
  config.FontDataOwnedByAtlas = false;
  config.FontNo = fontNo;
  config.MergeMode = merge;
  // The bytes are only read: Dear ImGui's signature is not const.
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(file.data()), static_cast<int>(file.size()),
                             size, &config, ranges);
}

// Rasterises the atlas and makes its texture; null with the failure text.
ID3D11ShaderResourceView* buildTexture(ImFontAtlas& atlas, std::string& status) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Builds the atlas if needed; the pixels remain the atlas's own until ClearTexData.
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr || width <= 0 || height <= 0) {
    status = "the atlas did not build";
    return nullptr;
  }
  ID3D11ShaderResourceView* view = textures().create(state.device, pixels, width, height, status);
  if (view == nullptr) return nullptr;
  atlas.SetTexID(static_cast<ImTextureID>(view));
  status = fmt::format("{} x {}", width, height);
  return view;
}

// Takes both pointers by reference and nulls them, so a second call does nothing.
void dropAtlas(ImFontAtlas*& atlas, ID3D11ShaderResourceView*& view) {
  if (view != nullptr) textures().release(view);
  view = nullptr;
  if (atlas != nullptr) IM_DELETE(atlas);
  atlas = nullptr;
}

void releaseWindowAtlas() {
  dropAtlas(state.window, state.windowView);
  state.windowFont = nullptr;
  state.largeWindowFont = nullptr;
  state.windowTried = false;
  state.windowStatus = kNotBuiltYet;
}

void releaseWorldAtlas() {
  dropAtlas(state.world, state.worldRecord.view);
  state.worldBuilt = false;
  for (auto& family : state.worldFonts) {
    for (ImFont*& f : family) f = nullptr;
  }
  state.worldStatus = kNotLoaded;
}

// The host's icons are drawn a little higher than the merged font places them,
// so that they sit on the text's line as the game's own icons do.
void shiftIcons(ImFont& copy) {
  // Screen y grows downwards, so subtracting d raises the glyph. With FontSize 16 and Ascent 14.6,
  // d is 15 - 14 = 1 pixel. Needs built glyphs and must run once per font, as each run shifts
  // again.
  const float d = std::round(copy.Ascent) - 0.875f * copy.FontSize;
  for (ImFontGlyph& glyph : copy.Glyphs) {
    if (glyph.Codepoint >= kIconFirst && glyph.Codepoint <= kIconLast) {
      glyph.Y0 -= d;
      glyph.Y1 -= d;
    }
  }
}

// A host that has cleared its atlas's input data fails here, since no font file is left to copy.
// The size limits also reject a NaN.
bool windowFontUsable(const ImFont* host) {
  return host != nullptr && host->ConfigData != nullptr && host->ConfigData->FontData != nullptr &&
         host->ConfigData->FontDataSize > 0 && host->FontSize >= 1.0f && host->FontSize <= 512.0f;
}

void buildWindowFonts() {
  if (state.device == nullptr) {
    // Tried again once graphics have started.
    state.windowStatus = "no device";
    return;
  }
  state.windowTried = true;
  ImFont* host = ImGui::GetFont();
  if (!windowFontUsable(host)) {
    state.windowStatus = "the host's window font holds no font file";
    log::warn(fmt::format("Our windows keep the host's font, without icons: {}.",
                          state.windowStatus));
    return;
  }
  const ImFontConfig& source = *host->ConfigData;
  const std::span<const std::uint8_t> file(static_cast<const std::uint8_t*>(source.FontData),
                                           static_cast<std::size_t>(source.FontDataSize));
  const std::span<const std::uint8_t> icons = fontFile(IconsSolid);
  const float size = host->FontSize;
  // Rounded to whole pixels: 13 * 1.5 = 19.5 becomes 20. pushScaled makes up the difference.
  const float largeSize = std::round(size * 1.5f);

  state.window = IM_NEW(ImFontAtlas);
  ImFontAtlas& atlas = *state.window;
  // The order matters: each icon call merges into the text font just before it, so four calls
  // yield two fonts, Fonts[0] at the host's size and Fonts[1] at the larger one.
  addFont(atlas, file, size, kWindowRanges, false, source.FontNo);
  addFont(atlas, icons, size, kIconRanges.data(), true);
  addFont(atlas, file, largeSize, kWindowRanges, false, source.FontNo);
  addFont(atlas, icons, largeSize, kIconRanges.data(), true);

  std::string status;
  state.windowView = buildTexture(atlas, status);
  if (state.windowView == nullptr) {
    dropAtlas(state.window, state.windowView);
    state.windowStatus = status;
    log::warn(fmt::format("Our windows keep the host's font, without icons: {}.", status));
    return;
  }
  state.windowFont = atlas.Fonts[0];
  state.largeWindowFont = atlas.Fonts[1];
  shiftIcons(*state.windowFont);
  shiftIcons(*state.largeWindowFont);
  state.windowStatus = fmt::format("{}, {}", source.Name, status);
  atlas.ClearInputData();
  atlas.ClearTexData();
}

// Pushes a copy scaled to the current font's rendered size times the factor:
// the 1x copy at 1, the larger one at 1.5.
void pushScaled(float factor) {
  // popFont makes the same check, so without a context neither pushes nor pops.
  if (ImGui::GetCurrentContext() == nullptr) return;
  if (!state.windowTried) buildWindowFonts();
  ImFont* copy = factor > 1.0f ? state.largeWindowFont : state.windowFont;
  ImFont* current = ImGui::GetFont();
  if (copy == nullptr || current == nullptr) {
    // Pushes the current font again so that the caller's popFont still has something to remove.
    ImGui::PushFont(current);
    return;
  }
  // Worked out on each push, as the current font may differ. A current size of 13 at scale 1 and
  // factor 1.5 wants 19.5 pixels, so the 20-pixel copy gets scale 0.975.
  copy->Scale = current->Scale * current->FontSize * factor / copy->FontSize;
  ImGui::PushFont(copy);
}

}  // namespace

// Only the pointer is kept, so the replacement must outlive its use. Set it before an atlas is
// built: views are released through whichever set is current.
void useAtlasTextures(const AtlasTextures* replacement) { state.textures = replacement; }

void buildWorldFonts(ID3D11Device* device) {
  releaseWorldAtlas();
  releaseWindowAtlas();
  state.device = device;
  if (device == nullptr) {
    state.worldStatus = "no device";
    return;
  }
  state.world = IM_NEW(ImFontAtlas);
  ImFontAtlas& atlas = *state.world;
  // Size by size, the three families at each.
  for (int size = 0; size < kSizeCount; ++size) {
    for (int family = 0; family < kFamilies; ++family) {
      addFont(atlas, fontFile(kFamilyFiles[family]), kSizes[size], atlas.GetGlyphRangesDefault(),
              false);
      state.worldFonts[family][size] = atlas.Fonts.back();
    }
  }
  std::string status;
  ID3D11ShaderResourceView* view = buildTexture(atlas, status);
  if (view == nullptr) {
    // Releasing resets worldStatus, so the failure text is stored afterwards.
    releaseWorldAtlas();
    releaseWindowAtlas();
    state.worldStatus = status;
    state.device = nullptr;
    return;
  }
  state.worldRecord.view = view;
  state.worldRecord.whitePixel = {atlas.TexUvWhitePixel.x, atlas.TexUvWhitePixel.y};
  state.worldBuilt = true;
  state.worldStatus = status;
  // The texture now holds the pixels; glyph positions and metrics stay in the fonts.
  atlas.ClearInputData();
  atlas.ClearTexData();
}

const ImFont* font(float pixelSize, int family) {
  if (!state.worldBuilt || family < 0 || family >= kFamilies) return nullptr;
  const float size = nearestSize(pixelSize);
  for (int i = 0; i < kSizeCount; ++i) {
    // Exact comparison works because nearestSize returns an element of kSizes unchanged.
    if (kSizes[i] == size) return state.worldFonts[family][i];
  }
  return nullptr;
}

float nearestSize(float pixelSize) {
  float best = kSizes[0];
  // A NaN is nearer to nothing and keeps the smallest.
  for (const float size : kSizes) {
    // The strict comparison gives a tie to the size listed first; an infinite request also keeps
    // the first.
    if (std::abs(pixelSize - size) < std::abs(pixelSize - best)) best = size;
  }
  return best;
}

float lineHeight(float size) { return size * 1.2f / 1.294f; }

const Atlas* worldAtlas() { return state.worldBuilt ? &state.worldRecord : nullptr; }

void pushWindowFont() { pushScaled(1.0f); }

void pushLargeWindowFont() { pushScaled(1.5f); }

void popFont() {
  if (ImGui::GetCurrentContext() != nullptr) ImGui::PopFont();
}

void release() {
  releaseWorldAtlas();
  releaseWindowAtlas();
  state.device = nullptr;
}

const std::string& worldStatus() { return state.worldStatus; }
const std::string& windowStatus() { return state.windowStatus; }

}  // namespace tsn::fonts
