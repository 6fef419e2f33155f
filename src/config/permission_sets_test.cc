/*
 * Checks which shell commands each window may call and which URLs two kinds of command may reach.
 * The counts pin the size of the command table and of the grants, then admit() is asked about
 * pairs of command and window. An admitted call carries scopes that the URL tests pass on: a web
 * request is checked against the command scope, a link to open against the global one. Refusals
 * are compared with their whole error text, so a change of wording fails here too.
 */
#include "config/permission_sets.h"

#include <gtest/gtest.h>

#include <set>

namespace config {
namespace {

// Adding or removing a command means changing these numbers as well. The set drops duplicates, so
// 128 unique names beside a size of 128 show that no name is listed twice. Window labels match by
// exact case, which is why "Main" gets nothing.
TEST(PermissionSets, TableHasTheGrantedCounts) {
  EXPECT_EQ(all_shell_commands().size(), 128u);
  // begin() and end() come from two separate calls, so all_shell_commands() has to hand out the
  // same container each time.
  std::set<std::string_view> unique(all_shell_commands().begin(), all_shell_commands().end());
  EXPECT_EQ(unique.size(), 128u);
  EXPECT_EQ(granted_commands("main").size(), 128u);
  EXPECT_EQ(granted_commands("spine").size(), 94u);
  EXPECT_EQ(granted_commands("spine-fly").size(), 94u);
  EXPECT_TRUE(granted_commands("settings").empty());
  EXPECT_TRUE(granted_commands("").empty());
  EXPECT_TRUE(granted_commands("Main").empty());
}

TEST(PermissionSets, GateAnswersEachWindowWithTheExactTexts) {
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|minimize", "main", true},
      {"plugin:window|toggle_maximize", "main", true},
      {"plugin:window|close", "main", true},
      {"plugin:window|start_dragging", "spine", false},
      {"plugin:window|minimize", "spine-fly", false},
      {"plugin:window|toggle_maximize", "spine", false},
      {"plugin:window|close", "spine", false},
      {"plugin:window|close", "spine-fly", false},
      {"plugin:window|is_maximized", "main", true},
      {"plugin:window|is_maximized", "spine", true},
      {"plugin:window|is_maximized", "spine-fly", true},
      {"plugin:window|internal_toggle_maximize", "spine", true},
      {"plugin:event|listen", "spine", true},
      {"plugin:event|listen", "spine-fly", true},
      {"plugin:event|emit_to", "spine-fly", true},
      {"plugin:updater|check", "main", true},
      {"plugin:updater|check", "spine", false},
      {"plugin:process|restart", "main", true},
      {"plugin:process|restart", "spine-fly", false},
      {"plugin:http|fetch", "main", true},
      {"plugin:http|fetch", "spine", false},
      {"plugin:dialog|open", "spine", false},
      {"plugin:notification|notify", "spine-fly", false},
      {"plugin:opener|open_url", "spine", true},
      {"plugin:app|version", "spine-fly", true},
      // The deep-link extension is granted to no window.
      {"plugin:deep-link|get_current", "main", false},
      {"plugin:deep-link|register", "spine", false},
      {"plugin:deep-link|is_registered", "spine-fly", false},
      // Names match exactly.
      {"plugin:window|Close", "main", false},
      {"plugin:window|close ", "main", false},
      {"plugin:window|", "main", false},
      {"plugin:", "main", false},
      // A label no set names can call nothing.
      {"plugin:event|listen", "other", false},
      {"plugin:app|version", "", false},
  };
  for (const auto& c : cases) {
    auto result = admit(c.command, c.window);
    EXPECT_EQ(result.ok(), c.allowed) << c.command << " from " << c.window;
    if (!c.allowed) {
      // The error repeats the command as it was sent but leaves out the window, so a misspelt
      // command and a known one asked from the wrong window get the same wording.
      EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(PermissionSets, ApplicationCommandsAreNotShellCommands) {
  EXPECT_FALSE(is_shell_command("brain_status"));
  EXPECT_FALSE(is_shell_command("spine_current"));
  // The prefix is case-sensitive, so a capital P is enough to make this no shell command.
  EXPECT_FALSE(is_shell_command("Plugin:window|close"));
  EXPECT_TRUE(is_shell_command("plugin:window|close"));
  EXPECT_EQ(shell_group("plugin:window|close"), "window");
  EXPECT_EQ(shell_group("plugin:deep-link|register"), "deep-link");
  EXPECT_EQ(shell_group("brain_status"), "");
}

TEST(PermissionSets, WebRequestsReachOnlyTheTeamServiceOverHttps) {
  const char* web_commands[] = {"plugin:http|fetch", "plugin:http|fetch_cancel",
                                "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                                "plugin:http|fetch_cancel_body"};
  for (const char* command : web_commands) {
    auto admitted = admit(command, "main");
    ASSERT_TRUE(admitted) << command;
    ASSERT_NE(admitted->command_scope, nullptr) << command;
  }
  // The result of admit() is a temporary that dies at the end of this line, so the Scope it points
  // to must be owned elsewhere and outlive it.
  const Scope* scope = admit("plugin:http|fetch", "main")->command_scope;
  // The host compares without regard to case, and port 443 passes because it is the default for
  // https. Refused are another scheme, port 8443, a user name in front of the host, a longer host
  // that merely begins with the allowed one, and the allowed address inside a query.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.norva.app/v1/support", true},
      {"https://api.norva.app/", true},
      {"https://API.norva.app/a/b?c=d", true},
      {"https://api.norva.app:443/x", true},
      {"http://api.norva.app/v1/support", false},
      {"https://api.norva.app:8443/x", false},
      {"https://user:pw@api.norva.app/x", false},
      {"https://api.norva.app.evil.test/x", false},
      {"https://evil.test/?https://api.norva.app/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto result = check_request_url(scope, c.url);
    EXPECT_EQ(result.ok(), c.allowed) << c.url;
    if (!c.allowed) {
      EXPECT_EQ(result.error(), std::string("url not allowed on the configured scope: ") + c.url);
    }
  }
}

TEST(PermissionSets, OpenerOpensOnlyWebAndMailLinks) {
  auto admitted = admit("plugin:opener|open_url", "main");
  ASSERT_TRUE(admitted);
  ASSERT_NE(admitted->global_scope, nullptr);
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://norva.app/help", true},
      {"http://example.com", true},
      {"mailto:support@norva.app", true},
      {"HTTPS://norva.app", true},
      {"tel:+123456", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"norva://import?code=abcd", false},
      {"smb://host/share", false},
      {"http://", false},
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) {
    auto result = check_open_url(admitted->global_scope, c.url);
    EXPECT_EQ(result.ok(), c.allowed) << c.url;
    if (!c.allowed) {
      EXPECT_EQ(result.error(), std::string("Not allowed to open url ") + c.url);
    }
  }
}

}  // namespace
}  // namespace config
