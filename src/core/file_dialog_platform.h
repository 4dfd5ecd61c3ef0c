#pragma once
// What the file dialogs ask of the system, as a table of calls. The build's own
// layer is file_dialog_win.cpp, over the COM item dialogs (file_dialog_native.cpp
// has no dialogs and answers no path); tests hand their own.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_dialog.h"

namespace tsn::file_dialog::detail {

enum class Kind { Open, Save };

// One dialog as the layer shows it.
struct Request {
  Kind kind = Kind::Open;
  std::vector<Filter> filters;
  std::optional<std::string> defaultName;  // none: no suggested name
};

struct Layer {
  // Shows the dialog on the calling thread and blocks until it ends: the chosen
  // path, or none for a cancel or a failure. Once the dialog's window exists, it
  // calls windowOpened with it, on the same thread.
  std::optional<std::filesystem::path> (*show)(const Request& request);
  // Asks that window to close as a Cancel, answering No to a question it has
  // open. From any thread; it does not wait, and may be asked again.
  void (*close)(void* window);
};

// The build's own layer.
const Layer& platformLayer();
// A test's layer in place of the build's (null gives the build's back). Only
// while no dialog job is queued or running.
void useLayer(const Layer* layer);

// From the layer: the window of the dialog being shown now exists. A stop that
// came first has it closed at once.
void windowOpened(void* window);

// How long stop waits for the window of a dialog that is starting to show. The
// dialog is closed when its window appears later too; the wait only keeps the
// close in the order of the stop.
inline constexpr std::chrono::milliseconds kWindowWait{2000};
// How long stop keeps asking an open dialog to close, and how often.
inline constexpr std::chrono::milliseconds kCloseWait{5000};
inline constexpr std::chrono::milliseconds kCloseRetry{200};

// The system's patterns for a filter's spec: "json" → "*.json", "a,b" → "*.a;*.b".
std::string patterns(std::string_view spec);
// The first extension of the first filter, appended to a name typed without one.
std::string defaultExtension(const std::vector<Filter>& filters);

}  // namespace tsn::file_dialog::detail
