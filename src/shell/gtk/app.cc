#include <gio/gdesktopappinfo.h>
#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/big_stack.h"
#include "app/desktop_entry.h"
#include "app/setup.h"
#include "config/app_config.h"
#include "core/blocking_pool.h"
#include "core/panic.h"
#include "core/replace.h"
#include "deeplink/deeplink.h"
#include "shell/gtk/desktop_entry.h"
#include "shell/gtk/desktop_icon.h"
#include "shell/gtk/run.h"
#include "shell/gtk/shell.h"
#include "shell/gtk/spine_hooks.h"

namespace gtk_shell {

namespace {

using norva::Json;

struct Options {
  bool automation = false;
  std::vector<std::string> links;  // everything that is not an option
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg.substr(0, 1) != "-") {
      options.links.emplace_back(arg);
    }
  }
  return options;
}

// --- the context, built on a thread of its own ------------------------------------------------

config::AppContext build_context() {
  std::optional<config::AppContext> built;
  app::run_on_big_stack([&built] {
    std::string why;
    built = config::build_app_context(&why);
    if (!built) norva::panic("the generated context failed during creation: " + why);
  });
  return std::move(*built);
}

// --- the .desktop entry ------------------------------------------------------------------------

// Writes the entry with this executable's path and makes it the handler of both link schemes,
// so that a norva: or norvaai: link opened anywhere reaches the running application. Runs on a
// worker: it touches only files and GIO's application records, never a widget.
void install_desktop_entry() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  auto written = app::desktop_entry_text(kDesktopEntryTemplate, exe);
  if (!written) return;
  std::string entry = std::move(*written);
  std::filesystem::path folder = std::filesystem::path(g_get_user_data_dir()) / "applications";
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path file = folder / "norva.desktop";
  std::ifstream in(file);
  std::stringstream old;
  if (in) old << in.rdbuf();
  if ((!in || old.str() != entry) && !norva::replace_file(file, entry)) return;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (!info) return;
  for (auto scheme : config::kDeepLinkSchemes) {
    std::string type = "x-scheme-handler/" + std::string(scheme);
    g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), nullptr);
  }
  g_object_unref(info);
}

// The icon that the entry and GTK's own dialogs name, in the user's icon folder where the desktop
// and GTK look for it. The application's windows carry their icon's pixels themselves, so none of
// them waits for this file: it is written beside the start, with the entry.
void install_icon() { app::install_file(app::icon_path(g_get_user_data_dir()), kIconSvg); }

void install_desktop_files() {
  install_icon();
  install_desktop_entry();
}

// --- links -------------------------------------------------------------------------------------

void deliver_links(const std::vector<std::string>& links) {
  if (links.empty()) return;
  Json array = Json::array();
  for (const auto& link : links) array.push_back(link);
  deeplink::handle_open_urls(array);
}

// --- the menu ----------------------------------------------------------------------------------

WebKitWebView* focused_view() {
  Host& host = Host::get();
  GtkWindow* active = gtk_application_get_active_window(host.app());
  Window* w = active ? host.find(active) : nullptr;
  return w ? w->view : nullptr;
}

void emit_menu_event(const char* event) {
  // Only while the main window exists.
  if (!Host::get().exists("main")) return;
  Host::get().emit(event, nullptr);
}

void on_action(GSimpleAction* action, GVariant*, gpointer) {
  std::string_view name = g_action_get_name(G_ACTION(action));
  Host& host = Host::get();
  if (name == "check_for_updates") return emit_menu_event("menu://check-for-updates");
  if (name == "open_website") return emit_menu_event("menu://open-website");
  if (name == "quit") return g_application_quit(G_APPLICATION(host.app()));
  GtkWindow* active = gtk_application_get_active_window(host.app());
  if (name == "about") {
    std::string version = host.ctx().version.to_string();
    gtk_show_about_dialog(active, "program-name", "Norva", "logo-icon-name", "norva", "version",
                          version.c_str(), "comments", std::string(config::kDescription).c_str(),
                          "website", std::string(config::kWebsite).c_str(), nullptr);
    return;
  }
  if (name == "hide") {
    // There is no hidden-application state on this desktop: every window goes to the taskbar,
    // from where the user brings it back.
    for (GList* w = gtk_application_get_windows(host.app()); w; w = w->next)
      gtk_window_iconify(GTK_WINDOW(w->data));
    return;
  }
  if (name == "minimize") {
    if (active) gtk_window_iconify(active);
    return;
  }
  if (name == "close_window") {
    if (active) gtk_window_close(active);
    return;
  }
  struct Edit {
    std::string_view action;
    const char* command;
  } edits[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (const auto& edit : edits) {
    if (edit.action == name) {
      if (WebKitWebView* view = focused_view())
        webkit_web_view_execute_editing_command(view, edit.command);
      return;
    }
  }
}

GMenuItem* item(const char* label, const char* action) { return g_menu_item_new(label, action); }

void add(GMenu* menu, const char* label, const char* action) {
  GMenuItem* i = item(label, action);
  g_menu_append_item(menu, i);
  g_object_unref(i);
}

// Sections draw the separators.
GMenu* section(std::initializer_list<std::pair<const char*, const char*>> items) {
  GMenu* s = g_menu_new();
  for (const auto& [label, action] : items) add(s, label, action);
  return s;
}

void append_section(GMenu* menu, GMenu* s) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
}

