#pragma once
// The golem's circles, scattered round the arena centre, as two kinds of one
// class: red circles ("reds"), which hurt whoever stands in one as it goes
// off and spread out from the attack's other circles still telegraphing, and
// greens ("greens"), one of which the player must stand in as they go off,
// kept clear of harmful items going off about the same time.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_json.h"

namespace tsn::kitty_golem {

class Circles final : public Attack {
 public:
  struct Settings : Attack::Settings {
    float radius_min = 20.0f;
    float radius_max = 120.0f;
    float scatter = 1000.0f;  // how far from the arena centre a circle's centre may land
    std::int32_t count = 75;  // circles per wave
    // Reds only: the least edge-to-edge gap to the attack's other circles;
    // below zero, how far they may overlap.
    float gap = 0.0f;
  };
  // The defaults of each kind: reds (Harmful) or greens (Green).
  static Settings defaults(int kind);

  Circles(std::string name, std::string typeKey, int kind, Settings settings);

  const char* name() const override { return name_.c_str(); }
  const char* typeKey() const override { return typeKey_.c_str(); }
  void drawIcon() const override;
  int kind() const override { return kind_; }
  // Reds take no part in the clearance rule: they may land over a green.
  bool checksClearance() const override { return kind_ == Green; }
  const Attack::Settings& settings() const override { return values; }
  Attack::Settings& settings() override { return values; }
  Json settingsToJson() const override;
  void settingsFromJson(const Json& value) override;
  void drawEditor() override;
  void startWave(Wave& wave, const Placing& placing, std::mt19937& engine) override;
  // Of 30 tries, the circle farthest from the attack's circles still
  // telegraphing; none when a red keeps no gap or a green finds no clear try.
  // Every try is drawn, so each item takes 1 + 60 draws of the engine.
  void placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                 std::vector<Area>& areas) override;

  Settings values;

 private:
  std::string name_;
  std::string typeKey_;
  int kind_;
};

Json writeCirclesSettings(const Circles::Settings& settings);
bool readCirclesSettings(const Json& object, Circles::Settings& settings);
// Greens place their whole wave at once: their stagger becomes 0.
void clampCirclesSettings(Circles::Settings& settings, int kind);

}  // namespace tsn::kitty_golem
