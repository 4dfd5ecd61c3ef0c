#pragma once
// What travels on the lobby's socket: each message one JSON object in one text
// message. Incoming messages are read strictly and applied to the shared lobby
// state whole or not at all; outgoing ones are written compact, keys in byte
// order, UTF-8 as it is and invalid UTF-8 replaced.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/lobby_calls.h"
#include "server/lobby_state.h"

namespace tsn::server {

inline constexpr std::int32_t kProtocolVersion = 9;
// An incoming message of more bytes ends the connection; one of exactly this many is read.
inline constexpr std::size_t kMaxMessageBytes = 65536;
// Deeper messages are dropped: steps and settings are copied recursively later.
inline constexpr int kMaxMessageDepth = 64;

// What reading one message leaves for the connection thread to do itself.
struct AfterReading {
  std::optional<nlohmann::json> pong;  // to send at once, not through the queue
  bool welcomed = false;               // a "welcome" was read: the connection counts as joined
};

// Reads one incoming text message and applies what it says to the lobby, taking
// the lobby's lock only while it writes. Text that is not a JSON object, or of a
// kind this build does not know, is dropped without a word; a message of a known
// kind that does not read is dropped whole with one debug line. Connection thread.
AfterReading readMessage(std::string_view text, SharedLobby& lobby);

// The outgoing messages, as the queue holds them.
nlohmann::json joinMessage(const Lobby& lobby, const std::string& addonVersion);
nlohmann::json pongMessage(std::int64_t n);
nlohmann::json reportMessage(const std::string& step, const nlohmann::json& data);
nlohmann::json relayMessage(const std::string& name, const nlohmann::json& data);
nlohmann::json settingsMessage(std::uint32_t encounter, const EncounterSettings& settings);

// The bytes of a message as they go on the socket.
std::string writeMessage(const nlohmann::json& message);

// Why the server refused this addon, by the protocol version it sent, if any.
std::string refusalText(std::optional<std::int32_t> serverVersion);

}  // namespace tsn::server
