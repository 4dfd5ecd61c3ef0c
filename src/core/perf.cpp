/*
 * Sums the times reported during a frame in one global Monitor until endFrame closes the frame.
 * endFrame then feeds the totals to the rings, which serve the live display, and to the
 * distributions, which cover the whole load and are printed by logLoadFigures. It also reads back
 * finished GPU timings and decides whether a slow-frame line is due, before clearing the sums for
 * the next frame. None of this state is locked, so all calls must stay on one thread.
 */
#include "core/perf.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/gpu_timer.h"
#include "core/log.h"
#include "core/settings.h"

namespace tsn::perf {
namespace {

// ---------------------------------------------------------------------------
// The load's distributions, for the figures logged at unload
// ---------------------------------------------------------------------------
// Per-frame values of one series, counted in bins of a sixteenth of an octave
// from 2^-14 ms (61 ns) up to 2^10 ms: the bin is read off the float's exponent
// and its top four mantissa bits, so adding a frame costs no logarithm.
class Distribution {
 public:
  static constexpr int kBits = 4;  // mantissa bits of the bin: 16 a octave
  static constexpr int kLowestExponent = -14;
  static constexpr int kBins = 24 << kBits;

  void add(float ms) {
    ++frames_;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(ms);
    // Dropping the low 19 bits leaves the exponent and four mantissa bits as one increasing
    // number. For 1.0 ms that is 127 * 16 = 2032, and less kFirst (113 * 16 = 1808) it gives bin
    // 224.
    const auto bin = static_cast<std::int64_t>(bits >> (23 - kBits)) - kFirst;
    // The first test also catches NaN and negative values, whose sign bit would otherwise land
    // them in a high bin. Positive values below the lowest bin count as zero too.
    if (!(ms > 0.0f) || bin < 0) {
      ++zeros_;
      return;
    }
    // Values of 2^10 ms and more, infinity included, share the last bin.
    ++counts_[static_cast<std::size_t>(std::min<std::int64_t>(bin, kBins - 1))];
  }

  std::uint64_t frames() const { return frames_; }

  // The value below which the fraction q of the frames lie, as the middle of its bin.
  float quantile(double q) const {
    if (frames_ == 0) return 0.0f;
    // A rank counted from 1: for 100 frames, q = 0.5 gives 49 + 1 = 50 and q = 0.99 gives 98 + 1 =
    // 99. With q from 0 to 1 it never passes the frame count, so the search below finds a bin.
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(frames_ - 1)) + 1;
    std::uint64_t seen = zeros_;
    if (seen >= rank) return 0.0f;
    for (int bin = 0; bin < kBins; ++bin) {
      seen += counts_[static_cast<std::size_t>(bin)];
      if (seen >= rank) {
        // Reverses the shift in add() and sets the next lower mantissa bit, which is half a bin.
        // Bin 224 spans 1.0 to 1.0625 ms and comes back as 1.03125.
        const auto bits = static_cast<std::uint32_t>((bin + kFirst) << (23 - kBits)) |
                          (1u << (22 - kBits));
        return std::bit_cast<float>(bits);
      }
    }
    return 0.0f;
  }

 private:
  static constexpr std::int64_t kFirst = static_cast<std::int64_t>(127 + kLowestExponent) << kBits;

  std::array<std::uint32_t, kBins> counts_{};
  std::uint64_t zeros_ = 0;
  std::uint64_t frames_ = 0;
};

// Drawing and ours need distributions of their own, because percentiles of the separate buckets
// can't be added up to the percentile of their sum.
struct LoadFigures {
  std::array<Distribution, kBuckets> buckets;
  Distribution drawing;
  Distribution ours;
  std::array<Distribution, kMoments> gpu;
};

// ---------------------------------------------------------------------------
// The monitor's state (render thread)
// ---------------------------------------------------------------------------
std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Monitor {
  std::array<float, kBuckets> buckets{};
  std::array<float, kMoments> moments{};
  float hooks = 0.0f;  // the device hooks' own work, outside the moments they fire
  Ring frames, ours, gpu;
  SlowFrameLimiter limiter;
  FrameCost settings;
  bool shown = false;
  // Empty until the first frame end, when there is no earlier time to measure from.
  std::optional<std::int64_t> lastFrameEnd;
  LoadFigures load;
};
Monitor monitor;
std::int64_t (*clock)() = &steadyNs;

// Built on the first call instead of during static initialisation. It lives outside Monitor, so
// resetting the monitor doesn't touch it.
GpuTimer& timer() {
  static GpuTimer instance(builtGpuQueries());
  return instance;
}

void logSlowFrame(float ours, float drawing, float frameMs, const char* encounterName, int heldBack) {
  const auto& b = monitor.buckets;
  const Part updateParts[] = {{"encounter", b[Encounter]}};
  const Part drawingParts[] = {{"encounter", b[EncounterDrawing]}, {"held back", b[HeldBack]}};
  // The groups hold spans into the two arrays above, which must therefore live until slowFrameLine
  // returns.
  const Group groups[] = {{"update", b[Update], updateParts},
                          {"windows", b[Windows], {}},
                          {"drawing", drawing, drawingParts}};
  log::debug(slowFrameLine("ours", ours, groups, frameMs,
                           encounterName != nullptr ? encounterName : "", heldBack));
}

// The lines print one decimal, so this limit also keeps entries reading 0.0 out of them.
bool shows(float ms) { return ms >= 0.1f; }

}  // namespace

