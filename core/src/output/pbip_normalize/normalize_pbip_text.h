// One PBIP document rewritten in a stable form, so that two versions differ
// only where their content does. Model and other documents are normalised
// lexically; report documents under balanced and aggressive become canonical
// JSON with numbered GUID placeholders. Pure: the same input gives the same
// text, and numbering restarts with every document.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/src/model/pbip_project/pbip_doc_type.h"
#include "core/src/model/pbip_project/pbip_project.h"
#include "core/src/output/pbip_normalize/pbip_profile.h"

namespace gridlark {

struct PbipNormalized {
  std::string text;  // always ends with a line feed
  std::string note;  // one line naming the rules applied
  PbipProfile profile = PbipProfile::Balanced;
  PbipDocType doc_type = PbipDocType::Other;
};

// Only a report document under balanced or aggressive can fail, with
// "PBIR JSON parse error: {}" (not JSON, a byte-order mark, nesting deeper
// than kPbirJsonMaxDepth).
// Example: normalize_pbip_text(PbipDocType::Model, "table T\r\n", PbipProfile::Strict)->text == "table T\n".
[[nodiscard]] std::expected<PbipNormalized, std::string> normalize_pbip_text(PbipDocType doc_type,
                                                                             std::string_view text,
                                                                             PbipProfile profile);

// The normaliser of a project scan under `profile`: normalize_pbip_text, and
// where that fails the lexical form with the failure as the error.
[[nodiscard]] PbipTextNormalizer pbip_text_normalizer(PbipProfile profile);

// The sentence that describes a profile, e.g. "Strict: minimal text
// normalization (no JSON parsing, no GUID normalization)."
[[nodiscard]] std::string_view pbip_profile_description(PbipProfile profile);

}  // namespace gridlark
