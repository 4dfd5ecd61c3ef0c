#include "drawing/screen_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <imgui.h>
#include <imgui_internal.h>

#include "drawing/camera.h"
#include "drawing/constant_packing.h"
#include "drawing/fonts.h"
#include "drawing/graphics.h"
#include "drawing/pipelines.h"
#include "drawing/text_layout.h"

namespace tsn::graphics {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Dear ImGui's own default, for the pupil's automatic segment count.
constexpr float kCircleMaxError = 0.30f;
constexpr int kCircleSegments = 32;
constexpr int kLidPoints = 24;
constexpr int kHeartPoints = 64;

// One draw list for every call, with shared data of its own (the world atlas's
// white pixel), and one vertex list for what it tessellates.
struct Screen {
  ImDrawListSharedData* shared = nullptr;
  ImDrawList* list = nullptr;
  std::vector<ScreenVertex> vertices;
};
Screen screen;

// A place or size handed to a screen call that is not finite draws nothing
// (said once a load); asked before the call's own checks, so a NaN is told of too.
InputCause screenGeometry{"A screen shape's or text's place or size", "it is not drawn"};
InputCause screenOutline{"A screen shape's outline width", "it is drawn without one"};

bool given(float v) { return drawable(std::isfinite(v), screenGeometry); }
bool given(glm::vec2 v) { return drawable(std::isfinite(v.x) && std::isfinite(v.y), screenGeometry); }

// The outline's width; not above 0, or not finite: none.
float outlineWidth(const ScreenStyle& style) {
  return atLeast(style.outlineWidth, 0.0f, screenOutline);
}

ImVec2 im(glm::vec2 v) { return {v.x, v.y}; }

// A count from a float, clamped before it becomes an int.
int countOf(float value, float least, float most) {
  return static_cast<int>(std::clamp(value, least, most));
}

// NaN counts as 0.
float unitFraction(float fraction) { return fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f; }

// The moment to draw in, after flushing, or null when nothing can be drawn.
const MomentState* readyMoment() {
  flushQueued();
  const MomentState* moment = world_drawing::currentMoment();
  if (moment == nullptr || fonts::worldAtlas() == nullptr || !pipelines().text->loaded()) {
    return nullptr;
  }
  return moment;
}

ImDrawList& resetList(const fonts::Atlas& atlas) {
  if (screen.list == nullptr) {
    screen.shared = IM_NEW(ImDrawListSharedData)();
    screen.shared->SetCircleTessellationMaxError(kCircleMaxError);
    screen.shared->InitialFlags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
    screen.list = IM_NEW(ImDrawList)(screen.shared);
  }
  screen.shared->TexUvWhitePixel = im(atlas.whitePixel);
  screen.list->_ResetForNewFrame();
  return *screen.list;
}

// The draw list's indexed triangles as a flat list, sampling the white pixel.
void flatten(const ImDrawList& list, glm::vec2 white) {
  screen.vertices.clear();
  for (const ImDrawCmd& command : list.CmdBuffer) {
    for (unsigned i = 0; i < command.ElemCount; ++i) {
      const ImDrawVert& v = list.VtxBuffer[static_cast<int>(
          command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + i)])];
      screen.vertices.push_back({{v.pos.x, v.pos.y}, {white.x, white.y}, v.col});
    }
  }
}

void submit(const MomentState& moment, float depth) {
  if (screen.vertices.empty() || !usePipeline(Text, moment)) return;
  pipelines().text->drawScreen(screen.vertices, fonts::worldAtlas()->view, moment, depth);
}

// The common steps of every shape: the list reset, the shape tessellated into
// it, and what it holds drawn as one screen batch without a depth test.
template <class Tessellate>
void drawShape(Tessellate tessellate) {
  const MomentState* moment = readyMoment();
  if (moment == nullptr) return;
  const fonts::Atlas& atlas = *fonts::worldAtlas();
  ImDrawList& list = resetList(atlas);
  tessellate(list, *moment);
  flatten(list, atlas.whitePixel);
  submit(*moment, 0.0f);
}

int dotSegments(float radius) { return countOf(std::ceil(radius * 2.0f), 16.0f, 64.0f); }

// The part of a convex polygon at or below the line y = level (y grows down).
int clipBelow(const ImVec2* in, int count, float level, ImVec2* out) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const ImVec2 a = in[i], b = in[(i + 1) % count];
    const bool aIn = a.y >= level, bIn = b.y >= level;
    if (aIn) out[kept++] = a;
    if (aIn != bIn) {
      const float t = (level - a.y) / (b.y - a.y);
      out[kept++] = {a.x + (b.x - a.x) * t, level};
    }
  }
  return kept;
}

}  // namespace

