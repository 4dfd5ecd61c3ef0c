// The screenshot on Wine's device: a swap chain's back buffer of four coloured
// quadrants comes back shrunk, as opaque RGBA with every quadrant in its
// place, without touching a binding of the game's; back buffers that are not
// read say why and leave nothing pending.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "drawing/screenshot.h"
#include "fixtures/gpu_harness_win.h"
#include "fixtures/patience.h"

namespace {

using Microsoft::WRL::ComPtr;
using tsn::testing::differences;
using tsn::testing::GpuHarness;
using tsn::testing::snapshotContext;
namespace screenshot = tsn::screenshot;

// Both sides are powers of two and the quadrant borders lie at their halves, so two halvings to
// 256 x 128 never mix the colours of two quadrants in one pixel.
constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 512;
// Red, green, blue and alpha of each quadrant (top left, top right, bottom left,
// bottom right); the alpha is the game's and never reaches the picture.
constexpr std::uint8_t kQuadrants[4][4] = {
    {200, 30, 10, 0x40}, {20, 180, 40, 0x40}, {30, 60, 220, 0x40}, {250, 240, 90, 0x40}};

// The function-local static registers the class and creates the window once; later calls hand back
// the same window, and each swap chain is made for it. It is never shown, since neither the style
// nor a later call makes it visible.
HWND hiddenWindow() {
  static HWND window = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TessarineScreenshotTest";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"screenshot test", WS_OVERLAPPEDWINDOW, 0, 0,
                           static_cast<int>(kWidth), static_cast<int>(kHeight), nullptr, nullptr,
                           windowClass.hInstance, nullptr);
  }();
  return window;
}

// The game's device and its swap chain, made together as the game makes them,
// with the back buffer bound as the host binds it at post-render and some more
// of the game's state: a sampled texture, a sampler, a blend state, a viewport.
// (A swap chain added later to a device of its own reads back unreliably under
// Wine: a copy out of its buffer at times sees nothing of what is in it.)
struct GameFrame {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDXGISwapChain> swapChain;
  ComPtr<ID3D11RenderTargetView> target;
  ComPtr<ID3D11ShaderResourceView> sampled;
  ComPtr<ID3D11SamplerState> sampler;
  ComPtr<ID3D11BlendState> blend;

  // Returns false at the first step that fails, with the members made so far left to their
  // ComPtrs. On success the state is left bound on the context, which is what the test then
  // snapshots.
  bool create(DXGI_FORMAT format) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = kWidth;
    desc.BufferDesc.Height = kHeight;
    desc.BufferDesc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = hiddenWindow();
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context))) {
      return false;
    }
    ComPtr<ID3D11Texture2D> backBuffer;
    // The texture gets no contents, as it is there to be a binding and its pixels are not looked
    // at.
    D3D11_TEXTURE2D_DESC texture{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ComPtr<ID3D11Texture2D> sampledTexture;
    D3D11_SAMPLER_DESC samplerDesc{};
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    D3D11_BLEND_DESC blendDesc{};
    // Writing red alone makes this state easy to notice: a draw made with it still bound would
    // leave green, blue and alpha as they were.
    blendDesc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED;
    if (FAILED(swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer))) ||
        FAILED(device->CreateRenderTargetView(backBuffer.Get(), nullptr, &target)) ||
        FAILED(device->CreateTexture2D(&texture, nullptr, &sampledTexture)) ||
        FAILED(device->CreateShaderResourceView(sampledTexture.Get(), nullptr, &sampled)) ||
        FAILED(device->CreateSamplerState(&samplerDesc, &sampler)) ||
        FAILED(device->CreateBlendState(&blendDesc, &blend))) {
      return false;
    }
    ID3D11RenderTargetView* targets[1] = {target.Get()};
    context->OMSetRenderTargets(1, targets, nullptr);
    // The factor differs from the default of 1 in each channel, so putting back defaults instead
    // of the game's own values would not restore it.
    const float factor[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    context->OMSetBlendState(blend.Get(), factor, 0xFFFFFFFFu);
    const D3D11_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
    context->RSSetViewports(1, &viewport);
    // Slot 0 is empty and slot 1 is filled, so both a null binding and a live one have to survive
    // the capture.
    ID3D11ShaderResourceView* resources[2] = {nullptr, sampled.Get()};
    context->PSSetShaderResources(0, 2, resources);
    ID3D11SamplerState* samplers[1] = {sampler.Get()};
    context->PSSetSamplers(0, 1, samplers);
    return true;
  }
  ~GameFrame() {
    // The context holds references to what is bound, the back buffer's view among them. Clearing
    // it lets those go before the members are released. The context is null when creation failed,
    // hence the check.
    if (context) context->ClearState();
  }
};

