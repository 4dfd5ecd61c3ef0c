#include "core/settings.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>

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

// A file that does not parse would be overwritten by the next save; the user may
// still want what is in it, so it goes beside the new one under a name that says why.
void setAside(const std::filesystem::path& path) {
  std::filesystem::path aside = path;
  aside += ".unreadable";
  if (const std::uint32_t error = fileCalls().move(path, aside, true)) {
    log::errorFormat("settings.json could not be set aside ({}), so the next save replaces it.",
                     systemErrorText(error));
  } else {
    log::info(fmt::format("the settings.json that would not load is kept as {}", utf8(aside)));
  }
}

const Json* valueAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Converting a floating value outside the integer's range is undefined, so it is
// held inside the range first; NaN has no integer at all and keeps the old value.
template <typename Int>
void truncateInto(double number, Int& out) {
  static_assert(sizeof(Int) <= 4, "the range's ends must be exact doubles");
  if (std::isnan(number)) return;
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<Int>::max());
  out = static_cast<Int>(std::clamp(number, low, high));
}

template <typename Int>
void readInteger(const Json& object, std::string_view key, Int& out) {
  const Json* value = valueAt(object, key);
  if (value == nullptr) return;
  switch (value->type()) {
    case Json::value_t::boolean: out = value->get<bool>() ? 1 : 0; break;
    case Json::value_t::number_integer: out = static_cast<Int>(value->get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out = static_cast<Int>(value->get<std::uint64_t>()); break;
    case Json::value_t::number_float: truncateInto(value->get<double>(), out); break;
    default: break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Load and save
// ---------------------------------------------------------------------------

void setOwners(std::span<const MemberOwner> table) { owners = table; }

void load() {
  Json file = Json::object();
  // Without a folder there is no file to read; a relative path would read the game's.
  if (const std::filesystem::path folder = host::addonFolder(); !folder.empty()) {
    const std::filesystem::path path = settingsPath(folder);
    std::string error;
    file = migrate(readJsonFile(path, error));
    if (!error.empty()) {
      log::errorFormat("settings.json would not load, using defaults: {}", error);
      setAside(path);
    }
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
}

void save() {
  const std::filesystem::path folder = host::addonFolder();
  if (folder.empty()) {
    log::error("settings.json has no folder to go in, so these settings will not be kept.");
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

Json readJsonFile(const std::filesystem::path& path, std::string& error) {
  std::error_code statusError;
  const std::filesystem::file_status status = std::filesystem::status(path, statusError);
  if (statusError || !std::filesystem::exists(status)) return Json::object();

  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    error = "the file could not be opened";
    return Json::object();
  }
  Json value;
  try {
    value = Json::parse(stream, nullptr, true, false);
  } catch (const std::exception& e) {
    error = e.what();
    return Json::object();
  }
  return value.is_object() ? value : Json::object();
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
  WriteResult result;
  std::string text;
  try {
    // The library's default for invalid UTF-8 is to throw; a name cut mid-character
    // must not cost the whole file.
    text = value.dump(1, '\t', false, Json::error_handler_t::replace);
    text += '\n';
  } catch (const std::exception&) {
    result.error = outOfMemoryError();
    return result;
  }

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
