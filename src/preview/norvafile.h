#pragma once

// The `norvafile` protocol: the bytes of files that bots made, served to the webviews with byte
// ranges, content types by extension and a content security policy on pages and drawings.
// `norvafile_response` is the whole answer as a function of the request; `serve_norvafile`
// runs it on a small pool of threads and hands the answer to the shell's responder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace preview {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct NorvafileRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // names in any case

  // The first header of that name (compared without case), or nothing.
  const std::string* header(std::string_view name) const;
};

struct NorvafileResponse {
  int status = 500;
  HeaderList headers;  // lower-case names, in the order they are sent
  std::string body;

  const std::string* header(std::string_view name) const;
};

inline constexpr std::uint64_t kWholeFileLimit = 48ULL * 1024 * 1024;
inline constexpr std::uint64_t kPartLimit = 4ULL * 1024 * 1024;

inline constexpr std::string_view kHtmlPolicy =
    "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' norvafile: "
    "http://norvafile.localhost; style-src 'unsafe-inline' norvafile: http://norvafile.localhost; "
    "img-src norvafile: http://norvafile.localhost data: blob:; media-src norvafile: "
    "http://norvafile.localhost data: blob:; font-src norvafile: http://norvafile.localhost data:; "
    "connect-src 'none'; frame-src 'none'; worker-src 'none'; form-action 'none'; base-uri 'none'";
inline constexpr std::string_view kSvgPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src norvafile: http://norvafile.localhost "
    "data:; font-src data:";

// Inclusive byte positions of a satisfiable range.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// The first range of a `range` header value against a file of `size` bytes, at most kPartLimit
// long; nothing when it is malformed or cannot be satisfied (answered 416).
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size);

// The file path a URL names: its path part, percent-decoded, with one leading "/" (a
// drive-letter form such as "C:/x" is kept without it).
std::string request_path(std::string_view url);

// The content type for a lower-cased extension.
std::string_view content_type(std::string_view ext);

// An empty answer with only the origin and a plain-text type: 403, 404, 500.
NorvafileResponse status_only(int status);

// The whole answer to one request. Reads the file; never throws.
NorvafileResponse norvafile_response(const NorvafileRequest& request);

// Queues the request on the protocol's threads (a few, named "norvafile") and returns at once;
// `respond` is called exactly once, from one of those threads.
void serve_norvafile(NorvafileRequest request, std::function<void(NorvafileResponse)> respond);

}  // namespace preview
