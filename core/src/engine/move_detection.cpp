#include "core/src/engine/move_detection.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/moves/column_block_move.h"
#include "core/src/align/moves/fuzzy_row_block_move.h"
#include "core/src/align/moves/masked_projection.h"
#include "core/src/align/moves/masked_rect_move.h"
#include "core/src/align/moves/shifted_cells.h"
#include "core/src/diff/config_modes.h"
#include "core/src/diff/diff_sink.h"
#include "core/src/engine/aligned_equality.h"
#include "core/src/engine/cell_compare.h"
#include "core/src/engine/cell_diff_strategies.h"
#include "core/src/engine/cell_edits.h"
#include "core/src/engine/controller_stop.h"
#include "core/src/engine/masked_cell_diff.h"
#include "core/src/engine/plan_emit.h"
#include "core/src/engine/row_pair_diff.h"
#include "core/src/formula/formula/formula_cache.h"
#include "core/src/formula/formula/formula_canonical.h"
#include "core/src/model/common/check.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// Reports computed aside for one sheet pair, each a full diff of the rest
// of the pair: with the many small edits of a busy sheet the rectangle
// search can find many equal-cell candidates, and this bounds the work they
// cost (a few milliseconds each on a sheet within the stage's limits).
constexpr int kMaxTrials = 32;

// The rule of a report that keeps moves of this stage.
constexpr std::string_view kMovesRule = "moved-blocks";

struct LineMove {
  std::uint32_t src = 0, dst = 0, count = 0;
  bool edited = false;  // a row move whose rows carry their own edits
  // Of those edits, the formulas that followed the rows and only show a
  // new value: what the user edited in the row, recomputed, and no edit
  // of its own.
  std::uint32_t recomputed = 0;
};

// What the rounds found, for the reports after them.
struct Found {
  std::vector<LineMove> rows;
  std::vector<LineMove> cols;
  std::vector<RectBlockMove> rects;
  // Cells shifted inside a band: its move is one of `rects`, and its moved
  // cells carry their own edits.
  std::optional<CellShift> shift;
};

using Result = std::expected<void, DiffError>;

bool signatures_equal(std::span<const std::uint32_t> old_list, std::span<const std::uint32_t> new_list,
                      auto old_sig, auto new_sig) {
  if (old_list.size() != new_list.size()) return false;
  for (std::size_t i = 0; i < old_list.size(); ++i) {
    if (old_sig(old_list[i]) != new_sig(new_list[i])) return false;
  }
  return true;
}

// Step 6 of a round: the rows (or columns) left active are equal in order.
bool remainder_equal(const RegionMask& old_mask, const RegionMask& new_mask, const GridView& old_view,
                     const GridView& new_view) {
  if (!old_mask.excluded_rects.empty() || !new_mask.excluded_rects.empty()) return false;
  const bool no_cols = old_mask.excluded_cols.empty() && new_mask.excluded_cols.empty();
  const bool no_rows = old_mask.excluded_rows.empty() && new_mask.excluded_rows.empty();
  if (no_cols && !old_mask.excluded_rows.empty() && !new_mask.excluded_rows.empty()) {
    return signatures_equal(
        old_mask.active_rows(), new_mask.active_rows(),
        [&](std::uint32_t r) { return old_view.row_meta[r].signature; },
        [&](std::uint32_t r) { return new_view.row_meta[r].signature; });
  }
  if (no_rows && !old_mask.excluded_cols.empty() && !new_mask.excluded_cols.empty()) {
    return signatures_equal(
        old_mask.active_cols(), new_mask.active_cols(),
        [&](std::uint32_t c) { return old_view.col_meta[c].signature; },
        [&](std::uint32_t c) { return new_view.col_meta[c].signature; });
  }
  return false;
}

// Every old line paired with its new line: the moved blocks line by line,
// then the active lines as the cell diff pairs them.
IndexPairing full_pairing(std::span<const LineMove> moves, std::span<const std::uint32_t> old_active,
                          std::span<const std::uint32_t> new_active, std::span<const RowMeta> old_records,
                          std::span<const RowMeta> new_records, const DiffConfig& config) {
  IndexPairing out;
  if (!old_active.empty() && !new_active.empty()) {
    out = pair_index_lists(old_active, new_active, old_records, new_records, config);
  }
  for (const LineMove& m : moves) {
    for (std::uint32_t k = 0; k < m.count; ++k) {
      out.old_indices.push_back(m.src + k);
      out.new_indices.push_back(m.dst + k);
    }
  }
  return out;
}

// How formulas pointing into the shifted cells were re-addressed, if any were.
std::optional<ShiftedBand> shifted_band_of(const Found& found) {
  if (!found.shift) return std::nullopt;
  return band_of(*found.shift);
}

