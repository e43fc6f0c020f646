/*
 * Checks which progress reports reach the output and how they are worded, on a plain stream and on
 * a terminal. Each test hands the reporter a terminal flag and a recording writer in place of
 * standard error, feeds it phases and fractions, then compares the recorded pieces. Where bar
 * timing matters, a stepped clock replaces the real one, so results depend on the number of
 * reports and not on how fast the test runs.
 */
#include "cli/src/progress/progress_reporter.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// Keeps the written pieces apart, so a test sees how many writes were made as well as their text.
struct Recorder {
  std::vector<std::string> pieces;
  ProgressReporter::Writer writer() {
    // The lambda holds `this`, so the recorder must stay in place and outlive the reporter; the
    // tests declare it first for that reason. The text is copied because the view points into a
    // string that ends with the write.
    return [this](std::string_view text) { pieces.emplace_back(text); };
  }
};

TEST(ProgressReporter, PlainLinesAreThrottled) {
  Recorder out;
  ProgressReporter progress(false, out.writer());
  // 0.26 is 0.26 above 0.0 and 0.51 is 0.25 above 0.26; 0.75 only 0.24 above 0.51.
  for (const float fraction : {0.0f, 0.1f, 0.2f, 0.26f, 0.3f, 0.51f, 0.75f, 1.0f}) {
    progress.on_progress("cell_diff", fraction);
  }
  const std::vector<std::string> expected = {"Progress: cell_diff 0%\n", "Progress: cell_diff 26%\n",
                                             "Progress: cell_diff 51%\n", "Progress: cell_diff 100%\n"};
  EXPECT_EQ(out.pieces, expected);
}

