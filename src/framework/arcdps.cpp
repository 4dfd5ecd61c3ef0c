/*
 * Turns judged mechanics into 64-byte records and hands them to the writer function exported by
 * arcdps. Each write call builds its record first, stamping the time, and passes it to submit,
 * which looks up the writer and then queues, writes or drops the record. beginFight starts the
 * queueing, and flush, called repeatedly, ends it once the callback has reported an open log:
 * header first, then description chunks, then the queue from its oldest record. The callback
 * shares just the two atomics with the rest; the queue, the description and the cached writer have
 * no lock and belong to one thread.
 */
#include "framework/arcdps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/version.h"
#include "framework/agreed_maths.h"
#include "framework/area.h"

namespace tsn::arcdps {
namespace {

static_assert(std::endian::native == std::endian::little, "records are written as they lie in memory");

// ---------------------------------------------------------------------------
// Filling records
// ---------------------------------------------------------------------------
enum Kind : std::uint64_t { Judged = 0, Segment = 58, Point = 59, AreaKind = 60, Value = 69 };
// Lies outside the Kind values, and chunkRecord sets it without going through started, because a
// chunk keeps its index and count at 0x24 where the other kinds have the mechanic id.
constexpr std::uint64_t kChunkKind = 1000;
constexpr std::uint8_t kFormat = 2;
constexpr std::size_t kVersionBytes = 32;

// The argument's type decides how many bytes are written, so casts at the call sites matter: a
// plain 1 would fill four bytes where std::uint8_t{1} fills one. The caller keeps offset plus size
// within the 64 bytes, as nothing here checks it.
template <typename T>
void put(CombatEvent& record, std::size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(record.bytes + offset, &value, sizeof value);
}

// A float made an integer: converting one outside the integer's range (or a NaN)
// is undefined, so it is held inside the range in floating point first, NaN as 0,
// then rounded to the nearest with halves away from zero.
template <typename Int>
Int rounded(double value, double low, double high) {
  if (std::isnan(value)) return 0;
  return static_cast<Int>(std::round(std::clamp(value, low, high)));
}

// Suits integers whose limits a double holds exactly, so up to 32 bits. The largest int64 would
// become 2^63 as a double, one past the range, and the cast would be undefined again.
template <typename Int>
Int roundedInto(double value) {
  return rounded<Int>(value, static_cast<double>(std::numeric_limits<Int>::min()),
                      static_cast<double>(std::numeric_limits<Int>::max()));
}

// A coordinate in tens of game units, its low 16 bits of the (saturated) integer.
std::int16_t coordinate(float units) {
  // 12345 units give 1234.5 and so 1235. 400000 units give 40000, which no longer fits in 16
  // signed bits and wraps to -25536.
  const auto whole = static_cast<std::uint32_t>(roundedInto<std::int32_t>(units / 10.0));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole & 0xFFFFu));
}

// Takes six bytes from the offset, x, y, z, so the next field can start at offset + 6 at the
// earliest.
void putPosition(CombatEvent& record, std::size_t offset, const glm::vec3& position) {
  put(record, offset, coordinate(position.x));
  put(record, offset + 2, coordinate(position.y));
  put(record, offset + 4, coordinate(position.z));
}

// Ids that differ by a multiple of 65536 become the same: 70000 is written as 4464.
std::uint16_t low16(std::uint32_t id) { return static_cast<std::uint16_t>(id & 0xFFFFu); }

// ---------------------------------------------------------------------------
// Extension state
// ---------------------------------------------------------------------------
// Set on arcdps's callback thread, read on the render thread.
std::atomic<std::uint8_t> logOpen{0};
// Marks the opening itself, where logOpen holds the current state. flush takes it with an
// exchange, so each opening it sees asks for a header, even without a beginFight before it.
std::atomic<std::uint8_t> logStarted{0};

// Render thread only.
bool pending = false;
// Full, it is a ring: `oldest` is where the next record goes and where writing
// starts. A log that never opens would otherwise grow it for as long as the game runs.
std::vector<CombatEvent> queue;
std::size_t oldest = 0;
bool droppedSaid = false;