// The lines the moves found carry, old index to new.
MovedLines moved_lines(const Found& found) {
  MovedLines out;
  auto add = [](std::span<const LineMove> moves, std::vector<IndexPair>& pairs) {
    for (const LineMove& m : moves) {
      for (std::uint32_t k = 0; k < m.count; ++k) pairs.emplace_back(m.src + k, m.dst + k);
    }
  };
  add(found.rows, out.rows);
  add(found.cols, out.cols);
  out.band = shifted_band_of(found);
  return out;
}

AxisMap axis_of(const IndexPairing& pairing, std::uint32_t old_count) {
  std::vector<IndexPair> pairs;
  for (std::size_t k = 0; k < pairing.old_indices.size(); ++k) {
    pairs.emplace_back(pairing.old_indices[k], pairing.new_indices[k]);
  }
  return AxisMap::from_pairs(old_count, pairs);
}

bool within(std::uint32_t value, std::uint32_t start, std::uint32_t count) {
  return value >= start && value - start < count;
}

// Whether a new place lies in a moved rectangle's destination.
bool inside_destination(const Found& found, std::uint32_t new_row, std::uint32_t new_col) {
  return std::any_of(found.rects.begin(), found.rects.end(), [&](const RectBlockMove& r) {
    return within(new_row, r.dst_start_row, r.src_row_count) && within(new_col, r.dst_start_col, r.src_col_count);
  });
}

// Whether an edit contradicts the moves: it lands where an unchanged block
// of lines was moved to (the block would then have overwritten a cell,
// which such a move does not do), or inside a moved rectangle (whose
// destination holds the block as it was, and whose source the move left
// empty, so that an edit there that starts from an old cell says the cell
// stayed).
bool contradicts(const CellEdited& edit, const Found& found) {
  const CellAddress& addr = edit.addr;
  // The edits of shifted cells, each from the cell that moved there.
  if (found.shift) {
    const RectBlockMove& m = found.shift->move;
    if (within(addr.row, m.dst_start_row, m.src_row_count) && within(addr.col, m.dst_start_col, m.src_col_count)) {
      return false;
    }
  }
  for (const LineMove& m : found.rows) {
    if (!m.edited && within(addr.row, m.dst, m.count)) return true;
  }
  for (const LineMove& m : found.cols) {
    if (within(addr.col, m.dst, m.count)) return true;
  }
  if (inside_destination(found, addr.row, addr.col)) return true;
  const bool from_nothing = !edit.from.value && !edit.from.formula;
  return !from_nothing && std::any_of(found.rects.begin(), found.rects.end(), [&](const RectBlockMove& r) {
    return within(addr.row, r.src_start_row, r.src_row_count) && within(addr.col, r.src_start_col, r.src_col_count);
  });
}

// Where a report computed aside goes. Most such reports are only judged,
// never emitted, and a sheet with moved columns has one edit per cell in
// them, so the sink keeps operations only while the report can still be the
// one emitted (at most `keep_below` of them), and with `stop_when_over`
// ends the report there. Checked against `found` (when given), the report
// also ends at its first edit on a moved block's destination.
class TrialSink final : public DiffSink {
 public:
  TrialSink(const Found* found, std::size_t keep_below, bool stop_when_over)
      : found_(found), keep_below_(keep_below), stop_when_over_(stop_when_over) {}

  std::expected<void, DiffError> begin(TextsView) override { return {}; }
  std::expected<void, DiffError> emit(DiffOp op) override {
    if (found_ != nullptr) {
      const auto* edit = std::get_if<CellEdited>(&op);
      if (edit != nullptr && contradicts(*edit, *found_)) {
        disagrees_ = true;
        return stop();
      }
    }
    if (++count_ >= keep_below_) {
      ops_.clear();
      if (stop_when_over_) return stop();
      return {};
    }
    ops_.push_back(std::move(op));
    return {};
  }
  std::expected<void, DiffError> finish() override { return {}; }

  bool stopped() const { return stopped_; }
  bool disagrees() const { return disagrees_; }
  // Whether the report got fewer operations than `keep_below`, all kept.
  bool kept() const { return count_ < keep_below_; }
  std::vector<DiffOp> take_ops() { return std::move(ops_); }

 private:
  std::expected<void, DiffError> stop() {
    stopped_ = true;
    return std::unexpected(DiffError::internal_error("report computed aside ended early"));
  }

  const Found* found_;
  std::size_t keep_below_;
  bool stop_when_over_;
  std::size_t count_ = 0;
  bool stopped_ = false;
  bool disagrees_ = false;
  std::vector<DiffOp> ops_;
};

