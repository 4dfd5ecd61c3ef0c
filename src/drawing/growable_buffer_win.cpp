/*
 * Keeps one dynamic Direct3D 11 buffer with its raw view and rewrites the records from the front
 * at each upload. Growing replaces both objects, so a view fetched earlier must be fetched again
 * after an upload.
 */
#include "drawing/growable_buffer.h"

#include <d3d11.h>

#include "drawing/device_objects_win.h"

namespace tsn::graphics {

GrowableStructuredBuffer::~GrowableStructuredBuffer() { release(); }

void GrowableStructuredBuffer::release() {
  if (view_ != nullptr) view_->Release();
  if (buffer_ != nullptr) buffer_->Release();
  view_ = nullptr;
  buffer_ = nullptr;
  capacity_ = 0;
}

bool GrowableStructuredBuffer::upload(ID3D11Device* device, ID3D11DeviceContext* context,
                                      const void* records, std::uint32_t count) {
  if (buffer_ == nullptr || count > capacity_) {
    // Nothing old is copied over, as every upload brings all its records. If making the new buffer
    // fails, capacity stays 0 and the next upload tries again.
    release();
    if (device == nullptr) return false;
    const std::uint32_t capacity = grownCapacity(0, count);
    // Multiplied in 64 bits so that the product cannot wrap before the check. For 100 records of
    // 32 bytes, capacity is 128 and the size 4096 bytes.
    if (std::uint64_t{capacity} * stride_ > 0x7FFFFFFFu) return false;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = capacity * stride_;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    if (FAILED(device->CreateBuffer(&desc, nullptr, &buffer_))) {
      buffer_ = nullptr;
      return false;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = DXGI_FORMAT_R32_TYPELESS;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
    viewDesc.BufferEx.FirstElement = 0;
    viewDesc.BufferEx.NumElements = viewWords(capacity, stride_);
    viewDesc.BufferEx.Flags = D3D11_BUFFEREX_SRV_FLAG_RAW;
    if (FAILED(device->CreateShaderResourceView(buffer_, &viewDesc, &view_))) {
      view_ = nullptr;
      release();
      return false;
    }
    capacity_ = capacity;
  }
  if (count == 0) return true;
  return device_objects::rewrite(context, buffer_, records, std::size_t{count} * stride_);
}

}  // namespace tsn::graphics
