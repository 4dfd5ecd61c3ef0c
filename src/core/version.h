#pragma once
// The addon's version and what identifies it to the host and its users, kept in
// one place.

#include <cstdint>
#include <string>

namespace tsn {

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 30;
// "0.30", as the lobby, the web session and the combat-log header show it.
const std::string& versionText();

namespace identity {
inline constexpr std::int32_t kSignature = 0x54534E30;  // "TSN0"
// What marks our records in an arcdps combat log, so that readers of the log
// tell them from other extensions' events.
inline constexpr std::uint32_t kExtensionSignature = 0x54534E30;
inline constexpr std::int32_t kHostApiVersion = 6;
inline constexpr const char* kName = "Tessarine";
inline constexpr const char* kAuthor = "Varnesk";
inline constexpr const char* kDescription =
    "Makes old raid fights harder, with mechanics of their own.";
inline constexpr const char* kUpdateLink = "https://tessarine.app/download/Tessarine.dll";
inline constexpr std::int32_t kFlags = 1;
inline constexpr std::int32_t kUpdateProvider = 3;
}  // namespace identity

}  // namespace tsn
