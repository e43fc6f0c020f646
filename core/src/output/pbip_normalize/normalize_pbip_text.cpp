/*
 * Chooses the normal form of a document from its type and profile and adds a note that names the
 * rules used. Report documents outside strict are parsed, have their GUIDs numbered and are
 * written back as canonical JSON; everything else goes through the lexical pass. The scan callback
 * wraps the same function and turns a failure into lexical text plus an error.
 */
#include "core/src/output/pbip_normalize/normalize_pbip_text.h"

#include <utility>

#include <fmt/format.h>

#include "core/src/output/pbip_normalize/guid_placeholders.h"
#include "core/src/output/pbip_normalize/lexical_normalize.h"
#include "core/src/output/pbip_normalize/pbir_json.h"

namespace gridlark {
namespace {

std::expected<std::string, std::string> canonical_report_text(std::string_view text, PbipProfile profile) {
  // Parsing comes first because it bounds the depth that the recursive GUID walk relies on.
  std::expected<nlohmann::json, std::string> value = parse_pbir_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  // A fresh table for each call restarts the numbering at GUID_0001.
  GuidTable guids;
  normalize_guids(*value, std::nullopt, profile, guids);
  std::string out;
  // A quarter more leaves room for indentation; it is only a first guess, as the string can still
  // grow.
  out.reserve(text.size() + text.size() / 4);
  append_canonical_json(out, *value);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

}  // namespace

std::expected<PbipNormalized, std::string> normalize_pbip_text(PbipDocType doc_type, std::string_view text,
                                                               PbipProfile profile) {
  PbipNormalized result{.profile = profile, .doc_type = doc_type};
  switch (doc_type) {
    case PbipDocType::Report:
      // Strict never parses, so broken JSON passes here without an error.
      if (profile == PbipProfile::Strict) {
        result.text = normalize_text_lexically(text);
        result.note = "PBIR strict: text normalization only (no JSON parsing)";
        return result;
      } else {
        std::expected<std::string, std::string> canonical = canonical_report_text(text, profile);
        if (!canonical) return std::unexpected(std::move(canonical.error()));
        result.text = std::move(*canonical);
        result.note = fmt::format("PBIR: canonical JSON (sorted keys), GUID normalization: {}",
                                  profile == PbipProfile::Aggressive ? "all GUID-like strings" : "id-like keys only");
        return result;
      }
    case PbipDocType::Model:
      result.text = normalize_text_lexically(text);
      result.note = fmt::format("TMDL: lexical normalization (line endings + trailing whitespace), profile={}",
                                pbip_profile_name(profile));
      return result;
    case PbipDocType::Other:
      // Leaves the switch for the lexical fallback below.
      break;
  }
  result.text = normalize_text_lexically(text);
  result.note = fmt::format("Other: text normalization only (profile={})", pbip_profile_name(profile));
  return result;
}

PbipTextNormalizer pbip_text_normalizer(PbipProfile profile) {
  // The profile is captured by value, so the callback can outlive this call.
  return [profile](PbipDocType doc_type, std::string_view text) {
    std::expected<PbipNormalized, std::string> normalized = normalize_pbip_text(doc_type, text, profile);
    if (!normalized) {
      // A failed document has an error and no note; a normalised one has a note and no error.
      return PbipDocumentText{normalize_text_lexically(text), std::nullopt, std::move(normalized.error())};
    }
    return PbipDocumentText{std::move(normalized->text), std::move(normalized->note), std::nullopt};
  };
}

std::string_view pbip_profile_description(PbipProfile profile) {
  switch (profile) {
    case PbipProfile::Strict:
      return "Strict: minimal text normalization (no JSON parsing, no GUID normalization).";
    case PbipProfile::Balanced:
      return "Balanced: canonical JSON (sorted keys); GUID normalization only for id-like keys.";
    case PbipProfile::Aggressive:
      return "Aggressive: canonical JSON (sorted keys) + GUID normalization for all GUID-like strings.";
  }
  return "";
}

}  // namespace gridlark
