/*
 * Finds an offered update and downloads its package to a private file, which is handed on only
 * once its signature has been verified. find_update fetches and parses the manifest, and
 * package_of turns the offer in it into an UpdatePackage. download_verified then streams that
 * package to disk through two libcurl callbacks, on_header and on_body, which share one Download
 * record. When the transfer ends it reads that record, the HTTP status, the size and the signature
 * in turn, and removes the file if one of them is wrong.
 */
#include "update/updater_download.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/app_config.h"
#include "config/service_settings.h"
#include "update/minisign.h"
#include "update/updater.h"

namespace update {

namespace fs = std::filesystem;

namespace {

// An install tree is tens of megabytes; a package past this is no update of ours.
constexpr std::uint64_t kMaxPackage = std::uint64_t(1) << 30;

std::string text_of(const norva::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// State that on_header and on_body share during one transfer and download_verified reads after it.
// The two failure flags keep the reason for an abort, because libcurl itself reports only a write
// error when a callback stops it.
struct Download {
  int fd = -1;
  const DownloadEvents* events = nullptr;
  std::uint64_t received = 0;
  bool started = false;
  bool too_large = false;
  bool write_failed = false;
  CURL* curl = nullptr;
  const norva::CurlLibrary* lib = nullptr;
};

// libcurl calls this for each header line of each reply, redirects included, so one transfer may
// bring several heads. `started` stays false until a blank line ends a head whose status is 200.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* d = static_cast<Download*>(self);
  std::string_view line(data, size * count);
  // The blank line ends a head; only a final 200's head starts the download.
  if ((line == "\r\n" || line == "\n") && !d->started) {
    long status = 0;
    d->lib->easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) {
      d->started = true;
      // libcurl answers -1 for an unknown length, which is passed on as 0.
      curl_off_t length = -1;
      d->lib->easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (d->events->started) d->events->started(length > 0 ? std::uint64_t(length) : 0);
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* d = static_cast<Download*>(self);
  std::size_t length = size * count;
  // The bytes are claimed as taken although they are dropped. Returning less would abort the
  // transfer, and a 404 would then show up as a failed connection instead of its status.
  if (!d->started) return length;  // a redirect's or an error's body
  // Tested before the write, so the file never grows past the limit.
  if (d->received + length > kMaxPackage) {
    d->too_large = true;
    return 0;
  }
  const char* at = data;
  std::size_t left = length;
  // write may take only part of a piece: if 4096 of 16384 bytes go out, the loop goes on with the
  // other 12288. An interrupted call is simply repeated.
  while (left > 0) {
    ssize_t put = ::write(d->fd, at, left);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      d->write_failed = true;
      return 0;
    }
    at += put;
    left -= static_cast<std::size_t>(put);
  }
  // Counted after the whole piece is written, so on success this equals the file's length and can
  // be compared with the size in the manifest.
  d->received += length;
  if (d->events->chunk) d->events->chunk(length);
  return length;
}

// Returning 0 past the limit makes libcurl end the transfer with a write error.
std::size_t append_manifest(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  // A manifest is small; anything past a megabyte is no manifest.
  if (body->size() + size * count > (1u << 20)) return 0;
  body->append(data, size * count);
  return size * count;
}

norva::Result<std::string> get_manifest(const std::string& url) {
  const norva::CurlLibrary& lib = *NORVA_TRY(norva::curl_library());
  CURL* curl = lib.easy_init();
  if (!curl) return norva::error("The update check could not start.");
  std::string body;
  config::start_https_get(lib, curl, url);
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_manifest);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = lib.easy_perform(curl);
  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  lib.easy_cleanup(curl);
  if (rc != CURLE_OK) return norva::error("The update server could not be reached.");
  // The same words as find_update uses for a manifest without an offer, so callers see one answer
  // for both.
  if (status == 204) return norva::error("No update is available.");
  if (status != 200)
    return norva::error("The update server answered with HTTP status " + std::to_string(status) +
                        ".");
  return body;
}

norva::Error download_failure(std::string_view why) {
  return norva::error("The update could not be downloaded: " + std::string(why) + ".");
}

}  // namespace

// offered_update decides whether there is an offer; this only picks the fields that a download
// needs. An offer therefore comes with an https url and a signature that is not empty.
std::optional<UpdatePackage> package_of(const norva::Json& manifest, const config::SemVer& current,
                                        std::string_view platform) {
  auto offer = offered_update(manifest, current, platform);
  if (!offer) return std::nullopt;
  // offered_update gave an offer only after finding this platform's entry and seeing that it is an
  // object, so the lookup below cannot miss.
  const norva::Json* entry = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end())
    entry = &(*platforms)[std::string(platform)];
  UpdatePackage package;
  package.version = (*offer)["version"].get<std::string>();
  package.url = text_of(*entry, "url");
  package.signature = text_of(*entry, "signature");
  // The type is tested before the value is read. A size that is negative, fractional or text
  // counts as not given, and download_verified then skips the size comparison.
  if (auto size = entry->find("size");
      size != entry->end() && size->is_number_integer() && size->get<long long>() >= 0)
    package.size = size->get<std::uint64_t>();
  return package;
}

