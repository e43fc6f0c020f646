#include "cli/src/commands/open_input.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/src/common/string_pool.h"
#include "core/src/container/archive_file.h"
#include "core/src/container/zip_container.h"
#include "core/src/datamashup/datamashup.h"
#include "core/src/datamashup/framing.h"
#include "core/src/excel_open_xml/open_profile.h"
#include "core/src/excel_open_xml/package_error.h"
#include "core/src/excel_open_xml/workbook_opener.h"
#include "core/src/tabular_schema/data_model_schema.h"
#include "core/src/workbook/string_remap.h"

namespace gridlark {
namespace {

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

std::expected<InputPackage, CliError> workbook_input(std::expected<WorkbookPackage, OpenError> opened) {
  if (opened) return std::move(*opened);
  OpenError& error = opened.error();
  if (error.package) {
    std::string text = error.package->message();
    return std::unexpected(CliError::of(std::move(*error.package), std::move(text)).context(error.context));
  }
  if (error.io) return std::unexpected(CliError::of(error.io, error.io.message()).context(error.context));
  return std::unexpected(CliError(error.context));
}

// The model beside a DataMashup: a package whose model cannot be read keeps
// its queries, and the diff says why the model was not compared. A package
// with neither model part has no model at all, which compares as empty.
void read_model_beside_mashup(ZipContainer& container, PbixPackage& package) {
  std::expected<std::string, ContainerError> schema = container.read_part_limited("DataModelSchema");
  if (!schema) {
    if (schema.error().kind != ContainerError::Kind::FileNotFound) {
      package.model_error = PackageError(std::move(schema.error())).message();
    } else if (container.contains("DataModel")) {
      package.model_error = std::string(kBinaryModelNotRead);
    }
    return;
  }
  std::expected<TabularModel, PackageError> model = parse_data_model_schema(*schema);
  if (model) {
    package.model = std::move(*model);
  } else {
    package.model_error = model.error().message();
  }
}

std::expected<InputPackage, CliError> open_workbook_input(const std::string& path, std::string_view label) {
  return workbook_input(open_workbook_package(path, label));
}

// NEW's open on a thread of its own, into a pool of its own, while this
// thread opens OLD into its pool; then NEW's texts join that pool in the
// order NEW first saw them, so every id is what opening OLD then NEW gives.
std::expected<InputPair, CliError> open_workbook_pair(const std::string& old_path, const std::string& new_path) {
  StringPool new_pool;
  std::vector<std::string> new_perf_lines;
  std::optional<std::expected<InputPackage, CliError>> new_input;
  std::thread new_open([&] {
    if (std::optional<CliError> directory = refuse_non_regular(new_path, "new")) {
      new_input.emplace(std::unexpected(std::move(*directory)));
    } else {
      new_input.emplace(workbook_input(open_workbook_package(new_path, "new", new_pool, new_perf_lines)));
    }
  });
  std::expected<InputPackage, CliError> old_input = open_input_package(old_path, HostKind::Workbook, "old");
  new_open.join();
  if (!old_input) return std::unexpected(std::move(old_input.error()));
  for (const std::string& line : new_perf_lines) print_perf_line(line);
  if (!*new_input) return std::unexpected(std::move(new_input->error()));
  WorkbookPackage& new_workbook = std::get<WorkbookPackage>(**new_input);
  {
    PoolBorrow borrow;
    remap_string_ids(new_workbook, borrow.pool().merge(new_pool));
  }
  return InputPair{std::move(*old_input), std::move(**new_input)};
}

// The root "DataMashup" part and the "DataModelSchema" part; the content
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
    PbixPackage package;
    package.data_mashup = std::move(*mashup);
    read_model_beside_mashup(*container, package);
    return package;
  }
  if (stream.error().kind != ContainerError::Kind::FileNotFound) return fail(PackageError(std::move(stream.error())));
  if (!looks_like_pbix(*container)) return fail(PackageError::unsupported_format("missing DataMashup at ZIP root"));
  std::expected<std::string, ContainerError> schema = container->read_part_limited("DataModelSchema");
  if (!schema) {
    if (schema.error().kind == ContainerError::Kind::FileNotFound) {
      return fail(PackageError::no_data_mashup_use_tabular_model());
    }
    return fail(PackageError(std::move(schema.error())));
  }
  std::expected<TabularModel, PackageError> model = parse_data_model_schema(*schema);
  if (!model) return fail(std::move(model.error()));
  PbixPackage package;
  package.model = std::move(*model);
  return package;
}

}  // namespace

std::expected<InputPackage, CliError> open_input_package(const std::string& path, HostKind kind,
                                                         std::string_view label) {
  if (std::optional<CliError> refused = refuse_non_regular(path, label)) return std::unexpected(std::move(*refused));
  if (kind == HostKind::Pbix) return open_power_bi_input(path, label);
  return open_workbook_input(path, label);
}

std::expected<InputPair, CliError> open_input_pair(const std::string& old_path, const std::string& new_path,
                                                   HostKind kind) {
  if (kind == HostKind::Workbook) return open_workbook_pair(old_path, new_path);
  std::expected<InputPackage, CliError> old_input = open_input_package(old_path, kind, "old");
  if (!old_input) return std::unexpected(std::move(old_input.error()));
  std::expected<InputPackage, CliError> new_input = open_input_package(new_path, kind, "new");
  if (!new_input) return std::unexpected(std::move(new_input.error()));
  return InputPair{std::move(*old_input), std::move(*new_input)};
}

}  // namespace gridlark
