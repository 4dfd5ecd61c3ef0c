// The simulated host's own Dear ImGui renderer on Wine's device: each draw
// command's texture is bound (an addon's atlas shows), the font atlas stands for
// a null texture id, and the game's bindings come back as they were.
#include "fixtures/sim_host/interface_renderer_win.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include "fixtures/gpu_harness_win.h"

namespace {

using Microsoft::WRL::ComPtr;
using tsn::testing::GpuHarness;

constexpr std::uint32_t kGreen = 0xFF00FF00u;  // 0xAABBGGRR
constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kBlue = 0xFFFF0000u;

ComPtr<ID3D11ShaderResourceView> solidTexture(ID3D11Device* device, std::uint32_t colour) {
  const std::uint32_t pixels[4] = {colour, colour, colour, colour};
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = desc.Height = 2;
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  const D3D11_SUBRESOURCE_DATA data{pixels, 8, 0};
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<ID3D11ShaderResourceView> view;
  if (SUCCEEDED(device->CreateTexture2D(&desc, &data, texture.GetAddressOf()))) {
    device->CreateShaderResourceView(texture.Get(), nullptr, view.GetAddressOf());
  }
  return view;
}

TEST(SimHostInterface, DrawsEachCommandWithItsTextureAndGivesTheGameItsBindingsBack) {
  GpuHarness harness(128);
  ASSERT_TRUE(harness.ok()) << "no Direct3D 11 device (is a display running?)";
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().DisplaySize = ImVec2(128, 128);
  ImGui::GetIO().IniFilename = nullptr;

  tsn::sim_host::InterfaceRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.create(harness.device(), error)) << error;
  const ComPtr<ID3D11ShaderResourceView> green = solidTexture(harness.device(), kGreen);
  ASSERT_TRUE(green);

  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetForegroundDrawList();
  list->AddImage(static_cast<ImTextureID>(green.Get()), ImVec2(0, 0), ImVec2(64, 128));
  list->AddRectFilled(ImVec2(64, 0), ImVec2(128, 128), IM_COL32(255, 0, 0, 255));  // the font's white
  ImGui::Render();

  harness.bindGameState(kBlue);
  ID3D11RenderTargetView* target = nullptr;
  harness.context()->OMGetRenderTargets(1, &target, nullptr);
  ASSERT_NE(target, nullptr);
  const auto before = tsn::testing::snapshotContext(harness.context());
  renderer.draw(harness.context(), target, *ImGui::GetDrawData());
  const auto after = tsn::testing::snapshotContext(harness.context());
  target->Release();
  EXPECT_EQ(before, after) << tsn::testing::differences(before, after);
  EXPECT_EQ(harness.pixel(16, 64), kGreen);
  EXPECT_EQ(harness.pixel(100, 64), kRed);

  renderer.destroy();
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous);
}

}  // namespace
