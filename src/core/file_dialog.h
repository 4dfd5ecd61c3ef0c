#pragma once
// The system's open and save dialogs, kept off the render thread. A native dialog
// is modal and blocks the thread that shows it, so each one runs as a pool job
// and the requester polls for the answer once a frame. Only one dialog exists at
// a time, and its answer carries the key of whoever asked, so that a requester
// only ever takes its own answer.
//
// Requests, isDialogRunning and takeResult run on the render thread, which alone
// touches the pending answer. stop runs on the host's thread at unload, before
// the pool stops.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsn::file_dialog {

// One file-type filter of a dialog.
struct Filter {
  std::string name;  // shown to the user, e.g. "JSON"
  std::string spec;  // the extensions it admits, comma-separated, without dots: "json", "png,jpg"
};

// An open-file dialog with the filters, no default folder and no owner window.
void requestOpenFile(std::string_view key, std::vector<Filter> filters);
// A save-file dialog with the filters, no default folder, the default file name
// (none when it is empty) and no owner window. Replacing a file asks first.
void requestSaveFile(std::string_view key, std::string_view defaultName, std::vector<Filter> filters);

// True while a dialog job has been started and its answer is not ready.
bool isDialogRunning();

// The chosen path, once, for the key that asked. Nothing while the answer is not
// ready, for another key, for a cancel, and for a dialog that failed or never ran.
std::optional<std::filesystem::path> takeResult(std::string_view key);

// Shows one dialog on the calling worker: the chosen path, or none.
using DialogFunction = std::function<std::optional<std::filesystem::path>()>;
// Starts the dialog as a pool job under the key, unless a dialog is running:
// then the request is dropped and nothing is reported. An answer that nobody
// took is discarded.
void runDialog(std::string_view key, DialogFunction dialog);

// Closes a dialog still open as a Cancel, so that the unload never waits for the
// user, and refuses any dialog job the pool still starts. At unload, just before
// the pool stops.
void stop();

}  // namespace tsn::file_dialog
