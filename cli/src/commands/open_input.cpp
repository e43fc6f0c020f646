#include "cli/src/commands/open_input.h"

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "cli/src/commands/not_available.h"
#include "core/src/container/archive_file.h"
#include "core/src/container/zip_container.h"
#include "core/src/datamashup/framing.h"
#include "core/src/excel_open_xml/package_error.h"
#include "core/src/excel_open_xml/workbook_opener.h"

namespace gridlark {
namespace {

// Entry names that mark an archive as a Power BI package, compared exactly.
constexpr std::array<std::string_view, 6> kPowerBiPartNames = {
    "DataModel", "Connections", "Report/Layout", "DiagramLayout", "Report/Version", "DataModelSchema"};

CliError open_failure(std::error_code cause, std::string_view label, const std::string& path) {
  return CliError::of(cause, cause.message()).context(fmt::format("Failed to open {} file: {}", label, path));
}

// A directory is not a file: say so as the operating system would, not as
// an unreadable archive. A FIFO, device or socket is refused before it is
// opened, since reading one may block or never end.
std::optional<CliError> refuse_non_regular(const std::string& path, std::string_view label) {
  std::error_code status_error;
  const std::filesystem::file_status status = std::filesystem::status(path, status_error);
  if (status_error || !std::filesystem::exists(status)) return std::nullopt;
  if (std::filesystem::is_directory(status)) {
    return open_failure(std::make_error_code(std::errc::is_a_directory), label, path);
  }
  if (!std::filesystem::is_regular_file(status)) return open_failure(not_regular_file_error(), label, path);
  return std::nullopt;
}

std::expected<InputPackage, CliError> open_workbook_input(const std::string& path, std::string_view label) {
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

bool looks_like_power_bi(const ZipContainer& container) {
  for (const std::string_view name : kPowerBiPartNames) {
    if (container.contains(name)) return true;
  }
  return false;
}

// Only the root "DataMashup" part is read when there is one; the content
// types of an Office package are not asked for.
std::expected<InputPackage, CliError> open_power_bi_input(const std::string& path, std::string_view label) {
  auto fail = [&](PackageError error) {
    std::string text = error.message();
    return std::unexpected(
        CliError::of(std::move(error), std::move(text)).context(fmt::format("Failed to parse {} PBIX/PBIT: {}", label, path)));
  };
  std::expected<ZipContainer, ContainerError> container = open_zip_container_file(path, ContainerLimits{});
  if (!container) {
    if (container.error().kind == ContainerError::Kind::Io) {
      return std::unexpected(open_failure(container.error().io, label, path));
    }
    return fail(PackageError(std::move(container.error())));
  }
  std::expected<std::string, ContainerError> stream = container->read_part_limited("DataMashup");
  if (stream) {
    std::expected<RawDataMashup, DataMashupError> raw = parse_framing(*stream);
    if (!raw) return fail(PackageError::data_mashup(std::move(raw.error())));
    // Windows data protection is not available here: bindings that need it
    // count as unverifiable.
    const NoDataProtectionDecryptor decryptor;
    std::expected<DataMashup, DataMashupError> mashup = build_data_mashup(*raw, decryptor);
    if (!mashup) return fail(PackageError::data_mashup(std::move(mashup.error())));
    return PowerBiPackage{std::move(*mashup)};
  }
  if (stream.error().kind != ContainerError::Kind::FileNotFound) return fail(PackageError(std::move(stream.error())));
  if (!looks_like_power_bi(*container)) return fail(PackageError::unsupported_format("missing DataMashup at ZIP root"));
  std::expected<std::string, ContainerError> schema = container->read_part_limited("DataModelSchema");
  if (!schema) {
    if (schema.error().kind == ContainerError::Kind::FileNotFound) {
      return fail(PackageError::no_data_mashup_use_tabular_model());
    }
    return fail(PackageError(std::move(schema.error())));
  }
  return std::unexpected(not_available_yet("Reading the tabular model of a Power BI package"));
}

}  // namespace

std::expected<InputPackage, CliError> open_input_package(const std::string& path, HostKind kind,
                                                         std::string_view label) {
  if (std::optional<CliError> refused = refuse_non_regular(path, label)) return std::unexpected(std::move(*refused));
  if (kind == HostKind::Pbix) return open_power_bi_input(path, label);
  return open_workbook_input(path, label);
}

std::expected<WorkbookPackage, CliError> open_input(const std::string& path, HostKind kind, std::string_view label) {
  if (kind != HostKind::Workbook) return std::unexpected(not_available_yet("Opening Power BI packages"));
  std::expected<InputPackage, CliError> opened = open_input_package(path, kind, label);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::get<WorkbookPackage>(std::move(*opened));
}

}  // namespace gridlark
