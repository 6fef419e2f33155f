/*
 * Decides which shell commands a window may call and which URLs those calls may reach. A table,
 * built on first use from the two name lists, maps each command to its grants and holds the URL
 * scopes. `admit` looks up the exact command name and window label and hands back pointers to the
 * grant and its scopes. It does not look at URLs: the code that carries out the command passes the
 * scope and the address to `check_request_url` or `check_open_url`, which rest on the pattern
 * matcher. The table is not changed after it is built, so the pointers and views given out stay
 * valid.
 */
#include "config/permission_sets.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>

#include "config/app_config.h"
#include "config/service_settings.h"
#include "core/text.h"

namespace config {

namespace {

// Granted to `main` and to the Spine windows alike.
constexpr std::string_view kShared[] = {
    // app
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:app|shell_version",
    // event
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // opener
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    // path
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

// Granted to `main` only.
constexpr std::string_view kMainOnly[] = {
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:http|fetch",
    "plugin:http|fetch_cancel",
    "plugin:http|fetch_cancel_body",
    "plugin:http|fetch_read_body",
    "plugin:http|fetch_send",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:window|close",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};

// Each web-request command has its own scope id, all with the same single allow entry.
const std::map<std::string_view, int> kScopeIds = {
    {"plugin:http|fetch", 1},
    {"plugin:http|fetch_cancel", 2},
    {"plugin:http|fetch_send", 3},
    {"plugin:http|fetch_read_body", 4},
    {"plugin:http|fetch_cancel_body", 5},
};

// The scopes hold views into `team_pattern`, so that string must be set before they are built and
// not changed or moved afterwards.
struct Table {
  std::vector<std::string_view> names;  // table order: shared, then main-only
  std::map<std::string_view, std::vector<Grant>> allowed;
  std::map<int, Scope> command_scopes;
  std::map<std::string_view, Scope> global_scopes;  // by extension (group) name
  std::string team_pattern;
};

const Table& table() {
  // The table is built once, at the first call, and is deliberately left undeleted by this code:
  // grants, scopes and names obtained from it remain usable even while other static objects are
  // being destroyed. The team host is read at that moment too, so a later change to it has no
  // effect here.
  static const Table* t = [] {
    auto* t = new Table;
    t->team_pattern = "https://" + team_api_host() + "/*";
    for (std::string_view name : kShared) {
      t->names.push_back(name);
      t->allowed[name] = {Grant{{"main"}, std::nullopt},
                          Grant{{"spine", "spine-fly"}, std::nullopt}};
    }
    for (std::string_view name : kMainOnly) {
      t->names.push_back(name);
      std::optional<int> scope;
      // Names without an entry, such as the dialog commands, keep an empty scope id and are
      // admitted with no command scope.
      if (auto it = kScopeIds.find(name); it != kScopeIds.end()) scope = it->second;
      // A name belongs in one of the two lists only. This assignment would replace the shared
      // grants of a repeated name, shutting out the Spine windows, and the name would be listed
      // twice.
      t->allowed[name] = {Grant{{"main"}, scope}};
    }
    // The range must cover the ids in `kScopeIds`. An id without a scope would still be admitted,
    // but with a null command scope, which refuses every URL.
    for (int id = 1; id <= 5; ++id)
      t->command_scopes[id] = Scope{{ScopeEntry{t->team_pattern}}, {}};
    // Only the web's own schemes and mail leave the application through the opener.
    t->global_scopes["opener"] =
        Scope{{ScopeEntry{"mailto:*"}, ScopeEntry{"http://*"}, ScopeEntry{"https://*"}}, {}};
    return t;
  }();
  return *t;
}

// Lets a unique_ptr release the parsed URI on each of the matcher's early returns.
struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// The URL patterns used here: "<scheme>:*" (anything of that scheme), "<scheme>://*" (any
// host), "<scheme>://<host>/*" (that host, default port, any path), "<scheme>://<host>:<port>/*"
// (that host and port). Credentials in the URL never match.
bool matches(std::string_view pattern, std::string_view url) {
  // The parser takes a C string and would stop at an embedded NUL, so the check would cover only
  // the first part of the address.
  if (url.find('\0') != std::string_view::npos) return false;
  std::string text(url);
  std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  // Text that does not parse as an absolute URI matches no pattern.
  if (!uri) return false;
  auto colon = pattern.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = norva::ascii_lower(pattern.substr(0, colon));
  if (norva::ascii_lower(g_uri_get_scheme(uri.get())) != scheme) return false;
  std::string_view rest = pattern.substr(colon + 1);
  // This comes before the host test because addresses such as mailto: ones have no host.
  if (rest == "*") return true;
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  const char* host = g_uri_get_host(uri.get());
  if (!host || !*host) return false;
  // Anything before an "@" in the authority counts as credentials, so an address that puts a
  // familiar host name there is refused even under the any-host patterns.
  if (g_uri_get_userinfo(uri.get())) return false;
  if (rest == "*") return true;
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || rest.substr(slash) != "/*") return false;
  std::string_view pattern_host = rest.substr(0, slash);
  // Schemes other than http and https have no known default; -1 is also what GLib reports when a
  // URL names no port.
  int default_port = scheme == "https" ? 443 : (scheme == "http" ? 80 : -1);
  int wanted_port = default_port;
  if (auto colon_at = pattern_host.rfind(':');
      colon_at != std::string_view::npos &&
      pattern_host.find(']', colon_at) == std::string_view::npos) {
    // A port written in the pattern replaces the default and must then be spelled out in the URL
    // too: 8443 under https does not match an address without a port.
    wanted_port = std::atoi(std::string(pattern_host.substr(colon_at + 1)).c_str());
    pattern_host = pattern_host.substr(0, colon_at);
  }
  if (norva::ascii_lower(host) != norva::ascii_lower(pattern_host)) return false;
  int port = g_uri_get_port(uri.get());
  // For https without a port in the pattern the wanted port is 443, so an address with no port or
  // with :443 passes and one with :8443 does not.
  return port == wanted_port || (port == -1 && wanted_port == default_port);
}

// Deny entries are tried first and win over allow entries. A null scope, an empty allow list or an
// address that no entry matches all mean refusal.
bool scope_allows(const Scope* scope, std::string_view url) {
  if (!scope) return false;
  for (const auto& entry : scope->deny) {
    if (matches(entry.url, url)) return false;
  }
  for (const auto& entry : scope->allow) {
    if (matches(entry.url, url)) return true;
  }
  return false;
}

}  // namespace

// Seven is the length of "plugin:". A shorter name yields a shorter piece, which simply compares
// unequal.
bool is_shell_command(std::string_view name) { return name.substr(0, 7) == "plugin:"; }

std::string_view shell_group(std::string_view name) {
  if (!is_shell_command(name)) return {};
  name.remove_prefix(7);
  // Without a "|" the whole remainder is the group, so "plugin:window" also gives "window".
  return name.substr(0, name.find('|'));
}

// An unknown command and a known one called from the wrong window get the same message. For
// example, "plugin:http|fetch" from "main" finds scope id 1 and so the team pattern, with no
// global scope; "plugin:opener|open_url" from "spine" fits the second grant and gets the opener's
// global scope but no command scope.
norva::Result<Admitted> admit(std::string_view command, std::string_view window_label) {
  const Table& t = table();
  auto refused = [&] {
    return norva::error("Command " + std::string(command) + " not allowed by ACL");
  };
  auto it = t.allowed.find(command);
  if (it == t.allowed.end()) return refused();
  // The loop must take each grant by reference, since the address stored in the result has to
  // point into the table and not at a local copy.
  for (const Grant& grant : it->second) {
    if (std::find(grant.windows.begin(), grant.windows.end(), window_label) == grant.windows.end())
      continue;
    Admitted admitted;
    admitted.grant = &grant;
    if (grant.scope_id) {
      if (auto scope = t.command_scopes.find(*grant.scope_id); scope != t.command_scopes.end())
        admitted.command_scope = &scope->second;
    }
    // The global scope goes by group, so every admitted opener command receives it, whichever
    // grant matched.
    if (auto global = t.global_scopes.find(shell_group(command)); global != t.global_scopes.end())
      admitted.global_scope = &global->second;
    return admitted;
  }
  return refused();
}

std::vector<std::string_view> granted_commands(std::string_view window_label) {
  std::vector<std::string_view> out;
  for (std::string_view name : table().names) {
    // Asking the gate itself keeps this list from ever disagreeing with what `admit` allows.
    if (admit(name, window_label)) out.push_back(name);
  }
  return out;
}

// The span views the table's own vector and copies nothing.
std::span<const std::string_view> all_shell_commands() { return table().names; }

// A request command admitted without a scope passes null here and is refused. The message repeats
// the address as it was given.
norva::Result<void> check_request_url(const Scope* scope, std::string_view url) {
  if (scope_allows(scope, url)) return {};
  return norva::error("url not allowed on the configured scope: " + std::string(url));
}

// Applies the same test as the request check; only the wording of the error differs.
norva::Result<void> check_open_url(const Scope* scope, std::string_view url) {
  if (scope_allows(scope, url)) return {};
  return norva::error("Not allowed to open url " + std::string(url));
}

// `at` throws for a missing key, so the table must go on creating the "opener" entry.
const Scope& opener_scope() { return table().global_scopes.at("opener"); }

}  // namespace config
