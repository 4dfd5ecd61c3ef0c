#pragma once
// Our mechanics written into arcdps's combat log, when the player runs arcdps: at
// each fight's start a header and the fight's description, then during the fight
// where areas and objects were and which player a mechanic hit with what result,
// each as one of arcdps's 64-byte combat event records handed to its "e9" export.
// Without arcdps every write is dropped. While a fight has begun but arcdps has
// not opened its log yet, records wait in order and are written once it has.
//
// onCombatEvent runs on arcdps's callback thread and only sets two atomic flags;
// everything else runs on the render thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

namespace tsn {
class Area;
}

namespace tsn::arcdps {

// arcdps's combat event layout, little-endian; every byte we do not set is 0
// (byte 0x38, arcdps's own state change, among them).
struct CombatEvent {
  unsigned char bytes[64];
};
static_assert(sizeof(CombatEvent) == 64);

// The record's time field: the system's millisecond timer, backdated.
inline constexpr std::size_t kTimeOffset = 0x00;
// The state change arcdps sends in its own events; 9 opens a log, 10 closes it.
inline constexpr std::size_t kStateChangeOffset = 0x38;
inline constexpr std::uint8_t kLogStart = 9;
inline constexpr std::uint8_t kLogEnd = 10;
// The description goes out in chunks of this many bytes, at most 65535 of them.
inline constexpr std::size_t kChunkBytes = 20;
inline constexpr std::size_t kMaxChunks = 0xFFFF;

// Host event "EV_ARCDPS_COMBATEVENT_SQUAD_RAW": the payload begins with a pointer
// to arcdps's record. arcdps's callback thread.
void onCombatEvent(void* payload);

// At each fight's start: from now on records wait for the header and the
// description, the object {"difficulty", "addon", "values"}.
void beginFight(const nlohmann::json& description);
// At most this many records wait for the log to open: a long fight's worth; the
// oldest give way to newer ones, with one warning a fight.
inline constexpr std::size_t kMaxQueued = 4096;
// Writes the record now, queues it while the fight's header is still to be
// written, or drops it without arcdps.
void submit(const CombatEvent& record);
// From the frame while the fight clock runs: once the log is open, the header,
// the description and every queued record.
void flush();

// The writers; delays are milliseconds by which the event lies in the past.
// Positions are game units (inches); ids go into 16-bit fields.
void writeEvent(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                float delayMs, std::uint8_t result);
void writeSegment(std::uint32_t mechanicId, std::uint32_t sourceId, const glm::vec3& start,
                  const glm::vec3& end, float firstMagnitude, float secondMagnitude,
                  std::uint32_t secondId, float delayMs);
void writePoint(std::uint32_t mechanicId, std::uint32_t firstId, const glm::vec3& position,
                std::uint32_t secondId, std::uint8_t flag, float delayMs);
void writeArea(std::uint32_t mechanicId, std::uint32_t sourceId, const Area& area,
               std::uint32_t firstValue, std::uint32_t secondValue, std::uint32_t secondId,
               float delayMs);
void writeValue(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                std::int32_t value, float delayMs);

// The records themselves, as the writers and flush hand them out.
CombatEvent eventRecord(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                        float delayMs, std::uint8_t result);
CombatEvent segmentRecord(std::uint32_t mechanicId, std::uint32_t sourceId, const glm::vec3& start,
                          const glm::vec3& end, float firstMagnitude, float secondMagnitude,
                          std::uint32_t secondId, float delayMs);
CombatEvent pointRecord(std::uint32_t mechanicId, std::uint32_t firstId, const glm::vec3& position,
                        std::uint32_t secondId, std::uint8_t flag, float delayMs);
CombatEvent areaRecord(std::uint32_t mechanicId, std::uint32_t sourceId, const Area& area,
                       std::uint32_t firstValue, std::uint32_t secondValue, std::uint32_t secondId,
                       float delayMs);
CombatEvent valueRecord(std::uint32_t mechanicId, std::uint32_t sourceId, std::uint32_t targetId,
                        std::int32_t value, float delayMs);
CombatEvent versionRecord();
CombatEvent chunkRecord(const std::string& description, std::size_t index);
// The description as it goes into the log: compact JSON, invalid UTF-8 as U+FFFD;
// one too long for 65535 chunks keeps only its difficulty and addon version.
std::string descriptionText(const nlohmann::json& description);

// ---------------------------------------------------------------------------
// The system calls of the extension in one table, so that the state machine runs
// over a test's own modules too.
// ---------------------------------------------------------------------------
using Writer = void (*)(const CombatEvent* record, std::uint32_t signature);

struct Platform {
  // The process's modules, at most max of them, into out; returns how many.
  std::size_t (*listModules)(void** out, std::size_t max);
  // The module's export of that name, or null.
  void* (*findExport)(void* module, const char* name);
  // The module that holds the address (its reference count unchanged), or null.
  void* (*moduleOf)(const void* address);
  // The module's file name, UTF-8.
  std::string (*fileName)(void* module);
  // The system's millisecond timer (timeGetTime).
  std::uint32_t (*milliseconds)();
};
inline constexpr std::size_t kMaxModules = 1024;
const Platform& systemPlatform();
// Also forgets the cached module, the queue and the flags, as a fresh load has them.
void usePlatform(const Platform& platform);

}  // namespace tsn::arcdps
