/*
 * Runs the PDF conversion and export commands against a fake brain server and compares their
 * replies as written text, not as JSON values. A table gives the body, the timeout and the replies
 * for a server that is down or failing; one test plays its rows and then lets the server answer
 * with data of several shapes. The other test gives malformed arguments and checks that they are
 * refused before anything is sent.
 */
#include "commands/conversion.h"

#include <gtest/gtest.h>

#include "brain/link.h"
#include "core/json.h"
#include "ipc/command.h"
#include "testing/commands.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using norva::Json;
using testing_support::parsed;
using testing_support::reply_text;

struct ConversionForward {
  // Also the operation expected at the server, as these commands go out under their own names.
  const char* name;
  Json args;
  // Differs from `args` only where `out` is null: that key is then left out.
  Json body;
  std::uint64_t timeout;
  // The exact text of the reply, so the order of the keys and the spacing count too.
  const char* down;
  const char* failed;  // when the call fails with "error sending request: timed out"
};

// `out` comes in three forms: absent and null both leave the key out of the body, while "" is a
// value and is sent as "". The path " ../a.pdf" must keep its leading space and its dots.
// `convert_status` has the same reply in both columns because it has no failure reply of its own.
std::vector<ConversionForward> conversion_forwards() {
  return {
      {"convert_status", Json::object(), Json::object(), 20, R"({"available":false,"tools":[]})",
       R"({"available":false,"tools":[]})"},
      {"convert_list",
       {{"dir", "/home/ann/Docs"}},
       {{"dir", "/home/ann/Docs"}},
       60,
       R"({"error":"PDF scanning is not ready yet. Try again in a moment.","pdfs":[],"unavailable":true})",
       R"({"error":"error sending request: timed out","pdfs":[],"unavailable":true})"},
      {"convert_pdf",
       {{"path", " ../a.pdf"}},
       {{"path", " ../a.pdf"}},
       120,
       R"({"error":"PDF conversion is not ready yet. Try again in a moment.","unavailable":true})",
       R"({"error":"error sending request: timed out","unavailable":true})"},
      {"export_site",
       {{"root", "/r"}},
       {{"root", "/r"}},
       120,
       R"({"error":"Website export is not ready yet. Try again in a moment.","unavailable":true})",
       R"({"error":"error sending request: timed out","unavailable":true})"},
      {"export_site",
       {{"root", "/r"}, {"out", nullptr}},
       {{"root", "/r"}},
       120,
       R"({"error":"Website export is not ready yet. Try again in a moment.","unavailable":true})",
       R"({"error":"error sending request: timed out","unavailable":true})"},
      {"export_site",
       {{"root", "r"}, {"out", ""}},
       {{"root", "r"}, {"out", ""}},
       120,
       R"({"error":"Website export is not ready yet. Try again in a moment.","unavailable":true})",
       R"({"error":"error sending request: timed out","unavailable":true})"},
      {"memories_export", Json::object(), Json::object(), 120,
       R"({"error":"Export is not ready yet. Try again in a moment.","unavailable":true})",
       R"({"error":"error sending request: timed out","unavailable":true})"},
      {"memories_export",
       {{"out", nullptr}},
       Json::object(),
       120,
       R"({"error":"Export is not ready yet. Try again in a moment.","unavailable":true})",
       R"({"error":"error sending request: timed out","unavailable":true})"},
      {"memories_export",
       {{"out", "~/m.json"}},
       {{"out", "~/m.json"}},
       120,
       R"({"error":"Export is not ready yet. Try again in a moment.","unavailable":true})",
       R"({"error":"error sending request: timed out","unavailable":true})"},
  };
}

TEST(ConversionCommands, DownFailedAndAnswered) {
  for (const auto& c : conversion_forwards()) {
    {
      // If the server were asked by mistake, "never" would turn up in the reply and fail the
      // comparison.
      FakeServerForTesting down(false, [](std::string_view, const Json&) -> norva::Result<Json> {
        return Json("never");
      });
      EXPECT_EQ(reply_text(c.name, c.args), c.down) << c.name;
      EXPECT_TRUE(down.calls.empty()) << c.name;
    }
    {
      FakeServerForTesting failing(true, [](std::string_view, const Json&) -> norva::Result<Json> {
        return norva::error("error sending request: timed out");
      });
      // The call's own error replaces the not-ready sentence, but the other keys stay:
      // `convert_list` still has its empty `pdfs` list when the call fails.
      EXPECT_EQ(reply_text(c.name, c.args), c.failed) << c.name;
      // Ends the test if no call was recorded, before `calls[0]` is read.
      ASSERT_EQ(failing.calls.size(), 1u) << c.name;
      EXPECT_EQ(failing.calls[0].op, c.name);
      // Paths go on exactly as given: not trimmed, resolved or checked here.
      EXPECT_EQ(failing.calls[0].body.dump(), c.body.dump()) << c.name;
      EXPECT_EQ(failing.calls[0].timeout_seconds, c.timeout) << c.name;
    }
    // Whatever the server answers passes whole: an object with an error of its own, a plain null,
    // which is not taken for a missing answer, and a bare array.
    for (const char* data : {R"({"ok":false,"error":"outside"})", "null", R"([{"path":"/a"}])"}) {
      FakeServerForTesting answered(
          true, [&](std::string_view, const Json&) -> norva::Result<Json> { return parsed(data); });
      // The expected text is parsed and dumped again, which puts it in the compact form that the
      // reply is written in.
      EXPECT_EQ(reply_text(c.name, c.args), parsed(data).dump()) << c.name;
    }
  }
}

// Two kinds of fault are told apart, a required key that is missing and a value of the wrong type.
// An array in place of the arguments object counts as a missing key. A null is refused for the
// required `dir`, though the table above shows it accepted for `out`; an `out` that is false or an
// array is refused like any other wrong type.
TEST(ConversionCommands, BadArgumentsSendNothing) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  } cases[] = {
      {"convert_list", Json::object(),
       "invalid args `dir` for command `convert_list`: command convert_list missing required key "
       "dir"},
      {"convert_list",
       {{"dir", nullptr}},
       "invalid args `dir` for command `convert_list`: invalid type: null, expected a string"},
      {"convert_pdf",
       {{"path", 3}},
       "invalid args `path` for command `convert_pdf`: invalid type: integer, expected a string"},
      {"convert_pdf", Json::array(),
       "invalid args `path` for command `convert_pdf`: command convert_pdf missing required key "
       "path"},
      {"export_site",
       {{"out", "/o"}},
       "invalid args `root` for command `export_site`: command export_site missing required key "
       "root"},
      {"export_site",
       {{"root", "/r"}, {"out", false}},
       "invalid args `out` for command `export_site`: invalid type: boolean, expected a string"},
      {"memories_export",
       {{"out", Json::array()}},
       "invalid args `out` for command `memories_export`: invalid type: sequence, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    // The server is up on purpose: an empty call list then proves that the arguments stopped the
    // command, not a server that was down.
    FakeServerForTesting server(
        true, [](std::string_view, const Json&) -> norva::Result<Json> { return Json(); });
    // The prefix sets a refused call apart from a reply made by the command itself, and the
    // message names both the argument and the command.
    EXPECT_EQ(reply_text(c.name, c.args), std::string("rejected: ") + c.error);
    EXPECT_TRUE(server.calls.empty()) << c.name;
  }
}

}  // namespace
}  // namespace commands