void drawDotAt(const glm::vec3& point, float radius, const ScreenStyle& style, glm::vec2 offset) {
  drawShape([&](ImDrawList& list, const MomentState&) {
    const ScreenPoint at = worldToScreen(point);
    if (!given(radius) || !given(offset) || !at.visible || !(radius > 0.0f)) return;
    const ImVec2 centre{at.x + offset.x, at.y + offset.y};
    const int segments = dotSegments(radius);
    const float r = radius - outlineWidth(style) * 0.5f;
    list.AddCircleFilled(centre, r, style.fillColour, segments);
    if (outlineWidth(style) > 0.0f) {
      list.AddCircle(centre, r, style.outlineColour, segments, outlineWidth(style));
    }
  });
}

void drawProgressArcAt(const glm::vec3& point, float radius, float thickness,
                       std::uint32_t colour, float fraction, glm::vec2 offset) {
  drawShape([&](ImDrawList& list, const MomentState&) {
    const float part = unitFraction(fraction);
    const ScreenPoint at = worldToScreen(point);
    if (!given(radius) || !given(thickness) || !given(offset)) return;
    if (!at.visible || !(radius > 0.0f) || !(thickness > 0.0f) || !(part > 0.0f)) return;
    const int points = countOf(std::ceil(static_cast<float>(dotSegments(radius)) * part), 2.0f, 64.0f);
    const float start = -kPi * 0.5f;
    list.PathArcTo({at.x + offset.x, at.y + offset.y}, radius, start, start + part * 2.0f * kPi,
                   points - 1);
    list.PathStroke(colour, ImDrawFlags_None, thickness);
  });
}

void drawTextAt(const glm::vec3& point, const char* text, std::uint32_t colour, float size,
                glm::vec2 offset, int family) {
  drawLabelAt(point, text, colour, size, offset, family, false);
}

void drawLabelAt(const glm::vec3& point, const char* text, std::uint32_t colour, float size,
                 glm::vec2 offset, int family, bool depthTested) {
  flushQueued();
  const ScreenPoint at = worldToScreen(point);
  if (!at.visible) return;
  float depth = 0.0f;
  if (depthTested) {
    const Camera& view = camera();
    depth = std::max(1.0f, glm::dot(view.forward, point - view.position));
  }
  drawTextQuads(glm::vec2(at.x, at.y) + offset, {0.5f, 0.5f}, text, colour, size, family, depth);
}

void drawDepthLabelAt(const glm::vec3& point, const char* text, std::uint32_t colour, float size,
                      glm::vec2 offset, int family) {
  drawLabelAt(point, text, colour, size, offset, family, true);
}

void drawBar(glm::vec2 topCentre, glm::vec2 size, const ScreenStyle& style, float fraction) {
  drawShape([&](ImDrawList& list, const MomentState&) {
    const float s = pixelsPerUnit();
    if (!given(size) || !given(topCentre) || !(s > 0.0f) || !(size.x > 0.0f) || !(size.y > 0.0f)) {
      return;
    }
    const glm::vec2 least{s * topCentre.x - s * size.x * 0.5f, s * topCentre.y};
    const glm::vec2 most = least + s * size;
    const float part = unitFraction(fraction);
    if (part > 0.0f) {
      list.AddRectFilled(im(least), {least.x + s * size.x * part, most.y}, style.fillColour);
    }
    if (outlineWidth(style) > 0.0f) {
      list.AddRect(im(least), im(most), style.outlineColour, 0.0f, ImDrawFlags_None,
                   outlineWidth(style) * s);
    }
  });
}

void drawCircle(glm::vec2 centre, float radius, const ScreenStyle& style) {
  drawShape([&](ImDrawList& list, const MomentState&) {
    const float s = pixelsPerUnit();
    if (!given(radius) || !given(centre) || !(s > 0.0f) || !(radius > 0.0f)) return;
    const ImVec2 at = im(centre * s);
    list.AddCircleFilled(at, radius * s, style.fillColour, kCircleSegments);
    if (outlineWidth(style) > 0.0f) {
      list.AddCircle(at, radius * s - outlineWidth(style) * s * 0.5f, style.outlineColour,
                     kCircleSegments, outlineWidth(style) * s);
    }
  });
}

void drawEye(glm::vec2 centre, float width, const ScreenStyle& style) {
  drawShape([&](ImDrawList& list, const MomentState&) {
    const float s = pixelsPerUnit();
    const float h = s * width * 0.5f;
    if (!given(h) || !given(centre) || !(s > 0.0f) || !(h > 0.0f)) return;
    const float k = 0.55f * h;
    const glm::vec2 c = centre * s;
    ImVec2 points[kLidPoints * 2];
    for (int i = 0; i < kLidPoints; ++i) {
      const float f = static_cast<float>(i) * 2.0f / kLidPoints - 1.0f;
      const float lid = (1.0f - f * f) * k;
      points[i] = {c.x + f * h, c.y - lid};
      points[kLidPoints + i] = {c.x - f * h, c.y + lid};
    }
    list.AddConvexPolyFilled(points, kLidPoints * 2, style.fillColour);
    list.AddCircleFilled(im(c), 0.6f * k, style.outlineColour);
    if (outlineWidth(style) > 0.0f) {
      list.AddPolyline(points, kLidPoints * 2, style.outlineColour, ImDrawFlags_Closed,
                       outlineWidth(style) * s);
    }
  });
}

