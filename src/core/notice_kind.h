#pragma once
// What kind of notice a noting call raises. The log passes it to whatever shows
// notices, so it lives beneath both.

namespace tsn::notices {

// Also picks the notice's colour: note white, warning orange, miss red.
enum class Kind : int { Note = 0, Warning = 1, Miss = 2 };

}  // namespace tsn::notices
