#pragma once
// Screenshots of the back buffer, asked for by encounters.

struct IDXGISwapChain;

namespace tsn::screenshot {

// Post-render: copies a requested screenshot into a staging texture.
void capture(IDXGISwapChain* swapChain);
void unload();

}  // namespace tsn::screenshot
