/*
 * Pins down the JSON helpers' behaviour that callers can observe: key order, replacement of bad
 * bytes, refusal of input and the names of types. Expected texts are compared whole, so a change
 * in spacing or order fails too.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace norva {
namespace {

TEST(Json, ObjectsWriteKeysInByteOrderAndRecordsInFieldOrder) {
  Json value;
  value["unavailable"] = true;
  value["ok"] = false;
  value["error"] = "x";
  value["Z"] = 1;
  EXPECT_EQ(to_json_text(value), R"({"Z":1,"error":"x","ok":false,"unavailable":true})");

  Record record;
  record["path"] = "/a";
  record["base"] = "b";
  record["name"] = "c";
  EXPECT_EQ(to_json_text(record), R"({"path":"/a","base":"b","name":"c"})");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  // The lone 0xff is expected back as EF BF BD, the UTF-8 form of U+FFFD.
  Json value = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(to_json_text(value),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(Json, ParseRefusesGarbageAndDeepNesting) {
  EXPECT_FALSE(parse_json("{"));
  EXPECT_FALSE(parse_json("nope"));
  // Both texts are balanced, so depth alone decides: 200 is over the default limit of 128, 100 is
  // under it.
  EXPECT_FALSE(parse_json(std::string(200, '[') + std::string(200, ']')));
  EXPECT_TRUE(parse_json(std::string(100, '[') + std::string(100, ']')));
  // Brackets inside strings do not count as nesting.
  auto text = parse_json("{\"a\":\"" + std::string(500, '[') + "\"}");
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)["a"].get<std::string>().size(), 500u);
  EXPECT_TRUE(parse_json(R"({"a":"\"[[["})"));
}

TEST(Json, KindNamesFollowTheReader) {
  struct Case {
    Json value;
    std::string_view kind;
  } cases[] = {{nullptr, "null"},
               {true, "boolean"},
               {5, "integer"},
               {-5, "integer"},
               {1.5, "floating point"},
               {"s", "string"},
               {Json::array(), "sequence"},
               {Json::object(), "map"}};
  for (const auto& c : cases) EXPECT_EQ(json_kind(c.value), c.kind) << c.value.dump();
}

}  // namespace
}  // namespace norva