// The position must go back to 0 together with the queue: push_back appends at the end, which is
// oldest-first order only while `oldest` is 0.
void clearQueue() {
  queue.clear();
  oldest = 0;
  droppedSaid = false;
}
// Kept after flush, so a second log opened during the same fight gets the description again. It
// starts as a valid empty object for a log that opens before any fight has begun.
std::string description = "{}";
void* cachedModule = nullptr;
Writer cachedWriter = nullptr;
// A search that found nothing is not repeated for a second: without arcdps,
// every submit would otherwise walk every module of the game.
bool searchFailed = false;
std::uint32_t searchFailedAt = 0;
constexpr std::uint32_t kSearchAgainMs = 1000;

// Built on first use and returned by mutable reference, so that usePlatform can replace the whole
// table.
Platform& active() {
  static Platform platform = systemPlatform();
  return platform;
}

// The timer has 32 bits and is merely widened here, so it starts again at 0 after about 49.7 days.
std::uint64_t timeNow() { return active().milliseconds(); }

// The timer less the delay; an event backdated to before the timer's start is at 0.
std::uint64_t backdated(float delayMs) {
  // The bounds are the largest 32-bit value either way, so the subtraction cannot overflow. With
  // the timer at 5000, a delay of 1200 gives 3800 and one of 6000 gives -1000, held at 0. A
  // negative delay puts the record in the future.
  const auto delay = rounded<std::int64_t>(delayMs, -4294967295.0, 4294967295.0);
  const std::int64_t time = static_cast<std::int64_t>(timeNow()) - delay;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(time, 0));
}

// Fills what the mechanic records share: time in 0x00-0x07, kind in 0x08-0x0F, mechanic id in
// 0x24-0x27. Builders must keep out of those ranges, and whatever they leave unset stays 0.
CombatEvent started(std::uint64_t kind, std::uint32_t mechanicId, float delayMs) {
  CombatEvent record{};
  put(record, 0x00, backdated(delayMs));
  put(record, 0x08, kind);
  put(record, 0x24, mechanicId);
  return record;
}

void* findModule() {
  const Platform& p = active();
  std::array<void*, kMaxModules> modules{};
  // Holds the count to the array's size, should a platform report more modules than it was given
  // room for.
  const std::size_t count = std::min(p.listModules(modules.data(), modules.size()), modules.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Both exports are required, as one short name alone could belong to some other module. The
    // first match in list order wins.
    if (modules[i] != nullptr && p.findExport(modules[i], "e9") != nullptr &&
        p.findExport(modules[i], "addextension2") != nullptr) {
      return modules[i];
    }
  }
  return nullptr;
}

// Checks the cached writer again on every call, because arcdps can be unloaded while the game runs
// and the old address would then be called. A cached writer that fails the check leads straight to
// a new search, without the one-second wait.
Writer resolveWriter() {
  const Platform& p = active();
  if (cachedWriter != nullptr) {
    void* const e9 = reinterpret_cast<void*>(cachedWriter);
    // The address must still lie in the same module and still be its e9 export; the second test
    // catches another module loaded at the same place.
    if (p.moduleOf(e9) == cachedModule && p.findExport(cachedModule, "e9") == e9) return cachedWriter;
  } else if (searchFailed && p.milliseconds() - searchFailedAt < kSearchAgainMs) {
    return nullptr;
  }

  void* const before = cachedModule;
  cachedModule = findModule();
  cachedWriter = cachedModule != nullptr
                     ? reinterpret_cast<Writer>(p.findExport(cachedModule, "e9"))
                     : nullptr;
  searchFailed = cachedModule == nullptr;
  if (searchFailed) searchFailedAt = p.milliseconds();

  if (cachedModule != nullptr && cachedModule != before) {
    // A log arcdps keeps now needs the fight's header before our next records.
    pending = true;
    log::debugFormat("arcdps found, writing our mechanics into its log: {}", p.fileName(cachedModule));
  } else if (cachedModule == nullptr && before != nullptr) {
    log::debug("arcdps unloaded, writing nothing into its log");
  }
  return cachedWriter;
}

