/*
 * Turns a brain server's pack record into the view the interface draws, and looks a pack up by id.
 * get_pack asks the server first and converts its record; without a usable answer it searches
 * packs.json and returns the match as stored. The conversion does not fail on odd input: missing
 * members become null, and lists of the wrong type count as empty.
 */
#include "brain/packs.h"

#include "brain/link.h"
#include "core/store.h"

namespace brain {

namespace {

using norva::is_true;
using norva::member;

Json copy_or_null(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? *value : Json();
}

// One static array, so that array_member can hand out a reference that stays valid after it
// returns.
const Json& empty_array() {
  static const Json empty = Json::array();
  return empty;
}

const Json& array_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_array() ? *value : empty_array();
}

// Shows the first fork only, with its first two options as a and b. `unlocks` counts memories
// whose `fork` is a string, whichever fork it names and whether or not the memory is locked.
Json fork_view(const Json& record) {
  const Json& forks = array_member(record, "forks");
  std::uint64_t unlocks = 0;
  for (const auto& memory : array_member(record, "memories")) {
    const Json* fork = member(memory, "fork");
    if (fork && fork->is_string()) ++unlocks;
  }
  // Without a fork the view has no `aid`, `bid` or `fid` keys at all.
  if (forks.empty())
    return Json{{"q", ""}, {"a", ""}, {"b", ""}, {"unlocks", 0}, {"answered", nullptr}};
  const Json& fork = forks[0];
  const Json& options = array_member(fork, "options");
  // Null marks an option that is not there. Only then does the label fall back to "Option A" or
  // "Option B"; an option that exists without a label shows null.
  const Json* first = options.size() > 0 ? &options[0] : nullptr;
  const Json* second = options.size() > 1 ? &options[1] : nullptr;
  Json answered;
  const Json* chosen = member(fork, "chosen");
  // `answered` stays null unless `chosen` is a string equal to one of the two ids. With options o1
  // and o2, a choice of "o2" gives "b"; if both ids are equal, "a" wins.
  if (chosen && chosen->is_string()) {
    const Json* first_id = first ? member(*first, "id") : nullptr;
    const Json* second_id = second ? member(*second, "id") : nullptr;
    if (first_id && *first_id == *chosen) {
      answered = "a";
    } else if (second_id && *second_id == *chosen) {
      answered = "b";
    }
  }
  return Json{{"q", copy_or_null(fork, "question")},
              {"a", first ? copy_or_null(*first, "label") : Json("Option A")},
              {"b", second ? copy_or_null(*second, "label") : Json("Option B")},
              {"aid", first ? copy_or_null(*first, "id") : Json()},
              {"bid", second ? copy_or_null(*second, "id") : Json()},
              {"fid", copy_or_null(fork, "id")},
              {"unlocks", unlocks},
              {"answered", std::move(answered)}};
}

}  // namespace

Json tovak_getpack_to_ui(const Json& record) {
  Json memories = Json::array();
  std::uint64_t added = 0;
  for (const auto& memory : array_member(record, "memories")) {
    // Skipping comes before counting, so `added` and `total` cover only the memories that are
    // shown.
    if (is_true(member(memory, "locked"))) continue;
    const Json* was_added = member(memory, "added");
    if (is_true(was_added)) ++added;
    // A record from an older server keeps the memory's text as `fact`.
    const Json* text = member(memory, "text");
    // The presence of `text` decides, not its value: a null `text` stays null and `fact` is not
    // used.
    memories.push_back(Json{{"id", copy_or_null(memory, "id")},
                            {"kind", copy_or_null(memory, "kind")},
                            {"text", text ? *text : copy_or_null(memory, "fact")},
                            {"entities", copy_or_null(memory, "entities")},
                            {"added", was_added ? *was_added : Json(false)},
                            {"fork", copy_or_null(memory, "fork")}});
  }
  const Json& files = array_member(record, "files");
  Json file = Json{{"name", ""}, {"installed", false}};
  // Only the first file is described, though `files` in the view gives the size of the whole list.
  // It counts as installed when `installedPath` is a string; `where` copies that member whatever
  // its type.
  if (!files.empty()) {
    const Json& first = files[0];
    const Json* where = member(first, "installedPath");
    file = Json{{"id", copy_or_null(first, "id")},
                {"name", copy_or_null(first, "title")},
                {"installed", where && where->is_string()},
                {"where", where ? *where : Json()}};
  }
  // Taken before `memories` is moved into the view.
  std::uint64_t total = memories.size();
  return Json{{"id", copy_or_null(record, "id")},
              {"name", copy_or_null(record, "name")},
              {"by", copy_or_null(record, "attribution")},
              {"desc", copy_or_null(record, "description")},
              {"niches", copy_or_null(record, "niches")},
              {"total", total},
              {"added", added},
              {"fork", fork_view(record)},
              {"memories", std::move(memories)},
              {"files", files.size()},
              {"file", std::move(file)}};
}

norva::Result<Json> get_pack(const std::string& id) {
  // A failed call and a reply whose `pack` is not an object both fall through to the stored copy.
  if (auto reply = ask({"pack_get", Json{{"id", id}}})) {
    const Json* pack = member(*reply, "pack");
    if (pack && pack->is_object()) return Json{{"pack", tovak_getpack_to_ui(*pack)}};
  }
  // A store that is not a list holds no pack this side can find.
  Json stored = norva::read_json("packs.json", Json::array());
  if (stored.is_array()) {
    for (const auto& record : stored) {
      const Json* record_id = member(record, "id");
      // The type is checked before get_ref, which needs a string. A stored id of 5 therefore does
      // not match "5", and among duplicates the first record wins.
      if (record_id && record_id->is_string() && record_id->get_ref<const std::string&>() == id) {
        return Json{{"pack", record}};
      }
    }
  }
  return norva::error("Unknown pack.");
}

Json remember(const std::vector<Json>&) { return Json{{"saved", 0}, {"unavailable", true}}; }

}  // namespace brain
