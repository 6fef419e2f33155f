#include "commands/about_you.h"

#include "brain/about_me.h"
#include "brain/link.h"
#include "brain/views.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;

Json about_you_offline() { return brain::failure(kAboutYouUnavailable); }

}  // namespace

Json about_you_list() {
  return brain::forward_or_keyed({"about_you_list"}, "facts", Json{{"facts", Json::array()}});
}

Json about_you_edit(std::int64_t id, const std::string& fact) {
  // A failed edit reads like a server that is away: the screen has one message for both.
  return brain::forward_or({"about_you_edit", Json{{"id", id}, {"fact", fact}}},
                           about_you_offline());
}

Json about_you_remove(std::int64_t id) {
  return brain::forward_or({"about_you_remove", Json{{"id", id}}}, about_you_offline());
}

Json user_profile_set(const Json& profile) {
  if (auto saved = brain::ask({"user_profile_set", Json{{"profile", profile}}})) return *saved;
  return brain::user_profile_get();
}

namespace {

const ipc::Registration about_me_get_command{
    ipc::task("about_me_get", Runner::off_thread, [] { return brain::about_me_facts_value(); })};

const ipc::Registration about_me_set_command{
    ipc::task("about_me_set", Runner::off_thread, {"args"},
              [](brain::AboutMeFactInput args) { return brain::about_me_set(args); })};

const ipc::Registration about_you_list_command{
    ipc::task("about_you_list", Runner::off_thread, [] { return about_you_list(); })};

const ipc::Registration about_you_edit_command{
    ipc::task("about_you_edit", Runner::off_thread, {"id", "fact"},
              [](std::int64_t id, std::string fact) { return about_you_edit(id, fact); })};

const ipc::Registration about_you_remove_command{
    ipc::task("about_you_remove", Runner::off_thread, {"id"},
              [](std::int64_t id) { return about_you_remove(id); })};

const ipc::Registration user_profile_get_command{
    ipc::task("user_profile_get", Runner::off_thread, [] { return brain::user_profile_get(); })};

const ipc::Registration user_profile_set_command{
    ipc::task("user_profile_set", Runner::off_thread, {"profile"},
              [](Json profile) { return user_profile_set(profile); })};

}  // namespace

}  // namespace commands
