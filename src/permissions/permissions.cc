/*
 * Reports which of the user's folders can be read, and opens web, mail and settings links with
 * programs found on PATH. A link goes from open_settings_pane to plan_open, which refuses
 * unsuitable ones and chooses the arguments, and then to launch, which starts the program and, for
 * link openers, waits a limited time for its exit status. Settings addresses in the macOS or
 * Windows form are turned into a pane of the GNOME or KDE settings app. Failures come back as
 * error results and end up as a message in the JSON.
 */
#include "permissions/permissions.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/home.h"
#include "core/spawn.h"

extern char** environ;

namespace permissions {

namespace {

using norva::Json;

constexpr std::string_view kFolderNames[] = {"Desktop", "Downloads", "Documents"};

// Paths and program output may hold any bytes, while JSON text must be UTF-8; invalid bytes are
// replaced. GLib returns a new string, which is freed after the copy.
std::string lossy_utf8(const std::string& bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Only text is lowered, so word must be given in lower case.
bool contains_ci(std::string_view text, std::string_view word) {
  std::string lower(text);
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower.find(word) != std::string::npos;
}

std::optional<std::string> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // Empty entries, which a shell reads as the current directory, are skipped.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + std::string(name);
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// The desktop's settings app and its panel for a pane; GNOME's and KDE's are known.
norva::Result<OpenPlan> settings_plan(Pane pane) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  // The variable only decides which app is tried first; the other one remains the fallback.
  const bool kde_first = current != nullptr && contains_ci(current, "kde");
  auto gnome = [&]() -> std::optional<OpenPlan> {
    if (!find_in_path("gnome-control-center")) return std::nullopt;
    OpenPlan plan{{"gnome-control-center"}, false};
    if (pane == Pane::privacy) plan.argv.push_back("privacy");
    if (pane == Pane::microphone) plan.argv.push_back("sound");
    return plan;
  };
  auto kde = [&]() -> std::optional<OpenPlan> {
    if (!find_in_path("systemsettings")) return std::nullopt;
    OpenPlan plan{{"systemsettings"}, false};
    // Any other pane adds no argument, so the app opens without a particular panel.
    if (pane == Pane::microphone) plan.argv.push_back("kcm_pulseaudio");
    return plan;
  };
  auto first = kde_first ? kde() : gnome();
  if (first) return *first;
  auto second = kde_first ? gnome() : kde();
  if (second) return *second;
  return norva::error("No settings app was found on this computer to open that pane.");
}

// The opener's complaint without the address itself, which may carry a code or a token.
std::string opener_error(std::string text, std::string_view url, int status) {
  if (!url.empty()) {
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) {
      text.replace(at, url.size(), "the link");
      // This is the length of the replacement. Searching on after it prevents an endless loop when
      // the address is itself a part of those words.
      at += 8;
    }
  }
  // Trailing breaks go first; otherwise the cut at the last newline would leave nothing instead of
  // the final line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (auto nl = text.rfind('\n'); nl != std::string::npos) text.erase(0, nl + 1);
  if (text.empty()) text = "the opener ended with status " + std::to_string(status);
  return lossy_utf8(text);
}

// A child that nobody waits for stays a zombie, so a detached thread does the waiting and the
// caller goes on.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // A child left unreaped until exit is the lesser harm.
  }
}

Json folder_json(const ProtectedFolder& f) {
  return Json{
      {"accessible", f.accessible}, {"exists", f.exists}, {"name", f.name}, {"path", f.path}};
}

}  // namespace

// Tries the access by opening the folder instead of reading its mode bits. Any failure of stat
// counts as Missing, even one caused by a parent that may not be searched; any failure of opendir
// counts as Denied, even for a plain file.
DirAccess can_read_dir(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return DirAccess::Missing;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return DirAccess::Denied;
  (void)readdir(dir);
  closedir(dir);
  return DirAccess::Readable;
}

bool fda_effective() { return true; }

std::vector<ProtectedFolder> protected_folders() {
  const std::filesystem::path home = norva::home();
  std::vector<ProtectedFolder> out;
  for (std::string_view name : kFolderNames) {
    const std::filesystem::path path = home / name;
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    const DirAccess access = can_read_dir(path);
    // A missing folder is reported as accessible with exists false, so only a denied one clears
    // all_clear in permissions_status.
    out.push_back(ProtectedFolder{std::string(name), lossy_utf8(path.string()),
                                  access != DirAccess::Denied, exists});
  }
  return out;
}

Json fda_status() { return Json{{"fullDiskAccess", fda_effective()}, {"platform", "linux"}}; }

Json permissions_status() {
  const auto folders = protected_folders();
  bool all_clear = true;
  Json list = Json::array();
  for (const auto& f : folders) {
    all_clear = all_clear && f.accessible;
    list.push_back(folder_json(f));
  }
  const bool fda = fda_effective();
  return Json{{"allAccessible", all_clear || fda},
              {"fdaDeepLink", kFdaPaneUrl},
              {"folders", std::move(list)},
              {"fullDiskAccess", fda},
              {"platform", "linux"}};
}

