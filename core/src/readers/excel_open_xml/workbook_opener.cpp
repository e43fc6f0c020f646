#include "core/src/readers/excel_open_xml/workbook_opener.h"

#include <unordered_set>

#include <fmt/format.h>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/saturating.h"
#include "core/src/model/workbook/string_remap.h"
#include "core/src/readers/datamashup/datamashup.h"
#include "core/src/readers/excel_open_xml/charts.h"
#include "core/src/readers/excel_open_xml/open_profile.h"
#include "core/src/readers/excel_open_xml/relationships.h"
#include "core/src/readers/excel_open_xml/shared_strings.h"
#include "core/src/readers/excel_open_xml/vba_part.h"
#include "core/src/readers/excel_open_xml/workbook_mashup.h"
#include "core/src/readers/excel_open_xml/workbook_part.h"
#include "core/src/readers/grid_parser/worksheet_scanner.h"
#include "core/src/readers/xml/pull_reader.h"

namespace gridlark {
namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
// A worksheet is inflated in pieces of 1 MiB, up to four ahead of the scan,
// which takes them two at a time and cuts the rows in them into pieces of
// 128 KiB for the thread pool: enough to keep every thread busy while the
// window stays a few MiB.
constexpr std::size_t kSheetPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kSheetPiecesAhead = 4;
constexpr std::size_t kSheetWindowBytes = 2 * kSheetPieceBytes;
constexpr std::size_t kSheetRowChunkBytes = std::size_t{128} << 10;
// A sheet's size in the application. The cell and dimension references the
// scanner reads go up to 2^32 - 1; a shape past these limits comes only from
// a damaged or hostile part, and would have the diff report billions of
// added rows.
constexpr std::uint32_t kMaxSheetRows = 1048576;
constexpr std::uint32_t kMaxSheetCols = 16384;

ContainerLimits workbook_limits() {
  return ContainerLimits{.max_entries = 10000, .max_part_uncompressed_bytes = 104857600,
                         .max_total_uncompressed_bytes = 524288000};
}

struct WorkbookPart {
  std::string path;
  std::string bytes;
};

std::expected<std::string, PackageError> read_named_workbook_part(ZipContainer& container,
                                                                  std::string_view path) {
  auto bytes = container.read_package_part(path);
  if (bytes) return std::move(*bytes);
  if (bytes.error().kind == ContainerError::Kind::FileNotFound) {
    return std::unexpected(PackageError::missing_part(std::string(kWorkbookPart)));
  }
  return std::unexpected(PackageError::read_part_failed(std::string(path), bytes.error().message()));
}

// "xl/workbook.xml"; when it is absent, and the package is not XLSB, the
// part its own relationships name as the main document, wherever it is.
std::expected<WorkbookPart, PackageError> read_workbook_part(ZipContainer& container) {
  auto bytes = read_named_workbook_part(container, kWorkbookPart);
  if (bytes || bytes.error().kind != PackageError::Kind::MissingPart) {
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return WorkbookPart{std::string(kWorkbookPart), std::move(*bytes)};
  }
  auto binary = container.package_entry_name("xl/workbook.bin");
  if (binary && container.contains(*binary)) {
    return std::unexpected(PackageError::unsupported_format(
        "XLSB detected (xl/workbook.bin present); convert to .xlsx/.xlsm"));
  }
  const std::optional<std::string> main = office_document_part(container);
  if (!main) return std::unexpected(std::move(bytes.error()));
  auto found = read_named_workbook_part(container, *main);
  if (!found) return std::unexpected(std::move(found.error()));
  return WorkbookPart{*main, std::move(*found)};
}

// The worksheet part of a sheet entry. Targets of the usual workbook part
// are read under "xl/" as written; those of a workbook part elsewhere are
// relative to its folder.
std::string sheet_part_path(const SheetEntry& entry, std::size_t position,
                            std::string_view workbook_part, const RelationshipMap& worksheets) {
  const std::optional<std::string_view> rel_id =
      entry.relationship_id ? std::optional<std::string_view>(*entry.relationship_id)
                            : std::nullopt;
  if (workbook_part != kWorkbookPart && rel_id) {
    if (auto it = worksheets.find(*entry.relationship_id); it != worksheets.end()) {
      return resolve_relationship_target(workbook_part, it->second);
    }
  }
  return worksheet_part_path(rel_id, entry.sheet_id, position, worksheets);
}

// The content types and the package relationships are not needed to read
// a workbook, but a package whose own description is damaged is refused
// rather than read as if it were whole. Neither counts in the read total.
// Gives whether the package relationships are there and name no main
// document, so the workbook is found only at its usual place.
std::expected<bool, PackageError> check_package_documents(ZipContainer& container) {
  bool unnamed = false;
  for (const std::string_view part : {std::string_view("[Content_Types].xml"), std::string_view("_rels/.rels")}) {
    auto entry = container.package_entry_name(part);
    if (!entry) return std::unexpected(PackageError(std::move(entry.error())));
    if (!container.contains(*entry)) continue;
    auto bytes = container.read_part_uncounted(*entry);
    if (!bytes) return std::unexpected(PackageError::read_part_failed(std::string(part), bytes.error().message()));
    if (auto checked = check_well_formed(*bytes); !checked) {
      return std::unexpected(grid_error_to_package_error(reader_error_at(*bytes, checked.error()), part));
    }
    if (part == "_rels/.rels") unnamed = !office_document_target(*bytes);
  }
  return unnamed;
}

// The recorded sizes of the worksheet parts the sheets will read (a part
// that is missing counts nothing: its sheet fails the open).
std::uint64_t worksheet_bytes(const ZipContainer& container, const std::vector<SheetEntry>& entries,
                              std::string_view workbook_path, const WorkbookRelationships& rels) {
  std::uint64_t total = 0;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const SheetEntry& entry = entries[index];
    if (entry.relationship_id && !rels.worksheets.contains(*entry.relationship_id) &&
        rels.other_sheets.contains(*entry.relationship_id)) {
      continue;
    }
    auto name = container.package_entry_name(sheet_part_path(entry, index + 1, workbook_path, rels.worksheets));
    if (!name) continue;
    if (const std::optional<ZipEntryInfo> info = container.entry_info(*name)) {
      total = saturating_add(total, info->uncompressed_size);
    }
  }
  return total;
}

