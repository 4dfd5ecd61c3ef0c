#pragma once
// Our graphics time per drawing moment, from timestamp queries around each
// moment's dispatch inside one timestamp-disjoint query a frame. Four frames are
// in flight: a frame's results are read at a later frame end, without flushing
// and without waiting, the oldest first. Render thread only.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct ID3D11DeviceContext;

namespace tsn::perf {

// A query of the device, opaque to the timer.
struct GpuQuery;

// The device's queries, as the timer needs them. The build's own speaks to
// Direct3D 11; tests hand in their own.
class GpuQueries {
 public:
  virtual ~GpuQueries() = default;
  // On the context's device; null when it would not make one.
  virtual GpuQuery* createDisjoint(ID3D11DeviceContext* context) const = 0;
  virtual GpuQuery* createTimestamp(ID3D11DeviceContext* context) const = 0;
  virtual void begin(ID3D11DeviceContext* context, GpuQuery* query) const = 0;
  virtual void end(ID3D11DeviceContext* context, GpuQuery* query) const = 0;
  // Both read without flushing: false while the result is not there yet.
  virtual bool readDisjoint(ID3D11DeviceContext* context, GpuQuery* query,
                            std::uint64_t& frequency, bool& disjoint) const = 0;
  virtual bool readTimestamp(ID3D11DeviceContext* context, GpuQuery* query,
                             std::uint64_t& ticks) const = 0;
  virtual void release(GpuQuery* query) const = 0;
};
// Direct3D 11's queries; natively a source that makes none.
const GpuQueries& builtGpuQueries();

class GpuTimer {
 public:
  static constexpr int kSlots = 4;
  static constexpr int kMoments = 6;

  explicit GpuTimer(const GpuQueries& queries) : queries_(&queries) {}
  ~GpuTimer() = default;
  GpuTimer(const GpuTimer&) = delete;
  GpuTimer& operator=(const GpuTimer&) = delete;

  // Only while released (no query held).
  void useQueries(const GpuQueries& queries) { queries_ = &queries; }

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // Around one moment's dispatch. Nothing while disabled, without a context,
  // while the current slot still waits for its results, or inside a section.
  void beginSection(int moment, ID3D11DeviceContext* context);
  void endSection(ID3D11DeviceContext* context);
  // Closes the current slot's frame: its results are waited for from now on.
  void closeFrame(ID3D11DeviceContext* context);
  // Reads a waiting slot. True when every result was there and the frame was
  // not disjoint; only then are the moments' figures replaced.
  bool readSlot(int slot, ID3D11DeviceContext* context);
  // One frame's figures as read: its graphics total and, of the moments it
  // timed, the ms of each.
  struct Reading {
    float total = 0.0f;
    std::array<float, kMoments> momentMs{};
    std::uint32_t timedMoments = 0;  // bit per moment
  };
  // At each frame end: closes the frame, reads every slot that can be read (the
  // oldest first, the one just closed last) and moves to the next slot. Returns
  // each frame read, oldest first.
  std::span<const Reading> collect(ID3D11DeviceContext* context);
  // Every query given back, the slots emptied.
  void release();

  // The graphics ms per moment of the frame read last, and which moments it timed.
  const std::array<float, kMoments>& momentMs() const { return momentMs_; }
  std::uint32_t timedMoments() const { return timedMoments_; }

 private:
  struct Section {
    int moment = 0;
    GpuQuery* begin = nullptr;
    GpuQuery* end = nullptr;
  };
  struct Slot {
    GpuQuery* disjoint = nullptr;
    std::vector<Section> sections;  // reused frame after frame
    std::size_t used = 0;
    bool begun = false;    // the disjoint query is open
    bool waiting = false;  // closed, the results not read yet
  };

  const GpuQueries* queries_;
  std::array<Slot, kSlots> slots_{};
  int current_ = 0;
  bool sectionOpen_ = false;
  bool enabled_ = false;
  std::array<float, kMoments> momentMs_{};
  std::uint32_t timedMoments_ = 0;  // bit per moment
  std::array<Reading, kSlots> readings_{};
};

namespace detail {
// The monitor's own timer, for the tests that drive it over a query source of
// their own (handed in only while released).
GpuTimer& monitorTimer();
}  // namespace detail

}  // namespace tsn::perf