// A report of the rest of the pair computed aside: its operations when it
// may be emitted, whether it ran to its end or was ended on purpose (a time
// or memory limit did not cut it short), and whether it agrees with its
// moves and got fewer operations than asked.
struct Trial {
  std::vector<DiffOp> ops;
  bool complete = true;
  bool eligible = false;
};

template <class Body>
Trial run_aside(EmitContext& ctx, TrialSink& sink, Body&& body) {
  std::uint64_t count = 0;
  std::vector<std::string> warnings;
  RunLimits controller = ctx.controller.aside_copy();
  EmitContext aside = aside_context(ctx, sink, count, warnings, controller);
  const Result r = body(aside);
  GL_CHECK(r.has_value() || sink.stopped(), "a report computed aside went to a sink that cannot fail");
  // A time limit met aside ends the whole call.
  ctx.controller.join_timeout(controller, ctx.warnings);
  const bool complete = sink.stopped() || !controller.aborted();
  const bool eligible = !sink.disagrees() && sink.kept();
  return Trial{sink.take_ops(), complete, eligible};
}

// Hands each operation on to the stage's own context: the report chosen,
// computed once more where it was not kept.
class ForwardSink final : public DiffSink {
 public:
  explicit ForwardSink(EmitContext& ctx) : ctx_(ctx) {}
  std::expected<void, DiffError> begin(TextsView) override { return {}; }
  std::expected<void, DiffError> emit(DiffOp op) override { return emit_op(ctx_, std::move(op)); }
  std::expected<void, DiffError> finish() override { return {}; }

 private:
  EmitContext& ctx_;
};

// What the moves kept so far explain, and their operations in the order found.
struct State {
  RegionMask old_mask;
  RegionMask new_mask;
  Found found;
  std::vector<DiffOp> move_ops;
  // Cells inserted or deleted with a shift were found. Such a report says
  // exactly what the user did (the rest of the sheet stayed, the band
  // shifted whole), where the alignment's, even a shorter one of lines
  // removed and added, also names the cells beside the shift that it left
  // alone: it is taken over the alignment's whatever its length.
  bool shifted = false;
};

class MoveStage {
 public:
  MoveStage(const Grid& old_grid, const Grid& new_grid, const GridView& old_view, const GridView& new_view,
            EmitContext& ctx)
      : old_grid_(old_grid), new_grid_(new_grid), old_view_(old_view), new_view_(new_view), config_(ctx.config),
        ctx_(ctx),
        state_{new_region_mask(old_grid.nrows(), old_grid.ncols()), new_region_mask(new_grid.nrows(), new_grid.ncols()),
               {}, {}} {}

  // Gives the rule of the report emitted: the alignment's, or the moves'.
  std::expected<std::string_view, DiffError> run() {
    const bool same_shape = old_grid_.nrows() == new_grid_.nrows() && old_grid_.ncols() == new_grid_.ncols();
    for (std::uint32_t round = 0; round < config_.max_move_iterations && !halted_; ++round) {
      if (stop_.should_stop()) break;
      if (state_.old_mask.is_exhausted() || state_.new_mask.is_exhausted()) break;
      if (!one_round()) break;
      if (remainder_equal(state_.old_mask, state_.new_mask, old_view_, new_view_) || !same_shape) break;
    }
    ctx_.controller.report_progress("move_detection", 1.0f);
    if (ctx_.controller.check_timeout(ctx_.warnings)) return "time-limit";
    ctx_.controller.report_progress("alignment", 1.0f);
    ctx_.controller.report_progress("cell_diff", 0.0f);
    if (!best_known_) {
      // No report with moves agreed: the alignment's report is the one, and
      // it goes straight to the sink.
      ForwardSink forward(ctx_);
      std::uint64_t count = 0;
      std::vector<std::string> warnings;
      RunLimits controller = ctx_.controller.aside_copy();
      EmitContext aside = aside_context(ctx_, forward, count, warnings, controller);
      auto rule = diff_sheet_aligned(aside, old_view_, new_view_, old_grid_, new_grid_);
      // Cut short by the time limit, the report is incomplete.
      ctx_.controller.join_timeout(controller, ctx_.warnings);
      if (!rule) return rule;
      best_rule_ = *rule;
    } else {
      for (DiffOp& op : best_.ops) {
        if (auto r = emit_op(ctx_, std::move(op)); !r) return std::unexpected(r.error());
      }
    }
    if (!ctx_.controller.aborted()) ctx_.controller.report_progress("cell_diff", 1.0f);
    return best_rule_;
  }

 private:
  bool masked() const { return !state_.old_mask.is_empty() || !state_.new_mask.is_empty(); }

