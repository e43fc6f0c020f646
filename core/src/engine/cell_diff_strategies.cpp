#include "core/src/engine/cell_diff_strategies.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/src/align/alignment/alignment_refinement.h"
#include "core/src/align/alignment/same_place_pairing.h"
#include "core/src/align/alignment/sequence_alignment.h"
#include "core/src/align/column_alignment/column_alignment.h"
#include "core/src/align/column_alignment/joint_alignment.h"
#include "core/src/align/column_alignment/lone_moved_row.h"
#include "core/src/align/column_alignment/moved_columns.h"
#include "core/src/diff/config_modes.h"
#include "core/src/engine/controller_stop.h"
#include "core/src/engine/plan_emit.h"
#include "core/src/engine/shifted_columns.h"
#include "core/src/engine/unlike_pairs.h"
#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// What the rules read: the sheet pair and its row alignment, and what
// several rules ask, each computed once on first use. Every answer depends
// on the pair alone, never on which rule asked first.
class RouteFacts {
 public:
  RouteFacts(EmitContext& ctx, const GridView& old_view, const GridView& new_view, RowAlignment rows)
      : ctx_(ctx), old_view_(old_view), new_view_(new_view), old_grid_(*old_view.grid), new_grid_(*new_view.grid),
        rows_(std::move(rows)) {
    // Rows whose content sits elsewhere are moves already (align_rows), so
    // that no such row is paired at the same place and taken for an edited one.
    ControllerStop stop(ctx);
    paired_in_place_ = pair_rows_in_place(rows_.alignment, old_view, new_view, ctx.pool, ctx.config, &stop);
    if (moves_off(ctx.config)) {
      refine_alignment(old_grid_, new_grid_, rows_.alignment, rows_.old_signatures, rows_.new_signatures);
    }
  }

  const Grid& old_grid() const { return old_grid_; }
  const Grid& new_grid() const { return new_grid_; }
  // The row alignment as paired at one place (and refined with moves off).
  const AlignmentResult& rows() const { return rows_.alignment; }
  bool one_sided() const { return !rows().inserted.empty() || !rows().deleted.empty(); }
  bool same_width() const { return old_grid_.ncols() == new_grid_.ncols(); }
  bool mostly_unpaired() const {
    return 2 * rows().matched.size() < std::min(old_view_.row_meta.size(), new_view_.row_meta.size());
  }

  bool untrustworthy() {
    if (!untrustworthy_) {
      untrustworthy_ = alignment_untrustworthy(old_grid_, new_grid_, rows(), ctx_.config, rows_.old_signatures,
                                               rows_.new_signatures, paired_in_place_);
    }
    return *untrustworthy_;
  }

  // The rows as reported: each pair of unlike rows at one place read as the
  // removed and the added row it is.
  const AlignmentResult& reported_rows() {
    if (!reported_) {
      reported_ = rows();
      dissolve_unlike_pairs(ctx_, old_view_, new_view_, rows_.old_signatures, rows_.new_signatures, *reported_);
    }
    return *reported_;
  }
  // reported_rows() for the plan that ends the rules, moved out rather than
  // copied (a tall sheet's pairs are 8 MiB, and the row alignment another
  // 8): once a rule gives a plan no rule reads these facts again.
  AlignmentResult take_reported_rows() {
    if (reported_) return std::move(*reported_);
    AlignmentResult reported = std::move(rows_.alignment);
    dissolve_unlike_pairs(ctx_, old_view_, new_view_, rows_.old_signatures, rows_.new_signatures, reported);
    return reported;
  }
  // The length of the report of reported_rows().
  std::uint64_t reported_length() {
    if (!reported_length_) reported_length_ = row_report_length(ctx_, old_view_, new_view_, reported_rows());
    return *reported_length_;
  }
  bool reported_columns_shifted() {
    if (!reported_shifted_) reported_shifted_ = columns_shifted(reported_rows());
    return *reported_shifted_;
  }

  // Rows paired beside inserted or deleted ones may all differ in the same
  // few columns: columns that changed places, told apart by their cells row
  // by row where their contents alone (words of one list) do not.
  bool columns_shifted(const AlignmentResult& paired) {
    return same_width() &&
           same_columns_differ(ctx_, old_view_, new_view_, rows_.old_signatures, rows_.new_signatures, paired);
  }
  // That reading, kept where its report is shorter than the row-aligned one,
  // whose length `known` gives when it was counted already.
  std::optional<JointAlignment> columns_moved_among(const AlignmentResult& paired,
                                                    std::optional<std::uint64_t> known = std::nullopt) {
    std::optional<JointAlignment> moved = columns_moved_over_paired_rows(ctx_, old_view_, new_view_, paired);
    if (!moved) return std::nullopt;
    const std::uint64_t enough = known ? *known : row_report_length(ctx_, old_view_, new_view_, paired);
    if (joint_report_length(ctx_, old_grid_, new_grid_, *moved, enough) >= enough) return std::nullopt;
    return moved;
  }
  // The length of `joint`'s report, counted up to `enough`.
  std::uint64_t joint_length(const JointAlignment& joint, std::uint64_t enough = kUnbounded) {
    return joint_report_length(ctx_, old_grid_, new_grid_, joint, enough);
  }
  bool shorter(const JointAlignment& joint, std::uint64_t enough) { return joint_length(joint, enough) < enough; }

