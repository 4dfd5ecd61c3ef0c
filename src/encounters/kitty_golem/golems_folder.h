#pragma once
// Saved golem encounters: golem documents in a "golems" folder inside the
// addon's folder, one encounter a file, each named after its title. Users copy,
// rename, delete and share these files by hand, so the folder is listed afresh
// on demand, a file's name wins over the title stored in it, and a write never
// replaces a file unless asked to.
//
// Every operation takes its folder or path. A failure is thrown as a
// GolemFileError whose text is for the user; nothing here logs. The file work
// never runs on the render thread: the editor starts the tasks at the end, each
// on a pool worker with its own copies of the path and the document, and
// applies what a task read on the render thread.

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tsn::kitty_golem {

struct GolemFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The addon's folder joined with "golems"; empty when the addon has no folder,
// which every operation on it then refuses (never a folder beside the game's).
std::filesystem::path golemsFolder();

// Makes the folder and any missing parent.
void ensureGolemsFolder(const std::filesystem::path& folder);

// The folder's golem files (not its subfolders), in compareGolemFiles order.
std::vector<std::filesystem::path> listGolemFiles(const std::filesystem::path& folder);
// By file name lowered code unit by code unit (UTF-16, by one case table of
// ours, the same in every build), then by the whole path.
bool compareGolemFiles(const std::filesystem::path& a, const std::filesystem::path& b);

// The file name (UTF-8) an encounter of that title is saved under: one plain
// name, never a path, never a device's name, ending in ".json".
std::string fileNameForTitle(std::string_view title);
// That name inside the folder.
std::filesystem::path savePathFor(const std::filesystem::path& folder, std::string_view title);

// The file's document, its "title" the file's stem when its name is not what
// the stored title would give (a copied or renamed file takes its new name).
nlohmann::json readGolemFile(const std::filesystem::path& path);
// Written whole through a temporary file beside it. False, and nothing changed,
// when a file of that name exists and may not be replaced.
bool writeGolemFile(const std::filesystem::path& path, const nlohmann::json& document, bool replace);
// Shows the folder in the system's file browser.
void openGolemsFolder(const std::filesystem::path& folder);

// What shows the folder; a test puts its own in. Null puts the system's back.
using ShellOpen = bool (*)(const std::wstring& target);
void useShellOpen(ShellOpen open);

// ---------------------------------------------------------------------------
// The background tasks: each runs on a pool worker, and its future holds the
// result or the GolemFileError (a task dropped at the pool's stop leaves a
// broken promise).
// ---------------------------------------------------------------------------

// The document of a golem file, or of any file the user picked.
std::future<nlohmann::json> startRead(std::filesystem::path path);
// Written to a path the user chose, replacing; the document that was written.
std::future<nlohmann::json> startExport(std::filesystem::path path, nlohmann::json document);
// Written into the folder under its title's file name: false when that file
// exists (the editor then asks), true when written.
std::future<bool> startSave(std::filesystem::path folder, nlohmann::json document);
// As save, replacing the file.
std::future<bool> startReplace(std::filesystem::path folder, nlohmann::json document);
std::future<std::vector<std::filesystem::path>> startList(std::filesystem::path folder);
std::future<void> startOpenFolder(std::filesystem::path folder);

}  // namespace tsn::kitty_golem
