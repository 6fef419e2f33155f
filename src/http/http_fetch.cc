/*
 * Runs web requests on pool threads with libcurl and lets callers wait for the results by id.
 * start() checks the address, puts a Transfer in the table and queues its run(); libcurl's
 * callbacks there fill in the head and then the buffer, while send() and read_body() sleep on the
 * Transfer's condition variable until something arrives. send() trades the request's id for a new
 * one that names the body. The table's mutex may be held while a Transfer's is taken, but not the
 * other way round, so methods release the Transfer's before they touch the table.
 */
#include "http/http_fetch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "config/service_settings.h"
#include "core/blocking_pool.h"
#include "core/text.h"

namespace http {

namespace {

using norva::Json;

const char* kCancelled = "Request cancelled";

// The characters HTTP allows in a method or header name; empty text fails. The loop variable is
// unsigned because std::isalnum is undefined for negative values.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    bool ok = std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                     std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Headers that belong to the connection or to a cookie store, never to the page.
bool page_may_set(std::string_view name) {
  static const char* kKept[] = {"host",       "content-length",
                                "connection", "transfer-encoding",
                                "expect",     "te",
                                "trailer",    "upgrade",
                                "keep-alive", "cookie",
                                "cookie2",    "proxy-authorization"};
  std::string key = norva::ascii_lower(name);
  for (const char* kept : kKept) {
    if (key == kept) return false;
  }
  return key.rfind("proxy-", 0) != 0;
}

// The end loses CR and LF too, since libcurl hands over header lines with their line ending; the
// blank line that closes a head becomes empty text.
std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

norva::Error bad_config(std::string_view why) {
  return norva::error("invalid args `clientConfig` for command `fetch`: " + std::string(why));
}

// Our own words for a failed transfer; libcurl's are for its developers.
std::string failure_text(const std::string& url, CURLcode rc) {
  const char* why = "the request failed";
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      why = "the host could not be found";
      break;
    case CURLE_COULDNT_CONNECT:
      why = "the server could not be reached";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      why = "the server did not answer in time";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      why = "the server's certificate is not trusted";
      break;
    case CURLE_SSL_CONNECT_ERROR:
      why = "a secure connection could not be made";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      why = "only HTTPS is allowed";
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      why = "the connection was closed before the answer was complete";
      break;
    default:
      break;
  }
  return "error sending request for url (" + url + "): " + why;
}

}  // namespace

// State shared by one worker and the callers that ask about its request. `config`, `check` and
// `options` are set before the worker starts and then only read. The fields from `head_ready` to
// `touched` are guarded by `mutex`; those from `url` down belong to the worker and need no lock.
// `cancelled` is atomic because progress_callback reads it without the lock.
struct Transfer {
  RequestConfig config;
  UrlCheck check;
  Options options;

  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> cancelled{false};
  bool head_ready = false;
  std::optional<std::string> failure;  // before the head
  Json head;
  std::string buffer;
  bool finished = false;
  std::optional<std::string> body_failure;
  // The total for the response, not lowered by reads, so the cap covers the whole body and not
  // just what is buffered.
  std::size_t received = 0;
  bool worker_done = false;
  // When the page last asked about it; an ended request left unread this long is dropped.
  std::chrono::steady_clock::time_point touched = std::chrono::steady_clock::now();

  // The worker's view of the response in hand.
  std::string url;
  long status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  bool redirecting = false;

  // Takes the lock after setting the flag so that a waiter that has just tested its condition is
  // asleep before the notify; without it the wake-up could be missed.
  void cancel() {
    cancelled = true;
    std::lock_guard lock(mutex);
    changed.notify_all();
  }

