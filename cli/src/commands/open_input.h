// Opening one input of a command: the whole file read under the container
// limits into a workbook package or, for .pbix/.pbit, a Power BI package with
// its DataMashup and its DataModelSchema model. Workbook texts are interned into the calling
// thread's pool. Errors keep their typed causes in the chain so that the
// program entry can still recognise them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "cli/src/commands/host_kind.h"
#include "cli/src/output/error_chain.h"
#include "core/src/engine/run_limits.h"
#include "core/src/model/pbix_package/pbix_package.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/readers/container/read_progress.h"

namespace gridlark {

using InputPackage = std::variant<WorkbookPackage, PbixPackage>;

// `label` is "old", "new" or "input"; `kind` is Workbook or Pbix. Errors:
//  - "Failed to open {label} file: {path}" over the operating system's error
//    (a missing file, a directory, no permission);
//  - "Failed to parse {label} workbook: {path}" over the PackageError;
//  - "Failed to parse {label} PBIX/PBIT: {path}" over the PackageError: the
//    archive, the DataMashup, "missing DataMashup at ZIP root" for an archive
//    without any Power BI part, NoDataMashupUseTabularModel when it has them
//    but neither DataMashup nor DataModelSchema, and, for a package without a
//    DataMashup, the DataModelSchema reader's error.
// A package with a DataMashup opens without a model when it has no model
// part; when its DataModelSchema is unreadable, or its only model part is the
// binary DataModel, `model_error` says why its model is not read.
// With `progress`, a workbook's worksheet scans report to it (see read_progress.h).
[[nodiscard]] std::expected<InputPackage, CliError> open_input_package(const std::string& path, HostKind kind,
                                                                       std::string_view label,
                                                                       ReadProgress* progress = nullptr);

// As open_input_package, for a listing: a workbook is opened by
// open_workbook_listing (its sheets, and its DataMashup with `queries`), a
// Power BI package in full.
[[nodiscard]] std::expected<InputPackage, CliError> open_input_listing(const std::string& path, HostKind kind,
                                                                       std::string_view label, bool queries);

// OLD and NEW of a diff. OLD's error wins; NEW's comes only when OLD opened.
// Two workbooks are opened at once, NEW into a pool of its own that then
// joins the thread's pool (see join_workbook), so ids, and with them every
// output, are those of opening OLD then NEW into the thread's pool;
// NEW's profile lines are printed after OLD's, and never when OLD failed.
// Power BI packages are opened one after the other. A side that names the
// null device (git's side of an added or deleted file) is an empty input of
// `kind`: a workbook without sheets, a package without queries or model.
// With `progress`, a pair of workbooks reports the "read" phase of the
// worksheet scans to it as they inflate (the caller reports its ends).
struct InputPair {
  InputPackage old_input;
  InputPackage new_input;
};
[[nodiscard]] std::expected<InputPair, CliError> open_input_pair(const std::string& old_path,
                                                                 const std::string& new_path, HostKind kind,
                                                                 ProgressCallback* progress = nullptr);

}  // namespace gridlark
