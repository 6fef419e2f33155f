// Keeps the user's confirmed profile facts in a JSON store and builds a view that fills the gaps
// with values found in memory texts. For the view, the memories come from the brain server, three
// detectors search each text for byte ranges, dismissed values are dropped, and each defined fact
// ends up confirmed, suggested, conflicting or missing. Changes take the store's lock, read the
// store, edit it and write it back whole. The detectors share one set of patterns compiled on
// first use. The macro below must precede the PCRE2 header, which derives its 8-bit function names
// from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "brain/about_me.h"

#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "brain/link.h"
#include "core/panic.h"
#include "core/store.h"
#include "core/text.h"

namespace brain {

namespace {

using norva::member;

constexpr std::string_view kAboutMeStore = "about_me.json";

// Caseless matching in UTF mode lets A-Z also match the Kelvin sign U+212A, which takes three
// bytes, so a local part has to be walked by characters and not by bytes.
const char* const kEmailPattern = R"((?i)\b[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}\b)";
// The keyword needs at least one character on each side within the run: after the scheme,
// "x.meet.y" matches through "x." and ".y".
const char* const kBookingPattern =
    R"((?i)\bhttps?://[^\s<>)]+(?:calendly|cal\.com|savvycal|zcal|tidycal|calendar|bookings|meet)[^\s<>)]+)";
// Case counts here, unlike in the two patterns above: "UTC+5:30" and "Europe/Berlin" match,
// "utc+1" does not.
const char* const kTimeZonePattern =
    R"(\b(?:UTC|GMT)[+-]\d{1,2}(?::?\d{2})?\b|\b(?:Asia|America|Europe|Africa|Australia|Pacific)/[A-Za-z_]+\b)";

// Pieces of the patterns above that drive the linear searches: where an e-mail's local part may
// lie, a word boundary, where a booking link may start and what ends it.
const char* const kLocalChar = R"((?i)[A-Z0-9._%+\-])";
const char* const kBoundary = R"(\b)";
const char* const kBookingStart = R"((?i)\bhttps?://)";
const char* const kBookingStop = R"([\s<>)])";

// A compiled pattern, shared by every thread (compiled code is read-only once made).
class Pattern {
 public:
  explicit Pattern(const char* source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UCP makes \b and \s follow Unicode properties: "é" counts as a word character, and an em
    // space (U+2003) ends a booking link just as a plain blank does.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code_) norva::panic(std::string("about-me pattern does not compile: ") + source);
    context_ = pcre2_match_context_create(nullptr);
    // Each attempt is linear by construction; the limits only keep a mistake from running away.
    pcre2_set_match_limit(context_, 100'000'000);
    pcre2_set_depth_limit(context_, 10'000'000);
  }
  ~Pattern() {
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
  }
  // The destructor frees both handles, so a copy would free them twice.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The match at or after `offset` (anchored: exactly at `offset`). The subject must be valid
  // UTF-8 and `offset` on a character boundary.
  std::optional<DetectorMatch> match(std::string_view subject, std::size_t offset,
                                     bool anchored) const {
    // A match writes its result into this block, so each call makes its own; that is what lets
    // several threads use one Pattern at the same time.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    // Without this flag each call would validate the rest of the subject again, which makes many
    // short anchored matches quadratic. The detectors therefore check the whole text once, before
    // their first match.
    uint32_t options = PCRE2_NO_UTF_CHECK | (anchored ? PCRE2_ANCHORED : 0);
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         offset, options, data.get(), context_);
    // A negative code means no match or an error, such as a limit reached, and both read as
    // "nothing found". Zero, for too small a result block, cannot occur because the block is sized
    // from the pattern.
    if (rc < 0) return std::nullopt;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    return DetectorMatch{ovector[0], ovector[1]};
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

struct Patterns {
  Pattern email{kEmailPattern};
  Pattern booking{kBookingPattern};
  Pattern time_zone{kTimeZonePattern};
  Pattern local_char{kLocalChar};
  Pattern boundary{kBoundary};
  Pattern booking_start{kBookingStart};
  Pattern booking_stop{kBookingStop};
};

// The patterns are compiled on the first call; initialisation of a local static is thread-safe, so
// callers need no lock.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Needs pos > 0, since pos - 1 would wrap around at 0. Bytes of the form 10xxxxxx continue a
// character and are stepped over: from the end of "é" (C3 A9) it goes back two bytes, to C3.
std::size_t prev_char_start(std::string_view text, std::size_t pos) {
  std::size_t p = pos - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  return p;
}

std::size_t next_char_start(std::string_view text, std::size_t pos) {
  norva::next_char(text, pos);
  return pos;
}

// Takes the null pointer of a missing member as well, so callers treat "absent" and "of another
// kind" alike.
bool is_text(const Json* value) { return value && value->is_string(); }

}  // namespace

// The keys tie three things together: entries in the store, the keys that detect_candidates hands
// out, and the rows of the view. Renaming one here alone would detach saved facts and candidates
// from their row.
const std::vector<AboutMeFactDef>& about_me_defs() {
  static const std::vector<AboutMeFactDef> defs = {
      {"preferred_name", "Preferred name", "Identity",
       "What name should other AI tools retrieve for you from Norva?"},
      {"work_email", "Work email", "Contact",
       "Which work email should Norva save for client-facing AI replies?"},
      {"personal_email", "Personal email", "Contact",
       "Which personal email should Norva keep available when a workflow needs it?"},
      {"company", "Company", "Identity",
       "Which company should Norva attach to your profile by default?"},
      {"role_title", "Role/title", "Identity",
       "Which role or title should be available for bios, docs, and introductions?"},
      {"calendar_link", "Booking link", "Scheduling",
       "Which booking link should AI tools retrieve from Norva when they need to schedule with "
       "you?"},
      {"timezone", "Time zone", "Scheduling",
       "Which time zone should Norva save for scheduling and calendar workflows?"},
      {"phone", "Phone", "Contact",
       "Which phone number should Norva keep available when a workflow needs contact details?"},
      {"address", "Address", "Contact",
       "Which address should Norva save for documents that require one?"},
      {"default_signature", "Default signature", "Defaults",
       "Which email signature should be available for outbound drafts?"},
      {"bio", "Short bio", "Defaults",
       "Which short bio should be available for docs, proposals, and profiles?"},
  };
  return defs;
}

std::optional<AboutMeFactDef> fact_def(std::string_view key) {
  for (const auto& def : about_me_defs()) {
    if (def.key == key) return def;
  }
  return std::nullopt;
}

// Expects an object, which the argument reader has checked. A null `key` is a type error, while
// null in one of the optional fields counts as absent; unknown fields are ignored.
norva::Result<AboutMeFactInput> AboutMeFactInput::from_json(const Json& j) {
  AboutMeFactInput input;
  auto key = j.find("key");
  if (key == j.end()) return norva::error("missing field `key`");
  if (!key->is_string()) return norva::error(ipc::type_mismatch(*key, "a string"));
  input.key = key->get<std::string>();
  struct Optional {
    const char* name;
    std::optional<std::string>* slot;
  } optionals[] = {{"value", &input.value},
                   {"label", &input.label},
                   {"section", &input.section},
                   {"source", &input.source}};
  for (const auto& field : optionals) {
    auto it = j.find(field.name);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return norva::error(ipc::type_mismatch(*it, "a string"));
    *field.slot = it->get<std::string>();
  }
  return input;
}

Json read_about_me_store() {
  Json store =
      norva::read_json(kAboutMeStore, Json{{"dismissed", Json::array()}, {"facts", Json::array()}});
  if (!store.is_object()) store = Json{{"dismissed", Json::array()}, {"facts", Json::array()}};
  // Indexing inserts a null for a missing member, so this one test covers both a missing list and
  // one of another kind. The repair is made in memory; other members of the store stay as they
  // are.
  if (!store["facts"].is_array()) store["facts"] = Json::array();
  if (!store["dismissed"].is_array()) store["dismissed"] = Json::array();
  return store;
}

namespace {

bool holds_non_list(const Json& store, std::string_view key) {
  const Json* value = member(store, key);
  return value && !value->is_array();
}

// The store about to be changed, read under its lock. Content this side cannot use (a top level
// of another kind, a `facts` or `dismissed` that is not a list) is replaced by the write that
// follows, so the file as it was is kept beside it first. Content that is not JSON at all is
// kept by `write_json` itself.
Json read_about_me_for_edit() {
  Json raw = norva::read_json(kAboutMeStore, Json::object());
  // A top level of null holds nothing worth keeping, so it does not count as unusable.
  bool unusable = (!raw.is_object() && !raw.is_null()) || holds_non_list(raw, "facts") ||
                  holds_non_list(raw, "dismissed");
  if (unusable) norva::keep_aside(kAboutMeStore);
  return read_about_me_store();
}

}  // namespace

void store_about_me_fact(const AboutMeFactInput& input) {
  std::string key(norva::trim_ws(input.key));
  if (key.empty()) return;
  // Held from the read to the write, so that a change made by another holder of the lock in
  // between cannot be lost.
  auto lock = norva::lock_store(kAboutMeStore);
  Json store = read_about_me_for_edit();
  std::string value(norva::trim_ws(input.value.value_or("")));
  auto def = fact_def(key);
  // A label that was given wins even when it is empty; then comes the definition's, then the fixed
  // fallback. The section below follows the same order.
  std::string label = input.label ? *input.label : def ? std::string(def->label) : "Custom fact";
  std::string section = input.section ? *input.section : def ? std::string(def->section) : "Other";
  Json facts = Json::array();
  // Drops every entry with this key, so duplicates collapse into the one appended below, and a
  // changed fact moves to the end of the list. Entries without a text key are carried over
  // untouched.
  for (auto& fact : store["facts"]) {
    const Json* fact_key = member(fact, "key");
    if (is_text(fact_key) && fact_key->get<std::string>() == key) continue;
    facts.push_back(std::move(fact));
  }
  // With an empty value nothing is appended, and the filtering above has already done the removal.
  if (!value.empty()) {
    facts.push_back(Json{{"key", key},
                         {"label", label},
                         {"section", section},
                         {"value", value},
                         {"status", "confirmed"},
                         {"source", input.source ? *input.source : "user"},
                         {"updatedAt", norva::now_ms()}});
  }
  store["facts"] = std::move(facts);
  norva::write_json(kAboutMeStore, store);
}

// The lock is released when the store half returns, so the server call made for the view does not
// hold up other writers.
Json about_me_set(const AboutMeFactInput& input) {
  store_about_me_fact(input);
  return about_me_facts_value();
}

// Key and value are stored as given, without trimming, because candidate_dismissed compares them
// byte for byte.
void dismiss_about_me(std::string_view key, std::string_view value) {
  auto lock = norva::lock_store(kAboutMeStore);
  Json store = read_about_me_for_edit();
  store["dismissed"].push_back(
      Json{{"key", key}, {"value", value}, {"dismissedAt", norva::now_ms()}});
  norva::write_json(kAboutMeStore, store);
}

bool candidate_dismissed(const Json& store, std::string_view key, std::string_view value) {
  const Json* dismissed = member(store, "dismissed");
  if (!dismissed || !dismissed->is_array()) return false;
  for (const auto& entry : *dismissed) {
    const Json* k = member(entry, "key");
    const Json* v = member(entry, "value");
    if (is_text(k) && is_text(v) && k->get_ref<const std::string&>() == key &&
        v->get_ref<const std::string&>() == value) {
      return true;
    }
  }
  return false;
}

// White space goes first, then punctuation from both ends, so "  x.y/z.) " becomes "x.y/z". Blanks
// uncovered by the second step stay in the value.
void push_candidate(Json& candidates, std::string_view key, std::string_view text,
                    std::string_view source) {
  std::string value(norva::trim_ws(text));
  auto strip = [](char c) {
    return c == ',' || c == '.' || c == ';' || c == ':' || c == ')' || c == ']' || c == '}' ||
           c == '\'' || c == '"';
  };
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && strip(value[begin])) ++begin;
  while (end > begin && strip(value[end - 1])) --end;
  value = value.substr(begin, end - begin);
  // The length is in bytes: two ASCII letters are dropped, a single three-byte character passes.
  if (value.size() < 3) return;
  // The source takes no part in the comparison, so the first memory that gave a value stays its
  // source.
  for (const auto& candidate : candidates) {
    if (candidate.value("key", "") == key && candidate.value("value", "") == value) return;
  }
  candidates.push_back(Json{{"key", key}, {"value", value}, {"source", source}});
}

// An e-mail match needs an "@"; its local part is the whole run of local-part characters before
// it (the run cannot reach past the "@"), so the only start worth trying is the run's first word
// boundary, and when that start fails no other start for this "@" can succeed.
std::vector<DetectorMatch> find_emails(std::string_view text) {
  std::vector<DetectorMatch> out;
  if (!norva::is_valid_utf8(text)) return out;
  const Patterns& p = patterns();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = text.find('@', pos);
    if (at == std::string_view::npos) break;
    std::size_t run = at;
    // Stopping at pos keeps a match from overlapping the one before. In "hi .a@" the walk back
    // from the "@" at 5 stops at 3, after the blank; there is no word boundary before the ".", so
    // the attempt starts at 4, on the "a".
    while (run > pos) {
      std::size_t prev = prev_char_start(text, run);
      auto m = p.local_char.match(text, prev, true);
      if (!m || m->end != run) break;
      run = prev;
    }
    std::size_t start = run;
    while (start < at && !p.boundary.match(text, start, true)) start = next_char_start(text, start);
    if (start < at) {
      if (auto m = p.email.match(text, start, true)) {
        out.push_back(*m);
        pos = m->end;
        continue;
      }
    }
    // The next walk back cannot pass this "@", so no character is walked over twice and the search
    // stays linear.
    pos = at + 1;
  }
  return out;
}

