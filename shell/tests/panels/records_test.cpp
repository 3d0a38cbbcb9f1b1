/*
 * Checks the JSON validators used by the panels. Each one takes an nlohmann::json value and either
 * returns a cleaned value or refuses with one fixed message, so the tests compare error texts
 * exactly. Submission cases run through a parameterized suite built from a table. Focus actions
 * are decoded first and then checked against an optional snapshot of the focus state. Mini-window
 * placement is written as JSON text and parsed back all-or-nothing, and fitted_height turns a
 * measured height into a clamped target or nothing.
 */
#include "panels/records.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorv::panels {
namespace {

using nlohmann::json;

// One row of the parameterized table. Its name becomes the test name suffix, so it must stay
// letters, digits and underscores.
struct SubmissionCase {
  const char* name;
  json value;
  json expected;  // the cleaned submission, or the text it is refused with
};

// Builds a weekly rule. The default first date is not a real calendar day, yet entries_with_rules
// expects it kept, so only the digit shape of the date is checked; date_shape_wrong shows unpadded
// parts are refused.
json weekly(json interval, json first = "2026-02-30") {
  return {{"frequency", "week"}, {"interval", std::move(interval)}, {"firstDate", std::move(first)}};
}

std::vector<SubmissionCase> submission_cases() {
  // 501 is one past the 500-character limit named in the title refusal.
  const std::string long_title(501, 'a');
  // Exactly at the note limit; appending one character gives note_of_20001_refused.
  const std::string note_max(20000, 'n');
  std::string euros;
  // The euro sign takes three UTF-8 bytes, so this note is 60000 bytes but only 20000 characters.
  for (int i = 0; i < 20000; ++i) euros += "\u20ac";
  json many = json::array();
  // 201 entries, which entries_201 expects to be refused.
  for (int i = 0; i < 201; ++i) many.push_back({{"title", "t"}});
  // Unknown keys are dropped. The title is trimmed but the note is kept verbatim. A blank note,
  // including an ideographic space, or a null note is dropped. workspaceId must be a non-empty
  // string of at most 200 bytes, and a non-object is refused with the workspace text. title and
  // entries exclude each other, and entries must be a non-empty array. An interval must be an
  // integer from 1 to 99, so 1.0 and "1" fail like 0 and 100.
  return {
      {"title_trimmed_note_kept_untrimmed",
       {{"workspaceId", "w1"}, {"title", "  Buy milk  "}, {"note", "  two\nlines "}, {"extra", 1}},
       json{{"workspaceId", "w1"}, {"title", "Buy milk"}, {"note", "  two\nlines "}}},
      {"blank_note_dropped",
       {{"workspaceId", "w1"}, {"title", "A"}, {"note", " \t\u3000 "}},
       json{{"workspaceId", "w1"}, {"title", "A"}}},
      {"null_note_dropped",
       {{"workspaceId", "w1"}, {"title", "A"}, {"note", nullptr}},
       json{{"workspaceId", "w1"}, {"title", "A"}}},
      {"note_of_20000_kept",
       {{"workspaceId", "w1"}, {"title", "A"}, {"note", note_max}},
       json{{"workspaceId", "w1"}, {"title", "A"}, {"note", note_max}}},
      {"note_of_20001_refused", {{"workspaceId", "w1"}, {"title", "A"}, {"note", note_max + "x"}}, json(kNoteTooLong)},
      // Characters, not bytes: 20,000 three-byte characters pass.
      {"note_counts_characters",
       {{"workspaceId", "w1"}, {"title", "A"}, {"note", euros}},
       json{{"workspaceId", "w1"}, {"title", "A"}, {"note", euros}}},
      {"note_of_other_type", {{"workspaceId", "w1"}, {"title", "A"}, {"note", 5}}, json(kInvalidNote)},
      {"missing_title", {{"workspaceId", "w1"}}, json("Enter a task of up to 500 characters.")},
      {"title_501", {{"workspaceId", "w1"}, {"title", long_title}}, json("Enter a task of up to 500 characters.")},
      {"workspace_missing", {{"title", "A"}}, json(kInvalidWorkspace)},
      {"workspace_empty", {{"workspaceId", ""}, {"title", "A"}}, json(kInvalidWorkspace)},
      {"workspace_201_bytes", {{"workspaceId", std::string(201, 'w')}, {"title", "A"}}, json(kInvalidWorkspace)},
      {"not_an_object", json::array({1}), json(kInvalidWorkspace)},
      {"entries_with_rules",
       {{"workspaceId", "w1"},
        {"entries",
         {{{"title", " a "}, {"rule", nullptr}},
          {{"title", "b"},
           {"rule", json{{"frequency", "week"}, {"interval", 1}, {"firstDate", "2026-02-30"}, {"x", 1}}}},
          {{"title", "c"}, {"other", true}}}}},
       json{{"workspaceId", "w1"},
            {"entries", {{{"title", "a"}}, {{"title", "b"}, {"rule", weekly(1)}}, {{"title", "c"}}}}}},
      {"entries_and_title",
       {{"workspaceId", "w1"}, {"title", "A"}, {"entries", {{{"title", "b"}}}}},
       json(kEntriesCount)},
      {"entries_empty", {{"workspaceId", "w1"}, {"entries", json::array()}}, json(kEntriesCount)},
      {"entries_201", {{"workspaceId", "w1"}, {"entries", many}}, json(kEntriesCount)},
      {"entries_null", {{"workspaceId", "w1"}, {"entries", nullptr}}, json(kEntriesCount)},
      {"entry_title_bad",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "   "}}}}},
       json("Enter a task of up to 500 characters.")},
      {"interval_fraction",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly(1.0)}}}}},
       json(kInvalidSchedule)},
      {"interval_text",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly("1")}}}}},
       json(kInvalidSchedule)},
      {"interval_zero",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly(0)}}}}},
       json(kInvalidSchedule)},
      {"interval_negative",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly(-1)}}}}},
       json(kInvalidSchedule)},
      {"interval_100",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly(100)}}}}},
       json(kInvalidSchedule)},
      {"interval_99",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly(99)}}}}},
       json{{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly(99)}}}}}},
      {"date_shape_wrong",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", weekly(1, "2026-2-3")}}}}},
       json(kInvalidSchedule)},
      {"frequency_unknown",
       {{"workspaceId", "w1"},
        {"entries",
         {{{"title", "a"}, {"rule", {{"frequency", "fortnight"}, {"interval", 1}, {"firstDate", "2026-01-01"}}}}}}},
       json(kInvalidSchedule)},
      {"rule_not_object",
       {{"workspaceId", "w1"}, {"entries", {{{"title", "a"}, {"rule", "weekly"}}}}},
       json(kInvalidSchedule)},
  };
}