std::optional<Pane> settings_pane(std::string_view url) {
  constexpr std::string_view kMac = "x-apple.systempreferences:";
  constexpr std::string_view kWindows = "ms-settings:";
  std::string_view rest;
  if (starts_with_ci(url, kMac)) {
    rest = url.substr(kMac.size());
  } else if (starts_with_ci(url, kWindows)) {
    rest = url.substr(kWindows.size());
  } else {
    return std::nullopt;
  }
  // The order matters because an address can hold both words: ms-settings:privacy-microphone must
  // give the microphone pane.
  if (contains_ci(rest, "microphone")) return Pane::microphone;
  if (contains_ci(rest, "privacy")) return Pane::privacy;
  return Pane::other;
}

norva::Result<OpenPlan> plan_open(std::string_view url) {
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return norva::error("That link cannot be opened.");
  }
  // Settings links are taken out first, since their schemes would be refused by the web and mail
  // check below.
  if (auto pane = settings_pane(url)) return settings_plan(*pane);

  const std::string text(url);
  GError* err = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &err);
  if (uri == nullptr) {
    g_clear_error(&err);
    return norva::error("That link cannot be opened.");
  }
  const std::string scheme = g_uri_get_scheme(uri);
  // host points into uri, so it must be tested before uri is released.
  const char* host = g_uri_get_host(uri);
  const bool web = (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0';
  const bool mail = scheme == "mailto";
  g_uri_unref(uri);
  if (!web && !mail) return norva::error("Only web, mail and settings links can be opened.");

  // An opener normally exits once it has handed the link on, so its status is waited for; a
  // settings app stays open and is not.
  if (find_in_path("gio")) return OpenPlan{{"gio", "open", text}, true};
  if (find_in_path("xdg-open")) return OpenPlan{{"xdg-open", text}, true};
  return norva::error("No program was found on this computer to open links.");
}

norva::Result<void> launch(const OpenPlan& plan, std::chrono::milliseconds wait) {
  if (plan.argv.empty()) return norva::error("nothing to open");
  int err_pipe[2] = {-1, -1};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return norva::error(std::strerror(errno));

  norva::SpawnSpec spec;
  spec.argv = plan.argv;
  spec.stderr_fd = err_pipe[1];
  norva::Spawned started = norva::spawn_process(spec);
  const pid_t pid = started.pid;
  const int spawned = started.error;
  // While the parent kept its own write end, read could not report the end of the output.
  close(err_pipe[1]);
  if (spawned != 0) {
    close(err_pipe[0]);
    return norva::error(plan.argv[0] + ": " + std::strerror(spawned));
  }
  if (!plan.wait_for_exit) {
    close(err_pipe[0]);
    reap_later(pid);
    return {};
  }

  // The opener's error output is read while it runs; a program that it starts may inherit the
  // pipe and hold it open, so the end of the opener itself is what is waited for.
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  bool ended = false;
  bool eof = false;
  while (!ended) {
    // The exit is checked before the pipe, so the pass that notices it still collects what the
    // opener wrote last.
    ended = waitpid(pid, &status, WNOHANG) == pid;
    // After the end of the output poll would return at once, so the loop sleeps between checks
    // instead of spinning.
    if (eof) {
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      pollfd pfd{err_pipe[0], POLLIN, 0};
      // Once the opener has ended, only what is already buffered is read.
      while (std::chrono::steady_clock::now() < deadline && poll(&pfd, 1, ended ? 0 : 20) > 0) {
        char buffer[1024];
        ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
        if (n <= 0) {
          eof = true;
          break;
        }
        // Once this much is kept, further output is read and dropped, so the opener does not block
        // on a full pipe.
        if (output.size() < 8192) output.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (!ended && std::chrono::steady_clock::now() >= deadline) break;
  }
  close(err_pipe[0]);
  // An opener still running at the deadline has reported no failure, so this counts as success.
  if (!ended) {
    reap_later(pid);
    return {};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // Death by a signal is given as a shell would give it: signal 9 becomes 137.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // plan_open puts the link last, so this is the text that opener_error takes out of the message.
  const std::string_view url =
      plan.argv.size() > 1 ? std::string_view(plan.argv.back()) : std::string_view();
  return norva::error(opener_error(std::move(output), url, code));
}

Json open_settings_pane(const std::optional<std::string>& url) {
  // Without a url the target is the address that permissions_status gives as fdaDeepLink.
  const std::string target = url ? *url : std::string(kFdaPaneUrl);
  auto plan = plan_open(target);
  if (!plan) return Json{{"error", plan.error()}, {"ok", false}};
  if (auto opened = launch(*plan, std::chrono::seconds(3)); !opened) {
    return Json{{"error", opened.error()}, {"ok", false}};
  }
  return Json{{"ok", true}, {"opened", target}};
}

}  // namespace permissions
