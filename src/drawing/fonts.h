#pragma once
// The fonts our drawing lays text out with, in two Dear ImGui atlases of our
// own: the world atlas (three families at five pixel sizes), whose texture the
// quad renderer samples for every text and screen shape; and the window atlas,
// copies of the host's window font with the icon font merged in, which our
// windows push while the host's renderer draws them. Render thread only.

#include <string>

#include <glm/vec2.hpp>

struct ID3D11Device;
struct ID3D11ShaderResourceView;
struct ImFont;

namespace tsn::fonts {

// 0 PT Sans, 1 PT Sans Bold, 2 PT Serif Bold.
inline constexpr int kFamilies = 3;
inline constexpr float kSizes[] = {24, 32, 40, 52, 64};

// Every icon our windows draw, and the only code points of the icon font that
// are merged into the window fonts: the whole private-use area at two sizes
// would make a large atlas, built on the render thread at the first options frame.
inline constexpr char16_t kIcons[] = {
    0xF004,  // heart
    0xF03A,  // list
    0xF04B,  // play
    0xF05A,  // circle info
    0xF06E,  // eye
    0xF071,  // warning triangle
    0xF07C,  // open folder
    0xF091,  // trophy
    0xF0C7,  // floppy disk
    0xF111,  // filled circle
    0xF127,  // broken link
    0xF140,  // bullseye
    0xF1CE,  // notched circle
    0xF1DA,  // clock with an arrow back
    0xF1DE,  // sliders
    0xF1EB,  // wifi
    0xF1F8,  // trash
    0xF24D,  // clone
    0xF2EA,  // rotate left
    0xF53F,  // palette
    0xF56F,  // file import
    0xF625,  // gauge
    0xF70E,  // scroll
    0xF84C,  // border all (a grid)
};

// At graphics start, after the pipelines: the world atlas and its texture.
void buildWorldFonts(ID3D11Device* device);
// The family's font at the atlas size nearest the pixel size; null while the
// world atlas is not built or for a family other than 0, 1 and 2. Valid until
// release().
const ImFont* font(float pixelSize, int family);
// 24, 32, 40, 52 or 64, whichever is nearest; the smaller on a tie.
float nearestSize(float pixelSize);
// The line advance of screen texts of several lines.
float lineHeight(float size);

struct Atlas {
  ID3D11ShaderResourceView* view;
  glm::vec2 whitePixel;  // texture coordinates of a pixel of full coverage
};
// The world atlas while it is built with its texture, else null.
const Atlas* worldAtlas();

// Pushes the copy of the host's window font at its own size, scaled to the
// current font's size (the window atlas is built at the first push after
// graphics start); the current font again when there is no copy.
void pushWindowFont();
// The same at 1.5 times that size, from the larger copy.
void pushLargeWindowFont();
// Pops what one of the two pushed.
void popFont();

// At graphics stop: both atlases and their textures. The window atlas is built
// again at the next push.
void release();

// "not loaded", the texture's "W x H", or what failed.
const std::string& worldStatus();
// "not built yet", the host font's name with the texture's size, or what failed.
const std::string& windowStatus();

// The one platform call of the fonts: an atlas's pixels made a texture on the
// device. The build's own, or a test's.
class AtlasTextures {
 public:
  virtual ~AtlasTextures() = default;
  // A shader view of an immutable RGBA8 texture of the pixels (rows of width x 4
  // bytes), holding the only reference to it; null with the failure text.
  virtual ID3D11ShaderResourceView* create(ID3D11Device* device, const unsigned char* pixels,
                                           int width, int height, std::string& failure) const = 0;
  virtual void release(ID3D11ShaderResourceView* view) const = 0;
};
const AtlasTextures& builtAtlasTextures();
// Null goes back to the build's own. Only while no atlas is built.
void useAtlasTextures(const AtlasTextures* replacement);

}  // namespace tsn::fonts