  // Rows and columns aligned together: a column inserted or deleted changes
  // every row's signature.
  const std::optional<JointAlignment>& joint() {
    if (!joint_tried_) {
      joint_tried_ = true;
      joint_ = align_rows_and_columns(old_view_, new_view_, ctx_.config, ctx_.pool);
      if (joint_) {
        dissolve_unlike_pairs_across_columns(ctx_, old_view_, new_view_, *joint_);
        // Rows moved on the columns paired by content keep no edit; a lone
        // row moved and edited is paired only now, against every column pair
        // (and, as in the move stage, only where edited rows may move).
        if (!moves_off(ctx_.config) && ctx_.config.enable_fuzzy_moves) {
          pair_lone_moved_row(joint_->rows, old_view_, new_view_, joint_->cols.matched, ctx_.pool);
        }
        if (columns_in_place(*joint_, old_grid_.ncols(), new_grid_.ncols()) && columns_shifted(joint_->rows)) {
          if (std::optional<JointAlignment> moved = columns_moved_among(joint_->rows)) joint_ = std::move(moved);
        }
      }
    }
    return joint_;
  }

  // The columns aligned alone; columns removed and added at once in a sheet
  // of one width may be one moved block beside edited columns.
  const std::optional<AlignmentResult>& columns() {
    if (!columns_tried_) {
      columns_tried_ = true;
      columns_ = align_columns(old_view_, new_view_, ctx_.config, ctx_.pool);
      if (!columns_ || (!columns_->inserted.empty() && !columns_->deleted.empty())) {
        if (auto moved = align_moved_column_block(old_view_, new_view_, ctx_.config, ctx_.pool)) {
          columns_ = std::move(moved);
        }
      }
    }
    return columns_;
  }
  std::optional<AlignmentResult> single_column_change() const {
    return align_single_column_change(old_view_, new_view_, ctx_.config);
  }

 private:
  EmitContext& ctx_;
  const GridView& old_view_;
  const GridView& new_view_;
  const Grid& old_grid_;
  const Grid& new_grid_;
  RowAlignment rows_;
  std::vector<IndexPair> paired_in_place_;
  std::optional<bool> untrustworthy_;
  std::optional<AlignmentResult> reported_;
  std::optional<std::uint64_t> reported_length_;
  std::optional<bool> reported_shifted_;
  bool joint_tried_ = false;
  std::optional<JointAlignment> joint_;
  bool columns_tried_ = false;
  std::optional<AlignmentResult> columns_;
};

using Plan = std::optional<SheetPlan>;

Plan joint_plan_of(RouteFacts& f, const JointAlignment& joint) {
  return joint_plan({}, joint, f.old_grid(), f.new_grid());
}
Plan joint_if_found(RouteFacts& f) {
  if (!f.joint()) return std::nullopt;
  return joint_plan_of(f, *f.joint());
}
// Ends the rules: the rows are taken from the facts.
Plan reported_rows_plan(RouteFacts& f) {
  return aligned_rows_plan({}, f.take_reported_rows(), f.old_grid(), f.new_grid());
}
Plan positional_plan(RouteFacts& f) { return in_place_plan({}, CellPass::InPlaceViews, f.old_grid(), f.new_grid()); }

// Where the rows alone do not align, a column moved in a sheet of one width
// may be what changed them all.
bool rows_unpaired(RouteFacts& f) { return f.one_sided() && f.rows().matched.empty(); }
Plan unpaired_rows_joint(RouteFacts& f) { return rows_unpaired(f) ? joint_if_found(f) : std::nullopt; }
Plan unpaired_rows_positional(RouteFacts& f) { return rows_unpaired(f) ? positional_plan(f) : std::nullopt; }

Plan weak_rows_joint(RouteFacts& f) { return f.untrustworthy() ? joint_if_found(f) : std::nullopt; }
Plan weak_rows_moved_columns(RouteFacts& f) {
  if (!f.untrustworthy() || !f.columns_shifted(f.rows())) return std::nullopt;
  std::optional<JointAlignment> moved = f.columns_moved_among(f.rows());
  return moved ? joint_plan_of(f, *moved) : std::nullopt;
}
Plan weak_rows_positional(RouteFacts& f) { return f.untrustworthy() ? positional_plan(f) : std::nullopt; }

Plan moved_rows(RouteFacts& f) { return f.rows().moves.empty() ? std::nullopt : reported_rows_plan(f); }

