#pragma once

// The shell's platform services: self-update, the interface's web requests, the window and
// monitor queries, the path group, dropped files, the microphone and the window icon.

#include <string_view>

#include "shell/gtk/shell.h"

namespace gtk_shell {

// plugin:updater|download, install and download_and_install (check stays with the others).
void updater_command(std::string_view command, Answer answer);

// plugin:http|fetch, fetch_send, fetch_read_body, fetch_cancel and fetch_cancel_body.
void http_command(std::string_view command, const norva::Json& args,
                  const config::Admitted& admitted, Answer answer);

// The monitor, cursor and window-list queries of the window group; false for other commands.
bool monitor_command(Window& window, std::string_view command, const norva::Json& args,
                     Answer& answer);

// plugin:path|<command>.
void path_command(std::string_view command, const norva::Json& args, Answer answer);

// Files dragged onto the window reach its page as the drag-and-drop events.
void enable_file_drops(Window& window);

// Media capture on, with the microphone for the application's own page only.
void guard_media_permissions(WebKitWebView* view);

// The application's window icon (assets/window_icon.h).
void set_window_icon(GtkWindow* window);

}  // namespace gtk_shell