  // Looks for a move with each detector in turn and goes on from the first
  // one found (for rectangles, the first that agrees with its report);
  // false when none is.
  bool one_round() {
    const RegionMask& om = state_.old_mask;
    const RegionMask& nm = state_.new_mask;
    if (!masked()) {
      if (const auto shift = detect_shifted_cells(old_grid_, new_grid_, ctx_.pool);
          shift && advance(with_shift(*shift))) {
        return true;
      }
    }
    const auto row = masked() ? detect_masked_row_block_move(old_grid_, new_grid_, om, nm, config_)
                              : detect_row_block_move(old_view_, new_view_, config_);
    if (row && advance(with_row_move(*row, false))) return true;
    const auto col = masked() ? detect_masked_column_block_move(old_grid_, new_grid_, om, nm, config_)
                              : detect_column_block_move(old_view_, new_view_, config_);
    if (col && advance(with_col_move(*col))) return true;
    // A block of rows moved and edited on the way, the rows between its two
    // places shifted whole, is read before any rectangle inside those rows.
    const bool fuzzy_first = !masked() && config_.enable_fuzzy_moves;
    if (fuzzy_first) {
      const auto fuzzy = detect_fuzzy_row_block_move(old_view_, new_view_, config_);
      if (fuzzy && advance(with_row_move(*fuzzy, true))) return true;
    }
    const auto rect = detect_masked_rect_move(old_grid_, new_grid_, om, nm, old_view_, new_view_, config_,
                                              [&](const RectBlockMove& r) { return evaluate(with_rect_move(r), true); },
                                              &stop_);
    if (rect) {
      commit();
      return true;
    }
    if (!config_.enable_fuzzy_moves || fuzzy_first) return false;
    const auto fuzzy = detect_masked_fuzzy_row_move(old_grid_, new_grid_, om, nm, config_);
    return fuzzy && advance(with_row_move(*fuzzy, true));
  }

  State with_row_move(const RowBlockMove& move, bool fuzzy) {
    State next = state_;
    next.move_ops.push_back(moved_rows_op(ctx_.sheet, {move.src_start_row, move.dst_start_row, move.row_count}));
    // Rows of equal signatures may still differ: a signature holds a formula
    // by its form, so whether it still points where it did once its row
    // moved is read cell by cell, as are a fuzzy move's edits.
    TrialSink sink(nullptr, SIZE_MAX, false);
    Trial edits = run_aside(ctx_, sink, [&](EmitContext& aside) { return compare_moved_rows(move, next, aside); });
    const bool edited = fuzzy || !edits.ops.empty();
    const std::uint32_t recomputed = recomputed_edits(move, edits.ops);
    for (DiffOp& op : edits.ops) next.move_ops.push_back(std::move(op));
    next.old_mask.exclude_rows(move.src_start_row, move.row_count);
    next.new_mask.exclude_rows(move.dst_start_row, move.row_count);
    next.found.rows.push_back(LineMove{move.src_start_row, move.dst_start_row, move.row_count, edited, recomputed});
    return next;
  }

  // The edits of one moved row whose formula is the old one carried along
  // by the move (the same text, or its row references shifted with the
  // row), so that only the value differs, where the row has exactly one
  // other edit: a row moved and one of its cells edited. In a block, or
  // beside more edits, other readings (another row moved, one replaced)
  // are as near to what the user did, and the counts decide as they are.
  std::uint32_t recomputed_edits(const RowBlockMove& move, std::span<const DiffOp> edits) {
    if (move.row_count != 1) return 0;
    const auto shift = static_cast<std::int32_t>(std::int64_t{move.dst_start_row} - move.src_start_row);
    std::uint32_t recomputed = 0;
    for (const DiffOp& op : edits) {
      const auto* edit = std::get_if<CellEdited>(&op);
      if (edit == nullptr) return 0;
      if (!edit->from.formula || !edit->to.formula) continue;
      if (*edit->from.formula != *edit->to.formula) {
        if (ctx_.formula_cache == nullptr) continue;
        const Expr* old_tree = ctx_.formula_cache->get_or_parse(ctx_.pool, *edit->from.formula);
        const Expr* new_tree = ctx_.formula_cache->get_or_parse(ctx_.pool, *edit->to.formula);
        if (old_tree == nullptr || new_tree == nullptr) continue;
        if (!formulas_equal_after_shift(*old_tree, *new_tree, shift, 0)) continue;
      }
      ++recomputed;
    }
    return edits.size() == recomputed + 1 ? recomputed : 0;
  }

