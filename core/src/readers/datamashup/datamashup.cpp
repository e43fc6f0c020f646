/*
 * Assembles one record from the raw sections of a framed stream. Each section goes to its own
 * parser, the binding check then decides whether the parsed permissions stand, and the record is
 * filled only once nothing can fail any more.
 */
#include "core/src/readers/datamashup/datamashup.h"

#include <utility>

#include "core/src/readers/container/container_error.h"

namespace gridlark {

std::expected<DataMashup, DataMashupError> build_data_mashup(const RawDataMashup& raw,
                                                             const BindingDecryptor& decryptor) {
  auto parts = parse_package_parts(raw.package_parts, ContainerLimits{});
  if (!parts) return std::unexpected(parts.error());
  Permissions permissions = read_permissions(raw.permissions);
  const PermissionBindingStatus status = check_permission_bindings(
      raw.package_parts, raw.permissions, raw.permission_bindings, decryptor);
  // Absent and NullBinding keep the permissions just read, as Verified does.
  if (status == PermissionBindingStatus::Invalid || status == PermissionBindingStatus::Unverifiable)
    permissions = Permissions{};
  auto metadata = parse_metadata(raw.metadata);
  if (!metadata) return std::unexpected(metadata.error());

  DataMashup mashup;
  mashup.version = raw.version;
  mashup.package_parts = std::move(*parts);
  mashup.permissions = std::move(permissions);
  mashup.metadata = std::move(*metadata);
  // The blob is kept as stored, even when the permissions were reset.
  mashup.permission_bindings = raw.permission_bindings;
  mashup.binding_status = status;
  return mashup;
}

}  // namespace gridlark