// Empty fixture that exists only so TEST_P can draw rows from the table.
class Submission : public ::testing::TestWithParam<SubmissionCase> {};

TEST_P(Submission, IsCleanedOrRefusedWithItsText) {
  const auto& c = GetParam();
  auto cleaned = clean_submission(c.value);
  // An object expectation means the submission must be accepted and equal it exactly. Otherwise
  // the expectation is the refusal text.
  if (c.expected.is_object()) {
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(*cleaned, c.expected);
  } else {
    ASSERT_FALSE(cleaned);
    // The error is wrapped in json so it compares with the json-typed expectation.
    EXPECT_EQ(json(cleaned.error()), c.expected);
  }
}

// Each instance is named after its row, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(Cases, Submission, ::testing::ValuesIn(submission_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureContext, NeedsTextIdAndNameAndBooleanConfigured) {
  // An extra timezone key is allowed, and configured false is still a valid context as long as it
  // is a boolean.
  EXPECT_TRUE(is_capture_context(
      {{"workspaceId", "w"}, {"name", "On this device"}, {"configured", false}, {"timezone", "UTC"}}));
  EXPECT_FALSE(is_capture_context({{"workspaceId", "w"}, {"name", "n"}}));
  EXPECT_FALSE(is_capture_context({{"workspaceId", "w"}, {"name", "n"}, {"configured", "yes"}}));
  EXPECT_FALSE(is_capture_context({{"workspaceId", 1}, {"name", "n"}, {"configured", true}}));
  EXPECT_FALSE(is_capture_context(json::array()));
}

