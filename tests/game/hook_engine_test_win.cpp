// The simulated host's hook engine, which later tests and the simulated game rely
// on: an inline hook on a function of this program, and the immediate context's
// CopySubresourceRegion of Wine's d3d11 through its vtable slot.
#include <windows.h>

#include <d3d11.h>
#include <gtest/gtest.h>

#include "fixtures/sim_host/hook_engine_win.h"
#include "game/hooks.h"

extern "C" {
extern void* const tsnChosenTable[3];
const unsigned char* tsnChosenAgentEffectAddress();
}

namespace {

namespace engine = tsn::sim_host::hook_engine;

// The engine answers with status codes where 0 is success, while the rule takes only yes or no
// from each step. The adapters keep no state, so each test drives the same engine that it also
// calls directly.
const tsn::host::HookOps engineOps{
    [](void* target, void* detour, void** trampoline) { return engine::create(target, detour, trampoline) == 0; },
    [](void* target) { return engine::enable(target) == 0; },
    [](void* target) { return engine::disable(target) == 0; },
    [](void* target) { return engine::remove(target) == 0; },
};

using NumberFunction = int (*)();
// Null until a hook is made. The detour calls through it without a check, so it must hold the
// trampoline before the hooked function is called again.
NumberFunction original = nullptr;
int detour() { return 10 + original(); }

TEST(HookEngine, InlineHookOnAFunctionWithTheHookablePrologue) {
  void* target = tsnChosenTable[0];
  auto call = reinterpret_cast<NumberFunction>(target);
  // The unhooked answer of 1 is the baseline: 11 later can only come from 10 + 1, which takes both
  // the detour and the original code.
  ASSERT_EQ(call(), 1);
  void* trampoline = nullptr;
  ASSERT_EQ(tsn::hooks::hookInline(engineOps, target, reinterpret_cast<void*>(&detour), &trampoline), "hooked");
  original = reinterpret_cast<NumberFunction>(trampoline);
  EXPECT_EQ(call(), 11) << "the detour runs and calls on through the trampoline";
  EXPECT_EQ(original(), 1);

  // Hooked, the function starts with a jump: a second hooker sees it held.
  void* second = nullptr;
  // Refused by the rule before the engine is asked; the next check goes straight to the engine,
  // which refuses the same target by its own record.
  EXPECT_EQ(tsn::hooks::hookInline(engineOps, target, reinterpret_cast<void*>(&detour), &second),
            "held by another addon");
  EXPECT_EQ(engine::create(target, reinterpret_cast<void*>(&detour), &second), engine::kAlreadyCreated);

  // Disabling keeps the record and the trampoline, so the hook can be enabled again without a
  // second create. Only unhookInline below drops the record, after which enable answers
  // kNotCreated.
  EXPECT_EQ(engine::disable(target), engine::kOk);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(engine::enable(target), engine::kOk);
  EXPECT_EQ(call(), 11);
  tsn::hooks::unhookInline(engineOps, target);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(engine::createdCount(), 0);
  EXPECT_EQ(engine::enable(target), engine::kNotCreated);
}

TEST(HookEngine, RefusesCodeItCannotMove) {
  // Starts non-null, so that the null seen afterwards proves a refused create clears the output.
  void* trampoline = reinterpret_cast<void*>(1);
  EXPECT_EQ(engine::create(const_cast<unsigned char*>(tsnChosenAgentEffectAddress()), reinterpret_cast<void*>(&detour),
                           &trampoline),
            engine::kUnsupportedFunction);
  EXPECT_EQ(trampoline, nullptr);
  EXPECT_EQ(engine::createdCount(), 0);
}

using CopyFunction = void(STDMETHODCALLTYPE*)(ID3D11DeviceContext*, ID3D11Resource*, UINT, UINT, UINT, UINT,
                                              ID3D11Resource*, UINT, const D3D11_BOX*);
CopyFunction copyOriginal = nullptr;
int copies = 0;
void STDMETHODCALLTYPE copyDetour(ID3D11DeviceContext* context, ID3D11Resource* destination, UINT subresource,
                                  UINT x, UINT y, UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                  const D3D11_BOX* box) {
  ++copies;
  copyOriginal(context, destination, subresource, x, y, z, source, sourceSubresource, box);
}

// Returns null when creation fails, as made is then left untouched; otherwise the caller owns one
// reference and must release it.
ID3D11Texture2D* texture(ID3D11Device* device) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = 4;
  desc.Height = 4;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  ID3D11Texture2D* made = nullptr;
  device->CreateTexture2D(&desc, nullptr, &made);
  return made;
}

TEST(HookEngine, TheContextsCopySubresourceRegionThroughItsVtableSlot) {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                               nullptr, &context))) {
    GTEST_SKIP() << "no Direct3D 11 device (no display?)";
  }
  ID3D11Texture2D* a = texture(device);
  ID3D11Texture2D* b = texture(device);
  ASSERT_TRUE(a && b);
  // A COM object begins with the pointer to its vtable. Entry 46, counted from QueryInterface at
  // 0, is CopySubresourceRegion.
  void** vtable = *reinterpret_cast<void***>(context);
  void* target = vtable[46];
  void* trampoline = nullptr;
  ASSERT_EQ(engine::create(target, reinterpret_cast<void*>(&copyDetour), &trampoline), engine::kOk);
  // Set before enable, because from then on any call to the function lands in copyDetour, which
  // calls through this pointer.
  copyOriginal = reinterpret_cast<CopyFunction>(trampoline);
  ASSERT_EQ(engine::enable(target), engine::kOk);
  context->CopySubresourceRegion(a, 0, 0, 0, 0, b, 0, nullptr);
  EXPECT_EQ(copies, 1);
  ASSERT_EQ(engine::disable(target), engine::kOk);
  // The engine patches the function's code and not the table, so the slot holds the same address
  // throughout.
  EXPECT_EQ(vtable[46], target);
  context->CopySubresourceRegion(a, 0, 0, 0, 0, b, 0, nullptr);
  // Still 1: the second copy went straight to d3d11.
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(engine::remove(target), engine::kOk);
  a->Release();
  b->Release();
  context->Release();
  device->Release();
}

}  // namespace
