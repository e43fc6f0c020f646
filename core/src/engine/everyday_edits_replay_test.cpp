// Everyday edits, seeded, through the engine's report entry and back: each
// report must replay onto the new workbook, with no more operations than
// were planted and exactly the planted ones where there is one reading.
// A few seeds per plant here; the slow test runs thousands in every preset.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/src/testing/everyday_replay.h"

namespace gridlark {
namespace {

constexpr std::size_t kSeedsPerPlant = 10;

TEST(EverydayEditsReplay, EveryPlantReplaysWithThePlantedOperations) {
  for (const testing::EverydayPlant& plant : testing::everyday_plants()) {
    SCOPED_TRACE(testing::plant_label(plant));
    const testing::PlantOutcome outcome =
        testing::run_everyday_plant(plant, 1, kSeedsPerPlant, DiffConfig::balanced());
    EXPECT_EQ(outcome.failed, 0u) << fmt::format("{}", fmt::join(outcome.first_failures, "\n"));
  }
}

}  // namespace
}  // namespace gridlark
