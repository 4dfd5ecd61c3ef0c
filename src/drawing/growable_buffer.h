#pragma once
// A buffer of fixed-stride records that shaders read, growing by doubling from 64
// elements and never shrinking, so a steady scene allocates nothing per frame.
// The records are read as raw words (ByteAddressBuffer): the shader compiler has
// no structured buffers.

#include <cstddef>
#include <cstdint>
#include <span>

struct ID3D11Buffer;
struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11ShaderResourceView;

namespace tsn::graphics {

inline constexpr std::uint32_t kFirstBufferCapacity = 64;

// The capacity that holds count elements: unchanged when it already does, else
// 64 doubled until it does.
std::uint32_t grownCapacity(std::uint32_t capacity, std::uint32_t count);
// The raw view's size in 32-bit words.
constexpr std::uint32_t viewWords(std::uint32_t capacity, std::uint32_t stride) {
  return capacity * stride / 4;
}

class GrowableStructuredBuffer {
 public:
  explicit GrowableStructuredBuffer(std::uint32_t stride) : stride_(stride) {}
  ~GrowableStructuredBuffer();
  GrowableStructuredBuffer(const GrowableStructuredBuffer&) = delete;
  GrowableStructuredBuffer& operator=(const GrowableStructuredBuffer&) = delete;

  // Grows when needed and writes the records; false when the buffer could not be
  // made or mapped (Windows build only).
  bool upload(ID3D11Device* device, ID3D11DeviceContext* context, const void* records,
              std::uint32_t count);
  void release();

  ID3D11ShaderResourceView* view() const { return view_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t stride() const { return stride_; }

 private:
  std::uint32_t stride_;
  std::uint32_t capacity_ = 0;
  ID3D11Buffer* buffer_ = nullptr;
  ID3D11ShaderResourceView* view_ = nullptr;
};

}  // namespace tsn::graphics