// Rounds up: 40 bytes make 2 chunks, 41 make 3, and an empty text makes none.
std::size_t chunkCount(const std::string& text) { return (text.size() + kChunkBytes - 1) / kChunkBytes; }

}  // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
CombatEvent eventRecord(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                        float delayMs, std::uint8_t result) {
  CombatEvent record = started(Judged, mechanicId, delayMs);
  put(record, 0x28, low16(sourceId));
  put(record, 0x2A, low16(targetId));
  put(record, 0x32, result);
  return record;
}

CombatEvent segmentRecord(std::uint32_t mechanicId, std::uint32_t sourceId, const glm::vec3& start,
                          const glm::vec3& end, float firstMagnitude, float secondMagnitude,
                          std::uint32_t secondId, float delayMs) {
  CombatEvent record = started(Segment, mechanicId, delayMs);
  // The end comes before the start, and the two fill 0x18-0x23 completely, right up to the
  // mechanic id.
  putPosition(record, 0x18, end);
  putPosition(record, 0x1E, start);
  put(record, 0x28, low16(sourceId));
  put(record, 0x2C, low16(secondId));
  // Held to 32767 although the field is unsigned, so the value reads the same as a signed 16-bit
  // number. Negative values and NaN become 0.
  put(record, 0x32, rounded<std::uint16_t>(secondMagnitude, 0.0, 32767.0));
  put(record, 0x39, std::uint8_t{1});
  put(record, 0x3A, rounded<std::uint16_t>(firstMagnitude, 0.0, 32767.0));
  return record;
}

CombatEvent pointRecord(std::uint32_t mechanicId, std::uint32_t firstId, const glm::vec3& position,
                        std::uint32_t secondId, std::uint8_t flag, float delayMs) {
  CombatEvent record = started(Point, mechanicId, delayMs);
  putPosition(record, 0x1C, position);
  // The second id goes to 0x28 and the first to 0x2C, the reverse of the segment's order.
  put(record, 0x28, low16(secondId));
  put(record, 0x2C, low16(firstId));
  put(record, 0x39, flag);
  return record;
}

CombatEvent areaRecord(std::uint32_t mechanicId, std::uint32_t sourceId, const Area& area,
                       std::uint32_t firstValue, std::uint32_t secondValue, std::uint32_t secondId,
                       float delayMs) {
  CombatEvent record = started(AreaKind, mechanicId, delayMs);
  putPosition(record, 0x10, area.position);
  // Every copy writes this record of one judged area: the same angle, the same bytes.
  const double angle = agreed::atan2(static_cast<double>(area.direction.y), static_cast<double>(area.direction.x));
  // Thousandths of a radian: a quarter turn, 1.5708, becomes 1571, and a half turn stays far
  // inside 16 bits.
  put(record, 0x1A, roundedInto<std::int16_t>(angle * 1000.0));
  put(record, 0x1C, secondValue);
  const std::uint32_t extra = rounded<std::uint16_t>(area.extra * 1000.0, 0.0, 65535.0);
  // Two 16-bit values share this field, the shape below and the extra in thousandths above; an
  // extra of 0.5 is stored as 500 << 16. It saturates at 65.535 instead of spilling over.
  put(record, 0x20, (static_cast<std::uint32_t>(area.shape) & 0xFFFFu) | (extra << 16));
  put(record, 0x28, low16(sourceId));
  put(record, 0x2C, low16(secondId));
  put(record, 0x30, firstValue);
  // Tenths of a unit, so 120.5 is written as 1205 and anything above 6553.5 saturates. Note that b
  // sits at the lower offset, a at 0x3A.
  put(record, 0x36, rounded<std::uint16_t>(area.b * 10.0, 0.0, 65535.0));
  put(record, 0x3A, rounded<std::uint16_t>(area.a * 10.0, 0.0, 65535.0));
  return record;
}

