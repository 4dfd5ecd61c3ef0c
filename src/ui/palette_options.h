#pragma once
// The options section of the mechanic colours and the accessibility values.

namespace tsn::palette {

// "Accessibility and colours", remembered under the id "colorblind". Changes
// apply at once and reach settings.json at the next save.
void drawOptions();

}  // namespace tsn::palette
