#include "core/src/align/alignment/sequence_alignment.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include "core/src/align/alignment/anchor_chain.h"
#include "core/src/align/alignment/assembly.h"
#include "core/src/align/alignment/move_extraction.h"
#include "core/src/align/alignment/reordered_rows.h"
#include "core/src/align/alignment/repeated_block_move.h"
#include "core/src/align/alignment/runs.h"
#include "core/src/align/grid_view/column_merge.h"
#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/diff/config_modes.h"
#include "core/src/model/workbook/cells_equal.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

bool same_signatures(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  return old_records.size() == new_records.size() &&
         std::equal(old_records.begin(), old_records.end(), new_records.begin(),
                    [](const RowMeta& o, const RowMeta& n) { return o.signature == n.signature; });
}

// Counted on the pool: a tall sheet's records are two passes of 32 MiB
// before any anchor is looked for.
std::size_t count_runs(std::span<const RowMeta> records) {
  if (records.empty()) return 0;
  constexpr std::size_t kRecordsPerTask = std::size_t{1} << 16;
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(1, records.size(), kRecordsPerTask), std::size_t{1},
      [&](const tbb::blocked_range<std::size_t>& range, std::size_t runs) {
        for (std::size_t p = range.begin(); p != range.end(); ++p) {
          runs += records[p].signature != records[p - 1].signature;
        }
        return runs;
      },
      std::plus<>());
}

// Pairs the first min(len) records of two runs of one signature; the rest of
// the longer run is deleted or inserted.
void align_run_pair(const SignatureRun& old_run, const SignatureRun& new_run, AlignmentResult& result) {
  const std::uint32_t m = std::min(old_run.len, new_run.len);
  for (std::uint32_t k = 0; k < m; ++k) result.matched.emplace_back(old_run.start + k, new_run.start + k);
  for (std::uint32_t k = m; k < old_run.len; ++k) result.deleted.push_back(old_run.start + k);
  for (std::uint32_t k = m; k < new_run.len; ++k) result.inserted.push_back(new_run.start + k);
}

// Run i of old against run i of new while the signatures agree; none when
// they part.
std::optional<AlignmentResult> align_by_runs(const std::vector<SignatureRun>& old_runs,
                                             const std::vector<SignatureRun>& new_runs) {
  AlignmentResult result;
  const std::size_t common = std::min(old_runs.size(), new_runs.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (old_runs[i].signature != new_runs[i].signature) return std::nullopt;
    align_run_pair(old_runs[i], new_runs[i], result);
  }
  for (std::size_t i = common; i < old_runs.size(); ++i) {
    for (std::uint32_t k = 0; k < old_runs[i].len; ++k) result.deleted.push_back(old_runs[i].start + k);
  }
  for (std::size_t i = common; i < new_runs.size(); ++i) {
    for (std::uint32_t k = 0; k < new_runs[i].len; ++k) result.inserted.push_back(new_runs[i].start + k);
  }
  std::sort(result.matched.begin(), result.matched.end());
  std::sort(result.inserted.begin(), result.inserted.end());
  std::sort(result.deleted.begin(), result.deleted.end());
  return result;
}

// The runs of records paired run by run: between the records equal at both
// ends (paired in place) where the runs there agree; otherwise from the top,
// where that pairs no fewer records than the two ends hold. A run of equal
// records with one edited inside pairs from the top alone only as far as
// the edit, which would leave the edit at the run's foot and the rows
// below it shifted: there the general road pairs around the edit. None
// when neither reading holds.
std::optional<AlignmentResult> align_runs(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  const std::size_t shorter = std::min(old_records.size(), new_records.size());
  std::size_t head = 0;
  while (head < shorter && old_records[head].signature == new_records[head].signature) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head &&
         old_records[old_records.size() - 1 - tail].signature == new_records[new_records.size() - 1 - tail].signature) {
    ++tail;
  }
  std::optional<AlignmentResult> between =
      align_by_runs(compress_runs(old_records.subspan(head, old_records.size() - head - tail)),
                    compress_runs(new_records.subspan(head, new_records.size() - head - tail)));
  if (between) {
    for (std::size_t p = 0; p < head; ++p) between->matched.emplace_back(old_records[p].index, new_records[p].index);
    for (std::size_t k = 0; k < tail; ++k) {
      between->matched.emplace_back(old_records[old_records.size() - 1 - k].index,
                                    new_records[new_records.size() - 1 - k].index);
    }
    std::sort(between->matched.begin(), between->matched.end());
    return between;
  }
  std::optional<AlignmentResult> from_top = align_by_runs(compress_runs(old_records), compress_runs(new_records));
  if (from_top && from_top->matched.size() < head + tail) return std::nullopt;
  return from_top;
}

