#include "cli/src/commands/open_input.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "cli/src/commands/not_available.h"
#include "core/src/excel_open_xml/workbook_opener.h"

namespace gridlark {

std::expected<WorkbookPackage, CliError> open_input(const std::string& path, HostKind kind, std::string_view label) {
  if (kind != HostKind::Workbook) return std::unexpected(not_available_yet("Opening Power BI packages"));
  // A directory is not a file: say so as the operating system would, not as
  // an unreadable archive.
  std::error_code status_error;
  if (std::filesystem::is_directory(path, status_error)) {
    const std::error_code is_directory = std::make_error_code(std::errc::is_a_directory);
    return std::unexpected(CliError::of(is_directory, is_directory.message())
                               .context(fmt::format("Failed to open {} file: {}", label, path)));
  }
  std::expected<WorkbookPackage, OpenError> opened = open_workbook_package(path, label);
  if (opened) return std::move(*opened);
  OpenError& error = opened.error();
  if (error.package) {
    std::string text = error.package->message();
    return std::unexpected(CliError::of(std::move(*error.package), std::move(text)).context(error.context));
  }
  if (error.io) return std::unexpected(CliError::of(error.io, error.io.message()).context(error.context));
  return std::unexpected(CliError(error.context));
}

}  // namespace gridlark