// The quadrants written into the back buffer in its own byte order.
bool paintQuadrants(ID3D11DeviceContext* context, IDXGISwapChain* swapChain, bool blueFirst) {
  ComPtr<ID3D11Texture2D> backBuffer;
  if (FAILED(swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer)))) return false;
  // Tightly packed rows of 4096 bytes, matching the row pitch passed to UpdateSubresource below.
  std::vector<std::uint8_t> bytes(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // The row half adds 0 or 2 and the column half 0 or 1: pixel (600, 100) takes quadrant 1 and
      // pixel (600, 300) quadrant 3.
      const std::uint8_t* colour = kQuadrants[(y < kHeight / 2 ? 0 : 2) + (x < kWidth / 2 ? 0 : 1)];
      std::uint8_t* pixel = &bytes[(std::size_t{y} * kWidth + x) * 4];
      // In a blue-first buffer the top left colour 200, 30, 10 is stored as 10, 30, 200, so the
      // picture must come out the same for both formats.
      pixel[0] = colour[blueFirst ? 2 : 0];
      pixel[1] = colour[1];
      pixel[2] = colour[blueFirst ? 0 : 2];
      pixel[3] = colour[3];
    }
  }
  // The null box means the whole of subresource 0. The data is consumed by the call, so the local
  // vector may go at return.
  context->UpdateSubresource(backBuffer.Get(), 0, nullptr, bytes.data(), kWidth * 4, 0);
  return true;
}

// Polls take once a frame, as the asking encounter does, for as long as the
// graphics processor needs to finish the copy.
std::optional<tsn::image::Image> takeOnceCopied() {
  std::optional<tsn::image::Image> picture;
  tsn::testing::eventually([&] {
    picture = screenshot::take();
    // Stops on a picture, and also once nothing is pending: a failed read ends the request, and
    // polling on could not bring a picture.
    return picture || !screenshot::isPending();
  });
  // Empty when the read failed or the copy was not finished in time; the caller has to check.
  return picture;
}

// For the tests that need a device but no real swap chain: the harness supplies the device, and
// each test brings its own back buffer.
class GpuScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, so its calls must also
    // work when no device was handed over.
    ASSERT_TRUE(gpu_.ok()) << "no D3D11 device (is there an X display?)";
    tsn::world_drawing::useDevice(gpu_.device(), gpu_.context());
    tsn::log::begin();
    tsn::log::end();
  }
  void TearDown() override {
    // Unloaded while the device is still set, so that whatever is staged is let go before the
    // device is withdrawn.
    screenshot::unload();
    tsn::world_drawing::useDevice(nullptr, nullptr);
  }

  GpuHarness gpu_;
};

// Does not use the fixture, because the device has to be the one created together with the swap
// chain. Each format gets a fresh GameFrame, handed over before the capture and withdrawn before
// it is destroyed.
TEST(GpuScreenshot, ABackBufferComesBackShrunkAsOpaqueRgbaWithEveryQuadrantInPlace) {
  tsn::log::begin();
  tsn::log::end();
  const std::pair<DXGI_FORMAT, bool> formats[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, false},
                                                  {DXGI_FORMAT_B8G8R8A8_UNORM, true}};
  for (const auto& [format, blueFirst] : formats) {
    SCOPED_TRACE(fmt::format("back buffer format {}", static_cast<int>(format)));
    GameFrame game;
    ASSERT_TRUE(game.create(format)) << "no D3D11 device and swap chain (is there an X display?)";
    tsn::world_drawing::useDevice(game.device.Get(), game.context.Get());
    ASSERT_TRUE(paintQuadrants(game.context.Get(), game.swapChain.Get(), blueFirst));
    // Taken after the painting, so that just the request, the capture and the takes lie between
    // the two snapshots.
    const auto before = snapshotContext(game.context.Get());

    screenshot::request(256);
    screenshot::capture(game.swapChain.Get());
    EXPECT_TRUE(screenshot::isPending());
    const std::optional<tsn::image::Image> picture = takeOnceCopied();
    const auto after = snapshotContext(game.context.Get());
    // Unload and withdrawal come ahead of the assertions on the picture: a failing ASSERT returns
    // at once, and the game's device would otherwise be destroyed while still in use here.
    screenshot::unload();
    tsn::world_drawing::useDevice(nullptr, nullptr);
    EXPECT_TRUE(before == after) << differences(before, after);
    EXPECT_EQ(tsn::log::errorText(), "");
    ASSERT_TRUE(picture.has_value()) << "no picture";

    // 1024 wide, asked 256: the third level of the mip chain.
    ASSERT_EQ(picture->width, 256u);
    ASSERT_EQ(picture->height, 128u);
    ASSERT_EQ(picture->pixels.size(), 256u * 128 * 4);
    // Each quadrant covers 128 x 64 pixels of the picture. Its centre averages a 4 x 4 block of a
    // single colour, for example columns 768 to 771 and rows 384 to 387 for the last one, so the
    // colours can be compared exactly.
    const std::pair<std::uint32_t, std::uint32_t> centres[4] = {{64, 32}, {192, 32}, {64, 96}, {192, 96}};
    for (int q = 0; q < 4; ++q) {
      const auto [x, y] = centres[q];
      const std::uint8_t* pixel = &picture->pixels[(std::size_t{y} * 256 + x) * 4];
      EXPECT_EQ(pixel[0], kQuadrants[q][0]) << "red of quadrant " << q;
      EXPECT_EQ(pixel[1], kQuadrants[q][1]) << "green of quadrant " << q;
      EXPECT_EQ(pixel[2], kQuadrants[q][2]) << "blue of quadrant " << q;
    }
    bool opaque = true;
    // Starts at the first alpha byte and steps a pixel at a time. The results are gathered in one
    // flag, so a wrong alpha gives one message and not up to 32768.
    for (std::size_t i = 3; i < picture->pixels.size(); i += 4) opaque = opaque && picture->pixels[i] == 255;
    EXPECT_TRUE(opaque) << "a pixel kept the game's alpha";
  }
}

