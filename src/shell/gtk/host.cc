/*
 * Runs the GTK windows, the WebKit views inside them and the message bridge between page scripts
 * and native code. Host owns the windows by label: create_window builds one, connects the signal
 * handlers above and loads the page, and the destroy signal leads back to destroy_window. Page
 * requests for the two custom schemes are answered from the embedded assets or by the preview
 * code. A bridge call goes through on_bridge_message to handle_call, which picks a shell command
 * or the dispatcher, and its answer returns through send_reply; events travel the other way
 * through Host::emit. Windows and WebKit objects belong to the main thread, so answers from
 * elsewhere pass through on_main_thread, while the set of labels has its own mutex. Host::init has
 * to come before the first window, because the web context and the windows read what it stores.
 */
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>

#include "assets/assets.h"
#include "core/heap.h"
#include "core/shell_port.h"
#include "preview/norvafile.h"
#include "shell/gtk/bridge_scripts.h"
#include "shell/gtk/platform.h"
#include "shell/gtk/shell.h"
#include "shell/gtk/sized_bin.h"

namespace gtk_shell {

namespace {

using norva::Json;

// The slash belongs to the prefix: without it, an address whose host merely begins with the
// origin's text would pass too. The bare origin is accepted by the second test, and null, which a
// view with no page yet reports, is refused.
bool is_app_uri(const char* uri) {
  if (!uri) return false;
  std::string_view text = uri;
  std::string prefix = std::string(config::kAppOrigin) + "/";
  return text.substr(0, prefix.size()) == prefix || text == config::kAppOrigin;
}

// --- the application's pages -------------------------------------------------------------

void finish_with(WebKitURISchemeRequest* request, guint status, const char* content_type,
                 std::string body, const std::string& policy) {
  gsize size = body.size();
  // g_bytes_new copies the body, so the string may go away when this function returns even though
  // WebKit reads the stream later.
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  // Stream, bytes and response are each released here once the next owner holds its own reference;
  // the request keeps the response alive while it is being read.
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Follows the same chain of ownership as finish_with, but status and headers come from the answer,
// and no header is added here.
void finish_preview(WebKitURISchemeRequest* request, const preview::NorvafileResponse& answer) {
  gsize size = answer.body.size();
  GBytes* bytes = g_bytes_new(answer.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // The comparison is exact, so only a lower-case name sets the response's content type. The
    // header is appended to the list as well, like the others.
    if (name == "content-type")
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_app_page(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The encoded flag keeps percent escapes in the path as they were sent, so the asset table is
  // asked for the undecoded text. An address that does not parse gives null and ends in the 404
  // below.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  bool local =
      parsed && g_uri_get_host(parsed) && std::string_view(g_uri_get_host(parsed)) == "localhost";
  // The path is copied into a string because the parsed address that owns it is released on the
  // next line.
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!local) {
    finish_with(request, 404, "text/plain", "Not Found", {});
    return;
  }
  const assets::AssetTable& table = assets::embedded_assets();
  auto served = table.resolve(path);
  if (!served) {
    finish_with(request, 404, "text/plain", "Not Found", {});
    return;
  }
  // Stays empty for anything but HTML, and finish_with then sends no policy header. The type is
  // compared before the charset is added; after that it reads text/html; charset=utf-8 and would
  // no longer match.
  std::string policy;
  std::string type = served->content_type;
  if (type == "text/html") {
    policy = table.content_security_policy(served->key);
    type += "; charset=utf-8";
  }
  finish_with(request, 200, type.c_str(), std::move(served->body), policy);
}

// Previews of bot-made files. The request is read here on the main thread, the answer is
// computed on the protocol's own threads, and the response is finished back on the main thread.
void serve_preview(WebKitURISchemeRequest* request, gpointer) {
  // Everything the worker needs is copied into this struct, so the WebKit request itself is
  // touched only on the main thread.
  preview::NorvafileRequest wanted;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  wanted.method = method ? method : "GET";
  wanted.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      wanted.headers.emplace_back(name, value);
  }
  // Keeps the request alive until the answer is in. The matching unref follows finish_preview, so
  // the callback has to run exactly once: a second run would finish and release the request again.
  g_object_ref(request);
  preview::serve_norvafile(std::move(wanted), [request](preview::NorvafileResponse answer) {
    // A std::function has to be copyable; holding the answer by shared pointer lets the closure be
    // copied without copying the body.
    auto shared = std::make_shared<preview::NorvafileResponse>(std::move(answer));
    on_main_thread([request, shared] {
      finish_preview(request, *shared);
      g_object_unref(request);
    });
  });
}

// --- the bridge ----------------------------------------------------------------------------

struct PendingReply {
  // Both members are owned references taken in on_bridge_message and given back in send_reply.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

// Consumes pending: it drops both references and deletes the struct, so it may run only once for
// each call. The page receives a string of JSON, either ok with a value or not ok with an error.
void send_reply(PendingReply* pending, const ipc::Reply& reply) {
  std::string text;
  if (reply.ok) {
    constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
    // The 4 is the length of the word null, written when the value is empty, and the 1 is the
    // closing brace. The head has 19 characters, so an empty value needs 19 + 4 + 1 = 24, and a
    // value of 5 characters needs 25.
    std::size_t size = kHead.size() + std::max<std::size_t>(reply.value_json.size(), 4) + 1;
    // A reply of many megabytes is written into fresh pages; large ones take a fault each
    // 2 MiB instead of each 4 KiB.
    norva::reserve_in_large_pages(text, size);
    text.append(kHead);
    if (reply.value_json.empty()) {
      text.append("null");
    } else {
      // The value goes in as it is, with no parsing or escaping, so it must already be one
      // complete JSON value.
      reply.value_json.append_to(text);
    }
    text.append("}");
  } else {
    text = norva::to_json_text(Json{{"error", reply.error}, {"ok", false}});
  }
  JSCValue* value = jsc_value_new_string(pending->js, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  delete pending;
}

// The handler's data is the label and not the Window, so a message that arrives after the window
// is gone finds null instead of a dangling pointer.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* label = static_cast<std::string*>(data);
  Window* window = Host::get().find(*label);
  // The reply may come long after this handler returns, so the reply object and the script context
  // are both referenced here.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  // The answer may be given on another thread; send_reply touches WebKit and is therefore moved to
  // the main one. Whoever holds this closure must call it once: never calling it leaves the page
  // waiting, and a second call would use a deleted struct.
  Answer answer = [pending](ipc::Reply r) {
    auto shared = std::make_shared<ipc::Reply>(std::move(r));
    on_main_thread([pending, shared] { send_reply(pending, *shared); });
  };
  // Even a call that cannot be handled is answered, so that the page's promise is settled.
  if (!window || !jsc_value_is_string(value)) {
    answer(ipc::Reply::reject("malformed call"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  Host::get().handle_call(*window, message, std::move(answer));
  return TRUE;
}

// --- window and page behaviour -------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Response decisions are left to WebKit. This also has to come before the cast below, which
  // holds only for the navigation and new-window types.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links for a new window leave for the user's browser (http, https and mail only).
    if (uri) (void)open_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Frames may show previews and local HTML; the top frame stays on the application, and a
  // link away from it opens in the user's browser instead.
  if (!is_app_uri(uri)) {
    // A missing address becomes empty text, which is not about:blank, so outside automation it is
    // refused without anything being opened.
    std::string_view text = uri ? uri : "";
    if (text == "about:blank") return FALSE;
    // WebDriver drives the top frame to pages of its own; the bridge never reaches them.
    if (Host::get().automation()) return FALSE;
    // Ignoring the decision keeps the view on its present page, and returning TRUE tells WebKit
    // that the decision has been made here.
    if (uri) (void)open_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// At commit the old document gives way to the new one, and its listeners go with it. Clearing them
// at the end of the load instead could drop those the new page's scripts had already registered.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  (void)view;
  if (Window* window = Host::get().find(*static_cast<std::string*>(data)))
    window->listeners.clear();
}

// The page's alert and confirm as native dialogs.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Prompts and the leave-page question fall through to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The message goes through a %s format because it is the page's text, and a percent sign in it
  // must not be read as a conversion.
  GtkWidget* box = gtk_message_dialog_new(
      GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(dialog));
  // The reference lets the script dialog outlive this handler: the page stays blocked in alert or
  // confirm until the response callback closes it, while the main loop keeps running.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(
      box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
        // Only a confirm has a result to set. Just the OK button counts as yes; Cancel, Escape or
        // closing the box all give no.
        if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
          webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
        }
        webkit_script_dialog_close(script_dialog);
        webkit_script_dialog_unref(script_dialog);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      dialog);
  gtk_widget_show(box);
  return TRUE;
}

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer) {
  Window* window = Host::get().find(GTK_WINDOW(widget));
  // A true result from the hook keeps the window open. With FALSE, GTK goes on to destroy the
  // window, which brings on_destroy.
  if (window && window->on_close_request) return window->on_close_request(*window) ? TRUE : FALSE;
  return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* label = static_cast<std::string*>(data);
  (void)widget;
  // Works by label because this call removes and frees the Window.
  Host::get().destroy_window(*label);
}

// --- the core's view of this shell -----------------------------------------------------------

class GtkShellPort final : public norva::ShellPort {
 public:
  // Can be called from any thread. The event name and payload are copied first, since the caller's
  // own may be gone by the time the main thread runs the closure.
  void emit(std::string_view event, const Json& payload) override {
    std::string name(event);
    Json copy = payload;
    on_main_thread(
        [name = std::move(name), copy = std::move(copy)] { Host::get().emit(name, copy); });
  }
  bool window_exists(std::string_view label) const override { return Host::get().exists(label); }
};

}  // namespace

// The work is moved to the heap and deleted by the destroy notifier after it has run. A caller
// that already owns the main context, such as a GTK signal handler, has the work run before this
// function returns, so it must not hold a lock the work needs.
void on_main_thread(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Anything else would make GLib run the work again.
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The path is given without a leading slash, as in index.html, because the slash is added here.
std::string app_url(std::string_view path) {
  return std::string(config::kAppOrigin) + "/" + std::string(path);
}

ipc::Reply resolve_json(const Json& value) {
  return ipc::Reply::resolve(norva::to_json_text(value));
}

Host& Host::get() {
  // Made on first use and never deleted, so callbacks that run late in the process still find it.
  static Host* host = new Host;
  return *host;
}

void Host::init(GtkApplication* app, const config::AppContext& ctx, bool automation) {
  app_ = app;
  ctx_ = ctx;
  automation_ = automation;
  // From here on the core can send events and ask for windows through the port.
  norva::set_shell(std::make_shared<GtkShellPort>());
}

// Made once, on the first call, and kept. The schemes are registered before any view uses the
// context, and automation_ is read only at that time, so a later change to it would have no effect
// here.
WebKitWebContext* Host::web_context() {
  if (web_context_) return web_context_;
  web_context_ = webkit_web_context_new();
  // This model turns WebKit's cache off, which saves memory.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string app_scheme(config::kAppScheme);
  std::string preview_scheme(config::kPreviewScheme);
  webkit_web_context_register_uri_scheme(web_context_, app_scheme.c_str(), serve_app_page, nullptr,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context_, preview_scheme.c_str(), serve_preview,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme.c_str());
  // Previews are framed by the secure application pages; they are secure too, but never CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, preview_scheme.c_str());
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "norva");
                       webkit_application_info_set_version(info, 1, 0, 98);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                             // The driver is handed the existing main window's view, or null while
                             // there is none.
                             Window* main = Host::get().find("main");
                             return main ? main->view : nullptr;
                           }),
                           nullptr);
                     }),
                     nullptr);
  }
  return web_context_;
}

