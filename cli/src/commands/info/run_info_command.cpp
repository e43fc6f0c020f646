/*
 * Runs the info command: the extension picks the kind, the input is opened, a short description is
 * written, and the query block follows on request. Opening comes before any output, so an input
 * that fails to open leaves standard output empty. One result variable carries the first write
 * error through the later steps, each of which runs only while it holds success.
 */
#include "cli/src/commands/info/run_info_command.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli/src/commands/host_kind.h"
#include "cli/src/commands/info/power_query_info.h"
#include "cli/src/commands/input_labels.h"
#include "cli/src/commands/open_input.h"
#include "cli/src/output/control_escape.h"
#include "cli/src/output/std_streams.h"
#include "core/src/engine/package_diff/model_queries.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

std::string_view sheet_kind_text(SheetKind kind) {
  switch (kind) {
    case SheetKind::Worksheet:
      return "worksheet";
    case SheetKind::Chart:
      return "chart";
    case SheetKind::Macro:
      return "macro";
    case SheetKind::Other:
      return "other";
  }
  // Reached only for a value that no case names; without it such a value would run off the end of
  // the function, which is undefined behaviour.
  return "other";
}

// The file name, or the whole path when there is none (a root, a trailing
// ".."), with invalid UTF-8 shown as U+FFFD and controls escaped.
std::string display_name(std::string_view path) {
  return escape_controls(utf8_lossy(final_path_component(path).value_or(path)));
}

std::expected<void, CliError> write_listing(StdoutLock& out, std::string_view path, const Workbook& workbook) {
  if (auto written = out.write(fmt::format("Workbook: {}\nSheets: {}\n", display_name(path), workbook.sheets.size()));
      !written) {
    return written;
  }
  PoolBorrow borrow;
  for (const Sheet& sheet : workbook.sheets) {
    const std::string line =
        fmt::format("- {} ({})\n", escape_controls(utf8_lossy(borrow.pool().resolve(sheet.name))),
                    sheet_kind_text(sheet.kind));
    if (auto written = out.write(line); !written) return written;
  }
  // Flushing here brings a failed write to light before the query step starts.
  return out.flush();
}

}  // namespace

std::expected<int, CliError> run_info_command(const InfoArgs& args) {
  const HostKind kind = host_kind_from_extension(args.path);
  if (kind == HostKind::Unsupported) return std::unexpected(unsupported_extension_error(args.path));
  // The queries flag goes to the opening step too, because the DataMashup of a workbook is read
  // only when its queries are to be shown.
  std::expected<InputPackage, CliError> input = open_input_listing(args.path, kind, "input", args.queries);
  if (!input) return std::unexpected(std::move(input.error()));

  StdoutLock out;
  std::expected<void, CliError> written;
  // Points into the package held by `input`, so `input` must stay alive and unmoved until the
  // block is printed.
  const DataMashup* mashup = nullptr;
  std::vector<Query> model_queries;
  if (const WorkbookPackage* workbook = std::get_if<WorkbookPackage>(&*input)) {
    written = write_listing(out, args.path, workbook->workbook);
    if (workbook->data_mashup) mashup = &*workbook->data_mashup;
  } else {
    written = out.write(fmt::format("PBIX/PBIT: {}\n", display_name(args.path)));
    if (written) written = out.flush();
    const PbixPackage& package = std::get<PbixPackage>(*input);
    // A DataMashup takes precedence: the model is asked for queries only when the package has
    // none.
    if (package.data_mashup) {
      mashup = &*package.data_mashup;
    } else if (package.model) {
      model_queries = model_query_list(*package.model);
    }
  }
  if (written && args.queries) {
    // An empty model list goes to the first printer together with a null mashup and gives "Power
    // Query: none". The list is also empty whenever a mashup was found, so one test selects the
    // right form for both.
    written = model_queries.empty() ? print_power_query_info(out, mashup)
                                    : print_model_query_info(out, std::move(model_queries));
    if (written) written = out.flush();
  }
  if (!written) return std::unexpected(std::move(written.error()));
  return 0;
}

}  // namespace gridlark
