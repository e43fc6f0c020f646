// Which old row or column stands beside which new one in a side-by-side
// view of a changed sheet, derived from the report's row, column and block
// move operations and the sizes of the two snapshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/src/diff/diff_report.h"
#include "core/src/output/json/pretty_json.h"
#include "ui_payload/src/snapshot/sheet_snapshot.h"

namespace gridlark {

enum class AlignmentKind : std::uint8_t { Match, Insert, Delete, MoveSrc, MoveDst };

// "match", "insert", "delete", "move_src", "move_dst".
std::string_view alignment_kind_name(AlignmentKind kind);

struct AlignmentEntry {
  std::optional<std::uint32_t> old_index;
  std::optional<std::uint32_t> new_index;
  AlignmentKind kind = AlignmentKind::Match;
  std::optional<std::string> move_id;  // move_src and move_dst only
};

struct AlignmentMove {
  std::string id;    // "r:{src}+{count}->{dst}" or "c:..."
  std::string axis;  // "row" or "col"
  std::uint32_t src_start = 0;
  std::uint32_t dst_start = 0;
  std::uint32_t count = 0;  // never 0
};

struct SheetAlignment {
  std::string sheet;
  std::vector<AlignmentEntry> rows;  // empty when skipped
  std::vector<AlignmentEntry> cols;
  std::vector<AlignmentMove> moves;  // report order, kept when skipped
  bool skipped = false;
  std::optional<std::string> skip_reason;
};

// The edits of one axis of a sheet.
struct AxisEdits {
  std::unordered_set<std::uint32_t> inserted;  // new-side indices
  std::unordered_set<std::uint32_t> deleted;   // old-side indices
  std::unordered_map<std::uint32_t, std::string> move_sources;       // old index -> move id
  std::unordered_map<std::uint32_t, std::string> move_destinations;  // new index -> move id
};

struct AxisAlignment {
  std::vector<AlignmentEntry> entries;
  bool consistent = false;  // the edits add up to the two counts
};

// One axis: a walk over both counts that places moved-in and inserted new
// indices first, then moved-away and deleted old ones, and matches the rest
// in order.
[[nodiscard]] AxisAlignment build_alignment(std::uint32_t old_count, std::uint32_t new_count,
                                            const AxisEdits& edits);

// One alignment per sheet named by an operation group, a new snapshot or an
// old snapshot not renamed away, sorted by the bytes of the name. A renamed
// sheet takes its old sizes from the snapshot of its old name.
[[nodiscard]] std::vector<SheetAlignment> build_sheet_alignments(const DiffReport& report,
                                                                 const std::vector<SheetSnapshot>& old_sheets,
                                                                 const std::vector<SheetSnapshot>& new_sheets);

// `key` ("rows" or "cols"): the entries in the indented form.
void write_alignment_entries_field(PrettyWriter& w, std::string_view key, const std::vector<AlignmentEntry>& entries);

// "alignments": [...], "[]" when empty.
void write_alignments_field(PrettyWriter& w, const std::vector<SheetAlignment>& alignments);

}  // namespace gridlark
