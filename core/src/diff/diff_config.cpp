/*
 * Builds the three presets of the comparison settings and names the limit behaviours. The balanced
 * preset assigns the full set of tuning values, and the other two copy it and override only what
 * differs, so a change to a balanced value reaches them too unless they set that field themselves.
 */
#include "core/src/diff/diff_config.h"

#include "core/src/model/common/check.h"

namespace gridlark {

std::string_view limit_behavior_name(LimitBehavior behavior) {
  switch (behavior) {
    case LimitBehavior::FallbackToPositional:
      return "fallback_to_positional";
    case LimitBehavior::ReturnPartialResult:
      return "return_partial_result";
    case LimitBehavior::ReturnError:
      return "return_error";
  }
  // Reached only with a value outside the enumerators, such as a cast integer; leaving out a
  // default label lets compilers warn when a new enumerator has no case.
  GL_CHECK(false, "unknown LimitBehavior");
  return {};
}

// The values the three presets share; each preset then sets the fields in
// which they differ, so a shared value is written exactly once.
DiffConfig DiffConfig::balanced() {
  // The braces zero every plain field and leave the optional run limits absent; those three are
  // not set below.
  DiffConfig c{};
  c.on_limit_exceeded = LimitBehavior::FallbackToPositional;
  c.max_align_rows = 1048576;  // the application's row limit
  c.max_align_cols = 16384;

  c.dense_row_replace_ratio = 0.9;
  c.dense_row_replace_min_cols = 64;
  c.rect_replace_min_rows = 4;
  c.disable_dense_row_replace = false;
  c.enable_formula_semantic_diff = false;

  // Zero would switch the move stage off altogether, see moves_off(), so even the fastest preset
  // keeps a positive count.
  c.max_move_iterations = 20;
  c.move_detection_max_rows = 200;
  c.move_detection_max_cols = 256;
  c.enable_fuzzy_moves = true;
  c.fuzzy_similarity_threshold = 0.8;
  c.max_fuzzy_block_rows = 32;
  c.min_move_block_len = 3;
  c.move_search_limit = 10000;
  c.move_hash_occurrence_cap = 16;
  c.max_insert_block_rows = 10000;
  c.max_hash_repeat = 8;
  c.rare_threshold = 5;
  c.low_info_threshold = 2;
  c.small_gap_cell_limit = 20000;
  c.small_gap_max_rows = 1500;
  c.move_gap_window = 200;
  c.move_gap_tolerance = 50;
  c.max_recursion_depth = 10;
  c.kgram_small = 4;
  c.kgram_large = 8;
  // This is 268435456 steps.
  c.alignment_work_budget = std::uint64_t{1} << 28;

  c.fast_path_min_rows = 5000;
  c.fast_path_max_changed_rows = 32;
  c.fast_path_unchanged_fraction = 0.995;
  c.fast_path_max_signature_overlap = 0.05;
  c.context_rows = 3;

  c.enable_m_semantic_diff = true;
  c.enable_dax_semantic_diff = false;
  c.report_formatting_only_changes = true;
  return c;
}

DiffConfig DiffConfig::fastest() {
  DiffConfig c = balanced();
  c.max_move_iterations = 5;
  c.move_detection_max_rows = 80;
  // The fuzzy threshold and block size keep their balanced values.
  c.enable_fuzzy_moves = false;
  c.max_insert_block_rows = 1000;
  c.move_gap_window = 80;
  c.move_gap_tolerance = 20;
  c.enable_m_semantic_diff = false;
  return c;
}

DiffConfig DiffConfig::most_precise() {
  DiffConfig c = balanced();
  c.enable_formula_semantic_diff = true;
  c.max_move_iterations = 30;
  c.move_detection_max_rows = 400;
  c.fuzzy_similarity_threshold = 0.95;
  c.max_insert_block_rows = 20000;
  c.move_gap_window = 400;
  c.move_gap_tolerance = 80;
  c.enable_dax_semantic_diff = true;
  return c;
}

}  // namespace gridlark
