#pragma once
// The one HTTPS session to the addon's web site, for the leaderboard's requests
// and the encounter packs' downloads. Opened at load and closed at unload on the
// host's thread; requests are synchronous and run on pool workers, several at a
// time. The session's lock is held only to open, register, unregister and close
// handles, never during a transfer, and closing the session ends the requests
// still running.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsn::web {

// What one request came to.
struct Answer {
  // The response's HTTP status; 0 when no response was read or reading its body failed.
  std::int32_t status = 0;
  // At most the caller's limit of the response's body; empty on a failure.
  std::string body;
  // 0, or the system's error when the request could not be made or its transfer failed.
  std::uint32_t error = 0;
};

// The error of every request while the session has no connection to the site.
inline constexpr std::uint32_t kNoSession = 12172;
// The most one read of the body takes.
inline constexpr std::uint32_t kChunkBytes = 16384;

// At load: the session to the deployment's site, or one logged error saying that
// the leaderboard and the packs will not reach it.
void open();
// The same to another host and port (the tests' own site).
void openAt(std::string_view host, std::uint16_t port);
// At unload: every request still open ends, then the session.
void close();

// Any thread. Method and path are the HTTP method and the path on the site; a
// body that is not empty goes as JSON. At most `limit` bytes of the answer's body
// are kept (the rest is never read); `progress`, when given, holds the length
// read so far. Logs nothing: the caller says what a failure costs.
Answer request(std::wstring_view method, std::wstring_view path, std::string_view body, std::uint64_t limit,
               std::atomic<std::uint64_t>* progress = nullptr);

// What the leaderboard and the packs reach through `request`: the session's own
// by default; a test puts its own in, and null puts the session's back.
using RequestFunction = Answer (*)(std::wstring_view method, std::wstring_view path, std::string_view body,
                                   std::uint64_t limit, std::atomic<std::uint64_t>* progress);
void useRequest(RequestFunction replacement);

// ---------------------------------------------------------------------------
// The system's HTTP calls the session makes, in one table its own tests replace.
// Handles are the system's, opaque here; each call that fails leaves its error
// for lastError.
// ---------------------------------------------------------------------------
using Handle = void*;
struct Calls {
  // A session with that user agent, automatic proxy, synchronous, its timeouts set.
  Handle (*openSession)(const std::wstring& agent);
  Handle (*connect)(Handle session, const std::wstring& host, std::uint16_t port);
  // Always over TLS, no referrer, no accept types.
  Handle (*openRequest)(Handle connection, const std::wstring& method, const std::wstring& path);
  // Sends the request with those extra headers (none when empty) and body.
  bool (*send)(Handle request, const std::wstring& headers, std::string_view body);
  bool (*receiveResponse)(Handle request);
  bool (*statusCode)(Handle request, std::uint32_t& status);
  // At most `capacity` bytes of the body; 0 read once the body is complete.
  bool (*read)(Handle request, char* buffer, std::uint32_t capacity, std::uint32_t& read);
  void (*closeHandle)(Handle handle);
  std::uint32_t (*lastError)();
};
const Calls& systemCalls();
// Only while the session is closed.
void setCalls(const Calls& calls);

}  // namespace tsn::web
