#pragma once
// The fonts our drawing lays text out with: the world atlas (three families at
// five sizes) and the copies of the host's window font. Render thread only.

struct ID3D11Device;

namespace tsn::fonts {

// At graphics start, after the pipelines.
void buildWorldFonts(ID3D11Device* device);
// At graphics stop: both atlases and their textures.
void release();

}  // namespace tsn::fonts