// Rows whose unique contents mostly sit off the chain were reordered (a sort,
// a shuffle): each is matched by content where it is (reordered_rows.h), so
// the blocks between the chain's anchors say nothing and are not assembled.
bool rows_reordered(std::size_t chain_size, std::size_t anchor_count, std::size_t old_count,
                    std::size_t new_count) {
  return 2 * chain_size < anchor_count && 2 * anchor_count >= std::max(old_count, new_count);
}

// Every unique pair matched where it is, every other record one-sided, for
// extract_reordered_rows to complete, from the `anchor_count` unique anchors
// of `counterparts` (unique_counterparts').
AlignmentResult unique_pairs(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                             std::span<const std::uint32_t> counterparts, std::size_t anchor_count) {
  AlignmentResult result;
  std::vector<bool> old_paired(old_records.size(), false), new_paired(new_records.size(), false);
  result.matched.reserve(anchor_count);
  for (std::size_t k = 0; k < counterparts.size(); ++k) {
    if (counterparts[k] == kNoCounterpart) continue;
    const std::uint32_t old_index = counterparts[k], new_index = new_records[k].index;
    old_paired[old_index] = true;
    new_paired[new_index] = true;
    result.matched.emplace_back(old_index, new_index);
  }
  std::sort(result.matched.begin(), result.matched.end());
  for (const RowMeta& r : old_records) {
    if (!old_paired[r.index]) result.deleted.push_back(r.index);
  }
  for (const RowMeta& r : new_records) {
    if (!new_paired[r.index]) result.inserted.push_back(r.index);
  }
  return result;
}

// The general road; `rows` when the caller goes on to extract reordered rows.
AlignmentResult align_records(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                              const DiffConfig& config, StopCheck* stop, bool rows) {
  if (same_signatures(old_records, new_records)) {
    AlignmentResult result;
    result.matched.reserve(old_records.size());
    for (std::size_t p = 0; p < old_records.size(); ++p) {
      result.matched.emplace_back(old_records[p].index, new_records[p].index);
    }
    return result;
  }

  // Runs are counted first and listed only when a run step can use them:
  // on sheets of distinct rows the lists would be as long as the sheet.
  const std::size_t old_run_count = count_runs(old_records);
  const std::size_t new_run_count = count_runs(new_records);
  if (old_run_count == 1 && new_run_count == 1 && old_records.front().signature == new_records.front().signature) {
    AlignmentResult result;
    align_run_pair(compress_runs(old_records).front(), compress_runs(new_records).front(), result);
    return result;
  }
  if (old_run_count > 0 && new_run_count > 0 &&
      (old_records.size() >= 2 * old_run_count || new_records.size() >= 2 * new_run_count)) {
    if (std::optional<AlignmentResult> by_runs = align_runs(old_records, new_records)) return std::move(*by_runs);
  }

  // The unique anchors (find_unique_anchors') are chained where they stand
  // and only the chain is listed: a tall sheet has an anchor per row, and
  // where rows prove reordered every anchor is a pair instead.
  const std::vector<std::uint32_t> counterparts = unique_counterparts(old_records, new_records);
  const std::vector<std::uint32_t> chain_at = chain_counterparts(counterparts);
  if (rows) {
    const std::size_t anchor_count =
        counterparts.size() - static_cast<std::size_t>(std::ranges::count(counterparts, kNoCounterpart));
    if (rows_reordered(chain_at.size(), anchor_count, old_records.size(), new_records.size())) {
      return unique_pairs(old_records, new_records, counterparts, anchor_count);
    }
  }
  // Filled on the pool: a tall sheet chains an anchor per row.
  std::vector<Anchor> chain(chain_at.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chain_at.size(), std::size_t{1} << 16),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t at = range.begin(); at != range.end(); ++at) {
                        const std::uint32_t k = chain_at[at];
                        chain[at] = {counterparts[k], new_records[k].index};
                      }
                    });
  std::vector<BlockMove> moves;
  if (!moves_off(config)) {
    moves = extract_block_moves(old_records, new_records, chain, config, stop);
  }
  WorkBudget budget(config.alignment_work_budget);
  return assemble_gap(old_records, new_records, std::move(chain), config, 0, moves, stop, &budget);
}

