/*
 * Runs XmlPullReader over short literal documents and compares what it reports. trace() flattens a
 * whole run into one string that ends in eof or in the first error, so the two table tests can
 * state each case as an input and an expected string. The last test calls next() step by step
 * instead, because attribute() and read_element_text() depend on the event the reader has just
 * returned.
 */
#include "core/src/readers/xml/pull_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace gridlark {
namespace {

// The events of a whole document, one word each, or "error@offset: message".
std::string trace(std::string_view bytes) {
  XmlPullReader reader(bytes);
  std::string out;
  while (true) {
    auto event = reader.next();
    // The events read before the error stay in front of it: "<a><b" gives "<a error@3:
    // unterminated tag".
    if (!event) return out + fmt::format("error@{}: {}", event.error().offset, event.error().message);
    switch (*event) {
      case XmlEvent::Start: out += fmt::format("<{}", reader.name()); break;
      case XmlEvent::Empty: out += fmt::format("<{}/", reader.name()); break;
      case XmlEvent::End: out += fmt::format("</{}", reader.name()); break;
      case XmlEvent::Text: {
        auto text = reader.text();
        // A decoding failure becomes a word and does not end the trace, since text() fails without
        // stopping the reader: the undefined entity case still expects the end tag and eof.
        out += text ? fmt::format("'{}'", *text) : "bad-text";
        break;
      }
      case XmlEvent::Eof: return out + "eof";
    }
    for (const XmlAttribute& a : reader.attributes()) {
      out += fmt::format(" {}={}", a.name, a.raw_value);
    }
    out += " ";
  }
}

TEST(XmlPullReader, ReadsEventsAndStepsOverNonContent) {
  struct Case {
    const char* bytes;
    const char* events;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><a x=\"1\" y='2'>t<b/></a>",
       "<a x=1 y=2 't' <b/ </a eof"},
      {"<a><!-- <b> --><![CDATA[<&>]]></a>", "<a '<&>' </a eof"},
      {"<r><x:a r:id=\"q\"  /><a>&amp;</a ></r>", "<r <x:a/ r:id=q <a '&' </a </r eof"},
      {"\xEF\xBB\xBF <a/>\n<!-- after --><?pi?> ", "'\xEF\xBB\xBF ' <a/ '\n' ' ' eof"},
      // The internal subset is stepped over and its entity never defined.
      {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", "<a bad-text </a eof"},
      {"<a v=\"x>y\"/>", "<a/ v=x>y eof"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(trace(c.bytes), c.events);
  }
}

TEST(XmlPullReader, ReportsMalformedMarkupAtItsStart) {
  struct Case {
    const char* bytes;
    const char* tail;
  };
  const Case cases[] = {
      {"<a><!-- x", "error@3: unterminated comment"},
      {"<a><?pi", "error@3: unterminated processing instruction"},
      {"<a><![CDATA[x", "error@3: unterminated CDATA section"},
      {"<!DOCTYPE a", "error@0: unterminated declaration"},
      {"<a><b", "error@3: unterminated tag"},
      {"<a></>", "error@3: tag without a name"},
      {"<a></b>", "error@3: end tag '</b>' does not match '<a>'"},
      {"</a>", "error@0: unexpected end tag '</a>'"},
      {"<a>x", "error@4: unexpected end of input: element '<a>' is not closed"},
      {"<a x=1>", "error@0: malformed attribute in tag '<a>'"},
      {"<a x>", "error@0: malformed attribute in tag '<a>'"},
      // Not one document: no root, text or markup outside it.
      {"", "error@0: no root element"},
      {"<!-- only -->", "error@13: no root element"},
      {"garbage", "error@0: text before the root element"},
      {"<a/>tail", "error@4: content after the root element"},
      {"<a></a><b/>", "error@7: content after the root element"},
      {"<a/><![CDATA[x]]>", "error@4: content after the root element"},
      {"<a/><!DOCTYPE a>", "error@4: content after the root element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string t = trace(c.bytes);
    // Only the tail is compared, so a case need not spell out the events that come before its
    // error.
    EXPECT_TRUE(t.ends_with(c.tail)) << t;
  }
}

TEST(XmlPullReader, DecodesAttributesAndElementText) {
  XmlPullReader reader("<r a=\"x &amp; y\" bad=\"&nope;\"><t>1<b>2</b><![CDATA[&3]]></t><e/></r>");
  ASSERT_EQ(reader.next().value(), XmlEvent::Start);
  EXPECT_EQ(reader.attribute("a").value(), "x & y");
  // A missing attribute is a success that holds none; an error is kept for a value that cannot be
  // decoded, as with "bad" below.
  EXPECT_EQ(reader.attribute("missing").value(), std::nullopt);
  auto bad = reader.attribute("bad");
  ASSERT_FALSE(bad);
  // The start tag is 30 bytes long and the reader stands just past its ">", so the error points
  // there and not at the attribute itself.
  EXPECT_EQ(bad.error().offset, reader.position());
  EXPECT_EQ(reader.position(), 30u);
  ASSERT_EQ(reader.next().value(), XmlEvent::Start);
  // Joins "1", the nested "2" and the literal CDATA content, and consumes the end tag of t, so the
  // next event is the empty e.
  EXPECT_EQ(reader.read_element_text().value(), "12&3");
  ASSERT_EQ(reader.next().value(), XmlEvent::Empty);
  // Nothing is consumed after an Empty event: the End that follows belongs to r.
  EXPECT_EQ(reader.read_element_text().value(), "");
  EXPECT_EQ(reader.next().value(), XmlEvent::End);
  EXPECT_EQ(reader.next().value(), XmlEvent::Eof);
}

}  // namespace
}  // namespace gridlark
