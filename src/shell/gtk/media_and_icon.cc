// The microphone for dictation, and the window icon.

#include "assets/window_icon.h"
#include "config/media_policy.h"
#include "shell/gtk/platform.h"

namespace gtk_shell {

namespace {

// Returning FALSE leaves a request that is not for user media to WebKit's own handling. TRUE means
// this handler has settled it, so both the allow and the deny branch must lead there.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // The address is null while the view has loaded nothing; the policy then gets an empty string.
  const char* uri = webkit_web_view_get_uri(view);
  // Frames of other origins never get this far: the microphone's permission policy is 'self'.
  if (config::grant_user_media(uri ? uri : "",
                               webkit_user_media_permission_is_for_audio_device(media),
                               webkit_user_media_permission_is_for_video_device(media))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// Answers a page that asks for a permission's state without requesting it. An empty state from the
// policy leaves the query to WebKit; "granted" is passed on as granted, and any other text becomes
// denied.
gboolean on_query_permission(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  const char* scheme = origin ? webkit_security_origin_get_protocol(origin) : nullptr;
  const char* host = origin ? webkit_security_origin_get_host(origin) : nullptr;
  std::string_view state = config::permission_state(webkit_permission_state_query_get_name(query),
                                                    scheme ? scheme : "", host ? host : "");
  if (state.empty()) return FALSE;
  webkit_permission_state_query_finish(
      query, state == "granted" ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

}  // namespace

void guard_media_permissions(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Without media streams enabled, pages could not ask for capture and the first handler would
  // have nothing to decide.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission), nullptr);
}

void set_window_icon(GtkWindow* window) {
  // Built on the first call and kept for the life of the process, so later windows share one
  // pixbuf.
  static GdkPixbuf* icon = [] {
    const auto& pixels = assets::window_icon_rgba();
    // The bytes are wrapped, not copied, so the pixel data must outlive the pixbuf. Rows are
    // packed at four bytes a pixel: a 64-pixel icon would have 256-byte rows.
    GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, assets::kWindowIconSize,
                                  assets::kWindowIconSize, assets::kWindowIconSize * 4);
    g_bytes_unref(bytes);
    return pixbuf;
  }();
  gtk_window_set_icon(window, icon);
}

}  // namespace gtk_shell
