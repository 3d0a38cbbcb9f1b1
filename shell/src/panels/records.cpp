/*
 * Validates the JSON records a panel sends and shapes what is relayed. clean_submission rebuilds a
 * quick-add submission from its checked members only: either a list of entries with optional
 * schedule rules, or one titled task with an optional note. destination_matches then tests the
 * result against the stored capture context. Focus actions are decoded and re-serialized field by
 * field, then compared with the latest focus snapshot, and the remaining helpers read that
 * snapshot, the saved mini-focus geometry and a panel's fitted height. Each function returns a new
 * value or a failure text and keeps no state.
 */
#include "panels/records.hpp"

#include <cmath>
#include <cstdint>

#include "security/validators.hpp"

namespace quorv::panels {
namespace {

using nlohmann::json;

// Ids are limited in bytes, notes in characters as security::count_chars counts them.
constexpr std::size_t kMaxIdBytes = 200;
constexpr std::size_t kMaxEntries = 200;
constexpr std::size_t kMaxNoteChars = 20000;

// Null both for a non-object and for an absent key, so callers can probe any JSON without a type
// check first.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_text(const json* value) { return value && value->is_string(); }

bool text_of_bytes(const json* value, std::size_t max) {
  if (!is_text(value)) return false;
  const auto& text = value->get_ref<const std::string&>();
  // An empty string fails just as one longer than max bytes does.
  return !text.empty() && text.size() <= max;
}

// White space in the sense the page's String.prototype.trim uses.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Decodes valid UTF-8 (the JSON parser has checked it) and asks whether every character is white space.
bool only_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the continuation count and the first code point bits: 0xE2 is under
    // 0xF0, so two bytes follow, and E2 80 83 decodes to 0x2003, a space.
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!is_space(c)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

Result<std::optional<json>> clean_rule(const json* rule) {
  // A missing or null rule means no schedule rather than a failure; the empty optional tells the
  // caller to leave rule out.
  if (!rule || rule->is_null()) return std::optional<json>{};
  if (!rule->is_object()) return fail(kInvalidSchedule);
  const json* frequency = member(*rule, "frequency");
  const json* interval = member(*rule, "interval");
  const json* first = member(*rule, "firstDate");
  static const char* const kFrequencies[] = {"once", "day", "week", "month", "quarter", "year"};
  bool known = false;
  if (is_text(frequency)) {
    for (const char* f : kFrequencies) known = known || frequency->get_ref<const std::string&>() == f;
  }
  if (!known) return fail(kInvalidSchedule);
  // Only a JSON integer: 2.0 is a fraction here, as the page would have sent it on purpose.
  if (!interval || !(interval->is_number_integer() || interval->is_number_unsigned())) return fail(kInvalidSchedule);
  // Unsigned JSON integers are read as uint64 so a huge value is not wrapped before the 1 to 99
  // test; 0, 100 and -1 all fail.
  const bool in_range = interval->is_number_unsigned()
                            ? interval->get<std::uint64_t>() <= 99 && interval->get<std::uint64_t>() >= 1
                            : interval->get<std::int64_t>() >= 1 && interval->get<std::int64_t>() <= 99;
  if (!in_range) return fail(kInvalidSchedule);
  if (!is_text(first) || !security::DATE_PATTERN.matches(first->get_ref<const std::string&>())) {
    return fail(kInvalidSchedule);
  }
  // Rebuilt from the three checked members, so any other key the page sent is dropped.
  return std::optional<json>{json{{"frequency", *frequency}, {"interval", *interval}, {"firstDate", *first}}};
}

}  // namespace

bool is_capture_context(const json& value) {
  return value.is_object() && is_text(member(value, "workspaceId")) && is_text(member(value, "name")) &&
         member(value, "configured") && member(value, "configured")->is_boolean();
}

Result<json> clean_submission(const json& value) {
  const json* workspace = member(value, "workspaceId");
  if (!text_of_bytes(workspace, kMaxIdBytes)) return fail(kInvalidWorkspace);
  json cleaned = {{"workspaceId", *workspace}};
  if (const json* entries = member(value, "entries")) {
    // An entries list must hold 1 to 200 items and rules out a top-level title; having both fails
    // with the count text.
    if (!entries->is_array() || entries->empty() || entries->size() > kMaxEntries || member(value, "title")) {
      return fail(kEntriesCount);
    }
    json kept = json::array();
    for (const auto& entry : *entries) {
      auto title = security::validate_task_title(member(entry, "title"));
      if (!title) return fail(title.error());
      auto rule = clean_rule(member(entry, "rule"));
      if (!rule) return fail(rule.error());
      json out = {{"title", *title}};
      if (*rule) out["rule"] = **rule;
      kept.push_back(std::move(out));
    }
    cleaned["entries"] = std::move(kept);
    return cleaned;
  }
  auto title = security::validate_task_title(member(value, "title"));
  if (!title) return fail(title.error());
  cleaned["title"] = *title;
  const json* note = member(value, "note");
  if (note && !note->is_null()) {
    if (!note->is_string()) return fail(kInvalidNote);
    const auto& text = note->get_ref<const std::string&>();
    const auto chars = security::count_chars(text);
    if (!chars) return fail(kInvalidNote);
    if (*chars > kMaxNoteChars) return fail(kNoteTooLong);
    // A note of only white space, as the page's trim sees it, is dropped rather than failed; an
    // empty string counts as only space too.
    if (!only_space(text)) cleaned["note"] = text;
  }
  return cleaned;
}

bool destination_matches(const std::optional<json>& context, const json& submission) {
  if (!context || !context->is_object()) return false;
  const json* configured = member(*context, "configured");
  const json* workspace = member(*context, "workspaceId");
  // Passes only for a configured context whose workspaceId equals the submission's; at() throws if
  // the submission lacks workspaceId, which a cleaned one has.
  return configured && configured->is_boolean() && configured->get<bool>() && is_text(workspace) &&
         *workspace == submission.at("workspaceId");
}

Result<FocusAction> decode_focus_action(const json& value) {
  if (!value.is_object()) return fail(kInvalidFocusAction);
  FocusAction action;
  struct Field {
    const char* key;
    std::string* out;
  };
  // Each of the four must be a string; the first one that is not fails before any length or kind
  // check.
  for (const Field& f : {Field{"workspaceId", &action.workspace_id}, Field{"passId", &action.pass_id},
                         Field{"taskId", &action.task_id}, Field{"kind", &action.kind}}) {
    const json* v = member(value, f.key);
    if (!is_text(v)) return fail(kInvalidFocusAction);
    *f.out = v->get<std::string>();
  }
  // Absent or null leaves continue_later unset, so serialize_focus_action omits the member.
  if (const json* later = member(value, "continueLater"); later && !later->is_null()) {
    if (!later->is_boolean()) return fail(kInvalidFocusAction);
    action.continue_later = later->get<bool>();
  }
  for (const std::string* id : {&action.workspace_id, &action.pass_id, &action.task_id}) {
    if (id->empty() || id->size() > kMaxIdBytes) return fail(kInvalidFocusAction);
  }
  if (action.kind != "cross" && action.kind != "pause" && action.kind != "resume" && action.kind != "advance") {
    return fail(kInvalidFocusAction);
  }
  return action;
}

json serialize_focus_action(const FocusAction& action) {
  json out = {{"workspaceId", action.workspace_id},
              {"passId", action.pass_id},
              {"taskId", action.task_id},
              {"kind", action.kind}};
  if (action.continue_later) out["continueLater"] = *action.continue_later;
  return out;
}

bool snapshot_busy(const std::optional<json>& snapshot) {
  if (!snapshot) return false;
  const json* busy = member(*snapshot, "busy");
  return busy && busy->is_boolean() && busy->get<bool>();
}

Result<void> check_against_snapshot(const FocusAction& action, const std::optional<json>& snapshot) {
  // An advance acts on a crossed-off task and every other kind on one in focus, so an advance
  // against a snapshot in focus fails with kFocusChanged.
  const std::string expected_phase = action.kind == "advance" ? "crossed" : "focus";
  if (!snapshot) return fail(kFocusChanged);
  auto same = [&](const char* key, const std::string& want) {
    const json* v = member(*snapshot, key);
    return is_text(v) && v->get_ref<const std::string&>() == want;
  };
  if (!same("workspaceId", action.workspace_id) || !same("passId", action.pass_id) || !same("taskId", action.task_id) ||
      !same("phase", expected_phase)) {
    return fail(kFocusChanged);
  }
  if (action.kind == "advance") {
    const json* draft = member(*snapshot, "hasDraft");
    if (draft && draft->is_boolean() && draft->get<bool>()) return fail(kFinishFollowUps);
  }
  return {};
}

namespace {
bool in_focus_phase(const json& snapshot) {
  const json* phase = member(snapshot, "phase");
  return is_text(phase) && (*phase == "focus" || *phase == "crossed");
}
}  // namespace

std::optional<json> active_pass_id(const std::optional<json>& snapshot) {
  if (!snapshot || !in_focus_phase(*snapshot)) return std::nullopt;
  const json* pass = member(*snapshot, "passId");
  // A focus phase without passId answers JSON null rather than none, so callers can tell it from
  // no active focus.
  return pass ? *pass : json(nullptr);
}

bool snapshot_shows_task(const std::optional<json>& snapshot) {
  return snapshot && in_focus_phase(*snapshot) && is_text(member(*snapshot, "taskId"));
}

std::optional<SavedPlacement> parse_mini_geometry(std::string_view text) {
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const json* x = member(parsed, "x");
  const json* y = member(parsed, "y");
  const json* width = member(parsed, "width");
  if (!x || !y || !width || !x->is_number() || !y->is_number() || !width->is_number()) return std::nullopt;
  SavedPlacement saved{x->get<double>(), y->get<double>(), width->get<double>()};
  // Written as a negation so NaN, which fails every comparison, is refused along with widths under
  // 280.
  if (!(saved.width >= kMiniMinWidth)) return std::nullopt;
  return saved;
}

std::string mini_geometry_json(double x, double y, double width, double height) {
  // A null written here is later refused by parse_mini_geometry, since null is not a number.
  auto number = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
  return json{{"x", number(x)}, {"y", number(y)}, {"width", number(width)}, {"height", number(height)}}.dump();
}

std::optional<double> fitted_height(double value, double minimum, double maximum, double current) {
  if (!std::isfinite(value)) return std::nullopt;
  // Rounds up, then clamps: 301.2 with bounds 120 and 600 gives 302, and with current 301.5 the
  // gap of 0.5 is under 1, so none is returned.
  const double target = std::min(maximum, std::max(minimum, std::ceil(value)));
  if (std::abs(target - current) < 1) return std::nullopt;
  return target;
}

}  // namespace quorv::panels
