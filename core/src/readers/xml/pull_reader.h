// A small XML pull reader over bytes in memory, for the parts that are read
// as documents (workbook part, relationships, drawings, charts, customXml
// items, Power Query metadata).
//
// Each call to next() returns one event: Start (<a>), Empty (<a/>), End
// (</a>), Text (the bytes between two pieces of markup, or one CDATA
// section), or Eof. Comments, processing instructions and declarations (a
// DOCTYPE included, with its internal subset) are stepped over: there is no
// DTD processing, so nothing is ever loaded or expanded. End tags must match
// their start tags and every element must be closed by the end. The bytes
// are one document: a single root element, with only white space, comments,
// processing instructions (and, before it, declarations) around it.
//
// Views returned by name(), attributes() and raw_text() point into the bytes
// given to the constructor and stay valid as long as those bytes; the
// attribute list is replaced by the next call to next().
//
// Example:
//   XmlPullReader reader(bytes);
//   while (true) {
//     auto event = reader.next();
//     if (!event) return error_at(bytes, event.error());
//     if (*event == XmlEvent::Eof) break;
//     if (*event != XmlEvent::Text && reader.name() == "Relationship") {
//       auto target = reader.attribute("Target");   // decoded, or none
//     }
//   }
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/readers/xml/root_tracker.h"

namespace gridlark {

enum class XmlEvent : unsigned char { Start, Empty, End, Text, Eof };

// An error of the reader: `offset` is a byte offset into the bytes (the "<"
// of the markup at fault, or position() for a decoding error) and `message`
// the reader's own text.
struct XmlReadError {
  std::size_t offset = 0;
  std::string message;
};

struct XmlAttribute {
  std::string_view name;       // as written, prefix included ("r:id")
  std::string_view raw_value;  // between the quotes, not decoded
};

class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view bytes) : bytes_(bytes) {}

  // The next event. Errors: an unterminated comment, instruction, CDATA
  // section, declaration or tag; a tag without a name; a malformed attribute
  // (no "=" or an unquoted value); an end tag that does not match the open
  // element; the end of input inside an element; no root element, or text
  // or markup outside it.
  [[nodiscard]] std::expected<XmlEvent, XmlReadError> next();

  // Start, Empty, End: the name as written and the part after its last ":".
  std::string_view name() const { return name_; }
  std::string_view local_name() const;

  // Start, Empty: the attributes in document order.
  std::span<const XmlAttribute> attributes() const { return attributes_; }
  // The raw value of the attribute named exactly `name`, or none.
  std::optional<std::string_view> raw_attribute(std::string_view name) const;
  // The same, entity-decoded. A decoding error is reported at position().
  [[nodiscard]] std::expected<std::optional<std::string>, XmlReadError> attribute(
      std::string_view name) const;

  // Text: the raw bytes; a CDATA section's content comes without markers.
  std::string_view raw_text() const { return text_; }
  bool text_is_cdata() const { return cdata_; }
  // Text: the decoded text (a CDATA section literally).
  [[nodiscard]] std::expected<std::string, XmlReadError> text() const;

  // After a Start event: the decoded text of all Text events up to the
  // matching End, nested elements included; the reader then stands after
  // that End. After an Empty event: the empty text.
  [[nodiscard]] std::expected<std::string, XmlReadError> read_element_text();

  // The number of bytes consumed, or one less while standing just after a
  // "<" inside markup; after a Start or Empty event, just after its ">".
  std::size_t position() const { return pos_; }
  // Number of open elements.
  std::size_t depth() const { return open_.size(); }

 private:
  std::expected<XmlEvent, XmlReadError> read_tag(std::size_t p);
  std::expected<void, XmlReadError> read_attributes(std::size_t from, std::size_t to,
                                                    std::size_t p);
  std::size_t declaration_end(std::size_t p) const;
  XmlReadError fail(std::size_t offset, std::string message) const;

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::string_view name_;
  std::string_view text_;
  bool cdata_ = false;
  bool last_was_empty_ = false;
  std::vector<XmlAttribute> attributes_;
  std::vector<std::string_view> open_;
  // What lies outside the elements: one root, white space and comments.
  xml::RootTracker outside_;
};

// Reads `bytes` through to the end as one document: the reader's first
// error, or nothing when they are well-formed. For parts that are checked
// but whose content is not used.
[[nodiscard]] std::expected<void, XmlReadError> check_well_formed(std::string_view bytes);

}  // namespace gridlark
