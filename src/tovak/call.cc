#include "tovak/call.h"

#include "core/curl_library.h"
#include "tovak/link.h"

namespace tovak {

namespace {

// A reply this large is not an answer the core could use; reading stops and it counts as
// unreadable.
constexpr std::size_t kLargestReply = std::size_t{1} << 30;

struct Exchange {
  std::string body;
  long status = 0;         // of the latest status line; 1xx heads are interim
  bool head_done = false;  // the status line and every header arrived
  bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    exchange->status = 0;
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
      exchange->status = exchange->status * 10 + (line[i] - '0');
    }
  } else if ((line == "\r\n" || line == "\n") && exchange->status >= 200) {
    exchange->head_done = true;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  // A body may come without a blank line being seen (HTTP/0.9 style); it is still after the head.
  exchange->head_done = true;
  if (exchange->body.size() + n > kLargestReply) {
    exchange->too_large = true;
    return 0;  // makes the transfer fail
  }
  exchange->body.append(data, n);
  return n;
}

// A header value may not carry control characters; a token that holds one cannot be sent.
bool header_safe(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

struct EasyDeleter {
  const norva::CurlLibrary* lib;
  void operator()(CURL* curl) const { lib->easy_cleanup(curl); }
};
struct ListDeleter {
  const norva::CurlLibrary* lib;
  void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};

}  // namespace

std::string operation_url(std::uint16_t port, std::string_view op) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(op);
}

std::string sending_error(std::string_view url) {
  return "error sending request for url (" + std::string(url) + ")";
}

norva::Result<norva::Json> read_envelope(const norva::Json& reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
      auto data = reply.find("data");
      return data == reply.end() ? norva::Json(nullptr) : *data;
    }
    auto error = reply.find("error");
    if (error != reply.end() && error->is_string()) return norva::error(error->get<std::string>());
  }
  return norva::error(std::string(kTovakError));
}

norva::Result<norva::Json> post(const Endpoint& endpoint, std::string_view op,
                                const norva::Json& body, std::uint64_t timeout_s) {
  const norva::CurlLibrary& lib = *NORVA_TRY(norva::curl_library());
  const std::string url = operation_url(endpoint.port, op);
  if (!header_safe(endpoint.token)) return norva::error(std::string(kBuilderError));

  std::unique_ptr<CURL, EasyDeleter> curl(lib.easy_init(), EasyDeleter{&lib});
  if (!curl) return norva::error(std::string(kBuilderError));

  curl_slist* raw = nullptr;
  const std::string authorization = "Authorization: Bearer " + endpoint.token;
  for (const char* header : {authorization.c_str(), "Content-Type: application/json",
                             // curl's own defaults, switched off: the core sends no other header.
                             "Accept:", "Expect:"}) {
    curl_slist* next = lib.slist_append(raw, header);
    if (!next) {
      lib.slist_free_all(raw);
      return norva::error(std::string(kBuilderError));
    }
    raw = next;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers(raw, ListDeleter{&lib});

  const std::string payload = norva::to_json_text(body);
  // Zero would mean "no limit" to the library; here it means the call has no time at all.
  long timeout_ms = timeout_s == 0 ? 1
                    : timeout_s > static_cast<std::uint64_t>(LONG_MAX / 1000)
                        ? LONG_MAX
                        : static_cast<long>(timeout_s * 1000);

  Exchange exchange;
  CURL* h = curl.get();
  bool set = lib.easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_POSTFIELDS, payload.data()) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(payload.size())) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_HEADERDATA, &exchange) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             lib.easy_setopt(h, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
  if (!set) return norva::error(std::string(kBuilderError));

  CURLcode rc = lib.easy_perform(h);
  if (rc == CURLE_OUT_OF_MEMORY || rc == CURLE_FAILED_INIT)
    return norva::error(std::string(kBuilderError));
  if (rc != CURLE_OK) {
    // Until the reply head is in, every failure (refused, reset, silent past the timeout) is a
    // request that could not be sent; after it, the body could not be read.
    if (!exchange.head_done) return norva::error(sending_error(url));
    if (rc == CURLE_OPERATION_TIMEDOUT || exchange.too_large || rc == CURLE_WRITE_ERROR ||
        rc == CURLE_BAD_CONTENT_ENCODING) {
      return norva::error(std::string(kDecodeError));
    }
    return norva::error(std::string(kBodyBroken));
  }
  auto reply = norva::parse_json(exchange.body);
  if (!reply) return norva::error(std::string(kDecodeError));
  return read_envelope(*reply);
}

bool is_up() {
  // A server still starting in the background is waited for: the question is whether it answers.
  link().await_start();
  return link().is_up();
}

norva::Result<norva::Json> call_timeout(std::string_view op, norva::Json body,
                                        std::uint64_t timeout_s) {
  return link().call_timeout(op, body, timeout_s);
}

}  // namespace tovak
