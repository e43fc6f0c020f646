// An opened Power BI package (.pbix or .pbit): its Power Query content and
// its tabular model, either or both, as far as the package carries them in a
// readable form. Owned by whoever opened it, for the whole run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/datamashup/datamashup_records.h"
#include "core/src/tabular_schema/tabular_model.h"

namespace gridlark {

struct PbixPackage {
  std::optional<DataMashup> data_mashup;  // from the root part "DataMashup"
  std::optional<TabularModel> model;      // from the part "DataModelSchema"
  // With a DataMashup, why there is no model: "no DataModelSchema", or the
  // error of reading that part. A package without a DataMashup never has one:
  // its model is required and a failure to read it fails the open.
  std::optional<std::string> model_error;
};

// Entry names that mark an archive as a Power BI package, compared exactly
// (case-sensitive, whole name, no leading slash).
inline constexpr std::array<std::string_view, 6> kPbixPartNames = {
    "DataModel", "Connections", "Report/Layout", "DiagramLayout", "Report/Version", "DataModelSchema"};

// True when the archive has at least one entry named in kPbixPartNames.
// `Archive` answers `contains(name)` (the ZIP container does).
template <class Archive>
bool looks_like_pbix(const Archive& archive) {
  for (const std::string_view name : kPbixPartNames) {
    if (archive.contains(name)) return true;
  }
  return false;
}

}  // namespace gridlark