CombatEvent valueRecord(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                        std::int32_t value, float delayMs) {
  CombatEvent record = started(Value, mechanicId, delayMs);
  put(record, 0x18, value);
  put(record, 0x28, low16(sourceId));
  put(record, 0x2A, low16(targetId));
  return record;
}

CombatEvent versionRecord() {
  CombatEvent record{};
  put(record, 0x00, timeNow());
  put(record, 0x08, identity::kExtensionSignature);
  put(record, 0x0C, kFormat);
  const std::string version = versionText() + ".0";
  // The text fills at most 0x10-0x2F and has no terminator when it takes all 32 bytes; the length
  // at 0x0F tells where it ends.
  const std::size_t length = std::min(version.size(), kVersionBytes);
  put(record, 0x0F, static_cast<std::uint8_t>(length));
  std::memcpy(record.bytes + 0x10, version.data(), length);
  return record;
}

CombatEvent chunkRecord(const std::string& text, std::size_t index) {
  CombatEvent record{};
  put(record, 0x00, timeNow());
  put(record, 0x08, kChunkKind);
  // An index past the end copies nothing, and the subtraction below cannot wrap. For 45 bytes,
  // chunk 2 starts at 40, copies 5 and leaves 15 zero bytes.
  const std::size_t from = std::min(index * kChunkBytes, text.size());
  std::memcpy(record.bytes + 0x10, text.data() + from, std::min(kChunkBytes, text.size() - from));
  // The index goes in the low half and the total in the high half, so chunk 2 of 3 is 2 + 3 *
  // 65536 = 196610.
  const auto place = static_cast<std::uint32_t>(index & 0xFFFFu);
  const auto count = static_cast<std::uint32_t>(std::min(chunkCount(text), kMaxChunks));
  put(record, 0x24, place | (count << 16));
  return record;
}

std::string descriptionText(const nlohmann::json& value) {
  using nlohmann::json;
  constexpr std::size_t kMaxBytes = kMaxChunks * kChunkBytes;
  // Without the replace handler, dump would throw on invalid UTF-8.
  const auto compact = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string text = compact(value);
  if (text.size() <= kMaxBytes) return text;

  // The chunk count and index are 16 bits wide; more chunks would wrap them.
  json kept = json::object();
  // Whole keys are left out rather than the text cut short, since cut JSON would no longer parse.
  if (value.is_object()) {
    for (const char* key : {"difficulty", "addon"}) {
      if (const auto found = value.find(key); found != value.end()) kept[key] = *found;
    }
  }
  log::debugFormat(
      "the fight's description is {} bytes, more than arcdps's log takes, so only its difficulty "
      "and addon version are written",
      text.size());
  text = compact(kept);
  // Even the two kept values may be too long, and then an empty object goes out.
  return text.size() <= kMaxBytes ? text : std::string("{}");
}

// ---------------------------------------------------------------------------
// The extension
// ---------------------------------------------------------------------------
void onCombatEvent(void* payload) {
  if (payload == nullptr) return;
  const unsigned char* record = nullptr;
  std::memcpy(&record, payload, sizeof record);
  if (record == nullptr) return;
  const std::uint8_t state = record[kStateChangeOffset];
  if (state == kLogStart) {
    logOpen = 1;
    logStarted = 1;
  } else if (state == kLogEnd) {
    // logStarted is left alone: if a log opens and closes between two flushes, the next flush
    // still turns pending on and records wait for the following log.
    logOpen = 0;
  }
}

void beginFight(const nlohmann::json& value) {
  if (pending && !queue.empty()) {
    log::debugFormat("arcdps never said its log opened, so the last fight's {} events were not written",
                     queue.size());
  }
  pending = true;
  clearQueue();
  try {
    description = descriptionText(value);
  } catch (const std::exception& e) {
    // Replaces whatever was there, so the last fight's description cannot end up under this
    // fight's header.
    description = "{}";
    log::errorFormat("The fight's description could not be written for arcdps's log: {}", e.what());
  }
}

