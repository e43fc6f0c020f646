#include "core/src/readers/grid_parser/worksheet_scanner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <fmt/format.h>

#include "core/src/model/common/check.h"
#include "core/src/model/common/saturating.h"

#include "core/src/model/common/utf8.h"
#include "core/src/model/workbook/formula_form.h"
#include "core/src/readers/grid_parser/cell_text.h"
#include "core/src/readers/grid_parser/grid_builder.h"
#include "core/src/readers/grid_parser/row_chunks.h"
#include "core/src/readers/grid_parser/shared_formulas.h"
#include "core/src/readers/xml/element_stack.h"
#include "core/src/readers/xml/entity_decoder.h"
#include "core/src/readers/xml/markup_compatibility.h"
#include "core/src/readers/xml/markup_lexer.h"
#include "core/src/readers/xml/root_tracker.h"

namespace gridlark {
namespace {

using xml::Markup;
using xml::npos;
using xml::TagFault;
using xml::TagToken;

// An attribute value used as text. The view points into the bytes unless
// it needed decoding, in which case it points into `scratch`.
std::expected<std::string_view, GridParseError> attribute_text(std::string_view bytes,
                                                               std::size_t p,
                                                               std::string_view raw,
                                                               bool always_check_utf8,
                                                               const char* utf8_message,
                                                               std::string& scratch) {
  const bool has_amp = xml::find_byte(raw, 0, '&') != npos;
  if (always_check_utf8 || has_amp) {
    if (auto bad = utf8_error(raw)) return xml_failure(bytes, p, fmt::format("{}{}", utf8_message, *bad));
  }
  if (!has_amp) return raw;
  scratch.clear();
  if (auto r = decode_entities_append(raw, scratch); !r) return xml_failure(bytes, p, r.error().message);
  return std::string_view(scratch);
}

// find_attribute for several names in one pass: each gets the value of its
// first occurrence before the first malformed attribute, as a lookup per
// name would.
template <std::size_t N>
void find_attributes(std::string_view bytes, std::size_t from, std::size_t to,
                     const std::array<std::string_view, N>& names, std::array<std::optional<std::string_view>, N>& values) {
  std::size_t q = from;
  std::size_t missing = N;
  while (missing != 0) {
    while (q < to && xml::is_space(bytes[q])) ++q;
    if (q >= to) return;
    const std::size_t name_begin = q;
    while (q < to && !xml::is_space(bytes[q]) && bytes[q] != '/' && bytes[q] != '=' && bytes[q] != '>') {
      ++q;
    }
    if (q == name_begin) return;
    const std::string_view found(bytes.data() + name_begin, q - name_begin);
    while (q < to && xml::is_space(bytes[q])) ++q;
    if (q >= to || bytes[q] != '=') continue;
    ++q;
    while (q < to && xml::is_space(bytes[q])) ++q;
    if (q >= to || (bytes[q] != '"' && bytes[q] != '\'')) return;
    const std::size_t close = xml::find_byte(bytes, q + 1, bytes[q]);
    if (close == npos || close >= to) return;
    for (std::size_t k = 0; k < N; ++k) {
      if (!values[k] && found == names[k]) {
        values[k] = bytes.substr(q + 1, close - q - 1);
        --missing;
      }
    }
    q = close + 1;
  }
}

// find_attribute for "r" and "t" in one pass: each gets its first
// occurrence before the first malformed attribute, as two lookups would.
// Gives whether the search saw every attribute (it did not stop at a
// malformed one, after which an "r" may stand unread).
bool find_cell_attributes(std::string_view bytes, std::size_t from, std::size_t to,
                          std::optional<std::string_view>& r, std::optional<std::string_view>& t) {
  std::size_t q = from;
  while (true) {
    while (q < to && xml::is_space(bytes[q])) ++q;
    if (q >= to) return true;
    const std::size_t name_begin = q;
    while (q < to && !xml::is_space(bytes[q]) && bytes[q] != '/' && bytes[q] != '=' && bytes[q] != '>') {
      ++q;
    }
    if (q == name_begin) {
      // Only the "/" of a self-closing tag may be left.
      for (; q < to; ++q) {
        if (!xml::is_space(bytes[q]) && bytes[q] != '/') return false;
      }
      return true;
    }
    const std::size_t name_len = q - name_begin;
    while (q < to && xml::is_space(bytes[q])) ++q;
    if (q >= to || bytes[q] != '=') continue;
    ++q;
    while (q < to && xml::is_space(bytes[q])) ++q;
    if (q >= to || (bytes[q] != '"' && bytes[q] != '\'')) return false;
    const std::size_t close = xml::find_byte(bytes, q + 1, bytes[q]);
    if (close == npos || close >= to) return false;
    if (name_len == 1) {
      const std::string_view value = bytes.substr(q + 1, close - q - 1);
      if (bytes[name_begin] == 'r' && !r) r = value;
      if (bytes[name_begin] == 't' && !t) t = value;
    }
    q = close + 1;
  }
}

// parse_a1_reference, inlined into the scanner, which reads every cell's address.
[[gnu::always_inline]] inline std::optional<std::pair<std::uint32_t, std::uint32_t>> a1_reference(
    std::string_view text) {
  const std::size_t n = text.size();
  std::size_t k = 0;
  std::uint64_t col = 0;
  for (; k < n; ++k) {
    // Either case: ORing in 0x20 maps exactly the ASCII letters onto a..z.
    const unsigned letter = (static_cast<unsigned char>(text[k]) | 0x20u) - 'a';
    if (letter >= 26) break;
    col = col * 26 + letter + 1;
    if (col > 0xffffffffu) return std::nullopt;
  }
  if (k == 0 || k == n) return std::nullopt;
  std::uint64_t row = 0;
  for (; k < n; ++k) {
    const unsigned digit = static_cast<unsigned char>(text[k]) - static_cast<unsigned>('0');
    if (digit >= 10) return std::nullopt;
    row = row * 10 + digit;
    if (row > 0xffffffffu) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)};
}

class Scanner {
 public:
  Scanner(std::string_view bytes, std::span<const StringId> shared_strings, StringPool& pool,
          bool collect_drawings)
      : b_(bytes), shared_(shared_strings), pool_(pool), collect_drawings_(collect_drawings) {}
  Scanner(const Scanner&) = delete;  // sml_ views prefix_
  ~Scanner() {
    // Only a scan left by an exception still has a cut being taken, which
    // reads this scanner: it ends first, and what it throws goes with it.
    if (!taking_.pending) return;
    try {
      taking_.tasks->wait();
    } catch (...) {
    }
  }

  // What a scanner of one piece of rows (see take_row_chunks) hands back:
  // the row numbers and cells in the order it met them, and where a cell
  // without "r" would go after it. `decided` is false when the piece
  // depends on more than its own bytes, the state it started in and the
  // shared formulas before it.
  using PlacedCell = GridBuilder::Entry;
  // A cell of a shared formula whose group has no first cell in the piece:
  // it is filled from the groups before the piece when the piece is
  // joined, after the piece's first `before` texts are.
  struct PendingFill {
    std::size_t cell;  // in `cells`
    std::string si;
    std::uint32_t row;
    std::uint32_t col;
    StringId before;
  };
  struct ChunkLog {
    std::vector<std::uint32_t> rows;
    std::vector<PlacedCell> cells;
    std::optional<std::uint32_t> row;
    std::optional<std::uint32_t> next_col;
    bool decided = true;
    // The texts the piece interned, in the order it met them; the cells
    // that hold ids of them (with whether the value does, besides the
    // formula); the fills left to the join, the piece's own groups.
    std::unique_ptr<StringPool> pool;
    std::vector<std::string_view> texts;  // its texts in id order
    std::vector<std::pair<std::size_t, bool>> pooled_cells;
    std::vector<PendingFill> fills;
    // What the join found for them: the fills' formulas, their texts kept
    // in the piece's pool until the piece's texts are interned; then the
    // ids of the piece's texts in the scan's pool and of the fills'
    // formulas, which its cells take when they are taken (relabel_joined).
    std::vector<std::optional<SharedFormulas::Filled>> fills_found;
    std::vector<StringId> renumbered;
    std::vector<std::optional<StringId>> fill_formulas;
    SharedFormulas groups;
    std::vector<std::uint64_t> forms;  // known_forms_ of the piece, by its pool's ids
    std::size_t bytes = 0;              // of the part, in the piece
    bool any_formula = false;
    bool joined = false;  // while its cut was scanned
    // Whether it began groups, whose texts its pool holds until the groups
    // move to the scan's pool.
    bool began_groups = false;
    // Whether each cell's address comes after the one before it; the
    // largest column and the non-empty cells.
    bool ascending = true;
    std::uint32_t max_col = 0;
    std::uint64_t filled = 0;
  };

  // A scanner of the piece `bytes` of rows, in the state `serial` is in at
  // the piece's start (inside sheetData, between rows), interning into the
  // log's pool of its own, which the join reads in order.
  Scanner(const Scanner& serial, std::string_view bytes, ChunkLog& log)
      : b_(bytes),
        shared_(serial.shared_),
        pool_(*log.pool),
        collect_drawings_(serial.collect_drawings_),
        root_(serial.root_),
        open_(serial.open_),
        row_(std::nullopt),
        next_col_(std::nullopt),
        row_seen_(true),
        prefix_(serial.prefix_),
        compat_(serial.compat_),
        shared_formulas_(&serial.shared_formulas_),
        chunk_(&log) {
    sml_.prefix = prefix_;
  }

  std::expected<ParsedWorksheet, GridParseError> run() {
    std::size_t q = 0;
    part_size_ = b_.size();
    builder_.set_part_size(b_.size());
    while (true) {
      builder_.set_bytes_seen(q);
      auto next = step(q);
      if (!next) return std::unexpected(next.error());
      if (*next == kEnd) break;
      q = *next;
    }
    if (const char* bad = root_.at_end()) return xml_failure(b_, b_.size(), bad);
    return finish();
  }

  // The same scan over the part as the stream yields it (see windowed_scan.h).
  std::expected<ParsedWorksheet, StreamScanError> run_streamed(PartStream& part,
                                                               const StreamScanOptions& options) {
    part_size_ = part.size();
    builder_.set_part_size(part.size());
    auto scanned = scan_windowed(
        part, options,
        [&](std::string_view window, std::size_t q,
            std::uint64_t offset) -> std::expected<std::size_t, GridParseError> {
          b_ = window;
          window_offset_ = offset;
          if (options.row_chunk_bytes == 0) {
            builder_.set_bytes_seen(offset + q);
            return step(q);
          }
          if (const std::optional<std::size_t> taken = take_row_chunks(q, offset, options.row_chunk_bytes)) {
            if (options.pooled_bytes != nullptr) *options.pooled_bytes += *taken - xml::find_byte(b_, q, '<');
            return *taken;
          }
          settle_take();
          builder_.set_bytes_seen(offset + q);
          auto next = step(q);
          if (next && *next != kEnd) unchunked_ -= std::min(unchunked_, *next - q);
          return next;
        },
        [&](std::string_view window) -> std::expected<void, GridParseError> {
          if (const char* bad = root_.at_end()) return xml_failure(window, window.size(), bad);
          return {};
        });
    settle_take();
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    return finish();
  }

