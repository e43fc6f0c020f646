/*
 * Builds DataMashup inputs layer by layer, so that a test can shape each one. A MashupSections
 * gets a ZIP package and small XML texts, framed_stream joins its sections behind length fields,
 * and base64_of and custom_xml_item wrap such a stream the way a workbook carries it. For the
 * bindings, binding_plaintext makes the digests and FixedPlaintextDecryptor returns a set
 * plaintext whatever blob it is given. Texts go into the XML unescaped, so callers pass text that
 * is already valid there.
 */
#include "core/src/testing/datamashup_fixture.h"

#include <sodium.h>

#include "core/src/testing/zip_writer.h"

namespace gridlark::testing {

namespace {

// Lowest byte first, for both strings and byte vectors: 0x01020304 is appended as 04 03 02 01.
template <typename Out>
void put_u32(Out& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<typename Out::value_type>(v >> shift));
}

void put_unit(std::string& out, char16_t unit, bool little_endian) {
  const auto lo = static_cast<char>(unit & 0xFF);
  const auto hi = static_cast<char>(unit >> 8);
  out.push_back(little_endian ? lo : hi);
  out.push_back(little_endian ? hi : lo);
}

// `length` is written as given, not derived from the digest, so a test can plant a length field
// that disagrees with the 32 bytes after it.
void put_digest(Bytes& out, std::span<const std::uint8_t> section, std::uint32_t length) {
  put_u32(out, length);
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, section.data(), section.size());
  out.insert(out.end(), digest, digest + sizeof digest);
}

}  // namespace

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string framed_stream(const MashupSections& sections, std::uint32_t version) {
  std::string out;
  put_u32(out, version);
  // The sections carry no names, so this order alone tells a reader which is which. An empty
  // section still writes its length, four zero bytes.
  for (const Bytes* section : {&sections.package_parts, &sections.permissions, &sections.metadata,
                               &sections.permission_bindings}) {
    put_u32(out, static_cast<std::uint32_t>(section->size()));
    out.append(section->begin(), section->end());
  }
  return out;
}

std::string base64_of(std::string_view bytes) {
  // The encoded length counts the terminating NUL that libsodium writes: 3 bytes need 5 places, of
  // which 4 characters remain after the resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminator
  return out;
}

std::string custom_xml_item(std::string_view base64) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<DataMashup xmlns=\"http://schemas.microsoft.com/DataMashup\">";
  out += base64;
  out += "</DataMashup>";
  return out;
}

// Expects well-formed UTF-8: the lead byte alone decides how many bytes are read, and the bytes
// after it are not checked.
std::string utf16_of(std::string_view utf8, bool little_endian, bool with_mark) {
  std::string out;
  if (with_mark) put_unit(out, 0xFEFF, little_endian);
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    const int len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the lead byte; each later byte adds six. E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    char32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[pos + k]) & 0x3F);
    pos += static_cast<std::size_t>(len);
    // Code points above the 16-bit range become a surrogate pair, high half first in either byte
    // order: U+1F600 leaves 0xF600, which gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put_unit(out, static_cast<char16_t>(0xD800 + (cp >> 10)), little_endian);
      put_unit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), little_endian);
    } else {
      put_unit(out, static_cast<char16_t>(cp), little_endian);
    }
  }
  return out;
}

Bytes binding_plaintext(std::span<const std::uint8_t> package_parts,
                        std::span<const std::uint8_t> permissions, std::uint32_t first_length) {
  Bytes out;
  put_digest(out, package_parts, first_length);
  put_digest(out, permissions, 32);
  return out;
}

std::optional<std::vector<std::uint8_t>> FixedPlaintextDecryptor::unprotect(
    std::span<const std::uint8_t> protected_bytes, std::span<const std::uint8_t> entropy) const {
  // The recording fields are mutable because this override is const; each call replaces what the
  // one before recorded.
  seen_blob.assign(protected_bytes.begin(), protected_bytes.end());
  seen_entropy.assign(entropy.begin(), entropy.end());
  return plaintext_;
}

std::string one_query_mashup_stream() {
  MashupSections sections;
  sections.package_parts = bytes_of(ZipWriter()
                                        .add("Config/Package.xml", "<Package/>")
                                        .add("Formulas/Section1.m", "section Section1;\r\nshared Q = 1;")
                                        .finish());
  sections.permissions = bytes_of("<PermissionList/>");
  sections.metadata = bytes_of("<LocalPackageMetadataFile><Items/></LocalPackageMetadataFile>");
  return framed_stream(sections);
}

namespace {

// Leaves the permission bindings empty, so a caller that wants some must set them before framing,
// when the lengths are written.
MashupSections query_sections(std::string_view section, std::string_view items) {
  MashupSections sections;
  sections.package_parts = bytes_of(ZipWriter()
                                        .add("Config/Package.xml", "<Package/>")
                                        .add("Formulas/Section1.m", std::string(section))
                                        .finish());
  sections.permissions = bytes_of("<PermissionList/>");
  sections.metadata = bytes_of("<LocalPackageMetadataFile><Items>" + std::string(items) +
                               "</Items></LocalPackageMetadataFile>");
  return sections;
}

}  // namespace

std::string query_mashup_stream(std::string_view section, std::string_view items) {
  return framed_stream(query_sections(section, items));
}

std::string unverifiable_mashup_stream(std::string_view section, std::string_view items) {
  MashupSections sections = query_sections(section, items);
  sections.permission_bindings = {1};
  return framed_stream(sections);
}

std::string metadata_item(
    std::string_view path,
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  std::string item = "<Item><ItemLocation><ItemType>Formula</ItemType><ItemPath>" +
                     std::string(path) + "</ItemPath></ItemLocation><StableEntries>";
  for (const auto& [type, value] : entries)
    item += "<Entry Type=\"" + std::string(type) + "\" Value=\"" + std::string(value) + "\"/>";
  return item + "</StableEntries></Item>";
}

}  // namespace gridlark::testing
