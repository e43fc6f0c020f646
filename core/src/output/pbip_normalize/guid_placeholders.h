// Numbered placeholders for the GUIDs of a report document, so that two
// saves that only generated new identifiers compare equal. Under balanced
// only strings under id-like member names are candidates, under aggressive
// every string; the numbering follows a walk in byte order of member names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/src/output/pbip_normalize/pbip_profile.h"

namespace gridlark {

// The exact text of each GUID met (case-sensitive) and its placeholder; one
// table per document.
using GuidTable = std::unordered_map<std::string, std::string>;

// 36 characters, 8-4-4-4-12 hexadecimal digits of either case.
[[nodiscard]] bool is_guid_text(std::string_view text);

// Trimmed of whitespace, not empty, and "id"/"guid"/"objectid" in any ASCII
// case, or ending in "Id" or "ID", or holding "guid" in any ASCII case.
[[nodiscard]] bool is_id_like_key(std::string_view key);

// Replaces, in place, every candidate GUID of `value` (standing under `key`,
// absent at the root) by "GUID_0001", "GUID_0002", ... in order of first
// appearance; array elements inherit the key of the member holding the array.
// `value` must be bounded in depth (parse_pbir_json).
void normalize_guids(nlohmann::json& value, std::optional<std::string_view> key, PbipProfile profile,
                     GuidTable& table);

}  // namespace gridlark