  // Takes one header line per call. A status line starts a new head and drops the headers of an
  // earlier hop or informational answer. The blank line ends it: the head is published, or, for a
  // redirect, held back so that run() can follow it.
  void on_header_line(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
      headers.clear();
      redirecting = false;
      // `HTTP/1.1 404 Not Found` leaves `404 Not Found`: the first three characters give the
      // status, the text from position 4 the reason. HTTP/2 sends no reason, so it stays empty.
      auto space = line.find(' ');
      std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
      status = std::atol(std::string(rest.substr(0, 3)).c_str());
      reason = rest.size() > 4 ? trim(rest.substr(4)) : std::string();
      return;
    }
    std::string text = trim(line);
    if (!text.empty()) {
      auto colon = text.find(':');
      if (colon != std::string::npos)
        headers.emplace_back(norva::ascii_lower(trim(text.substr(0, colon))),
                             trim(text.substr(colon + 1)));
      return;
    }
    // The end of one head: an informational one is followed by another.
    if (status >= 100 && status < 200) return;
    bool has_location = std::any_of(headers.begin(), headers.end(),
                                    [](const auto& h) { return h.first == "location"; });
    // A 304, or a 3xx without a Location, is not followed and goes to the caller as an ordinary
    // answer.
    if (status >= 300 && status < 400 && status != 304 && has_location) {
      redirecting = true;
      return;
    }
    Json pairs = Json::array();
    for (const auto& [name, value] : headers) pairs.push_back(Json::array({name, value}));
    std::lock_guard lock(mutex);
    head = Json{{"headers", pairs}, {"status", status}, {"statusText", reason}, {"url", url}};
    head_ready = true;
    changed.notify_all();
  }

  // Returning false aborts the transfer. The piece that crosses the cap is dropped whole: with a
  // cap of 100000 and pieces of 16384 bytes, six (98304) are kept and the seventh (114688) fails,
  // while the bytes already buffered can still be read.
  bool on_body(const char* data, std::size_t size) {
    if (redirecting) return true;
    std::unique_lock lock(mutex);
    received += size;
    if (received > options.body_cap) {
      body_failure =
          "the response body is larger than " + std::to_string(options.body_cap) + " bytes";
      changed.notify_all();
      return false;
    }
    // Holds libcurl back until the reader has made room. The test comes before the append, so the
    // buffer may pass its limit by one piece. progress_callback does not run during this wait, so
    // `cancelled` has to be part of the condition.
    changed.wait(lock, [&] { return cancelled || buffer.size() < options.buffered; });
    if (cancelled) return false;
    buffer.append(data, size);
    changed.notify_all();
    return true;
  }

  void run();
};

namespace {

std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size * count));
  return size * count;
}

std::size_t body_callback(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->on_body(data, size * count) ? size * count : 0;
}

// A value other than 0 aborts the transfer. libcurl calls this about once a second on an idle
// connection, so a cancel can take that long to close it.
int progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(self)->cancelled ? 1 : 0;
}

}  // namespace

