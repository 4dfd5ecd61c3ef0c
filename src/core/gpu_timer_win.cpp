// The timer's queries on Direct3D 11. Results are only ever asked for without
// flushing: the timer reads a frame's queries frames later and must never make
// the game's render thread wait for the device.
#include "core/gpu_timer.h"

#include <d3d11.h>

namespace tsn::perf {
namespace {

// GpuQuery is never defined here; its pointer is an ID3D11Query pointer under another type, so
// only pointers that came from create may be passed in.
ID3D11Query* asQuery(GpuQuery* query) { return reinterpret_cast<ID3D11Query*>(query); }

GpuQuery* create(ID3D11DeviceContext* context, D3D11_QUERY kind) {
  ID3D11Device* device = nullptr;
  context->GetDevice(&device);
  if (device == nullptr) return nullptr;
  const D3D11_QUERY_DESC desc{kind, 0};
  ID3D11Query* query = nullptr;
  if (FAILED(device->CreateQuery(&desc, &query))) query = nullptr;
  // GetDevice added a reference, which is dropped whether or not the query was made. The query
  // keeps its own reference until release gives it back.
  device->Release();
  return reinterpret_cast<GpuQuery*>(query);
}

class DeviceQueries final : public GpuQueries {
 public:
  GpuQuery* createDisjoint(ID3D11DeviceContext* context) const override {
    return create(context, D3D11_QUERY_TIMESTAMP_DISJOINT);
  }
  GpuQuery* createTimestamp(ID3D11DeviceContext* context) const override {
    return create(context, D3D11_QUERY_TIMESTAMP);
  }
  void begin(ID3D11DeviceContext* context, GpuQuery* query) const override {
    context->Begin(asQuery(query));
  }
  void end(ID3D11DeviceContext* context, GpuQuery* query) const override {
    context->End(asQuery(query));
  }
  bool readDisjoint(ID3D11DeviceContext* context, GpuQuery* query, std::uint64_t& frequency,
                    bool& disjoint) const override {
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT data{};
    static_assert(sizeof data == 16);
    // GetData answers S_FALSE while the result is pending, and that is a success code, so a
    // SUCCEEDED test would take unfinished data for a result. On false the caller's outputs are
    // left untouched.
    if (context->GetData(asQuery(query), &data, sizeof data, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK) {
      return false;
    }
    frequency = data.Frequency;
    // When this is set, the counter was not steady over the frame, and its timestamps cannot be
    // compared with each other.
    disjoint = data.Disjoint != FALSE;
    return true;
  }
  bool readTimestamp(ID3D11DeviceContext* context, GpuQuery* query,
                     std::uint64_t& ticks) const override {
    UINT64 value = 0;
    if (context->GetData(asQuery(query), &value, sizeof value, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK) {
      return false;
    }
    ticks = value;
    return true;
  }
  void release(GpuQuery* query) const override {
    if (query != nullptr) asQuery(query)->Release();
  }
};

}  // namespace

const GpuQueries& builtGpuQueries() {
  // The timer keeps only a pointer to the source, so the source is a static; it holds no state of
  // its own.
  static const DeviceQueries queries;
  return queries;
}

}  // namespace tsn::perf
