#pragma once
// The compiled shaders, embedded by the build (cmake/shaders.cmake): each
// pipeline finds its programs here by name. Windows build only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tsn::graphics {

enum class ShaderStage : std::uint8_t { Vertex, Pixel, Geometry, Hull, Domain, Compute };

// One DXBC program. The bytes live for the whole load.
struct ShaderBlob {
  std::string_view name;
  const std::uint8_t* bytes;
  std::size_t size;
  ShaderStage stage;
};

std::span<const ShaderBlob> shaderBlobs();

// Null when the build embedded no shader of that name.
inline const ShaderBlob* findShaderBlob(std::string_view name) {
  for (const ShaderBlob& blob : shaderBlobs()) {
    if (blob.name == name) return &blob;
  }
  return nullptr;
}

}  // namespace tsn::graphics
