/*
 * Brackets each section with two timestamps in the current slot, then turns the tick differences
 * of a finished frame into milliseconds per moment. A slot goes from filling to waiting and
 * becomes free again only once all its queries could be read. beginSection and endSection fill the
 * slot at current_, while collect closes it, polls the slots and moves on. One flag marks an open
 * section for the whole timer, so sections cannot nest.
 */
#include "core/gpu_timer.h"

namespace tsn::perf {

void GpuTimer::beginSection(int moment, ID3D11DeviceContext* context) {
  if (!enabled_ || context == nullptr || sectionOpen_) return;
  Slot& slot = slots_[static_cast<std::size_t>(current_)];
  if (slot.waiting) return;
  if (slot.disjoint == nullptr) slot.disjoint = queries_->createDisjoint(context);
  // Pairs made in earlier frames are reused first: with three pairs held, a used of 2 takes the
  // third, and a used of 3 makes a fourth.
  if (slot.used == slot.sections.size()) {
    // The only allocation of the timer: a frame with more sections than before.
    GpuQuery* begin = queries_->createTimestamp(context);
    GpuQuery* end = begin != nullptr ? queries_->createTimestamp(context) : nullptr;
    if (begin != nullptr && end != nullptr) {
      slot.sections.push_back({moment, begin, end});
    } else if (begin != nullptr) {
      // One timestamp alone measures nothing, so half a pair is given back instead of kept.
      queries_->release(begin);
    }
  }
  if (slot.disjoint == nullptr || slot.used >= slot.sections.size()) return;
  // The disjoint query opens with the frame's first section, so a frame without sections leaves
  // its slot unbegun and closeFrame passes it by.
  if (!slot.begun) {
    queries_->begin(context, slot.disjoint);
    slot.begun = true;
  }
  Section& section = slot.sections[slot.used];
  section.moment = moment;
  // A timestamp query has no Begin in Direct3D 11; ending it is what records the time.
  queries_->end(context, section.begin);
  sectionOpen_ = true;
}

void GpuTimer::endSection(ID3D11DeviceContext* context) {
  if (!sectionOpen_ || context == nullptr) return;
  Slot& slot = slots_[static_cast<std::size_t>(current_)];
  queries_->end(context, slot.sections[slot.used].end);
  ++slot.used;
  sectionOpen_ = false;
}

void GpuTimer::closeFrame(ID3D11DeviceContext* context) {
  Slot& slot = slots_[static_cast<std::size_t>(current_)];
  if (!slot.begun || context == nullptr) return;
  queries_->end(context, slot.disjoint);
  slot.begun = false;
  slot.waiting = true;
}

bool GpuTimer::readSlot(int index, ID3D11DeviceContext* context) {
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (!slot.waiting || context == nullptr) return false;
  std::uint64_t frequency = 0;
  bool disjoint = true;
  if (!queries_->readDisjoint(context, slot.disjoint, frequency, disjoint)) return false;
  const bool valid = !disjoint && frequency > 0;

  // Summed aside: a slot that is not ready yet must not wipe the figures of
  // the frame read before it.
  std::array<float, kMoments> ms{};
  std::uint32_t timed = 0;
  for (std::size_t i = 0; i < slot.used; ++i) {
    const Section& section = slot.sections[i];
    std::uint64_t begin = 0, end = 0;
    if (!queries_->readTimestamp(context, section.begin, begin) ||
        !queries_->readTimestamp(context, section.end, end)) {
      // The slot stays waiting with its used count intact, so a later collect reads it again from
      // the first section.
      return false;
    }
    // Ticks over ticks per second, times 1000: 50,000 ticks at 25,000,000 per second add 2 ms.
    // Sections of the same moment add up.
    if (valid && end >= begin && section.moment >= 0 && section.moment < kMoments) {
      ms[static_cast<std::size_t>(section.moment)] +=
          static_cast<float>(static_cast<double>(end - begin) / static_cast<double>(frequency) * 1000.0);
      timed |= 1u << section.moment;
    }
  }
  // A disjoint frame frees its slot too, but its figures are dropped and the previous ones stay.
  slot.waiting = false;
  slot.used = 0;
  if (valid) {
    momentMs_ = ms;
    timedMoments_ = timed;
  }
  return valid;
}

std::span<const GpuTimer::Reading> GpuTimer::collect(ID3D11DeviceContext* context) {
  closeFrame(context);
  std::size_t read = 0;
  for (int i = 1; i <= kSlots; ++i) {
    // With current_ at 2 the order is 3, 0, 1, 2, which ends on the slot just closed.
    if (!readSlot((current_ + i) % kSlots, context)) continue;
    // Each frame keeps its own moments: the next slot read replaces the timer's.
    Reading& reading = readings_[read++];
    reading.total = 0.0f;
    for (float ms : momentMs_) reading.total += ms;
    reading.momentMs = momentMs_;
    reading.timedMoments = timedMoments_;
  }
  current_ = (current_ + 1) % kSlots;
  return std::span<const Reading>(readings_.data(), read);
}

void GpuTimer::release() {
  for (Slot& slot : slots_) {
    if (slot.disjoint != nullptr) queries_->release(slot.disjoint);
    for (const Section& section : slot.sections) {
      queries_->release(section.begin);
      queries_->release(section.end);
    }
    slot = Slot{};
  }
  sectionOpen_ = false;
  momentMs_.fill(0.0f);
  timedMoments_ = 0;
  current_ = 0;
}

}  // namespace tsn::perf
