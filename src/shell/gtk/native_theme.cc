// The window's own parts in the page's theme. GTK's dark variant alone turns the menu bar's text
// near-white while its background is the window's own light colour, so the menu bar, its items
// and the colour behind the page are drawn from the interface's colour set for the theme.

#include <cstdio>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "shell/gtk/shell.h"

namespace gtk_shell {
namespace {

std::string css_colour(const config::Rgba& c) {
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", c.r, c.g, c.b);
  return text;
}

// One provider for the screen, above the per-window background each window is given.
GtkCssProvider* theme_provider() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* made = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(made),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    return made;
  }();
  return provider;
}

std::string theme_css(const config::NativeColours& c) {
  const std::string paper = css_colour(c.paper);
  const std::string ink = css_colour(c.ink);
  const std::string accent = css_colour(c.accent);
  const std::string themed = std::string("window.") + kThemedClass;
  return themed + " { background-color: " + paper + "; }\n" +  //
         "menubar { background-color: " + paper + "; background-image: none; color: " + ink +
         "; border-bottom: 1px solid alpha(" + ink + ", 0.15); }\n" +
         "menubar > menuitem, menubar > menuitem > label { color: " + ink + "; }\n" +
         "menubar > menuitem:hover, menubar > menuitem:hover > label { color: " + ink +
         "; box-shadow: inset 0 -3px " + accent + "; }\n";
}

}  // namespace

void apply_native_theme(bool dark) {
  // Each page load says its theme again, mostly the one already shown; and setting GTK's variant
  // parses GTK's whole theme again, a tenth of a second of the window's thread on a busy machine,
  // while the window waits to be shown or the page for its answers. So only a change is applied.
  static std::optional<bool> applied;
  if (applied == dark) return;
  applied = dark;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean variant = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &variant, nullptr);
  if (static_cast<bool>(variant) != dark)
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  const config::NativeColours& colours = dark ? config::kDarkColours : config::kLightColours;
  gtk_css_provider_load_from_data(theme_provider(), theme_css(colours).c_str(), -1, nullptr);
  // Behind the page: what shows while it loads again, and at its edges while it resizes.
  if (Window* main = Host::get().find("main")) {
    GdkRGBA paper{colours.paper.r / 255.0, colours.paper.g / 255.0, colours.paper.b / 255.0, 1.0};
    webkit_web_view_set_background_color(main->view, &paper);
  }
}

}  // namespace gtk_shell