// Whether `rows`, read as more than one move, or as rows removed and added,
// may be one block moved besides rows edited: the sides are as long, and
// the pairs of rows of content unique on both sides (which any reading
// must pair so) stand at no more than the three shifts one move gives
// (none, the block's, and the rows it passed). A quick refusal of the
// search for it: a shuffled table fails it within a few pairs.
// O(n) in the rows; stops at the first refusal.
bool maybe_one_block_moved(const RowAlignment& rows, std::span<const RowMeta> old_meta,
                           std::span<const RowMeta> new_meta) {
  const AlignmentResult& a = rows.alignment;
  if (a.moves.size() + std::min(a.inserted.size(), a.deleted.size()) < 2 ||
      rows.old_signatures.size() != rows.new_signatures.size()) {
    return false;
  }
  std::array<std::int64_t, 3> shifts{};
  std::size_t shift_count = 0;
  for (const auto& [old_row, new_row] : a.matched) {
    if (old_meta[old_row].frequency_class != FrequencyClass::Unique ||
        new_meta[new_row].frequency_class != FrequencyClass::Unique ||
        rows.old_signatures[old_row] != rows.new_signatures[new_row]) {
      continue;
    }
    const std::int64_t shift = std::int64_t{new_row} - old_row;
    if (std::find(shifts.begin(), shifts.begin() + shift_count, shift) != shifts.begin() + shift_count) continue;
    if (shift_count == shifts.size()) return false;
    shifts[shift_count++] = shift;
  }
  return true;
}

// Where an edited row came from: the old row the alignment paired it with,
// or its own place (the alignment may have paired it, or left it
// one-sided, among rows that moved around it).
enum class EditOrigin : std::uint8_t { AsPaired, InPlace };

// The new rows' signatures with each edited row (paired with a differing
// old row, or one-sided and not empty) given the signature of the old row
// it came from by `origin`: the new sheet as it stood before those edits.
// As paired, one-sided rows stay. O(n).
std::vector<u128> edits_undone(const RowAlignment& rows, EditOrigin origin) {
  std::vector<u128> unedited = rows.new_signatures;
  for (const auto& [old_row, new_row] : rows.alignment.matched) {
    if (rows.old_signatures[old_row] == rows.new_signatures[new_row]) continue;
    unedited[new_row] = rows.old_signatures[origin == EditOrigin::AsPaired ? old_row : new_row];
  }
  if (origin == EditOrigin::InPlace) {
    const u128 empty = empty_signature();
    for (const std::uint32_t new_row : rows.alignment.inserted) {
      if (rows.new_signatures[new_row] != empty) unedited[new_row] = rows.old_signatures[new_row];
    }
  }
  return unedited;
}

// Every row paired at its own place.
AlignmentResult in_place(std::uint32_t row_count) {
  AlignmentResult result;
  result.matched.reserve(row_count);
  for (std::uint32_t row = 0; row < row_count; ++row) result.matched.emplace_back(row, row);
  return result;
}

// Cells of two rows that differ at the same column (in value, or in
// holding a formula), or stand on one side only.
std::size_t differing_cells(RowCellsRef old_row, RowCellsRef new_row) {
  std::size_t differing = 0;
  merge_by_column(
      old_row, new_row, [&](ViewCell) { ++differing; }, [&](ViewCell) { ++differing; },
      [&](ViewCell a, ViewCell b) { differing += values_equal(*a.cell, *b.cell) ? 0 : 1; });
  return differing;
}

