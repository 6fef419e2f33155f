// The user's account on the team service: signing in by a code sent by e-mail, by password or in
// the browser, signing up, the session and signing out. The brain server holds the session and
// talks to the service; a refusal of the service (a wrong code or password) comes back inside the
// data. Every command here asks whether the server is up first and drops the text of a failed
// call, so what the interface gets then says only that the service is unavailable.
//
// Passwords, codes, code verifiers and tokens go into the request body and nowhere else.

#include <string_view>

#include "commands/frame.h"

namespace commands {
namespace {

const ipc::Registration team_start_command{forwarder({
    .name = "team_start",
    .args = {optional_text("baseUrl"), text("email")},
    .down = unavailable_refusal(),
})};

const ipc::Registration team_verify_email_command{forwarder({
    .name = "team_verify_email",
    .args = {optional_text("baseUrl"), text("email"), text("code")},
    .down = unavailable_refusal(),
})};

const ipc::Registration team_resend_code_command{forwarder({
    .name = "team_resend_code",
    .args = {optional_text("baseUrl"), text("email")},
    .down = unavailable_refusal(),
})};

const ipc::Registration team_login_command{forwarder({
    .name = "team_login",
    .args = {optional_text("baseUrl"), text("email"), text("password")},
    .down = unavailable_refusal(),
})};

// A new account gets a first workspace even when the form leaves its name out; a name the user
// cleared on purpose ("") is theirs to send.
const ipc::Registration team_signup_command{forwarder({
    .name = "team_signup",
    .args = {optional_text("baseUrl"), text("email"), text("password"), optional_text("name", ""),
             optional_text("teamName", "Personal workspace")},
    .down = unavailable_refusal(),
})};

// The end of the browser sign-in: the callback's code with its verifier and redirect address, or
// tokens obtained elsewhere. An empty text means "none" and is not sent, so the server never
// mistakes a blank for a credential.
Json browser_sign_in_body(const Args& args) {
  auto text_or_null = [&args](std::string_view key) {
    const Json* value = args.find(key);
    return value ? *value : Json();
  };
  Json body{{"baseUrl", text_or_null("baseUrl")}, {"teamName", text_or_null("teamName")}};
  for (std::string_view key : {"accessToken", "idToken", "code", "codeVerifier", "redirectUri"}) {
    const Json* value = args.find(key);
    if (value && !value->get_ref<const std::string&>().empty()) body[std::string(key)] = *value;
  }
  return body;
}

const ipc::Registration team_auth0_login_command{forwarder({
    .name = "team_auth0_login",
    .args = {optional_text("baseUrl"), optional_text("accessToken"), optional_text("idToken"),
             optional_text("code"), optional_text("codeVerifier"), optional_text("redirectUri"),
             optional_text("teamName")},
    .down = unavailable_refusal(),
    .body = browser_sign_in_body,
})};

const ipc::Registration team_logout_command{forwarder({
    .name = "team_logout",
    .down = unavailable_refusal(),
})};

const ipc::Registration team_session_command{forwarder({
    .name = "team_session",
    .down = Json{{"signedIn", false}, {"unavailable", true}},
})};

}  // namespace
}  // namespace commands
