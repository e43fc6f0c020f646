// A TMDL model document under every profile: normalised, then cut into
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
    auto normalized = normalize_pbip_text(PbipDocType::Model, text, profile);
    if (!normalized) continue;
    (void)extract_pbip_entities(PbipDocType::Model, "M.SemanticModel/definition/tables/T.tmdl",
                                PbipSideText{normalized->text, false});
  }
  return 0;
}