  ParsedWorksheet finish() {
    result_.repeated_cells = duplicates_.repeated_cells();
    result_.repeated_rows = duplicates_.repeated_rows();
    result_.grid = builder_.finish();
    // A sheet of values has no form to compute: skip the pass over its cells.
    if (any_formula_) compute_formula_forms(result_.grid, pool_, known_forms_);
    return std::move(result_);
  }

  static constexpr std::size_t kEnd = npos;

  // Inside sheetData at the start of a piece of rows the pool has scanned
  // and found decided: takes its cells, and those of the decided pieces
  // right after it, and gives the position after them. None when it takes
  // nothing, and the serial scan reads on. When no piece is ahead and at
  // least two pieces of `chunk_bytes` are in the window, the rows there are
  // first cut and scanned. `offset` is the window's place in the part.
  std::optional<std::size_t> take_row_chunks(std::size_t q, std::uint64_t offset,
                                             std::size_t chunk_bytes) {
    if (open_.depth() != 2 || !root_.open() || !sml_.is(open_.top(), "sheetData")) return std::nullopt;
    const std::size_t p = xml::find_byte(b_, q, '<');
    if (p == npos) return std::nullopt;
    // The pieces the serial scan has gone into are its own.
    while (plan_.next < plan_.logs.size() && plan_.starts[plan_.next] < offset + p) ++plan_.next;
    if (plan_.next == plan_.logs.size()) {
      if (!plan_rows(p, offset, chunk_bytes)) return std::nullopt;
      if (plan_.logs.empty()) return static_cast<std::size_t>(taking_.starts.back() - offset);
    }
    settle_take();
    if (plan_.starts[plan_.next] != offset + p) return std::nullopt;
    // The decided pieces from here on follow one another; each is joined
    // after those before it, whose groups its shared formulas may use.
    std::size_t end = plan_.next;
    while (end < plan_.logs.size() && plan_.logs[end].decided &&
           (plan_.logs[end].joined || join_after_serial(plan_.logs[end]))) {
      ++end;
    }
    if (end == plan_.next) return std::nullopt;
    const std::span<ChunkLog> run(plan_.logs.data() + plan_.next, end - plan_.next);
    store_run(run, std::span<const std::uint64_t>(plan_.starts).subspan(plan_.next, run.size() + 1));
    plan_.next = end;
    return static_cast<std::size_t>(plan_.starts[end] - offset);
  }

  // The cells of joined pieces that follow one another, which start at
  // `starts` in the part (and the last ends at its last), as though the
  // serial scan had read them.
  void store_run(std::span<ChunkLog> run, std::span<const std::uint64_t> starts) {
    // The rows through each piece go with the bytes through it: the
    // builder sizes its slots from their rate.
    rows_through_.clear();
    std::uint32_t rows = 0;
    for (const ChunkLog& log : run) {
      rows = std::max(rows, rows_of(log));
      rows_through_.push_back(rows);
    }
    builder_.set_rows_seen(starts[run.size()], rows);
    if (!store_chunks_in_place(run)) {
      for (std::size_t k = 0; k < run.size(); ++k) {
        builder_.set_rows_seen(starts[k + 1], rows_through_[k]);
        take_chunk(run[k]);
      }
    }
  }

  // Cuts the rows from p (a row start tag, or nothing is cut) and scans the
  // pieces on the pool. After a cut that decided nothing the serial scan
  // reads ever longer stretches (up to kMaxUnchunked) before the next, so a
  // sheet of formulas costs little more than its serial scan.
  bool plan_rows(std::size_t p, std::uint64_t offset, std::size_t chunk_bytes) {
    if (unchunked_ > 0 || b_.size() - p < 2 * chunk_bytes) return false;
    row_tag_.assign(1, '<');
    if (!prefix_.empty()) row_tag_.append(prefix_).push_back(':');
    row_tag_.append("row");
    if (!xml::starts_with_at(b_, p, row_tag_)) return false;
    const std::vector<std::size_t> starts = row_chunk_starts(b_, p, row_tag_, chunk_bytes);
    if (starts.size() < 2) {
      // One row longer than a piece: the window is the serial scan's.
      unchunked_ = b_.size() - p;
      return false;
    }
    plan_.logs.clear();
    plan_.logs.resize(starts.size() - 1);
    // The pieces from the first on join as they are done, while the rest
    // are scanned; their groups stay apart from the serial scan's, which
    // the pieces read, until all are done.
    JoinQueue queue;
    queue.done.assign(plan_.logs.size(), 0);
    SharedFormulas run_groups(&shared_formulas_);
    tbb::parallel_for(std::size_t{0}, plan_.logs.size(), [&](std::size_t k) {
      const std::size_t size = starts[k + 1] - starts[k];
      plan_.logs[k].cells.reserve(size / 32);
      plan_.logs[k].bytes = size;
      plan_.logs[k].pool = std::make_unique<StringPool>();
      plan_.logs[k].pool->reserve(texts_at_rate(kPieceRoom * piece_texts_per_byte_, size));
      Scanner piece(*this, b_.substr(starts[k], size), plan_.logs[k]);
      piece.scan_chunk();
      join_in_order(queue, k, run_groups);
    });
    std::size_t piece_texts = 0;
    std::size_t piece_bytes = 0;
    for (const ChunkLog& log : plan_.logs) {
      if (!log.decided) continue;
      piece_texts += log.texts.size();
      piece_bytes += log.bytes;
    }
    if (piece_bytes != 0) piece_texts_per_byte_ = static_cast<double>(piece_texts) / static_cast<double>(piece_bytes);
    plan_.starts.clear();
    for (const std::size_t start : starts) plan_.starts.push_back(offset + start);
    plan_.next = 0;
    if (queue.next == plan_.logs.size()) {
      take_behind(std::move(run_groups));
      failed_stretch_ = 0;
      return true;
    }
    settle_take();
    intern_joined(std::span<ChunkLog>(plan_.logs.data(), queue.next));
    take_joined_groups(std::move(run_groups));
    if (std::ranges::none_of(plan_.logs, &ChunkLog::decided)) {
      failed_stretch_ = std::min(std::max(2 * failed_stretch_, b_.size() - p), kMaxUnchunked);
      unchunked_ = failed_stretch_;
    } else {
      failed_stretch_ = 0;
    }
    return true;
  }

  // One construct from `q`: the position after it, or kEnd when no markup
  // is left.
  std::expected<std::size_t, GridParseError> step(std::size_t q) {
    const std::size_t p = xml::find_byte(b_, q, '<');
    // What a step that failed on a short window declared is declared again.
    compat_.close(open_.depth() + 1);
    if (!root_.open()) [[unlikely]] {
      std::size_t at = 0;
      if (const char* bad = root_.text(b_, q, p == npos ? b_.size() : p, at, window_offset_)) {
        return xml_failure(b_, at, bad);
      }
    }
    if (p == npos) return kEnd;
    if (root_.open() && skip_depth_ == 0) [[likely]] {
      CellStart cell;
      if (const std::size_t end = plain_value_cells(p, cell); end != npos) return end;
      if (cell.gt != 0) return read_cell(p, cell);
    }
    const Markup kind = xml::classify_markup(b_, p);
    if (kind != Markup::Tag) [[unlikely]] {
      if (chunk_) chunk_->decided = false;
      const std::size_t end = xml::construct_end(b_, p, kind);
      if (end == npos) return xml_failure(b_, p, fmt::format("unterminated {}", xml::markup_construct_name(kind)));
      if (const char* bad = root_.construct(kind)) return xml_failure(b_, p, bad);
      return end;
    }
    const bool inside_root = root_.open();
    if (inside_root && skip_depth_ == 0) [[likely]] {
      // Filled in place and read in place: a copy of the record, written
      // field by field and read back whole, stalls the store forwarding.
      CellStart cell;
      if (plain_cell_start(p, cell)) {
        if (sml_.is(open_.top_read(), "sheetData")) [[unlikely]] return misplaced(p, cell.name, open_.top_read());
        return read_cell(p, cell);
      }
      if (b_.size() - p > 1 && b_[p + 1] == '/') {
        if (auto closed = plain_end_tag(p)) return *closed;
      } else if (auto opened = plain_row_start(p)) {
        return *opened;
      }
    }
    TagToken tag;
    switch (xml::lex_tag(b_, p, tag)) {
      case TagFault::Malformed: return xml_failure(b_, p, "malformed XML tag");
      case TagFault::Unterminated: return xml_failure(b_, p, "unterminated XML tag");
      case TagFault::None: break;
    }
    const std::size_t next = tag.gt + 1;
    const std::string_view name = tag.name(b_);
    // The attributes the scanner reads must stand once, or the element reads two ways.
    const bool reads_attributes = !tag.is_end && (sml_.is(name, "c") || sml_.is(name, "row") || sml_.is(name, "dimension") ||
                                                  (collect_drawings_ && xml::local_name(name) == "drawing"));
    auto checked = check_tag_text(b_, p, tag, {}, reads_attributes);
    if (!checked) return std::unexpected(checked.error());
    if (tag.is_end) {
      if (inside_root && !open_.pop(name)) return mismatched_end(p, name, open_.top());
      compat_.close(open_.depth() + 1);
      if (open_.depth() < skip_depth_) skip_depth_ = 0;
      if (const char* bad = root_.end_tag(name)) return xml_failure(b_, p, bad);
      return next;
    }
    const std::size_t depth = open_.depth() + 1;  // of this element
    if (const char* bad = root_.start_tag(name, tag.self_closing)) return xml_failure(b_, p, bad);
    if (inside_root) {
      if (skip_depth_ != 0 || checked->declares || !sml_.own(name)) [[unlikely]] {
        if (pass_element(tag, depth, checked->declares)) return next;
      }
      if (auto bad = check_child(p, name); !bad) return std::unexpected(bad.error());
    }
    if (chunk_ && !sml_.is(name, "row") && !sml_.is(name, "c")) chunk_->decided = false;
    if (!inside_root) {
      // The root fixes the SpreadsheetML prefix for the rest of the part;
      // kept as a copy, since a streamed scan drops bytes it has passed.
      if (xml::local_name(name) == "worksheet" && name.size() > 9) {
        prefix_ = name.substr(0, name.size() - 10);
        sml_.prefix = prefix_;
      }
      if (checked->declares) compat_.declare(b_, tag.name_end, tag.gt, depth);
      if (!tag.self_closing) open_.push(name);
      return next;
    }
    if (!checked->repeated.empty()) [[unlikely]] {
      return xml_failure(b_, p,
                         fmt::format("duplicate attribute '{}' in <{}>", utf8_lossy(checked->repeated), utf8_lossy(name)));
    }
    if (sml_.is(name, "c")) {
      CellStart cell{.name = name, .gt = tag.gt};
      cell.attributes_complete = find_cell_attributes(b_, tag.name_end, tag.gt, cell.r, cell.t);
      cell.r_has_entity = cell.r && xml::find_byte(*cell.r, 0, '&') != npos;
      if (tag.self_closing) {
        pass_empty_cell(cell);
        return next;
      }
      cell.t_has_entity = cell.t && xml::find_byte(*cell.t, 0, '&') != npos;
      return read_cell(p, cell);
    }
    if (!tag.self_closing) open_.push(name);
    if (sml_.is(name, "row")) {
      std::optional<std::string_view> r;
      std::optional<std::string_view> unused;
      const bool complete = find_cell_attributes(b_, tag.name_end, tag.gt, r, unused);
      read_row(r, complete);
    } else if (sml_.is(name, "dimension")) {
      if (auto r = read_dimension(p, tag); !r) return std::unexpected(r.error());
    } else if (collect_drawings_ && xml::local_name(name) == "drawing") {
      if (auto r = read_drawing(p, tag); !r) return std::unexpected(r.error());
    }
    return next;
  }