void install_menu(GtkApplication* app) {
  const char* actions[] = {"about",       "check_for_updates",
                           "hide",        "quit",
                           "undo",        "redo",
                           "cut",         "copy",
                           "paste",       "select_all",
                           "minimize",    "close_window",
                           "open_website"};
  for (const char* name : actions) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(on_action), nullptr);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
  }
  GMenu* norva = g_menu_new();
  append_section(norva, section({{"About Norva", "app.about"}}));
  append_section(norva, section({{"Check for Updates\u2026", "app.check_for_updates"}}));
  append_section(norva, section({{"Hide Norva", "app.hide"}}));
  append_section(norva, section({{"Quit Norva", "app.quit"}}));
  GMenu* edit = g_menu_new();
  append_section(edit, section({{"Undo", "app.undo"}, {"Redo", "app.redo"}}));
  append_section(edit, section({{"Cut", "app.cut"},
                                {"Copy", "app.copy"},
                                {"Paste", "app.paste"},
                                {"Select All", "app.select_all"}}));
  GMenu* window = g_menu_new();
  append_section(window, section({{"Minimize", "app.minimize"}}));
  append_section(window, section({{"Close Window", "app.close_window"}}));
  GMenu* help = g_menu_new();
  add(help, "Norva Website", "app.open_website");

  GMenu* bar = g_menu_new();
  g_menu_append_submenu(bar, "Norva", G_MENU_MODEL(norva));
  g_menu_append_submenu(bar, "Edit", G_MENU_MODEL(edit));
  g_menu_append_submenu(bar, "Window", G_MENU_MODEL(window));
  g_menu_append_submenu(bar, "Help", G_MENU_MODEL(help));
  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  g_object_unref(norva);
  g_object_unref(edit);
  g_object_unref(window);
  g_object_unref(help);
  g_object_unref(bar);

  // Only the items that the platform's own would carry have shortcuts; the edit commands keep
  // the webview's own keys.
  const char* quit_keys[] = {"<Primary>q", nullptr};
  const char* minimize_keys[] = {"<Primary>m", nullptr};
  const char* close_keys[] = {"<Primary>w", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quit_keys);
  gtk_application_set_accels_for_action(app, "app.minimize", minimize_keys);
  gtk_application_set_accels_for_action(app, "app.close_window", close_keys);
}

// --- the application's life
// ------------------------------------------------------------------------

struct RunState {
  Options options;
  config::AppContext ctx;
  bool started = false;
  bool shut_down = false;
};

RunState& state() {
  static RunState* s = new RunState;
  return *s;
}

void stop_everything() {
  RunState& s = state();
  if (s.shut_down) return;
  s.shut_down = true;
  spine_hooks::close_all();
  app::shutdown();
}

void show_main(bool unminimize) {
  Window* main = Host::get().find("main");
  if (!main) return;
  if (unminimize) gtk_window_deiconify(main->window);
  gtk_widget_show(GTK_WIDGET(main->window));
  gtk_window_present(main->window);
}

