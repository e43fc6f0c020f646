/*
 * Reads the VBA project part and hands its bytes to read_vba_project, keeping a package without
 * the part distinct from one whose part cannot be read or parsed.
 */
#include "core/src/readers/excel_open_xml/vba_part.h"

#include <fmt/format.h>

#include <string_view>

#include "core/src/readers/vba/vba_project.h"

namespace gridlark {
namespace {

constexpr std::string_view kVbaPart = "xl/vbaProject.bin";

}  // namespace

std::expected<std::optional<std::vector<VbaModule>>, PackageError> read_vba_modules(
    ZipContainer& container, StringPool& pool) {
  auto bytes = container.read_package_part(kVbaPart);
  if (!bytes) {
    // Absence is a successful result holding an empty optional; other container errors fail the
    // call.
    if (bytes.error().kind == ContainerError::Kind::FileNotFound) return std::nullopt;
    return std::unexpected(PackageError(std::move(bytes.error())));
  }
  auto modules = read_vba_project(*bytes, pool);
  if (!modules) {
    return std::unexpected(PackageError::unsupported_format(
        fmt::format("failed to parse {}: {}", kVbaPart, modules.error())));
  }
  return std::optional<std::vector<VbaModule>>(std::move(*modules));
}

}  // namespace gridlark
