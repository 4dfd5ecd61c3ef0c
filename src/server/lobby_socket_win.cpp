// The lobby's socket over WinHTTP, synchronous throughout. Certificates are
// checked as WinHTTP checks them; nothing here relaxes that.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "server/lobby_connection.h"

namespace tsn::server {
namespace {

HINTERNET handleOf(Handle handle) { return static_cast<HINTERNET>(handle); }

Opened opened(HINTERNET handle) { return {handle, handle == nullptr ? static_cast<std::uint32_t>(GetLastError()) : 0}; }

// Host names are ASCII, so each character widens as it is.
std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class WinHttpTransport final : public Transport {
 public:
  Opened openSession(const std::string& userAgent) override {
    HINTERNET session = WinHttpOpen(widened(userAgent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) return opened(nullptr);
    WinHttpSetTimeouts(session, 10000, 10000, 10000, 30000);
    return {session, 0};
  }

  Opened connect(Handle session, const std::string& host, std::uint16_t port) override {
    return opened(WinHttpConnect(handleOf(session), widened(host).c_str(), port, 0));
  }

  Opened openRequest(Handle connection, bool secure) override {
    return opened(WinHttpOpenRequest(handleOf(connection), L"GET", L"/ws", nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  }

  std::uint32_t sendRequest(Handle request) override {
    HINTERNET r = handleOf(request);
    if (!WinHttpSetOption(r, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
        !WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(r, nullptr)) {
      return GetLastError();
    }
    return 0;
  }

  std::uint32_t status(Handle request) override {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handleOf(request), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return 0;
    }
    return status;
  }

  Opened completeUpgrade(Handle request) override {
    return opened(WinHttpWebSocketCompleteUpgrade(handleOf(request), 0));
  }

  Received receive(Handle socket, std::span<char> buffer) override {
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    const DWORD error =
        WinHttpWebSocketReceive(handleOf(socket), buffer.data(), static_cast<DWORD>(buffer.size()), &read, &type);
    if (error != 0) return {error, BufferType::Close, 0};
    switch (type) {
      case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE: return {0, BufferType::Text, read};
      case WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE: return {0, BufferType::TextFragment, read};
      case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE: return {0, BufferType::BinaryFragment, read};
      case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE: return {0, BufferType::Close, 0};
      default: return {0, BufferType::Binary, read};
    }
  }

  void send(Handle socket, std::string_view text) override {
    WinHttpWebSocketSend(handleOf(socket), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                         const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
  }

  // Wine's WinHTTP leaves a receive blocked on a closed WebSocket handle until
  // the server sends something or the TCP connection ends; the close frame of a
  // shutdown makes the server answer, and that answer ends the receive. A server
  // that never answers keeps it blocked: stop leaves such a thread running.
  void closeSocket(Handle socket) override {
    WinHttpWebSocketShutdown(handleOf(socket), WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
    WinHttpCloseHandle(handleOf(socket));
  }

  void close(Handle handle) override { WinHttpCloseHandle(handleOf(handle)); }
};

}  // namespace

std::unique_ptr<Transport> systemTransport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace tsn::server
