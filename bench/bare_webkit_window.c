/* The floor for the desktop application's start: the same built interface (ui/dist) in a bare
 * WebKitGTK window of the same size, served under the same scheme and painted with the same
 * settings, with nothing else started. Without the desktop shell the interface answers its calls
 * from its own test bridge: NORVA_BARE_QUERY (say "testBridge=down") is added to the page's
 * address, so the first screen is the one the application shows.
 * bench/desktop_beside_bare.sh starts it and norva alike under build/first_paint_probe.
 *
 *   bare_webkit_window [ui-dist-folder]     (default: the source tree's ui/dist)
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* ui_dir = NORVA_SOURCE_DIR "/ui/dist";

static const char* content_type(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html; charset=utf-8";
  if (!strcmp(dot, ".js")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  if (!strcmp(dot, ".png")) return "image/png";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(ui_dir, path, NULL);
  gchar* body = NULL;
  gsize size = 0;
  if (strstr(path, "..") || !g_file_get_contents(file, &body, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, content_type(path));
    g_object_unref(stream);
  }
  g_free(file);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 1) ui_dir = argv[1];
  /* Shown first, as the application shows its main window: the window is on the display before
   * WebKit and its page process start, and shows its background meanwhile. */
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 800);
  gtk_window_set_title(GTK_WINDOW(window), "Norva");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show(window);
  gdk_display_flush(gdk_display_get_default());

  WebKitWebContext* context = webkit_web_context_new();
  /* As the application sets it: one page, no back-forward or page cache. */
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "norva-app", serve, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "norva-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "norva-app");
  GtkWidget* view = webkit_web_view_new_with_context(context);
  /* As the application paints its pages: without GPU compositing. */
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  const char* query = g_getenv("NORVA_BARE_QUERY");
  char* uri =
      g_strconcat("norva-app://localhost/index.html", query ? "?" : "", query ? query : "", NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_main();
  return 0;
}
