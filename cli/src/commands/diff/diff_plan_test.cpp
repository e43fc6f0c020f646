/*
 * Plans option sets that plan_diff accepts and reads back the preset, limits, detail level and
 * input kind it chose. The paths are mere names: planning looks at their extensions and opens
 * nothing, so no test here writes a file.
 */
#include "cli/src/commands/diff/diff_plan.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

// A pair that passes the extension and host kind checks, so each test built on it varies just the
// options it is about.
DiffArgs workbooks() {
  DiffArgs args;
  args.old_path = "old.xlsx";
  args.new_path = "new.xlsx";
  return args;
}

// Covers the three sources of a preset (flag, --preset, neither). The iteration count is checked
// as well as the enum, which shows that the configuration was really filled from the chosen
// preset.
TEST(DiffPlan, PresetChoiceFillsTheConfig) {
  struct Case {
    const char* name;
    bool fast;
    bool precise;
    std::optional<Preset> preset;
    Preset expected;
    std::uint32_t max_move_iterations;  // 5 / 20 / 30 tells the presets apart
  };
  const Case cases[] = {
      {"default", false, false, std::nullopt, Preset::Balanced, 20},
      {"fast", true, false, std::nullopt, Preset::Fastest, 5},
      {"precise", false, true, std::nullopt, Preset::MostPrecise, 30},
      {"preset_fastest", false, false, Preset::Fastest, Preset::Fastest, 5},
      {"preset_most_precise", false, false, Preset::MostPrecise, Preset::MostPrecise, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffArgs args = workbooks();
    args.fast = c.fast;
    args.precise = c.precise;
    args.preset = c.preset;
    const auto plan = plan_diff(args, false);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->preset, c.expected);
    EXPECT_EQ(plan->config.max_move_iterations, c.max_move_iterations);
    EXPECT_EQ(plan->config.on_limit_exceeded, LimitBehavior::ReturnPartialResult);
  }
}

TEST(DiffPlan, LimitsGoIntoTheConfigUnchanged) {
  DiffArgs none = workbooks();
  const auto plain = plan_diff(none, false);
  ASSERT_TRUE(plain.has_value());
  // Tests presence, not value: a limit given as 0 would count as set here and fail the check.
  EXPECT_FALSE(plain->config.max_ops || plain->config.max_memory_mb || plain->config.timeout_seconds);

  DiffArgs args = workbooks();
  args.fast = true;
  args.timeout = 10;
  const auto timed = plan_diff(args, false);
  ASSERT_TRUE(timed.has_value());
  EXPECT_EQ(timed->config.timeout_seconds, 10u);
  EXPECT_FALSE(timed->config.max_ops || timed->config.max_memory_mb);
  EXPECT_EQ(timed->config.max_move_iterations, 5u);

  // The largest 64-bit value must come through without clipping or wrapping, and a memory limit of
  // 0 must stay a present 0 instead of turning into "no limit".
  args.max_ops = 18446744073709551615u;
  args.max_memory = 0;
  const auto limited = plan_diff(args, false);
  ASSERT_TRUE(limited.has_value());
  EXPECT_EQ(limited->config.max_ops, 18446744073709551615u);
  EXPECT_EQ(limited->config.max_memory_mb, 0u);
}

TEST(DiffPlan, QuietWinsOverVerbose) {
  struct Case {
    bool quiet;
    bool verbose;
    DetailLevel detail;
  };
  constexpr Case kCases[] = {{false, false, DetailLevel::Normal},
                             {false, true, DetailLevel::Verbose},
                             {true, false, DetailLevel::Summary},
                             {true, true, DetailLevel::Summary}};
  for (const Case& c : kCases) {
    DiffArgs args = workbooks();
    args.quiet = c.quiet;
    const auto plan = plan_diff(args, c.verbose);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->detail, c.detail);
  }
}

TEST(DiffPlan, KeyedModeAndPackagesPass) {
  DiffArgs database = workbooks();
  database.database = true;
  database.keys = "A,B";
  database.sheet = "Data";
  const auto keyed = plan_diff(database, false);
  ASSERT_TRUE(keyed.has_value());
  EXPECT_EQ(keyed->kind, HostKind::Workbook);

  DiffArgs packages;
  // The upper-case extension shows that matching ignores case; .PBIX and .pbit also count as one
  // kind, so the pair passes the rule that host types match.
  packages.old_path = "a.PBIX";
  packages.new_path = "b.pbit";
  const auto pbix = plan_diff(packages, false);
  ASSERT_TRUE(pbix.has_value());
  EXPECT_EQ(pbix->kind, HostKind::Pbix);
}

}  // namespace
}  // namespace gridlark
