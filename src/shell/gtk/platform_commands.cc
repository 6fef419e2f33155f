// The web requests, the path group and the monitor queries of the shell.

#include "config/path_group.h"
#include "core/blocking_pool.h"
#include "http/http_fetch.h"
#include "shell/gtk/platform.h"

namespace gtk_shell {

namespace {

using norva::Json;

// A missing rid, or one that is not an integer such as "3", gives nullopt, which the caller turns
// into a rejection.
std::optional<std::int64_t> rid_of(const Json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// GDK reports logical units; the page gets physical pixels. At scale 2, a point at 1920,0 becomes
// 3840,0.
Json physical(int x, int y, int scale) { return Json{{"x", x * scale}, {"y", y * scale}}; }
Json physical_size(int w, int h, int scale) {
  return Json{{"height", h * scale}, {"width", w * scale}};
}

// No monitor gives JSON null, so callers can pass on a failed lookup unchecked. Position, size and
// work area are all scaled by this monitor's own factor.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", physical(geometry.x, geometry.y, scale)},
              {"scaleFactor", scale},
              {"size", physical_size(geometry.width, geometry.height, scale)},
              {"workArea",
               {{"position", physical(work.x, work.y, scale)},
                {"size", physical_size(work.width, work.height, scale)}}}};
}

}  // namespace

// A request takes several calls: fetch registers it and answers with its rid, and the later
// commands name it by that rid. Starting and cancelling run on the calling thread, while sending
// and reading go to the blocking pool, so that waiting on the network does not hold up the window.
void http_command(std::string_view command, const Json& args, const config::Admitted& admitted,
                  Answer answer) {
  auto& requests = http::Requests::shared();
  if (command == "fetch") {
    auto config = http::read_client_config(args);
    if (!config) return answer(ipc::Reply::reject(config.error()));
    // The lambda copies this pointer, not the scope behind it, so the scope must stay alive for as
    // long as the request may check an address.
    const config::Scope* scope = admitted.command_scope;
    auto rid = requests.start(std::move(*config), [scope](const std::string& url) {
      return config::check_request_url(scope, url);
    });
    return answer(rid ? resolve_json(*rid) : ipc::Reply::reject(rid.error()));
  }
  auto rid = rid_of(args);
  if (!rid) {
    return answer(ipc::Reply::reject("invalid args `rid` for command `" + std::string(command) +
                                     "`: expected an integer"));
  }
  // Done at once instead of through the pool, so a cancel does not queue behind the sends and
  // reads it may be meant to end.
  if (command == "fetch_cancel" || command == "fetch_cancel_body") {
    requests.cancel(*rid);
    return answer(resolve_json(nullptr));
  }
  // The command is only a view and its text may be gone when the job runs, so the job takes its
  // own copy.
  std::string name(command);
  // The answer is moved into the job and must not be used here afterwards. It is then called from
  // a pool thread, which Answer permits.
  norva::BlockingPool::shared().submit([name, id = *rid, answer = std::move(answer)] {
    auto& requests = http::Requests::shared();
    if (name == "fetch_send") {
      auto head = requests.send(id);
      answer(head ? resolve_json(*head) : ipc::Reply::reject(head.error()));
    } else {
      // Every name not handled above ends up here, so a new command needs its own branch before
      // this one.
      auto chunk = requests.read_body(id);
      answer(chunk ? resolve_json(http::chunk_json(*chunk)) : ipc::Reply::reject(chunk.error()));
    }
  });
}

void path_command(std::string_view command, const Json& args, Answer answer) {
  auto result = config::paths::run(command, args);
  answer(result ? resolve_json(*result) : ipc::Reply::reject(result.error()));
}

// The answer is taken by reference and left untouched when the command is unknown, so on false the
// caller can still hand it to another handler.
bool monitor_command(Window& w, std::string_view command, const Json& args, Answer& answer) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
  // The window's scale serves the cursor position only; monitors are converted with their own.
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  if (command == "available_monitors") {
    Json all = Json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    answer(resolve_json(all));
  } else if (command == "primary_monitor") {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // X servers without a RandR primary still have a first monitor, which X treats as such.
    if (!primary && gdk_display_get_n_monitors(display) > 0)
      primary = gdk_display_get_monitor(display, 0);
    answer(resolve_json(monitor_json(primary)));
  } else if (command == "current_monitor") {
    // A window not yet realized has no GdkWindow, and the answer is then null.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    answer(resolve_json(gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk))
                            : Json(nullptr)));
  } else if (command == "monitor_from_point") {
    // A coordinate that is absent or not a number counts as 0.
    auto number = [&](const char* key) {
      auto it = args.find(key);
      return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    double x = number("x"), y = number("y");
    Json found = nullptr;
    // The search stops at the first monitor that holds the point; if none does, the answer stays
    // null.
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n && found.is_null(); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      int s = gdk_monitor_get_scale_factor(monitor);
      GdkRectangle g;
      gdk_monitor_get_geometry(monitor, &g);
      // The far edges are excluded, so neighbours do not both claim a border. At scale 1, a
      // monitor at 0 with width 1920 holds x from 0 up to but not including 1920, which belongs to
      // the one starting there.
      if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s)
        found = monitor_json(monitor);
    }
    answer(resolve_json(found));
  } else if (command == "cursor_position") {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    answer(resolve_json(physical(x, y, scale)));
  } else if (command == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& label : Host::get().labels()) labels.push_back(label);
    answer(resolve_json(labels));
  } else {
    return false;
  }
  return true;
}

}  // namespace gtk_shell