// A booking link from a start runs to the end of its run of characters other than white space,
// "<", ">" and ")"; a later start in the same run needs the keyword even further on, so when the
// first start of a run fails, the rest of the run is skipped.
std::vector<DetectorMatch> find_booking_links(std::string_view text) {
  std::vector<DetectorMatch> out;
  if (!norva::is_valid_utf8(text)) return out;
  const Patterns& p = patterns();
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto start = p.booking_start.match(text, pos, false);
    if (!start) break;
    auto stop = p.booking_stop.match(text, start->begin, false);
    std::size_t run_end = stop ? stop->begin : text.size();
    if (auto m = p.booking.match(text, start->begin, true)) {
      out.push_back(*m);
      pos = m->end > start->begin ? m->end : run_end;
      continue;
    }
    pos = run_end > start->begin ? run_end : start->end;
  }
  return out;
}

std::vector<DetectorMatch> find_time_zones(std::string_view text) {
  std::vector<DetectorMatch> out;
  if (!norva::is_valid_utf8(text)) return out;
  // A plain search is already linear here: an attempt starts at a word boundary with a fixed
  // prefix, and the letters it scans after the "/" contain no boundary where another attempt could
  // start.
  const Pattern& pattern = patterns().time_zone;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto m = pattern.match(text, pos, false);
    if (!m) break;
    out.push_back(*m);
    pos = m->end > m->begin ? m->end : next_char_start(text, m->end);
  }
  return out;
}