  State with_col_move(const ColumnBlockMove& move) {
    State next = state_;
    next.move_ops.push_back(moved_columns_op(ctx_.sheet, {move.src_start_col, move.dst_start_col, move.col_count}));
    next.old_mask.exclude_cols(move.src_start_col, move.col_count);
    next.new_mask.exclude_cols(move.dst_start_col, move.col_count);
    next.found.cols.push_back(LineMove{move.src_start_col, move.dst_start_col, move.col_count, false});
    return next;
  }

  State with_rect_move(const RectBlockMove& rect) {
    State next = state_;
    next.move_ops.push_back(moved_rect_op(ctx_.sheet, rect));
    const std::uint32_t h = rect.src_row_count, w = rect.src_col_count;
    next.old_mask.exclude_rect(rect.src_start_row, h, rect.src_start_col, w);
    next.new_mask.exclude_rect(rect.dst_start_row, h, rect.dst_start_col, w);
    next.old_mask.exclude_rect(rect.dst_start_row, h, rect.dst_start_col, w);
    next.new_mask.exclude_rect(rect.src_start_row, h, rect.src_start_col, w);
    next.found.rects.push_back(rect);
    return next;
  }

  // Cells inserted or deleted with a shift: the shifted cells are one moved
  // rectangle. Where the sheet grew or shrank by the shift, the lines past
  // the shorter side's end hold only shifted cells (the detector found the
  // rest of those lines empty on both sides), so they are left to the move
  // and the other lines pair in place.
  State with_shift(const CellShift& shift) {
    State next = with_rect_move(shift.move);
    // Shifted cells that carry edits may be a plain edit read as a shift:
    // such a report must be the shorter one. A formula that only reads a
    // deleted cell now is no such edit.
    next.shifted = shift.edited == shift.recomputed;
    next.found.shift = shift;
    const std::uint32_t old_lines = shift.down ? old_grid_.nrows() : old_grid_.ncols();
    const std::uint32_t new_lines = shift.down ? new_grid_.nrows() : new_grid_.ncols();
    RegionMask& longer = new_lines > old_lines ? next.new_mask : next.old_mask;
    const std::uint32_t from = std::min(old_lines, new_lines), count = std::max(old_lines, new_lines) - from;
    if (count != 0 && shift.down) longer.exclude_rows(from, count);
    if (count != 0 && !shift.down) longer.exclude_cols(from, count);
    return next;
  }

  // The report with the moves of `next`, held as the candidate. A move that
  // alone disagrees with the report or does not shorten it may still lead
  // to one that does (moved columns whose rows moved too agree only once
  // the rows' move is found), so the rounds go on from every candidate, and
  // the best report that agrees with its moves is the one emitted. With
  // `must_agree` a disagreeing candidate is refused, so that a search with
  // more candidates goes on to the next.
  //
  // A candidate is cut short once it cannot be the report emitted: at its
  // first edit on a move's destination, or (unless it must agree) once it
  // has as many operations as the shortest report so far. Until a candidate
  // agrees, the alignment's report without moves is not computed: the first
  // that agrees bounds it.
  bool evaluate(State next, bool must_agree) {
    if (trials_ >= kMaxTrials) return false;
    ++trials_;
    TrialSink sink(&next.found, best_known_ ? best_.ops.size() : SIZE_MAX, !must_agree);
    Trial trial = run_aside(ctx_, sink, [&](EmitContext& aside) -> Result {
      for (const DiffOp& op : next.move_ops) {
        if (auto r = emit_op(aside, op); !r) return r;
      }
      if (auto r = report_hidden_changes(next, aside); !r) return r;
      const auto [old_places, new_places] = compared_places(next);
      return diff_masked_after_moves(old_grid_, new_grid_, old_view_, new_view_, old_places, new_places, aside,
                                     moved_lines(next.found));
    });
    if (!trial.complete) return false;
    if (must_agree && sink.disagrees()) return false;
    candidate_ = std::move(next);
    candidate_report_ = std::move(trial);
    return true;
  }

