/*
 * Runs an HTTPS server on loopback with a throwaway certificate made by the openssl command. The
 * constructor prepares the certificate and the server, so routes can be added before start() binds
 * a port and listens on a thread. url() needs the port that start() stores.
 */
#include "testing/https_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>

namespace testing_support {

HttpsServer::HttpsServer() {
  std::string folder = (std::filesystem::temp_directory_path() / "norva-tls-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string holds the real folder name
  // afterwards.
  if (!::mkdtemp(folder.data())) ADD_FAILURE() << "no temporary folder";
  folder_ = folder;
  cert_ = (folder_ / "cert.pem").string();
  key_ = (folder_ / "key.pem").string();
  std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
      "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
      key_ + "' -out '" + cert_ + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) ADD_FAILURE() << "openssl could not make a certificate";
  server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
}

HttpsServer::~HttpsServer() {
  // Set before stop() so that waiting handlers can finish; otherwise the join below could wait on
  // them.
  stopping = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void HttpsServer::start() {
  // Binding happens before the thread starts, so the port is known once start() returns. The wait
  // below ensures that the server is already running by then.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HttpsServer::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

}  // namespace testing_support
