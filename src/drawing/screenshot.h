#pragma once
// A small picture of what the player sees, interface included, on an
// encounter's request: taken from the swap chain's back buffer once the frame is
// drawn, shrunk on the graphics processor, and read back in a later frame
// without ever waiting for it. One request gives at most one picture.
// Render thread only.

#include <cstdint>
#include <optional>

#include "drawing/image.h"

struct IDXGISwapChain;

namespace tsn::screenshot {

// Asks for a picture at least this wide (0 counts as 1) where the back buffer
// allows it. A copy not yet read back is dropped; the last width asked wins.
void request(std::uint32_t width);
// Post-render, every frame: copies the requested picture into a staging texture.
// Without a swap chain or a device the request waits for a later frame.
void capture(IDXGISwapChain* swapChain);
// The picture once its copy can be read, each pixel opaque RGBA; nothing while
// there is nothing staged or the graphics processor has not finished the copy.
std::optional<image::Image> take();
// A request waits for its capture or a copy for its read. Nothing from take
// and nothing pending means the picture was lost (the reason is in the log).
bool isPending();
// At the graphics release: the request dropped and the staged copy released.
void unload();

}  // namespace tsn::screenshot
