#include "encounters/kitty_golem/scheduler.h"

#include <algorithm>

#include "core/log.h"

namespace tsn::kitty_golem {
namespace {

constexpr float kHighlightMs = 250.0f;

float msOf(std::int32_t a, std::int32_t b, std::int32_t c) {
  return static_cast<float>(static_cast<std::int64_t>(a) + b + c);
}

}  // namespace

void tickTimers(std::vector<AttackEntry>& entries, ChannelWaits& waits, float dtMs) {
  for (auto& [channel, wait] : waits) wait = std::max(wait - dtMs, 0.0f);
  for (AttackEntry& entry : entries) entry.cooldownMs = std::max(entry.cooldownMs - dtMs, 0.0f);
}

void pickAttacks(std::vector<AttackEntry>& entries, ChannelWaits& waits, float healthPercent, std::mt19937& engine,
                 std::vector<AttackEntry*>& picked) {
  // The candidates first, every entry's channel entered on the way.
  std::vector<AttackEntry*>& ready = picked;
  ready.clear();
  for (AttackEntry& entry : entries) {
    if (!entry.attack) continue;
    const Timing& t = entry.attack->timing();
    const float wait = waits.try_emplace(t.channel, kFirstPickMs).first->second;
    if (t.enabled && wait <= 0.0f && static_cast<float>(t.hp_end_percent) <= healthPercent &&
        healthPercent <= static_cast<float>(t.hp_start_percent) &&
        (t.max_times == 0 || entry.picks < t.max_times) && entry.cooldownMs <= 0.0f) {
      ready.push_back(&entry);
    }
  }
  // By channel, each channel's in list order: the entries lie in the list's
  // own order in memory.
  std::sort(ready.begin(), ready.end(), [](const AttackEntry* a, const AttackEntry* b) {
    const std::int32_t channelA = a->attack->timing().channel;
    const std::int32_t channelB = b->attack->timing().channel;
    return channelA != channelB ? channelA < channelB : a < b;
  });

  // One pick a channel, among its candidates of the highest priority. The
  // picks take the place of the candidates already looked at.
  std::size_t kept = 0;
  for (std::size_t first = 0; first < ready.size();) {
    const std::int32_t channel = ready[first]->attack->timing().channel;
    std::size_t end = first;
    std::int32_t priority = ready[first]->attack->timing().priority;
    std::size_t tied = 0;
    for (; end < ready.size() && ready[end]->attack->timing().channel == channel; ++end) {
      const std::int32_t p = ready[end]->attack->timing().priority;
      if (p > priority) {
        priority = p;
        tied = 0;
      }
      if (p == priority) ++tied;
    }
    std::uniform_int_distribution<std::size_t> among(0, tied - 1);
    std::size_t chosen = among(engine);
    AttackEntry* entry = nullptr;
    for (std::size_t i = first; entry == nullptr; ++i) {
      if (ready[i]->attack->timing().priority == priority && chosen-- == 0) entry = ready[i];
    }
    const Timing& t = entry->attack->timing();
    waits[channel] = msOf(t.telegraph_ms, t.stagger_ms, t.aftercast_ms);
    entry->cooldownMs = msOf(t.telegraph_ms, t.stagger_ms, t.cooldown_ms);
    ++entry->picks;
    picked[kept++] = entry;
    first = end;
  }
  picked.resize(kept);
}

std::size_t advanceWave(Wave& wave, float dtMs, const Placing& placing, std::mt19937& engine,
                        std::vector<Area>& areas, int& placementsLeft) {
  const std::size_t first = wave.items.size();
  const float frameStartMs = wave.elapsedMs;
  wave.elapsedMs += dtMs;
  while (!wave.ended && placementsLeft > 0 && wave.placed < wave.count && wave.itemTime(wave.placed) <= wave.elapsedMs) {
    --placementsLeft;
    // An item held back by an earlier frame's budget appears now, with its whole telegraph.
    const float appearMs = std::max(wave.itemTime(wave.placed), frameStartMs);
    areas.clear();
    wave.attack->placeItem(wave, wave.placed, placing, engine, areas);
    if (areas.empty()) {
      log::debugFormat("Kitty Golem: one of the {} left out, with no room for it", wave.attack->name());
    }
    // Every item of a wave comes with as many areas as its first: the wave's
    // room is taken at once, in the frame it starts, not frame by frame.
    if (wave.items.empty()) wave.items.reserve(static_cast<std::size_t>(wave.count) * areas.size());
    for (const Area& area : areas) wave.items.push_back({area, appearMs, false});
    ++wave.placed;
  }
  return first;
}

void dropFinishedWaves(std::vector<Wave>& waves) {
  std::erase_if(waves, [](const Wave& wave) { return wave.alpha <= 0.0f || wave.attack->isWaveOver(wave); });
}

void moveHighlights(std::vector<AttackEntry>& entries, const std::vector<Wave>& waves, float dtMs) {
  // Sorted once a frame: a list of a thousand entries with a thousand waves in
  // flight would otherwise cost a million comparisons a frame. The render
  // thread's one buffer keeps its room.
  static std::vector<const Attack*> live;
  live.clear();
  for (const Wave& wave : waves) {
    if (!wave.ended) live.push_back(wave.attack.get());
  }
  std::sort(live.begin(), live.end());
  for (AttackEntry& entry : entries) {
    const bool isLive = std::binary_search(live.begin(), live.end(), entry.attack.get());
    const float step = dtMs / kHighlightMs;
    entry.highlight = std::clamp(entry.highlight + (isLive ? step : -step), 0.0f, 1.0f);
  }
}

}  // namespace tsn::kitty_golem
