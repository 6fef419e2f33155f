/*
 * Asks the server for the inbox through `ask_keyed` and runs the answer, or an all-empty default,
 * through one repair step, so callers read the same arrays and counts either way.
 */
#include "brain/inbox.h"

#include "brain/link.h"

namespace brain {

Json empty_inbox() {
  return Json{{"items", Json::array()},
              {"approvals", Json::array()},
              {"questions", Json::array()},
              {"counts", Json{{"approvals", 0}, {"questions", 0}, {"total", 0}}}};
}

Json merge_about_me_inbox(Json inbox) {
  if (!inbox.is_object()) inbox = empty_inbox();
  if (!inbox.contains("approvals") || !inbox["approvals"].is_array())
    inbox["approvals"] = Json::array();
  if (!inbox.contains("questions") || !inbox["questions"].is_array())
    inbox["questions"] = Json::array();
  std::uint64_t approvals = inbox["approvals"].size();
  std::uint64_t questions = inbox["questions"].size();
  // The whole `counts` object is replaced, so figures sent by the server are dropped: 2 approvals
  // and 1 question give a total of 3, and `items` is not counted.
  inbox["counts"] =
      Json{{"approvals", approvals}, {"questions", questions}, {"total", approvals + questions}};
  return inbox;
}

Json inbox_list() {
  Json base = empty_inbox();
  if (auto listed = ask_keyed({"inbox_list"}, "counts")) base = std::move(*listed);
  return merge_about_me_inbox(std::move(base));
}

}  // namespace brain
