#pragma once
// The fight's own interface, drawn by us into the moment's target rather than
// through the host's windows, so that it can sit under the game's windows or
// over the world: dots, arcs and labels over world points, bars, circles, eyes,
// hearts, texts and tints on the screen. Shapes are tessellated by a Dear ImGui
// draw list of our own and texts laid out with the world fonts; both go to the
// quad renderer as one screen batch a call.
//
// Like every drawing call they flush the queues first, and draw nothing without
// a moment, the quad renderer or the world fonts. Sizes and positions are pixels
// for the calls at world points and drawTextQuads, interface units for the
// others. Render thread only.

#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tsn::graphics {

struct ScreenStyle {
  std::uint32_t outlineColour = 0;
  std::uint32_t fillColour = 0;
  float outlineWidth = 0.0f;  // no outline when not above 0
};

void drawDotAt(const glm::vec3& point, float radius, const ScreenStyle& style, glm::vec2 offset);
// Clockwise from twelve o'clock over the fraction of a full turn.
void drawProgressArcAt(const glm::vec3& point, float radius, float thickness,
                       std::uint32_t colour, float fraction, glm::vec2 offset);
// Centred on the point.
void drawTextAt(const glm::vec3& point, const char* text, std::uint32_t colour, float size,
                glm::vec2 offset, int family);
// Depth-tested, it hides behind the world that stands in front of the point.
void drawLabelAt(const glm::vec3& point, const char* text, std::uint32_t colour, float size,
                 glm::vec2 offset, int family, bool depthTested);
void drawDepthLabelAt(const glm::vec3& point, const char* text, std::uint32_t colour, float size,
                      glm::vec2 offset, int family);

// Filled from the left over the fraction, outlined whole.
void drawBar(glm::vec2 topCentre, glm::vec2 size, const ScreenStyle& style, float fraction);
void drawCircle(glm::vec2 centre, float radius, const ScreenStyle& style);
void drawEye(glm::vec2 centre, float width, const ScreenStyle& style);
// Filled from the bottom tip up over the fraction. Also the lives row's icon.
void drawHeart(glm::vec2 centre, float size, const ScreenStyle& style, float fill);
// Centred horizontally with its top at the point, at the font size nearest the size.
void drawText(glm::vec2 topCentre, const char* text, std::uint32_t colour, float size, int family);
// The whole target.
void tintScreen(std::uint32_t colour);

// The text placed by its alignment (0 to 1 of its width and pixel size) around
// the position. A depth above 0 (inches along the view) hides it where the world
// stands nearer.
void drawTextQuads(glm::vec2 position, glm::vec2 alignment, const char* text, std::uint32_t colour,
                   float pixelSize, int family, float depth);
// 0 without the world fonts.
float textWidth(const char* text, float pixelSize, int family);

// Frees the draw list and the vertex list (at graphics stop).
void releaseScreenDrawing();

}  // namespace tsn::graphics
