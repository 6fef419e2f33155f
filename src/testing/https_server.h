#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "testing/temp_home.h"

namespace testing_support {

// A local HTTPS server on 127.0.0.1 with a certificate made for the test (names "localhost"
// and "127.0.0.1"); add routes, then start.
class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::SSLServer& routes() { return *server_; }
  void start();

  std::string url(std::string_view path, std::string_view host = "localhost") const;
  // The certificate, which is its own authority.
  const std::string& cert() const { return cert_; }

  // For handlers that wait: set when the server stops.
  std::atomic<bool> stopping{false};

 private:
  std::filesystem::path folder_;
  std::string cert_, key_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace testing_support