Window* Host::create_window(const WindowSpec& spec) {
  // A label names one window at a time; a second request gets null, and the existing window is
  // left as it was.
  if (find(spec.label)) return nullptr;
  auto window = std::make_unique<Window>();
  window->label = spec.label;
  auto* label_data = new std::string(spec.label);  // lives as long as the process; labels are few

  GtkWidget* top = gtk_application_window_new(app_);
  // The menu bar's widgets are made once the page is loading (below), not before the window shows.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(top), FALSE);
  gtk_window_set_title(GTK_WINDOW(top), spec.title.c_str());
  set_window_icon(GTK_WINDOW(top));
  gtk_window_set_default_size(GTK_WINDOW(top), spec.width, spec.height);
  // One positive value is enough to set the hints; the other dimension may stay 0, which asks for
  // no minimum.
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(top), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(GTK_WINDOW(top), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(top), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(top), spec.decorated);
  gtk_window_set_keep_above(GTK_WINDOW(top), spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(top), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(top), spec.skip_taskbar);
  if (spec.sticky) gtk_window_stick(GTK_WINDOW(top));
  gtk_window_set_focus_on_map(GTK_WINDOW(top), spec.focus);
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }",
                spec.background.r, spec.background.g, spec.background.b, spec.background.a / 255.0);
  // The provider is added to this window's own style context, so the colour does not spread to
  // other windows.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(top), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  // A window with the menu bar takes its colours from the theme (apply_native_theme).
  if (spec.menubar) gtk_style_context_add_class(gtk_widget_get_style_context(top), kThemedClass);
  if (spec.background.a < 255) {
    // A see-through page needs a window that can be see-through.
    GdkScreen* screen = gtk_widget_get_screen(top);
    // The visual has to be chosen before the window is realized, which the show below brings
    // about. On a screen with no RGBA visual the default one stays.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(top, rgba);
    gtk_widget_set_app_paintable(top, TRUE);
  }
  if (spec.visible) {
    // Shown before its page exists: WebKit's start and the page's process take longer than the
    // window, which meanwhile shows the page's background colour.
    gtk_widget_show(top);
    if (spec.focus) gtk_window_present(GTK_WINDOW(top));
    // The main loop does not run again until this function returns, so the requests that show the
    // window are pushed to the display now.
    gdk_display_flush(gdk_display_get_default());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Both scripts are limited to addresses under the application's origin, and to the top frame.
  std::string allow = std::string(config::kAppOrigin) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  // This script runs in kBridgeWorld, the same script world the message handler is registered for
  // below, so scripts in the page's ordinary world do not see that handler directly.
  WebKitUserScript* isolated = webkit_user_script_new_for_world(
      kIsolatedBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, isolated);
  webkit_user_script_unref(isolated);
  std::string page_script = kPageBridgeScript;
  // The 7 is the length of the marker. It is replaced by the label as a JSON string with its
  // quotes, so main becomes "main" in the script. The marker has to be present, since replace
  // throws when find comes back with npos.
  page_script.replace(page_script.find("@LABEL@"), 7, norva::to_json_text(Json(spec.label)));
  WebKitUserScript* page =
      webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(page);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  // Connected before the handler is registered, so no message can arrive without a receiver.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bridge_message), label_data);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);

  WebKitSettings* settings = webkit_settings_new();
  // Being set is enough, even to an empty value.
  bool devtools = g_getenv("NORVA_DEVTOOLS") != nullptr;
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The pages are text, lists and forms: painted without GPU compositing they look the same, and
  // the web process keeps no GL surfaces or layer tiles, about half of its idle memory. A driven
  // window keeps compositing: WebKit's driver takes a screenshot after the page's next composited
  // update, which a still page painted without compositing never sends.
  if (!automation_) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Under --automation every window is the driver's to reach, the Spine's rail and card as window
  // handles beside the main one; the driver opens no window of its own (create-web-view above).
  bool controlled = automation_;
  // The windows after the main one share its web process: one page process for the three
  // windows instead of one each.
  Window* main = find("main");
  // A related view takes its web context from the main one, so only the other branch passes
  // web_context(). The main window itself goes that way, as does any window made while there is no
  // main.
  auto* view = main ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main->view,
                                                   "user-content-manager", content, "settings",
                                                   settings, "is-controlled-by-automation",
                                                   controlled ? TRUE : FALSE, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(
                          WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                          "user-content-manager", content, "settings", settings,
                          "is-controlled-by-automation", controlled ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  // WebKit takes colour parts from 0 to 1, so 51 of 255 becomes 0.2.
  GdkRGBA background{spec.background.r / 255.0, spec.background.g / 255.0,
                     spec.background.b / 255.0, spec.background.a / 255.0};
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), label_data);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  guard_media_permissions(view);

  if (spec.sized_by_page) {
    window->sized = sized_bin_new();
    gtk_container_add(GTK_CONTAINER(window->sized), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(top), window->sized);
  } else {
    gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(view));
  }
  g_signal_connect(top, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(top, "destroy", G_CALLBACK(on_destroy), label_data);

  window->window = GTK_WINDOW(top);
  window->view = view;
  // Taken before the move on the next line, which leaves the local pointer empty.
  Window* raw = window.get();
  // Has to happen before the page loads: the bridge and load handlers look the window up by label
  // and would find nothing.
  windows_[spec.label] = std::move(window);
  if (spec.drag_drop) enable_file_drops(*raw);
  {
    // labels_ repeats the keys of windows_ so that other threads can ask which windows exist;
    // windows_ itself is used without a lock, on the main thread only.
    std::lock_guard lock(labels_mutex_);
    labels_.insert(spec.label);
  }
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.visible && spec.focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  if (spec.visible) {
    webkit_web_view_load_uri(view, app_url("index.html").c_str());
  } else {
    // A hidden window loads its page when it is first shown: nothing runs for a window that
    // never appears.
    g_signal_connect(top, "map", G_CALLBACK(+[](GtkWidget* shown, gpointer data) {
                       // Removes this handler, the only one on the window with the view as its
                       // data, so later showings do not load the page again.
                       g_signal_handlers_disconnect_by_data(shown, data);
                       auto* page = WEBKIT_WEB_VIEW(data);
                       if (!webkit_web_view_get_uri(page))
                         webkit_web_view_load_uri(page, app_url("index.html").c_str());
                     }),
                     view);
  }
  // Making and styling the bar's menus held the window's showing by a few tens of milliseconds;
  // here they are made while WebKit starts the page's process, which leaves this thread idle.
  if (spec.menubar) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(top), TRUE);
  // The pointer stays owned by windows_ and is good until destroy_window removes the label.
  return raw;
}