// About how long a report `a` gives: a line per move and per one-sided
// row, and an edit per differing cell of a pair of differing rows. O(n)
// in the rows, and the cells of the differing pairs.
std::size_t report_length(const AlignmentResult& a, const RowAlignment& rows, const GridView& old_view,
                          const GridView& new_view) {
  std::size_t length = a.moves.size() + a.inserted.size() + a.deleted.size();
  for (const auto& [old_row, new_row] : a.matched) {
    if (rows.old_signatures[old_row] == rows.new_signatures[new_row]) continue;
    length += std::max<std::size_t>(1, differing_cells(old_view.row_cells[old_row], new_view.row_cells[new_row]));
  }
  return length;
}

// The alignment of one block moved (or of none) besides edited rows, when
// it gives a shorter report than the alignment of `rows`; each reading of
// where the edited rows came from is tried. Each try is one search of
// repeated_block_move.h, O(n·64).
std::optional<AlignmentResult> block_move_beside_edits(const RowAlignment& rows, const GridView& old_view,
                                                       const GridView& new_view, StopCheck* stop) {
  const auto row_count = static_cast<std::uint32_t>(rows.old_signatures.size());
  std::optional<std::size_t> current;
  std::vector<u128> tried;
  for (const EditOrigin origin : {EditOrigin::AsPaired, EditOrigin::InPlace}) {
    if (stop_requested(stop)) break;
    std::vector<u128> unedited = edits_undone(rows, origin);
    if (unedited == tried) continue;
    std::optional<AlignmentResult> candidate;
    if (unedited == rows.old_signatures) {
      candidate = in_place(row_count);
    } else if (const std::optional<BlockMove> block = find_repeated_block_move(rows.old_signatures, unedited, stop)) {
      candidate = alignment_of_block_move(row_count, *block);
    }
    if (candidate) {
      if (!current) current = report_length(rows.alignment, rows, old_view, new_view);
      if (report_length(*candidate, rows, old_view, new_view) < *current) return candidate;
    }
    tried = std::move(unedited);
  }
  return std::nullopt;
}

std::vector<u128> signatures_of(std::span<const RowMeta> records) {
  std::vector<u128> signatures;
  signatures.reserve(records.size());
  for (const RowMeta& m : records) signatures.push_back(m.signature);
  return signatures;
}

}  // namespace

AlignmentResult align_sequences(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                const DiffConfig& config, StopCheck* stop) {
  return align_records(old_records, new_records, config, stop, false);
}

RowAlignment align_rows(const GridView& old_view, const GridView& new_view, const DiffConfig& config,
                        StopCheck* stop) {
  RowAlignment result;
  const bool moves = !moves_off(config);
  // The copies are written on the pool while the alignment runs here: on a
  // tall sheet they are 32 MiB of fresh memory, and most of the alignment
  // is one thread's work.
  tbb::task_group copies;
  copies.run([&] { result.old_signatures = signatures_of(old_view.row_meta); });
  copies.run([&] { result.new_signatures = signatures_of(new_view.row_meta); });
  result.alignment = align_records(old_view.row_meta, new_view.row_meta, config, stop, moves);
  copies.wait();
  if (moves) {
    const ReorderedRowCells cells{old_view.row_cells, new_view.row_cells};
    extract_reordered_rows(result.alignment, result.old_signatures, result.new_signatures, stop, &cells);
    // Read as more than one move, or as rows removed and added, rows of
    // repeated content may be one block moved besides a few edited rows:
    // then that one move and those edits are the report, where shorter.
    // Past the time limit the rows stay as read: each try below costs O(n).
    if (!stop_requested(stop) && maybe_one_block_moved(result, old_view.row_meta, new_view.row_meta)) {
      if (std::optional<AlignmentResult> block = block_move_beside_edits(result, old_view, new_view, stop)) {
        result.alignment = std::move(*block);
      }
    }
  }
  return result;
}

}  // namespace gridlark