fs::path update_download_folder() { return fs::path(g_get_user_cache_dir()) / "norva" / "updates"; }

norva::Result<fs::path> download_verified(const UpdatePackage& package, const fs::path& folder,
                                          const std::string& pubkey, const DownloadEvents& events) {
  // Checked before anything is fetched: a bad key or signature needs no download to refuse.
  auto key = minisign::read_public_key(pubkey);
  if (!key) return norva::error(key.error());
  auto signature = minisign::read_signature(package.signature);
  if (!signature) return norva::error(signature.error());

  std::error_code ec;
  // The error code is not read here: if the folder could not be made, the chmod below fails and
  // reports it. The chmod also tightens a folder that was already there with wider permissions.
  fs::create_directories(folder, ec);
  if (::chmod(folder.c_str(), 0700) != 0)
    return download_failure("its folder " + folder.string() + " cannot be made private");
  std::string name = (folder / ("norva-" + package.version + "-XXXXXX.tar.gz")).string();
  // mkostemps replaces the six X's in `name` itself. The 7 is the length of ".tar.gz", the suffix
  // that follows them. The file is created new with mode 0600.
  int fd = ::mkostemps(name.data(), 7, O_CLOEXEC);
  if (fd < 0) return download_failure(std::strerror(errno));
  fs::path file = name;
  // Every failure from here on returns through this, so that a partial or unverified file is not
  // left in the folder.
  auto fail = [&](norva::Error error) -> norva::Result<fs::path> {
    fs::remove(file, ec);
    return error;
  };

  // Not NORVA_TRY, as in get_manifest: an early return here would skip closing and removing the
  // file just created.
  auto loaded = norva::curl_library();
  if (!loaded) {
    ::close(fd);
    return fail(download_failure(loaded.error()));
  }
  const norva::CurlLibrary& lib = **loaded;
  Download d;
  d.fd = fd;
  d.events = &events;
  d.lib = &lib;
  CURL* curl = lib.easy_init();
  if (!curl) {
    ::close(fd);
    return fail(download_failure("the network library did not start"));
  }
  d.curl = curl;
  config::start_https_get(lib, curl, package.url);
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  // No whole-call timeout is set here, since a large package on a slow line may need long. The
  // transfer ends instead when it stays below 1 byte a second for 60 seconds.
  lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &d);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &d);
  CURLcode rc = lib.easy_perform(curl);
  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  lib.easy_cleanup(curl);
  // The result is kept and judged further down, so a failed transfer is reported by its own cause
  // first.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);

  // The callback flags come before rc: in both cases rc is only a write error, which would
  // otherwise read as "the connection failed".
  if (d.too_large) return fail(download_failure("the package is larger than any Norva release"));
  if (d.write_failed) return fail(download_failure("the disk refused it"));
  if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR)
    return fail(download_failure("the server's certificate is not trusted"));
  if (rc != CURLE_OK) return fail(download_failure("the connection failed"));
  if (status != 200)
    return fail(download_failure("the server answered with status " + std::to_string(status)));
  if (!synced) return fail(download_failure("the disk refused it"));
  if (package.size && *package.size != d.received) {
    return fail(norva::error("The downloaded update is " + std::to_string(d.received) +
                             " bytes; the manifest announced " + std::to_string(*package.size) +
                             "."));
  }
  // The last gate: `finished` is reported and the path handed out only after the signature matches
  // the file on disk.
  if (auto verified = minisign::verify_file(*key, *signature, file); !verified)
    return fail(std::move(verified).take_error());
  if (events.finished) events.finished();
  return file;
}

norva::Result<UpdatePackage> find_update(const config::SemVer& current) {
  std::string url = config::update_manifest_url(config::update_target(), config::update_arch());
  auto body = get_manifest(url);
  if (!body) return std::move(body).take_error();
  auto manifest = norva::parse_json(*body);
  if (!manifest) return norva::error("The update server answered something that is no manifest.");
  std::string platform =
      std::string(config::update_target()) + "-" + std::string(config::update_arch());
  auto package = package_of(*manifest, current, platform);
  if (!package) return norva::error("No update is available.");
  return *package;
}

}  // namespace update