// Every row paired, the widths differing: a column alignment alone cannot
// tell a column whose formulas now read #REF! from a column added; the
// joint one pairs it with its old self.
Plan widths_differ_joint(RouteFacts& f) {
  return f.one_sided() || f.same_width() ? std::nullopt : joint_if_found(f);
}

// Rows paired at one place over inserted and deleted columns leave every
// column differing from its old self: columns paired by content tell the
// rows, where that report is the shorter.
Plan columns_by_content_joint(RouteFacts& f) {
  if (f.one_sided() || !f.same_width()) return std::nullopt;
  const std::optional<AlignmentResult>& columns = f.columns();
  if (!columns || columns->inserted.empty() || columns->deleted.empty() || !f.joint()) return std::nullopt;
  const JointAlignment in_place{f.rows(), *columns};
  const std::uint64_t enough = f.joint_length(in_place);
  return f.shorter(*f.joint(), enough) ? joint_plan_of(f, *f.joint()) : std::nullopt;
}

Plan aligned_columns(RouteFacts& f) {
  if (f.one_sided()) return std::nullopt;
  std::optional<AlignmentResult> columns = f.columns() ? f.columns() : f.single_column_change();
  if (!columns) return std::nullopt;
  return aligned_columns_plan({}, *columns, f.old_grid(), f.new_grid());
}

Plan rows_in_place(RouteFacts& f) {
  const AlignmentResult& a = f.rows();
  if (f.one_sided() || f.old_grid().nrows() != f.new_grid().nrows() || a.matched.size() != f.old_grid().nrows()) {
    return std::nullopt;
  }
  const bool in_place =
      std::all_of(a.matched.begin(), a.matched.end(), [](const IndexPair& p) { return p.first == p.second; });
  return in_place ? reported_rows_plan(f) : std::nullopt;
}

// Most rows left unpaired, or the widths differing: a moved or inserted
// column may be what changed them.
Plan mostly_unpaired_joint(RouteFacts& f) {
  if (!f.one_sided() || (!f.mostly_unpaired() && f.same_width())) return std::nullopt;
  return joint_if_found(f);
}

Plan aligned_rows(RouteFacts& f) {
  if (f.one_sided() && !f.mostly_unpaired() && f.same_width()) return std::nullopt;
  return reported_rows_plan(f);
}

// From here the rows are paired beside inserted or deleted ones in a sheet
// of one width, and may all differ in the same few columns: columns that
// changed places, paired by content or by their cells in the rows as paired.
Plan shifted_columns_joint(RouteFacts& f) {
  if (!f.reported_columns_shifted() || !f.joint()) return std::nullopt;
  return f.shorter(*f.joint(), f.reported_length()) ? joint_plan_of(f, *f.joint()) : std::nullopt;
}
Plan shifted_columns_moved(RouteFacts& f) {
  if (!f.reported_columns_shifted()) return std::nullopt;
  std::optional<JointAlignment> moved = f.columns_moved_among(f.reported_rows(), f.reported_length());
  return moved ? joint_plan_of(f, *moved) : std::nullopt;
}

struct Rule {
  std::string_view name;
  Plan (*plan)(RouteFacts&);
};

// In order; the first that gives a plan decides. The last always does.
constexpr Rule kRules[] = {
    {"unpaired-rows-joint", unpaired_rows_joint},
    {"unpaired-rows-positional", unpaired_rows_positional},
    {"weak-rows-joint", weak_rows_joint},
    {"weak-rows-moved-columns", weak_rows_moved_columns},
    {"weak-rows-positional", weak_rows_positional},
    {"moved-rows", moved_rows},
    {"widths-differ-joint", widths_differ_joint},
    {"columns-by-content-joint", columns_by_content_joint},
    {"aligned-columns", aligned_columns},
    {"rows-in-place", rows_in_place},
    {"mostly-unpaired-joint", mostly_unpaired_joint},
    {"aligned-rows", aligned_rows},
    {"shifted-columns-joint", shifted_columns_joint},
    {"shifted-columns-moved", shifted_columns_moved},
    {"aligned-rows-beside-one-sided", reported_rows_plan},
};

SheetPlan first_rule(RouteFacts& facts) {
  for (const Rule& rule : kRules) {
    if (Plan plan = rule.plan(facts)) {
      plan->rule = rule.name;
      return std::move(*plan);
    }
  }
  GL_CHECK(false, "the last alignment rule always applies");
  return {};
}

}  // namespace

std::expected<std::string_view, DiffError> diff_sheet_aligned(EmitContext& ctx, const GridView& old_view,
                                                              const GridView& new_view, const Grid& old_grid,
                                                              const Grid& new_grid) {
  ControllerStop stop(ctx);
  RouteFacts facts(ctx, old_view, new_view, align_rows(old_view, new_view, ctx.config, &stop));
  const SheetPlan plan = first_rule(facts);
  if (auto r = emit_plan(ctx, {old_grid, new_grid, &old_view, &new_view}, plan); !r) return std::unexpected(r.error());
  return plan.rule;
}

}  // namespace gridlark
