// A PBIR report document (JSON) under every profile: normalised, then cut into
// the entities the project diff compares.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/output/pbip_diff/pbip_entities.h"
#include "core/src/output/pbip_normalize/normalize_pbip_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const PbipProfile profile : {PbipProfile::Strict, PbipProfile::Balanced, PbipProfile::Aggressive}) {
    auto normalized = normalize_pbip_text(PbipDocType::Report, text, profile);
    if (!normalized) continue;
    // A report part that lists its objects, and one that is a single object.
    for (const std::string_view path : {"R.Report/definition/report.json", "R.Report/definition/pages/p/page.json"}) {
      (void)extract_pbip_entities(PbipDocType::Report, path, PbipSideText{normalized->text, false});
    }
  }
  return 0;
}
