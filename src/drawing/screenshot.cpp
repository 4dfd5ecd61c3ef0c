// The screenshot's platform-free part: the request and the staged copy, the
// choice of mip level and format, and the read-back into an image. Every
// Direct3D call goes through the device side (screenshot_win.cpp).
#include "drawing/screenshot.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "drawing/screenshot_platform.h"

namespace tsn::screenshot {
namespace {

struct Staged {
  ID3D11Texture2D* texture = nullptr;  // one reference
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool swapRedAndBlue = false;
};

// Render thread only.
std::optional<std::uint32_t> requested;
std::optional<Staged> staged;
detail::DeviceSide* testSide = nullptr;

detail::DeviceSide& side() { return testSide != nullptr ? *testSide : detail::platformSide(); }

void dropStaged() {
  if (staged) side().release(staged->texture);
  staged.reset();
}

void fail(std::string_view reason) { log::error(fmt::format("No screenshot: {}.", reason)); }

image::Image readRows(const detail::MappedRows& rows, const Staged& copy) {
  image::Image picture;
  picture.width = copy.width;
  picture.height = copy.height;
  const std::size_t rowBytes = std::size_t{copy.width} * 4;
  picture.pixels.resize(rowBytes * copy.height);
  for (std::uint32_t y = 0; y < copy.height; ++y) {
    std::uint8_t* row = picture.pixels.data() + y * rowBytes;
    std::memcpy(row, rows.data + std::size_t{y} * rows.rowPitch, rowBytes);
    for (std::size_t x = 0; x < rowBytes; x += 4) {
      if (copy.swapRedAndBlue) std::swap(row[x], row[x + 2]);
      // The back buffer's alpha is whatever the game left in it, not coverage.
      row[x + 3] = 255;
    }
  }
  return picture;
}

}  // namespace

namespace detail {

Choice choose(const BackBuffer& backBuffer, std::uint32_t askedWidth) {
  Shrink shrink;
  switch (backBuffer.format) {
    case kR8G8B8A8Typeless:
    case kR8G8B8A8Unorm:
    case kR8G8B8A8UnormSrgb:
      shrink.workingFormat = kR8G8B8A8Typeless;
      shrink.viewFormat = kR8G8B8A8Unorm;
      break;
    case kB8G8R8A8Unorm:
    case kB8G8R8A8Typeless:
    case kB8G8R8A8UnormSrgb:
      shrink.workingFormat = kB8G8R8A8Typeless;
      shrink.viewFormat = kB8G8R8A8Unorm;
      shrink.swapRedAndBlue = true;
      break;
    default: break;
  }
  if (shrink.workingFormat == 0 || backBuffer.samples != 1) {
    return {std::nullopt, fmt::format("the back buffer is format {}, {} samples, which is not read",
                                      backBuffer.format, backBuffer.samples)};
  }
  // The deepest level still at least as wide as asked; level 0 when the back
  // buffer is narrower than that already.
  const std::uint32_t asked = std::max<std::uint32_t>(askedWidth, 1);
  while (shrink.level < 31 && (backBuffer.width >> (shrink.level + 1)) >= asked) ++shrink.level;
  shrink.stagedWidth = std::max<std::uint32_t>(backBuffer.width >> shrink.level, 1);
  shrink.stagedHeight = std::max<std::uint32_t>(backBuffer.height >> shrink.level, 1);
  return {shrink, {}};
}

void useDeviceSide(DeviceSide* deviceSide) {
  // Staged copies belong to the side that made them.
  dropStaged();
  requested.reset();
  testSide = deviceSide;
}

}  // namespace detail

void request(std::uint32_t width) {
  dropStaged();
  requested = width;
}

void capture(IDXGISwapChain* swapChain) {
  detail::DeviceSide& device = side();
  if (!requested || swapChain == nullptr || !device.hasDevice()) return;
  // The request is used up by this attempt, whatever comes of it.
  const std::uint32_t askedWidth = *requested;
  requested.reset();

  std::string reason;
  if (const std::optional<detail::BackBuffer> backBuffer = device.openBackBuffer(swapChain)) {
    const detail::Choice choice = detail::choose(*backBuffer, askedWidth);
    if (!choice.shrink) {
      reason = choice.reason;
    } else if (ID3D11Texture2D* texture = device.shrink(*choice.shrink)) {
      staged = Staged{texture, choice.shrink->stagedWidth, choice.shrink->stagedHeight,
                      choice.shrink->swapRedAndBlue};
    } else {
      reason = "its textures could not be made";
    }
  } else {
    reason = "the back buffer could not be reached";
  }
  device.closeBackBuffer();
  if (!reason.empty()) fail(reason);
}

std::optional<image::Image> take() {
  detail::DeviceSide& device = side();
  if (!staged || !device.hasDevice()) return std::nullopt;
  detail::MappedRows rows;
  const detail::MapOutcome outcome = device.map(staged->texture, rows);
  // Not finished yet is no failure: the next take tries again.
  if (outcome == detail::MapOutcome::StillDrawing) return std::nullopt;
  const bool readable = outcome == detail::MapOutcome::Mapped && rows.data != nullptr &&
                        rows.rowPitch >= std::uint64_t{staged->width} * 4;
  std::optional<image::Image> picture;
  if (readable) picture = readRows(rows, *staged);
  if (outcome == detail::MapOutcome::Mapped) device.unmap(staged->texture);
  dropStaged();
  if (!readable) fail("its copy could not be read back");
  return picture;
}

bool isPending() { return requested.has_value() || staged.has_value(); }

void unload() {
  requested.reset();
  dropStaged();
}

}  // namespace tsn::screenshot
