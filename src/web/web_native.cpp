#include "web/web_platform.h"

namespace tsn::web::platform {

// No HTTP natively: the session never opens, so every request fails at once.
Handle openSession(const std::wstring&) { return nullptr; }
Handle connect(Handle, const std::wstring&, std::uint16_t) { return nullptr; }
Handle openRequest(Handle, const std::wstring&, const std::wstring&) { return nullptr; }
bool send(Handle, const std::wstring&, std::string_view) { return false; }
bool receiveResponse(Handle) { return false; }
bool statusCode(Handle, std::uint32_t&) { return false; }
bool read(Handle, char*, std::uint32_t, std::uint32_t&) { return false; }
void closeHandle(Handle) {}
std::uint32_t lastError() { return kNoSession; }

}  // namespace tsn::web::platform
