/*
 * Opens a loopback listener on a port the kernel picks and, when given a reply, serves a single
 * connection on its own thread. Without a reply no thread starts, and connections just sit in the
 * backlog.
 */
#include "testing/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

RawServer::RawServer(std::optional<std::string> reply) : reply_(std::move(reply)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname reads the chosen number back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd_, 8);
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (reply_) thread_ = std::thread([this] { serve_one(); });
}

// The shutdown wakes a serve_one still blocked in accept, which then returns, so the join can
// finish even if no client ever came.
RawServer::~RawServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  if (thread_.joinable()) thread_.join();
}

void RawServer::serve_one() {
  int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) return;
  char buffer[65536];
  std::string request;
  // The head may arrive in several reads, so they are gathered until the blank line. A client that
  // closes early ends the loop and is still sent the reply.
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::read(conn, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  if (::write(conn, reply_->data(), reply_->size()) < 0) {
    // The client went first; the test sees that on its side.
  }
  ::close(conn);
}

std::uint16_t closed_port() {
  RawServer server(std::nullopt);
  // The port number is copied out before the server's destructor closes the socket.
  return server.port();  // closed once the server is gone
}

}  // namespace testing_support