TEST(CaptureContext, DestinationMustBeTheConfiguredWorkspace) {
  const json submission = {{"workspaceId", "A"}, {"title", "t"}};
  // Only a configured context whose workspaceId equals the submission's matches. A different id,
  // configured false, or no context at all fails.
  EXPECT_TRUE(destination_matches(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", true}}, submission));
  EXPECT_FALSE(destination_matches(json{{"workspaceId", "B"}, {"name", "n"}, {"configured", true}}, submission));
  EXPECT_FALSE(destination_matches(json{{"workspaceId", "A"}, {"name", "n"}, {"configured", false}}, submission));
  EXPECT_FALSE(destination_matches(std::nullopt, submission));
}

// A focus snapshot whose ids match those of action(); tests vary the phase, busy and hasDraft.
json snapshot(const char* phase, bool busy = false, bool draft = false) {
  return {{"workspaceId", "w"}, {"passId", "p"},     {"taskId", "t"}, {"phase", phase},
          {"busy", busy},       {"hasDraft", draft}, {"title", "T"}};
}

json action(const char* kind) { return {{"workspaceId", "w"}, {"passId", "p"}, {"taskId", "t"}, {"kind", kind}}; }

TEST(FocusAction, DecodesAndWritesContinueLaterOnlyWhenGiven) {
  auto plain = decode_focus_action(action("pause"));
  ASSERT_TRUE(plain);
  // When the action had no continueLater, serializing writes none.
  EXPECT_FALSE(serialize_focus_action(*plain).contains("continueLater"));
  json later = action("advance");
  // An explicit false is written back, while the unknown key is dropped on decoding.
  later["continueLater"] = false;
  later["ignored"] = 1;
  auto with = decode_focus_action(later);
  ASSERT_TRUE(with);
  EXPECT_EQ(
      serialize_focus_action(*with),
      (json{{"workspaceId", "w"}, {"passId", "p"}, {"taskId", "t"}, {"kind", "advance"}, {"continueLater", false}}));
  json null_later = action("cross");
  null_later["continueLater"] = nullptr;
  // A null continueLater is accepted, unlike the text "true" below, and leaves continue_later
  // falsy.
  ASSERT_TRUE(decode_focus_action(null_later));
  EXPECT_FALSE(decode_focus_action(null_later)->continue_later);
}

TEST(FocusAction, MalformedActionsAreInvalid) {
  // kind must match exactly: "next" is unknown and "Cross" fails on case.
  std::vector<json> bad = {json::array(), action("next"), action("Cross")};
  json long_task = action("cross");
  long_task["taskId"] = std::string(201, 't');
  bad.push_back(long_task);
  json empty_pass = action("cross");
  empty_pass["passId"] = "";
  bad.push_back(empty_pass);
  json numeric = action("cross");
  numeric["workspaceId"] = 3;
  bad.push_back(numeric);
  json later_text = action("advance");
  later_text["continueLater"] = "true";
  bad.push_back(later_text);
  json missing = action("cross");
  missing.erase("kind");
  bad.push_back(missing);
  for (const auto& value : bad) {
    auto decoded = decode_focus_action(value);
    ASSERT_FALSE(decoded) << value.dump();
    EXPECT_EQ(decoded.error(), kInvalidFocusAction) << value.dump();
  }
  json longest = action("cross");
  longest["taskId"] = std::string(200, 't');
  // 200 characters pass while 201 above fail, so the id limit includes 200.
  EXPECT_TRUE(decode_focus_action(longest));
}

TEST(FocusAction, IsCheckedAgainstTheSnapshot) {
  struct Case {
    const char* kind;
    std::optional<json> snap;
    std::string error;  // empty: accepted
  };
  json other_task = snapshot("focus");
  other_task["taskId"] = "t2";
  json null_pass = snapshot("focus");
  null_pass["passId"] = nullptr;
  // cross and resume need phase focus, and advance needs crossed. A wrong phase, another taskId, a
  // null passId or no snapshot all give kFocusChanged. A draft blocks only advance, with
  // kFinishFollowUps.
  const std::vector<Case> cases = {
      {"cross", snapshot("focus"), ""},
      {"resume", snapshot("focus"), ""},
      {"advance", snapshot("crossed"), ""},
      {"advance", snapshot("focus"), kFocusChanged},
      {"cross", snapshot("crossed"), kFocusChanged},
      {"cross", other_task, kFocusChanged},
      {"cross", null_pass, kFocusChanged},
      {"cross", std::nullopt, kFocusChanged},
      {"advance", snapshot("crossed", false, true), kFinishFollowUps},
      // Drafts only hold back advancing.
      {"cross", snapshot("focus", false, true), ""},
  };
  for (const auto& c : cases) {
    // Dereferenced without a check because every kind used here decodes.
    auto checked = check_against_snapshot(*decode_focus_action(action(c.kind)), c.snap);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.kind << " " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.kind;
      EXPECT_EQ(checked.error(), c.error) << c.kind;
    }
  }
  // busy is read straight from the snapshot, and no snapshot counts as not busy.
  EXPECT_TRUE(snapshot_busy(snapshot("focus", true)));
  EXPECT_FALSE(snapshot_busy(snapshot("focus")));
  EXPECT_FALSE(snapshot_busy(std::nullopt));
}

TEST(Snapshot, ActivePassAndShownTask) {
  json missing_pass = snapshot("crossed");
  missing_pass.erase("passId");
  json no_task = snapshot("focus");
  no_task["taskId"] = nullptr;
  // For focus or crossed it returns passId, or json null when the key is missing. For choosing, or
  // with no snapshot, it returns no value at all.
  EXPECT_EQ(active_pass_id(snapshot("focus")), json("p"));
  EXPECT_EQ(active_pass_id(missing_pass), json(nullptr));
  EXPECT_EQ(active_pass_id(snapshot("choosing")), std::nullopt);
  EXPECT_EQ(active_pass_id(std::nullopt), std::nullopt);
  // True for crossed; false for choosing, done, or a focus snapshot whose taskId is null.
  EXPECT_TRUE(snapshot_shows_task(snapshot("crossed")));
  EXPECT_FALSE(snapshot_shows_task(snapshot("choosing")));
  EXPECT_FALSE(snapshot_shows_task(snapshot("done")));
  EXPECT_FALSE(snapshot_shows_task(no_task));
}

TEST(MiniGeometry, SavedPlacementIsAllOrNothing) {
  struct Case {
    const char* text;
    std::optional<SavedPlacement> expected;
  };
  // x, y and width must all be numbers, while height is optional and not returned. A width of
  // 279.5 fails where 280 passes. Null, quoted numbers, arrays, bad JSON and empty text all give
  // no placement.
  const std::vector<Case> cases = {
      {R"({"x":10,"y":20.5,"width":300,"height":150})", SavedPlacement{10, 20.5, 300}},
      {R"({"x":-5,"y":0,"width":280})", SavedPlacement{-5, 0, 280}},
      {R"({"x":10,"y":20,"width":279.5})", std::nullopt},
      {R"({"x":10,"width":300})", std::nullopt},
      {R"({"x":10,"y":null,"width":300})", std::nullopt},
      {R"({"x":"10","y":20,"width":300})", std::nullopt},
      {R"([10,20,300])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_mini_geometry(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->x, c.expected->x);
      EXPECT_EQ(parsed->y, c.expected->y);
      EXPECT_EQ(parsed->width, c.expected->width);
    }
  }
}

TEST(MiniGeometry, WrittenFileReadsBackAndNonFiniteBecomesNull) {
  // The written text parses back to the same four numbers.
  auto written = json::parse(mini_geometry_json(100.5, 40, 320, 190));
  EXPECT_EQ(written, (json{{"x", 100.5}, {"y", 40.0}, {"width", 320.0}, {"height", 190.0}}));
  auto back = parse_mini_geometry(mini_geometry_json(100.5, 40, 320, 190));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, 100.5);
  const double inf = std::numeric_limits<double>::infinity();
  // nlohmann writes NaN and infinity as null, so the file stays valid JSON but parsing refuses it.
  auto odd = json::parse(mini_geometry_json(std::nan(""), 1, inf, 2));
  EXPECT_TRUE(odd["x"].is_null());
  EXPECT_TRUE(odd["width"].is_null());
  EXPECT_FALSE(parse_mini_geometry(odd.dump()));
}

TEST(FitHeight, RoundsUpClampsAndIgnoresSmallChanges) {
  struct Case {
    double value, current;
    std::optional<double> target;
  };
  // Arguments are bounded by 160 and 480. 155.2 clamps up to 160. 480.4 would round up to 481 and
  // clamps to 480. 300.2 rounds up to 301, but at 300.5 that is only 0.5 away and is ignored,
  // while 302 is 1.5 away and applied. Non-finite values give nothing.
  const std::vector<Case> cases = {
      {155.2, 200, 160},
      {480.4, 200, 480},
      {300.2, 160, 301},
      {300.2, 300.5, std::nullopt},
      {301, 300.5, std::nullopt},
      {302, 300.5, 302},
      {160, 160, std::nullopt},
      {std::numeric_limits<double>::infinity(), 200, std::nullopt},
      {std::nan(""), 200, std::nullopt},
  };
  for (const auto& c : cases) {
    // Order is measured height, minimum, maximum, then current height.
    EXPECT_EQ(fitted_height(c.value, 160, 480, c.current), c.target) << c.value << " at " << c.current;
  }
}

}  // namespace
}  // namespace quorv::panels
