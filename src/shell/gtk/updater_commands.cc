// Self-update: find the newer release, download and verify it with progress on the page, swap
// the install tree, and leave the relaunch to plugin:process|restart.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "config/service_settings.h"
#include "core/blocking_pool.h"
#include "shell/gtk/platform.h"
#include "update/updater_download.h"
#include "update/updater_install.h"

namespace gtk_shell {

namespace {

namespace fs = std::filesystem;
using norva::Json;

constexpr const char* kProgressEvent = "updater://progress";

void emit_progress(Json payload) {
  on_main_thread([payload = std::move(payload)] { Host::get().emit(kProgressEvent, payload); });
}

// The page adds up the chunk lengths; sending each network read would be thousands of events,
// so pieces are gathered into one event about every tenth of a second.
class ProgressEvents {
 public:
  update::DownloadEvents events() {
    return {[this](std::uint64_t length) {
              emit_progress(Json{{"data", {{"contentLength", length}}}, {"event", "Started"}});
            },
            [this](std::size_t length) {
              pending_ += length;
              auto now = std::chrono::steady_clock::now();
              if (now - last_ >= std::chrono::milliseconds(100)) flush(now);
            },
            [this] {
              flush(std::chrono::steady_clock::now());
              emit_progress(Json{{"data", nullptr}, {"event", "Finished"}});
            }};
  }

 private:
  void flush(std::chrono::steady_clock::time_point now) {
    last_ = now;
    if (pending_ == 0) return;
    emit_progress(Json{{"data", {{"chunkLength", pending_}}}, {"event", "Progress"}});
    pending_ = 0;
  }

  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

struct UpdaterState {
  std::atomic<bool> busy{false};
  std::mutex mutex;
  std::optional<fs::path> downloaded;  // verified, waiting for install
};

UpdaterState& updater_state() {
  static auto* s = new UpdaterState;
  return *s;
}

// The running program; after an earlier swap the kernel marks the old file as deleted.
fs::path running_executable() {
  std::error_code ec;
  std::string path = fs::read_symlink("/proc/self/exe", ec).string();
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.ends_with(deleted))
    path.resize(path.size() - deleted.size());
  return path;
}

norva::Result<fs::path> replaceable_tree() {
  fs::path exe = running_executable();
  auto root = update::update_install::install_root_of(exe);
  if (!root) return root;
  if (auto ok = update::update_install::check_replaceable(*root, exe); !ok)
    return std::move(ok).take_error();
  return root;
}

norva::Result<void> install_file(const fs::path& file) {
  auto root = replaceable_tree();
  if (!root) return std::move(root).take_error();
  auto installed = update::update_install::install(file, *root);
  std::error_code ec;
  fs::remove(file, ec);
  if (!installed) return installed;
  // The relaunch runs the new tree's program.
  std::string next = (*root / "bin" / "norva").string();
  on_main_thread([next] { Host::get().relaunch_executable = next; });
  return {};
}

norva::Result<fs::path> download() {
  auto package = update::find_update(Host::get().ctx().version);
  if (!package) return std::move(package).take_error();
  ProgressEvents progress;
  return update::download_verified(*package, update::update_download_folder(),
                                   config::updater_pubkey(), progress.events());
}

void answer_result(const Answer& answer, const norva::Result<void>& result) {
  answer(result ? resolve_json(nullptr) : ipc::Reply::reject(result.error()));
}

}  // namespace

void updater_command(std::string_view command, Answer answer) {
  UpdaterState& s = updater_state();
  if (s.busy.exchange(true)) {
    answer(ipc::Reply::reject("An update is already being downloaded or installed."));
    return;
  }
  std::string name(command);
  norva::BlockingPool::shared().submit([name, answer = std::move(answer)] {
    UpdaterState& s = updater_state();
    norva::Result<void> result;
    if (name == "download") {
      auto file = download();
      if (file) {
        std::lock_guard lock(s.mutex);
        s.downloaded = *file;
      } else {
        result = std::move(file).take_error();
      }
    } else if (name == "install") {
      std::optional<fs::path> file;
      {
        std::lock_guard lock(s.mutex);
        file.swap(s.downloaded);
      }
      result = file ? install_file(*file) : norva::error("No update has been downloaded.");
    } else {
      // Asked first, so that an install the user cannot replace downloads nothing.
      if (auto tree = replaceable_tree(); !tree) {
        result = std::move(tree).take_error();
      } else if (auto file = download(); !file) {
        result = std::move(file).take_error();
      } else {
        result = install_file(*file);
      }
    }
    s.busy = false;
    answer_result(answer, result);
  });
}

}  // namespace gtk_shell