std::vector<DetectorMatch> find_all_plainly_for_testing(int detector, std::string_view text) {
  std::vector<DetectorMatch> out;
  if (!norva::is_valid_utf8(text)) return out;
  const Patterns& p = patterns();
  // 0 selects e-mail and 1 booking links; any other number selects time zones.
  const Pattern& pattern = detector == 0 ? p.email : detector == 1 ? p.booking : p.time_zone;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto m = pattern.match(text, pos, false);
    if (!m) break;
    out.push_back(*m);
    if (m->end == m->begin) {
      if (m->end >= text.size()) break;
      pos = next_char_start(text, m->end);
    } else {
      pos = m->end;
    }
  }
  return out;
}

// Lower-cases the text once, remembering for each byte of the lower-cased text the end of the
// original character it came from; the first "personal" or "home email" then fixes from which
// match start on every address counts as personal.
std::size_t personal_marker_end(std::string_view text) {
  std::string lowered;
  std::vector<std::size_t> source_end;
  lowered.reserve(text.size());
  source_end.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    norva::next_char(text, pos);
    lowered += norva::lowercase(text.substr(start, pos - start));
    // Fills the bytes just added with the offset after their original character, because
    // lower-casing can change a character's length. In "my personal mail" the marker's last byte
    // is at 10 and maps to 11.
    source_end.resize(lowered.size(), pos);
  }
  // One past the size lies beyond any match start, so without a marker no address compares as
  // personal.
  std::size_t best = text.size() + 1;
  for (std::string_view marker : {std::string_view("personal"), std::string_view("home email")}) {
    std::size_t found = lowered.find(marker);
    if (found != std::string::npos) best = std::min(best, source_end[found + marker.size() - 1]);
  }
  return best;
}

