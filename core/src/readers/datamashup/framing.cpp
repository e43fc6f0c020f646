/*
 * Turns the bytes of a customXml item into the raw sections of a DataMashup in three independent
 * steps. The first brings the item to UTF-8 and collects the text of one element from a pull
 * reader, the second drops white space and decodes Base64 with libsodium, and the third walks the
 * length-prefixed sections with a running position. Each step returns its result or a
 * DataMashupError and keeps no state between calls. The helpers for UTF-16 tell "not UTF-16" apart
 * from "broken UTF-16", since only the latter ends the extraction.
 */
#include "core/src/readers/datamashup/framing.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/utf8.h"
#include "core/src/readers/xml/pull_reader.h"
#include "core/src/readers/xml/utf16_text.h"

namespace gridlark {

namespace {

bool is_base64_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Assembles the value byte by byte, so neither alignment nor the byte order of the machine
// matters: 01 02 00 00 gives 513. The caller must have checked that four bytes exist at the
// position.
std::uint32_t read_u32_le(std::string_view bytes, std::uint64_t pos) {
  const auto byte = [&](std::uint64_t at) {
    // The step through unsigned char keeps a byte such as 0xFF from being sign-extended where char
    // is signed, which would set all the higher bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  return byte(pos) | byte(pos + 1) << 8 | byte(pos + 2) << 16 | byte(pos + 3) << 24;
}

// A copied run of bytes together with the place where reading goes on.
struct Chunk {
  std::vector<std::uint8_t> bytes;
  // Offset in the stream just past the bytes, which is where the next section's length begins.
  std::uint64_t next = 0;
};

// The `length` bytes at `pos`, or none when they do not fit. Positions are
// 64-bit so a length of 0xFFFFFFFF cannot wrap past the end.
std::optional<Chunk> read_length_prefixed_chunk(std::string_view stream, std::uint64_t pos,
                                                std::uint64_t length) {
  // The order matters: the subtraction is unsigned and would wrap if the position lay past the
  // end. A length of 0 exactly at the end is accepted and gives an empty chunk.
  if (pos > stream.size() || length > stream.size() - pos) return std::nullopt;
  Chunk chunk;
  const std::string_view bytes = stream.substr(pos, length);
  chunk.bytes.assign(bytes.begin(), bytes.end());
  chunk.next = pos + length;
  return chunk;
}

// One section: its 4-byte length at `pos`, then the bytes.
std::optional<Chunk> read_section(std::string_view stream, std::uint64_t pos) {
  // The length field itself must fit before it is read. In a 20-byte stream whose first section is
  // 12 bytes long, that section ends at 20 and the next length would need bytes up to 24, so there
  // is none.
  if (pos + 4 > stream.size()) return std::nullopt;
  return read_length_prefixed_chunk(stream, pos + 4, read_u32_le(stream, pos));
}

using TextResult = std::expected<std::optional<std::string>, DataMashupError>;

// With skip_mark set, the first two bytes are dropped, so the caller must have seen a byte-order
// mark there. The mark has an even size and does not affect the length check.
std::expected<std::string, DataMashupError> decode_utf16_bytes(std::string_view bytes,
                                                               bool little_endian, bool skip_mark) {
  if (bytes.size() % 2 != 0)
    return std::unexpected(DataMashupError::xml_error("invalid UTF-16 byte length"));
  std::optional<std::string> text =
      utf16_to_utf8(skip_mark ? bytes.substr(2) : bytes, little_endian);
  if (!text) return std::unexpected(DataMashupError::xml_error("invalid UTF-16 XML"));
  return std::move(*text);
}

// A UTF-16 document without a mark: "<?" in UTF-16 and a declaration that
// names the encoding. Anything else is left to be read as UTF-8.
TextResult detect_utf16_xml(std::string_view bytes, bool little_endian) {
  // The explicit length of 4 keeps the NUL bytes; built from the literal alone, the views would
  // stop at the first NUL.
  constexpr std::string_view kLittle("<\0?\0", 4), kBig("\0<\0?", 4);
  if (bytes.size() < 4 || bytes.substr(0, 4) != (little_endian ? kLittle : kBig))
    return std::optional<std::string>();
  // An item that starts like UTF-16 is decoded before its declaration can be looked for, so an odd
  // length or an unpaired surrogate is an error here even if no encoding is declared.
  auto text = decode_utf16_bytes(bytes, little_endian, false);
  if (!text) return std::unexpected(text.error());
  // Lower-casing serves only the search; the text returned below keeps its original case, which
  // matters for Base64 and element names.
  const std::string lower = ascii_lower(*text);
  if (lower.find("encoding=\"utf-16\"") == std::string::npos &&
      lower.find("encoding='utf-16'") == std::string::npos)
    return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

// The item as UTF-8: transcoded when it is UTF-16, else none (use the bytes).
TextResult item_as_utf8(std::string_view item) {
  // A byte-order mark settles the encoding alone, without a look at the declaration, and is
  // therefore tested before the unmarked forms.
  if (item.size() >= 2 && item[0] == '\xFF' && item[1] == '\xFE') {
    auto text = decode_utf16_bytes(item, true, true);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
  }
  if (item.size() >= 2 && item[0] == '\xFE' && item[1] == '\xFF') {
    auto text = decode_utf16_bytes(item, false, true);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
  }
  for (bool little_endian : {true, false}) {
    TextResult text = detect_utf16_xml(item, little_endian);
    // Stops on an error as well as on a transcoded text. Only an empty success lets the other byte
    // order be tried.
    if (!text || *text) return text;
  }
  return std::optional<std::string>();
}

}  // namespace

std::expected<std::optional<std::string>, DataMashupError> extract_mashup_text(
    std::string_view item) {
  TextResult transcoded = item_as_utf8(item);
  if (!transcoded) return std::unexpected(transcoded.error());
  // A view either into the transcoded string or into the caller's bytes. The string must stay
  // alive as long as the reader, which is why it is held in a local of this function.
  const std::string_view document = *transcoded ? std::string_view(**transcoded) : item;

  XmlPullReader reader(document);
  bool inside = false;
  // Set at the end tag, so it also records that an element has been completed. It stays empty if
  // no element was seen, whereas a start and end tag with nothing between give an empty string.
  std::optional<std::string> found;
  std::string buffer;
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(DataMashupError::xml_error(event.error().message));
    switch (*event) {
      case XmlEvent::Start:
        if (reader.local_name() != "DataMashup") break;
        // Catches a nested element through inside and a later one through found.
        if (inside || found) return std::unexpected(DataMashupError::framing_invalid());
        buffer.clear();
        inside = true;
        break;
      case XmlEvent::End:
        if (reader.local_name() != "DataMashup") break;
        if (!inside) return std::unexpected(DataMashupError::framing_invalid());
        found = std::move(buffer);
        inside = false;
        break;
      case XmlEvent::Text:
        if (!inside) break;
        // CDATA has no character references, so its raw bytes are taken. Other text goes through
        // the reader, which resolves references and can fail on a bad one.
        if (reader.text_is_cdata()) {
          buffer += utf8_lossy(reader.raw_text());
        } else {
          auto text = reader.text();
          if (!text) return std::unexpected(DataMashupError::xml_error(text.error().message));
          buffer += *text;
        }
        break;
      // A self-closing element neither counts as found nor as a second one: an item with only
      // <DataMashup/> gives none.
      case XmlEvent::Empty:
        break;
      case XmlEvent::Eof:
        if (inside) return std::unexpected(DataMashupError::framing_invalid());
        return found;
    }
  }
}

std::expected<std::string, DataMashupError> decode_mashup_base64(std::string_view text) {
  std::string stripped;
  if (std::any_of(text.begin(), text.end(), is_base64_space)) {
    stripped.reserve(text.size());
    for (char c : text)
      if (!is_base64_space(c)) stripped += c;
    // The view now points into stripped, which is declared outside this block so that it outlives
    // the decoding.
    text = stripped;
  }
  // Room for three bytes per four characters plus three spare ones, so short or unpadded text is
  // refused for its form and not for lack of space. Eight characters decode to at most 6 bytes and
  // get 9; resize then cuts to the real length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t out_len = 0;
  // No end pointer: the decoder must then consume the whole text, which is
  // what refuses trailing garbage after the padding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &out_len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(DataMashupError::base64_invalid());
  out.resize(out_len);
  return out;
}

std::expected<RawDataMashup, DataMashupError> parse_framing(std::string_view stream) {
  // The minimum is 4 bytes of version and four lengths of 4 bytes. This comes before the version
  // check, so a 19-byte stream with version 1 is reported as bad framing and not as an unsupported
  // version.
  if (stream.size() < 20) return std::unexpected(DataMashupError::framing_invalid());
  const std::uint32_t version = read_u32_le(stream, 0);
  if (version != 0) return std::unexpected(DataMashupError::unsupported_version(version));

  RawDataMashup raw;
  // The order of these pointers is the order of the sections in the stream.
  std::vector<std::uint8_t>* sections[] = {&raw.package_parts, &raw.permissions, &raw.metadata,
                                           &raw.permission_bindings};
  std::uint64_t pos = 4;
  for (std::vector<std::uint8_t>* section : sections) {
    std::optional<Chunk> chunk = read_section(stream, pos);
    if (!chunk) return std::unexpected(DataMashupError::framing_invalid());
    *section = std::move(chunk->bytes);
    pos = chunk->next;
  }
  // All four sections fitted, so any difference here means bytes left over after the last one.
  if (pos != stream.size()) return std::unexpected(DataMashupError::framing_invalid());
  return raw;
}

}  // namespace gridlark
