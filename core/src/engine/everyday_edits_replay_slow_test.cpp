// The everyday-edit replay over thousands of seeds, in every preset; see
// everyday_edits_replay_test.cpp. Each plant prints how many seeds fail.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/src/testing/everyday_replay.h"

namespace gridlark {
namespace {

constexpr std::size_t kSeedsPerPlant = 100;

void run_every_plant(const char* preset, const DiffConfig& config) {
  SCOPED_TRACE(preset);
  for (const testing::EverydayPlant& plant : testing::everyday_plants()) {
    SCOPED_TRACE(testing::plant_label(plant));
    const testing::PlantOutcome outcome = testing::run_everyday_plant(plant, 1000, kSeedsPerPlant, config);
    fmt::print("{} / {}: {} of {} seeds fail\n", preset, testing::plant_label(plant), outcome.failed, outcome.cases);
    EXPECT_EQ(outcome.failed, 0u) << fmt::format("{}", fmt::join(outcome.first_failures, "\n"));
  }
}

TEST(EverydayEditsReplaySlow, Fastest) { run_every_plant("fastest", DiffConfig::fastest()); }
TEST(EverydayEditsReplaySlow, Balanced) { run_every_plant("balanced", DiffConfig::balanced()); }
TEST(EverydayEditsReplaySlow, MostPrecise) { run_every_plant("most_precise", DiffConfig::most_precise()); }

}  // namespace
}  // namespace gridlark
