#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <limits>

#include "web/web_platform.h"

namespace tsn::web::platform {

Handle openSession(const std::wstring& agent) {
  HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  // Name resolution, connect, send, receive: a site that stops answering ends a
  // request instead of holding a pool worker for good.
  if (session != nullptr && !WinHttpSetTimeouts(session, 10000, 10000, 10000, 30000)) {
    const DWORD error = GetLastError();
    WinHttpCloseHandle(session);
    SetLastError(error);
    return nullptr;
  }
  return session;
}

Handle connect(Handle session, const std::wstring& host, std::uint16_t port) {
  return WinHttpConnect(session, host.c_str(), port, 0);
}

Handle openRequest(Handle connection, const std::wstring& method, const std::wstring& path) {
  // No accept types, so no Accept header; the certificate is checked as WinHTTP checks it.
  return WinHttpOpenRequest(connection, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                            WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
}

bool send(Handle request, const std::wstring& headers, std::string_view body) {
  if (body.size() > std::numeric_limits<DWORD>::max()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto length = static_cast<DWORD>(body.size());
  return WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1),
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()), length, length,
                            0) != FALSE;
}

bool receiveResponse(Handle request) { return WinHttpReceiveResponse(request, nullptr) != FALSE; }

bool statusCode(Handle request, std::uint32_t& status) {
  DWORD code = 0;
  DWORD size = sizeof code;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  status = code;
  return true;
}

// Wine's synchronous read waits until the whole buffer is filled, so a body that
// arrives slowly would show no progress; asking what has come first reads only that.
bool read(Handle request, char* buffer, std::uint32_t capacity, std::uint32_t& read) {
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(request, &available)) return false;
  DWORD got = 0;
  if (available > 0 && !WinHttpReadData(request, buffer, std::min<DWORD>(available, capacity), &got)) return false;
  read = got;
  return true;
}

void closeHandle(Handle handle) { WinHttpCloseHandle(handle); }

std::uint32_t lastError() { return GetLastError(); }

}  // namespace tsn::web::platform
