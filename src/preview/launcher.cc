/*
 * Starts the desktop's programs for a file and decides whether opening it would execute it. reveal
 * asks the file manager over D-Bus and falls back to open_default on the parent folder;
 * open_default goes through spawn_detached, which starts the child with spawn and leaves a thread
 * to wait for it.
 */
#include "preview/launcher.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/spawn.h"
#include "core/text.h"
#include "preview/access.h"
#include "preview/file_io.h"

extern char** environ;

namespace preview {

namespace fs = std::filesystem;

norva::Result<pid_t> spawn(const std::vector<std::string>& argv, Detach detach) {
  norva::SpawnSpec spec;
  spec.argv = argv;
  spec.group = detach == Detach::own_session ? norva::ProcessGroup::own_session
                                             : norva::ProcessGroup::own_group;
  norva::Spawned started = norva::spawn_process(spec);
  if (!started.ok()) return norva::error(norva::io_error_text(started.error));
  return started.pid;
}

norva::Result<void> spawn_detached(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, Detach::own_session);
  if (!pid) return std::move(pid).take_error();
  pid_t child = *pid;
  // Without this wait the ended child would stay a zombie for as long as the application runs.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

norva::Result<void> open_default(const fs::path& path) {
  struct stat st {};
  // Checked here because the opener's exit status is discarded, so a missing path would otherwise
  // go unreported.
  if (::stat(path.c_str(), &st) != 0) return norva::error(norva::io_error_text(errno));
  auto started = spawn_detached({"gio", "open", path.native()});
  // xdg-open is tried only if gio could not be started, not if gio ran and failed.
  if (started) return {};
  return spawn_detached({"xdg-open", path.native()});
}

norva::Result<void> reveal(const fs::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) {
      const gchar* uris[] = {uri, nullptr};
      // Waits at most 3000 ms for the file manager.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
      g_free(uri);
      if (reply) {
        g_variant_unref(reply);
        g_object_unref(bus);
        return {};
      }
    }
    g_object_unref(bus);
  }
  // Set by either a failed connection or a failed call.
  if (error) g_error_free(error);
  // No file manager answers on the bus: show the folder that holds the path.
  fs::path parent = path.has_parent_path() ? path.parent_path() : path;
  return open_default(parent);
}

bool runs_when_opened(const fs::path& path, const struct stat& st) {
  // Any one of the three execute bits is enough.
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return true;
  std::string extension = ext(path);
  if (extension == "desktop") return true;
  // Judged by the name alone; no content is passed.
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
  // Types derived from text/plain, such as scripts, don't count here, so a script without an
  // execute bit still opens as text.
  bool executable =
      type && g_content_type_can_be_executable(type) && !g_content_type_is_a(type, "text/plain");
  g_free(type);
  return executable;
}

}  // namespace preview
