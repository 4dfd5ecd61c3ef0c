#pragma once
// What the addon's own work costs each frame: processor time by bucket and by
// drawing moment, summed during a frame and closed at the next render callback;
// graphics time per moment while the options' Performance section is shown;
// averages over the last 240 frames, and on request a log line, at most one a
// second, for a frame whose cost passed a threshold. Render thread only.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

struct ID3D11DeviceContext;

namespace tsn::perf {

enum CpuBucket : int { Update = 0, Encounter = 1, Windows = 2, EncounterDrawing = 3, HeldBack = 5 };
inline constexpr int kBuckets = 6;  // index 4 is not used
inline constexpr int kMoments = 6;

// ---------------------------------------------------------------------------
// Feeding the figures (render thread)
// ---------------------------------------------------------------------------
// First thing in each render callback: closes the previous frame (name: the
// encounter running, or null; context: the immediate context the moments draw
// on, or null while there is no device).
void endFrame(const char* encounterName, ID3D11DeviceContext* context);
void addCpuTime(int bucket, float ms);
void addMomentTime(int moment, float ms);
// The device hooks' own work between the moments (recognising the game's
// passes, reading its clip planes): part of "drawing", in no moment's figure.
void addHookTime(float ms);
// Open and close the graphics timing of one moment's dispatch.
void beginGpuMoment(int moment, ID3D11DeviceContext* context);
void endGpuMoment(ID3D11DeviceContext* context);
// In the graphics release: every query given back.
void releaseGpuTimer();

// ---------------------------------------------------------------------------
// The history and what the options show
// ---------------------------------------------------------------------------
// The last 240 samples, the oldest overwritten.
struct Ring {
  static constexpr int kSize = 240;
  std::array<float, kSize> samples{};
  int count = 0;
  int next = 0;

  void add(float sample);
  float average() const;  // 0 when empty
  float maximum() const;  // 0 when empty
};
const Ring& frameRing();   // ms between two frame ends
const Ring& oursRing();    // our update + windows + drawing, per frame
const Ring& gpuRing();     // our graphics ms of each frame whose queries were read
// The graphics ms per moment of the frame read last.
const std::array<float, kMoments>& gpuMoments();

// Set by the Performance section each time it is drawn open; the graphics
// timing runs from the next frame end until a frame end finds it unset.
void markShown();

// The "frame_cost" member of settings.json.
struct FrameCost {
  bool logSlowFrames = false;
  float slowFrameMs = 10.0f;
};
FrameCost& frameCost();
void readSettings(const nlohmann::json& member);
void writeSettings(nlohmann::json& member);

// Logs, at debug, what each bucket and moment cost over this load: the median
// and the 99th percentile per frame. The spine calls it at unload.
void logLoadFigures();

// ---------------------------------------------------------------------------
// The slow-frame line
// ---------------------------------------------------------------------------
// Lets a line through when the cost is above the threshold and none went out in
// the second before; counts the slow frames it holds back meanwhile.
class SlowFrameLimiter {
 public:
  // True when this frame's line is due; heldBack then says how many slow frames
  // were held back since the last line.
  bool shouldLog(float cost, float threshold, std::int64_t nowNs, int& heldBack);

 private:
  std::int64_t lastNs_ = 0;
  bool logged_ = false;
  int heldBack_ = 0;
};

struct Part {
  const char* name;
  float ms;
};
struct Group {
  const char* name;
  float ms;
  std::span<const Part> parts;
};
// " (encounter 1.5, held back 0.5)": the parts of at least 0.1 ms; empty when none is.
std::string formatParts(std::span<const Part> parts);
// "Slow frame: ours 5.0 ms (update 2.0 (encounter 1.5), drawing 3.0) of a 16.7 ms
// frame. Cairn. 3 more since the last line"; groups under 0.1 ms are left out,
// and so are the name when empty and the count when 0.
std::string slowFrameLine(std::string_view name, float totalMs, std::span<const Group> groups,
                          float frameMs, std::string_view encounterName, int heldBack);

namespace detail {
// The steady clock in nanoseconds, or a test's.
void useClock(std::int64_t (*nowNs)());
// Every figure, the settings and the timer back to a fresh load's.
void reset();
}  // namespace detail

}  // namespace tsn::perf
