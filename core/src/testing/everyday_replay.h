// Test-only runs of the everyday-edit generator through the engine and the
// replay check, one plant (a list of edits) over a range of seeds. A case
// passes when both workbooks open, the report is complete and replays, it
// has no more operations than were planted, and, where the plant has only
// one sound reading, exactly the planted ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/testing/everyday_edits.h"

namespace gridlark::testing {

struct EverydayPlant {
  const char* name;
  std::vector<EditKind> edits;
  TableContents contents;
  TableShape shape = TableShape::Table;
};

// Every plant: each edit alone, then everyday combinations, each on a
// table of values alone and on one with formulas.
const std::vector<EverydayPlant>& everyday_plants();

// "insert rows (values only)", "sort rows (with formulas)".
std::string plant_label(const EverydayPlant& plant);

struct PlantOutcome {
  std::size_t cases = 0;
  std::size_t failed = 0;
  std::vector<std::string> first_failures;  // a few, each with its seed, plant, report and replay
};

PlantOutcome run_everyday_plant(const EverydayPlant& plant, std::uint64_t first_seed, std::size_t seeds,
                                const DiffConfig& config);

}  // namespace gridlark::testing
