#pragma once
// Texts laid out as outlined glyph quads against a font of the world atlas:
// eight passes of the outline in black, then the text in its colour, two
// triangles a glyph. Screen texts and the texts standing in the world share it.
// Texts are UTF-8 and stop at 96 code points. Platform-free.

#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "drawing/drawing_records.h"

struct ImFont;

namespace tsn::graphics {

inline constexpr int kMaxTextCodePoints = 96;

// The width of the laid-out part of the text at the scale (pixels per font pixel).
float laidOutWidth(const ImFont& font, std::string_view text, float scale);

// 2 pixels from a size of 40 pixels up, else 1.
float outlineOffset(float pixelSize);

// Appends the outlined text with its top-left at the origin: positions are the
// origin plus font pixels times the scale, the outline offset in the same units
// as the origin.
void layOutText(std::vector<ScreenVertex>& out, const ImFont& font, std::string_view text,
                glm::vec2 origin, float scale, float outline, std::uint32_t colour);

// A text standing in the world, laid out at 64 font pixels: size / 64 inches
// a font pixel, glyphs running along the right axis and down against the up
// axis, the 64-pixel line centred on the position. `line` is scratch.
void layOutWorldText(std::vector<WorldVertex>& out, std::vector<ScreenVertex>& line,
                     const ImFont& font, const QueuedText& text);

// Where layOutWorldText puts the text's top-left corner.
glm::vec3 worldTextOrigin(const ImFont& font, const QueuedText& text);

}  // namespace tsn::graphics