void submit(const CombatEvent& record) {
  // Must come before pending is read: finding arcdps just now sets pending, and this very record
  // then has to wait behind the header.
  const Writer writer = resolveWriter();
  if (writer == nullptr) return;
  if (pending && queue.size() < kMaxQueued) {
    queue.push_back(record);
  } else if (pending) {
    if (!droppedSaid) {
      droppedSaid = true;
      log::warn(fmt::format("arcdps has not opened its log yet, so only this fight's last {} events will be written to it",
                            kMaxQueued));
    }
    // With 4096 waiting, the next record replaces slot 0 and `oldest` becomes 1, so flush reads
    // slots 1 to 4095 and then 0. The size is never 0 here, so the remainder is defined.
    queue[oldest] = record;
    oldest = (oldest + 1) % queue.size();
  } else {
    writer(&record, identity::kExtensionSignature);
  }
}

void flush() {
  // Taken before the early return and kept in pending, so an opening is not lost when the log has
  // already closed again.
  const bool started = logStarted.exchange(0) != 0;
  pending = pending || started;
  if (!pending || logOpen.load() == 0) return;
  if (const Writer writer = resolveWriter()) {
    const CombatEvent header = versionRecord();
    // The header alone is handed over with signature 0; it carries the extension's signature in
    // its own bytes, and the records after it pass that signature as the argument.
    writer(&header, 0);
    const std::size_t chunks = std::min(chunkCount(description), kMaxChunks);
    for (std::size_t i = 0; i < chunks; ++i) {
      const CombatEvent chunk = chunkRecord(description, i);
      writer(&chunk, identity::kExtensionSignature);
    }
    for (std::size_t i = 0; i < queue.size(); ++i) {
      writer(&queue[(oldest + i) % queue.size()], identity::kExtensionSignature);
    }
  }
  // Also reached when no writer was found, in which case the waiting records are dropped. pending
  // is cleared only after resolveWriter, which may just have set it for the header written above.
  clearQueue();
  pending = false;
}

// As in the other writers, the time is stamped while the record is built, so one that waits in the
// queue keeps the moment of its event and not that of the flush.
void writeEvent(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                float delayMs, std::uint8_t result) {
  submit(eventRecord(mechanicId, sourceId, targetId, delayMs, result));
}

void writeSegment(std::uint32_t mechanicId, std::uint32_t sourceId, const glm::vec3& start,
                  const glm::vec3& end, float firstMagnitude, float secondMagnitude,
                  std::uint32_t secondId, float delayMs) {
  submit(segmentRecord(mechanicId, sourceId, start, end, firstMagnitude, secondMagnitude, secondId,
                       delayMs));
}

void writePoint(std::uint32_t mechanicId, std::uint32_t firstId, const glm::vec3& position,
                std::uint32_t secondId, std::uint8_t flag, float delayMs) {
  submit(pointRecord(mechanicId, firstId, position, secondId, flag, delayMs));
}

void writeArea(std::uint32_t mechanicId, std::uint32_t sourceId, const Area& area,
               std::uint32_t firstValue, std::uint32_t secondValue, std::uint32_t secondId,
               float delayMs) {
  submit(areaRecord(mechanicId, sourceId, area, firstValue, secondValue, secondId, delayMs));
}

void writeValue(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                std::int32_t value, float delayMs) {
  submit(valueRecord(mechanicId, sourceId, targetId, value, delayMs));
}

// Copies the table, so the caller's need not outlive the call. Everything learned through the old
// table goes with it: a cached module or a failed search would mean nothing to the new one.
void usePlatform(const Platform& platform) {
  active() = platform;
  logOpen = 0;
  logStarted = 0;
  pending = false;
  clearQueue();
  description = "{}";
  cachedModule = nullptr;
  cachedWriter = nullptr;
  searchFailed = false;
  searchFailedAt = 0;
}

}  // namespace tsn::arcdps
