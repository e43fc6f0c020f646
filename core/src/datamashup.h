// The Power Query content of one opened workbook or Power BI package: its
// package parts, permissions, metadata and the outcome of the permission
// binding check. Every text is owned here; nothing is interned.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/datamashup_bindings.h"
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

}  // namespace gridlark
