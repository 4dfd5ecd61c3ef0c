/*
 * Turns the text of one socket message into changes of the shared lobby state, and builds the
 * messages and refusal texts that go the other way. readMessage parses within the size and depth
 * limits, looks up a handler by the "t" member and gives it a Members reader, which remembers the
 * first failure. A handler reads all its members first, returns with nothing changed if one
 * failed, and only then locks the lobby and writes. What has to happen without the lock, the log
 * line and the pong, travels back in an Effect.
 */
#include "server/lobby_protocol.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/bounded_json.h"
#include "core/log.h"
#include "core/text.h"

namespace tsn::server {
namespace {

using Json = nlohmann::json;

// The members of one message, read strictly: the first member that is missing,
// of the wrong type or out of range is the failure, named in its text, and
// every read after it gives a stand-in that is never applied.
class Members {
 public:
  explicit Members(Json& message) : message_(message) {}

  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

  // Any number, a fraction cut off toward zero, or a boolean as 1 or 0.
  template <typename Integer>
  Integer integer(const char* key) {
    const Json* value = required(key);
    return value == nullptr ? Integer{} : asInteger<Integer>(key, *value);
  }
  // An absent key is no failure and gives none. A key that is there must read as an integer: null
  // or a string under it fails the whole message.
  template <typename Integer>
  std::optional<Integer> optionalInteger(const char* key) {
    if (failed() || !message_.contains(key)) return std::nullopt;
    const Integer value = integer<Integer>(key);
    return failed() ? std::nullopt : std::optional<Integer>(value);
  }
  // Moves the text out of the message, as array and any do with their values, so each key can be
  // read this way just once.
  std::string string(const char* key) {
    Json* value = ofType(key, Json::value_t::string, "string");
    return value == nullptr ? std::string() : std::move(value->get_ref<std::string&>());
  }
  bool boolean(const char* key) {
    const Json* value = ofType(key, Json::value_t::boolean, "boolean");
    return value != nullptr && value->get<bool>();
  }
  Json array(const char* key) {
    Json* value = ofType(key, Json::value_t::array, "array");
    return value == nullptr ? Json::array() : std::move(*value);
  }
  // Takes a value of whatever type, null included; only a missing key fails.
  Json any(const char* key) {
    Json* value = required(key);
    return value == nullptr ? Json() : std::move(*value);
  }
  // A number or null, the key itself required; none for null.
  std::optional<double> numberOrNull(const char* key) {
    const Json* value = required(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    // A boolean fails here, unlike in integer, which takes it as 1 or 0.
    if (!value->is_number()) {
      fail(fmt::format("'{}': type must be number or null, but is {}", key, value->type_name()));
      return std::nullopt;
    }
    return value->get<double>();
  }

 private:
  Json* required(const char* key) {
    if (failed()) return nullptr;
    const auto found = message_.find(key);
    if (found == message_.end()) {
      fail(fmt::format("key '{}' not found", key));
      return nullptr;
    }
    return &*found;
  }
  Json* ofType(const char* key, Json::value_t type, const char* typeName) {
    Json* value = required(key);
    if (value == nullptr || value->type() == type) return value;
    fail(fmt::format("'{}': type must be {}, but is {}", key, typeName, value->type_name()));
    return nullptr;
  }

  // Checked before converting: a number outside the integer's range has no
  // value to become, and a roll that two copies read differently splits the squad.
  template <typename Integer>
  Integer asInteger(const char* key, const Json& value) {
    using Limits = std::numeric_limits<Integer>;
    // 2 to the power of the integer's value bits, exact as a double.
    constexpr double kEnd = (static_cast<double>(Limits::max() / 2) + 1.0) * 2.0;
    switch (value.type()) {
      case Json::value_t::boolean: return value.get<bool>() ? Integer{1} : Integer{0};
      case Json::value_t::number_integer: {
        const auto number = value.get<std::int64_t>();
        // in_range compares by value across signs, so -1 read as uint32_t is refused instead of
        // wrapping to 4294967295.
        if (std::in_range<Integer>(number)) return static_cast<Integer>(number);
        break;
      }
      case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (std::in_range<Integer>(number)) return static_cast<Integer>(number);
        break;
      }
      case Json::value_t::number_float: {
        // Cut before the range check, so -0.5 becomes zero and passes even for an unsigned
        // integer.
        const double number = std::trunc(value.get<double>());
        // The upper end is exclusive because the maximum of int64_t has no exact double: it would
        // round up to 2^63, and a comparison with <= would let 2^63 into a cast that is undefined
        // for it. For int32_t, kEnd is (1073741823 + 1) * 2 = 2147483648, so 2147483647.9 reads as
        // 2147483647 and 2147483648.0 fails.
        if (number >= static_cast<double>(Limits::min()) && number < kEnd) return static_cast<Integer>(number);
        break;
      }
      default:
        fail(fmt::format("'{}': type must be number, but is {}", key, value.type_name()));
        return Integer{};
    }
    // Reached only through the breaks above: a number, but one the integer cannot hold.
    fail(fmt::format("'{}': {} is outside {} to {}", key, value.dump(), Limits::min(), Limits::max()));
    return Integer{};
  }