// Worker side of a request. Redirects are followed here and not by libcurl, so that `check` sees
// an address before anything is sent to it; one turn of the loop is one hop. Method, body and
// headers are copied because a redirect may change them. Each way out stores its result under the
// lock, sets `finished` and notifies, or callers would go on waiting.
void Transfer::run() {
  std::string method = config.method;
  std::optional<std::string> body = config.body;
  auto request_headers = config.headers;
  url = config.url;
  auto loaded = norva::curl_library();
  if (!loaded) {
    std::lock_guard lock(mutex);
    failure = loaded.error();
    finished = true;
    changed.notify_all();
    return;
  }
  const norva::CurlLibrary& lib = **loaded;
  CURLcode rc = CURLE_OK;
  for (int hop = 0;; ++hop) {
    CURL* curl = lib.easy_init();
    if (!curl) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request_headers)
      list = lib.slist_append(list, (name + ": " + value).c_str());
    // Stops libcurl from adding `Expect: 100-continue`, which makes a larger upload wait for the
    // server's go-ahead.
    list = lib.slist_append(list, "Expect:");
    lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
    lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    lib.easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (config.connect_timeout_ms > 0)
      lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, config.connect_timeout_ms);
    // A body nobody reads, or a server that stops sending, ends the request after two minutes.
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
    config::apply_tls_settings(lib, curl);
    // Comes after the shared TLS settings, because the last value given for an option wins.
    if (!options.ca_file.empty()) lib.easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    if (method == "HEAD") {
      lib.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !body) {
      lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      if (body) {
        // The size has to be set before COPYPOSTFIELDS, which otherwise copies just up to the
        // first zero byte.
        lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        lib.easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body->data());
      } else if (method == "POST") {
        lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
        lib.easy_setopt(curl, CURLOPT_POSTFIELDS, "");
      }
      // Post fields make the request a POST, so a PUT with a body needs its verb put back.
      if (method != "POST" || !body) lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback);
    lib.easy_setopt(curl, CURLOPT_HEADERDATA, this);
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, body_callback);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Unless this is 0, libcurl skips the progress callback and with it the cancel check.
    lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_callback);
    lib.easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    redirecting = false;
    rc = lib.easy_perform(curl);
    std::string next;
    if (rc == CURLE_OK && redirecting) {
      // The address is absolute even if Location was relative. It belongs to the handle, so it is
      // copied before the cleanup below.
      char* location = nullptr;
      lib.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (location) next = location;
    }
    lib.slist_free_all(list);
    lib.easy_cleanup(curl);
    if (rc != CURLE_OK || !redirecting) break;

    std::string refusal;
    if (next.empty()) {
      // `hop` is 0 for the first request, so a limit of 3 follows the redirects of hops 0, 1 and 2
      // and refuses that of hop 3.
      refusal = "error sending request for url (" + url + "): a redirect without an address";
    } else if (hop + 1 > config.max_redirections) {
      refusal = "error sending request for url (" + url + "): too many redirects";
    } else if (auto allowed = check(next); !allowed) {
      refusal = allowed.error();
    }
    if (!refusal.empty()) {
      std::lock_guard lock(mutex);
      failure = refusal;
      finished = true;
      changed.notify_all();
      return;
    }
    // As a browser does: a 303 turns into a GET, and so does a POST sent on by a 301 or 302.
    if ((status == 303 && method != "HEAD") ||
        ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
      request_headers.erase(std::remove_if(request_headers.begin(), request_headers.end(),
                                           [](const auto& h) {
                                             std::string key = norva::ascii_lower(h.first);
                                             return key == "content-type" ||
                                                    key == "content-encoding" ||
                                                    key == "content-language";
                                           }),
                            request_headers.end());
    }
    url = next;
  }
  std::lock_guard lock(mutex);
  // Without a head the error goes to send(), after it to read_body(). A cancel is named first
  // because libcurl's code then merely says that a callback stopped it; a `body_failure` set by
  // the cap is kept for the same reason.
  if (!head_ready) {
    failure = cancelled ? kCancelled : failure_text(url, rc == CURLE_OK ? CURLE_GOT_NOTHING : rc);
  } else if (rc != CURLE_OK && !body_failure) {
    body_failure = cancelled ? kCancelled : failure_text(url, rc);
  }
  finished = true;
  changed.notify_all();
}

