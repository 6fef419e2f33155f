#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace config {

// One entry of a shell command's grant list. Every grant is for the application's own pages
// only (never a remote origin) and names windows by exact label.
struct Grant {
  std::vector<std::string_view> windows;
  std::optional<int> scope_id;  // into the command scopes
};

// An allow or deny entry of a scope: a URL pattern.
struct ScopeEntry {
  std::string_view url;
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// A call that passed the gate: the grant and the scopes that go with it.
struct Admitted {
  const Grant* grant = nullptr;
  const Scope* command_scope = nullptr;  // null without a scope id
  const Scope* global_scope = nullptr;   // the extension's, null when it has none
};

// Shell commands are named "plugin:<group>|<command>"; every other name is an application
// command and never meets the gate.
bool is_shell_command(std::string_view name);

// The group of a shell command ("window" for "plugin:window|close"), empty for other names.
std::string_view shell_group(std::string_view name);

// The gate: the exact name, the calling window's label. Rejects with
// "Command <name> not allowed by ACL".
norva::Result<Admitted> admit(std::string_view command, std::string_view window_label);

// The names granted to this window, in table order.
std::vector<std::string_view> granted_commands(std::string_view window_label);

// Every shell command name in the table, in table order.
std::span<const std::string_view> all_shell_commands();

// The web-request extension's check of one URL against a command scope:
// "url not allowed on the configured scope: <url>".
norva::Result<void> check_request_url(const Scope* scope, std::string_view url);

// The URL-opening extension's check against its global scope: "Not allowed to open url <url>".
norva::Result<void> check_open_url(const Scope* scope, std::string_view url);

// The opener's global scope (for callers that open links outside a page's call).
const Scope& opener_scope();

}  // namespace config