  void fail(std::string text) {
    if (!failed()) failure_ = std::move(text);
  }

  // Borrowed, not copied: the message must outlive this reader and is partly emptied by it.
  Json& message_;
  // Empty stands for no failure, so a failure's text must never be empty.
  std::string failure_;
};

// What one kind of message does once all its members have read. The log line
// is written after the lock is released.
struct Effect {
  AfterReading reading;
  // Empty when there is nothing to log.
  std::string line;
};

void ping(Members& in, SharedLobby& lobby, Effect& effect) {
  const auto n = in.integer<std::int64_t>("n");
  const std::optional<double> rtt = in.numberOrNull("rtt");
  if (in.failed()) return;
  // Set before the time is judged, so a ping whose rtt is null or negative is still answered. One
  // without the rtt key has already failed and gets no pong.
  effect.reading.pong = pongMessage(n);
  // A time no float holds (or none that makes sense) leaves the last one shown.
  if (!rtt || !(*rtt >= 0.0 && *rtt <= FLT_MAX)) return;
  std::lock_guard lock(lobby.mutex);
  lobby.state.roundTripMs = static_cast<float>(*rtt);
}

void welcome(Members& in, SharedLobby& lobby, Effect& effect) {
  in.integer<std::int32_t>("v");  // read, so that it must be there, and not used
  const auto members = in.integer<std::int32_t>("members");
  if (in.failed()) return;
  {
    // One lock for all of it, so that nobody holding the lock sees the joined state together with
    // the settings from before it.
    std::lock_guard lock(lobby.mutex);
    LobbyState& state = lobby.state;
    state.connection = ConnectionState::Joined;
    state.members = members;
    state.commanderSettings.clear();
    // Raised under the same lock as the clearing, as it is when settings arrive, so the number and
    // the settings it counts change together.
    ++state.settingsGeneration;
    state.closedBeta = false;
  }
  effect.reading.welcomed = true;
  effect.line = fmt::format("server: joined, {} running the addon", members);
}

void presence(Members& in, SharedLobby& lobby, Effect&) {
  const auto members = in.integer<std::int32_t>("members");
  if (in.failed()) return;
  std::lock_guard lock(lobby.mutex);
  lobby.state.members = members;
}

void closed(Members& in, SharedLobby& lobby, Effect&) {
  ClosedStep step;
  step.step = in.string("step");
  step.roll = in.integer<std::uint32_t>("roll");
  Json reports = in.array("reports");
  if (in.failed()) return;
  step.reports.reserve(reports.size());
  for (Json& report : reports) step.reports.push_back(std::move(report));
  std::lock_guard lock(lobby.mutex);
  // Asked under the same lock as the write, so the answer cannot go stale in between. A step for a
  // lobby no longer wanted is dropped without a log line.
  if (lobby.state.inWantedLobby()) keepNewest(lobby.state.closedSteps, std::move(step));
}

void settings(Members& in, SharedLobby& lobby, Effect& effect) {
  const auto encounter = in.integer<std::uint32_t>("encounter");
  EncounterSettings settings;
  settings.difficulty = in.string("difficulty");
  settings.values = in.any("values");
  if (in.failed()) return;
  // Built before settings is moved from below, and handed to effect only once the settings are
  // stored, so dropped ones are not logged as set.
  std::string line = fmt::format("server: the commander set {} settings for encounter {}",
                                 text::textForLog(settings.difficulty), encounter);
  std::lock_guard lock(lobby.mutex);
  LobbyState& state = lobby.state;
  if (!state.inWantedLobby()) return;
  // Replaces this encounter's earlier settings whole, with no merging; those of other encounters
  // stay.
  state.commanderSettings[encounter] = std::move(settings);
  ++state.settingsGeneration;
  effect.line = std::move(line);
}

void relay(Members& in, SharedLobby& lobby, Effect&) {
  Relayed relayed;
  relayed.name = in.string("name");
  relayed.data = in.any("data");
  if (in.failed()) return;
  std::lock_guard lock(lobby.mutex);
  if (lobby.state.inWantedLobby()) keepNewest(lobby.state.relays, std::move(relayed));
}

void closedBeta(Members& in, SharedLobby& lobby, Effect& effect) {
  const bool open = in.boolean("open");
  if (in.failed()) return;
  std::lock_guard lock(lobby.mutex);
  if (!lobby.state.inWantedLobby()) return;
  lobby.state.closedBeta = open;
  effect.line = fmt::format("server: the closed beta is {} in this lobby", open ? "open" : "closed");
}

void error(Members& in, SharedLobby& lobby, Effect& effect) {
  // May be absent: the refusal then stands without a version, and refusalText falls back on its
  // general wording.
  const std::optional<std::int32_t> version = in.optionalInteger<std::int32_t>("v");
  const std::string code = in.string("code");
  const std::string reason = in.string("reason");
  if (in.failed()) return;
  // Every other code is only logged and leaves the lobby as it was.
  if (code != "version") {
    effect.line = fmt::format("server: {}", text::textForLog(reason));
    return;
  }
  {
    std::lock_guard lock(lobby.mutex);
    lobby.state.refused = true;
    lobby.state.serverVersion = version;
  }
  effect.line = fmt::format("Error: not connecting to the server: {}", refusalText(version));
}

struct Kind {
  std::string_view name;
  void (*read)(Members& in, SharedLobby& lobby, Effect& effect);
};

// A new kind needs a handler and a row here. Names are compared exactly with "t", and the first
// match wins.
constexpr Kind kKinds[] = {
    {"ping", &ping},         {"welcome", &welcome}, {"presence", &presence},      {"closed", &closed},
    {"settings", &settings}, {"relay", &relay},     {"closed_beta", &closedBeta}, {"error", &error},
};

}  // namespace

AfterReading readMessage(std::string_view text, SharedLobby& lobby) {
  json::BoundedRead read = json::readBounded(text, kMaxMessageBytes, kMaxMessageDepth);
  if (!read || !read.value.is_object()) return {};
  Json& message = read.value;
  std::string kind;
  // Without a "t" the kind stays empty, matches no row and ends at the last return, like an
  // unknown kind.
  if (const auto t = message.find("t"); t != message.end()) {
    if (!t->is_string()) return {};
    kind = t->get<std::string>();
  }
  for (const Kind& known : kKinds) {
    if (known.name != kind) continue;
    Members in(message);
    Effect effect;
    known.read(in, lobby, effect);
    // A handler whose reading failed returned before filling effect, so no other line follows and
    // the caller gets an empty result.
    if (in.failed()) log::debugFormat("server: a '{}' message did not read: {}", kind, in.failure());
    if (!effect.line.empty()) log::debug(effect.line);
    // A member of a local is not moved implicitly on return; without std::move the pong's JSON
    // would be copied.
    return std::move(effect.reading);
  }
  return {};
}

// The inner lists become an object's members only because each is a pair that starts with a
// string. One entry of another shape would turn the whole message into an array.
Json joinMessage(const Lobby& lobby, const std::string& addonVersion) {
  return {{"addon", addonVersion}, {"lobby", lobby.lobbyId}, {"me", lobby.ownId}, {"t", "join"}, {"v", kProtocolVersion}};
}

Json pongMessage(std::int64_t n) { return {{"n", n}, {"t", "pong"}}; }

Json reportMessage(const std::string& step, const Json& data) {
  return {{"data", data}, {"step", step}, {"t", "report"}};
}

Json relayMessage(const std::string& name, const Json& data) {
  return {{"data", data}, {"name", name}, {"t", "relay"}};
}

Json settingsMessage(std::uint32_t encounter, const EncounterSettings& settings) {
  return {{"difficulty", settings.difficulty}, {"encounter", encounter}, {"t", "settings"}, {"values", settings.values}};
}

std::string writeMessage(const Json& message) {
  // The replace handler matters for text that comes from outside: the default one throws on
  // invalid UTF-8.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string refusalText(std::optional<std::int32_t> serverVersion) {
  if (!serverVersion) return "the server and this addon are different versions";
  // With kProtocolVersion at 9, a server version of 9 or 10 gives this text and 8 gives the last
  // one.
  if (*serverVersion >= kProtocolVersion) return "this addon is older than the server, update it";
  return "the server is older than this addon, and needs updating";
}

}  // namespace tsn::server