// Reads the settings wrapped in `clientConfig` or bare. A null method, headers or data counts as
// absent and a wrong type there is an error, but an unusable connectTimeout or maxRedirections
// just leaves the default.
norva::Result<RequestConfig> read_client_config(const Json& args) {
  const Json* config = &args;
  if (auto inner = args.find("clientConfig"); inner != args.end()) config = &*inner;
  if (!config->is_object()) return bad_config("expected an object");
  RequestConfig out;
  auto url = config->find("url");
  if (url == config->end() || !url->is_string()) return bad_config("expected a url");
  out.url = url->get<std::string>();
  if (auto method = config->find("method"); method != config->end() && !method->is_null()) {
    if (!method->is_string() || !is_token(method->get<std::string>()))
      return bad_config("expected an HTTP method");
    out.method = method->get<std::string>();
    // Capitals are for comparing: `trace` is refused like `TRACE`, `patch` becomes `PATCH`, and a
    // method outside the list below keeps its spelling.
    std::string upper = out.method;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK")
      return bad_config("the method " + out.method + " is not allowed");
    // The methods that fetch names are sent in capitals, like a browser does.
    for (const char* known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"}) {
      if (upper == known) out.method = upper;
    }
  }
  auto add_header = [&](const std::string& name, const std::string& value) -> norva::Result<void> {
    // A CR or LF would start another header line, and a zero byte would cut the C string given to
    // libcurl. A valid name that page_may_set() refuses is left out without an error.
    if (!is_token(name) || value.find_first_of("\r\n", 0) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return bad_config("a header name or value is not valid");
    }
    if (page_may_set(name)) out.headers.emplace_back(name, value);
    return {};
  };
  if (auto headers = config->find("headers"); headers != config->end() && !headers->is_null()) {
    if (headers->is_array()) {
      for (const auto& pair : *headers) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
          return bad_config("expected headers as [name, value] pairs");
        if (auto done = add_header(pair[0].get<std::string>(), pair[1].get<std::string>()); !done)
          return std::move(done).take_error();
      }
    } else if (headers->is_object()) {
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return bad_config("expected header values as text");
        if (auto done = add_header(name, value.get<std::string>()); !done)
          return std::move(done).take_error();
      }
    } else {
      return bad_config("expected headers as [name, value] pairs");
    }
  }
  if (auto data = config->find("data"); data != config->end() && !data->is_null()) {
    if (data->is_string()) {
      out.body = data->get<std::string>();
    } else if (data->is_array()) {
      std::string bytes;
      bytes.reserve(data->size());
      for (const auto& b : *data) {
        // The range is checked before narrowing, so 256 is refused instead of wrapping to 0. An
        // empty array gives an empty body, which differs from none.
        if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255)
          return bad_config("expected the data as bytes");
        bytes.push_back(static_cast<char>(b.get<int>()));
      }
      out.body = std::move(bytes);
    } else {
      return bad_config("expected the data as bytes or text");
    }
  }
  if (auto timeout = config->find("connectTimeout");
      timeout != config->end() && timeout->is_number_integer() && timeout->get<long long>() > 0) {
    out.connect_timeout_ms = static_cast<long>(timeout->get<long long>());
  }
  if (auto most = config->find("maxRedirections");
      most != config->end() && most->is_number_integer() && most->get<long long>() >= 0) {
    out.max_redirections = static_cast<int>(std::min<long long>(most->get<long long>(), 20));
  }
  return out;
}

Requests::Requests(Options options) : options_(std::move(options)) {}

// Cancels what is still in the table and waits for those workers, since they may yet call the
// `check` they were given. The table is emptied first so that the waits do not hold its lock. A
// transfer already taken out is not waited for; its worker's shared_ptr keeps it alive.
Requests::~Requests() {
  std::map<std::int64_t, std::shared_ptr<Transfer>> open;
  {
    std::lock_guard lock(mutex_);
    open.swap(open_);
  }
  for (auto& [id, transfer] : open) {
    transfer->cancel();
    std::unique_lock lock(transfer->mutex);
    transfer->changed.wait(lock, [&] { return transfer->worker_done; });
  }
}

Requests& Requests::shared() {
  static Requests* requests = [] {
    Options options;
    options.ca_file = config::ca_file();
    return new Requests(options);
  }();
  return *requests;
}

norva::Result<std::int64_t> Requests::start(RequestConfig config, UrlCheck check) {
  if (auto done = check(config.url); !done) return std::move(done).take_error();
  auto transfer = std::make_shared<Transfer>();
  transfer->config = std::move(config);
  transfer->check = std::move(check);
  transfer->options = options_;
  std::int64_t id = 0;
  {
    // Old entries are cleared just before the count, so they don't use up the limit, which covers
    // requests and bodies alike.
    std::lock_guard lock(mutex_);
    drop_abandoned();
    if (open_.size() >= options_.open_requests)
      return norva::error("too many web requests are open; read or cancel some first");
    id = next_id_++;
    open_[id] = transfer;
  }
  // The lambda's shared_ptr lets the worker finish after the id is forgotten. run() has released
  // the mutex by the time it returns, so it can be taken again for `worker_done`.
  norva::BlockingPool::shared().submit([transfer] {
    transfer->run();
    std::lock_guard lock(transfer->mutex);
    transfer->worker_done = true;
    transfer->changed.notify_all();
  });
  return id;
}

