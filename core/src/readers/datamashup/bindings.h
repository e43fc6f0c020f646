// The permission bindings of a DataMashup: a blob protected with Windows data
// protection that, once opened, holds SHA-256 digests of the package-parts
// and permissions sections. A blob that cannot be opened or does not match
// makes the permissions fall back to their defaults, as in Excel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "core/src/model/mashup_records/datamashup_records.h"

namespace gridlark {

// Opens protected bindings. Stateless; lent to build_data_mashup for one call.
class BindingDecryptor {
 public:
  virtual ~BindingDecryptor() = default;
  // The plaintext of `protected_bytes`, or none when it cannot be opened.
  // `entropy` may be empty (no entropy).
  virtual std::optional<std::vector<std::uint8_t>> unprotect(
      std::span<const std::uint8_t> protected_bytes,
      std::span<const std::uint8_t> entropy) const = 0;
};

// The decryptor of a platform without Windows data protection: it never
// unprotects, so every non-trivial binding is Unverifiable.
class NoDataProtectionDecryptor final : public BindingDecryptor {
 public:
  std::optional<std::vector<std::uint8_t>> unprotect(
      std::span<const std::uint8_t> protected_bytes,
      std::span<const std::uint8_t> entropy) const override;
};

// The fixed entropy of permission bindings: 31 ASCII bytes, no terminator.
std::span<const std::uint8_t> permission_binding_entropy();

// Checks `bindings` against the package-parts and permissions sections as
// stored in the stream. Never fails: every problem is a status.
PermissionBindingStatus check_permission_bindings(std::span<const std::uint8_t> package_parts,
                                                  std::span<const std::uint8_t> permissions,
                                                  std::span<const std::uint8_t> bindings,
                                                  const BindingDecryptor& decryptor);

}  // namespace gridlark
