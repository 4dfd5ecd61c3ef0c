#include "encounters/kitty_golem/scheduler.h"

#include <algorithm>

#include "core/log.h"

namespace tsn::kitty_golem {
namespace {

constexpr float kHighlightMs = 250.0f;

struct Candidates {
  std::int32_t priority = 0;
  std::vector<AttackEntry*> entries;
};

float msOf(std::int32_t a, std::int32_t b, std::int32_t c) {
  return static_cast<float>(static_cast<std::int64_t>(a) + b + c);
}

}  // namespace

void tickTimers(std::vector<AttackEntry>& entries, ChannelWaits& waits, float dtMs) {
  for (auto& [channel, wait] : waits) wait = std::max(wait - dtMs, 0.0f);
  for (AttackEntry& entry : entries) entry.cooldownMs = std::max(entry.cooldownMs - dtMs, 0.0f);
}

std::vector<AttackEntry*> pickAttacks(std::vector<AttackEntry>& entries, ChannelWaits& waits,
                                      float healthPercent, std::mt19937& engine) {
  std::map<std::int32_t, Candidates> channels;
  for (AttackEntry& entry : entries) {
    if (!entry.attack) continue;
    const Timing& t = entry.attack->timing();
    const float wait = waits.try_emplace(t.channel, kFirstPickMs).first->second;
    const bool ready = t.enabled && wait <= 0.0f && static_cast<float>(t.hp_end_percent) <= healthPercent &&
                       healthPercent <= static_cast<float>(t.hp_start_percent) &&
                       (t.max_times == 0 || entry.picks < t.max_times) && entry.cooldownMs <= 0.0f;
    if (!ready) continue;
    Candidates& kept = channels[t.channel];
    if (kept.entries.empty() || t.priority > kept.priority) {
      kept.priority = t.priority;
      kept.entries.assign(1, &entry);
    } else if (t.priority == kept.priority) {
      kept.entries.push_back(&entry);
    }
  }

  std::vector<AttackEntry*> picked;
  for (auto& [channel, kept] : channels) {
    std::uniform_int_distribution<std::size_t> among(0, kept.entries.size() - 1);
    AttackEntry* entry = kept.entries[among(engine)];
    const Timing& t = entry->attack->timing();
    waits[channel] = msOf(t.telegraph_ms, t.stagger_ms, t.aftercast_ms);
    entry->cooldownMs = msOf(t.telegraph_ms, t.stagger_ms, t.cooldown_ms);
    ++entry->picks;
    picked.push_back(entry);
  }
  return picked;
}

std::size_t advanceWave(Wave& wave, float dtMs, const Placing& placing, std::mt19937& engine) {
  const std::size_t first = wave.items.size();
  wave.elapsedMs += dtMs;
  while (!wave.ended && wave.placed < wave.count && wave.itemTime(wave.placed) <= wave.elapsedMs) {
    const float appearMs = wave.itemTime(wave.placed);
    const std::vector<Area> areas = wave.attack->placeItem(wave, wave.placed, placing, engine);
    if (areas.empty()) {
      log::debugFormat("Kitty Golem: one of the {} left out, with no room for it", wave.attack->name());
    }
    for (const Area& area : areas) wave.items.push_back({area, appearMs, false});
    ++wave.placed;
  }
  return first;
}

void dropFinishedWaves(std::vector<Wave>& waves) {
  std::erase_if(waves, [](const Wave& wave) { return wave.alpha <= 0.0f || wave.attack->isWaveOver(wave); });
}

void moveHighlights(std::vector<AttackEntry>& entries, const std::vector<Wave>& waves, float dtMs) {
  for (AttackEntry& entry : entries) {
    const bool live = std::any_of(waves.begin(), waves.end(), [&](const Wave& wave) {
      return wave.attack == entry.attack && !wave.ended;
    });
    const float step = dtMs / kHighlightMs;
    entry.highlight = std::clamp(entry.highlight + (live ? step : -step), 0.0f, 1.0f);
  }
}

}  // namespace tsn::kitty_golem
