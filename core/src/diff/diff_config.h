// The one record that steers a comparison. It always starts from one of the
// three presets (there is deliberately no default constructor: a field left
// at an arbitrary value would silently change results); the command line then
// sets the three run limits, and the engine only reads it.
//
// Example:
//   DiffConfig config = DiffConfig::balanced();
//   config.timeout_seconds = 10;
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gridlark {

// What a sheet pair over `max_align_rows` / `max_align_cols` does.
enum class LimitBehavior : std::uint8_t {
  FallbackToPositional = 0,  // positional diff, no warning
  ReturnPartialResult = 1,   // warning, then positional diff
  ReturnError = 2,           // the whole diff fails with LimitsExceeded
};

// "fallback_to_positional", "return_partial_result" or "return_error".
std::string_view limit_behavior_name(LimitBehavior behavior);

struct DiffConfig {
  static DiffConfig fastest();
  static DiffConfig balanced();
  static DiffConfig most_precise();

  // Run limits: absent unless the command line sets them.
  std::optional<std::uint64_t> max_ops;
  std::optional<std::uint32_t> max_memory_mb;  // per sheet pair, MiB
  std::optional<std::uint32_t> timeout_seconds;
  LimitBehavior on_limit_exceeded;
  std::uint32_t max_align_rows;
  std::uint32_t max_align_cols;

  // Cell diff.
  double dense_row_replace_ratio;  // only a finite ratio above 0 takes effect
  std::uint32_t dense_row_replace_min_cols;
  std::uint32_t rect_replace_min_rows;
  bool disable_dense_row_replace;
  bool enable_formula_semantic_diff;

  // Move detection and alignment.
  std::uint32_t max_move_iterations;
  std::uint32_t move_detection_max_rows;
  std::uint32_t move_detection_max_cols;
  bool enable_fuzzy_moves;
  double fuzzy_similarity_threshold;
  std::uint32_t max_fuzzy_block_rows;
  std::uint32_t min_move_block_len;
  std::uint32_t move_search_limit;
  std::uint32_t move_hash_occurrence_cap;
  std::uint32_t max_insert_block_rows;
  std::uint32_t max_hash_repeat;
  std::uint32_t rare_threshold;
  std::uint32_t low_info_threshold;
  std::uint64_t small_gap_cell_limit;
  std::uint32_t small_gap_max_rows;
  std::uint32_t move_gap_window;
  std::uint32_t move_gap_tolerance;
  std::uint32_t max_recursion_depth;
  std::uint32_t kgram_small;
  std::uint32_t kgram_large;
  // Steps one sheet's alignment may spend beyond its O(n log n) work (edit
  // scripts through repeated rows, sliding edits along runs of equal rows,
  // similarity tables): where it is spent, each step takes its cheaper
  // reading. The same in every preset: it bounds time, not precision.
  std::uint64_t alignment_work_budget;

  // Same-shape fast path.
  std::uint32_t fast_path_min_rows;
  std::uint32_t fast_path_max_changed_rows;
  double fast_path_unchanged_fraction;
  double fast_path_max_signature_overlap;
  std::uint32_t context_rows;

  // Query and model comparison.
  bool enable_m_semantic_diff;
  bool enable_dax_semantic_diff;
  bool report_formatting_only_changes;

 private:
  DiffConfig() = default;
};

}  // namespace gridlark