 private:
  // The whole piece, step by step; any error, and anything that needs the
  // part before the piece or the state of the serial scan other than its
  // shared formulas, leaves it undecided.
  void scan_chunk() {
    std::size_t q = 0;
    while (chunk_->decided) {
      auto next = step(q);
      if (!next) {
        chunk_->decided = false;
      } else if (*next == kEnd) {
        break;
      } else {
        q = *next;
      }
    }
    // It must end between rows, as it began (it opens nothing but rows).
    if (open_.depth() != 2 || !sml_.is(open_.top(), "sheetData") || chunk_->rows.empty()) {
      chunk_->decided = false;
    }
    if (!chunk_->decided) {
      // Its cells and texts are the serial scan's to read again.
      *chunk_ = ChunkLog();
      chunk_->decided = false;
      return;
    }
    chunk_->row = row_;
    chunk_->next_col = next_col_;
    chunk_->groups = std::move(shared_formulas_);
    chunk_->forms = std::move(known_forms_);
    chunk_->any_formula = any_formula_;
    // Listed here, on the thread pool, for the join to intern in runs.
    const TextsView texts = pool_.texts();
    chunk_->texts.reserve(texts.size());
    for (const std::string_view text : texts) chunk_->texts.push_back(text);
  }

  // Joins a decided piece to the shared formulas before it, as the serial
  // scan would have read it after them: makes the formulas of its cells
  // whose shared formula's group began before the piece, their texts
  // interned into the piece's own pool for now, and takes its groups, their
  // texts still the piece's. Its texts get their ids in intern_joined.
  // False, with nothing done, when a group it filled from began again
  // since it was cut or the budget for filling might not cover the piece's
  // fills. `groups` are the shared formulas before the piece: those of the
  // pieces joined while the cut is scanned over the serial scan's.
  static bool join_chunk_groups(ChunkLog& log, SharedFormulas& groups) {
    std::uint64_t cost = log.groups.spent();
    for (const PendingFill& fill : log.fills) cost += groups.fill_cost(fill.si, fill.row, fill.col).value_or(0);
    if (!groups.still_holds_groups_of(log.groups) || cost > groups.budget()) {
      log.decided = false;
      return false;
    }
    log.fills_found.assign(log.fills.size(), std::nullopt);
    for (std::size_t k = 0; k < log.fills.size(); ++k) {
      const PendingFill& fill = log.fills[k];
      log.fills_found[k] = groups.formula_at(fill.si, fill.row, fill.col, *log.pool);
      if (!log.fills_found[k]) continue;
      if (log.cells[fill.cell].cell.is_empty()) ++log.filled;
      log.any_formula = true;
    }
    log.began_groups = !log.groups.empty();
    groups.take_later(std::move(log.groups), [](std::string_view text) { return text; });
    return true;
  }

  // Calls on_text(id) for each of a joined piece's texts and on_fill(k) for
  // each fill that made a formula, in the order the serial scan would have
  // interned them: a fill after the piece's first `before` texts.
  template <class OnText, class OnFill>
  static void each_joined_text(const ChunkLog& log, OnText&& on_text, OnFill&& on_fill) {
    std::size_t next_fill = 0;
    for (StringId id = 1;; ++id) {
      for (; next_fill < log.fills.size() && log.fills[next_fill].before == id; ++next_fill) {
        if (log.fills_found[next_fill]) on_fill(next_fill);
      }
      if (id >= log.texts.size()) break;
      on_text(id);
    }
  }

  // Gives the texts of joined pieces that follow one another, and their
  // fills' formulas, their ids in the scan's pool: one run for them all,
  // as interning them piece by piece in order would number them, so that a
  // cut of many short pieces is long enough to be interned on the thread
  // pool rather than one piece after another. Then records their known
  // forms. The pieces list their shares of the run and take their ids on
  // the thread pool, each from where its share starts.
  void intern_joined(std::span<ChunkLog> logs) {
    run_starts_.clear();
    std::size_t texts = 0;
    std::size_t bytes = 0;
    bool any_form = false;
    for (ChunkLog& log : logs) {
      run_starts_.push_back(texts);
      texts += log.texts.size() - 1 + static_cast<std::size_t>(std::ranges::count_if(
                                          log.fills_found, [](const auto& found) { return found.has_value(); }));
      bytes += log.bytes;
      any_form |= !log.forms.empty() || !log.fills.empty();
      any_formula_ |= log.any_formula;
    }
    run_texts_.resize(texts);
    run_ids_.resize(texts);
    tbb::parallel_for(std::size_t{0}, logs.size(), [&](std::size_t j) {
      const ChunkLog& log = logs[j];
      std::size_t at = run_starts_[j];
      each_joined_text(
          log, [&](StringId id) { run_texts_[at++] = log.texts[id]; },
          [&](std::size_t k) { run_texts_[at++] = log.pool->resolve(log.fills_found[k]->id); });
    });
    pool_.intern_each(run_texts_, run_ids_);
    if (any_form && known_forms_.size() < pool_.size()) {
      // Sized once for the run: its texts' ids are below the pool's size.
      if (known_forms_.capacity() < pool_.size()) reserve_known_forms(texts, bytes);
      known_forms_.resize(pool_.size());
    }
    tbb::parallel_for(std::size_t{0}, logs.size(), [&](std::size_t j) {
      ChunkLog& log = logs[j];
      std::size_t at = run_starts_[j];
      log.renumbered.assign(log.texts.size(), 0);
      log.fill_formulas.assign(log.fills.size(), std::nullopt);
      // Pieces that hold the same text record the same form for it.
      const auto record = [&](StringId to, std::uint64_t form) {
        if (form != 0) std::atomic_ref<std::uint64_t>(known_forms_[to]).store(form, std::memory_order_relaxed);
      };
      each_joined_text(
          log,
          [&](StringId id) {
            const StringId to = run_ids_[at++];
            log.renumbered[id] = to;
            if (id < log.forms.size()) record(to, log.forms[id]);
          },
          [&](std::size_t k) {
            const StringId to = run_ids_[at++];
            log.fill_formulas[k] = to;
            record(to, log.fills_found[k]->form);
          });
    });
  }

  // The groups of joined pieces, taken after those of the serial scan once
  // their texts are interned: each is a text of its piece, so the scan's
  // pool holds it.
  void take_joined_groups(SharedFormulas&& joined) {
    const std::size_t held = pool_.size();
    shared_formulas_.take_later(std::move(joined),
                                [&](std::string_view text) { return pool_.resolve(pool_.intern(text)); });
    GL_CHECK(pool_.size() == held, "a joined group's text was never interned");
  }

  // A decided piece joined alone, right after the serial scan: its groups,
  // its texts and then its groups taken.
  bool join_after_serial(ChunkLog& log) {
    SharedFormulas joined(&shared_formulas_);
    if (!join_chunk_groups(log, joined)) return false;
    intern_joined(std::span<ChunkLog>(&log, 1));
    take_joined_groups(std::move(joined));
    return true;
  }

  // A joined piece's cells given the ids its join found: those of the
  // scan's pool for its own texts, and the formulas of its fills. Done as
  // its cells are taken, on the thread pool when they are stored in place,
  // so that the joins, which follow one another, only intern; the piece's
  // pool goes here too, as freeing its blocks is no short step either,
  // unless its groups' texts are still there (they go with the log).
  static void relabel_joined(ChunkLog& log) {
    for (const auto& [index, value] : log.pooled_cells) {
      Cell& cell = log.cells[index].cell;
      if (value) {
        const CellValue v = *cell.value();
        cell.set_value(v.kind == ValueKind::Text ? CellValue::of_text(log.renumbered[v.id])
                                                 : CellValue::of_error(log.renumbered[v.id]));
      }
      if (const auto formula = cell.formula()) cell.set_formula(log.renumbered[*formula]);
    }
    for (std::size_t k = 0; k < log.fills.size(); ++k) {
      if (log.fill_formulas[k]) log.cells[log.fills[k].cell].cell.set_formula(*log.fill_formulas[k]);
    }
    log.renumbered = {};
    log.pooled_cells = {};
    log.fills = {};
    log.fill_formulas = {};
    log.fills_found = {};
    log.texts = {};
    if (!log.began_groups) log.pool.reset();
    log.forms = {};
  }

  // The pieces of a cut joined in order while it is scanned: the thread
  // that finishes the next piece to join joins it, and any done after it,
  // while the rest are scanned. Joining touches neither the scan's pool nor
  // its grid, which the cut before may still be taking (see take_behind).
  struct JoinQueue {
    std::mutex mutex;
    std::vector<char> done;
    std::size_t next = 0;
    bool joining = false;
    bool stopped = false;  // a piece failed or would not join
  };

  void join_in_order(JoinQueue& queue, std::size_t k, SharedFormulas& run_groups) {
    std::unique_lock lock(queue.mutex);
    queue.done[k] = 1;
    if (queue.joining) return;
    queue.joining = true;
    while (!queue.stopped && queue.next < queue.done.size() && queue.done[queue.next] != 0) {
      ChunkLog& log = plan_.logs[queue.next];
      lock.unlock();
      const bool joined = log.decided && join_chunk_groups(log, run_groups);
      lock.lock();
      if (!joined) {
        queue.stopped = true;
        break;
      }
      log.joined = true;
      ++queue.next;
    }
    queue.joining = false;
  }

