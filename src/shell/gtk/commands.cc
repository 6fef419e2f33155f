// The shell's own commands ("plugin:<group>|<command>"), reached only through the gate.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "core/blocking_pool.h"
#include "shell/gtk/platform.h"
#include "shell/gtk/shell.h"
#include "update/updater.h"

namespace gtk_shell {

namespace {

using norva::Json;

// Commands that have no value to return answer with this; the argument is JSON text, so the page's
// promise resolves to null.
ipc::Reply ok_null() { return ipc::Reply::resolve("null"); }

// A missing key and a value of another type both give the empty string, so callers treat empty as
// "not given" and need no separate type check.
std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: a missing key, 1 or "true" all read as false.
bool bool_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The dialog commands take their settings either inside `options` or at the top.
const Json& options_of(const Json& args) {
  // An `options` that is not an object is ignored, and the settings are then read from the top
  // level. The result refers into `args`, so it must not outlive it.
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : args;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

const char* kBadEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// --- window ----------------------------------------------------------------------------------

void window_command(Window& w, std::string_view command, Answer& answer) {
  GtkWindow* win = w.window;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  // Before the window is realized it has no GdkWindow. The state is then 0, so the flag questions
  // below (minimized, fullscreen, always on top) answer false instead of reading through a null
  // pointer.
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  // The bool parameter turns a masked state flag into true or false, so the page receives a JSON
  // boolean and not the flag's number.
  auto yes = [&](bool b) { answer(resolve_json(b)); };
  if (command == "minimize") {
    gtk_window_iconify(win);
    answer(ok_null());
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    // Restoring is possible even for a window that cannot be resized; only maximizing requires it
    // to be resizable. When neither applies nothing changes, and the command still resolves.
    if (gtk_window_is_maximized(win)) {
      gtk_window_unmaximize(win);
    } else if (gtk_window_get_resizable(win)) {
      gtk_window_maximize(win);
    }
    answer(ok_null());
  } else if (command == "close") {
    // A close request, as from the window's own button: the main window may only hide.
    gtk_window_close(win);
    answer(ok_null());
  } else if (command == "start_dragging") {
    // No button event reaches this function, so the drag is started from the pointer's present
    // position on the screen, with the primary button (1) and the current time standing in for the
    // event's own.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
    answer(ok_null());
  } else if (command == "is_maximized") {
    yes(gtk_window_is_maximized(win));
  } else if (command == "is_minimized") {
    yes(state & GDK_WINDOW_STATE_ICONIFIED);
  } else if (command == "is_fullscreen") {
    yes(state & GDK_WINDOW_STATE_FULLSCREEN);
  } else if (command == "is_focused") {
    yes(gtk_window_is_active(win));
  } else if (command == "is_visible") {
    yes(gtk_widget_get_visible(GTK_WIDGET(win)));
  } else if (command == "is_decorated") {
    yes(gtk_window_get_decorated(win));
  } else if (command == "is_resizable" || command == "is_maximizable") {
    yes(gtk_window_get_resizable(win));
  } else if (command == "is_minimizable" || command == "is_closable" || command == "is_enabled") {
    yes(gtk_widget_get_sensitive(GTK_WIDGET(win)));
  } else if (command == "is_always_on_top") {
    yes(state & GDK_WINDOW_STATE_ABOVE);
  } else if (command == "title") {
    const char* title = gtk_window_get_title(win);
    answer(resolve_json(title ? title : ""));
  } else if (command == "scale_factor") {
    answer(resolve_json(gtk_widget_get_scale_factor(GTK_WIDGET(win))));
  } else if (command == "inner_size" || command == "outer_size") {
    // GTK measures in logical pixels and the answer is in device pixels: a view of 800 by 600 at
    // scale 2 gives 1600 by 1200. The inner size is the web view's own allocation, so a menu bar
    // is not counted; the outer size takes in the window manager's frame and stays 0 by 0 until
    // there is a GdkWindow.
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
    int width = 0, height = 0;
    if (command == "inner_size") {
      GtkAllocation alloc;
      gtk_widget_get_allocation(GTK_WIDGET(w.view), &alloc);
      width = alloc.width;
      height = alloc.height;
    } else if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    }
    answer(resolve_json(Json{{"height", height * scale}, {"width", width * scale}}));
  } else if (command == "inner_position" || command == "outer_position") {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
    int x = 0, y = 0;
    // The inner position is the origin of the GDK window itself, the outer one the corner of the
    // frame around it. Without a GdkWindow both are 0, 0.
    if (gdk && command == "inner_position") {
      gdk_window_get_origin(gdk, &x, &y);
    } else if (gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x;
      y = frame.y;
    }
    answer(resolve_json(Json{{"x", x * scale}, {"y", y * scale}}));
  } else if (command == "theme") {
    gboolean dark = FALSE;
    // This reports GTK's own dark preference for the application, not a theme read from the page.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    answer(resolve_json(dark ? "dark" : "light"));
  } else {
    answer(ipc::Reply::reject("Command plugin:window|" + std::string(command) +
                              " is not supported on this platform"));
  }
}

// --- events ----------------------------------------------------------------------------------

// The main page tells the Spine windows its theme; the same word turns the window's own parts
// (the menu bar, GTK's variant) to it, so that they stay readable over a dark page.
void follow_page_theme(std::string_view event, const Json& payload) {
  // The type is checked before get_ref, which needs a string. A word other than "dark" or "light"
  // leaves the native theme as it was.
  if (event != "spine:theme" || !payload.is_string()) return;
  const auto& theme = payload.get_ref<const std::string&>();
  if (theme != "dark" && theme != "light") return;
  apply_native_theme(theme == "dark");
}

// The event name is checked once, ahead of the choice of command, so a bad name is rejected for
// listening, unlistening and emitting alike and never becomes a key in the window's listeners.
void event_command(Window& w, std::string_view command, const Json& args, Answer& answer) {
  std::string event = text_arg(args, "event");
  if (!valid_event_name(event)) {
    answer(ipc::Reply::reject(kBadEventName));
    return;
  }
  if (command == "listen") {
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_integer()) {
      answer(
          ipc::Reply::reject("invalid args `handler` for command `listen`: expected an integer"));
      return;
    }
    // The page chooses the listener's id and gets the same number back as the event id: handler 3
    // is stored under the event's name, the reply is 3, and a later unlisten with eventId 3 erases
    // it.
    w.listeners[event].insert(handler->get<std::int64_t>());
    answer(resolve_json(handler->get<std::int64_t>()));
  } else if (command == "unlisten") {
    auto id = args.find("eventId");
    // Unlistening is forgiving: an event without listeners, an absent id or one that is not an
    // integer changes nothing, and the command still resolves.
    if (auto it = w.listeners.find(event);
        it != w.listeners.end() && id != args.end() && id->is_number_integer()) {
      it->second.erase(id->get<std::int64_t>());
    }
    answer(ok_null());
  } else if (command == "emit") {
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    // Only the main window's page may turn the native theme; the same event from another window is
    // just passed on. A missing payload is sent as null.
    if (w.label == "main") follow_page_theme(event, payload);
    Host::get().emit(event, payload);
    answer(ok_null());
  } else if (command == "emit_to") {
    std::string target;
    // The target may be a bare label or an object holding one: "spine" and {"label": "spine"}
    // address the same window.
    if (auto t = args.find("target"); t != args.end()) {
      if (t->is_string())
        target = t->get<std::string>();
      else if (t->is_object())
        target = text_arg(*t, "label");
    }
    Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    Host::get().emit(event, payload, &target);
    answer(ok_null());
  }
}

// --- dialogs ---------------------------------------------------------------------------------

void add_filters(GtkFileChooser* chooser, const Json& options) {
  // Filters are optional, and malformed entries are skipped one by one rather than failing the
  // dialog. The extension "png" becomes the pattern "*.png".
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
      for (const auto& e : *exts) {
        if (e.is_string())
          gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// What the response handler needs after file_dialog has returned. It lives on the heap, and the
// handler deletes it once it has answered.
struct ChooserCall {
  Answer answer;
  bool multiple = false;
};

// Shows the dialog and returns at once; the answer comes from the response handler. The page gets
// an array of paths if `multiple` was set, otherwise a single path, and null when the user
// cancels. For a save dialog `directory` and `multiple` are ignored.
void file_dialog(Window& w, bool save, const Json& args, Answer answer) {
  const Json& options = options_of(args);
  bool directory = !save && bool_arg(options, "directory");
  bool multiple = !save && bool_arg(options, "multiple");
  std::string title = text_arg(options, "title");
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), w.window, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  std::string default_path = text_arg(options, "defaultPath");
  if (!default_path.empty()) {
    std::error_code ec;
    // An existing directory becomes the starting folder in every mode. Otherwise a save path is
    // split, since its file need not exist yet: "/data/out.png" opens "/data" with "out.png" as
    // the suggested name, and a bare "out.png" sets only the name. An open dialog preselects the
    // file itself.
    if (std::filesystem::is_directory(default_path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else if (save) {
      std::filesystem::path p(default_path);
      if (p.has_parent_path())
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
  }
  auto* call = new ChooserCall{std::move(answer), multiple};
  g_signal_connect(native, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* call = static_cast<ChooserCall*>(data);
                     Json result = nullptr;
                     // Any response but accept leaves the result null, which is how the page
                     // recognizes a cancelled dialog.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       Json paths = Json::array();
                       for (GSList* f = files; f; f = f->next) {
                         // The JSON array copies the text, so each name can be freed right here;
                         // the list's own cells are freed after the loop.
                         paths.push_back(static_cast<char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                       if (call->multiple)
                         result = paths;
                       else if (!paths.empty())
                         result = paths[0];
                     }
                     call->answer(resolve_json(result));
                     delete call;
                     // Drops the reference held since the dialog was created. Until this point
                     // nothing else in file_dialog releases it, which keeps the dialog alive while
                     // it is on the screen.
                     g_object_unref(dialog);
                   }),
                   call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void message_dialog(Window& w, const Json& args, Answer answer) {
  const Json& options = options_of(args);
  // The message text is read from the top level even when the title and kind come from `options`.
  // A kind other than "warning" or "error" is shown as information.
  std::string message = text_arg(args, "message");
  std::string title = text_arg(options, "title");
  std::string kind = text_arg(options, "kind");
  GtkMessageType type = kind == "warning"
                            ? GTK_MESSAGE_WARNING
                            : (kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
  // The text goes through "%s" because this parameter is a printf format: a message such as "50%
  // done" must not be read as one.
  GtkWidget* box = gtk_message_dialog_new(
      w.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_OK, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  auto* pending = new Answer(std::move(answer));
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     // The response code is not looked at: closing the box answers "Ok" just as
                     // the button does.
                     auto* pending = static_cast<Answer*>(data);
                     (*pending)(resolve_json("Ok"));
                     delete pending;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(box);
}

// --- opener ----------------------------------------------------------------------------------

void reveal(const std::string& path, Answer answer) {
  std::error_code ec;
  // The path must be absolute and must exist. With the error-code overload, a path that cannot be
  // examined counts as missing instead of throwing.
  if (path.empty() || !std::filesystem::path(path).is_absolute() ||
      !std::filesystem::exists(path, ec)) {
    answer(ipc::Reply::reject("Failed to reveal " + path + ": no such file"));
    return;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  // The file manager's own interface selects the item; without one, its folder opens.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    // The call blocks this thread for at most 3000 ms. Its own error is not collected, since any
    // failure leads to the same fallback below.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (result) {
      shown = true;
      g_variant_unref(result);
    }
    g_object_unref(bus);
  }
  // A failed bus connection may have set the error; GLib needs it null again before it is passed
  // to the launch below.
  g_clear_error(&error);
  g_free(uri);
  if (!shown) {
    GFile* parent = g_file_new_for_path(std::filesystem::path(path).parent_path().c_str());
    gchar* parent_uri = g_file_get_uri(parent);
    g_object_unref(parent);
    shown = g_app_info_launch_default_for_uri(parent_uri, nullptr, &error);
    g_free(parent_uri);
    if (!shown) {
      std::string why = error ? error->message : "no file manager";
      g_clear_error(&error);
      answer(ipc::Reply::reject("Failed to reveal " + path + ": " + why));
      return;
    }
  }
  answer(ok_null());
}

// --- notifications -----------------------------------------------------------------------------

void send_plain_notification(const std::string& title, const std::string& body) {
  // The null id passed when sending keeps notices apart: a new one does not replace an earlier
  // one.
  GNotification* notification = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(notification, body.c_str());
  g_application_send_notification(G_APPLICATION(Host::get().app()), nullptr, notification);
  g_object_unref(notification);
}

// A name of the freedesktop sound theme ("message-new-instant"): anything else is not passed on.
bool valid_sound_name(std::string_view name) {
  // The empty name fails here too, and notify relies on that to choose the plain notification when
  // no sound was asked for. "Bell" fails for its capital, and 64 characters is the longest name
  // accepted.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
      return false;
  }
  return true;
}

// Copies of the text for the fallback: the server's reply arrives after the caller's strings may
// be gone.
struct PendingNotice {
  std::string title;
  std::string body;
};

// GNotification has no way to ask for a sound, so a notice with one goes to the notification
// server itself with the `sound-name` hint; when no server takes it, it is shown without one.
void send_sounding_notification(const std::string& title, const std::string& body,
                                const std::string& sound) {
  // This connection is borrowed from the application, so unlike the one in reveal it is not
  // unreferenced.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(Host::get().app()));
  if (!bus) {
    send_plain_notification(title, body);
    return;
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound.c_str()));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(std::string(config::kShortName).c_str()));
  // Building the tuple consumes the hints builder, and the D-Bus call then takes the floating
  // tuple, so neither is released here. The 0 means that no earlier notification is replaced, and
  // -1 leaves the display time to the server.
  GVariant* params =
      g_variant_new("(susss@asa{sv}i)", std::string(config::kProductName).c_str(), 0u, "",
                    title.c_str(), body.c_str(), g_variant_new_strv(nullptr, 0), &hints, -1);
  auto* pending = new PendingNotice{title, body};
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking ownership first frees the notice on both ways out, whether the server replied or
        // the plain notification is sent instead.
        std::unique_ptr<PendingNotice> notice(static_cast<PendingNotice*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          return;
        }
        g_clear_error(&error);
        send_plain_notification(notice->title, notice->body);
      },
      pending);
}

// An empty title is replaced by the product's name. The command resolves as soon as the notice has
// been handed over; it does not wait for the server, whose refusal is dealt with by the fallback
// and not reported to the page.
void notify(const Json& args, Answer answer) {
  const Json& options = options_of(args);
  std::string title = text_arg(options, "title");
  if (title.empty()) title = std::string(config::kProductName);
  std::string body = text_arg(options, "body");
  std::string sound = text_arg(options, "sound");
  if (valid_sound_name(sound)) {
    send_sounding_notification(title, body, sound);
  } else {
    send_plain_notification(title, body);
  }
  answer(ok_null());
}

}  // namespace

// Checks the address against the application's own opener scope before launching, so callers in
// the shell are held to it as well. A refusal and a failed launch both come back as an error with
// its text.
norva::Result<void> open_outside(const std::string& url) {
  auto allowed = config::check_open_url(&config::opener_scope(), url);
  if (!allowed) return allowed;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string why = error ? error->message : "no application";
    g_clear_error(&error);
    return norva::error("Failed to open " + url + ": " + why);
  }
  return {};
}

