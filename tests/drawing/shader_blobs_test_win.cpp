// The embedded shaders on a real Direct3D 11 device (Wine's, over llvmpipe):
// a blob the runtime refuses would leave its pipeline unloaded in the game.
#include <d3d11.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "drawing/shader_blobs.h"

namespace {

using Microsoft::WRL::ComPtr;
using tsn::graphics::findShaderBlob;
using tsn::graphics::ShaderBlob;
using tsn::graphics::shaderBlobs;
using tsn::graphics::ShaderStage;

class ShaderBlobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    D3D_FEATURE_LEVEL level{};
    HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, device_.GetAddressOf(), &level, nullptr);
    if (FAILED(result)) device_.Reset();
    level_ = level;
  }
  static void TearDownTestSuite() { device_.Reset(); }

  void SetUp() override {
    ASSERT_NE(device_, nullptr) << "no D3D11 device (is there an X display?)";
    ASSERT_GE(level_, D3D_FEATURE_LEVEL_11_0);
  }

  // S_OK when the device takes the blob as a shader of its stage.
  static HRESULT create(const ShaderBlob& blob) {
    switch (blob.stage) {
      case ShaderStage::Vertex: {
        ComPtr<ID3D11VertexShader> shader;
        return device_->CreateVertexShader(blob.bytes, blob.size, nullptr, shader.GetAddressOf());
      }
      case ShaderStage::Pixel: {
        ComPtr<ID3D11PixelShader> shader;
        return device_->CreatePixelShader(blob.bytes, blob.size, nullptr, shader.GetAddressOf());
      }
      case ShaderStage::Geometry: {
        ComPtr<ID3D11GeometryShader> shader;
        return device_->CreateGeometryShader(blob.bytes, blob.size, nullptr, shader.GetAddressOf());
      }
      case ShaderStage::Hull: {
        ComPtr<ID3D11HullShader> shader;
        return device_->CreateHullShader(blob.bytes, blob.size, nullptr, shader.GetAddressOf());
      }
      case ShaderStage::Domain: {
        ComPtr<ID3D11DomainShader> shader;
        return device_->CreateDomainShader(blob.bytes, blob.size, nullptr, shader.GetAddressOf());
      }
      case ShaderStage::Compute: {
        ComPtr<ID3D11ComputeShader> shader;
        return device_->CreateComputeShader(blob.bytes, blob.size, nullptr, shader.GetAddressOf());
      }
    }
    return E_INVALIDARG;
  }

  static inline ComPtr<ID3D11Device> device_;
  static inline D3D_FEATURE_LEVEL level_{};
};

TEST_F(ShaderBlobTest, EveryBlobIsDxbcAndCreatesItsShader) {
  ASSERT_FALSE(shaderBlobs().empty());
  std::set<std::string> names;
  for (const ShaderBlob& blob : shaderBlobs()) {
    SCOPED_TRACE(std::string(blob.name));
    EXPECT_TRUE(names.insert(std::string(blob.name)).second) << "two blobs share a name";
    ASSERT_NE(blob.bytes, nullptr);
    ASSERT_GT(blob.size, 4u);
    EXPECT_EQ(std::memcmp(blob.bytes, "DXBC", 4), 0);
    EXPECT_EQ(create(blob), S_OK);
  }
}

// The programs each pipeline looks up, with the stage it creates them as.
struct Wanted {
  const char* name;
  ShaderStage stage;
};
constexpr Wanted kWanted[] = {
    {"shape_vertex", ShaderStage::Vertex},
    {"shape_pixel", ShaderStage::Pixel},
};

TEST_F(ShaderBlobTest, EveryProgramAPipelineNeedsIsEmbedded) {
  for (const Wanted& wanted : kWanted) {
    SCOPED_TRACE(wanted.name);
    const ShaderBlob* blob = findShaderBlob(wanted.name);
    ASSERT_NE(blob, nullptr) << "missing";
    EXPECT_GT(blob->size, 0u);
    EXPECT_EQ(blob->stage, wanted.stage);
  }
  EXPECT_EQ(findShaderBlob("no_such_shader"), nullptr);
}

// The shape vertex: three floats of position, then a u32 colour 0xAABBGGRR read
// as four normalized bytes; the vertex shader's inputs must match it.
TEST_F(ShaderBlobTest, ShapeVertexShaderTakesTheShapeVertex) {
  const ShaderBlob* blob = findShaderBlob("shape_vertex");
  ASSERT_NE(blob, nullptr);
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  ComPtr<ID3D11InputLayout> layout;
  EXPECT_EQ(device_->CreateInputLayout(elements, 2, blob->bytes, blob->size, layout.GetAddressOf()),
            S_OK);
}

}  // namespace
