/*
 * Lines up the old and new rows and columns of each sheet in a diff report, so that both versions
 * can be shown in one view, and writes the result out. build_sheet_alignments gathers the sheet
 * names and sizes, align_sheet sorts a sheet's operations into edits per axis, and build_alignment
 * merges the two index ranges under those edits. A sheet whose view is too large, or whose edits
 * do not fit its sizes, gets a skip reason in place of its entries.
 */
#include "ui_payload/src/alignment/sheet_alignment.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/src/model/common/saturating.h"
#include "ui_payload/src/snapshot/sheet_groups.h"
#include "ui_payload/src/snapshot/snapshot_sizes.h"

namespace gridlark {
namespace {

// The caps apply to the merged view, not to either sheet: 6000 rows all deleted and 6000 others
// inserted make a view of 12000 and are skipped. A view of exactly the cap is still built.
constexpr std::uint32_t kMaxAlignedRows = 10000;
constexpr std::uint32_t kMaxAlignedCols = 200;

// Maps the `count` indices from `start` (the end stopping at the largest
// index) to `id`; a later move replaces an earlier one.
void map_block(std::unordered_map<std::uint32_t, std::string>& map, std::uint32_t start, std::uint32_t count,
               const std::string& id) {
  // Without saturation a block near the largest index would wrap to a small end and map nothing.
  const std::uint32_t end = saturating_add(start, count);
  for (std::uint32_t i = start; i < end; ++i) map.insert_or_assign(i, id);
}

// |set ∪ keys(map)|, stopping at the largest index.
std::uint32_t union_size(const std::unordered_set<std::uint32_t>& set,
                         const std::unordered_map<std::uint32_t, std::string>& map) {
  // An index in both counts once, because build_alignment emits one entry for it: {3, 4} with keys
  // {4, 5} gives 3. The 64-bit sum cannot wrap before the cast.
  std::uint64_t size = set.size();
  for (const auto& [index, id] : map) {
    if (!set.contains(index)) ++size;
  }
  return saturating_cast<std::uint32_t>(size);
}

// The counts of one axis before any entry is built. It is consistent when the same number of
// indices remains on both sides once inserts, deletes and moves are taken out.
struct AxisShape {
  std::uint32_t inserted = 0;  // I
  std::uint32_t deleted = 0;   // D
  bool consistent = false;
  std::uint32_t view_size = 0;
};

AxisShape shape_of(std::uint32_t old_count, std::uint32_t new_count, const AxisEdits& edits) {
  AxisShape shape;
  shape.inserted = union_size(edits.inserted, edits.move_destinations);
  shape.deleted = union_size(edits.deleted, edits.move_sources);
  // The two size tests come first so that the unsigned subtractions cannot wrap. With 10 old and
  // 11 new rows, 2 inserted and 1 deleted, 9 remain on each side.
  shape.consistent = new_count >= shape.inserted && old_count >= shape.deleted &&
                     old_count - shape.deleted == new_count - shape.inserted;
  // Both sums agree when the axis is consistent: 10 + 2 and 11 + 1 both give 12. Otherwise the
  // larger one is held against the cap, and saturation keeps a huge sum from wrapping to one below
  // it.
  shape.view_size = std::max(saturating_add(old_count, shape.inserted), saturating_add(new_count, shape.deleted));
  return shape;
}

// Records a move on both sides under one id, so that its source and destination entries can be
// paired: 2 rows from 4 to 9 become "r:4+2->9". An empty move leaves no trace.
void add_move(std::vector<AlignmentMove>& moves, AxisEdits& edits, char axis, std::uint32_t src,
              std::uint32_t count, std::uint32_t dst) {
  if (count == 0) return;
  std::string id = fmt::format("{}:{}+{}->{}", axis, src, count, dst);
  map_block(edits.move_sources, src, count, id);
  map_block(edits.move_destinations, dst, count, id);
  moves.push_back(AlignmentMove{.id = std::move(id), .axis = axis == 'r' ? "row" : "col",
                                .src_start = src, .dst_start = dst, .count = count});
}

SheetAlignment align_sheet(std::string name, std::span<const DiffOp* const> ops, SheetSize old_size,
                           SheetSize new_size) {
  SheetAlignment alignment{.sheet = std::move(name)};
  AxisEdits rows;
  AxisEdits cols;
  for (const DiffOp* op : ops) {
    if (const auto* added = std::get_if<RowAdded>(op)) {
      rows.inserted.insert(added->row_idx);
    } else if (const auto* removed = std::get_if<RowRemoved>(op)) {
      rows.deleted.insert(removed->row_idx);
    } else if (const auto* col_added = std::get_if<ColumnAdded>(op)) {
      cols.inserted.insert(col_added->col_idx);
    } else if (const auto* col_removed = std::get_if<ColumnRemoved>(op)) {
      cols.deleted.insert(col_removed->col_idx);
    } else if (const auto* moved = std::get_if<BlockMovedRows>(op)) {
      add_move(alignment.moves, rows, 'r', moved->src_start_row, moved->row_count, moved->dst_start_row);
    } else if (const auto* moved_cols = std::get_if<BlockMovedColumns>(op)) {
      add_move(alignment.moves, cols, 'c', moved_cols->src_start_col, moved_cols->col_count,
               moved_cols->dst_start_col);
    }
  }
  const AxisShape row_shape = shape_of(old_size.rows, new_size.rows, rows);
  const AxisShape col_shape = shape_of(old_size.cols, new_size.cols, cols);
  // The checks run before any entries are built, so an oversized sheet costs no lists. The first
  // one that fails gives the reason: rows, then columns, then consistency.
  if (row_shape.view_size > kMaxAlignedRows) {
    alignment.skip_reason =
        fmt::format("Preview disabled: sheet has {} rows (cap is {}).", row_shape.view_size, kMaxAlignedRows);
  } else if (col_shape.view_size > kMaxAlignedCols) {
    alignment.skip_reason =
        fmt::format("Preview disabled: sheet has {} columns (cap is {}).", col_shape.view_size, kMaxAlignedCols);
  } else if (!row_shape.consistent || !col_shape.consistent) {
    alignment.skip_reason = "Preview disabled: alignment inconsistent.";
  } else {
    alignment.rows = build_alignment(old_size.rows, new_size.rows, rows).entries;
    alignment.cols = build_alignment(old_size.cols, new_size.cols, cols).entries;
  }
  // A skipped sheet keeps the moves collected above; only its row and column entries stay empty.
  alignment.skipped = alignment.skip_reason.has_value();
  return alignment;
}

void write_optional_index(PrettyWriter& w, std::string_view key, std::optional<std::uint32_t> index) {
  w.key(key);
  // Writes null for a missing side, so both keys are present in every entry.
  index ? w.u64(*index) : w.null();
}

}  // namespace

std::string_view alignment_kind_name(AlignmentKind kind) {
  switch (kind) {
    case AlignmentKind::Match:
      return "match";
    case AlignmentKind::Insert:
      return "insert";
    case AlignmentKind::Delete:
      return "delete";
    case AlignmentKind::MoveSrc:
      return "move_src";
    case AlignmentKind::MoveDst:
      return "move_dst";
  }
  // Reached only by a value outside the enumeration.
  return "match";
}

// Walks the old indices with `k` and the new ones with `i`, and each pass advances at least one of
// them. New-side edits go first: with 3 rows on each side, new row 1 inserted and old row 1
// deleted, the entries are match 0/0, insert 1, delete 1, match 2/2. It also runs on inconsistent
// edits, where leftover indices become inserts or deletes, and reports that in `consistent`.
AxisAlignment build_alignment(std::uint32_t old_count, std::uint32_t new_count, const AxisEdits& edits) {
  AxisAlignment result;
  result.consistent = shape_of(old_count, new_count, edits).consistent;
  std::uint32_t k = 0;
  std::uint32_t i = 0;
  while (k < old_count || i < new_count) {
    if (i < new_count) {
      // Moves are looked up before plain inserts, so an index listed as both is shown as moved.
      if (const auto moved = edits.move_destinations.find(i); moved != edits.move_destinations.end()) {
        result.entries.push_back({std::nullopt, i++, AlignmentKind::MoveDst, moved->second});
        continue;
      }
      if (edits.inserted.contains(i) || k >= old_count) {
        result.entries.push_back({std::nullopt, i++, AlignmentKind::Insert, std::nullopt});
        continue;
      }
    }
    // Here `k` is below old_count: with the old side used up, a remaining new index was taken as
    // an insert above.
    if (const auto moved = edits.move_sources.find(k); moved != edits.move_sources.end()) {
      result.entries.push_back({k++, std::nullopt, AlignmentKind::MoveSrc, moved->second});
    } else if (edits.deleted.contains(k) || i >= new_count) {
      result.entries.push_back({k++, std::nullopt, AlignmentKind::Delete, std::nullopt});
    } else {
      result.entries.push_back({k++, i++, AlignmentKind::Match, std::nullopt});
    }
  }
  return result;
}

std::vector<SheetAlignment> build_sheet_alignments(const DiffReport& report,
                                                   const std::vector<SheetSnapshot>& old_sheets,
                                                   const std::vector<SheetSnapshot>& new_sheets) {
  const SheetOpGroups groups = sheet_op_groups(report);
  std::map<std::string, std::string, std::less<>> renamed_from;  // new name -> old name
  for (const DiffOp& op : report.ops) {
    if (const auto* renamed = std::get_if<SheetRenamed>(&op)) {
      renamed_from.insert_or_assign(std::string(sheet_name_in(report.strings, renamed->sheet)),
                                    std::string(sheet_name_in(report.strings, renamed->from)));
    }
  }
  // Old names of renamed sheets, left out below so that a sheet renamed from "Jan" to "Feb" is not
  // listed a second time under "Jan". The name still appears if a new sheet or a group of
  // operations carries it.
  std::set<std::string, std::less<>> old_names;
  for (const auto& [to, from] : renamed_from) old_names.insert(from);

  // std::string orders by unsigned bytes, a proper prefix first.
  std::set<std::string, std::less<>> names;
  for (const auto& [name, ops] : groups) names.insert(name);
  for (const SheetSnapshot& s : new_sheets) names.insert(s.name);
  for (const SheetSnapshot& s : old_sheets) {
    if (!old_names.contains(s.name)) names.insert(s.name);
  }

  const SnapshotSizes old_sizes(old_sheets);
  const SnapshotSizes new_sizes(new_sheets);
  std::vector<SheetAlignment> alignments;
  alignments.reserve(names.size());
  for (const std::string& name : names) {
    SheetSize old_size = old_sizes.of(name);
    // An old sheet of the same name takes precedence; only without one is the size looked up under
    // the name the sheet had before its rename.
    if (!old_sizes.has(name)) {
      if (const auto renamed = renamed_from.find(name); renamed != renamed_from.end()) {
        old_size = old_sizes.of(renamed->second);
      }
    }
    alignments.push_back(align_sheet(name, group_of(groups, name), old_size, new_sizes.of(name)));
  }
  return alignments;
}

void write_alignment_entries_field(PrettyWriter& w, std::string_view key, const std::vector<AlignmentEntry>& entries) {
  w.key(key);
  w.open_array();
  for (const AlignmentEntry& entry : entries) {
    w.element();
    w.open_object();
    write_optional_index(w, "old", entry.old_index);
    write_optional_index(w, "new", entry.new_index);
    w.key("kind");
    w.literal(alignment_kind_name(entry.kind));
    // Unlike the two indices, the move id is left out altogether when there is none.
    if (entry.move_id) w.write_string_field("move_id", *entry.move_id);
    w.close_object();
  }
  w.close_array();
}

void write_alignments_field(PrettyWriter& w, const std::vector<SheetAlignment>& alignments) {
  w.key("alignments");
  w.open_array();
  for (const SheetAlignment& alignment : alignments) {
    w.element();
    w.open_object();
    w.write_string_field("sheet", alignment.sheet);
    write_alignment_entries_field(w, "rows", alignment.rows);
    write_alignment_entries_field(w, "cols", alignment.cols);
    w.key("moves");
    w.open_array();
    for (const AlignmentMove& move : alignment.moves) {
      w.element();
      w.open_object();
      w.write_string_field("id", move.id);
      w.write_string_field("axis", move.axis);
      w.write_u32_field("src_start", move.src_start);
      w.write_u32_field("dst_start", move.dst_start);
      w.write_u32_field("count", move.count);
      w.close_object();
    }
    w.close_array();
    w.write_bool_field("skipped", alignment.skipped);
    if (alignment.skip_reason) w.write_string_field("skip_reason", *alignment.skip_reason);
    w.close_object();
  }
  w.close_array();
}

}  // namespace gridlark
