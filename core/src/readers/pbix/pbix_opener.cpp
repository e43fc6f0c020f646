#include "core/src/readers/pbix/pbix_opener.h"

#include <utility>

#include <fmt/format.h>

#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/datamashup/datamashup.h"
#include "core/src/readers/datamashup/framing.h"
#include "core/src/readers/package_error/package_error.h"
#include "core/src/readers/tabular_schema/data_model_schema.h"

namespace gridlark {
namespace {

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

// The directory's record of every part the diff does not read; nothing is
// read, whatever the parts' sizes.
void record_unread_parts(const ZipContainer& container, PbixPackage& package) {
  for (const std::string& name : container.entry_names()) {
    if (name == "DataMashup" || name == "DataModelSchema") continue;
    if (const std::optional<ZipEntryInfo> info = container.entry_info(name)) {
      package.unread_parts.push_back(UnreadPart{name, info->uncompressed_size, info->crc32});
    }
  }
}

}  // namespace

std::expected<PbixPackage, OpenError> open_pbix_package(const std::string& path, std::string_view label) {
  auto fail = [&](PackageError error) {
    return std::unexpected(
        OpenError{fmt::format("Failed to parse {} PBIX/PBIT: {}", label, path), {}, std::move(error)});
  };
  std::expected<ZipContainer, ContainerError> container = open_zip_container_file(path, ContainerLimits{});
  if (!container) {
    if (container.error().kind == ContainerError::Kind::Io) {
      return std::unexpected(
          OpenError{fmt::format("Failed to open {} file: {}", label, path), container.error().io, std::nullopt});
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
    record_unread_parts(*container, package);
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
  record_unread_parts(*container, package);
  return package;
}

}  // namespace gridlark
