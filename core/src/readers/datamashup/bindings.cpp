/*
 * Decides whether a bindings blob vouches for the package parts and permissions stored beside it.
 * check_permission_bindings settles the trivial blobs first, has the caller's decryptor open the
 * rest, and compares the two digests inside with ones computed from the sections.
 */
#include "core/src/readers/datamashup/bindings.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace gridlark {

namespace {

constexpr char kEntropy[] = "DataExplorer Package Components";
// sizeof counts the terminator, which is not part of the entropy.
static_assert(sizeof(kEntropy) - 1 == 31);

// Plaintext layout: [len=32][digest of package parts][len=32][digest of permissions].
constexpr std::size_t kDigestBytes = crypto_hash_sha256_BYTES;
// With 32-byte digests this is 2 * (4 + 32) = 72.
constexpr std::size_t kPlaintextBytes = 2 * (4 + kDigestBytes);

// The caller must ensure four bytes at `pos`. Widening before the shift keeps a high top byte out
// of the sign bit of an int.
std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return static_cast<std::uint32_t>(bytes[pos]) | static_cast<std::uint32_t>(bytes[pos + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[pos + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[pos + 3]) << 24;
}

// The four-iterator std::equal also returns false when the lengths differ.
bool digest_matches(std::span<const std::uint8_t> section, std::span<const std::uint8_t> stored) {
  std::array<std::uint8_t, kDigestBytes> digest;
  crypto_hash_sha256(digest.data(), section.data(), section.size());
  return std::equal(digest.begin(), digest.end(), stored.begin(), stored.end());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> NoDataProtectionDecryptor::unprotect(
    std::span<const std::uint8_t>, std::span<const std::uint8_t>) const {
  return std::nullopt;
}

std::span<const std::uint8_t> permission_binding_entropy() {
  return {reinterpret_cast<const std::uint8_t*>(kEntropy), sizeof(kEntropy) - 1};
}

PermissionBindingStatus check_permission_bindings(std::span<const std::uint8_t> package_parts,
                                                  std::span<const std::uint8_t> permissions,
                                                  std::span<const std::uint8_t> bindings,
                                                  const BindingDecryptor& decryptor) {
  if (bindings.empty()) return PermissionBindingStatus::Absent;
  if (bindings.size() == 1 && bindings[0] == 0) return PermissionBindingStatus::NullBinding;
  const std::optional<std::vector<std::uint8_t>> plain =
      decryptor.unprotect(bindings, permission_binding_entropy());
  if (!plain) return PermissionBindingStatus::Unverifiable;
  const std::span<const std::uint8_t> text = *plain;
  // The size is tested first because the reads at offsets 0 and 36 depend on it.
  if (text.size() != kPlaintextBytes || read_u32_le(text, 0) != kDigestBytes ||
      read_u32_le(text, 4 + kDigestBytes) != kDigestBytes)
    return PermissionBindingStatus::Invalid;
  const bool parts_ok = digest_matches(package_parts, text.subspan(4, kDigestBytes));
  // The second digest starts at 8 + 32 = 40 and ends the plaintext at 72.
  const bool permissions_ok =
      digest_matches(permissions, text.subspan(8 + kDigestBytes, kDigestBytes));
  return parts_ok && permissions_ok ? PermissionBindingStatus::Verified
                                    : PermissionBindingStatus::Invalid;
}

}  // namespace gridlark
