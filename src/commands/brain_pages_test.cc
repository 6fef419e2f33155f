/*
 * Checks the two brain page commands against fake servers that are down, failing or answering. A
 * down server and a failed call give the same fixed reply, while data from a successful call is
 * passed on, apart from a list without its `pages`. Replies are compared as text with their keys
 * in alphabetical order.
 */
#include "commands/brain_pages.h"

#include <gtest/gtest.h>

#include "commands/entities_testing.h"

namespace commands {
namespace {

using brain::FakeServerForTesting;
using norva::Json;
using namespace testing;

const char* const kNoPages = R"({"dir":null,"generatedAt":null,"pages":[],"ready":false})";
const char* const kNoPage =
    R"({"error":"The brain pages are not available right now.","ok":false})";

TEST(BrainPages, DownOrFailedAnswerTheFixedReplies) {
  // `body` is what an up server must receive: the list command drops the `relPath` it is given and
  // sends {}. `offline` is the reply for a down server and for a failed call alike.
  struct Case {
    const char* name;
    const char* args;
    const char* body;
    const char* offline;
  } cases[] = {
      {"brain_pages_list", R"({"relPath":"x"})", "{}", kNoPages},
      {"brain_page_read", R"({"relPath":"person/jane-doe.md"})",
       R"({"relPath":"person/jane-doe.md"})", kNoPage},
      {"brain_page_read", R"({"relPath":""})", R"({"relPath":""})", kNoPage},
      {"brain_page_read", R"({"relPath":"../../.ssh/id_rsa"})",
       R"({"relPath":"../../.ssh/id_rsa"})", kNoPage},
  };
  for (const auto& c : cases) {
    {
      // The handler's "never" would show up in the reply if a down server were asked after all.
      FakeServerForTesting down(false, answering(Json("never")));
      EXPECT_EQ(reply_text(c.name, parsed(c.args)), c.offline) << c.name;
      EXPECT_TRUE(down.calls.empty());
    }
    // Whatever the server says went wrong, the reader shows the one sentence.
    for (const char* error : {"Page not found.", "connection refused", ""}) {
      // This server is up, so unlike the down case the call is made and recorded before its error
      // is replaced.
      FakeServerForTesting refusing(true, testing_support::failing(error));
      EXPECT_EQ(reply_text(c.name, parsed(c.args)), c.offline) << c.name << " " << error;
      ASSERT_EQ(refusing.calls.size(), 1u);
      EXPECT_EQ(refusing.calls[0].op, c.name);
      EXPECT_EQ(refusing.calls[0].body.dump(), c.body);
      EXPECT_EQ(refusing.calls[0].timeout_seconds, 20u);
    }
  }
}

// For a list only the presence of the key counts: `{"pages":null}` passes, while an object without
// `pages`, null, or an array containing the text "pages" gets the fixed reply. A read has no such
// condition, so even data with `ok` false inside a successful answer passes with its own error
// text.
TEST(BrainPages, DataPassesThroughUnlessTheListLacksItsPages) {
  struct Case {
    const char* name;
    const char* data;
    const char* reply;
  } cases[] = {
      {"brain_pages_list", R"({"pages":[{"relPath":"INDEX.md","type":null}],"ready":true,"x":1})",
       R"({"pages":[{"relPath":"INDEX.md","type":null}],"ready":true,"x":1})"},
      {"brain_pages_list", R"({"pages":null})", R"({"pages":null})"},
      {"brain_pages_list", R"({"ready":true,"dir":"/h/.norva/brain"})", kNoPages},
      {"brain_pages_list", "null", kNoPages},
      {"brain_pages_list", R"(["pages"])", kNoPages},
      {"brain_page_read", R"({"ok":true,"content":"# Jane","generatedAt":5})",
       R"({"content":"# Jane","generatedAt":5,"ok":true})"},
      {"brain_page_read", "null", "null"},
      {"brain_page_read", R"({"ok":false,"error":"Page not found."})",
       R"({"error":"Page not found.","ok":false})"},
  };
  for (const auto& c : cases) {
    FakeServerForTesting server(true, answering(parsed(c.data)));
    // Both commands get the same arguments, as the list ignores `relPath`.
    EXPECT_EQ(reply_text(c.name, Json{{"relPath", "INDEX.md"}}), c.reply)
        << c.name << " " << c.data;
  }
}

// Absent, null and a list are refused with different texts. An empty string isn't among them: it
// is a valid argument and is sent, as the first test shows.
TEST(BrainPages, AReadWithoutATextPathIsRejectedBeforeAnythingIsSent) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}",
       "invalid args `relPath` for command `brain_page_read`: command brain_page_read missing "
       "required key relPath"},
      {R"({"relPath":null})",
       "invalid args `relPath` for command `brain_page_read`: invalid type: null, expected a "
       "string"},
      {R"({"relPath":["INDEX.md"]})",
       "invalid args `relPath` for command `brain_page_read`: invalid type: sequence, expected a "
       "string"},
  };
  for (const auto& [args, error] : cases) {
    FakeServerForTesting server(true, answering(Json::object()));
    // reply_text marks a rejected command with "rejected: ", which tells it from an answered reply
    // that carries an error.
    EXPECT_EQ(reply_text("brain_page_read", parsed(args)), std::string("rejected: ") + error);
    EXPECT_TRUE(server.calls.empty());
  }
}

}  // namespace
}  // namespace commands