  void commit() {
    state_ = std::move(candidate_);
    if (!candidate_report_.eligible) return;
    if (!best_known_) {
      best_known_ = true;
      if (state_.shifted) {
        best_rule_ = kMovesRule;
        best_ = std::move(candidate_report_);
        return;
      }
      // The alignment's report wins ties, so it is kept when it has no more
      // operations than the candidate; but a row that moved carrying its own
      // edits is that one row moved, not a row removed and another added,
      // and there the alignment's must be shorter.
      // Nor do the moved rows' recomputed formulas count against the move:
      // a row added in the alignment's report says their new values too.
      const std::size_t candidate_size = candidate_report_.ops.size();
      const bool edited_rows_moved = std::any_of(state_.found.rows.begin(), state_.found.rows.end(),
                                                 [](const LineMove& m) { return m.edited; });
      std::size_t recomputed = 0;
      for (const LineMove& m : state_.found.rows) recomputed += m.recomputed;
      const std::size_t limit = edited_rows_moved ? candidate_size - std::min(recomputed, candidate_size)
                                                  : candidate_size + 1;
      TrialSink sink(nullptr, limit, true);
      std::string_view alignment_rule;
      Trial alignment = run_aside(ctx_, sink, [&](EmitContext& aside) -> Result {
        auto rule = diff_sheet_aligned(aside, old_view_, new_view_, old_grid_, new_grid_);
        if (!rule) return std::unexpected(rule.error());
        alignment_rule = *rule;
        return {};
      });
      if (!alignment.complete) {
        halted_ = true;
        best_ = std::move(alignment);
        best_rule_ = alignment_rule;
        return;
      }
      best_rule_ = alignment.eligible ? alignment_rule : kMovesRule;
      best_ = alignment.eligible ? std::move(alignment) : std::move(candidate_report_);
      return;
    }
    best_rule_ = kMovesRule;
    best_ = std::move(candidate_report_);
  }

  bool advance(State next) {
    if (!evaluate(std::move(next), false)) return false;
    commit();
    return true;
  }

  // The moved rows, cell by cell. While no column or
  // rectangle is masked the row pairs go through the parallel row
  // comparison; otherwise columns are paired as the cell diff pairs them,
  // so moved columns and rectangles are not compared at the wrong place.
  Result compare_moved_rows(const RowBlockMove& move, const State& state, EmitContext& ctx) {
    std::vector<IndexPair> pairs;
    for (std::uint32_t k = 0; k < move.row_count; ++k) pairs.emplace_back(move.src_start_row + k, move.dst_start_row + k);
    const RegionMask& om = state.old_mask;
    const RegionMask& nm = state.new_mask;
    const bool plain =
        om.excluded_cols.empty() && nm.excluded_cols.empty() && om.excluded_rects.empty() && nm.excluded_rects.empty();
    if (!plain) {
      IndexPairing rows;
      for (const auto& [o, n] : pairs) {
        rows.old_indices.push_back(o);
        rows.new_indices.push_back(n);
      }
      const IndexPairing cols = active_col_pairing(state);
      const auto [old_places, new_places] = compared_places(state);
      return detail::emit_paired_cell_edits(ctx, old_grid_, new_grid_, old_places, new_places, rows, cols, false,
                                            nullptr);
    }
    const std::uint32_t ncols = std::min(old_grid_.ncols(), new_grid_.ncols());
    const std::size_t batch = row_pair_batch_size(ncols);
    // The moved rows' formulas follow them, and those reading other rows (a
    // rate above the table) read them as the cell diff will pair them once
    // the move is masked.
    RegionMask old_rest = om, new_rest = nm;
    old_rest.exclude_rows(move.src_start_row, move.row_count);
    new_rest.exclude_rows(move.dst_start_row, move.row_count);
    std::vector<LineMove> moves = state.found.rows;
    moves.push_back(LineMove{move.src_start_row, move.dst_start_row, move.row_count, true});
    const IndexPairing rows = full_pairing(moves, old_rest.active_rows(), new_rest.active_rows(), old_view_.row_meta,
                                           new_view_.row_meta, config_);
    const CellEquality equality = aligned_equality(ctx, axis_of(rows, old_grid_.nrows()),
                                                   in_place_axis(old_grid_.ncols(), new_grid_.ncols()));
    for (std::size_t begin = 0; begin < pairs.size(); begin += batch) {
      if (ctx.controller.aborted()) break;
      const std::span<const IndexPair> slice =
          std::span<const IndexPair>(pairs).subspan(begin, std::min(batch, pairs.size() - begin));
      for (const RowPairResult& res :
           diff_matched_row_pairs_parallel(old_view_, new_view_, slice, ncols, config_, equality)) {
        if (res.unchanged) continue;
        if (res.replaced) {
          if (auto r = emit_op(ctx, RowReplaced{ctx.sheet, res.new_row}); !r) return r;
        } else if (auto r = emit_cell_edits(ctx, res.old_row, res.new_row, res.diff.cells); !r) {
          return r;
        }
      }
      if (ctx.controller.check_timeout(ctx.warnings)) break;
    }
    return {};
  }