// Two cells at one address, or two rows of one number, are read in order
// and the last cell at an address is kept; the earlier one is not shown, so
// the result says so.
void add_repeat_warnings(const ParsedWorksheet& parsed, std::string_view sheet,
                         std::vector<std::string>& warnings) {
  auto more = [](std::uint64_t count, std::string_view what) {
    return count > 1 ? fmt::format(" (and {} more {})", count - 1, what) : std::string();
  };
  if (const auto& cells = parsed.repeated_cells) {
    warnings.push_back(fmt::format("sheet {}: cell {} appears more than once; the last is kept{}", sheet,
                                   format_a1_address(cells->row, cells->col), more(cells->count, "cells")));
  }
  if (const auto& rows = parsed.repeated_rows) {
    warnings.push_back(fmt::format("sheet {}: row {} appears more than once; the last of each cell is kept{}",
                                   sheet, std::uint64_t{rows->row} + 1, more(rows->count, "rows")));
  }
}

}  // namespace

std::string OpenError::message() const {
  if (package) return context + ": " + package->message();
  if (io) return context + ": " + io.message();
  return context;
}

namespace {

// What an open reads beside the workbook part and its relationships.
struct WorkbookReading {
  bool cells = true;   // shared strings, worksheets, drawings and charts
  bool mashup = true;  // the DataMashup
  bool vba = true;     // the VBA project
};

// A profile line printed now, or kept for the caller when `kept` is given.
void report_perf_line(std::string line, std::vector<std::string>* kept) {
  if (kept != nullptr) {
    kept->push_back(std::move(line));
  } else {
    print_perf_line(line);
  }
}

// A sheet's worksheet part, found but not read: a listing names only the
// sheets an open of their cells would find.
std::expected<void, PackageError> find_worksheet_part(const ZipContainer& container, const std::string& part) {
  auto name = container.package_entry_name(part);
  if (!name) return std::unexpected(PackageError::read_part_failed(part, name.error().message()));
  if (!container.contains(*name)) return std::unexpected(PackageError::missing_part(part));
  return {};
}

// What an open beside another keeps for the join (see WorkbookBeside), and
// a second, separate mapping of the workbook whose pool it joins, read only
// to compare the stored shared strings: those stored as that one's are not
// kept.
struct BesideOpen {
  std::optional<ZipContainer> alike;
  std::optional<ZipContainer> container;
  std::vector<StringId> table;
  bool table_alike = false;
};

std::expected<Workbook, PackageError> open_workbook_reporting(ZipContainer& container, StringPool& pool,
                                                              std::vector<std::string>* kept_lines,
                                                              ReadProgress* progress, bool cells,
                                                              BesideOpen* beside = nullptr) {
  const bool profiling = profile_open_enabled();
  const auto start = ProfileClock::now();
  OpenWorkbookProfile profile;
  OpenWorkbookProfile* prof = profiling ? &profile : nullptr;
  Workbook workbook;

  const bool table_alike = cells && beside != nullptr && beside->alike &&
                           pool.use() == StringPool::Use::MergedLater &&
                           same_shared_strings(container, *beside->alike);
  // Its pages read for the comparison go as it does.
  if (beside != nullptr) beside->alike.reset();
  std::expected<std::vector<StringId>, PackageError> shared;
  if (cells) shared = read_shared_strings(container, pool, prof, !table_alike);
  if (!shared) return std::unexpected(shared.error());

  using P = OpenWorkbookProfile;
  auto workbook_part = timed(prof, &P::workbook_xml_read_ms, [&] { return read_workbook_part(container); });
  if (!workbook_part) return std::unexpected(workbook_part.error());
  const std::string& workbook_path = workbook_part->path;
  const std::string& workbook_bytes = workbook_part->bytes;
  count_into(prof, &P::workbook_xml_bytes, workbook_bytes.size());

  auto entries = timed(prof, &P::workbook_xml_parse_ms, [&] { return read_workbook_sheets(workbook_bytes); });
  if (!entries) return std::unexpected(grid_error_to_package_error(entries.error(), workbook_path));
  auto names = timed(prof, &P::defined_names_parse_ms,
                     [&] { return read_defined_names(workbook_bytes, *entries, pool, workbook.named_ranges); });
  if (!names) return std::unexpected(grid_error_to_package_error(names.error(), workbook_path));

  auto rels = read_workbook_relationships(container, prof, sheet_rels_path(workbook_path));
  if (!rels) return std::unexpected(rels.error());

  // The parts sheets read through their relationships: a sheet whose
  // relationship does not resolve may not read one of them by its fallback
  // name, nor a fallback part an earlier sheet read, or one sheet's cells
  // would show up as another's.
  std::unordered_set<std::string> claimed_parts;
  for (std::size_t index = 0; index < entries->size(); ++index) {
    const SheetEntry& entry = (*entries)[index];
    if (entry.relationship_id && rels->worksheets.contains(*entry.relationship_id)) {
      claimed_parts.insert(ascii_lower(sheet_part_path(entry, index + 1, workbook_path, rels->worksheets)));
    }
  }

  if (progress != nullptr) progress->expect(worksheet_bytes(container, *entries, workbook_path, *rels));

  ChartCache chart_cache;
  workbook.sheets.reserve(entries->size());
  for (std::size_t index = 0; index < entries->size(); ++index) {
    const SheetEntry& entry = (*entries)[index];
    // A chart, dialog or macro sheet has no worksheet part: it must neither
    // fail the open nor read another sheet's part through the fallback path.
    if (entry.relationship_id && !rels->worksheets.contains(*entry.relationship_id)) {
      if (auto other = rels->other_sheets.find(*entry.relationship_id);
          other != rels->other_sheets.end()) {
        workbook.sheets.push_back(
            Sheet{Grid(0, 0), entry.sheet_id, pool.intern(entry.name), other->second});
        continue;
      }
    }
    const std::string part = sheet_part_path(entry, index + 1, workbook_path, rels->worksheets);
    const StringId name = pool.intern(entry.name);
    if (!entry.relationship_id || !rels->worksheets.contains(*entry.relationship_id)) {
      if (!claimed_parts.insert(ascii_lower(part)).second) return std::unexpected(PackageError::missing_part(part));
      if (entry.relationship_id) {
        workbook.read_warnings.push_back(
            fmt::format("sheet {}: relationship {} not found; read {}", entry.name, *entry.relationship_id, part));
      }
    }
    if (!cells) {
      if (auto found = find_worksheet_part(container, part); !found) return std::unexpected(found.error());
      workbook.sheets.push_back(Sheet{Grid(0, 0), entry.sheet_id, name, SheetKind::Worksheet});
      continue;
    }

    const std::string rels_path = sheet_rels_path(part);
    auto sheet_rels = timed(prof, &P::sheet_rels_read_ms, [&] { return read_optional_part(container, rels_path); });
    if (!sheet_rels) return std::unexpected(sheet_rels.error());
    if (*sheet_rels) count_into(prof, &P::sheet_rels_bytes, (*sheet_rels)->size());

    // The sheet is scanned as it inflates: a million-row part is never held
    // whole, which saves most of the cost of its memory.
    auto stream = timed(prof, &P::sheet_read_ms, [&] { return container.stream_package_part(part); });
    if (!stream) {
      if (stream.error().kind == ContainerError::Kind::FileNotFound) {
        return std::unexpected(PackageError::missing_part(part));
      }
      return std::unexpected(PackageError::read_part_failed(part, stream.error().message()));
    }

    // Inflating runs a few pieces ahead in the thread pool, hidden behind the scan.
    stream->start_read_ahead(kSheetPieceBytes, kSheetPiecesAhead);
    const auto sheet_parse = ProfileClock::now();
    ProfileClock::duration inflating{};
    auto parsed = parse_worksheet_stream(
        *stream, *shared, pool, sheet_rels->has_value(),
        StreamScanOptions{.piece_bytes = kSheetWindowBytes,
                          .read_time = prof ? &inflating : nullptr,
                          .row_chunk_bytes = kSheetRowChunkBytes,
                          .pooled_bytes = prof ? &prof->sheet_pooled_bytes : nullptr,
                          .progress = progress});
    // The scan's time less the inflating it waited on, which counts as reading.
    const auto inflate_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(inflating).count());
    const std::uint64_t scan_ms = prof ? elapsed_ms(sheet_parse) : 0;
    count_into(prof, &P::sheet_read_ms, inflate_ms);
    count_into(prof, &P::sheet_parse_ms, scan_ms > inflate_ms ? scan_ms - inflate_ms : 0);
    if (!parsed) {
      if (const auto* read = std::get_if<ContainerError>(&parsed.error())) {
        return std::unexpected(PackageError::read_part_failed(part, read->message()));
      }
      return std::unexpected(
          grid_error_to_package_error(std::get<GridParseError>(parsed.error()), part));
    }
    count_into(prof, &P::sheet_xml_bytes, stream->size());
    if (parsed->grid.nrows() > kMaxSheetRows || parsed->grid.ncols() > kMaxSheetCols) {
      return std::unexpected(PackageError::unsupported_format(
          fmt::format("worksheet of {} rows and {} columns is past the {} x {} sheet limit in {}",
                      parsed->grid.nrows(), parsed->grid.ncols(), kMaxSheetRows, kMaxSheetCols, part)));
    }
    add_repeat_warnings(*parsed, entry.name, workbook.read_warnings);
    workbook.sheets.push_back(
        Sheet{std::move(parsed->grid), entry.sheet_id, name, SheetKind::Worksheet});

    if (*sheet_rels) {
      const SheetChartSource source{part, **sheet_rels, &parsed->drawing_ids, entry.sheet_id, name};
      auto charts = read_sheet_charts(container, pool, source, chart_cache, workbook.charts, prof);
      if (!charts) return std::unexpected(charts.error());
    }
  }

