/*
 * Reads XML one event at a time: next() moves pos_ through bytes_ and returns text, a tag or the
 * end, stepping over comments, instructions and declarations. read_tag matches end tags against
 * the stack open_ and has read_attributes collect the attributes, while outside_ is consulted
 * about what stands outside the root element. Text and attribute values are kept raw and decoded
 * only when text(), attribute() or read_element_text() asks, so a bad reference is reported there
 * and not by next(). The accessors describe the latest event, so they must be called before the
 * next one is read.
 */
#include "core/src/readers/xml/pull_reader.h"

#include <fmt/format.h>

#include "core/src/readers/xml/entity_decoder.h"
#include "core/src/readers/xml/markup_lexer.h"
#include "core/src/readers/xml/root_tracker.h"

namespace gridlark {

using xml::npos;

XmlReadError XmlPullReader::fail(std::size_t offset, std::string message) const {
  return XmlReadError{offset, std::move(message)};
}

std::string_view XmlPullReader::local_name() const { return xml::local_name(name_); }

// Returns the offset just after the closing ">", or npos. In <!DOCTYPE a [<!ENTITY b "]>">]> the
// quoted "]>" is jumped over, the ">" that ends the ENTITY is passed because one bracket is open,
// and the last ">" ends the declaration.
std::size_t XmlPullReader::declaration_end(std::size_t p) const {
  // A DOCTYPE may carry an internal subset in brackets whose declarations
  // hold ">" of their own; it is stepped over whole and never interpreted.
  int brackets = 0;
  for (std::size_t q = p + 2; q < bytes_.size(); ++q) {
    const char c = bytes_[q];
    if (c == '"' || c == '\'') {
      q = xml::find_byte(bytes_, q + 1, c);
      if (q == npos) return npos;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']' && brackets > 0) {
      --brackets;
    } else if (c == '>' && brackets == 0) {
      return q + 1;
    }
  }
  return npos;
}

std::expected<XmlEvent, XmlReadError> XmlPullReader::next() {
  // These belong to a single event and are reset before the next. name_ is not, so after a text
  // event it still holds the name of the latest tag.
  attributes_.clear();
  text_ = {};
  cdata_ = false;
  last_was_empty_ = false;
  while (pos_ < bytes_.size()) {
    if (bytes_[pos_] != '<') {
      const std::size_t lt = xml::find_byte(bytes_, pos_, '<');
      // Text with no "<" after it runs to the end of the input; the checks for unclosed elements
      // then happen on the following call.
      const std::size_t end = lt == npos ? bytes_.size() : lt;
      if (open_.empty()) {
        std::size_t at = 0;
        if (const char* bad = outside_.text(bytes_, pos_, end, at)) {
          return std::unexpected(fail(at, bad));
        }
      }
      text_ = bytes_.substr(pos_, end - pos_);
      pos_ = end;
      return XmlEvent::Text;
    }
    const std::size_t p = pos_;
    const xml::Markup kind = xml::classify_markup(bytes_, p);
    switch (kind) {
      case xml::Markup::Comment:
      // No event is made for these, but they still split the text around them: "a<!--x-->b"
      // arrives as "a" and then "b".
      case xml::Markup::ProcessingInstruction: {
        const std::size_t end = xml::construct_end(bytes_, p, kind);
        if (end == npos) {
          return std::unexpected(fail(p, kind == xml::Markup::Comment
                                             ? "unterminated comment"
                                             : "unterminated processing instruction"));
        }
        pos_ = end;
        continue;
      }
      case xml::Markup::Cdata: {
        const std::size_t end = xml::construct_end(bytes_, p, kind);
        if (end == npos) return std::unexpected(fail(p, "unterminated CDATA section"));
        // Asked whether or not an element is open, unlike outside_.text above, which is called
        // only when none is.
        if (const char* bad = outside_.construct(kind)) return std::unexpected(fail(p, bad));
        // Cuts off the 9-byte opener and the 3-byte closer: for <![CDATA[a]]> at p = 0, `end` is
        // 13 and the length is 13 - 3 - 9 = 1.
        text_ = bytes_.substr(p + 9, end - 3 - (p + 9));
        cdata_ = true;
        pos_ = end;
        return XmlEvent::Text;
      }
      case xml::Markup::Declaration: {
        const std::size_t end = declaration_end(p);
        if (end == npos) return std::unexpected(fail(p, "unterminated declaration"));
        if (const char* bad = outside_.construct(kind)) return std::unexpected(fail(p, bad));
        pos_ = end;
        continue;
      }
      case xml::Markup::Tag: return read_tag(p);
    }
  }
  // The input may end only when every element is closed; the message names the innermost open one.
  if (!open_.empty()) {
    return std::unexpected(
        fail(bytes_.size(), fmt::format("unexpected end of input: element '<{}>' is not closed",
                                        open_.back())));
  }
  if (const char* bad = outside_.at_end()) return std::unexpected(fail(bytes_.size(), bad));
  return XmlEvent::Eof;
}

// pos_ moves past the tag only after its checks have passed, so after an error it still stands at
// the tag's "<".
std::expected<XmlEvent, XmlReadError> XmlPullReader::read_tag(std::size_t p) {
  xml::TagToken tag;
  switch (xml::lex_tag(bytes_, p, tag)) {
    case xml::TagFault::Malformed: return std::unexpected(fail(p, "tag without a name"));
    case xml::TagFault::Unterminated: return std::unexpected(fail(p, "unterminated tag"));
    case xml::TagFault::None: break;
  }
  name_ = tag.name(bytes_);
  if (xml::has_control_byte(name_)) return std::unexpected(fail(p, "control character in element name"));
  if (tag.is_end) {
    if (open_.empty()) {
      return std::unexpected(fail(p, fmt::format("unexpected end tag '</{}>'", name_)));
    }
    // Names are compared as written, prefix included.
    if (open_.back() != name_) {
      return std::unexpected(fail(
          p, fmt::format("end tag '</{}>' does not match '<{}>'", name_, open_.back())));
    }
    open_.pop_back();
    // Tested after the pop: an empty stack now means that this was the root's end tag.
    if (open_.empty()) outside_.end_tag(name_);
    pos_ = tag.gt + 1;
    return XmlEvent::End;
  }
  if (open_.empty()) {
    // A self-closing root never reaches the end-tag branch above, so outside_ has to learn from
    // this flag that the root is already complete.
    if (const char* bad = outside_.start_tag(name_, tag.self_closing)) {
      return std::unexpected(fail(p, bad));
    }
  }
  // A self-closing tag's "/" is not part of its attribute text.
  std::size_t attrs_end = tag.gt;
  // lex_tag allows white space between "/" and ">", as in "<a / >", so that is stepped back over
  // first and then the "/". If the "/" stayed in the range, read_attributes would refuse it as a
  // malformed attribute.
  if (tag.self_closing) {
    while (xml::is_space(bytes_[attrs_end - 1])) --attrs_end;
    --attrs_end;
  }
  if (auto attrs = read_attributes(tag.name_end, attrs_end, p); !attrs) {
    return std::unexpected(attrs.error());
  }
  pos_ = tag.gt + 1;
  if (tag.self_closing) {
    // Lets read_element_text return at once: this element was not pushed on open_ and no End event
    // will follow.
    last_was_empty_ = true;
    return XmlEvent::Empty;
  }
  open_.push_back(name_);
  return XmlEvent::Start;
}

std::expected<void, XmlReadError> XmlPullReader::read_attributes(std::size_t from, std::size_t to,
                                                                 std::size_t p) {
  std::size_t q = from;
  auto bad = [&] {
    return std::unexpected(fail(p, fmt::format("malformed attribute in tag '<{}>'", name_)));
  };
  while (true) {
    while (q < to && xml::is_space(bytes_[q])) ++q;
    if (q >= to) return {};
    const std::size_t name_begin = q;
    while (q < to && !xml::is_space(bytes_[q]) && bytes_[q] != '=' && bytes_[q] != '/') ++q;
    // An empty name means a stray "=" or "/" where a name should start.
    if (q == name_begin) return bad();
    const std::string_view name = bytes_.substr(name_begin, q - name_begin);
    if (xml::has_control_byte(name)) return std::unexpected(fail(p, "control character in attribute name"));
    while (q < to && xml::is_space(bytes_[q])) ++q;
    if (q >= to || bytes_[q] != '=') return bad();
    ++q;
    while (q < to && xml::is_space(bytes_[q])) ++q;
    if (q >= to || (bytes_[q] != '"' && bytes_[q] != '\'')) return bad();
    const std::size_t close = xml::find_byte(bytes_, q + 1, bytes_[q]);
    // The closing quote must lie before `to`; one found further on belongs to later markup.
    if (close == npos || close >= to) return bad();
    if (xml::has_lt(bytes_, q + 1, close)) {
      return std::unexpected(fail(p, fmt::format("'<' in the value of attribute '{}'", name)));
    }
    attributes_.push_back({name, bytes_.substr(q + 1, close - q - 1)});
    q = close + 1;
  }
}

std::optional<std::string_view> XmlPullReader::raw_attribute(std::string_view name) const {
  // Compares the full name with its prefix, and the first match wins if a name stands twice.
  for (const XmlAttribute& a : attributes_) {
    if (a.name == name) return a.raw_value;
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, XmlReadError> XmlPullReader::attribute(
    std::string_view name) const {
  const auto raw = raw_attribute(name);
  // An absent attribute is not an error: it gives an empty optional inside a successful result.
  if (!raw) return std::optional<std::string>{};
  auto decoded = decode_entities(*raw);
  // pos_ is already past the tag, so the offset reported is where the tag ends, not where the
  // value stands.
  if (!decoded) return std::unexpected(fail(pos_, decoded.error().message));
  return std::optional<std::string>(std::move(*decoded));
}

std::expected<std::string, XmlReadError> XmlPullReader::text() const {
  if (cdata_) return std::string(text_);
  auto decoded = decode_entities(text_);
  if (!decoded) return std::unexpected(fail(pos_, decoded.error().message));
  return std::move(*decoded);
}

// Call it right after the element's Start event, while the element is on top of open_. Text of
// nested elements is joined in: <a>x<b>y</b>z</a> gives "xyz". Afterwards the reader stands just
// past the element's end tag.
std::expected<std::string, XmlReadError> XmlPullReader::read_element_text() {
  std::string out;
  if (last_was_empty_) return out;
  const std::size_t depth = open_.size();
  // The stack becomes shorter than `depth` only when the element's own end tag pops it; nested
  // elements return it to `depth`.
  while (open_.size() >= depth) {
    auto event = next();
    if (!event) return std::unexpected(event.error());
    // With no element open `depth` is 0 and the loop condition always holds, so this is what ends
    // the loop.
    if (*event == XmlEvent::Eof) break;
    if (*event != XmlEvent::Text) continue;
    if (cdata_) {
      out.append(text_);
    } else if (auto r = decode_entities_append(text_, out); !r) {
      return std::unexpected(fail(pos_, r.error().message));
    }
  }
  return out;
}

// Reads every event and drops it, returning the first error. Only what next() checks is covered;
// references in text and values are not decoded.
std::expected<void, XmlReadError> check_well_formed(std::string_view bytes) {
  XmlPullReader reader(bytes);
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(std::move(event.error()));
    if (*event == XmlEvent::Eof) return {};
  }
}

}  // namespace gridlark