void run_shell_command(Window& window, const std::string& name, const Json& args,
                       const config::Admitted& admitted, Answer answer) {
  std::string_view group = config::shell_group(name);
  // The command is what follows the bar: "plugin:window|minimize" gives "minimize". With no bar,
  // npos + 1 wraps to 0 and the whole name is taken.
  std::string_view command = std::string_view(name).substr(std::string_view(name).find('|') + 1);
  static const Json kNoArgs = Json::object();
  // Arguments that are not an object are treated as empty, so the handlers can look up keys
  // without checking. The empty object is static so that the reference stays valid.
  const Json& a = args.is_object() ? args : kNoArgs;

  if (group == "window") {
    // Monitor questions share the window group and are tried first; a true return means the
    // command was dealt with there, so it must not go on to window_command and be answered twice.
    if (monitor_command(window, command, a, answer)) return;
    return window_command(window, command, answer);
  }
  if (group == "http") return http_command(command, a, admitted, std::move(answer));
  if (group == "path") return path_command(command, a, std::move(answer));
  if (group == "event") return event_command(window, command, a, answer);
  if (group == "app") {
    if (command == "version") return answer(resolve_json(Host::get().ctx().version.to_string()));
    if (command == "name") return answer(resolve_json(std::string(config::kProductName)));
    if (command == "identifier") return answer(resolve_json(std::string(config::kIdentifier)));
    if (command == "shell_version") {
      return answer(resolve_json(std::to_string(webkit_get_major_version()) + "." +
                                 std::to_string(webkit_get_minor_version()) + "." +
                                 std::to_string(webkit_get_micro_version())));
    }
    if (command == "supports_multiple_windows") return answer(resolve_json(true));
  }
  if (group == "dialog") {
    if (command == "open") return file_dialog(window, false, a, std::move(answer));
    if (command == "save") return file_dialog(window, true, a, std::move(answer));
    if (command == "message") return message_dialog(window, a, std::move(answer));
  }
  if (group == "opener") {
    if (command == "open_url") {
      std::string url = text_arg(a, "url");
      // The address must pass two scopes: the one this call was admitted with, here, and the
      // application's own, inside open_outside.
      auto allowed = config::check_open_url(admitted.global_scope, url);
      if (!allowed) return answer(ipc::Reply::reject(allowed.error()));
      auto opened = open_outside(url);
      return answer(opened ? ok_null() : ipc::Reply::reject(opened.error()));
    }
    if (command == "reveal_item_in_dir") {
      std::string path = text_arg(a, "path");
      // Either a single `path` or a list in `paths` is accepted; from a list only the first entry
      // is revealed.
      if (path.empty()) {
        if (auto paths = a.find("paths");
            paths != a.end() && paths->is_array() && !paths->empty() && (*paths)[0].is_string()) {
          path = (*paths)[0].get<std::string>();
        }
      }
      return reveal(path, std::move(answer));
    }
  }
  if (group == "process") {
    if (command == "exit" || command == "restart") {
      // The wish is recorded on the host before quitting, because run reads it after the main loop
      // ends: it returns `exit_code` if GLib's own status is 0, or replaces the process when a
      // restart was requested. A missing or non-integer code counts as 0.
      Host& host = Host::get();
      if (command == "exit") {
        auto code = a.find("code");
        host.exit_code = code != a.end() && code->is_number_integer() ? code->get<int>() : 0;
      } else {
        host.restart_requested = true;
      }
      answer(ok_null());
      g_application_quit(G_APPLICATION(host.app()));
      return;
    }
  }
  if (group == "updater" && command != "check") return updater_command(command, std::move(answer));
  if (group == "updater" && command == "check") {
    config::SemVer current = Host::get().ctx().version;
    // The check runs on a pool worker so that this thread does not wait for it. The version is
    // copied beforehand, so the worker does not touch the host, and the answer moves into the job
    // and is called from that worker.
    norva::BlockingPool::shared().submit([current, answer = std::move(answer)] {
      auto checked = update::check_for_update(current);
      answer(checked ? resolve_json(*checked) : ipc::Reply::reject(checked.error()));
    });
    return;
  }
  if (group == "notification") {
    if (command == "notify" || command == "show") return notify(a, std::move(answer));
    if (command == "is_permission_granted") return answer(resolve_json(true));
    if (command == "request_permission" || command == "permission_state")
      return answer(resolve_json("granted"));
  }
  // Commands that a group above does not recognize also fall through to here, so an unknown dialog
  // or opener command is rejected by its full name.
  answer(ipc::Reply::reject("Command " + name + " is not supported on this platform"));
}

}  // namespace gtk_shell
