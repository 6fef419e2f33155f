#pragma once

// The interface's web requests, sent with libcurl: HTTPS only, every address (the first and each
// redirect's) checked against the caller's scope, no cookies kept, the response body capped and
// streamed to the page in pieces. A request is known by an id from its start until its body has
// been read to the end or cancelled.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace http {

struct RequestConfig {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  long connect_timeout_ms = 0;  // 0: libcurl's own
  int max_redirections = 20;
};

// The page's `clientConfig`: {method, url, headers (pairs or an object), data (bytes, text or
// null), connectTimeout (ms), maxRedirections}.
norva::Result<RequestConfig> read_client_config(const norva::Json& args);

// Answers an address's scope check: nothing when allowed, the refusal text otherwise.
using UrlCheck = std::function<norva::Result<void>(const std::string& url)>;

struct Options {
  std::size_t body_cap = std::size_t(32) << 20;  // bytes of one response body
  std::size_t buffered = std::size_t(1) << 20;   // read ahead of the page at most
  std::size_t chunk = std::size_t(64) << 10;     // bytes answered by one read
  std::size_t open_requests = 64;
  // A request that has ended and that the page has not asked about for this long is forgotten.
  std::chrono::milliseconds abandoned_after{std::chrono::minutes(5)};
  std::string ca_file;  // trust anchors instead of the system's; empty: the system's
};

struct Chunk {
  std::string bytes;
  bool done = false;
};

struct Transfer;

class Requests {
 public:
  explicit Requests(Options options);
  ~Requests();

  // The process-wide table that the shell's commands use.
  static Requests& shared();

  // Starts the request on a worker thread once `check` allowed its address; answers its id.
  norva::Result<std::int64_t> start(RequestConfig config, UrlCheck check);

  // Waits for the response head: {status, statusText, url, headers: [[name, value]], rid}, where
  // `rid` names the body for the reads that follow.
  norva::Result<norva::Json> send(std::int64_t rid);

  // Waits for the next piece of the body; `done` once it has all arrived.
  norva::Result<Chunk> read_body(std::int64_t rid);

  // Ends the request, or its body, wherever it is; an unknown id is no error.
  void cancel(std::int64_t rid);

  // Requests still known (tests).
  std::size_t open_count() const;

 private:
  std::shared_ptr<Transfer> find(std::int64_t rid) const;
  void forget(std::int64_t rid);
  void drop_abandoned();  // under mutex_

  Options options_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<Transfer>> open_;
  std::int64_t next_id_ = 1;
};

// The chunk as the page reads it: its bytes as numbers, then 1 when the body has ended, else 0.
norva::Json chunk_json(const Chunk& chunk);

}  // namespace http
