#pragma once

// What the entity and brain-page command tests share: a command run the way the dispatcher runs
// it, its reply as the interface receives it, and scripted brain servers.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "brain/link.h"
#include "core/json.h"
#include "ipc/command.h"
#include "ipc/runners.h"

namespace commands::testing {

using norva::Json;

// Arguments read, then the body under its runner; "rejected: <text>" for a rejection, else the
// compact reply with sorted keys.
inline std::string reply_text(std::string_view name, const Json& args) {
  const ipc::Command* command = ipc::Registry::global().find(name);
  EXPECT_NE(command, nullptr) << name;
  if (!command) return "not registered";
  ipc::Reply reply = ipc::run_guarded(*command, ipc::Payload::of(args));
  return reply.ok ? reply.value_json : "rejected: " + reply.error;
}

inline Json parsed(std::string_view text) {
  auto value = norva::parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

inline brain::FakeServerForTesting::Reply answering(Json value) {
  return [value](std::string_view, const Json&) -> norva::Result<Json> { return value; };
}

inline brain::FakeServerForTesting::Reply failing(std::string text) {
  return
      [text](std::string_view, const Json&) -> norva::Result<Json> { return norva::error(text); };
}

}  // namespace commands::testing