// A swap chain whose buffer 0 is a texture the test made: only GetBuffer
// matters to the capture.
class OwnSwapChain final : public IDXGISwapChain {
 public:
  // The texture is borrowed without taking a reference, so the caller must keep it alive for as
  // long as this object. A null buffer is allowed and makes GetBuffer fail.
  explicit OwnSwapChain(ID3D11Texture2D* buffer) : buffer_(buffer) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count is kept but never deletes the object, because the tests place it on the stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Present(UINT, UINT) override { return E_NOTIMPL; }
  // The out pointer is cleared first, so a failure leaves null. On success QueryInterface adds a
  // reference to the texture, which the capture has to give back as it would for a real swap
  // chain.
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID riid, void** surface) override {
    *surface = nullptr;
    if (index != 0 || buffer_ == nullptr) return DXGI_ERROR_INVALID_CALL;
    return buffer_->QueryInterface(riid, surface);
  }
  HRESULT STDMETHODCALLTYPE SetFullscreenState(WINBOOL, IDXGIOutput*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFullscreenState(WINBOOL*, IDXGIOutput**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT, UINT, UINT, DXGI_FORMAT, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT*) override { return E_NOTIMPL; }

 private:
  ID3D11Texture2D* buffer_;
  ULONG references_ = 1;
};

// Covers both grounds for refusal on real textures: a readable format with 4 samples, and a
// single-sampled format that is not read.
TEST_F(GpuScreenshotTest, ABackBufferThatIsNotReadGivesTheFormatErrorAndNothingPending) {
  struct Case {
    DXGI_FORMAT format;
    UINT samples;
    const char* line;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, 4, "No screenshot: the back buffer is format 28, 4 samples, which is not read."},
      {DXGI_FORMAT_R10G10B10A2_UNORM, 1,
       "No screenshot: the back buffer is format 24, 1 samples, which is not read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    tsn::log::begin();
    tsn::log::end();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 256;
    desc.Height = 128;
    // A multisampled texture may have no more than one mip level, so this must stay 1 for the
    // 4-sample case to be created.
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = c.format;
    desc.SampleDesc.Count = c.samples;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> buffer;
    ASSERT_HRESULT_SUCCEEDED(gpu_.device()->CreateTexture2D(&desc, nullptr, &buffer));
    // Declared after the buffer, so it is destroyed first and its borrowed pointer never dangles.
    OwnSwapChain swapChain(buffer.Get());

    screenshot::request(64);
    screenshot::capture(&swapChain);
    EXPECT_EQ(tsn::log::errorText(), c.line);
    EXPECT_FALSE(screenshot::isPending());
    EXPECT_FALSE(screenshot::take().has_value());
    // The back buffer's reference was given back.
    buffer->AddRef();
    // Release returns what remains after undoing the AddRef: 1 is the ComPtr's own reference. One
    // kept by the capture would make it 2.
    EXPECT_EQ(buffer->Release(), 1u);
  }
}

// GetBuffer answers DXGI_ERROR_INVALID_CALL here, which must end the request with an error instead
// of leaving it to be tried again.
TEST_F(GpuScreenshotTest, ASwapChainWithoutABufferIsOutOfReach) {
  OwnSwapChain swapChain(nullptr);
  screenshot::request(64);
  screenshot::capture(&swapChain);
  EXPECT_EQ(tsn::log::errorText(), "No screenshot: the back buffer could not be reached.");
  EXPECT_FALSE(screenshot::isPending());
}

}  // namespace
