/*
 * Pins down when RunLimits aborts a call, when it only warns, and which progress reports it lets
 * through. Each test builds its own controller and gathers warnings in a local vector, so
 * comparing that vector shows both the wording and that a repeated check adds nothing. Tests that
 * need elapsed time backdate the start and pause briefly. Other settings come from the balanced
 * preset, which the tests rely on to leave time and memory unlimited.
 */
#include "core/src/engine/run_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace gridlark {
namespace {

struct RecordingProgress : ProgressCallback {
  std::vector<std::pair<std::string, float>> reports;
  void on_progress(std::string_view phase, float fraction) override {
    // The phase is copied into a std::string, so the record does not depend on the view handed to
    // the callback.
    reports.emplace_back(phase, fraction);
  }
};

DiffConfig with_timeout(std::uint32_t timeout) {
  DiffConfig config = DiffConfig::balanced();
  config.timeout_seconds = timeout;
  return config;
}

// Elapsed time at or above the limit aborts, so a limit of 0 is met by the first check without
// waiting. The second check must answer from the abort already set and add no second warning.
TEST(RunLimits, ZeroTimeoutAbortsOnTheFirstCheckAndWarnsOnce) {
  RunLimits controller = new_run_limits(with_timeout(0), nullptr);
  std::vector<std::string> warnings;
  EXPECT_TRUE(controller.check_timeout(warnings));
  EXPECT_TRUE(controller.check_timeout(warnings));
  EXPECT_TRUE(controller.aborted());
  EXPECT_EQ(warnings,
            std::vector<std::string>{
                "timeout after 0 seconds; diff aborted early; results may be incomplete"});
}

TEST(RunLimits, ClockIsReadOnTheFirstAndEvery256thCheck) {
  // A one-second limit on a call that began 0.7 s ago: the first check is
  // within the limit; after a pause the limit has passed, but only the 256th
  // check reads the clock again.
  RunLimits controller(
      with_timeout(1), nullptr, RunLimits::Clock::now() - std::chrono::milliseconds(700));
  std::vector<std::string> warnings;
  ASSERT_FALSE(controller.check_timeout(warnings));
  // After this at least 700 + 400 = 1100 ms have passed, over the limit of 1000 ms; the first
  // check had about 300 ms to spare.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Checks 2 to 255 must still answer false although the limit has passed; the one after the loop
  // is the 256th.
  for (int check = 2; check < 256; ++check)
    ASSERT_FALSE(controller.check_timeout(warnings)) << check;
  EXPECT_TRUE(controller.check_timeout(warnings));
  EXPECT_EQ(warnings,
            std::vector<std::string>{
                "timeout after 1 seconds; diff aborted early; results may be incomplete"});
}

// A report computed aside that met the limit ends the call at once, though
// the call's own clock would not be read again before its 256th check; one
// whose copy is still within the limit changes nothing.
TEST(RunLimits, TimeoutMetAsideEndsTheCall) {
  for (const bool expired : {true, false}) {
    SCOPED_TRACE(expired);
    RunLimits controller(with_timeout(1), nullptr, RunLimits::Clock::now() - std::chrono::milliseconds(700));
    std::vector<std::string> warnings, aside_warnings;
    ASSERT_FALSE(controller.check_timeout(warnings));
    // The copy takes the check count along, here 1, so checks 2 to 256 in the loop below end on
    // the one that reads the clock again.
    RunLimits aside = controller.aside_copy();
    if (expired) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int check = 2; check <= 256; ++check) aside.check_timeout(aside_warnings);
    ASSERT_EQ(aside.aborted(), expired);
    // Joined twice to show that the warning is appended only once.
    controller.join_timeout(aside, warnings);
    controller.join_timeout(aside, warnings);
    EXPECT_EQ(controller.aborted(), expired);
    EXPECT_EQ(warnings, expired ? aside_warnings : std::vector<std::string>{});
  }
}

TEST(RunLimits, NoTimeLimitNeverAbortsUntilTheOpLimitDoes) {
  DiffConfig config = DiffConfig::balanced();
  config.max_ops = 2;
  RunLimits controller = new_run_limits(config, nullptr);
  std::vector<std::string> warnings;
  // These checks include the 1st, 256th, 512th and 768th, where a time limit would be tested
  // against the clock.
  for (int check = 0; check < 1000; ++check) ASSERT_FALSE(controller.check_timeout(warnings));
  EXPECT_FALSE(controller.check_op_limit(1, warnings));
  EXPECT_TRUE(controller.check_op_limit(2, warnings));
  EXPECT_TRUE(controller.check_op_limit(2, warnings));
  // Both limits share one abort state: the time check now answers true because of the operation
  // limit, and adds no time warning.
  EXPECT_TRUE(controller.check_timeout(warnings));
  EXPECT_EQ(warnings,
            std::vector<std::string>{
                "op limit reached (2 ops); diff stopped early; results may be incomplete"});
}