  if (profiling) {
    report_perf_line(workbook_perf_line(elapsed_ms(start), workbook.sheets.size(),
                                        workbook.charts.size(), profile),
                     kept_lines);
  }
  if (beside != nullptr) {
    beside->table = std::move(*shared);
    beside->table_alike = table_alike;
  }
  return workbook;
}

std::string parse_context(std::string_view label, const std::string& path) {
  return fmt::format("Failed to parse {} workbook: {}", label, path);
}

// With `beside`, the archive is handed to the caller once the package
// opened.
std::expected<WorkbookPackage, OpenError> open_package_reporting(const std::string& path, std::string_view label,
                                                                 StringPool& pool,
                                                                 std::vector<std::string>* kept_lines,
                                                                 ReadProgress* progress, WorkbookReading reading,
                                                                 BesideOpen* beside = nullptr) {
  auto fail = [&](PackageError e) { return std::unexpected(OpenError{parse_context(label, path), {}, std::move(e)}); };

  const bool profiling = profile_open_enabled();
  const auto start = ProfileClock::now();
  // The opener refuses a directory, FIFO or device before reading a byte, so
  // its system errors are the file's, not the workbook's.
  auto container = open_zip_container_file(path, workbook_limits());
  if (!container && container.error().kind == ContainerError::Kind::Io) {
    return std::unexpected(
        OpenError{fmt::format("Failed to open {} file: {}", label, path), container.error().io, std::nullopt});
  }
  if (!container) return fail(PackageError(std::move(container.error())));
  if (auto check = container->check_content_types(); !check) {
    return fail(PackageError(std::move(check.error())));
  }
  auto unnamed_main = check_package_documents(*container);
  if (!unnamed_main) return fail(std::move(unnamed_main.error()));

  const auto workbook_start = ProfileClock::now();
  auto workbook = open_workbook_reporting(*container, pool, kept_lines, progress, reading.cells, beside);
  const std::uint64_t workbook_ms = elapsed_ms(workbook_start);
  if (!workbook) return fail(std::move(workbook.error()));

  WorkbookPackage package;
  package.workbook = std::move(*workbook);
  if (*unnamed_main) {
    package.workbook.read_notes.push_back(
        fmt::format("_rels/.rels names no officeDocument relationship; read {}", kWorkbookPart));
  }
  const auto mashup_start = ProfileClock::now();
  std::expected<std::optional<RawDataMashup>, PackageError> raw;
  if (reading.mashup) raw = read_workbook_mashup(*container);
  if (!raw) return fail(std::move(raw.error()));
  if (*raw) {
    // Windows data protection is not available here: bindings that need it
    // count as unverifiable.
    const NoDataProtectionDecryptor decryptor;
    auto mashup = build_data_mashup(**raw, decryptor);
    if (!mashup) return fail(PackageError::data_mashup(std::move(mashup.error())));
    package.data_mashup = std::move(*mashup);
  }
  const std::uint64_t data_mashup_ms = elapsed_ms(mashup_start);
  const auto vba_start = ProfileClock::now();
  if (reading.vba) {
    auto modules = read_vba_modules(*container, pool);
    if (!modules) return fail(std::move(modules.error()));
    package.vba_modules = std::move(*modules);
  }
  const std::uint64_t vba_ms = elapsed_ms(vba_start);

  if (profiling) {
    report_perf_line(package_perf_line(OpenPackageTimes{
        .total_ms = elapsed_ms(start),
        .workbook_ms = workbook_ms,
        .data_mashup_ms = data_mashup_ms,
        .vba_ms = vba_ms,
        .sheets = package.workbook.sheets.size(),
        .has_data_mashup = package.data_mashup.has_value(),
        .vba_modules = package.vba_modules ? package.vba_modules->size() : 0}),
                     kept_lines);
  }
  if (beside != nullptr) beside->container.emplace(std::move(*container));
  return package;
}

}  // namespace

