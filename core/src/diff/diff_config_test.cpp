/*
 * Pins the preset values in a table written out by hand, so that a change to a preset has to be
 * made here as well. One test reads each listed field through a getter and compares it with the
 * three columns; the others cover the run limits, the limit behaviour and its names.
 */
#include "core/src/diff/diff_config.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

using Getter = double (*)(const DiffConfig&);

// One field of the configuration: its name for failure output, a getter, and the expected value in
// each preset. Fields of all types share the double columns, with booleans as 0 and 1.
struct PresetRow {
  const char* field;
  Getter get;
  double fastest, balanced, most_precise;
};

// Expands to the first two initialisers of a PresetRow, the name and a lambda. The lambda captures
// nothing, which is what lets it convert to the plain function pointer Getter.
#define FIELD(name) #name, [](const DiffConfig& c) { return static_cast<double>(c.name); }

// Every non-optional field with its value in each preset.
const PresetRow kPresetTable[] = {
    {FIELD(max_align_rows), 1048576, 1048576, 1048576},
    {FIELD(max_align_cols), 16384, 16384, 16384},
    {FIELD(dense_row_replace_ratio), 0.9, 0.9, 0.9},
    {FIELD(dense_row_replace_min_cols), 64, 64, 64},
    {FIELD(rect_replace_min_rows), 4, 4, 4},
    {FIELD(disable_dense_row_replace), 0, 0, 0},
    {FIELD(enable_formula_semantic_diff), 0, 0, 1},
    {FIELD(enable_m_semantic_diff), 0, 1, 1},
    {FIELD(enable_dax_semantic_diff), 0, 0, 1},
    {FIELD(report_formatting_only_changes), 1, 1, 1},
    {FIELD(max_move_iterations), 5, 20, 30},
    {FIELD(move_detection_max_rows), 80, 200, 400},
    {FIELD(move_detection_max_cols), 256, 256, 256},
    {FIELD(enable_fuzzy_moves), 0, 1, 1},
    {FIELD(fuzzy_similarity_threshold), 0.8, 0.8, 0.95},
    {FIELD(max_fuzzy_block_rows), 32, 32, 32},
    {FIELD(min_move_block_len), 3, 3, 3},
    {FIELD(move_search_limit), 10000, 10000, 10000},
    {FIELD(move_hash_occurrence_cap), 16, 16, 16},
    {FIELD(fast_path_unchanged_fraction), 0.995, 0.995, 0.995},
    {FIELD(fast_path_max_signature_overlap), 0.05, 0.05, 0.05},
    {FIELD(fast_path_min_rows), 5000, 5000, 5000},
    {FIELD(fast_path_max_changed_rows), 32, 32, 32},
    {FIELD(context_rows), 3, 3, 3},
    {FIELD(max_insert_block_rows), 1000, 10000, 20000},
    {FIELD(max_hash_repeat), 8, 8, 8},
    {FIELD(rare_threshold), 5, 5, 5},
    {FIELD(low_info_threshold), 2, 2, 2},
    {FIELD(move_gap_window), 80, 200, 400},
    {FIELD(move_gap_tolerance), 20, 50, 80},
    {FIELD(max_recursion_depth), 10, 10, 10},
    {FIELD(small_gap_max_rows), 1500, 1500, 1500},
    {FIELD(small_gap_cell_limit), 20000, 20000, 20000},
    {FIELD(kgram_small), 4, 4, 4},
    {FIELD(kgram_large), 8, 8, 8},
    {FIELD(alignment_work_budget), 268435456, 268435456, 268435456},
};

#undef FIELD

TEST(DiffConfig, PresetsMatchTheTable) {
  const DiffConfig fastest = DiffConfig::fastest();
  const DiffConfig balanced = DiffConfig::balanced();
  const DiffConfig most_precise = DiffConfig::most_precise();
  // Exact comparison works here: the integers are far below 2^53, and the fractions are the same
  // double literals on both sides. A field added to DiffConfig is checked only once it has a row
  // in the table.
  for (const PresetRow& row : kPresetTable) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(row.get(fastest), row.fastest);
    EXPECT_EQ(row.get(balanced), row.balanced);
    EXPECT_EQ(row.get(most_precise), row.most_precise);
  }
}

TEST(DiffConfig, PresetsLeaveLimitsAbsentAndFallBackToPositional) {
  for (const DiffConfig& c :
       {DiffConfig::fastest(), DiffConfig::balanced(), DiffConfig::most_precise()}) {
    EXPECT_FALSE(c.max_ops.has_value());
    EXPECT_FALSE(c.max_memory_mb.has_value());
    EXPECT_FALSE(c.timeout_seconds.has_value());
    // This field has no row in the table, so its preset value is checked only here.
    EXPECT_EQ(c.on_limit_exceeded, LimitBehavior::FallbackToPositional);
  }
}

TEST(DiffConfig, LimitBehaviorNames) {
  EXPECT_EQ(limit_behavior_name(LimitBehavior::FallbackToPositional), "fallback_to_positional");
  EXPECT_EQ(limit_behavior_name(LimitBehavior::ReturnPartialResult), "return_partial_result");
  EXPECT_EQ(limit_behavior_name(LimitBehavior::ReturnError), "return_error");
}

}  // namespace
}  // namespace gridlark
