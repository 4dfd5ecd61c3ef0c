#pragma once
// On-screen notices raised by the log's noting calls.

namespace tsn::notices {

// Also picks the notice's colour: note white, warning orange, miss red.
enum class Kind : int { Note = 0, Warning = 1, Miss = 2 };

}  // namespace tsn::notices

namespace tsn::notices {

// Draws the notices on screen (the last drawing moment).
void draw();

}  // namespace tsn::notices
