/*
 * Tests which status check_permission_bindings gives for a stored blob and the plaintext a
 * decryptor makes of it. FixedPlaintextDecryptor stands in for real decryption, and plaintext_for
 * builds the matching plaintext: the SHA-256 digests of package parts and permissions, in that
 * order, each behind its length. The tests go from blobs settled without decryption, through a
 * decryptor that opens none, to plaintexts that deviate in one respect each.
 */
#include "core/src/datamashup_bindings.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "core/src/testing/datamashup_fixture.h"

namespace gridlark {
namespace {

using testing::Bytes;
using testing::bytes_of;
using Status = PermissionBindingStatus;

// Returns a fixed plaintext and records what it was asked to open.
class FixedPlaintextDecryptor final : public BindingDecryptor {
 public:
  explicit FixedPlaintextDecryptor(Bytes plaintext) : plaintext_(std::move(plaintext)) {}
  std::optional<std::vector<std::uint8_t>> unprotect(
      std::span<const std::uint8_t> protected_bytes,
      std::span<const std::uint8_t> entropy) const override {
    seen_blob_.assign(protected_bytes.begin(), protected_bytes.end());
    seen_entropy_.assign(entropy.begin(), entropy.end());
    // An empty plaintext_ still gives an engaged optional, so the empty_plaintext case means a
    // blob that opened to nothing, not one that failed to open.
    return plaintext_;
  }
  // Mutable because unprotect is const in the interface yet has to record its arguments.
  mutable Bytes seen_blob_;
  mutable std::string seen_entropy_;

 private:
  Bytes plaintext_;
};

// Appends the length as four little-endian bytes (32 becomes 20 00 00 00 in hex), then the digest.
// `length_field` changes only the stated length: the digest keeps its 32 bytes, so a wrong field
// leaves the total size as it was.
void put_digest(Bytes& out, const Bytes& section, std::uint32_t length_field = 32) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(length_field >> shift));
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, section.data(), section.size());
  out.insert(out.end(), digest, digest + sizeof digest);
}

// Two records of 4 + 32 bytes make 72, which is why one extra byte gives the 73_bytes case.
Bytes plaintext_for(const Bytes& parts, const Bytes& permissions) {
  Bytes out;
  put_digest(out, parts);
  put_digest(out, permissions);
  return out;
}

const Bytes kParts = bytes_of("PK\x03\x04 package parts");
const Bytes kPermissions = bytes_of("<PermissionList/>");

TEST(CheckPermissionBindings, TrivialSectionsNeverReachTheDecryptor) {
  FixedPlaintextDecryptor decryptor(plaintext_for(kParts, kPermissions));
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{}, decryptor), Status::Absent);
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{0}, decryptor),
            Status::NullBinding);
  // Had the one-byte blob been passed to unprotect, it would be recorded here.
  EXPECT_TRUE(decryptor.seen_blob_.empty());
}

TEST(CheckPermissionBindings, NoDataProtectionMakesEveryBlobUnverifiable) {
  NoDataProtectionDecryptor none;
  // One byte again, but not zero: the value, not just the length, separates this from NullBinding.
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{1}, none), Status::Unverifiable);
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes(200, 0xAB), none),
            Status::Unverifiable);
}

TEST(CheckPermissionBindings, PlaintextDecidesVerifiedOrInvalid) {
  const Bytes good = plaintext_for(kParts, kPermissions);
  Bytes first_length_31;
  put_digest(first_length_31, kParts, 31);
  put_digest(first_length_31, kPermissions);
  Bytes second_length_33;
  put_digest(second_length_33, kParts);
  put_digest(second_length_33, kPermissions, 33);
  Bytes one_byte_more = good;
  one_byte_more.push_back(0);
  Bytes bom_permissions = bytes_of("\xEF\xBB\xBF");
  bom_permissions.insert(bom_permissions.end(), kPermissions.begin(), kPermissions.end());

  struct Case {
    const char* name;
    Bytes plaintext;
    Status status;
  };
  const Case cases[] = {
      {"digests_match", good, Status::Verified},
      {"first_length_31", first_length_31, Status::Invalid},
      {"second_length_33", second_length_33, Status::Invalid},
      {"73_bytes", one_byte_more, Status::Invalid},
      {"empty_plaintext", Bytes{}, Status::Invalid},
      {"digests_swapped", plaintext_for(kPermissions, kParts), Status::Invalid},
      // The stored permissions gained a byte-order mark after they were bound.
      {"permissions_changed", plaintext_for(kParts, bom_permissions), Status::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decryptor for each case, so the recorded blob and entropy come from this call alone.
    FixedPlaintextDecryptor decryptor(c.plaintext);
    EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{1, 2, 3}, decryptor), c.status);
    // Checked for the Invalid cases too: the blob must arrive unchanged and with this exact
    // entropy whatever the verdict.
    EXPECT_EQ(decryptor.seen_blob_, (Bytes{1, 2, 3}));
    EXPECT_EQ(decryptor.seen_entropy_, "DataExplorer Package Components");
  }
}

}  // namespace
}  // namespace gridlark
