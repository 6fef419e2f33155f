/*
 * Answers requests for local files over a URL scheme. A request's URL becomes a path, the path
 * must pass `allowed`, and the canonical path it yields is opened and read to build a status,
 * headers and body. Large files and `range` requests get at most one bounded slice, so a client
 * fetches the rest by asking again. The work runs on a small shared pool whose queue and counters
 * sit behind one mutex, and the responder is called on a pool thread. Exceptions while building an
 * answer turn into a 500.
 */
#include "preview/norvafile.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "preview/access.h"
#include "preview/app_identity.h"
#include "preview/file_io.h"

namespace preview {

namespace {

// Folds only A-Z, so the result doesn't depend on the locale; bytes above 0x7f must match exactly.
bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The pointer refers into `headers`, so it is valid only while that list lives unchanged. With
// duplicate names the first one wins.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equal_no_case(key, name)) return &value;
  }
  return nullptr;
}

std::string_view trim(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal unsigned 64-bit number, one leading "+" allowed.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. After
    // 1844674407370955161 a digit 5 gives exactly the 64-bit maximum and passes; a digit 6 lowers
    // the bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Visible ASCII and horizontal tabs only; anything else and the header counts as absent.
bool header_text_ok(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

const std::string* NorvafileRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

const std::string* NorvafileResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

// `first` and `last` are both inclusive, so a length is last - first + 1. Parsing is strict about
// the lower-case unit, but spaces around the value and around the first range are dropped.
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size) {
  value = trim(value);
  constexpr std::string_view kUnit = "bytes=";
  if (value.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  std::string_view wanted = value.substr(kUnit.size());
  // Only the text before the first comma counts: "bytes=0-1,4-5" is answered as 0-1. Without a
  // comma, `find` gives npos and `substr` keeps everything.
  wanted = trim(wanted.substr(0, wanted.find(',')));
  auto dash = wanted.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Has to come before the arithmetic below, where `size - 1` would wrap to the 64-bit maximum.
  if (size == 0) return std::nullopt;
  std::string_view start_text = wanted.substr(0, dash);
  std::string_view end_text = wanted.substr(dash + 1);

  ByteRange range;
  if (!start_text.empty()) {
    auto start = parse_u64(start_text);
    if (!start || *start >= size) return std::nullopt;
    range.first = *start;
    if (end_text.empty()) {
      range.last = size - 1;
    } else {
      auto end = parse_u64(end_text);
      if (!end) return std::nullopt;
      // An end past the file is cut, not refused: with size 10, "0-99" becomes 0-9. A start past
      // the file is refused above.
      range.last = std::min(*end, size - 1);
    }
    if (range.last < range.first) return std::nullopt;
  } else {
    // With no start, the number counts bytes from the end: "-3" of 10 bytes gives 7-9, and "-50"
    // gives the whole file. A bare "-" fails here because `parse_u64` refuses empty text.
    auto suffix = parse_u64(end_text);
    if (!suffix || *suffix == 0) return std::nullopt;
    range.first = *suffix >= size ? 0 : size - *suffix;
    range.last = size - 1;
  }
  // Cuts from the back and keeps `first`, so an answer begins where the client asked. A long
  // suffix range therefore yields its earliest 4 MiB, not the file's last bytes.
  if (range.last - range.first >= kPartLimit) range.last = range.first + kPartLimit - 1;
  return range;
}

// Turns a URL into a path but does not resolve dots: "/a/%2e%2e/x" comes out as "/a/../x".
// Deciding what may be read is left to `allowed`, which must see this decoded form.
std::string request_path(std::string_view url) {
  // Scheme and authority are skipped; only the path names the file.
  std::string_view rest = url;
  auto stop = rest.find_first_of("/?#");
  auto colon = rest.find(':');
  // A colon is a scheme's only if it precedes any "/", "?" or "#". In "/C:/x" the slash comes
  // first, so nothing is removed.
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
    rest.remove_prefix(colon + 1);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      auto authority_end = rest.find_first_of("/?#");
      rest.remove_prefix(authority_end == std::string_view::npos ? rest.size() : authority_end);
    }
  }
  // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the file
  // name.
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  if (path.empty()) path = "/";
  std::string decoded = percent_decode(path);
  // Leading slashes are collapsed after decoding, so "/%2FUsers" and "///Users" both become
  // "/Users".
  std::size_t slashes = decoded.find_first_not_of('/');
  std::string bare = slashes == std::string::npos ? std::string() : decoded.substr(slashes);
  bool drive = bare.size() >= 2 &&
               ((bare[0] >= 'a' && bare[0] <= 'z') || (bare[0] >= 'A' && bare[0] <= 'Z')) &&
               bare[1] == ':';
  return drive ? bare : "/" + bare;
}

std::string_view content_type(std::string_view ext) {
  struct Entry {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"mov", "video/quicktime"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"flac", "audio/flac"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
  };
  // The match is exact, so callers pass the extension lower-cased and without its dot. Unknown and
  // empty extensions fall through to plain text.
  for (const auto& entry : kTypes) {
    if (entry.ext == ext) return entry.type;
  }
  return "text/plain; charset=utf-8";
}

NorvafileResponse status_only(int status) {
  NorvafileResponse response;
  response.status = status;
  response.headers = {{"access-control-allow-origin", std::string(kAppOrigin)},
                      {"content-type", "text/plain"}};
  return response;
}

