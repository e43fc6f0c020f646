/*
 * Folds the binding status of the two optional mashups into one flag per failure kind, then turns
 * each set flag into a fixed text. Collecting before writing keeps the order of the texts
 * independent of which side failed.
 */
#include "core/src/engine/binding_warnings.h"

namespace gridlark {

std::vector<std::string> permission_binding_warnings(const std::optional<DataMashup>& old_mashup,
                                                     const std::optional<DataMashup>& new_mashup) {
  bool any_invalid = false;
  bool any_unverifiable = false;
  for (const std::optional<DataMashup>* side : {&old_mashup, &new_mashup}) {
    if (!side->has_value()) continue;
    // `|=` keeps what the old side found: Invalid followed by Verified still leaves the flag set.
    // Plain assignment would let the new side erase it.
    any_invalid |= (*side)->binding_status == PermissionBindingStatus::Invalid;
    any_unverifiable |= (*side)->binding_status == PermissionBindingStatus::Unverifiable;
  }
  std::vector<std::string> warnings;
  if (any_invalid)
    warnings.emplace_back(
        "[CSIGHT_DM_009] Permission bindings failed validation (hash mismatch or malformed "
        "plaintext); permissions have been defaulted to FirewallEnabled=true and "
        "WorkbookGroupType=null to match Excel fallback behavior.");
  if (any_unverifiable)
    warnings.emplace_back(
        "[CSIGHT_DM_009] Permission bindings are DPAPI-encrypted and could not be validated on "
        "this platform; permissions have been defaulted to FirewallEnabled=true and "
        "WorkbookGroupType=null to match Excel fallback behavior.");
  return warnings;
}

}  // namespace gridlark