void open_main_window() {
  const config::WindowConfig& config = *state().ctx.main_window;
  WindowSpec spec;
  spec.label = std::string(config.label);
  spec.title = std::string(config.title);
  spec.width = config.width;
  spec.height = config.height;
  spec.min_width = config.min_width;
  spec.min_height = config.min_height;
  spec.center = config.center;
  spec.resizable = config.resizable;
  spec.decorated = config.decorations;
  spec.always_on_top = config.always_on_top;
  spec.skip_taskbar = config.skip_taskbar;
  spec.sticky = config.visible_on_all_workspaces;
  spec.visible = config.visible;
  spec.focus = config.focus;
  spec.background = config.background;
  spec.menubar = true;
  spec.drag_drop = config.drag_drop_enabled;
  // The light set until the page says its theme, as the window's colour before the page is.
  apply_native_theme(false);
  Window* main = Host::get().create_window(spec);
  if (!main) return;
  // While the Spine's rail exists, closing the main window only hides it.
  main->on_close_request = [](Window& w) {
    if (!Host::get().exists("spine")) return false;
    gtk_widget_hide(GTK_WIDGET(w.window));
    return true;
  };
}

void on_startup(GApplication*, gpointer) {
  // The environment that the brain server reads is written before any WebKit thread or window
  // exists; only the primary instance gets here.
  app::publish_brain_paths();
  app::recover_update();
}

int on_command_line(GApplication* application, GApplicationCommandLine* command_line, gpointer) {
  RunState& s = state();
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  Options options = read_options(argc, argv);
  g_strfreev(argv);

  if (s.started) {
    // A second launch: the running instance shows its main window and takes the links.
    show_main(false);
    deliver_links(options.links);
    return 0;
  }
  s.started = true;
  Host& host = Host::get();
  host.init(GTK_APPLICATION(application), s.ctx, s.options.automation);
  host.on_main_destroyed = [] { stop_everything(); };
  spine_hooks::install();
  gtk_window_set_default_icon_name("norva");
  // The menu goes in first so that the main window is built with its menu bar.
  install_menu(GTK_APPLICATION(application));
  open_main_window();
  // The brain server starts beside the page, once the window is shown and its page is loading:
  // this thread never waits for the server's ready line; the commands that need the server do,
  // on their workers. Begun before the window, its fork of this process held the window's
  // thread at its page faults while the window was being shown, and the server is ready long
  // before the page first asks for it.
  app::start_brain_in_background();
  spine_hooks::start_make_room();
  deliver_links(s.options.links);
  // The icon, the entry and the link handlers are for the desktop, not for this window: written
  // beside the start, since each synced write here held the window or the page's first events.
  norva::BlockingPool::shared().submit(install_desktop_files);
  return 0;
}

void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer) {
  std::vector<std::string> links;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri) links.emplace_back(uri);
    g_free(uri);
  }
  if (state().started) show_main(false);
  deliver_links(links);
}

// Reopening the application (its launcher activated while it runs).
void on_activate(GApplication*, gpointer) { show_main(true); }

void on_shutdown(GApplication*, gpointer) { stop_everything(); }

// Ctrl+C, a terminal closing and a plain `kill` end the application the way Quit does, so that
// the brain server is stopped with it. (A SIGKILL is left to the kernel: the server dies with
// its parent.)
gboolean on_stop_signal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

void quit_on_stop_signals(GtkApplication* app) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(number, on_stop_signal, app);
}

}  // namespace

void prepare_x11_threads();

int run(int argc, char** argv) {
  prepare_x11_threads();
  RunState& s = state();
  s.options = read_options(argc, argv);
  // The single-instance check below asks the session bus first of all; its connection is made
  // meanwhile, on GLib's own thread, rather than after the display's.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr, nullptr);
  s.ctx = build_context();

  // Without a display there is no application to build; a second launch needs one too, as it
  // may have to show the running instance's window.
  if (!gtk_init_check(nullptr, nullptr))
    norva::panic("error while running Norva: cannot open display");

  std::string id(config::kIdentifier);
  GtkApplication* app = gtk_application_new(
      id.c_str(),
      GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE));
  g_set_prgname("norva");
  g_set_application_name(std::string(config::kProductName).c_str());
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
  g_signal_connect(app, "open", G_CALLBACK(on_open), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), nullptr);
  quit_on_stop_signals(app);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  if (status == 0) status = Host::get().exit_code;

  if (Host::get().restart_requested) {
    // The same program with the same options; links were for the run that has ended.
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] == '-') args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    const std::string& next = Host::get().relaunch_executable;
    execv(next.empty() ? "/proc/self/exe" : next.c_str(), args.data());
    std::perror("norva: restart failed");
    return 1;
  }
  return status;
}

}  // namespace gtk_shell