  // A cut whose pieces all joined, taken while the serial scan reads on and
  // the next cut is scanned: its groups now, with their texts still in the
  // pieces' pools, which the next cut's pieces and joins read; its texts
  // interned and its cells stored on the thread pool, once the cut before
  // is taken. Until settle_take, only the joins and the pieces' scans may
  // run: they read the groups and the scan's state at a cut, and touch
  // neither the scan's pool, its grid, its known forms nor its duplicates.
  void take_behind(SharedFormulas&& run_groups) {
    settle_take();
    taking_.groups_from = shared_formulas_.version();
    shared_formulas_.take_later(std::move(run_groups), [](std::string_view text) { return text; });
    taking_.logs = std::move(plan_.logs);
    taking_.starts = std::move(plan_.starts);
    plan_.logs.clear();
    plan_.starts.clear();
    plan_.next = 0;
    if (!taking_.tasks) taking_.tasks = std::make_unique<tbb::task_group>();
    taking_.pending = true;
    // The texts the rest of the part holds at this cut's rate: the pool's
    // index grows once to hold them all, not doubling step by step, once a
    // quarter of them are in (and not at all when they never come).
    const std::size_t later = texts_at_rate(piece_texts_per_byte_, part_size_ - taking_.starts.back());
    taking_.tasks->run([this, later] {
      const std::span<ChunkLog> run(taking_.logs);
      std::size_t texts = 0;
      for (const ChunkLog& log : run) texts += log.texts.size() + log.fills.size();
      pool_.expect(texts + later);
      intern_joined(run);
      store_run(run, taking_.starts);
    });
  }

  // Waits for the cut take_behind is taking, and moves its groups' texts to
  // the scan's pool, where each is, before the pieces' pools go.
  void settle_take() {
    if (!taking_.pending) return;
    taking_.tasks->wait();
    taking_.pending = false;
    const std::size_t held = pool_.size();
    shared_formulas_.rebase_since(taking_.groups_from,
                                  [&](std::string_view text) { return pool_.resolve(pool_.intern(text)); });
    GL_CHECK(pool_.size() == held, "a joined group's text was never interned");
    taking_.logs.clear();
    taking_.starts.clear();
  }

  // Decided pieces whose cells come in address order, each after every cell
  // before it, inside the grid's slots, as an ordinary sheet's rows do:
  // their cells go into their rows on the pool, a piece each, as taking
  // them one by one would store them. False, with nothing taken, otherwise.
  bool store_chunks_in_place(std::span<ChunkLog> run) {
    std::optional<std::uint64_t> first, last;
    std::uint32_t max_row = 0, max_col = 0;
    std::uint64_t handed = 0, filled = 0;
    for (const ChunkLog& log : run) {
      if (!log.ascending) return false;
      if (log.cells.empty()) continue;
      const std::uint64_t front = DuplicateAddresses::address_key(log.cells.front().row, log.cells.front().col);
      if (last && front <= *last) return false;
      if (!first) first = front;
      last = DuplicateAddresses::address_key(log.cells.back().row, log.cells.back().col);
      max_row = std::max(max_row, log.cells.back().row);
      max_col = std::max(max_col, log.max_col);
      handed += log.cells.size();
      filled += log.filled;
    }
    if (!first) return false;
    builder_.expect_run(max_row, max_col, handed, filled);
    if (!builder_.prepare_slots_through(max_row, max_col)) return false;
    if (!duplicates_.note_ascending(*first, *last)) return false;
    tbb::parallel_for(std::size_t{0}, run.size(), [&](std::size_t k) {
      relabel_joined(run[k]);
      builder_.store_ascending(run[k].cells);
    });
    builder_.note_stored(handed, filled, max_row, max_col);
    for (ChunkLog& log : run) {
      for (const std::uint32_t row : log.rows) duplicates_.note_row(row);
      log.cells = {};
    }
    row_ = run.back().row;
    next_col_ = run.back().next_col;
    row_seen_ = true;
    return true;
  }

  // One more than the largest row of a piece's cells, or 0 without any.
  static std::uint32_t rows_of(const ChunkLog& log) {
    if (log.cells.empty()) return 0;
    std::uint32_t max_row = log.cells.back().row;
    if (!log.ascending) {
      for (const PlacedCell& placed : log.cells) max_row = std::max(max_row, placed.row);
    }
    return saturating_add(max_row, 1);
  }

  // A decided piece's cells, as though the serial scan had read them.
  void take_chunk(ChunkLog& log) {
    relabel_joined(log);
    for (const std::uint32_t row : log.rows) duplicates_.note_row(row);
    for (const PlacedCell& placed : log.cells) {
      duplicates_.note_cell(placed.row, placed.col,
                            [&](std::vector<std::uint64_t>& keys) { builder_.append_addresses(keys); });
      builder_.add_cell(placed.row, placed.col, placed.cell);
    }
    row_ = log.row;
    next_col_ = log.next_col;
    row_seen_ = true;
    log.cells = {};
  }

  // A start tag inside the root at `depth` that markup compatibility may
  // concern: below a skipped element (nothing is read there, but it must
  // still nest), with declarations, or not of the sheet's namespace. True
  // when it is passed: skipped, or read through.
  [[gnu::noinline]] bool pass_element(const TagToken& tag, std::size_t depth, bool declares) {
    const std::string_view name = tag.name(b_);
    if (skip_depth_ != 0) {
      if (!tag.self_closing) open_.push(name);
      return true;
    }
    if (declares) {
      if (chunk_) chunk_->decided = false;
      compat_.declare(b_, tag.name_end, tag.gt, depth);
    }
    if (sml_.own(name)) return false;
    const xml::CompatRole role = compat_.role(name, depth);
    if (role == xml::CompatRole::Read) return false;
    if (chunk_) chunk_->decided = false;
    if (tag.self_closing) {
      compat_.close(depth);
      return true;
    }
    open_.push(name, role == xml::CompatRole::ReadThrough);
    if (role == xml::CompatRole::Skip) skip_depth_ = depth;
    return true;
  }

  // The children of sheetData and of a row hold the cells: anything there
  // that is not a row (in sheetData), or a cell or extLst (in a row), is
  // damage, and stepping over it would drop cells silently.
  std::expected<void, GridParseError> check_child(std::size_t p, std::string_view name) const {
    const std::string_view parent = open_.top_read();
    if (sml_.is(parent, "sheetData")) {
      if (!sml_.is(name, "row")) [[unlikely]] return misplaced(p, name, parent);
    } else if (sml_.is(parent, "row")) {
      if (!sml_.is(name, "c") && !sml_.is(name, "extLst")) [[unlikely]] return misplaced(p, name, parent);
    }
    return {};
  }

  std::unexpected<GridParseError> misplaced(std::size_t p, std::string_view name, std::string_view parent) const {
    return xml_failure(b_, p, fmt::format("unexpected element <{}> in <{}>", utf8_lossy(name),
                                          utf8_lossy(parent)));
  }

  std::unexpected<GridParseError> mismatched_end(std::size_t p, std::string_view name,
                                                 std::string_view open) const {
    if (open.empty()) return xml_failure(b_, p, fmt::format("unexpected end tag </{}>", utf8_lossy(name)));
    return xml_failure(b_, p, fmt::format("end tag </{}> does not match <{}>", utf8_lossy(name),
                                          utf8_lossy(open)));
  }

  std::expected<void, GridParseError> read_dimension(std::size_t p, const TagToken& tag) {
    if (chunk_) chunk_->decided = false;
    const auto raw = find_attribute(b_, tag.name_end, tag.gt, "ref");
    if (!raw) return {};
    auto text = attribute_text(b_, p, *raw, true, "invalid UTF-8 in dimension: ", scratch_);
    if (!text) return std::unexpected(text.error());
    const std::string_view ref = *text;
    const std::size_t colon = ref.find(':');
    const std::string_view first = ref.substr(0, colon);
    std::string_view second = first;
    if (colon != std::string_view::npos) {
      const std::string_view rest = ref.substr(colon + 1);
      second = rest.substr(0, rest.find(':'));
    }
    const auto a = parse_a1_reference(first);
    const auto z = parse_a1_reference(second);
    if (a && z && z->first >= a->first && z->second >= a->second) {
      builder_.set_dimension(std::pair{z->first - a->first + 1, z->second - a->second + 1});
    } else {
      builder_.set_dimension(std::nullopt);
    }
    return {};
  }

  std::expected<void, GridParseError> read_drawing(std::size_t p, const TagToken& tag) {
    if (chunk_) chunk_->decided = false;
    const auto raw = find_attribute(b_, tag.name_end, tag.gt, "r:id");
    if (!raw) return {};
    auto text = attribute_text(b_, p, *raw, true, "invalid UTF-8 in r:id: ", scratch_);
    if (!text) return std::unexpected(text.error());
    result_.drawing_ids.emplace_back(*text);
    return {};
  }

  // A cell's start tag: its name, its ">" and its first "r" and "t"
  // attributes as written.
  struct CellStart {
    std::string_view name;
    std::size_t gt = 0;
    std::optional<std::string_view> r;
    std::optional<std::string_view> t;
    bool r_has_entity = false;  // an "&" in the value: it needs decoding
    bool t_has_entity = false;
    bool attributes_complete = true;  // no malformed attribute stopped the search
  };

  // The largest zero-based row or column an A1 reference can give.
  static constexpr std::uint32_t kLastIndex = 0xfffffffeu;

  static std::optional<std::uint32_t> after(std::optional<std::uint32_t> index) {
    if (!index || *index >= kLastIndex) return std::nullopt;
    return *index + 1;
  }

  // A row element: "r" is optional, and a row without it is the one after
  // the previous row element (the first is row 1). A row whose number
  // cannot be read leaves its cells without "r" unplaced.
  // `r` is its first "r", `complete` whether the search saw every attribute.
  void read_row(std::optional<std::string_view> r, bool complete) {
    next_col_ = 0;
    if (r) {
      row_ = row_number(*r);
    } else if (!complete) {
      row_ = std::nullopt;
    } else {
      row_ = row_seen_ ? after(row_) : std::optional<std::uint32_t>(0);
    }
    row_seen_ = true;
    if (chunk_) {
      // A row without "r" takes its number from the rows before the piece.
      if (!r) chunk_->decided = false;
      if (row_) chunk_->rows.push_back(*row_);
      return;
    }
    if (row_) duplicates_.note_row(*row_);
  }

  // A row's "r" as a zero-based row, or none.
  std::optional<std::uint32_t> row_number(std::string_view raw) {
    std::string_view text = raw;
    if (xml::find_byte(raw, 0, '&') != npos) {
      scratch_.clear();
      if (!decode_entities_append(raw, scratch_)) return std::nullopt;
      text = scratch_;
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
      if (number > 0xffffffffu) return std::nullopt;
    }
    if (number == 0) return std::nullopt;
    return static_cast<std::uint32_t>(number - 1);
  }

  // A self-closing cell holds nothing, but a cell without "r" after it
  // still comes one column later.
  void pass_empty_cell(const CellStart& cell) {
    if (!cell.r) {
      next_col_ = cell.attributes_complete ? after(next_col_) : std::nullopt;
    } else if (!cell.r_has_entity) {
      if (const auto address = parse_a1_reference(*cell.r)) next_col_ = after(address->second);
    }
  }

