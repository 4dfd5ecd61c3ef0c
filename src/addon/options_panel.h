#pragma once
// The addon's page in the host's options window.

namespace tsn::addon {

// Host options callback (render thread).
void drawOptionsPanel();

}  // namespace tsn::addon