// ---------------------------------------------------------------------------
// Feeding the figures
// ---------------------------------------------------------------------------
void endFrame(const char* encounterName, ID3D11DeviceContext* context) {
  GpuTimer& gpu = timer();
  for (const GpuTimer::Reading& reading : gpu.collect(context)) {
    monitor.gpu.add(reading.total);
    for (int moment = 0; moment < kMoments; ++moment) {
      // A moment that wasn't timed is skipped, not added as zero, so its median covers only the
      // frames in which it was timed.
      if (reading.timedMoments & (1u << moment)) {
        monitor.load.gpu[static_cast<std::size_t>(moment)].add(reading.momentMs[static_cast<std::size_t>(moment)]);
      }
    }
  }
  // The mark lasts for one frame end: unless markShown() is called again before the next one,
  // timing is switched off there.
  gpu.setEnabled(monitor.shown);
  monitor.shown = false;

  const std::int64_t now = clock();
  const float frameMs =
      monitor.lastFrameEnd ? static_cast<float>(static_cast<double>(now - *monitor.lastFrameEnd) / 1e6) : 0.0f;
  // Hook time is in no moment's figure, so it is added here once.
  float drawing = monitor.hooks;
  for (float ms : monitor.moments) drawing += ms;
  // The encounter, encounter drawing and held back buckets are left out because they are reported
  // as parts of update and drawing. An update of 2.0 ms with 1.5 ms of encounter counts as 2.0,
  // not 3.5.
  const float ours = monitor.buckets[Update] + monitor.buckets[Windows] + drawing;

  int heldBack = 0;
  // With logging off the limiter isn't asked at all, so slow frames in that time don't add to its
  // held-back count.
  if (monitor.settings.logSlowFrames &&
      monitor.limiter.shouldLog(ours, monitor.settings.slowFrameMs, now, heldBack)) {
    logSlowFrame(ours, drawing, frameMs, encounterName, heldBack);
  }

  monitor.ours.add(ours);
  // The first frame has no length yet, and a zero would pull the average down.
  if (frameMs > 0.0f) monitor.frames.add(frameMs);
  for (int bucket = 0; bucket < kBuckets; ++bucket) {
    monitor.load.buckets[static_cast<std::size_t>(bucket)].add(monitor.buckets[static_cast<std::size_t>(bucket)]);
  }
  monitor.load.drawing.add(drawing);
  monitor.load.ours.add(ours);
  // Cleared only after the line, rings and distributions have used the sums; times reported from
  // here on belong to the next frame.
  monitor.buckets.fill(0.0f);
  monitor.moments.fill(0.0f);
  monitor.hooks = 0.0f;
  monitor.lastFrameEnd = now;
}

void addCpuTime(int bucket, float ms) {
  // Times add up, so a bucket may be reported several times a frame. An index outside the array is
  // ignored.
  if (bucket >= 0 && bucket < kBuckets) monitor.buckets[static_cast<std::size_t>(bucket)] += ms;
}

void addMomentTime(int moment, float ms) {
  if (moment >= 0 && moment < kMoments) monitor.moments[static_cast<std::size_t>(moment)] += ms;
}

void addHookTime(float ms) { monitor.hooks += ms; }

void beginGpuMoment(int moment, ID3D11DeviceContext* context) { timer().beginSection(moment, context); }

void endGpuMoment(ID3D11DeviceContext* context) { timer().endSection(context); }

void releaseGpuTimer() { timer().release(); }

// ---------------------------------------------------------------------------
// The history and what the options show
// ---------------------------------------------------------------------------
void Ring::add(float sample) {
  samples[static_cast<std::size_t>(next)] = sample;
  next = (next + 1) % kSize;
  // Stops at 240, while next goes on wrapping from 239 to 0 and overwrites the oldest sample.
  count = std::min(count + 1, kSize);
}

float Ring::average() const {
  if (count == 0) return 0.0f;
  float sum = 0.0f;
  // Filling starts at index 0, so the first count entries are the valid ones, both before and
  // after the ring wraps.
  for (int i = 0; i < count; ++i) sum += samples[static_cast<std::size_t>(i)];
  return sum / static_cast<float>(count);
}

float Ring::maximum() const {
  if (count == 0) return 0.0f;
  // The empty case must return first, since an empty range would give an end iterator that can't
  // be dereferenced.
  return *std::max_element(samples.begin(), samples.begin() + count);
}

const Ring& frameRing() { return monitor.frames; }
const Ring& oursRing() { return monitor.ours; }
const Ring& gpuRing() { return monitor.gpu; }
const std::array<float, kMoments>& gpuMoments() { return timer().momentMs(); }