TEST(RunLimits, MemoryBudgetWarnsOnceAndNeverAborts) {
  DiffConfig config = DiffConfig::balanced();
  config.max_memory_mb = 1;
  RunLimits controller = new_run_limits(config, nullptr);
  std::vector<std::string> warnings;
  EXPECT_FALSE(
      controller.check_memory_budget(1048576, "sheet 'Exact'", warnings));  // equal is within
  // One byte over 1048576 already exceeds the budget. The estimate is rounded up, so the warning
  // says 2 MB against a limit of 1 MB.
  EXPECT_TRUE(controller.check_memory_budget(1048577, "sheet 'First'", warnings));
  // Over the budget again but silent, so the one warning keeps the name of the first sheet.
  EXPECT_TRUE(controller.check_memory_budget(5 * 1048576, "sheet 'Second'", warnings));
  EXPECT_FALSE(controller.aborted());
  EXPECT_EQ(
      warnings,
      std::vector<std::string>{
          "memory budget exceeded in sheet 'First' (estimated ~2 MB > limit 1 MB); falling back "
          "to positional diff; results may be incomplete"});
}

TEST(RunLimits, MemoryEstimateRoundingSaturates) {
  DiffConfig config = DiffConfig::balanced();
  // A budget of 0 is a limit that is set, unlike an absent one, so an estimate above 0 exceeds it.
  config.max_memory_mb = 0;
  RunLimits controller = new_run_limits(config, nullptr);
  std::vector<std::string> warnings;
  EXPECT_TRUE(
      controller.check_memory_budget(std::numeric_limits<std::uint64_t>::max(), "x", warnings));
  ASSERT_EQ(warnings.size(), 1u);
  // Rounding up by adding 1048575 to the largest 64-bit value would wrap to a tiny number. With
  // the sum held at the maximum, dividing by 1048576 gives 2^44 - 1 = 17592186044415.
  EXPECT_NE(warnings[0].find("~17592186044415 MB > limit 0 MB"), std::string::npos) << warnings[0];
}

TEST(RunLimits, NoBudgetIsNeverExceeded) {
  RunLimits controller = new_run_limits(DiffConfig::balanced(), nullptr);
  std::vector<std::string> warnings;
  EXPECT_FALSE(
      controller.check_memory_budget(std::numeric_limits<std::uint64_t>::max(), "x", warnings));
  EXPECT_TRUE(warnings.empty());
}

TEST(RunLimits, ProgressThrottle) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // `delivered` is the value expected after clamping. It is compared only when `passed` is true,
  // so dropped reports just hold 0.
  struct Report {
    const char* phase;
    float fraction;
    bool passed;
    float delivered;
  };
  // The order matters, as a report is judged against the last one delivered, not the last one
  // sent: 0.31 passes as a step from 0.3, though it is only 0.005 past the dropped 0.305. A
  // repeated 0.2 is a step of zero and is dropped.
  const Report sequence[] = {
      {"cell_diff", 0.3f, true, 0.3f},   {"cell_diff", 0.305f, false, 0},      // under 0.01 forward
      {"cell_diff", 0.31f, true, 0.31f}, {"cell_diff", 0.2f, true, 0.2f},      // backwards passes
      {"cell_diff", 0.2f, false, 0},     {"cell_diff", 0.0f, true, 0.0f},      // 0 always passes
      {"cell_diff", 0.0f, true, 0.0f},   {"alignment", 0.001f, true, 0.001f},  // new phase
      {"alignment", 1.7f, true, 1.0f},   {"alignment", 1.0f, true, 1.0f},      // 1 always passes
      {"alignment", nan, true, 0.0f},    {"alignment", inf, true, 0.0f},
      {"alignment", -0.5f, true, 0.0f},
  };
  RecordingProgress progress;
  RunLimits controller = new_run_limits(DiffConfig::balanced(), &progress);
  std::size_t expected_count = 0;
  for (const Report& r : sequence) {
    SCOPED_TRACE(::testing::Message() << r.phase << " " << r.fraction);
    controller.report_progress(r.phase, r.fraction);
    if (r.passed) {
      ++expected_count;
      // ASSERT ends the test when a report is missing, since back() would then read an older entry
      // or an empty vector.
      ASSERT_EQ(progress.reports.size(), expected_count);
      EXPECT_EQ(progress.reports.back().first, r.phase);
      EXPECT_EQ(progress.reports.back().second, r.delivered);
    } else {
      EXPECT_EQ(progress.reports.size(), expected_count);
    }
  }
}

}  // namespace
}  // namespace gridlark