  // The places the cell diff compares. The masks hide both places of a
  // moved rectangle on both sides, so that no later move is read there; but
  // the old cell at its destination's numbers is the one it overwrote, and
  // the new cell at its source's numbers what refilled it, only while no
  // line was added, removed or moved. The cell diff pairs cells through the
  // line maps, so it leaves out only each side's own place of the move (the
  // overwritten cell pairs with the destination, and the source's refill is
  // reported as edited from nothing), and compares every other pair.
  static std::pair<RegionMask, RegionMask> compared_places(const State& state) {
    RegionMask old_places = state.old_mask, new_places = state.new_mask;
    old_places.excluded_rects.clear();
    new_places.excluded_rects.clear();
    for (const RectBlockMove& rect : state.found.rects) {
      old_places.exclude_rect(rect.src_start_row, rect.src_row_count, rect.src_start_col, rect.src_col_count);
      new_places.exclude_rect(rect.dst_start_row, rect.src_row_count, rect.dst_start_col, rect.src_col_count);
    }
    return {std::move(old_places), std::move(new_places)};
  }

  IndexPairing active_col_pairing(const State& state) const {
    const auto o = state.old_mask.active_cols(), n = state.new_mask.active_cols();
    if (o.empty() || n.empty()) return {};
    return pair_index_lists(o, n, column_records(old_view_), column_records(new_view_), config_);
  }

  // The masks hide moved columns and both places of a moved rectangle from
  // the cell diff; what changed there besides the move is reported here.
  // A moved column's formulas are the old ones re-addressed for the moves
  // and the pairing of the other lines; shifted cells are compared with
  // the cells that moved to their places, re-addressed for the shift.
  Result report_hidden_changes(const State& state, EmitContext& ctx) {
    const Found& found = state.found;
    if (found.cols.empty() && found.rects.empty()) return {};
    const IndexPairing rows = full_pairing(found.rows, state.old_mask.active_rows(), state.new_mask.active_rows(),
                                           old_view_.row_meta, new_view_.row_meta, config_);
    const IndexPairing cols = full_pairing(found.cols, state.old_mask.active_cols(), state.new_mask.active_cols(),
                                           column_records(old_view_), column_records(new_view_), config_);
    const CellEquality equality = aligned_equality(ctx, axis_of(rows, old_grid_.nrows()),
                                                   axis_of(cols, old_grid_.ncols()), shifted_band_of(found));
    for (const LineMove& m : found.cols) {
      for (std::size_t i = 0; i < rows.old_indices.size(); ++i) {
        const std::uint32_t old_row = rows.old_indices[i], new_row = rows.new_indices[i];
        for (std::uint32_t k = 0; k < m.count; ++k) {
          if (auto r = edit_if_differs(ctx, old_row, m.src + k, new_row, m.dst + k, equality); !r) return r;
        }
      }
    }
    if (found.rects.empty()) return {};
    if (found.shift) {
      const RectBlockMove& m = found.shift->move;
      for (std::uint32_t i = 0; i < m.src_row_count; ++i) {
        for (std::uint32_t j = 0; j < m.src_col_count; ++j) {
          if (auto r = edit_if_differs(ctx, m.src_start_row + i, m.src_start_col + j, m.dst_start_row + i,
                                       m.dst_start_col + j, equality);
              !r) {
            return r;
          }
        }
      }
    }
    std::unordered_map<std::uint32_t, std::uint32_t> row_old_to_new, row_new_to_old, col_old_to_new, col_new_to_old;
    for (std::size_t i = 0; i < rows.old_indices.size(); ++i) {
      row_old_to_new[rows.old_indices[i]] = rows.new_indices[i];
      row_new_to_old[rows.new_indices[i]] = rows.old_indices[i];
    }
    for (std::size_t i = 0; i < cols.old_indices.size(); ++i) {
      col_old_to_new[cols.old_indices[i]] = cols.new_indices[i];
      col_new_to_old[cols.new_indices[i]] = cols.old_indices[i];
    }
    for (const RectBlockMove& rect : found.rects) {
      // The destination holds the block: what stood there was overwritten
      // by the move. The source was left empty by it: what fills it now is
      // new content, edited from nothing.
      for (std::uint32_t i = 0; i < rect.src_row_count; ++i) {
        for (std::uint32_t j = 0; j < rect.src_col_count; ++j) {
          const std::uint32_t old_row = rect.src_start_row + i, old_col = rect.src_start_col + j;
          const auto n_r = row_old_to_new.find(old_row);
          const auto n_c = col_old_to_new.find(old_col);
          if (n_r == row_old_to_new.end() || n_c == col_old_to_new.end()) continue;
          if (inside_destination(found, n_r->second, n_c->second)) continue;
          const Cell* filled = new_grid_.get_cell(n_r->second, n_c->second);
          if (filled == nullptr || filled->is_empty()) continue;  // left empty
          const auto row_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(n_r->second) - old_row);
          const auto col_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(n_c->second) - old_col);
          if (auto r = emit_cell_edit(ctx, CellAddress{n_r->second, n_c->second}, nullptr, filled, row_shift,
                                      col_shift);
              !r) {
            return r;
          }
        }
      }
    }
    return {};
  }

  Result edit_if_differs(EmitContext& ctx, std::uint32_t old_row, std::uint32_t old_col, std::uint32_t new_row,
                         std::uint32_t new_col, const CellEquality& equality) {
    const PlacedCell o = old_grid_.placed_cell(old_row, old_col);
    const PlacedCell n = new_grid_.placed_cell(new_row, new_col);
    if (!equality.edited(o.cell, n.cell)) return {};
    const auto row_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_row) - old_row);
    const auto col_shift = static_cast<std::int32_t>(static_cast<std::int64_t>(new_col) - old_col);
    return emit_cell_edit(ctx, CellAddress{new_row, new_col}, o.cell, n.cell, row_shift, col_shift);
  }

  const Grid& old_grid_;
  const Grid& new_grid_;
  const GridView& old_view_;
  const GridView& new_view_;
  const DiffConfig& config_;
  EmitContext& ctx_;
  ControllerStop stop_{ctx_};
  State state_;
  Trial best_;
  State candidate_;
  Trial candidate_report_;
  // Whether `best_` holds the shortest report so far; until then it is the
  // alignment's, not yet computed.
  bool best_known_ = false;
  // A time or memory limit cut the alignment's report short: no more rounds.
  bool halted_ = false;
  std::string_view best_rule_;
  int trials_ = 0;
};

}  // namespace