Json detect_candidates(const Json& memories, const Json& store) {
  Json candidates = Json::array();
  if (!memories.is_array()) return candidates;
  for (const auto& memory : memories) {
    if (!memory.is_object()) continue;
    // `text` wins whenever it is present: if it is empty or not a string the memory is skipped,
    // even when `fact` holds something usable.
    const Json* text = member(memory, "text");
    if (!text) text = member(memory, "fact");
    if (!is_text(text) || text->get_ref<const std::string&>().empty()) continue;
    const std::string& body = text->get_ref<const std::string&>();
    const Json* title = member(memory, "sourceTitle");
    if (!title) title = member(memory, "source_title");
    std::string source = is_text(title) ? title->get<std::string>() : "memory";

    std::size_t personal_from = body.size() + 1;
    bool personal_known = false;
    for (const auto& m : find_emails(body)) {
      std::string_view found(body.data() + m.begin, m.end - m.begin);
      // Whether an address counts as work or personal depends on the text around it, so a
      // dismissal under either key hides it under both.
      if (candidate_dismissed(store, "work_email", found) ||
          candidate_dismissed(store, "personal_email", found)) {
        continue;
      }
      // Lower-casing the whole body is put off until an address needs it, and done once per
      // memory.
      if (!personal_known) {
        personal_from = personal_marker_end(body);
        personal_known = true;
      }
      // If "personal" ends at byte 38, an address starting at 12 is a work address and one
      // starting at 39 a personal one.
      push_candidate(candidates, m.begin >= personal_from ? "personal_email" : "work_email", found,
                     source);
    }
    for (const auto& m : find_booking_links(body)) {
      std::string_view found(body.data() + m.begin, m.end - m.begin);
      if (candidate_dismissed(store, "calendar_link", found)) continue;
      push_candidate(candidates, "calendar_link", found, source);
    }
    for (const auto& m : find_time_zones(body)) {
      std::string_view found(body.data() + m.begin, m.end - m.begin);
      if (candidate_dismissed(store, "timezone", found)) continue;
      push_candidate(candidates, "timezone", found, source);
    }
  }
  return candidates;
}

