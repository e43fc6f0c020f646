// One worksheet part's bytes through the streamed scanner the workbook opener
// uses, from a ZIP entry in small pieces (so constructs straddle the window's
// edges), and with its rows cut into small pieces scanned on the thread pool,
// checked against the scan of the whole part: they must give the same sheet,
// intern the same texts in the same order, and fail with the same error at
// the same place. A comment after the root of a part that scans changes
// nothing; a part that fails, with such a comment after it, fails alike
// scanned whole and streamed in pieces of a byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/grid_parser/worksheet_scanner.h"
#include "core/src/testing/zip_writer.h"

namespace {

using namespace gridlark;

struct Scan {
  std::expected<ParsedWorksheet, std::string> sheet;
  std::vector<std::string> texts;  // the pool in id order
};

std::vector<StringId> intern_shared(StringPool& pool) {
  return {pool.intern("a"), pool.intern("b")};
}

Scan scan_whole(std::string_view bytes) {
  StringPool pool;
  const std::vector<StringId> shared = intern_shared(pool);
  auto parsed = parse_worksheet_xml(bytes, shared, pool, true);
  Scan scan{parsed ? std::expected<ParsedWorksheet, std::string>(std::move(*parsed))
                   : std::unexpected(parsed.error().message()),
            {}};
  scan.texts = std::vector<std::string>(pool.texts().begin(), pool.texts().end());
  return scan;
}

Scan scan_streamed(ZipContainer& zip, std::size_t piece, bool ahead, std::size_t row_chunk) {
  StringPool pool;
  const std::vector<StringId> shared = intern_shared(pool);
  auto part = zip.stream_part("sheet.xml");
  if (!part) {
    std::fprintf(stderr, "the part written cannot be opened: %s\n", part.error().message().c_str());
    std::abort();
  }
  if (ahead) part->start_read_ahead(piece, 2);
  auto parsed =
      parse_worksheet_stream(*part, shared, pool, true, {.piece_bytes = piece, .row_chunk_bytes = row_chunk});
  Scan scan{std::unexpected(std::string()), {}};
  if (parsed) {
    scan.sheet = std::move(*parsed);
  } else if (const auto* read = std::get_if<ContainerError>(&parsed.error())) {
    std::fprintf(stderr, "the part written fails to read: %s\n", read->message().c_str());
    std::abort();
  } else {
    scan.sheet = std::unexpected(std::get<GridParseError>(parsed.error()).message());
  }
  scan.texts = std::vector<std::string>(pool.texts().begin(), pool.texts().end());
  return scan;
}

bool same_repeats(const std::optional<RepeatedAddresses>& a, const std::optional<RepeatedAddresses>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->count == b->count && a->row == b->row && a->col == b->col);
}

bool same_grid(const Grid& a, const Grid& b) {
  if (a.nrows() != b.nrows() || a.ncols() != b.ncols() || a.is_dense() != b.is_dense()) return false;
  std::vector<std::pair<std::uint64_t, Cell>> cells;
  a.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    cells.emplace_back((std::uint64_t{row} << 32) | col, cell);
  });
  std::size_t k = 0;
  bool same = true;
  b.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    same = same && k < cells.size() && cells[k].first == ((std::uint64_t{row} << 32) | col) &&
           cells[k].second == cell;
    ++k;
  });
  return same && k == cells.size();
}

const char* difference(const Scan& whole, const Scan& streamed) {
  if (whole.sheet.has_value() != streamed.sheet.has_value()) return "one scan failed, the other did not";
  if (!whole.sheet) return whole.sheet.error() == streamed.sheet.error() ? nullptr : "errors differ";
  if (whole.texts != streamed.texts) return "interned texts differ";
  if (whole.sheet->drawing_ids != streamed.sheet->drawing_ids) return "drawings differ";
  if (!same_repeats(whole.sheet->repeated_cells, streamed.sheet->repeated_cells) ||
      !same_repeats(whole.sheet->repeated_rows, streamed.sheet->repeated_rows)) {
    return "repeated addresses differ";
  }
  if (!same_grid(whole.sheet->grid, streamed.sheet->grid)) return "grids differ";
  return nullptr;
}

// `bytes` as the one entry of an archive, stored or deflated.
ZipContainer zip_of(std::string_view bytes, bool deflated) {
  testing::ZipWriter writer;
  writer.add("sheet.xml", std::string(bytes), deflated);
  auto zip = open_zip_container(writer.finish_bytes(), ContainerLimits{});
  if (!zip) {
    std::fprintf(stderr, "the archive written cannot be opened: %s\n",
                 zip.error().message().c_str());
    std::abort();
  }
  return std::move(*zip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Scan whole = scan_whole(bytes);
  // The cells near the part's end are read the general way, the same cells
  // with enough bytes after them in one pass: a comment after the root of a
  // part that scans must change nothing. A part that fails may fail
  // elsewhere with bytes after it (they may fall inside what it left open),
  // so there the part with the comment is compared with itself: scanned
  // whole, its last cells in one pass, and streamed in pieces of a byte,
  // each step's window ending as early as it can. Both must fail alike, at
  // the same place.
  const std::string tailed = bytes + "<!-- " + std::string(200, 'x') + " -->";
  if (whole.sheet) {
    if (const char* what = difference(whole, scan_whole(tailed))) {
      std::fprintf(stderr, "a comment after the root changes the scan: %s\n", what);
      std::abort();
    }
  } else {
    ZipContainer tailed_zip = zip_of(tailed, false);
    if (const char* what = difference(scan_whole(tailed), scan_streamed(tailed_zip, 1, false, 0))) {
      std::fprintf(
          stderr, "a failing part with a comment after it reads otherwise in one pass: %s\n", what);
      std::abort();
    }
  }
  // Stored and deflated entries take different read paths; the piece sizes
  // follow the input, so every size from one byte up is met.
  ZipContainer zip = zip_of(bytes, size % 2 == 0);
  // The rows are cut every 1 to 64 bytes, or not at all.
  const std::size_t pieces[] = {1 + size % 13, 64 + size % 4096};
  const std::size_t row_chunks[] = {0, 1 + size % 64};
  for (const std::size_t piece : pieces) {
    const bool ahead = piece > 64;
    for (const std::size_t row_chunk : row_chunks) {
      if (const char* what = difference(whole, scan_streamed(zip, piece, ahead, row_chunk))) {
        std::fprintf(stderr,
                     "streamed scan (pieces of %zu bytes%s, rows cut every %zu) disagrees with the "
                     "whole part: %s\n",
                     piece, ahead ? ", read ahead" : "", row_chunk, what);
        std::abort();
      }
    }
  }
  return 0;
}
