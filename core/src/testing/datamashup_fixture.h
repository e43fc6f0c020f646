// Builders of DataMashup test inputs: a framed stream from its four sections,
// its Base64 text wrapped in a customXml item, UTF-16 forms of an item, and a
// decryptor that opens permission bindings to a given plaintext.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/readers/datamashup/bindings.h"

namespace gridlark::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text);

struct MashupSections {
  Bytes package_parts;
  Bytes permissions;
  Bytes metadata;
  Bytes permission_bindings;
};

// version, then each section as a 32-bit little-endian length and its bytes.
std::string framed_stream(const MashupSections& sections, std::uint32_t version = 0);

// A framed stream with one query (Section1/Q = 1), no bindings and empty
// metadata: the least a Power BI package's root DataMashup part holds.
std::string one_query_mashup_stream();

// A framed stream without bindings whose "Formulas/Section1.m" is `section`
// and whose metadata holds `items`, <Item> elements as metadata_item writes.
std::string query_mashup_stream(std::string_view section, std::string_view items = "");

// The same with bindings that no decryptor here can open (the single byte
// 1), as every real file has: their check is Unverifiable.
std::string unverifiable_mashup_stream(std::string_view section, std::string_view items = "");

// The metadata <Item> of the formula at `path` (e.g. "Section1/B") with its
// entries, e.g. {{"FillEnabled", "l1"}, {"QueryGroupID", "sG1"}}.
std::string metadata_item(std::string_view path,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> entries);

std::string base64_of(std::string_view bytes);

// A customXml item whose DataMashup element holds `base64`.
std::string custom_xml_item(std::string_view base64);

// `utf8` as UTF-16 code units in the given order, optionally with a mark.
std::string utf16_of(std::string_view utf8, bool little_endian, bool with_mark);

// The plaintext of bindings that match these sections: two length-prefixed
// SHA-256 digests. `first_length` replaces the first length field.
Bytes binding_plaintext(std::span<const std::uint8_t> package_parts,
                        std::span<const std::uint8_t> permissions, std::uint32_t first_length = 32);

// Opens any blob to a fixed plaintext and records what it was asked.
class FixedPlaintextDecryptor final : public BindingDecryptor {
 public:
  explicit FixedPlaintextDecryptor(Bytes plaintext) : plaintext_(std::move(plaintext)) {}
  std::optional<std::vector<std::uint8_t>> unprotect(
      std::span<const std::uint8_t> protected_bytes,
      std::span<const std::uint8_t> entropy) const override;

  mutable Bytes seen_blob;
  mutable std::string seen_entropy;

 private:
  Bytes plaintext_;
};

}  // namespace gridlark::testing
