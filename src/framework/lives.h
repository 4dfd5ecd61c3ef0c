#pragma once
// The lives a player has in a fight. Only the calls the encounter base makes
// each frame exist yet; until lives are counted they change nothing.

namespace tsn {

struct LivesSettings {
  int lives = 1;           // 1..10
  float perMinute = 0.0f;  // 0..60
};

class Lives {
 public:
  void regenerate(float dtMs) { (void)dtMs; }
  void update(float dtMs) { (void)dtMs; }
};

}  // namespace tsn
