// The embedded shaders on a real Direct3D 11 device (Wine's, over llvmpipe):
// a blob the runtime refuses would leave its pipeline unloaded in the game.
#include <d3d11.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "drawing/shader_blobs.h"

namespace {

using Microsoft::WRL::ComPtr;
using tsn::graphics::findShaderBlob;
using tsn::graphics::ShaderBlob;
using tsn::graphics::shaderBlobs;
using tsn::graphics::ShaderStage;

// One device serves the whole suite: SetUpTestSuite creates it before the first test, and each
// test's SetUp only checks it. The members are static because the suite-level hooks and create run
// without a test object.
class ShaderBlobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    D3D_FEATURE_LEVEL level{};
    // With no feature level list given, the runtime tries its default levels from 11.0 downwards
    // and reports the one it got in level. The immediate context is not asked for here; the
    // drawing test fetches it from the device.
    HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, device_.GetAddressOf(), &level, nullptr);
    // A failed creation has to leave a null pointer, because that is the sign SetUp checks for.
    if (FAILED(result)) device_.Reset();
    level_ = level;
  }
  // Without this the static pointer would hold the device until static destruction at process
  // exit.
  static void TearDownTestSuite() { device_.Reset(); }

  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
    // device_ without checking it again.
    ASSERT_NE(device_, nullptr) << "no D3D11 device (is there an X display?)";
    ASSERT_GE(level_, D3D_FEATURE_LEVEL_11_0);
  }

  // S_OK when the device takes the blob as a shader of its stage.
  static HRESULT create(const ShaderBlob& blob) {
    // Each case asks for a real shader object, because Direct3D 11 answers S_FALSE instead of S_OK
    // when the output pointer is null. The object is released as its case returns, so only the
    // result code leaves this function.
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
    // Reached only when stage holds none of the six values above; the caller expects S_OK, so such
    // a blob fails its test.
    return E_INVALIDARG;
  }

  static inline ComPtr<ID3D11Device> device_;
  static inline D3D_FEATURE_LEVEL level_{};
};