bool move_stage_applies(const Grid& old_grid, const Grid& new_grid, const DiffConfig& config) {
  const std::uint32_t rows = std::max(old_grid.nrows(), new_grid.nrows());
  const std::uint32_t cols = std::max(old_grid.ncols(), new_grid.ncols());
  return !moves_off(config) && rows <= config.move_detection_max_rows &&
         cols <= config.move_detection_max_cols;
}

namespace {

// Rows sampled before columns are hashed for moves: where columns only
// changed places, each row holds the same cells in another order.
constexpr std::uint32_t kSampledRows = 8;

std::vector<std::uint64_t> sorted_cell_hashes(const Grid& grid, std::uint32_t row) {
  std::vector<std::uint64_t> out;
  unsigned char bytes[kMaxCellSignatureBytes];
  for (std::uint32_t col = 0; col < grid.ncols(); ++col) {
    const Cell* cell = grid.get_cell(row, col);
    if (cell == nullptr || cell->is_empty()) continue;
    out.push_back(XXH3_64bits(bytes, cell_signature_bytes(*cell, grid.formula_form(row, col, *cell), bytes)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the sampled rows (the first, the last and some between) hold the
// same cells on both sides, in any order.
bool rows_hold_the_same_cells(const Grid& old_grid, const Grid& new_grid) {
  const std::uint32_t nrows = old_grid.nrows();
  for (std::uint32_t k = 0; k < kSampledRows; ++k) {
    const auto row = static_cast<std::uint32_t>(std::uint64_t{nrows - 1} * k / (kSampledRows - 1));
    if (sorted_cell_hashes(old_grid, row) != sorted_cell_hashes(new_grid, row)) return false;
  }
  return true;
}

}  // namespace

bool tall_column_moves_apply(const Grid& old_grid, const Grid& new_grid, const DiffConfig& config) {
  return !moves_off(config) && old_grid.nrows() == new_grid.nrows() && old_grid.ncols() == new_grid.ncols() &&
         old_grid.nrows() > config.move_detection_max_rows && old_grid.nrows() <= config.max_align_rows &&
         rows_hold_the_same_cells(old_grid, new_grid);
}

std::optional<SheetPlan> tall_column_moves_plan(EmitContext& ctx, const GridView& old_view, const GridView& new_view) {
  std::optional<AlignmentResult> cols = detect_column_block_moves(old_view, new_view, ctx.config);
  if (!cols) return std::nullopt;
  // Signatures hold a formula by its form: a moved formula that no longer
  // points where it did is one edit, which the plan's cell pass reports
  // (it compares every cell pair re-addressed through the moves), not a
  // reason to read the whole sheet position by position.
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  return aligned_columns_plan("moved-columns", *cols, old_grid, new_grid);
}

std::expected<std::string_view, DiffError> diff_sheet_with_moves(const Grid& old_grid, const Grid& new_grid, const GridView& old_view,
                             const GridView& new_view, EmitContext& ctx) {
  return MoveStage(old_grid, new_grid, old_view, new_view, ctx).run();
}

}  // namespace gridlark