void markShown() { monitor.shown = true; }

// Hands out the live settings: a change made through the reference applies from the next endFrame.
FrameCost& frameCost() { return monitor.settings; }

// A missing member or one of an unsuitable type leaves the current value in place.
void readSettings(const nlohmann::json& member) {
  settings::readBool(member, "log_slow_frames", monitor.settings.logSlowFrames);
  settings::readFloat(member, "slow_frame_ms", monitor.settings.slowFrameMs);
}

void writeSettings(nlohmann::json& member) {
  member["log_slow_frames"] = monitor.settings.logSlowFrames;
  member["slow_frame_ms"] = monitor.settings.slowFrameMs;
}

// Covers closed frames only; times summed since the last endFrame aren't included.
void logLoadFigures() {
  const LoadFigures& load = monitor.load;
  const auto figure = [](const Distribution& d, const char* name) {
    return fmt::format("{} {:.3f} / {:.3f}", name, d.quantile(0.5), d.quantile(0.99));
  };
  log::debug(fmt::format(
      "frame cost over {} frames, our CPU per frame in ms, median / 99th percentile: {}, {}, {}, "
      "{}, {}, {}, {}",
      load.ours.frames(), figure(load.buckets[Update], "update"),
      figure(load.buckets[Encounter], "encounter update"), figure(load.buckets[Windows], "windows"),
      figure(load.drawing, "drawing"), figure(load.buckets[EncounterDrawing], "encounter drawing"),
      figure(load.buckets[HeldBack], "held back"), figure(load.ours, "ours")));

  std::string gpu;
  for (int moment = 0; moment < kMoments; ++moment) {
    const Distribution& d = load.gpu[static_cast<std::size_t>(moment)];
    // Moments never timed are left out, and if that is all of them, the line says so instead.
    // Moments are numbered from 1 in the text, so index 0 reads "moment 1".
    if (d.frames() == 0) continue;
    gpu += fmt::format("{}moment {} {:.3f} / {:.3f} over {} frames", gpu.empty() ? "" : ", ",
                       moment + 1, d.quantile(0.5), d.quantile(0.99), d.frames());
  }
  log::debug(gpu.empty() ? std::string("frame cost, our GPU: not timed (only while the options show "
                                       "the Performance section)")
                         : "frame cost, our GPU per moment in ms, median / 99th percentile: " + gpu);
}

// ---------------------------------------------------------------------------
// The slow-frame line
// ---------------------------------------------------------------------------
bool SlowFrameLimiter::shouldLog(float cost, float threshold, std::int64_t nowNs, int& heldBack) {
  // A cost equal to the threshold isn't slow, and a NaN on either side logs nothing.
  if (!(cost > threshold)) return false;
  // The second runs from the last line written, not from the last slow frame. After a line at 0 s,
  // slow frames at 0.3 and 0.6 s are held back, and one at exactly 1.0 s is logged with a count of
  // 2. logged_ is needed because the initial lastNs_ of 0 is no real line time.
  if (logged_ && nowNs - lastNs_ <= 999'999'999) {
    ++heldBack_;
    return false;
  }
  heldBack = heldBack_;
  heldBack_ = 0;
  lastNs_ = nowNs;
  logged_ = true;
  return true;
}

std::string formatParts(std::span<const Part> parts) {
  std::string text;
  for (const Part& part : parts) {
    if (!shows(part.ms)) continue;
    // Testing the text, not the index, lets the first part shown open the bracket even when
    // earlier parts were skipped.
    text += fmt::format("{}{} {:.1f}", text.empty() ? " (" : ", ", part.name, part.ms);
  }
  if (!text.empty()) text += ')';
  return text;
}

std::string slowFrameLine(std::string_view name, float totalMs, std::span<const Group> groups,
                          float frameMs, std::string_view encounterName, int heldBack) {
  std::string written;
  for (const Group& group : groups) {
    // Skipping a group drops its parts with it.
    if (!shows(group.ms)) continue;
    written += fmt::format("{}{} {:.1f}{}", written.empty() ? "" : ", ", group.name, group.ms,
                           formatParts(group.parts));
  }
  std::string line = fmt::format("Slow frame: {} {:.1f} ms", name, totalMs);
  if (!written.empty()) line += " (" + written + ")";
  line += fmt::format(" of a {:.1f} ms frame", frameMs);
  if (!encounterName.empty()) line += fmt::format(". {}", encounterName);
  if (heldBack != 0) line += fmt::format(". {} more since the last line", heldBack);
  return line;
}

namespace detail {

// Times already stored come from the clock used before, and mixing the two would give meaningless
// frame lengths; reset() drops them.
void useClock(std::int64_t (*nowNs)()) { clock = nowNs != nullptr ? nowNs : &steadyNs; }

// The timer is handled separately because it isn't part of Monitor. The chosen clock isn't either,
// so it stays in use.
void reset() {
  timer().release();
  timer().setEnabled(false);
  monitor = Monitor{};
}

GpuTimer& monitorTimer() { return timer(); }

}  // namespace detail

}  // namespace tsn::perf