void drawHeart(glm::vec2 centre, float size, const ScreenStyle& style, float fill) {
  drawShape([&](ImDrawList& list, const MomentState&) {
    const float s = pixelsPerUnit();
    const float a = s * size / 32.0f;
    if (!given(a) || !given(centre) || !(s > 0.0f) || !(a > 0.0f)) return;
    const glm::vec2 c = centre * s;
    ImVec2 points[kHeartPoints];
    for (int i = 0; i < kHeartPoints; ++i) {
      const float t = static_cast<float>(i) * 2.0f * kPi / kHeartPoints;
      const float sine = std::sin(t);
      const float curve = 13.0f * std::cos(t) - 5.0f * std::cos(2.0f * t) -
                          2.0f * std::cos(3.0f * t) - std::cos(4.0f * t);
      points[i] = {c.x + 16.0f * sine * sine * sine * a, c.y - (curve + 2.5f) * a};
    }
    const float part = unitFraction(fill);
    if (part > 0.0f) {
      // The curve runs from its bottom tip at -17 to its top at 12; a full heart
      // is filled whole.
      const float level = part >= 1.0f ? -std::numeric_limits<float>::infinity()
                                       : c.y - (std::lerp(-17.0f, 12.0f, part) + 2.5f) * a;
      const ImVec2 middle{c.x, c.y - 2.5f * a};
      // Slices are drawn without fringes, which would show as seams between them.
      list.Flags &= ~ImDrawListFlags_AntiAliasedFill;
      for (int i = 0; i < kHeartPoints; ++i) {
        const ImVec2 slice[3] = {middle, points[i], points[(i + 1) % kHeartPoints]};
        ImVec2 clipped[4];
        list.AddConvexPolyFilled(clipped, clipBelow(slice, 3, level, clipped), style.fillColour);
      }
      list.Flags |= ImDrawListFlags_AntiAliasedFill;
    }
    if (outlineWidth(style) > 0.0f) {
      // The curve has a cusp at its top notch and at its bottom tip, where the
      // mitre of one closed stroke shoots a spike across the heart: each half is
      // stroked on its own, from cusp to cusp.
      constexpr int kHalf = kHeartPoints / 2;
      ImVec2 left[kHalf + 1];
      std::copy(points + kHalf, points + kHeartPoints, left);
      left[kHalf] = points[0];
      list.AddPolyline(points, kHalf + 1, style.outlineColour, ImDrawFlags_None,
                       outlineWidth(style) * s);
      list.AddPolyline(left, kHalf + 1, style.outlineColour, ImDrawFlags_None,
                       outlineWidth(style) * s);
    }
  });
}

void drawText(glm::vec2 topCentre, const char* text, std::uint32_t colour, float size, int family) {
  flushQueued();
  const float s = pixelsPerUnit();
  if (!given(size) || !(s > 0.0f) || !(size > 0.0f)) return;
  drawTextQuads(topCentre * s, {0.5f, 0.0f}, text, colour, fonts::nearestSize(s * size), family,
                0.0f);
}

void tintScreen(std::uint32_t colour) {
  drawShape([&](ImDrawList& list, const MomentState& moment) {
    list.AddRectFilled({0.0f, 0.0f},
                       {static_cast<float>(moment.width), static_cast<float>(moment.height)},
                       colour);
  });
}

void drawTextQuads(glm::vec2 position, glm::vec2 alignment, const char* text, std::uint32_t colour,
                   float pixelSize, int family, float depth) {
  const MomentState* moment = readyMoment();
  if (moment == nullptr || text == nullptr) return;
  const ImFont* font = fonts::font(pixelSize, family);
  if (!given(pixelSize) || !given(position) || !given(alignment) || !given(depth) || font == nullptr ||
      !(font->FontSize > 0.0f) || !(pixelSize > 0.0f)) {
    return;
  }
  const float scale = pixelSize / font->FontSize;
  const float width = laidOutWidth(*font, text, scale);
  const glm::vec2 origin =
      glm::round(position + glm::vec2(-width * alignment.x, -pixelSize * alignment.y));
  screen.vertices.clear();
  layOutText(screen.vertices, *font, text, origin, scale, outlineOffset(pixelSize), colour);
  submit(*moment, depth);
}

float textWidth(const char* text, float pixelSize, int family) {
  const ImFont* font = fonts::font(pixelSize, family);
  if (text == nullptr || font == nullptr || !(font->FontSize > 0.0f)) return 0.0f;
  return laidOutWidth(*font, text, pixelSize / font->FontSize);
}

void releaseScreenDrawing() {
  if (screen.list != nullptr) IM_DELETE(screen.list);
  if (screen.shared != nullptr) IM_DELETE(screen.shared);
  screen.list = nullptr;
  screen.shared = nullptr;
  std::vector<ScreenVertex>().swap(screen.vertices);
}

}  // namespace tsn::graphics