TEST_F(ShaderBlobTest, EveryBlobIsDxbcAndCreatesItsShader) {
  // An empty table would skip the loop and pass without checking anything.
  ASSERT_FALSE(shaderBlobs().empty());
  std::set<std::string> names;
  for (const ShaderBlob& blob : shaderBlobs()) {
    SCOPED_TRACE(std::string(blob.name));
    // insert reports false in second when the name is already in the set. findShaderBlob returns a
    // single blob for a name, so one of two namesakes could not be reached.
    EXPECT_TRUE(names.insert(std::string(blob.name)).second) << "two blobs share a name";
    ASSERT_NE(blob.bytes, nullptr);
    // Both this and the null check are fatal, because the comparison below reads four bytes. A
    // blob of exactly four bytes would be a signature with nothing after it, so it is refused too.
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
// This is a list of single programs, not of pairs: glow_splat_vertex and glow_outline_vertex have
// no pixel program of the same name here, and glow_streak_pixel has no vertex program.
constexpr Wanted kWanted[] = {
    {"shape_vertex", ShaderStage::Vertex},
    {"shape_pixel", ShaderStage::Pixel},
    {"glow_circle_vertex", ShaderStage::Vertex},
    {"glow_circle_pixel", ShaderStage::Pixel},
    {"glow_line_vertex", ShaderStage::Vertex},
    {"glow_line_pixel", ShaderStage::Pixel},
    {"glow_band_vertex", ShaderStage::Vertex},
    {"glow_band_pixel", ShaderStage::Pixel},
    {"glow_wall_vertex", ShaderStage::Vertex},
    {"glow_wall_pixel", ShaderStage::Pixel},
    {"glow_sheet_vertex", ShaderStage::Vertex},
    {"glow_sheet_pixel", ShaderStage::Pixel},
    {"glow_splat_vertex", ShaderStage::Vertex},
    {"glow_streak_pixel", ShaderStage::Pixel},
    {"glow_cover_vertex", ShaderStage::Vertex},
    {"glow_cover_pixel", ShaderStage::Pixel},
    {"glow_outline_vertex", ShaderStage::Vertex},
};

TEST_F(ShaderBlobTest, EveryProgramAPipelineNeedsIsEmbedded) {
  for (const Wanted& wanted : kWanted) {
    SCOPED_TRACE(wanted.name);
    const ShaderBlob* blob = findShaderBlob(wanted.name);
    // Fatal because the next lines dereference the blob, so the first missing program ends the
    // test and later entries go unchecked in that run.
    ASSERT_NE(blob, nullptr) << "missing";
    EXPECT_GT(blob->size, 0u);
    // The stage stored with a blob decides which creation call it is given, so a right name with a
    // wrong stage would still be unusable.
    EXPECT_EQ(blob->stage, wanted.stage);
  }
  // A lookup that answered unknown names with some blob would make the null check above worthless.
  EXPECT_EQ(findShaderBlob("no_such_shader"), nullptr);
}

// The shape vertex: three floats of position, then a u32 colour 0xAABBGGRR read
// as four normalized bytes; the vertex shader's inputs must match it.
TEST_F(ShaderBlobTest, ShapeVertexShaderTakesTheShapeVertex) {
  const ShaderBlob* blob = findShaderBlob("shape_vertex");
  ASSERT_NE(blob, nullptr);
  // The colour starts at byte 12, after three floats of 4 bytes. In little-endian memory
  // 0xAABBGGRR lies as RR GG BB AA, the channel order of R8G8B8A8.
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  ComPtr<ID3D11InputLayout> layout;
  // The blob goes in with the elements because the runtime checks them against the input signature
  // stored in it; a vertex shader input that no element supplies makes this call fail.
  EXPECT_EQ(device_->CreateInputLayout(elements, 2, blob->bytes, blob->size, layout.GetAddressOf()),
            S_OK);
}

// The shape shaders over a linear depth of three bands, with the shape 500.5
// inches down the view: the world 400 inches in front of it (hidden), 1.5
// inches in front (half way into the inch of softening) and at the far plane
// (shown). The view-projection is the identity, so positions are clip positions.
TEST_F(ShaderBlobTest, ShapeShadersHideTheShapeBehindTheWorld) {
  const ShaderBlob* vertexBlob = findShaderBlob("shape_vertex");
  const ShaderBlob* pixelBlob = findShaderBlob("shape_pixel");
  ASSERT_NE(vertexBlob, nullptr);
  ASSERT_NE(pixelBlob, nullptr);
  // 48 divides evenly into three bands of 16 columns.
  constexpr UINT kSize = 48;
  constexpr float kFar = 1000.0f;

  ComPtr<ID3D11VertexShader> vs;
  ComPtr<ID3D11PixelShader> ps;
  ComPtr<ID3D11InputLayout> layout;
  ASSERT_EQ(device_->CreateVertexShader(vertexBlob->bytes, vertexBlob->size, nullptr, &vs), S_OK);
  ASSERT_EQ(device_->CreatePixelShader(pixelBlob->bytes, pixelBlob->size, nullptr, &ps), S_OK);
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  ASSERT_EQ(device_->CreateInputLayout(elements, 2, vertexBlob->bytes, vertexBlob->size, &layout),
            S_OK);

  // Two triangles over the whole target, colour 0xAABBGGRR.
  struct Vertex {
    float position[3];
    std::uint32_t colour;
  };
  // 12 bytes of position and 4 of colour with no padding; the input layout's offset of 12 and the
  // stride passed at draw time both depend on it.
  static_assert(sizeof(Vertex) == 16);
  // Alpha 0x80 (128), blue 0xFF, green 0x40, red 0x20. The channels all differ, so a swapped order
  // would show in the pixel read back.
  constexpr std::uint32_t kColour = 0x80FF4020u;
  const Vertex vertices[] = {{{-1, -1, 0.5f}, kColour}, {{-1, 1, 0.5f}, kColour},
                             {{1, 1, 0.5f}, kColour},   {{-1, -1, 0.5f}, kColour},
                             {{1, 1, 0.5f}, kColour},   {{1, -1, 0.5f}, kColour}};
  D3D11_BUFFER_DESC vbDesc{sizeof vertices, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA vbData{vertices, 0, 0};
  ComPtr<ID3D11Buffer> vertexBuffer;
  ASSERT_EQ(device_->CreateBuffer(&vbDesc, &vbData, &vertexBuffer), S_OK);

  // The constant buffer as the shape pipeline lays it out: 96 bytes.
  struct Constants {
    float viewProjection[16];
    float cameraPosition[3];
    float farPlane;
    float cameraForward[3];
    std::uint32_t depthTestOff;
  };
  // 64 + 12 + 4 + 12 + 4 = 96. Each three-float vector shares its 16-byte register with the scalar
  // after it, and Direct3D 11 wants constant buffer sizes in multiples of 16.
  static_assert(sizeof(Constants) == 96);
  // The camera stands at z = -500 and looks along +z, so the quad at z = 0.5 is 0.5 + 500 = 500.5
  // inches down the view.
  const Constants constants{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                            {0, 0, -500.0f}, kFar, {0, 0, 1}, 0};
  D3D11_BUFFER_DESC cbDesc{sizeof constants, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA cbData{&constants, 0, 0};
  ComPtr<ID3D11Buffer> constantBuffer;
  ASSERT_EQ(device_->CreateBuffer(&cbDesc, &cbData, &constantBuffer), S_OK);

  // Linear depth: distance along the view divided by the far plane, in bands.
  const float bands[3] = {100.5f / kFar, 499.0f / kFar, 1.0f};
  std::vector<float> depth(kSize * kSize);
  for (UINT y = 0; y < kSize; ++y) {
    // The integer division picks the band: columns 0 to 15 give 0, 16 to 31 give 1, 32 to 47 give
    // 2. Column 20, for example, gives 60 / 48 = 1.
    for (UINT x = 0; x < kSize; ++x) depth[y * kSize + x] = bands[x * 3 / kSize];
  }
  D3D11_TEXTURE2D_DESC depthDesc{kSize, kSize, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0},
                                 D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // The second value is the row pitch: 48 floats of 4 bytes, 192 bytes.
  D3D11_SUBRESOURCE_DATA depthData{depth.data(), kSize * sizeof(float), 0};
  ComPtr<ID3D11Texture2D> depthTexture;
  ComPtr<ID3D11ShaderResourceView> depthView;
  ASSERT_EQ(device_->CreateTexture2D(&depthDesc, &depthData, &depthTexture), S_OK);
  ASSERT_EQ(device_->CreateShaderResourceView(depthTexture.Get(), nullptr, &depthView), S_OK);

  D3D11_TEXTURE2D_DESC targetDesc{kSize, kSize, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                  D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
  ComPtr<ID3D11Texture2D> target;
  ComPtr<ID3D11RenderTargetView> targetView;
  ASSERT_EQ(device_->CreateTexture2D(&targetDesc, nullptr, &target), S_OK);
  ASSERT_EQ(device_->CreateRenderTargetView(target.Get(), nullptr, &targetView), S_OK);
  D3D11_RASTERIZER_DESC rasterDesc{};
  rasterDesc.FillMode = D3D11_FILL_SOLID;
  // With culling off, the winding of the two triangles cannot make them vanish.
  rasterDesc.CullMode = D3D11_CULL_NONE;
  rasterDesc.DepthClipEnable = TRUE;
  ComPtr<ID3D11RasterizerState> raster;
  ASSERT_EQ(device_->CreateRasterizerState(&rasterDesc, &raster), S_OK);

  ComPtr<ID3D11DeviceContext> context;
  device_->GetImmediateContext(&context);
  const float clear[4] = {0, 0, 0, 0};
  context->ClearRenderTargetView(targetView.Get(), clear);
  // No depth buffer is bound, so only the pixel shader can hide the shape. Blending is off by
  // default, so the shader's alpha lands in the target unchanged.
  context->OMSetRenderTargets(1, targetView.GetAddressOf(), nullptr);
  const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
  context->RSSetViewports(1, &viewport);
  context->RSSetState(raster.Get());
  context->IASetInputLayout(layout.Get());
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const UINT stride = sizeof(Vertex), offset = 0;
  context->IASetVertexBuffers(0, 1, vertexBuffer.GetAddressOf(), &stride, &offset);
  context->VSSetShader(vs.Get(), nullptr, 0);
  context->PSSetShader(ps.Get(), nullptr, 0);
  // Both stages get the same buffer at slot 0.
  context->VSSetConstantBuffers(0, 1, constantBuffer.GetAddressOf());
  context->PSSetConstantBuffers(0, 1, constantBuffer.GetAddressOf());
  context->PSSetShaderResources(0, 1, depthView.GetAddressOf());
  context->Draw(6, 0);

  // The CPU cannot map the render target itself, so it is copied to a staging texture. Starting
  // from the target's description keeps size and format equal, as CopyResource requires.
  D3D11_TEXTURE2D_DESC stagingDesc = targetDesc;
  stagingDesc.Usage = D3D11_USAGE_STAGING;
  stagingDesc.BindFlags = 0;
  stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_EQ(device_->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
  context->CopyResource(staging.Get(), target.Get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Map without the do-not-wait flag blocks until the draw and the copy are done, so no other
  // synchronisation is needed.
  ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // Reads one pixel of row 24. The row is found through RowPitch, since the driver may pad rows
  // beyond 192 bytes.
  const auto pixel = [&](UINT x) {
    std::uint32_t value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(mapped.pData) + (kSize / 2) * mapped.RowPitch +
                            x * 4, 4);
    return value;
  };
  // Columns 8, 24 and 40, the middles of the three bands. They are read before Unmap, after which
  // the mapped pointer is no longer valid.
  const std::uint32_t hidden = pixel(kSize / 6), faded = pixel(kSize / 2), shown = pixel(kSize * 5 / 6);
  context->Unmap(staging.Get(), 0);
  // The context belongs to the shared device, so this test's bindings are dropped before its
  // resources go.
  context->ClearState();

  EXPECT_EQ(hidden, 0u) << "the world stands 400 inches in front";
  EXPECT_EQ(shown & 0x00FFFFFFu, kColour & 0x00FFFFFFu);
  EXPECT_EQ(shown >> 24, kColour >> 24);
  // Half a step into the inch of softening: half the vertex alpha.
  EXPECT_EQ(faded & 0x00FFFFFFu, kColour & 0x00FFFFFFu);
  // 128 / 2 = 64, with 62 to 66 accepted for rounding.
  EXPECT_NEAR(static_cast<int>(faded >> 24), static_cast<int>((kColour >> 24) / 2), 2);
}

}  // namespace
