#include "core/file_dialog.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <utility>

#include "core/file_dialog_platform.h"
#include "core/log.h"
#include "core/text.h"
#include "core/thread_pool.h"

namespace tsn::file_dialog {
namespace {

using Answer = std::optional<std::filesystem::path>;

// Render thread only.
std::future<Answer> pendingDialog;
std::string pendingKey;

std::atomic<const detail::Layer*> testLayer{nullptr};

const detail::Layer& layer() {
  const detail::Layer* replaced = testLayer.load();
  return replaced != nullptr ? *replaced : detail::platformLayer();
}

// The dialog on screen, shared by the worker that shows it and the stop on the
// host's thread.
std::mutex showMutex;
std::condition_variable windowChanged;
bool showing = false;
void* openWindow = nullptr;
// Set by stop until the next accepted request: a job the pool still starts
// shows nothing, and a window that appears late is closed at once.
bool closing = false;

bool beginShowing() {
  std::lock_guard lock(showMutex);
  if (closing) return false;
  showing = true;
  openWindow = nullptr;
  return true;
}

void endShowing() {
  {
    std::lock_guard lock(showMutex);
    showing = false;
    openWindow = nullptr;
  }
  windowChanged.notify_all();
}

// The job on a pool worker. It catches everything itself, so its future only
// ever holds an answer (or a broken promise when the pool dropped it unrun).
Answer showDialog(const DialogFunction& dialog) {
  if (!beginShowing()) return std::nullopt;
  Answer chosen;
  try {
    chosen = dialog();
  } catch (const std::exception& e) {
    log::errorFormat("The file dialog failed, so no file was chosen: {}", e.what());
  } catch (...) {
    log::error("The file dialog failed, so no file was chosen.");
  }
  endShowing();
  return chosen;
}

std::vector<std::string_view> extensions(std::string_view spec) {
  std::vector<std::string_view> found;
  while (!spec.empty()) {
    const std::string_view extension = text::takePiece(spec, ',');
    if (!extension.empty()) found.push_back(extension);
  }
  return found;
}

// The request shown by the layer in use when the job runs.
void runLayerDialog(std::string_view key, detail::Request request) {
  runDialog(key, [request = std::move(request)] { return layer().show(request); });
}

}  // namespace

namespace detail {

void useLayer(const Layer* replacement) { testLayer.store(replacement); }

void windowOpened(void* window) {
  {
    std::lock_guard lock(showMutex);
    if (!showing || openWindow != nullptr) return;
    openWindow = window;
    // The layer's close only posts, so it may run under the lock.
    if (closing) layer().close(window);
  }
  windowChanged.notify_all();
}

std::string patterns(std::string_view spec) {
  std::string joined;
  for (const std::string_view extension : extensions(spec)) {
    if (!joined.empty()) joined += ';';
    joined += "*.";
    joined += extension;
  }
  return joined;
}

std::string defaultExtension(const std::vector<Filter>& filters) {
  if (filters.empty()) return {};
  const std::vector<std::string_view> first = extensions(filters.front().spec);
  return first.empty() ? std::string() : std::string(first.front());
}

}  // namespace detail

void requestOpenFile(std::string_view key, std::vector<Filter> filters) {
  runLayerDialog(key, {detail::Kind::Open, std::move(filters), std::nullopt});
}

void requestSaveFile(std::string_view key, std::string_view defaultName, std::vector<Filter> filters) {
  detail::Request request{detail::Kind::Save, std::move(filters), std::nullopt};
  if (!defaultName.empty()) request.defaultName = std::string(defaultName);
  runLayerDialog(key, std::move(request));
}

bool isDialogRunning() {
  return pendingDialog.valid() &&
         pendingDialog.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

std::optional<std::filesystem::path> takeResult(std::string_view key) {
  if (!pendingDialog.valid() || isDialogRunning() || key != pendingKey) return std::nullopt;
  std::future<Answer> answered = std::move(pendingDialog);
  try {
    return answered.get();
  } catch (...) {
    // A job dropped unrun, or anything else its future holds: no path, and
    // nothing is rethrown on the render thread.
    return std::nullopt;
  }
}

void runDialog(std::string_view key, DialogFunction dialog) {
  if (isDialogRunning()) return;
  {
    std::lock_guard lock(showMutex);
    closing = false;
  }
  try {
    pendingKey = std::string(key);
    pendingDialog = thread_pool::run([dialog = std::move(dialog)] { return showDialog(dialog); });
  } catch (const std::exception& e) {
    pendingDialog = {};
    log::errorFormat("The file dialog could not be started: {}", e.what());
  }
}

void stop() {
  std::unique_lock lock(showMutex);
  closing = true;
  if (!showing) return;
  if (!windowChanged.wait_for(lock, detail::kWindowWait,
                              [] { return openWindow != nullptr || !showing; })) {
    log::error(
        "The file dialog had not opened its window in time; it is closed as soon as it does, and the "
        "unload waits for that.");
    return;
  }
  // Asked again until the dialog has ended: a question it raises (replace the
  // file?) keeps it open, and one that comes up just now is answered only once
  // it is there.
  const auto giveUp = std::chrono::steady_clock::now() + detail::kCloseWait;
  while (showing && std::chrono::steady_clock::now() < giveUp) {
    layer().close(openWindow);
    windowChanged.wait_for(lock, detail::kCloseRetry, [] { return !showing; });
  }
  if (showing) {
    log::error("The file dialog would not close, so the unload waits until it is closed by hand.");
  }
}

}  // namespace tsn::file_dialog