std::shared_ptr<Transfer> Requests::find(std::int64_t rid) const {
  std::shared_ptr<Transfer> transfer;
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(rid);
    if (it == open_.end()) return nullptr;
    transfer = it->second;
  }
  std::lock_guard lock(transfer->mutex);
  transfer->touched = std::chrono::steady_clock::now();
  return transfer;
}

// Looks at ended transfers alone: one whose worker still runs stays, however long ago it was asked
// about.
void Requests::drop_abandoned() {
  auto now = std::chrono::steady_clock::now();
  for (auto it = open_.begin(); it != open_.end();) {
    std::lock_guard lock(it->second->mutex);
    if (it->second->worker_done && now - it->second->touched > options_.abandoned_after)
      it = open_.erase(it);
    else
      ++it;
  }
}

void Requests::forget(std::int64_t rid) {
  std::lock_guard lock(mutex_);
  open_.erase(rid);
}

norva::Result<Json> Requests::send(std::int64_t rid) {
  auto transfer = find(rid);
  if (!transfer) return norva::error("no web request with id " + std::to_string(rid));
  Json head;
  {
    std::unique_lock lock(transfer->mutex);
    transfer->changed.wait(
        lock, [&] { return transfer->head_ready || transfer->failure || transfer->cancelled; });
    // A cancel wins even when the head has already arrived.
    if (transfer->cancelled || transfer->failure) {
      std::string why = transfer->cancelled ? kCancelled : *transfer->failure;
      lock.unlock();
      forget(rid);
      return norva::error(why);
    }
    head = transfer->head;
  }
  // Both ids change under one lock, so no other call sees the table between them. If no other id
  // is given out meanwhile, request 1 becomes body 2 and id 1 is unknown from then on.
  std::lock_guard lock(mutex_);
  open_.erase(rid);
  std::int64_t body = next_id_++;
  open_[body] = transfer;
  head["rid"] = body;
  return head;
}

norva::Result<Chunk> Requests::read_body(std::int64_t rid) {
  auto transfer = find(rid);
  if (!transfer) return norva::error("no response body with id " + std::to_string(rid));
  std::unique_lock lock(transfer->mutex);
  transfer->changed.wait(lock, [&] {
    return !transfer->buffer.empty() || transfer->finished || transfer->body_failure ||
           transfer->cancelled;
  });
  // A cancel discards buffered bytes, but a failure is held back until the buffer is empty, so the
  // caller gets what arrived before it.
  if (transfer->cancelled || (transfer->body_failure && transfer->buffer.empty())) {
    std::string why = transfer->cancelled ? kCancelled : *transfer->body_failure;
    lock.unlock();
    forget(rid);
    return norva::error(why);
  }
  Chunk chunk;
  std::size_t take = std::min(transfer->buffer.size(), options_.chunk);
  chunk.bytes = transfer->buffer.substr(0, take);
  transfer->buffer.erase(0, take);
  transfer->changed.notify_all();
  // If the last bytes are taken before run() has set `finished`, this is false and the next read
  // answers an empty piece with `done` set.
  chunk.done = transfer->buffer.empty() && transfer->finished && !transfer->body_failure;
  lock.unlock();
  if (chunk.done) forget(rid);
  return chunk;
}

void Requests::cancel(std::int64_t rid) {
  auto transfer = find(rid);
  if (!transfer) return;
  transfer->cancel();
  forget(rid);
}

std::size_t Requests::open_count() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

Json chunk_json(const Chunk& chunk) {
  Json out = Json::array();
  // Unsigned, so byte 0xff is written as 255 and not as -1.
  for (unsigned char c : chunk.bytes) out.push_back(static_cast<int>(c));
  out.push_back(chunk.done ? 1 : 0);
  return out;
}

}  // namespace http
