#include "core/settings.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "core/bounded_json.h"
#include "core/host.h"
#include "core/log.h"

namespace tsn::settings {
namespace {

// ---------------------------------------------------------------------------
// Members and their owners
// ---------------------------------------------------------------------------

std::span<const MemberOwner> owners;

// The members of ownerless rows as the last load found them (objects only).
// load and save never overlap, so no lock.
Json carried = Json::object();

// Set when this load neither read settings.json whole nor kept a copy of it:
// saving would replace what the user had with what was not read, so nothing is
// saved until the next load.
bool leftAsFound = false;
// Why this load did not take the file whole (empty: it did); the owners add to it.
std::string notTakenWhole;

// ---------------------------------------------------------------------------
// The flat layout of older versions: each old key and its place in version 2
// ---------------------------------------------------------------------------
struct FlatKey {
  const char* oldKey;
  const char* place;
};

constexpr FlatKey kFlatKeys[] = {
    {"open_sections", "/ui/open_sections"},
    {"announcement_x", "/announcements/x"},
    {"announcement_y", "/announcements/y"},
    {"announcement_font_size", "/announcements/font_size"},
    {"colourblind_patterns", "/palette/colourblind_patterns"},
    {"server", "/server/name"},
    {"leaderboard_name", "/leaderboard/name"},
    {"leaderboard_group", "/leaderboard/group"},
    {"leaderboard_window", "/leaderboard/window_shown"},
    {"leaderboard_open_on_personal_best", "/leaderboard/open_on_personal_best"},
    {"leaderboard_encounter", "/leaderboard/encounter"},
    {"escort_sanity_position", "/encounters/escort/sanity_position"},
    {"escort_even_fog", "/encounters/escort/even_fog"},
    {"cairn_arabic_numerals", "/encounters/cairn/arabic_numerals"},
    {"mo_turn_column_px", "/encounters/mursaat_overseer/turn_column_px"},
    {"mo_board_edge_opacity", "/encounters/mursaat_overseer/board_edge_opacity"},
    {"mo_board_inner_opacity", "/encounters/mursaat_overseer/board_inner_opacity"},
    {"kitty_golem", "/encounters/kitty_golem/fight"},
    {"kitty_golem_hearts_x", "/lives_row/x"},
    {"kitty_golem_hearts_y", "/lives_row/y"},
    {"kitty_golem_heart_px", "/encounters/kitty_golem/lives_on_screen/life_px"},
    {"kitty_golem_show_timer", "/encounters/kitty_golem/lives_on_screen/show_timer"},
    {"kitty_golem_flash_percent", "/encounters/kitty_golem/lives_on_screen/flash_percent"},
};

constexpr int kVersion = 2;

FileCalls activeCalls = systemFileCalls();

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path settingsPath(const std::filesystem::path& folder) {
  return folder / "settings.json";
}

constexpr int kMaxKeptCopies = 1000;

// The first free name beside the file with the suffix, numbered after any copy
// kept before (which is never replaced), or the error that stopped the search.
template <typename Keep>
std::uint32_t keepBeside(const std::filesystem::path& path, std::string_view suffix, Keep keep,
                         std::filesystem::path& kept) {
  std::uint32_t error = 0;
  for (int number = 1; number <= kMaxKeptCopies; ++number) {
    kept = path;
    kept += number == 1 ? std::string(suffix) : fmt::format("{}.{}", suffix, number);
    std::error_code ignored;
    if (std::filesystem::exists(kept, ignored)) continue;
    error = keep(kept);
    if (error == 0) return 0;
    // Made meanwhile by someone else: the next number. Any other failure stands.
    if (!std::filesystem::exists(kept, ignored)) return error;
  }
  return error;
}

std::string keptError(std::uint32_t error) {
  return error != 0 ? systemErrorText(error) : fmt::format("{} copies are kept already", kMaxKeptCopies);
}

// A file that does not read would be overwritten by the next save; the user may
// still want what is in it, so it goes beside the new one under a name that says
// why. When it cannot go, it stays where it is, and this load saves nothing.
void setAside(const std::filesystem::path& path) {
  std::filesystem::path aside;
  const std::uint32_t error = keepBeside(
      path, ".unreadable", [&](const std::filesystem::path& to) { return fileCalls().move(path, to, false); }, aside);
  if (error == 0) {
    log::info(fmt::format("the settings.json that would not load is kept as {}", utf8(aside)));
    return;
  }
  leftAsFound = true;
  log::errorFormat(
      "settings.json could not be set aside ({}), so it is left as it is: settings changed until the next "
      "load are not saved.",
      keptError(error));
}

// A file that loaded in part keeps its place until the save replaces it; a copy
// of its bytes goes beside it first, so that what was not taken is not lost.
void keepCopy(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path copy;
  const std::uint32_t error = keepBeside(
      path, ".partly-read",
      [&](const std::filesystem::path& to) { return writeTextFile(to, bytes, false).error; }, copy);
  if (error == 0) {
    log::info(fmt::format("settings.json did not load whole ({}), so a copy of it is kept as {}", notTakenWhole,
                          utf8(copy)));
    return;
  }
  leftAsFound = true;
  log::errorFormat(
      "settings.json did not load whole ({}) and no copy of it could be kept ({}), so it is left as it is: "
      "settings changed until the next load are not saved.",
      notTakenWhole, keptError(error));
}

void noteNotTakenWhole(std::string_view why) {
  if (!notTakenWhole.empty()) notTakenWhole += "; ";
  notTakenWhole += why;
}

const Json* valueAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A number outside the field's range would wrap (4294967296 becoming 0), and a
// floating one outside it has no defined conversion at all: each is held at the
// nearest end first. NaN has no integer and gives none.
template <typename Int>
std::optional<Int> saturating(const Json& value) {
  static_assert(sizeof(Int) <= 4, "the range's ends must be exact doubles");
  constexpr Int low = std::numeric_limits<Int>::min();
  constexpr Int high = std::numeric_limits<Int>::max();
  const auto held = [](auto number) {
    if (std::cmp_less(number, low)) return low;
    if (std::cmp_greater(number, high)) return high;
    return static_cast<Int>(number);
  };
  switch (value.type()) {
    case Json::value_t::boolean: return static_cast<Int>(value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer: return held(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return held(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (std::isnan(number)) return std::nullopt;
      return static_cast<Int>(std::clamp(number, static_cast<double>(low), static_cast<double>(high)));
    }
    default: return std::nullopt;
  }
}

template <typename Int>
void readInteger(const Json& object, std::string_view key, Int& out) {
  const Json* value = valueAt(object, key);
  if (value == nullptr) return;
  if (const std::optional<Int> number = saturating<Int>(*value)) out = *number;
}

}  // namespace

// ---------------------------------------------------------------------------
// Load and save
// ---------------------------------------------------------------------------

void setOwners(std::span<const MemberOwner> table) { owners = table; }

void load() {
  Json file = Json::object();
  leftAsFound = false;
  notTakenWhole.clear();
  std::filesystem::path path;
  std::string bytes;
  // Without a folder there is no file to read; a relative path would read the game's.
  if (const std::filesystem::path folder = host::addonFolder(); !folder.empty()) {
    path = settingsPath(folder);
    std::string error;
    ReadFailure failure = ReadFailure::None;
    const Json read = readJsonFile(path, error, &failure, &bytes);
    if (!error.empty()) {
      log::errorFormat("settings.json would not load, using defaults: {}", error);
      setAside(path);
    } else if (failure == ReadFailure::NotAnObject) {
      noteNotTakenWhole("it holds no object");
    } else if (!read.contains("version")) {
      for (const auto& [key, value] : read.items()) {
        const bool known = std::any_of(std::begin(kFlatKeys), std::end(kFlatKeys),
                                       [&](const FlatKey& row) { return key == row.oldKey; });
        if (!known) {
          noteNotTakenWhole(fmt::format("it has no \"version\", and its \"{}\" is not a setting of that layout", key));
          break;
        }
      }
    } else if (const Json& version = read.at("version"); !version.is_number_integer() || version.get<std::int64_t>() != kVersion) {
      noteNotTakenWhole(fmt::format("it is of version {}, not {}", version.dump(), kVersion));
    }
    file = migrate(read);
  }

  carried = Json::object();
  for (const MemberOwner& owner : owners) {
    Json value = member(file, owner.key);
    if (owner.read == nullptr) {
      const Json* found = valueAt(file, owner.key);
      if (found != nullptr && found->is_object()) carried[owner.key] = std::move(value);
      continue;
    }
    try {
      owner.read(value);
    } catch (const std::exception& e) {
      log::errorFormat("The \"{}\" settings could not be read, so they keep their defaults: {}",
                       owner.key, e.what());
    }
  }
  if (!notTakenWhole.empty() && !path.empty()) keepCopy(path, bytes);
}

void keepAside(std::string_view why) { noteNotTakenWhole(why); }

void save() {
  const std::filesystem::path folder = host::addonFolder();
  if (folder.empty()) {
    log::error("settings.json has no folder to go in, so these settings will not be kept.");
    return;
  }
  // Said once, at load: the file this load could not read stays as it is.
  if (leftAsFound) {
    log::debug("settings.json is left as the load found it, so these settings are not saved");
    return;
  }
  Json file = Json::object();
  file["version"] = kVersion;
  for (const MemberOwner& owner : owners) {
    if (owner.write == nullptr) {
      if (const Json* found = valueAt(carried, owner.key)) file[owner.key] = *found;
      continue;
    }
    try {
      Json value = Json::object();
      owner.write(value);
      file[owner.key] = std::move(value);
    } catch (const std::exception& e) {
      log::errorFormat("The \"{}\" settings could not be gathered, so they will not be kept: {}",
                       owner.key, e.what());
    }
  }
  const WriteResult result = writeJsonFile(settingsPath(folder), file, true);
  if (result.error != 0) {
    log::errorFormat("settings.json could not be saved, so these settings will not be kept: {}",
                     systemErrorText(result.error));
  }
}

// ---------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------

Json readJsonFile(const std::filesystem::path& path, std::string& error, ReadFailure* failure, std::string* bytes) {
  const auto fail = [&](ReadFailure why, std::string text) {
    error = std::move(text);
    if (failure != nullptr) *failure = why;
    return Json::object();
  };
  if (failure != nullptr) *failure = ReadFailure::None;
  std::error_code statusError;
  const std::filesystem::file_status status = std::filesystem::status(path, statusError);
  if (statusError || !std::filesystem::exists(status)) return Json::object();

  const std::string tooLarge = fmt::format("it is larger than {} MiB", kMaxJsonBytes / (1024 * 1024));
  std::error_code sizeError;
  const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
  if (!sizeError && size > kMaxJsonBytes) return fail(ReadFailure::TooLarge, tooLarge);

  std::string text;
  std::uint32_t readError = 0;
  try {
    readError = fileCalls().read(path, kMaxJsonBytes, text);
  } catch (const std::exception&) {
    readError = outOfMemoryError();
  }
  if (readError != 0) {
    return fail(ReadFailure::Unreadable, "the file could not be read: " + systemErrorText(readError));
  }
  json::BoundedRead read = json::readBounded(text, kMaxJsonBytes, kMaxJsonDepth);
  switch (read.refusal) {
    case json::Refusal::None: break;
    case json::Refusal::TooLarge: return fail(ReadFailure::TooLarge, read.reason);
    case json::Refusal::TooDeep: return fail(ReadFailure::TooDeep, read.reason);
    case json::Refusal::NotJson: return fail(ReadFailure::NotJson, read.reason);
  }
  if (bytes != nullptr) *bytes = std::move(text);
  if (!read.value.is_object()) {
    if (failure != nullptr) *failure = ReadFailure::NotAnObject;
    return Json::object();
  }
  return std::move(read.value);
}

Json migrate(const Json& value) {
  if (value.is_object() && value.contains("version")) return value;
  Json result = Json::object();
  result["version"] = kVersion;
  if (!value.is_object()) return result;
  for (const FlatKey& row : kFlatKeys) {
    if (const Json* old = valueAt(value, row.oldKey)) {
      result[Json::json_pointer(row.place)] = *old;
    }
  }
  return result;
}

Json member(const Json& object, std::string_view key) {
  const Json* value = valueAt(object, key);
  return value != nullptr && value->is_object() ? *value : Json::object();
}

WriteResult writeJsonFile(const std::filesystem::path& target, const Json& value, bool replace) {
  std::string text;
  try {
    // The library's default for invalid UTF-8 is to throw; a name cut mid-character
    // must not cost the whole file.
    text = value.dump(1, '\t', false, Json::error_handler_t::replace);
    text += '\n';
    // Its own reader refuses a file past the bound, so such a file is written as
    // compactly as it goes, and not at all when it still would not be read.
    if (text.size() > kMaxJsonBytes) {
      text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      text += '\n';
    }
  } catch (const std::exception&) {
    return {outOfMemoryError(), 0};
  }
  if (text.size() > kMaxJsonBytes) return {fileTooLargeError(), 0};
  return writeTextFile(target, text, replace);
}

WriteResult writeTextFile(const std::filesystem::path& target, std::string_view text, bool replace) {
  WriteResult result;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const FileCalls& calls = fileCalls();

  std::filesystem::path temporary;
  if (const std::uint32_t error = calls.createTemporary(folder, temporary)) {
    result.error = error;
    return result;
  }

  std::intptr_t handle = 0;
  std::uint32_t error = calls.open(temporary, handle);
  const bool opened = error == 0;
  if (error == 0) error = calls.write(handle, text.data(), text.size(), result.bytesWritten);
  if (error == 0) error = calls.flush(handle);
  // Closed before the delete below: an unshared open file cannot be deleted.
  if (opened) {
    const std::uint32_t closeError = calls.close(handle);
    if (error == 0) error = closeError;
  }
  if (error == 0) error = calls.move(temporary, target, replace);
  if (error != 0) calls.remove(temporary);
  result.error = error;
  return result;
}

// ---------------------------------------------------------------------------
// Tolerant readers
// ---------------------------------------------------------------------------

std::optional<std::int32_t> saturatingInt32(const Json& value) { return saturating<std::int32_t>(value); }
std::optional<std::uint32_t> saturatingUint32(const Json& value) { return saturating<std::uint32_t>(value); }

void readInt(const Json& object, std::string_view key, std::int32_t& out) {
  readInteger(object, key, out);
}

void readUnsigned(const Json& object, std::string_view key, std::uint32_t& out) {
  readInteger(object, key, out);
}

void readFloat(const Json& object, std::string_view key, float& out) {
  const Json* value = valueAt(object, key);
  if (value == nullptr) return;
  switch (value->type()) {
    case Json::value_t::boolean: out = value->get<bool>() ? 1.0f : 0.0f; break;
    case Json::value_t::number_integer: out = static_cast<float>(value->get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out = static_cast<float>(value->get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
      // A double beyond the float's range has no float to become.
      const double number = value->get<double>();
      if (std::isnan(number)) break;
      constexpr double limit = std::numeric_limits<float>::max();
      out = static_cast<float>(std::clamp(number, -limit, limit));
      break;
    }
    default: break;
  }
}

void readBool(const Json& object, std::string_view key, bool& out) {
  const Json* value = valueAt(object, key);
  if (value != nullptr && value->is_boolean()) out = value->get<bool>();
}

void readString(const Json& object, std::string_view key, std::string& out) {
  const Json* value = valueAt(object, key);
  if (value != nullptr && value->is_string()) out = value->get<std::string>();
}

// ---------------------------------------------------------------------------
// File calls
// ---------------------------------------------------------------------------

const FileCalls& fileCalls() { return activeCalls; }
void setFileCalls(const FileCalls& calls) { activeCalls = calls; }

}  // namespace tsn::settings
