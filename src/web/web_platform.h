#pragma once
// The system's HTTP calls behind tsn::web::systemCalls: WinHTTP in the Windows
// build, natively calls that always fail.

#include "web/web.h"

namespace tsn::web::platform {

Handle openSession(const std::wstring& agent);
Handle connect(Handle session, const std::wstring& host, std::uint16_t port);
Handle openRequest(Handle connection, const std::wstring& method, const std::wstring& path);
bool send(Handle request, const std::wstring& headers, std::string_view body);
bool receiveResponse(Handle request);
bool statusCode(Handle request, std::uint32_t& status);
bool read(Handle request, char* buffer, std::uint32_t capacity, std::uint32_t& read);
void closeHandle(Handle handle);
std::uint32_t lastError();

}  // namespace tsn::web::platform