std::expected<Workbook, PackageError> open_workbook(ZipContainer& container, StringPool& pool) {
  return open_workbook_reporting(container, pool, nullptr, nullptr, true);
}

std::expected<WorkbookPackage, OpenError> open_workbook_package(const std::string& path,
                                                                std::string_view label, ReadProgress* progress) {
  PoolBorrow borrow;
  return open_package_reporting(path, label, borrow.pool(), nullptr, progress, WorkbookReading{});
}

std::expected<WorkbookPackage, OpenError> open_workbook_listing(const std::string& path, std::string_view label,
                                                                bool queries) {
  PoolBorrow borrow;
  return open_package_reporting(path, label, borrow.pool(), nullptr, nullptr,
                                WorkbookReading{.cells = false, .mashup = queries, .vba = false});
}

std::expected<WorkbookBeside, OpenError> open_workbook_beside(const std::string& path, std::string_view label,
                                                             StringPool& pool, std::vector<std::string>& perf_lines,
                                                             ReadProgress* progress, const std::string* alike_path) {
  BesideOpen beside;
  // An archive that does not open has no shared strings alike.
  if (alike_path != nullptr) {
    if (auto opened = open_zip_container_file(*alike_path, workbook_limits())) beside.alike.emplace(std::move(*opened));
  }
  auto package = open_package_reporting(path, label, pool, &perf_lines, progress, WorkbookReading{}, &beside);
  if (!package) return std::unexpected(std::move(package.error()));
  // A deferred table's ids say nothing a later join could use.
  if (pool.use() == StringPool::Use::MergedLater) beside.table = {};
  return WorkbookBeside{std::move(*package), std::move(*beside.container), parse_context(label, path),
                        std::move(beside.table), beside.table_alike};
}

std::expected<WorkbookPackage, OpenError> join_workbook(WorkbookBeside opened, StringPool&& own, StringPool& pool,
                                                        const WorkbookBeside* earlier) {
  // A table stored as the one opened into `pool` would intern into the ids
  // it gave there: every one of its texts is held, with that id.
  const bool same_table = earlier != nullptr && earlier->shared_strings.size() == own.deferred() &&
                          same_shared_strings(earlier->container, opened.container);
  if (!same_table && opened.shared_strings_alike) {
    return std::unexpected(OpenError{
        std::move(opened.context),
        {},
        PackageError::read_part_failed("xl/sharedStrings.xml",
                                       "the other workbook's shared strings changed while they were read")});
  }
  const std::span<const StringId> table_ids =
      same_table ? std::span<const StringId>(earlier->shared_strings) : std::span<const StringId>();
  remap_string_ids(opened.package, pool.merge(std::move(own), table_ids));
  return std::move(opened.package);
}

}  // namespace gridlark
