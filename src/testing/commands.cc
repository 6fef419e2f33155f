/*
 * Runs registered commands by name for tests and turns their replies into values or text that can
 * be compared. reply_value and reply_text both go through run_command, so an unknown name fails
 * the test in either. The remaining helpers build expected values and scripted server replies.
 */
#include "testing/commands.h"

#include <gtest/gtest.h>

#include "ipc/runners.h"

namespace testing_support {

using norva::Json;

ipc::Reply run_command(std::string_view name, const Json& args) {
  const ipc::Command* command = ipc::Registry::global().find(name);
  EXPECT_NE(command, nullptr) << name;
  // EXPECT_NE records the failure but lets the function go on, so this return keeps the null
  // pointer from being dereferenced below.
  if (!command) return ipc::Reply::reject("not registered");
  return ipc::run_guarded(*command, ipc::Payload::of(args));
}

Json reply_value(std::string_view name, const Json& args) {
  ipc::Reply reply = run_command(name, args);
  EXPECT_TRUE(reply.ok) << name << ": " << reply.error;
  // A successful reply whose text does not parse also gives "unparsed", but without a test failure
  // of its own.
  auto value = reply.ok ? norva::parse_json(reply.value_json) : std::nullopt;
  return value ? *value : Json("unparsed");
}

std::string reply_text(std::string_view name, const Json& args) {
  ipc::Reply reply = run_command(name, args);
  return reply.ok ? reply.value_json.str() : "rejected: " + reply.error;
}

Json parsed(std::string_view text) {
  auto value = norva::parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

brain::FakeServerForTesting::Reply answering(Json value) {
  // The value is captured by copy, so the reply can be called repeatedly after this function has
  // returned.
  return [value](std::string_view, const Json&) -> norva::Result<Json> { return value; };
}

brain::FakeServerForTesting::Reply failing(std::string text) {
  return
      [text](std::string_view, const Json&) -> norva::Result<Json> { return norva::error(text); };
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "reject invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace testing_support
