#pragma once
// The one hand-over from the game's threads to an encounter's update. An effect
// callback runs on whichever game thread plays the effect, at any moment of the
// frame, and must not touch the fight: it copies what it saw into a small record
// and pushes it here; the encounter's update drains the queue on the render
// thread and handles the records in the order their pushes claimed positions.
//
// A bounded multi-producer, single-consumer ring of sequence-numbered cells:
// producers claim a position with one compare-exchange, the consumer needs no
// read-modify-write at all. A full queue drops the newest record at once, so a
// game thread never waits. Nothing allocates after construction but the error
// line of a dropped record.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "core/log.h"

namespace tsn {

template <typename Event, std::size_t N>
class GameEventQueue {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "the ring's index is taken with a mask");
  static_assert(std::is_trivially_copyable_v<Event>, "a record is copied byte for byte across threads");
  static_assert(std::is_default_constructible_v<Event>, "free cells hold the default record");

 public:
  // The name must outlive the queue; it is only read for the full-queue line.
  explicit GameEventQueue(const char* name) : name_(name) {
    for (std::size_t i = 0; i < N; ++i) {
      cells_[i].sequence.store(i, std::memory_order_relaxed);
      cells_[i].event = Event{};
    }
  }
  GameEventQueue(const GameEventQueue&) = delete;
  GameEventQueue& operator=(const GameEventQueue&) = delete;

  // Any thread. False, with the error line, when the record was dropped for a
  // full queue; the records already queued stay.
  bool push(const Event& event) {
    const std::optional<std::uint64_t> position = claim();
    if (!position) return false;
    publish(*position, event);
    return true;
  }

  // The owner's render thread only: hands each ready record, oldest first, to
  // the handler as a reference into its cell, then frees the cell. A claimed
  // position not yet published holds back everything after it until the next
  // drain.
  template <typename Handler>
  void drain(Handler&& handler) {
    std::uint64_t r = read_;
    for (;;) {
      Cell& cell = cells_[r & kMask];
      if (cell.sequence.load(std::memory_order_acquire) != r + 1) break;
      handler(static_cast<const Event&>(cell.event));
      cell.sequence.store(r + N, std::memory_order_release);
      ++r;
    }
    read_ = r;
  }

  // The two halves of a push, apart so that a test can hold a claim open. The
  // position claimed, or none (with the error line) when the queue is full.
  std::optional<std::uint64_t> claim() {
    // A stale position only costs a retry.
    std::uint64_t position = write_.load(std::memory_order_relaxed);
    for (;;) {
      const Cell& cell = cells_[position & kMask];
      const auto d = static_cast<std::int64_t>(cell.sequence.load(std::memory_order_acquire) - position);
      if (d == 0) {
        if (write_.compare_exchange_weak(position, position + 1, std::memory_order_seq_cst,
                                         std::memory_order_relaxed)) {
          return position;
        }
      } else if (d < 0) {
        log::errorFormat("{}: an event of the game's dropped, its queue full", name_);
        return std::nullopt;
      } else {
        position = write_.load(std::memory_order_relaxed);
      }
    }
  }
  // Writes the record into the claimed position's cell and hands it to the consumer.
  void publish(std::uint64_t position, const Event& event) {
    Cell& cell = cells_[position & kMask];
    cell.event = event;
    cell.sequence.store(position + 1, std::memory_order_release);
  }

  // The sequence number a cell holds now: for the queue's own checks.
  std::uint64_t sequenceOf(std::size_t cell) const { return cells_[cell & kMask].sequence.load(std::memory_order_acquire); }
  static constexpr std::size_t capacity() { return N; }

 private:
  static constexpr std::uint64_t kMask = N - 1;

  struct Cell {
    std::atomic<std::uint64_t> sequence{0};
    Event event{};
  };
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "a producer never waits on a lock");

  const char* name_;
  std::array<Cell, N> cells_;
  std::atomic<std::uint64_t> write_{0};
  std::uint64_t read_ = 0;
};

}  // namespace tsn
