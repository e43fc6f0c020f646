/*
 * Checks the binding warnings with a table of old and new statuses and the exact list of texts
 * expected for each pair. A helper builds a mashup with the wanted status, and an empty optional
 * stands for a side without one.
 */
#include "core/src/engine/binding_warnings.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

using Status = PermissionBindingStatus;

// Written out again rather than shared with the code under test, so that a change of wording there
// fails here.
const std::string kInvalid =
    "[CSIGHT_DM_009] Permission bindings failed validation (hash mismatch or malformed "
    "plaintext); permissions have been defaulted to FirewallEnabled=true and "
    "WorkbookGroupType=null to match Excel fallback behavior.";
const std::string kUnverifiable =
    "[CSIGHT_DM_009] Permission bindings are DPAPI-encrypted and could not be validated on this "
    "platform; permissions have been defaulted to FirewallEnabled=true and "
    "WorkbookGroupType=null to match Excel fallback behavior.";

// Only the status is set, as it is the one field the warnings read.
std::optional<DataMashup> with_status(Status status) {
  DataMashup mashup;
  mashup.binding_status = status;
  return mashup;
}

TEST(PermissionBindingWarnings, OneTextPerFailureKindValidationFirst) {
  const std::optional<DataMashup> none;
  struct Case {
    const char* name;
    std::optional<DataMashup> old_side, new_side;
    std::vector<std::string> warnings;
  };
  // The last two cases swap the sides and expect the same list, which pins the order to the
  // failure kind and not to the side.
  const Case cases[] = {
      {"no_power_query", none, none, {}},
      {"trivial_and_verified", with_status(Status::Absent), with_status(Status::Verified), {}},
      {"null_binding", with_status(Status::NullBinding), none, {}},
      {"unverifiable_new_only", none, with_status(Status::Unverifiable), {kUnverifiable}},
      {"both_invalid", with_status(Status::Invalid), with_status(Status::Invalid), {kInvalid}},
      {"both_unverifiable",
       with_status(Status::Unverifiable),
       with_status(Status::Unverifiable),
       {kUnverifiable}},
      {"old_invalid_new_unverifiable",
       with_status(Status::Invalid),
       with_status(Status::Unverifiable),
       {kInvalid, kUnverifiable}},
      {"old_unverifiable_new_invalid",
       with_status(Status::Unverifiable),
       with_status(Status::Invalid),
       {kInvalid, kUnverifiable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permission_binding_warnings(c.old_side, c.new_side), c.warnings);
  }
}

}  // namespace
}  // namespace gridlark