Window* Host::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* Host::find(GtkWindow* window) {
  for (auto& [label, w] : windows_) {
    if (w->window == window) return w.get();
  }
  return nullptr;
}

void Host::destroy_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The window is moved out before the erase, so its label can still be read below. A label that
  // is already gone returned above, which makes a second call harmless.
  auto gone = std::move(it->second);
  windows_.erase(it);
  {
    std::lock_guard lock(labels_mutex_);
    if (auto l = labels_.find(label); l != labels_.end()) labels_.erase(l);
  }
  // Runs last and outside the lock: the hook already sees the main window gone from both
  // collections, and may itself call labels() or exists().
  if (gone->label == "main" && on_main_destroyed) on_main_destroyed();
}

// Returns a copy made under the lock; windows may come or go right after it.
std::vector<std::string> Host::labels() const {
  std::lock_guard lock(labels_mutex_);
  return {labels_.begin(), labels_.end()};
}

bool Host::exists(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return labels_.find(label) != labels_.end();
}

// Main thread only, since it walks windows_ and calls WebKit. A null only_label means every
// window, but just those whose page listens for the event and is still on the application receive
// it.
void Host::emit(std::string_view event, const Json& payload, const std::string* only_label) {
  std::string event_name(event);
  // Turned into text once and reused for each receiving window.
  std::string payload_text = norva::to_json_text(payload);
  for (auto& [label, window] : windows_) {
    if (only_label && label != *only_label) continue;
    auto listening = window->listeners.find(event_name);
    if (listening == window->listeners.end() || listening->second.empty()) continue;
    if (!is_app_uri(webkit_web_view_get_uri(window->view))) continue;
    GVariantBuilder args;
    // Each key becomes a variable of the script body below, so name and payload arrive as strings
    // and need no escaping into the source. The payload is still JSON text at that point.
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event_name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
    // No callback is given, so a failed delivery goes unnoticed here. The typeof test covers a
    // document where the bridge script has not defined the function.
    webkit_web_view_call_async_javascript_function(
        window->view,
        "if (typeof __norvaBridgeDeliver === 'function') __norvaBridgeDeliver(event, payload);", -1,
        g_variant_builder_end(&args), kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }
}

// Each way out answers once or hands the answer on to code that does.
void Host::handle_call(Window& window, const std::string& message, Answer answer) {
  auto parsed = norva::parse_json(message);
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") ||
      !(*parsed)["cmd"].is_string()) {
    answer(ipc::Reply::reject("malformed call"));
    return;
  }
  std::string name = (*parsed)["cmd"].get<std::string>();
  // Arguments are optional: {"cmd":"x"} runs with an empty object.
  Json args = parsed->contains("args") ? (*parsed)["args"] : Json::object();
  // Only the application's own top-level page reaches here; a page that navigated elsewhere
  // in the meantime gets nothing.
  if (!is_app_uri(webkit_web_view_get_uri(window.view))) {
    answer(ipc::Reply::reject("Command " + name + " not allowed by ACL"));
    return;
  }
  if (config::is_shell_command(name)) {
    // Admission depends on the command and the calling window's label together; what it yields is
    // passed on to the command.
    auto admitted = config::admit(name, window.label);
    if (!admitted) {
      answer(ipc::Reply::reject(admitted.error()));
      return;
    }
    run_shell_command(window, name, args, *admitted, std::move(answer));
    return;
  }
  // The callback gets its own copy because answer is needed again when invoke returns false for an
  // unknown name. In that case invoke must not have called the callback, or the page would be
  // answered twice.
  Answer shared = answer;
  if (!dispatcher_.invoke(name, ipc::Payload::of(std::move(args)), window.label,
                          [shared](ipc::Reply reply) { shared(std::move(reply)); })) {
    answer(ipc::Reply::reject(ipc::not_found_text(name)));
  }
}

}  // namespace gtk_shell
