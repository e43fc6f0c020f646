// Opening one workbook file (.xlsx, .xlsm, .xltx, .xltm) into a
// WorkbookPackage: the archive under the fixed container limits, the
// content-types check, then the workbook (shared strings, workbook part,
// relationships, each sheet's worksheet part, drawings and charts). Every
// text is interned into the calling thread's pool in a fixed order: shared
// strings, defined names, then per sheet its name, its cell texts and its
// chart texts.
//
// Example:
//   auto package = open_workbook_package("old.xlsx", "old");
//   if (!package) fmt::print(stderr, "Error: {}\n", package.error().message());
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/readers/container/read_progress.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

// A failed open: a context ("Failed to open old file: a.xlsx" or "Failed to
// parse old workbook: a.xlsx") over its cause, the operating system's error
// or the PackageError.
struct OpenError {
  std::string context;
  std::error_code io;
  std::optional<PackageError> package;

  // The context, ": ", then the cause's text (shown once).
  std::string message() const;
};

// Reads the workbook parts of an opened archive. Errors: the PackageError
// of the first part that is missing, unreadable or malformed (MissingPart,
// ReadPartFailed, InvalidXml, UnsupportedFormat for an XLSB package or a bad
// cell, Container for the optional parts' container errors).
[[nodiscard]] std::expected<Workbook, PackageError> open_workbook(ZipContainer& container,
                                                                  StringPool& pool);

// The whole open of one input file, `label` naming it in errors ("old",
// "new", "input"). Borrows the thread's pool for the whole call. With
// `progress`, the sizes of the worksheet parts are announced to it once the
// workbook part is read, and their scans report what they inflate.
[[nodiscard]] std::expected<WorkbookPackage, OpenError> open_workbook_package(
    const std::string& path, std::string_view label, ReadProgress* progress = nullptr);

// What a listing of the sheets needs, into the thread's pool: the sheets'
// names and kinds (a worksheet with an empty grid) and, with `queries`, the
// DataMashup. No shared string, worksheet, drawing, chart or VBA project is
// read, so none of their faults shows; a sheet whose worksheet part is
// missing fails as in a whole open.
[[nodiscard]] std::expected<WorkbookPackage, OpenError> open_workbook_listing(const std::string& path,
                                                                              std::string_view label, bool queries);

// A workbook opened beside another, and the archive it was read from, kept
// so that a workbook joining the pool it was opened into can tell whether
// its shared strings are stored alike (see join_workbook).
struct WorkbookBeside {
  WorkbookPackage package;
  ZipContainer container;
  std::string context;  // "Failed to parse {label} workbook: {path}"
  // The shared strings' ids in the pool it was opened into; none for a
  // MergedLater pool, which defers them.
  std::vector<StringId> shared_strings;
  // Into a MergedLater pool: the shared strings were stored as those of the
  // workbook it joins, and are not kept, that one's ids to be taken.
  bool shared_strings_alike = false;
};

// The same open into `pool`, a pool of the caller's own rather than the
// thread's, for opening two inputs at once; a MergedLater pool defers the
// shared strings (see StringPool::defer), and keeps their texts unless the
// workbook at `alike_path`, whose pool it will join, stores them alike.
// Profile lines are appended to `perf_lines` instead of printed, so that
// the caller prints them where a sequential open would have. Errors: as
// open_workbook_package's.
[[nodiscard]] std::expected<WorkbookBeside, OpenError> open_workbook_beside(
    const std::string& path, std::string_view label, StringPool& pool,
    std::vector<std::string>& perf_lines, ReadProgress* progress = nullptr,
    const std::string* alike_path = nullptr);

// Moves `opened`, read into `own`, into `pool` with the ids opening it into
// `pool` after what `pool` holds would have given: `own` joins it, the
// shared strings it deferred first (see StringPool::merge), and the
// package's ids are replaced. `own` is spent. With `earlier`, a workbook
// opened into `pool`, a table stored as its own takes its ids instead of
// being interned.
// Errors: the context over ReadPartFailed when the shared strings were not
// kept, being stored as `earlier`'s, and `earlier`'s archive now stores
// others (its file changed while the two were read).
[[nodiscard]] std::expected<WorkbookPackage, OpenError> join_workbook(WorkbookBeside opened, StringPool&& own,
                                                                      StringPool& pool,
                                                                      const WorkbookBeside* earlier = nullptr);

}  // namespace gridlark
