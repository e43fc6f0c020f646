#include "core/src/readers/datamashup/bindings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/src/testing/datamashup_fixture.h"

namespace gridlark {
namespace {

using testing::Bytes;
using testing::bytes_of;
using Status = PermissionBindingStatus;

using testing::binding_plaintext;
using testing::FixedPlaintextDecryptor;

const Bytes kParts = bytes_of("PK\x03\x04 package parts");
const Bytes kPermissions = bytes_of("<PermissionList/>");

TEST(CheckPermissionBindings, TrivialSectionsNeverReachTheDecryptor) {
  FixedPlaintextDecryptor decryptor(binding_plaintext(kParts, kPermissions));
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{}, decryptor), Status::Absent);
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{0}, decryptor),
            Status::NullBinding);
  // The decryptor records what it is handed, so a blob still empty after both calls shows that
  // neither reached it.
  EXPECT_TRUE(decryptor.seen_blob.empty());
}

TEST(CheckPermissionBindings, NoDataProtectionMakesEveryBlobUnverifiable) {
  NoDataProtectionDecryptor none;
  // One byte and 200 bytes give the same status: without decryption the shape of the blob cannot
  // matter.
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{1}, none), Status::Unverifiable);
  EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes(200, 0xAB), none),
            Status::Unverifiable);
}

TEST(CheckPermissionBindings, PlaintextDecidesVerifiedOrInvalid) {
  const Bytes good = binding_plaintext(kParts, kPermissions);
  const Bytes first_length_31 = binding_plaintext(kParts, kPermissions, 31);
  // The second length field is at offset 36.
  Bytes second_length_33 = good;
  // Each half of the plaintext is a 4-byte length and a 32-byte digest, so the second length
  // starts at 4 + 32 = 36 and a good plaintext has 2 * 36 = 72 bytes.
  second_length_33[36] = 33;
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
      {"digests_swapped", binding_plaintext(kPermissions, kParts), Status::Invalid},
      // The stored permissions gained a byte-order mark after they were bound.
      {"permissions_changed", binding_plaintext(kParts, bom_permissions), Status::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedPlaintextDecryptor decryptor(c.plaintext);
    // The blob bytes are arbitrary because the plaintext is fixed; they only have to be
    // non-trivial and arrive unchanged.
    EXPECT_EQ(check_permission_bindings(kParts, kPermissions, Bytes{1, 2, 3}, decryptor), c.status);
    EXPECT_EQ(decryptor.seen_blob, (Bytes{1, 2, 3}));
    EXPECT_EQ(decryptor.seen_entropy, "DataExplorer Package Components");
  }
}

}  // namespace
}  // namespace gridlark
