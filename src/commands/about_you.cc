/*
 * Registers the commands for the about-me facts, the about-you facts and the profile. The about-me
 * pair calls the local store directly, the about-you commands are rows for the shared forwarder,
 * and a profile save falls back to the same read that `user_profile_get` runs.
 */
#include "commands/about_you.h"

#include "brain/about_me.h"
#include "brain/link.h"
#include "brain/views.h"
#include "commands/frame.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;

Json about_you_offline() { return brain::failure(kAboutYouUnavailable); }

}  // namespace

Json user_profile_set(const Json& profile) {
  // An empty result covers a server that is down as well as a save that failed, so both reach the
  // read below and the error text is dropped.
  if (auto saved = brain::ask({"user_profile_set", Json{{"profile", profile}}})) return *saved;
  return brain::user_profile_get();
}

namespace {

const ipc::Registration about_me_get_command{
    ipc::task("about_me_get", Runner::off_thread, [] { return brain::about_me_facts_value(); })};

const ipc::Registration about_me_set_command{
    ipc::task("about_me_set", Runner::off_thread, {"args"},
              [](brain::AboutMeFactInput args) { return brain::about_me_set(args); })};

// `needs` swaps data without a `facts` key, such as `[1]`, for the empty list in `.down`; `facts`
// set to null passes.
const ipc::Registration about_you_list_command{forwarder({
    .name = "about_you_list",
    .down = Json{{"facts", Json::array()}},
    .needs = "facts",
})};

// A failed edit reads like a server that is away: the screen has one message for both.
const ipc::Registration about_you_edit_command{forwarder({
    .name = "about_you_edit",
    .args = {integer("id"), text("fact")},
    .down = about_you_offline(),
})};

const ipc::Registration about_you_remove_command{forwarder({
    .name = "about_you_remove",
    .args = {integer("id")},
    .down = about_you_offline(),
})};

const ipc::Registration user_profile_get_command{
    ipc::task("user_profile_get", Runner::off_thread, [] { return brain::user_profile_get(); })};

const ipc::Registration user_profile_set_command{
    ipc::task("user_profile_set", Runner::off_thread, {"profile"},
              [](Json profile) { return user_profile_set(profile); })};

}  // namespace

}  // namespace commands
