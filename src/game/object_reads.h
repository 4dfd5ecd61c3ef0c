#pragma once
// Reads of the game's objects at fixed byte offsets and virtual-table slots.
// Plain reads are for objects the game keeps alive while the caller looks at
// them; `guarded` goes through the guarded read for those it may free meanwhile.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "game/game_image.h"

namespace tsn::game::reads {

template <typename T>
T field(const void* object, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof value);
  return value;
}

inline const void* pointer(const void* object, std::size_t offset) {
  return field<const void*>(object, offset);
}

template <typename T>
std::optional<T> guarded(const void* object, std::size_t offset) {
  if (object == nullptr) return std::nullopt;
  T value;
  if (!gamelib::readMemory(static_cast<const unsigned char*>(object) + offset, &value, sizeof value)) {
    return std::nullopt;
  }
  return value;
}

// The bytes [First, End) of an object, taken in one guarded read: an object read
// for several fields costs one read, not one a field.
template <std::size_t First, std::size_t End>
struct Span {
  static_assert(First < End);
  std::array<unsigned char, End - First> bytes;

  template <typename T>
  T at(std::size_t offset) const {
    T value;
    std::memcpy(&value, bytes.data() + (offset - First), sizeof value);
    return value;
  }
};

template <std::size_t First, std::size_t End>
std::optional<Span<First, End>> guardedSpan(const void* object) {
  if (object == nullptr) return std::nullopt;
  Span<First, End> span;
  if (!gamelib::readMemory(static_cast<const unsigned char*>(object) + First, span.bytes.data(), span.bytes.size())) {
    return std::nullopt;
  }
  return span;
}

// The function in slot `index` of the object's virtual table; null for a null
// object, a null table or an empty slot.
template <typename Function>
Function slot(const void* object, int index) {
  if (object == nullptr) return nullptr;
  const void* table = pointer(object, 0);
  if (table == nullptr) return nullptr;
  return std::bit_cast<Function>(pointer(table, static_cast<std::size_t>(index) * sizeof(void*)));
}

// The game's functions take their object as a mutable `this`.
inline void* self(const void* object) { return const_cast<void*>(object); }

// Counts the game keeps beside its arrays are never trusted to bound a walk alone.
inline constexpr std::uint32_t kMaxArrayEntries = 1u << 16;
inline constexpr std::uint32_t kMaxAgentViews = 1u << 20;

// The agent-view table: an array of views indexed by agent id, and its length.
inline constexpr std::size_t kAgentViewArray = 0x70;
inline constexpr std::size_t kAgentViewCount = 0x7C;

// How many views the table holds, never more than kMaxAgentViews; 0 without a table.
inline std::uint32_t agentViewCount(const void* views) {
  if (views == nullptr || pointer(views, kAgentViewArray) == nullptr) return 0;
  const std::uint32_t count = field<std::uint32_t>(views, kAgentViewCount);
  return count < kMaxAgentViews ? count : kMaxAgentViews;
}

// The view at an index, or null past the table's end or for an empty entry.
inline const void* agentView(const void* views, std::uint32_t index) {
  if (index >= agentViewCount(views)) return nullptr;
  return pointer(pointer(views, kAgentViewArray), std::size_t{index} * sizeof(void*));
}

}  // namespace tsn::game::reads
