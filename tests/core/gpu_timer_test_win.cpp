// The monitor's graphics timer on Wine's Direct3D 11 device, with real
// timestamp queries: work drawn in two moments is timed in those two only.
#include <d3d11.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/gpu_timer.h"
#include "core/perf.h"
#include "fixtures/patience.h"

namespace {

namespace perf = tsn::perf;
using Microsoft::WRL::ComPtr;

// The clears are the timed GPU work, so no swap chain or shader is needed. Each pass ends the
// frame before and then draws moments 1 and 4, leaving the other moments without samples.
TEST(GpuTimerOnTheDevice, TimesTheMomentsThatDrewAndNoOthers) {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ASSERT_TRUE(SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                          D3D11_SDK_VERSION, device.GetAddressOf(), nullptr,
                                          context.GetAddressOf())))
      << "no Direct3D 11 device (is a display running?)";
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = desc.Height = 512;
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET;
  ComPtr<ID3D11Texture2D> texture;
  ComPtr<ID3D11RenderTargetView> target;
  ASSERT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, nullptr, texture.GetAddressOf())));
  ASSERT_TRUE(SUCCEEDED(device->CreateRenderTargetView(texture.Get(), nullptr, target.GetAddressOf())));

  perf::detail::reset();
  // A borrowed pointer: context owns the object and outlives every use of it here.
  ID3D11DeviceContext* immediate = context.Get();
  // Wraps eight clears in one begin and end pair, so the time between the two timestamps belongs
  // to the given moment. Both calls get the same immediate context as the clears.
  const auto drawIn = [&](int moment) {
    perf::beginGpuMoment(moment, immediate);
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    for (int i = 0; i < 8; ++i) immediate->ClearRenderTargetView(target.Get(), colour);
    perf::endGpuMoment(immediate);
  };
  // Frames go on until some are read; the timer itself never waits.
  const auto deadline = std::chrono::steady_clock::now() + tsn::testing::kNoProgress;
  // Stops at three read frames or at the deadline. After a timeout the count is still below 3, and
  // the assertion behind the loop fails instead of the test hanging.
  while (perf::gpuRing().count < 3 && std::chrono::steady_clock::now() < deadline) {
    perf::markShown();
    perf::endFrame(nullptr, immediate);
    drawIn(1);
    drawIn(4);
    // Nothing is presented here, so the flush is what hands the queued commands to the device.
    // Without it the query results could stay pending.
    immediate->Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(perf::gpuRing().count, 3);
  const perf::Ring& ring = perf::gpuRing();
  // Zero is allowed, since a few clears can take less time than the timer resolves.
  for (int i = 0; i < ring.count; ++i) EXPECT_GE(ring.samples[static_cast<std::size_t>(i)], 0.0f);
  const auto& moments = perf::gpuMoments();
  // One bit per moment: bit 1 and bit 4 give 2 + 16 = 18. A moment that never drew must leave its
  // bit clear.
  EXPECT_EQ(perf::detail::monitorTimer().timedMoments(), (1u << 1) | (1u << 4));
  for (int moment : {0, 2, 3, 5}) EXPECT_EQ(moments[static_cast<std::size_t>(moment)], 0.0f) << moment;
  EXPECT_GE(moments[1], 0.0f);
  EXPECT_GE(moments[4], 0.0f);
  // Released while the device and context still exist; the ComPtrs let go of them only at the end
  // of the test.
  perf::releaseGpuTimer();
  perf::detail::reset();
}

}  // namespace
