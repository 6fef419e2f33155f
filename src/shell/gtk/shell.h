#pragma once

// The GTK shell's inner pieces. Everything here runs on the GTK main thread unless a comment
// says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/permission_sets.h"
#include "core/json.h"
#include "ipc/command.h"
#include "ipc/dispatcher.h"

namespace gtk_shell {

// How a window is built; the main window's comes from the configuration, the Spine's from
// their port.
struct WindowSpec {
  std::string label;
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool resizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool sticky = false;
  bool visible = true;
  bool focus = true;
  bool menubar = false;        // the application menu bar inside the window
  bool drag_drop = true;       // dropped files reach the page as the drag-and-drop events
  bool sized_by_page = false;  // the page's reports size the window (sized_bin.h)
  config::Rgba background{250, 247, 240, 255};
};

struct Window {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Between window and view when the page's reports size the window; else null.
  GtkWidget* sized = nullptr;
  // Event name -> listener ids of the page now loaded; emptied when a new page commits.
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners;
  // Reacts to a close request; true keeps the window.
  std::function<bool(Window&)> on_close_request;
};

// Answers a call: from any thread; the answer reaches the page on the main thread.
using Answer = std::function<void(ipc::Reply)>;

class Host {
 public:
  static Host& get();

  void init(GtkApplication* app, const config::AppContext& ctx, bool automation);
  GtkApplication* app() const { return app_; }
  const config::AppContext& ctx() const { return ctx_; }
  bool automation() const { return automation_; }
  // Made with the first window's page: the window itself can be shown before it, as making it
  // takes WebKit's start.
  WebKitWebContext* web_context();

  Window* create_window(const WindowSpec& spec);
  Window* find(std::string_view label);
  Window* find(GtkWindow* window);
  void destroy_window(std::string_view label);

  // Any thread.
  bool exists(std::string_view label) const;
  std::vector<std::string> labels() const;

  // Sends an event to the pages that listen to it: all windows, or the one labelled.
  void emit(std::string_view event, const norva::Json& payload,
            const std::string* only_label = nullptr);

  // Called by the message handler for each call of a page.
  void handle_call(Window& window, const std::string& message, Answer answer);

  // Set when the interface asked for a restart; the event loop then ends and `run` re-executes.
  bool restart_requested = false;
  // The program that the restart runs when it is not this one: an installed update's.
  std::string relaunch_executable;
  // What happens when the main window is gone (the Spine closed, the brain server stopped).
  std::function<void()> on_main_destroyed;
  int exit_code = 0;

 private:
  GtkApplication* app_ = nullptr;
  config::AppContext ctx_;
  bool automation_ = false;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
  ipc::Dispatcher dispatcher_;
};

// The shell's own commands, after the gate admitted them.
void run_shell_command(Window& window, const std::string& name, const norva::Json& args,
                       const config::Admitted& admitted, Answer answer);

// Replies as JSON text.
ipc::Reply resolve_json(const norva::Json& value);

// Opens an http, https or mailto address with the user's default application; anything else
// is refused with the opener's text.
norva::Result<void> open_outside(const std::string& url);

// The style class of a window whose own parts follow the theme: the main window.
inline constexpr const char* kThemedClass = "norva-themed";

// Draws the windows' own parts (the menu bar, the colour behind the main page) and GTK's light or
// dark variant in the interface's colour set for the theme.
void apply_native_theme(bool dark);

// Runs on the main thread soon (from any thread).
void on_main_thread(std::function<void()> work);

// The application's page address for a path such as "index.html".
std::string app_url(std::string_view path);

}  // namespace gtk_shell
