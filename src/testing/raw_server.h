#pragma once

// A listening socket on loopback that does something crude with each connection: nothing at all
// (the kernel completes the handshake from the backlog and nothing is read), or, given a reply,
// reads one request head, writes the reply's raw bytes and hangs up.

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace testing_support {

class RawServer {
 public:
  explicit RawServer(std::optional<std::string> reply);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void serve_one();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::optional<std::string> reply_;
  std::thread thread_;
};

// A loopback port that nothing listens on: one that was open a moment ago.
std::uint16_t closed_port();

}  // namespace testing_support
