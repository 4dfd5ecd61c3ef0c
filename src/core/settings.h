#pragma once
// settings.json: every user setting in one file in the addon's folder. Read once
// at load, turned from the old flat layout into version 2 when needed, handed out
// member by member to the module that owns it, and written whole at save through
// a temporary file, so a reader only ever sees the old file or the whole new one.
//
// Values are read tolerantly: a missing key or a value of another kind keeps the
// owner's current value, and each owner clamps what it read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tsn::settings {

using Json = nlohmann::json;

// A top-level member of settings.json and the module that owns it. A row without
// functions has no owner in this build yet: its member is carried over unchanged
// from the file that was read, so that a save never drops what the user had.
struct MemberOwner {
  const char* key;
  void (*read)(const Json& member);
  void (*write)(Json& member);
};
// The rows in the order load hands members out and save gathers them. The owners
// live on every floor, so the spine hands the table in at load; the span must
// outlive every load and save.
void setOwners(std::span<const MemberOwner> owners);

// Reads settings.json from the addon's folder and hands each member to its owner.
// A file that does not read is set aside as settings.json.unreadable (then
// settings.json.unreadable.2, .3, ...: a copy kept earlier is never replaced).
// A file read only in part (no object at its top, a flat file with keys the old
// layout never had, another version, or a member its owner could not take whole)
// stays, and a copy of its bytes is kept as settings.json.partly-read (.2, ...)
// before any save replaces it. When a file can be neither read nor kept, this
// load saves nothing over it.
void load();
// Gathers every owner's member and writes settings.json whole.
void save();
// For an owner's reader, during load: its member held what it could not take
// (the reason, for the log), so the file is kept aside before a save replaces it.
void keepAside(std::string_view why);

// What a JSON file may be before it is refused unread: a file is outside input,
// and a deep enough document would overflow the stack of whatever walks it.
inline constexpr std::uintmax_t kMaxJsonBytes = 16u * 1024u * 1024u;
inline constexpr int kMaxJsonDepth = 64;

// Why readJsonFile left an error text.
enum class ReadFailure {
  None,
  Unreadable,  // there, but it could not be opened or read
  TooLarge,    // larger than kMaxJsonBytes
  TooDeep,     // nesting deeper than kMaxJsonDepth
  NotJson,     // does not parse
  NotAnObject, // parses, but its top level is no object: no error text, an empty object
};

// The file's top-level object; an empty object when the file is missing, not an
// object or does not read. Only a file that is there and does not read leaves a
// text in error, and the reason in failure (when asked). The bounds are kept
// while reading and parsing, before anything is built past them.
// The file's bytes go to bytes (when asked) whenever they parsed.
Json readJsonFile(const std::filesystem::path& path, std::string& error, ReadFailure* failure = nullptr,
                  std::string* bytes = nullptr);
// An object without a "version" key is of the flat layout and is rebuilt as
// version 2; anything else comes back unchanged.
Json migrate(const Json& value);
// A copy of object[key] when that is an object, else an empty object.
Json member(const Json& object, std::string_view key);

struct WriteResult {
  std::uint32_t error = 0;  // the system's error code, 0 on success
  std::size_t bytesWritten = 0;
};
// Dumps the value (sorted keys, TAB indent, UTF-8, invalid UTF-8 as U+FFFD, final
// newline) into a temporary file beside the target, then moves it onto the target.
// An existing target is replaced only when replace is true.
// A dump past kMaxJsonBytes is written compact instead, and refused with the
// system's "file too large" when even that is past it: a file is never written
// that its reader would refuse.
WriteResult writeJsonFile(const std::filesystem::path& target, const Json& value, bool replace);
// The same write of a text as it is.
WriteResult writeTextFile(const std::filesystem::path& target, std::string_view text, bool replace);

// A JSON number (signed, unsigned or floating; a boolean as 0 or 1) for a 32-bit
// field: saturated at the field type's ends before converting, a fraction
// truncated toward zero. None for NaN and for any other type. Every reader of a
// 32-bit integer field uses it; the owner then clamps to its own range.
std::optional<std::int32_t> saturatingInt32(const Json& value);
std::optional<std::uint32_t> saturatingUint32(const Json& value);

// The tolerant readers. Numbers (and booleans, as 0 or 1) convert to the out type
// (the integer readers through the saturating conversions above).
void readInt(const Json& object, std::string_view key, std::int32_t& out);
void readFloat(const Json& object, std::string_view key, float& out);
void readBool(const Json& object, std::string_view key, bool& out);
void readUnsigned(const Json& object, std::string_view key, std::uint32_t& out);
void readString(const Json& object, std::string_view key, std::string& out);

// ---------------------------------------------------------------------------
// The file system calls of reading and writing settings.json and of setting a bad
// file aside, in one
// table so that a test can make any one of them fail. Each returns the system's
// error code, 0 on success. A handle is the platform's file handle, opaque here.
// ---------------------------------------------------------------------------
struct FileCalls {
  // Makes an empty file with a unique "tsn" name in the folder and closes it.
  std::uint32_t (*createTemporary)(const std::filesystem::path& folder, std::filesystem::path& file);
  // Opens an existing file for writing, unshared, truncating it.
  std::uint32_t (*open)(const std::filesystem::path& file, std::intptr_t& handle);
  std::uint32_t (*write)(std::intptr_t handle, const char* data, std::size_t size, std::size_t& written);
  // Down to the disk, not only to the system's cache.
  std::uint32_t (*flush)(std::intptr_t handle);
  std::uint32_t (*close)(std::intptr_t handle);
  // Renames within a folder; an existing target is replaced only when replace is true.
  std::uint32_t (*move)(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
  std::uint32_t (*remove)(const std::filesystem::path& file);
  // The whole file, or its first maxBytes + 1 bytes when it is longer; opened
  // sharing reads, writes and deletes with whoever else holds it.
  std::uint32_t (*read)(const std::filesystem::path& file, std::size_t maxBytes, std::string& text);
};
const FileCalls& systemFileCalls();
const FileCalls& fileCalls();
void setFileCalls(const FileCalls& calls);
// The system's text for an error code of these calls.
std::string systemErrorText(std::uint32_t error);
// Whether the error is the system's answer to a move onto a target that exists
// and may not be replaced.
bool isTargetExistsError(std::uint32_t error);
// The system's code for running out of memory, for a text too big to build.
std::uint32_t outOfMemoryError();
// The system's code for a file too large to be written.
std::uint32_t fileTooLargeError();

}  // namespace tsn::settings
