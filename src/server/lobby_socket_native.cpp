// The native build has no system HTTP: the session never opens, so start logs
// why and no thread runs. The tests hand the connection a transport of their own.
#include "server/lobby_connection.h"

namespace tsn::server {
namespace {

class NoTransport final : public Transport {
 public:
  // ERROR_NOT_SUPPORTED, as the system would say it.
  Opened openSession(const std::string&) override { return {nullptr, 50}; }
  Opened connect(Handle, const std::string&, std::uint16_t) override { return {nullptr, 50}; }
  Opened openRequest(Handle, bool) override { return {nullptr, 50}; }
  std::uint32_t sendRequest(Handle) override { return 50; }
  std::uint32_t status(Handle) override { return 0; }
  Opened completeUpgrade(Handle) override { return {nullptr, 50}; }
  Received receive(Handle, std::span<char>) override { return {50, BufferType::Close, 0}; }
  void send(Handle, std::string_view) override {}
  void closeSocket(Handle) override {}
  void close(Handle) override {}
};

}  // namespace

std::unique_ptr<Transport> systemTransport() { return std::make_unique<NoTransport>(); }

}  // namespace tsn::server
