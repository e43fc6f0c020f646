// An opened Power BI package (.pbix or .pbit): its Power Query content and
// its tabular model, either or both, as far as the package carries them in a
// readable form. Owned by whoever opened it, for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/mashup_records/datamashup_records.h"
#include "core/src/model/tabular/tabular_model.h"

namespace gridlark {

// A part of the package that the diff does not read, as the archive's
// directory records it: enough to tell whether it changed, not how.
struct UnreadPart {
  std::string name;
  std::uint64_t size = 0;  // uncompressed
  std::uint32_t crc32 = 0;

  bool operator==(const UnreadPart&) const = default;
};

struct PbixPackage {
  std::optional<DataMashup> data_mashup;  // from the root part "DataMashup"
  // From the part "DataModelSchema"; absent with no model part at all, which
  // compares as an empty model.
  std::optional<TabularModel> model;
  // With a DataMashup, why a model the package holds was not read: the error
  // of reading DataModelSchema, or kBinaryModelNotRead. A package without a
  // DataMashup never has one: its model is required and a failure to read it
  // fails the open.
  std::optional<std::string> model_error;
  // Every part but "DataMashup" and "DataModelSchema", in directory order.
  std::vector<UnreadPart> unread_parts;
};

// Why the model of a package whose only model part is the binary
// "DataModel" is not compared.
inline constexpr std::string_view kBinaryModelNotRead =
    "it is stored in the binary DataModel part, which is not read";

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