Json about_me_facts_value() {
  Json store = read_about_me_store();
  Json candidates = Json::array();
  // A failed call or a reply of another shape leaves the candidates empty, and the stored facts
  // are still shown.
  if (auto reply = ask({"memories_list", Json{{"limit", 1000}, {"status", "active"}}})) {
    const Json* memories = member(*reply, "memories");
    if (memories && memories->is_array()) candidates = detect_candidates(*memories, store);
  }
  const Json& stored = store["facts"];
  Json facts = Json::array();
  for (const auto& def : about_me_defs()) {
    const Json* confirmed = nullptr;
    // The first entry with the key wins if the file holds several.
    for (const auto& fact : stored) {
      const Json* key = member(fact, "key");
      if (is_text(key) && key->get_ref<const std::string&>() == def.key) {
        confirmed = &fact;
        break;
      }
    }
    if (confirmed) {
      // Value, source, status and time come from the store, while label, section and prompt are
      // taken from the definition, so older wording in the file does not show. A confirmed row
      // gets no `candidates` from here.
      Json entry = *confirmed;
      entry["label"] = def.label;
      entry["section"] = def.section;
      entry["prompt"] = def.prompt;
      facts.push_back(std::move(entry));
      continue;
    }
    Json mine = Json::array();
    for (const auto& candidate : candidates) {
      if (candidate.value("key", "") == def.key) mine.push_back(candidate);
    }
    Json entry{{"key", def.key},       {"label", def.label}, {"section", def.section},
               {"prompt", def.prompt}, {"value", nullptr},   {"source", nullptr}};
    // The first candidate is proposed even when several conflict; the order is that of the
    // memories.
    if (!mine.empty()) {
      entry["value"] = mine[0]["value"];
      entry["source"] = mine[0]["source"];
    }
    // Must come before the move below, which empties `mine`.
    entry["status"] = mine.empty() ? "missing" : mine.size() == 1 ? "suggested" : "conflicting";
    entry["candidates"] = std::move(mine);
    facts.push_back(std::move(entry));
  }
  // Stored facts that are neither defined nor prefixed "custom:" stay in the file but are left out
  // of the view.
  for (const auto& fact : stored) {
    const Json* key = member(fact, "key");
    if (is_text(key) && key->get_ref<const std::string&>().starts_with("custom:"))
      facts.push_back(fact);
  }
  return Json{{"facts", std::move(facts)}, {"suggestions", std::move(candidates)}};
}

}  // namespace brain
