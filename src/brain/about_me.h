#pragma once

// The about-me facts: a short profile the user confirms once, kept in about_me.json, and the view
// that shows each defined fact as confirmed or as proposed from the user's memories.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/args.h"

namespace brain {

using norva::Json;

struct AboutMeFactDef {
  std::string_view key;
  std::string_view label;
  std::string_view section;
  std::string_view prompt;
};

// The eleven definitions, in the order of the view.
const std::vector<AboutMeFactDef>& about_me_defs();

// The definition whose key equals `key` byte for byte.
std::optional<AboutMeFactDef> fact_def(std::string_view key);

// What `about_me_set` takes.
struct AboutMeFactInput {
  static constexpr std::string_view kTypeName = "brain::AboutMeFactInput";
  std::string key;
  std::optional<std::string> value;
  std::optional<std::string> label;
  std::optional<std::string> section;
  std::optional<std::string> source;

  static norva::Result<AboutMeFactInput> from_json(const Json& j);
};

// about_me.json as an object whose `facts` and `dismissed` are arrays.
Json read_about_me_store();

// Sets (or, with an empty value, removes) one fact and answers the view read back after the write.
Json about_me_set(const AboutMeFactInput& input);

// The store half of `about_me_set`: the fact set or removed and the store written, no view.
void store_about_me_fact(const AboutMeFactInput& input);

// Appends the dismissal {key, value, dismissedAt: now} to `dismissed` (an equal entry already there
// is no reason to leave it out) and writes the store back whole.
void dismiss_about_me(std::string_view key, std::string_view value);

// The about-me view: `facts` (the eleven definitions, then the user's "custom:" facts) and
// `suggestions` (every candidate found in the user's memories).
Json about_me_facts_value();

// Whether the user dismissed `value` for `key`.
bool candidate_dismissed(const Json& store, std::string_view key, std::string_view value);

// Trims `text` and appends it as a candidate, unless it is too short or already listed.
void push_candidate(Json& candidates, std::string_view key, std::string_view text,
                    std::string_view source);

// One detector match: where it lies in the memory text, in bytes.
struct DetectorMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The non-overlapping matches of the three detectors, left to right, each search resuming where
// the previous match ended. Linear in the length of `text`.
std::vector<DetectorMatch> find_emails(std::string_view text);
std::vector<DetectorMatch> find_booking_links(std::string_view text);
std::vector<DetectorMatch> find_time_zones(std::string_view text);

// The same searches done the plain way, one unanchored match after another: the reference that
// the linear searches are checked against in tests. Quadratic on hostile input.
std::vector<DetectorMatch> find_all_plainly_for_testing(int detector, std::string_view text);

// The byte offset from which the lower-cased text before a match says "personal" or
// "home email"; text.size() + 1 when it never does.
std::size_t personal_marker_end(std::string_view text);

// The candidates found in one memory list (the `memories` array of the brain server's reply).
Json detect_candidates(const Json& memories, const Json& store);

}  // namespace brain

// The argument reader names the record without its namespace in its messages.
template <>
struct ipc::ArgReader<brain::AboutMeFactInput> {
  static constexpr std::string_view type_name = brain::AboutMeFactInput::kTypeName;
  static constexpr bool is_record = true;
  static norva::Result<brain::AboutMeFactInput> read(const norva::Json& v) {
    if (!v.is_object()) return norva::error(ipc::type_mismatch(v, "struct AboutMeFactInput"));
    return brain::AboutMeFactInput::from_json(v);
  }
};