namespace {

// Closes the descriptor on whichever return `build_response` takes. Keep one owner per descriptor,
// since the destructor closes whatever number it holds.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

NorvafileResponse build_response(const NorvafileRequest& request) {
  // The preflight is answered before the path is looked at, so it tells nothing about whether a
  // file exists or is allowed. Other methods are not told apart; HEAD gets the body too.
  if (request.method == "OPTIONS") {
    NorvafileResponse response;
    response.status = 204;
    response.headers = {{"access-control-allow-origin", std::string(kAppOrigin)},
                        {"access-control-allow-headers", "range"}};
    return response;
  }
  std::string path = request_path(request.url);
  auto canonical = allowed(path);
  if (!canonical) return status_only(403);

  Fd file;
  file.fd = open_resolved(*canonical);
  if (file.fd < 0) return status_only(404);
  struct stat st {};
  // Type and size come from the open descriptor, not the path, so they describe the very file that
  // is read below.
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return status_only(404);
  auto size = static_cast<std::uint64_t>(st.st_size);

  const std::string* range_header = request.header("range");
  // An unreadable header counts as no header and leads to a 200 or a default first part, whereas a
  // readable but unsatisfiable one gets 416.
  if (range_header && !header_text_ok(*range_header)) range_header = nullptr;

  bool part = false;
  ByteRange chosen{0, 0};
  std::uint64_t count = 0;
  if (!range_header) {
    if (size <= kWholeFileLimit) {
      count = size;
    } else {
      // Over the whole-file limit the client gets the first 4 MiB as a 206 although it asked for
      // no range. `content-range` carries the full size, so it can request the rest.
      part = true;
      chosen = {0, kPartLimit - 1};
      count = kPartLimit;
    }
  } else {
    auto range = parse_range(*range_header, size);
    if (!range) {
      NorvafileResponse response;
      response.status = 416;
      response.headers = {{"access-control-allow-origin", std::string(kAppOrigin)},
                          {"content-range", "bytes */" + std::to_string(size)}};
      return response;
    }
    part = true;
    chosen = *range;
    count = range->last - range->first + 1;
  }

  NorvafileResponse response;
  // An empty file has count 0 and skips the read, giving a 200 with an empty body.
  if (count > 0 && !read_exact(file.fd, chosen.first, count, response.body))
    return status_only(500);
  response.status = part ? 206 : 200;
  // Taken from the canonical path, so the type and the policy follow the file actually opened, not
  // the spelling in the URL.
  std::string extension = ext(*canonical);
  response.headers = {
      {"access-control-allow-origin", std::string(kAppOrigin)},
      {"access-control-expose-headers", "content-range, content-length"},
      {"content-type", std::string(content_type(extension))},
      {"accept-ranges", "bytes"},
      {"cache-control", "no-cache"},
      {"x-content-type-options", "nosniff"},
  };
  // Pages and drawings can carry script, so they alone get a policy. The one for SVG names no
  // script source, so its `default-src 'none'` blocks scripts.
  if (extension == "html" || extension == "htm") {
    response.headers.emplace_back("content-security-policy", std::string(kHtmlPolicy));
  } else if (extension == "svg") {
    response.headers.emplace_back("content-security-policy", std::string(kSvgPolicy));
  }
  if (part) {
    response.headers.emplace_back("content-range", "bytes " + std::to_string(chosen.first) + "-" +
                                                       std::to_string(chosen.last) + "/" +
                                                       std::to_string(size));
  }
  response.headers.emplace_back("content-length", std::to_string(response.body.size()));
  return response;
}

// A fixed set of threads for protocol requests: a page that asks for thousands of files queues
// them instead of starting a thread for each.
class RequestPool {
 public:
  static RequestPool& shared() {
    static RequestPool* pool = new RequestPool();  // lives to the end; its threads never stop
    return *pool;
  }

  void submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    // Starts a thread only when waiting jobs outnumber idle threads: with one idle thread, a
    // second queued job starts another, up to four. Comparing with the queue length matters
    // because a notified thread still counts as idle until it wakes.
    if (queue_.size() > static_cast<std::size_t>(idle_) && threads_ < kThreads) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    }
    ready_.notify_one();
  }

 private:
  static constexpr int kThreads = 4;

  void work() {
    ::pthread_setname_np(::pthread_self(), "norvafile");
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      // The predicate covers spurious wake-ups and also lets a new thread take a job whose
      // notification came before it began waiting.
      ready_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      // The job runs unlocked; otherwise the threads would work one at a time and `submit` would
      // block behind a file read.
      lock.unlock();
      try {
        job();
      } catch (...) {
        // The responder failed; the thread stays for the next request.
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
};

}  // namespace

// The boundary for exceptions: a failed allocation or anything else thrown while building becomes
// a 500, so the responder still has an answer to deliver.
NorvafileResponse norvafile_response(const NorvafileRequest& request) {
  try {
    return build_response(request);
  } catch (...) {
    return status_only(500);
  }
}

void serve_norvafile(NorvafileRequest request, std::function<void(NorvafileResponse)> respond) {
  RequestPool::shared().submit([request = std::move(request), respond = std::move(respond)] {
    respond(norvafile_response(request));
  });
}

}  // namespace preview
