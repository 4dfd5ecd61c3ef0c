// Natively there is no device: the timer makes no query and times nothing.
#include "core/gpu_timer.h"

namespace tsn::perf {
namespace {

class NoQueries final : public GpuQueries {
 public:
  GpuQuery* createDisjoint(ID3D11DeviceContext*) const override { return nullptr; }
  GpuQuery* createTimestamp(ID3D11DeviceContext*) const override { return nullptr; }
  void begin(ID3D11DeviceContext*, GpuQuery*) const override {}
  void end(ID3D11DeviceContext*, GpuQuery*) const override {}
  bool readDisjoint(ID3D11DeviceContext*, GpuQuery*, std::uint64_t&, bool&) const override {
    return false;
  }
  bool readTimestamp(ID3D11DeviceContext*, GpuQuery*, std::uint64_t&) const override {
    return false;
  }
  void release(GpuQuery*) const override {}
};

}  // namespace

const GpuQueries& builtGpuQueries() {
  static const NoQueries queries;
  return queries;
}

}  // namespace tsn::perf