  static constexpr std::array<bool, 256> kPlainNameByte = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
      table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.' || c == ':';
    }
    return table;
  }();
  static bool is_plain_name_byte(char c) { return kPlainNameByte[static_cast<unsigned char>(c)]; }

  // The bytes an attribute value is searched for: its closing quote (either
  // kind, checked against the opening one), "&" and "<".
  static constexpr std::array<bool, 256> kValueMark = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'"', '\'', '&', '<'}) table[c] = true;
    return table;
  }();

  // The length of the name at p + 1 when it is `prefix:local` under the
  // sheet's prefix, or `local` under none, or 0. A bare name under a prefix
  // goes the general way, where markup compatibility may skip it.
  std::size_t plain_name_length(std::size_t p, std::string_view local) const {
    const std::size_t left = b_.size() - p - 1;
    const std::size_t q = p + 1;
    if (prefix_.empty() && left >= local.size() && xml::same_name(view(q, local.size()), local)) {
      return local.size();
    }
    const std::size_t n = prefix_.size() + 1 + local.size();
    if (prefix_.empty() || left < n || b_[q + prefix_.size()] != ':' ||
        !xml::same_name(view(q, prefix_.size()), prefix_) ||
        !xml::same_name(view(q + prefix_.size() + 1, local.size()), local)) {
      return 0;
    }
    return n;
  }

  // The attributes of a start tag written plainly, from q (just past its
  // name): only `name="value"` (either quote) separated by white space, then
  // ">", or "/>" where `self_closing` is given. This is what lex_tag,
  // check_tag_text and find_attributes give for such a tag; anything else
  // (and a window that ends first) gives npos and goes the general way: a
  // repeated name, which it refuses, and a name that may declare a namespace
  // or what markup compatibility ignores, which it reads. Otherwise gives
  // the position of ">", with `on_attribute(name, value, has_entity)` called
  // for each attribute as written, and `*self_closing` set when the tag
  // closes itself.
  template <class OnAttribute>
  [[gnu::always_inline]] std::size_t plain_attributes(std::size_t q, bool* self_closing,
                                                      OnAttribute&& on_attribute) const {
    const std::size_t n = b_.size();
    // The names met: one-byte names as bits, a few longer ones as views
    // (left unset past `long_count`: this runs for nearly every row).
    std::uint64_t short_names = 0;
    struct Name {
      const char* data;
      std::size_t size;
    };
    Name long_names[8];
    std::size_t long_count = 0;
    const auto end_of_tag = [&](std::size_t at) -> std::size_t {
      if (b_[at] == '>') return at;
      if (self_closing == nullptr || b_[at] != '/' || at + 1 >= n || b_[at + 1] != '>') return npos;
      *self_closing = true;
      return at + 1;
    };
    while (true) {
      if (q >= n) return npos;
      if (b_[q] == '>' || b_[q] == '/') return end_of_tag(q);
      if (!xml::is_space(b_[q])) return npos;
      while (q < n && xml::is_space(b_[q])) ++q;
      if (q >= n) return npos;
      if (b_[q] == '>' || b_[q] == '/') return end_of_tag(q);
      const std::size_t attribute = q;
      while (q < n && is_plain_name_byte(b_[q])) ++q;
      const std::size_t attribute_len = q - attribute;
      if (attribute_len == 0 || q + 1 >= n || b_[q] != '=' || (b_[q + 1] != '"' && b_[q + 1] != '\'')) {
        return npos;
      }
      const char quote = b_[q + 1];
      std::size_t close = q + 2;
      bool entity = false;
      while (true) {
        while (close < n && !kValueMark[static_cast<unsigned char>(b_[close])]) ++close;
        if (close >= n) return npos;
        if (b_[close] == quote) break;
        if (b_[close] == '<') return npos;  // left to the general way, which refuses it
        entity |= b_[close] == '&';
        ++close;
      }
      const std::string_view name = view(attribute, attribute_len);
      if (attribute_len == 1) {
        const std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned char>(b_[attribute]) & 63u);
        if ((short_names & bit) != 0) return npos;
        short_names |= bit;
      } else {
        if (long_count == std::size(long_names) || name.starts_with("xmlns") ||
            (name.size() > 10 && name.ends_with(":Ignorable"))) {
          return npos;
        }
        for (std::size_t k = 0; k < long_count; ++k) {
          if (xml::same_name(std::string_view(long_names[k].data, long_names[k].size), name)) return npos;
        }
        long_names[long_count++] = Name{name.data(), name.size()};
      }
      on_attribute(name, view(q + 2, close - q - 2), entity);
      q = close + 1;
    }
  }

  // plain_attributes for a cell or row: its first "r" and "t" in `start`.
  [[gnu::always_inline]] std::size_t plain_attributes(std::size_t q, CellStart& start) const {
    return plain_attributes(q, nullptr, [&](std::string_view name, std::string_view value, bool entity) {
      if (name.size() != 1) return;
      if (name[0] == 'r' && !start.r) {
        start.r = value;
        start.r_has_entity = entity;
      }
      if (name[0] == 't' && !start.t) {
        start.t = value;
        start.t_has_entity = entity;
      }
    });
  }

  // The start tag of a cell at p written plainly (see plain_attributes).
  bool plain_cell_start(std::size_t p, CellStart& cell) const {
    const std::size_t name_len = plain_name_length(p, "c");
    if (name_len == 0) return false;
    cell.name = view(p + 1, name_len);
    cell.gt = plain_attributes(p + 1 + name_len, cell);
    return cell.gt != npos;
  }

  // A row's start tag at p written plainly (see plain_attributes), read as
  // the general way reads it: the position after it, or none when it is not
  // plain.
  std::optional<std::expected<std::size_t, GridParseError>> plain_row_start(std::size_t p) {
    const std::size_t name_len = plain_name_length(p, "row");
    if (name_len == 0) return std::nullopt;
    CellStart row;
    const std::size_t gt = plain_attributes(p + 1 + name_len, row);
    if (gt == npos) return std::nullopt;
    const std::string_view name = view(p + 1, name_len);
    if (const char* bad = root_.start_tag(name, false)) return xml_failure(b_, p, bad);
    if (auto bad = check_child(p, name); !bad) return std::unexpected(bad.error());
    open_.push(name);
    read_row(row.r, true);
    return gt + 1;
  }

  // The end tag of the innermost open element at p written plainly, read as
  // the general way reads it: the position after it, or none.
  std::optional<std::expected<std::size_t, GridParseError>> plain_end_tag(std::size_t p) {
    if (open_.empty()) return std::nullopt;
    const std::size_t n = plain_end_tag_length(p, open_.top());
    if (n == 0) return std::nullopt;
    const std::string_view name = view(p + 2, n - 3);
    open_.pop(name);
    compat_.close(open_.depth() + 1);
    if (open_.depth() < skip_depth_) skip_depth_ = 0;
    if (const char* bad = root_.end_tag(name)) return xml_failure(b_, p, bad);
    return p + n;
  }

  std::expected<std::size_t, GridParseError> read_cell(std::size_t p, const CellStart& start) {
    // Field by field: plain_cell_start has just stored them apart, and one
    // wide load of both waits for those stores to drain.
    const std::string_view cell_name(start.name.data(), start.name.size());
    const std::optional<std::string_view>& r = start.r;
    const std::optional<std::string_view>& t = start.t;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    if (r) {
      // Without an entity the value is used as written (attribute_text's
      // own answer), which is nearly every address.
      const bool decoded = start.r_has_entity;
      std::string_view text = *r;
      if (decoded) {
        auto decoded_text = attribute_text(b_, p, *r, false, "invalid UTF-8 in cell address: ", scratch_);
        if (!decoded_text) return std::unexpected(decoded_text.error());
        text = *decoded_text;
      }
      const auto address = a1_reference(text);
      if (!address) {
        return std::unexpected(
            GridParseError::invalid_address(decoded ? std::string(text) : utf8_lossy(*r)));
      }
      row = address->first;
      col = address->second;
    }
    if (!r && start.attributes_complete && row_ && next_col_) {
      row = *row_;
      col = *next_col_;
    }
    CellType type = CellType::Number;
    if (t) {
      std::string_view text = *t;
      if (start.t_has_entity) {
        auto decoded_text = attribute_text(b_, p, *t, false, "invalid UTF-8 in cell type: ", scratch_);
        if (!decoded_text) return std::unexpected(decoded_text.error());
        text = *decoded_text;
      }
      type = cell_type_of(text);
    }
    if (!r && (!start.attributes_complete || !row_ || !next_col_)) {
      return xml_failure(b_, p, "cell missing address");
    }

    Cell cell;  // its value; the formula joins at the end
    std::optional<StringId> formula;
    // The `si` and `ref` of a shared formula's `f`, read whether or not the
    // element is self-closing.
    std::optional<std::string_view> shared_si;
    std::optional<std::string_view> shared_ref;
    // Whether the value is a text of the pool (a shared string's is not),
    // which a piece's join must renumber.
    bool pooled_value = false;
    std::size_t q = start.gt + 1;
    cell_open_.clear();
    // Depths of the cell's elements: the cell's own (open_ does not hold
    // it), and in cell_open_ that of an element being skipped, or 0.
    const std::size_t cell_depth = open_.depth() + 1;
    std::size_t skip = 0;
    bool declared = false;  // a child declared: its siblings go the careful way
    while (true) {
      if (const std::size_t n = cell_open_.empty() ? plain_end_tag_length(q, cell_name) : 0) {
        q += n;
        break;
      }
      const std::size_t lt = xml::find_byte(b_, q, '<');
      if (lt == npos) return xml_failure(b_, b_.size(), "unexpected EOF inside cell");
      const Markup kind = xml::classify_markup(b_, lt);
      if (kind != Markup::Tag) [[unlikely]] {
        const std::size_t end = xml::construct_end(b_, lt, kind);
        if (end == npos) {
          return xml_failure(b_, lt,
                      kind == Markup::Cdata ? std::string("unterminated CDATA inside cell")
                                            : fmt::format("unterminated {} inside cell",
                                                          xml::markup_construct_name(kind)));
        }
        q = end;
        continue;
      }
      if (const std::size_t open = cell_open_.empty() ? plain_value_tag_length(lt) : 0) {
        // Nearly every cell is `<v>number or index</v>`: take it without
        // lexing its tags when the bytes are exactly that.
        const std::string_view v_name = view(lt + 1, open - 2);
        const std::size_t close = xml::find_byte(b_, lt + open, '<');
        CellValue plain;
        if (close != npos && plain_end_tag_length(close, v_name) != 0 &&
            convert_plain_value(view(lt + open, close - lt - open), type, shared_, plain)) {
          cell.set_value(plain);
          pooled_value = false;
          q = close + v_name.size() + 3;
          continue;
        }
      }
      if (cell_open_.empty() && !declared) {
        // A formula cell's `<f>text</f>`, or `<f t="shared" si="0"/>` of a
        // filled one: its start tag read without lexing it.
        FormulaStart f;
        if (common_formula_start(lt, f) || plain_formula_start(lt, f)) {
          if (f.t == "shared") {
            shared_si = f.si;
            shared_ref = f.ref;
          }
          q = f.gt + 1;
          if (f.self_closing) continue;
          auto read = read_formula(q, f.name);
          if (!read) return std::unexpected(read.error());
          formula = read->first;
          q = read->second;
          continue;
        }
      }
      TagToken tag;
      switch (xml::lex_tag(b_, lt, tag)) {
        case TagFault::Malformed: return xml_failure(b_, lt, "malformed XML tag inside cell");
        case TagFault::Unterminated: return xml_failure(b_, lt, "unterminated XML tag inside cell");
        case TagFault::None: break;
      }
      auto checked = check_tag_text(b_, lt, tag, {});
      if (!checked) return std::unexpected(checked.error());
      const std::string_view name = tag.name(b_);
      q = tag.gt + 1;
      if (tag.is_end) {
        if (cell_open_.empty()) {
          if (xml::same_name(name, cell_name)) break;
          return mismatched_end(lt, name, cell_name);
        }
        if (!cell_open_.pop(name)) return mismatched_end(lt, name, cell_open_.top());
        compat_.close(cell_depth + cell_open_.depth() + 1);
        if (cell_open_.depth() < skip) skip = 0;
        continue;
      }
      const std::size_t depth = cell_depth + cell_open_.depth() + 1;
      if (chunk_ && !sml_.is(name, "v") && !sml_.is(name, "f") && !sml_.is(name, "is")) chunk_->decided = false;
      declared |= checked->declares;
      if (skip != 0 || declared || !sml_.own(name) ||
          (!sml_.is(name, "v") && !sml_.is(name, "f") && !sml_.is(name, "is"))) [[unlikely]] {
        auto passed = pass_cell_child(lt, tag, cell_name, checked->declares, depth, skip);
        if (!passed) return std::unexpected(passed.error());
        if (*passed) continue;
      }
      if (sml_.is(name, "f")) {
        std::array<std::optional<std::string_view>, 3> found;
        find_attributes<3>(b_, tag.name_end, tag.gt, {"t", "si", "ref"}, found);
        if (found[0] == "shared") {
          shared_si = found[1];
          shared_ref = found[2];
        }
      }
      if (tag.self_closing) continue;
      if (sml_.is(name, "v")) {
        auto text = read_element_text(b_, q, name, text_buffer_);
        if (!text) return std::unexpected(text.error());
        auto converted = convert_cell_value(*text, type, shared_, pool_, b_, q);
        if (!converted) return std::unexpected(converted.error());
        cell.set_value(*converted);
        pooled_value = type != CellType::SharedString && *converted &&
                       ((*converted)->kind == ValueKind::Text || (*converted)->kind == ValueKind::Error);
        q = text->resume;
      } else if (sml_.is(name, "f")) {
        auto read = read_formula(q, name);
        if (!read) return std::unexpected(read.error());
        formula = read->first;
        q = read->second;
      } else if (sml_.is(name, "is")) {
        auto resume = read_t_text(b_, q, name, sml_, compat_, depth, inline_buffer_);
        if (!resume) return std::unexpected(resume.error());
        cell.set_value(CellValue::of_text(pool_.intern(inline_buffer_)));
        pooled_value = true;
        q = *resume;
      }
    }
    place_read_cell(row, col, cell, formula, shared_si, shared_ref, pooled_value);
    return q;
  }

  // The end of a cell element read, whichever way: the first cell of a
  // shared formula starts its group, another cell of the group takes its
  // formula from it (in a piece, from the join when the group began before
  // the piece), and the cell goes to its place. `formula` is the text of
  // its `f`, `shared_si` and `shared_ref` those of a shared one, and
  // `pooled_value` whether its value is a text of the pool.
  // The optional texts go by reference: a copy, read back in wider words
  // than it was written, stalls the loads.
  [[gnu::always_inline]] void place_read_cell(std::uint32_t row, std::uint32_t col, Cell cell,
                                              std::optional<StringId> formula,
                                              const std::optional<std::string_view>& shared_si,
                                              const std::optional<std::string_view>& shared_ref,
                                              bool pooled_value) {
    if (shared_si) {
      if (formula && *formula != 0) {
        note_form(*formula, shared_formulas_.add_group(*shared_si, pool_.resolve(*formula), row, col, shared_ref));
      } else if (const SharedFormulas::Group* group = shared_formulas_.group_for_fill(*shared_si);
                 chunk_ && group == nullptr) {
        // The group's first cell is before the piece, or nowhere.
        chunk_->fills.push_back(
            PendingFill{chunk_->cells.size(), std::string(*shared_si), row, col, static_cast<StringId>(pool_.size())});
      } else {
        // A fill the serial scan might refuse on its budget, which is spent
        // in document order, is its own to make.
        if (chunk_) {
          const auto cost = SharedFormulas::fill_cost(group, row, col);
          if (cost && *cost > shared_formulas_.budget()) chunk_->decided = false;
        }
        if (auto filled = shared_formulas_.fill(group, row, col, pool_)) {
          formula = filled->id;
          note_form(filled->id, filled->form);
        }
      }
    }
    if (formula) {
      cell.set_formula(*formula);
      any_formula_ = true;
    }
    if (chunk_ && (formula || pooled_value)) chunk_->pooled_cells.emplace_back(chunk_->cells.size(), pooled_value);
    place_cell(row, col, cell);
  }

  // A cell element read whole: into the piece's log, or the grid.
  [[gnu::always_inline]] void place_cell(std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (chunk_) {
      if (!chunk_->cells.empty()) {
        const PlacedCell& before = chunk_->cells.back();
        if (row < before.row || (row == before.row && col <= before.col)) chunk_->ascending = false;
      }
      chunk_->max_col = std::max(chunk_->max_col, col);
      chunk_->filled += cell.is_empty() ? 0 : 1;
      // Written in place: a record built apart and copied whole is read in
      // wider words than its fields were written, which stalls the copy.
      PlacedCell& placed = chunk_->cells.emplace_back();
      placed.row = row;
      placed.col = col;
      placed.cell = cell;
    } else {
      duplicates_.note_cell(row, col, [&](std::vector<std::uint64_t>& keys) { builder_.append_addresses(keys); });
      builder_.add_cell(row, col, cell);
    }
    next_col_ = after(col);
  }

  // The longest cell plain_value_cell reads, besides its names' prefixes:
  // "<c", three attributes (an address of 6 letters and 9 digits, a style
  // of 10 digits, a type), ">", "<v>", the value and "</v></c>".
  static constexpr std::size_t kPlainCellReach = 2 + (4 + 16) + (4 + 11) + (4 + 2) + 1 + 3 +
                                                 detail::kPlainValueReach + 1 + 8;

  // Past the sheet's prefix and its ":" at s, or null when the name there
  // has another (the caller holds the bytes).
  [[gnu::always_inline]] const char* past_prefix(const char* s) const {
    if (!xml::same_name(std::string_view(s, prefix_.size()), prefix_) || s[prefix_.size()] != ':') return nullptr;
    return s + prefix_.size() + 1;
  }

  // Whether the bytes at s are `text` (the caller holds them).
  template <std::size_t N>
  [[gnu::always_inline]] static bool bytes_are(const char* s, const char (&text)[N]) {
    return std::memcmp(s, text, N - 1) == 0;
  }

  // A number or shared-string cell at p written as nearly every writer
  // writes one, `<c r="B2" s="3" t="s"><v>12</v></c>`, read in one pass: its
  // attributes only `r`, `s` and `t`, each at most once and in any order,
  // each after one space and within '"'; the address plain, the style
  // digits, the type "s" or "n"; the value what plain_number_to_lt or
  // plain_index_to_lt reads; every name under the sheet's prefix. It reads
  // as read_cell reads such a cell, and so do the cells of the same form
  // right after it, as steps of their own would; a number cell whose
  // formula is written plainly too (plain_formula_cell), unprefixed. Gives
  // the position after the last, or npos, with nothing done, for anything
  // else (the window ending first too), which the general way reads. When
  // the cell at p has such a start tag but other content (a formula not so
  // plain, nearly always), gives npos with its start in `other` (`gt` not
  // 0), for read_cell: else its start tag would be read twice.
  std::size_t plain_value_cells(std::size_t p, CellStart& other) {
    return prefix_.empty() ? plain_value_cells_as<false>(p, other) : plain_value_cells_as<true>(p, other);
  }

  template <bool Prefixed>
  std::size_t plain_value_cells_as(std::size_t p, CellStart& other) {
    std::size_t at = p;
    bool first = true;
    while (true) {
      // Only the first cell's start is handed on: a step that reads cells
      // and then fails on a short window would read them again.
      const std::size_t next = plain_value_cell<Prefixed>(at, first, first ? &other : nullptr);
      if (next == npos) return first ? npos : at;
      first = false;
      at = next;
      if (at >= b_.size() || b_[at] != '<') return at;
      builder_.set_bytes_seen(window_offset_ + at);
    }
  }

  // A number that plain_number_to_lt declines (17 significant digits, as
  // computed values hold, or an exponent) within its reach, read as
  // convert_plain_value reads it: else the cell would be read twice, here
  // and the general way. Null where convert_plain_value does not answer.
  static const char* number_to_lt(const char* text, double& out) {
    const auto* const lt = static_cast<const char*>(std::memchr(text, '<', detail::kPlainValueReach + 1));
    if (lt == nullptr) return nullptr;
    CellValue value;
    if (!convert_plain_value(std::string_view(text, static_cast<std::size_t>(lt - text)), CellType::Number, {},
                             value)) {
      return nullptr;
    }
    out = value.number;
    return lt;
  }

  // One cell of plain_value_cells; `first` when its parent is still to be
  // checked, `other` where a start for read_cell may go.
  template <bool Prefixed>
  [[gnu::always_inline]] std::size_t plain_value_cell(std::size_t p, bool first, CellStart* other) {
    if (b_.size() - p < kPlainCellReach + 4 * (prefix_.size() + 1)) return npos;
    const char* s = b_.data() + p + 1;
    if constexpr (Prefixed) {
      s = past_prefix(s);
      if (s == nullptr) return npos;
    }
    if (*s != 'c') return npos;
    ++s;
    const char* const name_end = s;
    unsigned seen = 0;  // r, s and t, as bits
    bool addressed = false;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool shared = false;
    const char* address = nullptr;
    const char* address_end = nullptr;
    const char* type = nullptr;
    while (*s == ' ') {
      const char name = s[1];
      if (s[2] != '=' || s[3] != '"') return npos;
      s += 4;
      if (name == 'r' && (seen & 1u) == 0) {
        seen |= 1u;
        address = s;
        s = plain_address(s, row, col);
        if (s == nullptr) return npos;
        address_end = s;
        addressed = true;
      } else if (name == 's' && (seen & 2u) == 0) {
        seen |= 2u;
        const char* const digits = s;
        while (s - digits < 10 && detail::is_plain_digit(*s)) ++s;
        if (*s != '"') return npos;
      } else if (name == 't' && (seen & 4u) == 0) {
        seen |= 4u;
        type = s;
        if (*s == 's') {
          shared = true;
        } else if (*s != 'n') {
          return npos;
        }
        if (*++s != '"') return npos;
      } else {
        return npos;
      }
      ++s;
    }
    // Past the value's start tag, or null when none follows.
    const char* value = nullptr;
    if constexpr (Prefixed) {
      const char* const v = s[0] == '>' && s[1] == '<' ? past_prefix(s + 2) : nullptr;
      if (v != nullptr && v[0] == 'v' && v[1] == '>') value = v + 2;
    } else {
      if (bytes_are(s, "><v>")) value = s + 4;
    }
    if (value == nullptr) {
      if constexpr (!Prefixed) {
        // A formula cell, nearly always: read here too when it is written
        // plainly, so a row of formulas takes one step as a row of values does.
        if (!shared && bytes_are(s, "><f") && (addressed || (row_ && next_col_)) &&
            !(first && sml_.is(open_.top_read(), "sheetData"))) {
          if (!addressed) {
            row = *row_;
            col = *next_col_;
          }
          if (const char* const end = plain_formula_cell(s + 1, row, col)) {
            return static_cast<std::size_t>(end - b_.data());
          }
        }
      }
      if (other == nullptr || *s != '>' || sml_.is(open_.top_read(), "sheetData")) return npos;
      other->name = view(p + 1, static_cast<std::size_t>(name_end - b_.data()) - p - 1);
      other->gt = static_cast<std::size_t>(s - b_.data());
      if (address != nullptr) other->r = view(static_cast<std::size_t>(address - b_.data()), address_end - address);
      if (type != nullptr) other->t = view(static_cast<std::size_t>(type - b_.data()), 1);
      return npos;
    }
    s = value;
    // Each kind of value set where it is known, so the setter's switch folds away.
    Cell cell;
    if (shared) {
      StringId id = 0;
      s = plain_index_to_lt(s, shared_, id);
      cell.set_value(CellValue::of_text(id));
    } else {
      double x = 0;
      const char* const text = s;
      s = plain_number_to_lt(text, x);
      if (s == nullptr) s = number_to_lt(text, x);
      cell.set_value(CellValue::of_number(x));
    }
    if (s == nullptr) return npos;
    if constexpr (Prefixed) {
      if (s[1] != '/') return npos;
      s = past_prefix(s + 2);
      if (s == nullptr || !bytes_are(s, "v></")) return npos;
      s = past_prefix(s + 4);
      if (s == nullptr || !bytes_are(s, "c>")) return npos;
      s += 2;
    } else {
      if (!bytes_are(s, "</v></c>")) return npos;
      s += 8;
    }
    if (!addressed) {
      if (!row_ || !next_col_) return npos;
      row = *row_;
      col = *next_col_;
    }
    if (first && sml_.is(open_.top_read(), "sheetData")) return npos;
    place_cell(row, col, cell);
    return static_cast<std::size_t>(s - b_.data());
  }

  // The content of a number cell with a formula, from its `f` start tag at
  // s, written plainly: `<f>text</f>` (a text that read_formula takes as
  // written or with its entities decoded) or `<f t="shared" si="N"/>`, then
  // `<v>number</v>` as plain_value_cell reads one, or no value, then
  // `</c>`, every name unprefixed. It reads as read_cell reads such a cell:
  // the position after `</c>`, with the cell placed at (row, col). Null,
  // with nothing done, for anything else (the window ending first too).
  [[gnu::noinline]] const char* plain_formula_cell(const char* s, std::uint32_t row, std::uint32_t col) {
    const char* const end = b_.data() + b_.size();
    std::string_view text;
    std::optional<std::string_view> shared_si;
    if (end - s >= 4 && s[2] == '>') {
      const char* const begin = s + 3;
      const auto* const close =
          static_cast<const char*>(std::memchr(begin, '<', static_cast<std::size_t>(end - begin)));
      if (close == nullptr || end - close < 4 || !bytes_are(close, "</f>")) return nullptr;
      text = std::string_view(begin, static_cast<std::size_t>(close - begin));
      s = close + 4;
    } else {
      // Static: a copy on the stack, read back in wider words than it was
      // written, stalls the loads.
      static constexpr char kFilled[] = "<f t=\"shared\" si=\"";
      constexpr std::size_t kFilledSize = sizeof kFilled - 1;
      if (end - s < static_cast<std::ptrdiff_t>(kFilledSize) || !bytes_are(s, kFilled)) return nullptr;
      const char* const digits = s + kFilledSize;
      const char* q = digits;
      while (q < end && detail::is_plain_digit(*q)) ++q;
      if (q == digits || end - q < 3 || !bytes_are(q, "\"/>")) return nullptr;
      shared_si = std::string_view(digits, static_cast<std::size_t>(q - digits));
      s = q + 3;
    }
    if (end - s < 4) return nullptr;
    Cell cell;
    if (bytes_are(s, "<v>")) {
      const char* const digits = s + 3;
      if (static_cast<std::size_t>(end - digits) < detail::kPlainValueReach + 1 + 8) return nullptr;
      double x = 0;
      const char* lt = plain_number_to_lt(digits, x);
      if (lt == nullptr) lt = number_to_lt(digits, x);
      if (lt == nullptr || !bytes_are(lt, "</v></c>")) return nullptr;
      cell.set_value(CellValue::of_number(x));
      s = lt + 8;
    } else if (bytes_are(s, "</c>")) {
      s += 4;
    } else {
      return nullptr;
    }
    // Each way placed apart, so that what it does not hold folds away.
    if (shared_si) {
      place_read_cell(row, col, cell, std::nullopt, shared_si, std::nullopt, false);
      return s;
    }
    // As read_formula reads it; a text it would refuse, or read the
    // careful way, is left to it.
    const TextMarks marks = text_marks(text);
    if (marks.carriage_return || (marks.non_ascii && utf8_error(text))) return nullptr;
    if (marks.entity) {
      scratch_.clear();
      if (!decode_entities_append(text, scratch_)) return nullptr;
      text = scratch_;
    }
    place_read_cell(row, col, cell, pool_.intern(text), std::nullopt, std::nullopt, false);
    return s;
  }

  // A cell address from s up to its closing '"', read as a1_reference reads
  // it, within bounds (6 letters, 9 digits) that need no overflow check:
  // the position of that '"', or null where a1_reference would not read
  // it so.
  [[gnu::always_inline]] const char* plain_address(const char* s, std::uint32_t& row, std::uint32_t& col) {
    const char* const letters = s;
    std::uint32_t column = 0;
    for (; s - letters < 6; ++s) {
      const unsigned letter = (static_cast<unsigned char>(*s) | 0x20u) - 'a';
      if (letter >= 26) break;
      column = column * 26 + letter + 1;
    }
    if (s == letters) return nullptr;
    col = column - 1;
    std::uint64_t number = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // The cells of a row repeat its number: the same bytes give the same row.
      const detail::DigitWord w = detail::digit_word(s);
      if ((w.bytes & row_text_.mask) == row_text_.bytes) {
        row = row_text_.row;
        return s + row_text_.length;
      }
      if (const unsigned n = detail::first_marked(w.not_digit); n != 0 && n != 8) {
        number = detail::digits_value(w.values, n);
        if (number == 0 || s[n] != '"') return nullptr;
        const std::uint64_t through_quote = ~std::uint64_t{0} >> (8 * (7 - n));
        row_text_ = RowText{w.bytes & through_quote, through_quote, static_cast<std::uint32_t>(number - 1), n};
        row = static_cast<std::uint32_t>(number - 1);
        return s + n;
      }
    }
    const char* const digits = s;
    for (; s - digits < 9 && detail::is_plain_digit(*s); ++s) number = number * 10 + static_cast<unsigned>(*s - '0');
    if (number == 0 || *s != '"') return nullptr;
    row = static_cast<std::uint32_t>(number - 1);
    return s;
  }

  // The text of the formula element named `name` whose content starts at
  // q, interned, and the position after its end tag.
  // Not inlined, as pass_cell_child: a sheet of values never comes here,
  // and its cells' loop stays lean.
  [[gnu::noinline]] std::expected<std::pair<StringId, std::size_t>, GridParseError> read_formula(std::size_t q,
                                                                               std::string_view name) {
    // Nearly every formula is text up to `</f>` written plainly, with no
    // line end to normalise: one pass tells whether it needs a UTF-8 check
    // or its entities decoded, and then only that is done, as the general
    // way does it (a bad byte is reported before a bad entity).
    const std::size_t close = xml::find_byte(b_, q, '<');
    if (close != npos && plain_end_tag_length(close, name) != 0) {
      const std::string_view text = view(q, close - q);
      const TextMarks marks = text_marks(text);
      if (!marks.carriage_return) {
        if (marks.non_ascii) {
          if (auto bad = utf8_error(text)) return xml_failure(b_, q, "invalid UTF-8 in formula: " + *bad);
        }
        if (!marks.entity) return std::pair{pool_.intern(text), close + name.size() + 3};
        scratch_.clear();
        if (auto d = decode_entities_append(text, scratch_); !d) return xml_failure(b_, q, d.error().message);
        return std::pair{pool_.intern(scratch_), close + name.size() + 3};
      }
    }
    auto text = read_element_text(b_, q, name, text_buffer_);
    if (!text) return std::unexpected(text.error());
    if (auto bad = utf8_error(text->text)) return xml_failure(b_, q, "invalid UTF-8 in formula: " + *bad);
    if (text->decoded || text->text.find('&') == std::string_view::npos) {
      return std::pair{pool_.intern(text->text), text->resume};
    }
    scratch_.clear();
    if (auto d = decode_entities_append(text->text, scratch_); !d) return xml_failure(b_, q, d.error().message);
    return std::pair{pool_.intern(scratch_), text->resume};
  }

  // What a formula text holds that its reading must see to: bytes past
  // ASCII (to check as UTF-8), "&" (entities) and carriage returns (line
  // ends to normalise).
  struct TextMarks {
    bool non_ascii = false;
    bool entity = false;
    bool carriage_return = false;
  };
  static TextMarks text_marks(std::string_view text) {
    unsigned high = 0;
    bool amp = false;
    bool cr = false;
    for (const char c : text) {
      high |= static_cast<unsigned char>(c) & 0x80u;
      amp |= c == '&';
      cr |= c == '\r';
    }
    return {high != 0, amp, cr};
  }

  // A formula's start tag written plainly: its name, its ">", whether it
  // closes itself and the attributes the scanner reads, as written. `gt`
  // starts unset, as a reading that succeeds sets it: one is made for every
  // formula cell, and with every field set up front the compiler clears the
  // whole record in one string store that costs more than reading the tag.
  struct FormulaStart {
    std::string_view name;
    std::size_t gt;
    bool self_closing = false;
    std::optional<std::string_view> t;
    std::optional<std::string_view> si;
    std::optional<std::string_view> ref;
  };

  // The start tag of a formula at p (b_[p] == '<') written plainly: the
  // name `f` under the sheet's prefix, then attributes as plain_attributes
  // reads them, then ">" or "/>"; anything else gives false and goes the
  // general way.
  [[gnu::noinline]] bool plain_formula_start(std::size_t p, FormulaStart& f) const {
    const std::size_t name_len = plain_name_length(p, "f");
    if (name_len == 0) return false;
    f.name = view(p + 1, name_len);
    f.gt = plain_attributes(p + 1 + name_len, &f.self_closing, [&](std::string_view name, std::string_view value, bool) {
      if (name == "t") f.t = value;
      if (name == "si") f.si = value;
      if (name == "ref") f.ref = value;
    });
    return f.gt != npos;
  }

  // The two start tags nearly every formula cell has, byte for byte: `<f>`
  // before a formula's text, and `<f t="shared" si="N"/>` of a cell filled
  // from a shared formula (N digits), unprefixed. What plain_formula_start
  // gives for them; false for anything else, which it reads.
  bool common_formula_start(std::size_t p, FormulaStart& f) const {
    if (!prefix_.empty()) return false;
    const std::string_view rest = b_.substr(p);
    if (rest.starts_with("<f>")) {
      f.name = view(p + 1, 1);
      f.gt = p + 2;
      return true;
    }
    constexpr std::string_view kFilled = "<f t=\"shared\" si=\"";
    if (!rest.starts_with(kFilled)) return false;
    std::size_t q = kFilled.size();
    while (q < rest.size() && static_cast<unsigned char>(rest[q] - '0') < 10) ++q;
    if (q == kFilled.size() || rest.substr(q, 3) != "\"/>") return false;
    f.name = view(p + 1, 1);
    f.t = view(p + 6, 6);
    f.si = view(p + kFilled.size(), q - kFilled.size());
    f.self_closing = true;
    f.gt = p + q + 2;
    return true;
  }

  // A start tag in a cell that is not plainly its formula, value or inline
  // string, at `depth`: below a skipped element, an extension list (skipped
  // whole), what markup compatibility skips or reads through; true when it
  // is passed so. A child of the cell's own that it may not hold is refused.
  [[gnu::noinline]] std::expected<bool, GridParseError> pass_cell_child(std::size_t lt, const TagToken& tag,
                                                                       std::string_view cell_name, bool declares,
                                                                       std::size_t depth, std::size_t& skip) {
    const std::string_view name = tag.name(b_);
    if (skip != 0) {
      if (!tag.self_closing) cell_open_.push(name);
      return true;
    }
    // What an earlier sibling declared is out of scope here.
    compat_.close(depth);
    if (declares) compat_.declare(b_, tag.name_end, tag.gt, depth);
    if (!sml_.own(name)) {
      if (const xml::CompatRole role = compat_.role(name, depth); role != xml::CompatRole::Read) {
        if (!tag.self_closing) cell_open_.push(name, role == xml::CompatRole::ReadThrough);
        if (!tag.self_closing && role == xml::CompatRole::Skip) skip = cell_open_.depth();
        return true;
      }
    }
    if (sml_.is(name, "extLst")) {
      if (!tag.self_closing) {
        cell_open_.push(name);
        skip = cell_open_.depth();
      }
      return true;
    }
    if (!sml_.is(name, "v") && !sml_.is(name, "f") && !sml_.is(name, "is")) return misplaced(lt, name, cell_name);
    return false;
  }

  // Room in a piece's pool for this much more than the last cut's pieces
  // held a byte, as pieces vary.
  static constexpr double kPieceRoom = 1.25;

  // The texts `bytes` hold at `rate` texts a byte, and at most one per
  // cell element with a formula, which is no shorter than kFormulaCellBytes.
  static constexpr std::size_t kFormulaCellBytes = 16;
  static std::size_t texts_at_rate(double rate, std::size_t bytes) {
    const double texts = rate * static_cast<double>(bytes);
    return static_cast<std::size_t>(std::min(texts, static_cast<double>(bytes / kFormulaCellBytes)));
  }

  // Room in known_forms_ for the texts the whole part would hold at the
  // rate of a piece of `bytes` with `texts`: one buffer rather than the
  // copies of a doubling vector, each into pages the system hands out fresh.
  // Only reserved, so a guess too high costs no memory touched; bounded by
  // one text per kFormulaCellBytes.
  void reserve_known_forms(std::size_t texts, std::size_t bytes) {
    const double per_byte = static_cast<double>(texts) / static_cast<double>(std::max<std::size_t>(bytes, 1));
    const auto rest =
        static_cast<std::size_t>(std::min(per_byte, 1.0 / kFormulaCellBytes) * static_cast<double>(part_size_));
    known_forms_.reserve(std::max(pool_.size() + rest, 2 * known_forms_.capacity()));
  }

  // Records the form of text `id`, when known (not 0), for compute_formula_forms.
  void note_form(StringId id, std::uint64_t form) {
    if (form == 0) return;
    if (id < known_forms_.size()) {
      known_forms_[id] = form;
      return;
    }
    // A fill's text is nearly always the last one interned.
    known_forms_.resize(id);
    known_forms_.push_back(form);
  }

  // The bytes [at, at + n), which the caller has found inside the window.
  std::string_view view(std::size_t at, std::size_t n) const { return std::string_view(b_.data() + at, n); }

  // The length of the end tag `</name>` written exactly so at p, or 0 (also
  // when the window ends first): such a tag is what lex_tag would find.
  std::size_t plain_end_tag_length(std::size_t p, std::string_view name) const {
    const std::size_t n = name.size() + 3;
    if (b_.size() - p < n || b_[p] != '<' || b_[p + 1] != '/' || b_[p + n - 1] != '>') return 0;
    return xml::same_name(view(p + 2, name.size()), name) ? n : 0;
  }

  // The length of a start tag `<v>` under no prefix or `<prefix:v>` under
  // the sheet's, written exactly so at p (b_[p] == '<'), or 0.
  std::size_t plain_value_tag_length(std::size_t p) const {
    const std::size_t left = b_.size() - p;
    if (prefix_.empty()) return left >= 3 && b_[p + 1] == 'v' && b_[p + 2] == '>' ? 3 : 0;
    const std::size_t n = prefix_.size() + 4;
    if (left < n || b_[p + n - 3] != ':' || b_[p + n - 2] != 'v' ||
        b_[p + n - 1] != '>') {
      return 0;
    }
    return xml::same_name(view(p + 1, prefix_.size()), prefix_) ? n : 0;
  }

  std::string_view b_;
  std::uint64_t window_offset_ = 0;  // of b_[0] in the part
  std::uint64_t part_size_ = 0;
  // The row digits of the last address plain_address read with the '"'
  // after them: the low bytes of a word, the mask of those bytes, the row
  // and the digits' count. None at first (no word matches it).
  struct RowText {
    std::uint64_t bytes = 1;
    std::uint64_t mask = 0;
    std::uint32_t row = 0;
    unsigned length = 0;
  };
  RowText row_text_;
  std::span<const StringId> shared_;
  StringPool& pool_;
  bool collect_drawings_;
  xml::RootTracker root_;
  // The open elements from the root down (a cell's own are in cell_open_).
  xml::ElementStack open_;
  xml::ElementStack cell_open_;
  // Where a cell without "r" goes (zero-based): the row of the row element
  // in progress and the column after the previous cell element in it; none
  // once that cannot be known.
  std::optional<std::uint32_t> row_ = 0;
  std::optional<std::uint32_t> next_col_ = 0;
  bool row_seen_ = false;
  std::string prefix_;
  SmlNames sml_;
  xml::MarkupCompatibility compat_;
  // The depth in open_ of the element markup compatibility skips, or 0.
  std::size_t skip_depth_ = 0;
  GridBuilder builder_;
  DuplicateAddresses duplicates_;
  SharedFormulas shared_formulas_;
  bool any_formula_ = false;  // some cell handed to the grid has a formula
  ParsedWorksheet result_;
  std::string text_buffer_;
  std::string inline_buffer_;
  std::string scratch_;
  // Set on the scanner of one piece of rows.
  ChunkLog* chunk_ = nullptr;
  // The pieces of the last cut: where each starts in the part (and where
  // the last ends), what its scan found, and the first not yet passed.
  struct RowPlan {
    std::vector<std::uint64_t> starts;
    std::vector<ChunkLog> logs;
    std::size_t next = 0;
  };
  RowPlan plan_;
  // Bytes the serial scan passes before it cuts rows into pieces again, and
  // the last such stretch after a cut that decided nothing.
  static constexpr std::size_t kMaxUnchunked = std::size_t{64} << 20;
  std::size_t unchunked_ = 0;
  std::size_t failed_stretch_ = 0;
  std::string row_tag_;  // "<row" under the sheet's prefix
  std::vector<std::uint32_t> rows_through_;  // per piece of a run being taken
  // The forms of formula texts met here whose form is known (a shared
  // formula's, and its cells' on the sheet), by id; 0 where not known.
  std::vector<std::uint64_t> known_forms_;
  // The texts per byte the last cut's decided pieces held: the rate the
  // next cut sizes its pieces' pools from.
  double piece_texts_per_byte_ = 0;
  // The cut take_behind is taking: its pieces and where they start (and the
  // last ends) in the part, and the version of the groups before its own.
  struct BehindTake {
    std::vector<ChunkLog> logs;
    std::vector<std::uint64_t> starts;
    std::uint64_t groups_from = 0;
    bool pending = false;
    std::unique_ptr<tbb::task_group> tasks;
  };
  BehindTake taking_;
  // A run of joined pieces' texts and their ids, and where each piece's
  // share of it starts, kept for the next.
  std::vector<std::size_t> run_starts_;
  std::vector<std::string_view> run_texts_;
  std::vector<StringId> run_ids_;
};

}  // namespace


std::optional<std::string_view> find_attribute(std::string_view bytes, std::size_t from,
                                               std::size_t to, std::string_view name) {
  std::array<std::optional<std::string_view>, 1> value;
  find_attributes<1>(bytes, from, to, {name}, value);
  return value[0];
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1_reference(std::string_view text) {
  return a1_reference(text);
}

std::expected<ParsedWorksheet, GridParseError> parse_worksheet_xml(
    std::string_view bytes, std::span<const StringId> shared_strings, StringPool& pool,
    bool collect_drawings) {
  return Scanner(bytes, shared_strings, pool, collect_drawings).run();
}

std::expected<ParsedWorksheet, WorksheetStreamError> parse_worksheet_stream(
    PartStream& part, std::span<const StringId> shared_strings, StringPool& pool,
    bool collect_drawings, const StreamScanOptions& options) {
  GL_CHECK(options.piece_bytes > 0, "a stream piece holds at least one byte");
  return Scanner({}, shared_strings, pool, collect_drawings).run_streamed(part, options);
}

}  // namespace gridlark