TEST(ProgressReporter, PlainLineRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, float>> reports;
    std::vector<std::string> lines;
  };
  // A first call writes because the stored phase is still empty and differs from the reported one.
  // A fall from 0.6 to 0.3 gives a rise of -0.3, below the 0.25 step. 0.125 is exact in binary, so
  // 12.5 is a true tie and rounds to the even 12.
  const Case cases[] = {
      {"first_call_always_writes", {{"alignment", 0.4f}}, {"Progress: alignment 40%\n"}},
      {"phase_change_writes_even_when_falling",
       {{"alignment", 1.0f}, {"cell_diff", 0.0f}},
       {"Progress: alignment 100%\n", "Progress: cell_diff 0%\n"}},
      {"fall_within_phase_is_silent", {{"cell_diff", 0.6f}, {"cell_diff", 0.3f}}, {"Progress: cell_diff 60%\n"}},
      {"clamped_above_one", {{"parse", 1.5f}}, {"Progress: parse 100%\n"}},
      {"clamped_below_zero", {{"parse", -0.5f}}, {"Progress: parse 0%\n"}},
      {"percent_ties_to_even", {{"parse", 0.125f}}, {"Progress: parse 12%\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder out;
    ProgressReporter progress(false, out.writer());
    for (const auto& [phase, fraction] : c.reports) progress.on_progress(phase, fraction);
    progress.finish_progress_line();  // nothing on a plain stream
    EXPECT_EQ(out.pieces, c.lines);
  }
}

// A clock that moves on by `step` at every look.
ProgressReporter::Clock stepping_clock(std::chrono::milliseconds step) {
  // Shared, because copying a std::function copies its lambda: all copies must advance the same
  // time.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now, step] { return *now += step; };
}

TEST(ProgressReporter, TerminalBarRedrawsInPlace) {
  struct Case {
    const char* phase;
    float fraction;
    const char* bar;
  };
  // The bar has 24 cells: 0.021 fills 0.504 of one, which rounds to one hash, while the percentage
  // keeps its decimal. The phase column of 14 is a minimum width, so a longer name widens the line
  // and is not cut.
  const Case cases[] = {
      {"cell_diff", 0.5f, "\r     cell_diff [############------------]   50.0%"},
      {"cell_diff", 0.021f, "\r     cell_diff [#-----------------------]    2.1%"},
      {"move_detection", 1.5f, "\rmove_detection [########################]  100.0%"},
      {"parse", -1.0f, "\r         parse [------------------------]    0.0%"},
      {"a_phase_longer_than_14", 0.0f, "\ra_phase_longer_than_14 [------------------------]    0.0%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    Recorder out;
    ProgressReporter progress(true, out.writer(), stepping_clock(std::chrono::milliseconds(100)));
    progress.on_progress(c.phase, c.fraction);
    progress.on_progress(c.phase, c.fraction);  // a tenth of a second later: redrawn
    // Stops here on a wrong count, since the lines below index both pieces.
    ASSERT_EQ(out.pieces.size(), 2u);
    EXPECT_EQ(out.pieces[0], c.bar);
    EXPECT_EQ(out.pieces[1], c.bar);
  }
}

// "phase percent" of a drawn bar.
std::string bar_summary(const std::string& bar) {
  // Drops the leading "\r"; the last word is then the percentage, so a bar at a tenth gives "read
  // 10.0" once its "%" is cut.
  std::istringstream words(bar.substr(1));
  std::string phase;
  std::string word;
  std::string last;
  words >> phase;
  while (words >> word) last = word;
  return phase + " " + last.substr(0, last.size() - 1);
}

// At most ten bars a second, except at 0%, at 100% and on a new phase. The
// clock moves on 40 ms at every report.
TEST(ProgressReporter, TerminalRedrawsAreThrottled) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, float>> reports;
    std::vector<std::string> bars;
  };
  // The clock is read once a report, at 40, 80, 120 and 160 ms. In the first case the bar drawn at
  // 40 blocks those at 80 and 120, and at 160 the gap is 120 ms, so 0.4 is drawn.
  const Case cases[] = {
      {"rises_within_a_tenth_of_a_second_are_skipped",
       {{"read", 0.1f}, {"read", 0.2f}, {"read", 0.3f}, {"read", 0.4f}},
       {"read 10.0", "read 40.0"}},
      {"zero_and_one_always_draw",
       {{"read", 0.0f}, {"read", 0.0f}, {"read", 0.5f}, {"read", 1.0f}, {"read", 1.0f}},
       {"read 0.0", "read 0.0", "read 100.0", "read 100.0"}},
      {"a_new_phase_always_draws",
       {{"read", 0.5f}, {"parse", 0.5f}, {"alignment", 0.5f}, {"alignment", 0.6f}},
       {"read 50.0", "parse 50.0", "alignment 50.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder out;
    ProgressReporter progress(true, out.writer(), stepping_clock(std::chrono::milliseconds(40)));
    for (const auto& [phase, fraction] : c.reports) progress.on_progress(phase, fraction);
    std::vector<std::string> bars;
    for (const std::string& piece : out.pieces) bars.push_back(bar_summary(piece));
    EXPECT_EQ(bars, c.bars);
  }
}

// A NaN passes the clamps and fails `filled > 0.0f`, so it is never converted to a cell count, and
// no hash is drawn.
TEST(ProgressReporter, TerminalNanDrawsAnEmptyBar) {
  Recorder out;
  ProgressReporter progress(true, out.writer());
  progress.on_progress("parse", std::nanf(""));
  ASSERT_EQ(out.pieces.size(), 1u);
  // 43 characters cover "\r", the 14 of the phase, a space, the 26 of the bracketed bar and a
  // space; the printed form of the NaN after them is not compared.
  EXPECT_EQ(out.pieces[0].substr(0, 43), "\r         parse [------------------------] ");
}

TEST(ProgressReporter, FinishEndsTheBarLineOnce) {
  Recorder out;
  ProgressReporter progress(true, out.writer());
  progress.finish_progress_line();  // also when no bar was drawn
  EXPECT_EQ(out.pieces, std::vector<std::string>{"\n"});
}

}  // namespace
}  // namespace gridlark
