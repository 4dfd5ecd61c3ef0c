/*
 * Holds one session handle and one connection handle for the process and runs each request over
 * them on the calling thread. `openAt` fills both under the lock. A request opens its own handle
 * from the connection, lists it, transfers with the lock released, then takes the lock again to
 * unlist it. While it is listed, `close` may close it from another thread, so the request closes
 * only a handle it still finds listed. A replacement function, when set, takes the whole request
 * before any of this.
 */
#include "web/web.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "core/log.h"
#include "core/version.h"
#include "deployment.h"
#include "web/web_platform.h"

namespace tsn::web {
namespace {

// Guards the calls table and the three kinds of handle; never held during a transfer.
std::mutex webLock;
Calls calls = systemCalls();
Handle session = nullptr;
Handle connection = nullptr;
std::vector<Handle> openRequests;

// Read by every request without `webLock`, hence atomic; null means the session's own path.
std::atomic<RequestFunction> replacement{nullptr};

// Host names and versions are ASCII.
std::wstring widened(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

Answer failed(std::uint32_t error) {
  Answer answer;
  answer.error = error;
  return answer;
}

// Sends the request and reads the answer, the handle registered (so `close`
// may close it under the transfer, which then fails with the system's error).
Answer transfer(const Calls& system, Handle request, std::string_view body, std::uint64_t limit,
                std::atomic<std::uint64_t>* progress) {
  const std::wstring headers = body.empty() ? std::wstring() : std::wstring(L"Content-Type: application/json");
  if (!system.send(request, headers, body) || !system.receiveResponse(request)) {
    // The error is read straight after the failing call, before another system call can overwrite
    // it.
    return failed(system.lastError());
  }
  std::uint32_t status = 0;
  if (!system.statusCode(request, status)) return failed(system.lastError());

  Answer answer;
  std::array<char, kChunkBytes> chunk;
  // A limit of 0 reads nothing. With a limit of 20000, a full first chunk of 16384 leaves room for
  // 3616, and the loop ends once those are kept.
  while (answer.body.size() < limit) {
    std::uint32_t read = 0;
    // A failed read drops the body and status gathered so far; `progress` keeps its last value.
    if (!system.read(request, chunk.data(), kChunkBytes, read)) return failed(system.lastError());
    if (read == 0) break;
    const std::uint64_t room = limit - answer.body.size();
    // Bounded by the chunk as well, so a count above the buffer's size cannot make `append` read
    // past it.
    const std::uint64_t kept = std::min<std::uint64_t>({read, kChunkBytes, room});
    try {
      answer.body.append(chunk.data(), static_cast<std::size_t>(kept));
    } catch (const std::bad_alloc&) {
      constexpr std::uint32_t kNotEnoughMemory = 8;
      // Answered instead of thrown, so `sessionRequest` still goes on to unlist and close the
      // handle.
      return failed(kNotEnoughMemory);
    }
    if (progress != nullptr) progress->store(answer.body.size());
  }
  // A status above 2147483647 would turn negative in the signed field.
  answer.status = static_cast<std::int32_t>(std::min<std::uint32_t>(status, std::numeric_limits<std::int32_t>::max()));
  return answer;
}

Answer sessionRequest(std::wstring_view method, std::wstring_view path, std::string_view body, std::uint64_t limit,
                      std::atomic<std::uint64_t>* progress) {
  Handle request = nullptr;
  Calls system;
  {
    std::lock_guard guard(webLock);
    if (connection == nullptr) return failed(kNoSession);
    system = calls;
    request = system.openRequest(connection, std::wstring(method), std::wstring(path));
    if (request == nullptr) return failed(system.lastError());
    // Listed under the same lock that opened it, so `close` cannot run in between and miss it.
    openRequests.push_back(request);
  }
  const Answer answer = transfer(system, request, body, limit, progress);
  {
    std::lock_guard guard(webLock);
    // `close` may have closed it already, and emptied the set.
    const auto found = std::find(openRequests.begin(), openRequests.end(), request);
    if (found != openRequests.end()) {
      openRequests.erase(found);
      system.closeHandle(request);
    }
  }
  return answer;
}

}  // namespace

const Calls& systemCalls() {
  using namespace platform;
  static constexpr Calls kCalls{&openSession, &connect, &openRequest, &send,     &receiveResponse,
                                &statusCode,  &read,    &closeHandle, &lastError};
  return kCalls;
}

void open() { openAt(deployment::kSite.host, deployment::kSite.port); }

void openAt(std::string_view host, std::uint16_t port) {
  log::info("web: opening a session");
  bool connected = false;
  std::uint32_t error = 0;
  {
    std::lock_guard guard(webLock);
    session = calls.openSession(L"Tessarine/" + widened(versionText()));
    if (session != nullptr) connection = calls.connect(session, widened(host), port);
    connected = connection != nullptr;
    // Read before the lock is released and the log is written, as either could change the last
    // error.
    if (!connected) error = calls.lastError();
  }
  if (!connected) {
    log::errorFormat("The addon's site will not be reached, for the leaderboard or the encounters' packs: error {}",
                     error);
  }
}

void close() {
  std::lock_guard guard(webLock);
  for (Handle request : openRequests) calls.closeHandle(request);
  openRequests.clear();
  // The connection goes before the session it was made from. Both become null, so later requests
  // get `kNoSession` and a second `close` does nothing.
  for (Handle* handle : {&connection, &session}) {
    if (*handle != nullptr) calls.closeHandle(*handle);
    *handle = nullptr;
  }
}

Answer request(std::wstring_view method, std::wstring_view path, std::string_view body, std::uint64_t limit,
               std::atomic<std::uint64_t>* progress) {
  if (const RequestFunction replaced = replacement.load()) return replaced(method, path, body, limit, progress);
  return sessionRequest(method, path, body, limit, progress);
}

void useRequest(RequestFunction replaced) { replacement.store(replaced); }

void setCalls(const Calls& replaced) {
  std::lock_guard guard(webLock);
  calls = replaced;
}

}  // namespace tsn::web
