#pragma once
// The squad's difficulty: the commander's settings applied to the running encounter.

namespace tsn {
class Encounter;
}

namespace tsn::difficulty {

void sync(Encounter* encounter);

}  // namespace tsn::difficulty
