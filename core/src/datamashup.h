// The Power Query content of one opened workbook or Power BI package: its
// package parts, permissions, metadata and the outcome of the permission
// binding check. Every text is owned here; nothing is interned.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "core/src/datamashup_bindings.h"
#include "core/src/datamashup_error.h"
#include "core/src/datamashup_framing.h"
#include "core/src/datamashup_metadata.h"
#include "core/src/datamashup_package.h"

namespace gridlark {

struct DataMashup {
  std::uint32_t version = 0;
  PackageParts package_parts;
  // As read, or the defaults when the bindings are Invalid or Unverifiable.
  Permissions permissions;
  MashupMetadata metadata;
  std::vector<std::uint8_t> permission_bindings;  // as stored
  PermissionBindingStatus binding_status = PermissionBindingStatus::Absent;

  friend bool operator==(const DataMashup&, const DataMashup&) = default;
};

// Decodes the four sections of a framed stream: the package parts under the
// default container limits, the permissions, the binding check (through
// `decryptor`, borrowed for the call) and the metadata. When the bindings are
// Invalid or Unverifiable the permissions are the defaults, as in Excel.
// Errors: those of parse_package_parts, then those of parse_metadata, passed
// on unchanged; the permissions and the binding check never fail.
//
// Example:
//   NoDataProtectionDecryptor decryptor;
//   auto mashup = build_data_mashup(*raw, decryptor);
[[nodiscard]] std::expected<DataMashup, DataMashupError> build_data_mashup(
    const RawDataMashup& raw, const BindingDecryptor& decryptor);

}  // namespace gridlark
