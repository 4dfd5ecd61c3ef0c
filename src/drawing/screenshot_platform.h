#pragma once
// What the screenshot's platform-free part (its states, the choice of mip level
// and format, the read-back into an image) asks of Direct3D. The device side of
// the build is screenshot_win.cpp (screenshot_native.cpp has no device); tests
// hand their own. Render thread only.

#include <cstdint>
#include <optional>
#include <string>

struct IDXGISwapChain;
struct ID3D11Texture2D;

namespace tsn::screenshot::detail {

// DXGI format numbers of the back buffers that are read, and of their copies.
inline constexpr std::uint32_t kR8G8B8A8Typeless = 27;
inline constexpr std::uint32_t kR8G8B8A8Unorm = 28;
inline constexpr std::uint32_t kR8G8B8A8UnormSrgb = 29;
inline constexpr std::uint32_t kB8G8R8A8Unorm = 87;
inline constexpr std::uint32_t kB8G8R8A8Typeless = 90;
inline constexpr std::uint32_t kB8G8R8A8UnormSrgb = 91;

struct BackBuffer {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 0;
  std::uint32_t samples = 0;
};

// How a back buffer is shrunk: its copy has level + 1 mips in the working
// format and is read through a view of the view format (the plain UNORM one,
// so sRGB bytes are averaged as stored); the staged copy is mip `level`.
struct Shrink {
  std::uint32_t level = 0;
  std::uint32_t workingFormat = 0;
  std::uint32_t viewFormat = 0;
  bool swapRedAndBlue = false;
  std::uint32_t stagedWidth = 0;
  std::uint32_t stagedHeight = 0;
};

// The shrink for a back buffer at the asked width, or why it is not read.
struct Choice {
  std::optional<Shrink> shrink;
  std::string reason;
};
Choice choose(const BackBuffer& backBuffer, std::uint32_t askedWidth);

enum class MapOutcome { Mapped, StillDrawing, Failed };
struct MappedRows {
  const std::uint8_t* data = nullptr;
  std::uint32_t rowPitch = 0;
};

class DeviceSide {
 public:
  virtual ~DeviceSide() = default;
  virtual bool hasDevice() = 0;
  // Holds buffer 0 of the swap chain and the immediate context until
  // closeBackBuffer, which follows every open; none when the back buffer
  // cannot be reached.
  virtual std::optional<BackBuffer> openBackBuffer(IDXGISwapChain* swapChain) = 0;
  // The held back buffer shrunk into a new staging texture (one reference), or
  // null when a texture or view cannot be made.
  virtual ID3D11Texture2D* shrink(const Shrink& shrink) = 0;
  virtual void closeBackBuffer() = 0;
  // Maps the staged copy for reading without waiting for the graphics processor.
  virtual MapOutcome map(ID3D11Texture2D* staged, MappedRows& rows) = 0;
  virtual void unmap(ID3D11Texture2D* staged) = 0;
  virtual void release(ID3D11Texture2D* staged) = 0;
};

// The build's own device side.
DeviceSide& platformSide();
// A test's device side in place of the build's (null gives the build's back).
void useDeviceSide(DeviceSide* side);

}  // namespace tsn::screenshot::detail
