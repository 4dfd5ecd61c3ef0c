/*
 * Turns UTF-8 text into glyph quads of six vertices each. forEachGlyph is the single walk behind
 * both measuring and laying out, so a width always covers the same glyphs as the quads. layOutText
 * repeats that layout for the outline and the text, and layOutWorldText first lays the text out
 * flat, then maps each vertex onto the text's axes in the world. Results are appended to out; only
 * the scratch line is cleared.
 */
#include "drawing/text_layout.h"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

namespace tsn::graphics {
namespace {

constexpr float kWorldFontPixels = 64.0f;

// Calls visit(glyph) for the glyphs of the first 96 code points that the font
// has. Decoded as UTF-8, so that an accented name draws its own letters.
template <class Visit>
void forEachGlyph(const ImFont& font, std::string_view text, Visit visit) {
  const char* at = text.data();
  const char* const end = at + text.size();
  for (int count = 0; at < end && count < kMaxTextCodePoints; ++count) {
    unsigned int codePoint = 0;
    const int used = ImTextCharFromUtf8(&codePoint, at, end);
    if (used <= 0) break;
    at += used;
    // Where ImWchar has 16 bits, the cast below would cut U+1F600 to U+F600 and find a different
    // glyph. Skipped code points still count towards the 96 but add no width.
    if (codePoint > IM_UNICODE_CODEPOINT_MAX) continue;
    if (const ImFontGlyph* glyph = font.FindGlyphNoFallback(static_cast<ImWchar>(codePoint))) {
      visit(*glyph);
    }
  }
}

void addQuad(std::vector<ScreenVertex>& out, const ImFontGlyph& glyph, glm::vec2 at, float scale,
             std::uint32_t colour) {
  const float x0 = at.x + glyph.X0 * scale, y0 = at.y + glyph.Y0 * scale;
  const float x1 = at.x + glyph.X1 * scale, y1 = at.y + glyph.Y1 * scale;
  const ScreenVertex topLeft{{x0, y0}, {glyph.U0, glyph.V0}, colour};
  const ScreenVertex topRight{{x1, y0}, {glyph.U1, glyph.V0}, colour};
  const ScreenVertex bottomRight{{x1, y1}, {glyph.U1, glyph.V1}, colour};
  const ScreenVertex bottomLeft{{x0, y1}, {glyph.U0, glyph.V1}, colour};
  // Both triangles share the diagonal from top left to bottom right and wind the same way.
  out.insert(out.end(), {topLeft, topRight, bottomRight, topLeft, bottomRight, bottomLeft});
}

void layOutPass(std::vector<ScreenVertex>& out, const ImFont& font, std::string_view text,
                glm::vec2 origin, float scale, std::uint32_t colour) {
  glm::vec2 pen = origin;
  forEachGlyph(font, text, [&](const ImFontGlyph& glyph) {
    // A space has no quad but still moves the pen.
    if (glyph.Visible) addQuad(out, glyph, pen, scale, colour);
    pen.x += glyph.AdvanceX * scale;
  });
}

}  // namespace

float laidOutWidth(const ImFont& font, std::string_view text, float scale) {
  float width = 0.0f;
  forEachGlyph(font, text, [&](const ImFontGlyph& glyph) { width += glyph.AdvanceX; });
  return width * scale;
}

float outlineOffset(float pixelSize) { return pixelSize >= 40.0f ? 2.0f : 1.0f; }

void layOutText(std::vector<ScreenVertex>& out, const ImFont& font, std::string_view text,
                glm::vec2 origin, float scale, float outline, std::uint32_t colour) {
  // Keeps the text's alpha, so the outline fades with it: 0x80FFFFFF gives 0x80000000.
  const std::uint32_t black = colour & 0xFF000000u;
  for (int i = -1; i <= 1; ++i) {
    for (int j = -1; j <= 1; ++j) {
      if (i == 0 && j == 0) continue;
      layOutPass(out, font, text, origin + glm::vec2(i, j) * outline, scale, black);
    }
  }
  // Last, so that the coloured glyphs lie over the outlines of their neighbours.
  layOutPass(out, font, text, origin, scale, colour);
}

// Moves from the centre half the width to the left and half the line up. At size 32 a font pixel
// is 0.5 inch, so a text 100 pixels wide starts 25 inches left and 16 up.
glm::vec3 worldTextOrigin(const ImFont& font, const QueuedText& text) {
  const float inchesPerPixel = text.size / kWorldFontPixels;
  const float width = laidOutWidth(font, text.text, 1.0f);
  return text.position - text.right * (width * 0.5f * inchesPerPixel) +
         text.up * (kWorldFontPixels * 0.5f * inchesPerPixel);
}

void layOutWorldText(std::vector<WorldVertex>& out, std::vector<ScreenVertex>& line,
                     const ImFont& font, const QueuedText& text) {
  line.clear();
  // Laid out at scale 1 from zero, so positions are plain font pixels. The outline is 2 of them,
  // which is 1 inch at size 32.
  layOutText(line, font, text.text, {0.0f, 0.0f}, 1.0f, outlineOffset(kWorldFontPixels),
             text.colour);
  const float inchesPerPixel = text.size / kWorldFontPixels;
  const glm::vec3 origin = worldTextOrigin(font, text);
  const glm::vec3 across = text.right * inchesPerPixel;
  // Layout y grows downwards, hence the negated up axis.
  const glm::vec3 down = -text.up * inchesPerPixel;
  for (const ScreenVertex& v : line) {
    const glm::vec3 p = origin + across * v.position[0] + down * v.position[1];
    out.push_back({{p.x, p.y, p.z}, {v.uv[0], v.uv[1]}, v.colour});
  }
}

}  // namespace tsn::graphics
