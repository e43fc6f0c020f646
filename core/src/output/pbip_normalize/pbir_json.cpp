/*
 * Turns report JSON text into a value tree and prints a tree back as text in one fixed layout.
 * Parsing feeds the library's event reader into a depth-counting builder, then settles the outcome
 * from what the builder recorded: too deep first, then a syntax error, then the value. Printing
 * walks the tree recursively and sends its tokens through a writer that appends to the caller's
 * string. The depth limit applied while reading is what bounds that recursion for parsed values.
 */
#include "core/src/output/pbip_normalize/pbir_json.h"

#include <fmt/format.h>

#include "core/src/model/common/utf8.h"
#include "core/src/output/json/byte_writer.h"
#include "core/src/output/json/pretty_json.h"

namespace gridlark {
namespace {

using Json = nlohmann::json;
using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

constexpr std::string_view kParseErrorPrefix = "PBIR JSON parse error: ";

// The reader's own DOM builder with a depth count: the reader itself is not
// recursive, but everything that walks the value afterwards is.
class BoundedDomParser : public DomParser {
 public:
  explicit BoundedDomParser(Json& root) : DomParser(root, false) {}

  // enter() runs first, so a bracket past the limit never reaches the base builder, and the false
  // result makes the reader stop there.
  bool start_object(std::size_t elements) { return enter() && DomParser::start_object(elements); }
  bool start_array(std::size_t elements) { return enter() && DomParser::start_array(elements); }
  // Closing gives the level back, so only nesting counts: [[],[]] reaches depth 2, not 3.
  bool end_object() {
    --depth_;
    return DomParser::end_object();
  }
  bool end_array() {
    --depth_;
    return DomParser::end_array();
  }
  // This hides the base function instead of overriding it, which works because sax_parse is a
  // template over the handler's type. The text is copied because the exception object belongs to
  // the reader.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    message_ = error.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& message() const { return message_; }

 private:
  // With a limit of 512 the 512th open bracket passes and the 513th sets the flag, which is never
  // cleared.
  bool enter() {
    if (++depth_ > kPbirJsonMaxDepth) too_deep_ = true;
    return !too_deep_;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string message_;
};

// Line and column (1-based, in bytes) of the bracket that opens the first
// level past the limit. Only called when the reader stopped there, so the
// text up to that bracket is well-formed and a plain string-aware scan finds
// it.
std::string deep_position(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    if (in_string) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string and
      // brackets behind it are not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kPbirJsonMaxDepth) return fmt::format("line {}, column {}", line, column);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

// The reader's description without its "[json.exception.parse_error.101] "
// tag, with any input bytes it quotes made valid UTF-8.
std::string reader_description(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    if (const std::size_t end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return utf8_lossy(what);
}

// Hands the printer's chunks straight to the caller's text.
class AppendWriter final : public ByteWriter {
 public:
  explicit AppendWriter(std::string& out) : out_(out) {}
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }
  std::expected<void, OutputError> flush() override { return {}; }

 private:
  std::string& out_;
};

void write_value(PrettyWriter& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      out.open_object();
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        out.key(name);
        write_value(out, member);
      }
      out.close_object();
      return;
    case Json::value_t::array:
      out.open_array();
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        out.element();
        write_value(out, element);
      }
      out.close_array();
      return;
    case Json::value_t::string:
      out.string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out.boolean(value.get<bool>());
      return;
    // Signed and unsigned integers are printed apart because 18446744073709551615 fits only the
    // unsigned type.
    case Json::value_t::number_integer:
      out.i64(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out.u64(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out.number(value.get<double>());
      return;
    case Json::value_t::null:
    // JSON text yields neither binary nor discarded values; a tree built in another way prints
    // them as null.
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out.null();
      return;
  }
}

}  // namespace

std::expected<Json, std::string> parse_pbir_json(std::string_view text) {
  if (utf8_bom_size(text) != 0) {
    return std::unexpected(fmt::format("{}syntax error at line 1, column 1: a byte-order mark is not JSON",
                                       kParseErrorPrefix));
  }
  Json root;
  BoundedDomParser parser(root);
  // true demands that the input ends after the value; false keeps comments a syntax error.
  const bool parsed = Json::sax_parse(text.data(), text.data() + text.size(), &parser,
                                      nlohmann::detail::input_format_t::json, true, false);
  // Checked before `parsed`: stopping on depth also makes the reader return false, but without a
  // parse_error call, so message() would be empty.
  if (parser.too_deep()) {
    return std::unexpected(fmt::format("{}nesting deeper than {} at {}", kParseErrorPrefix, kPbirJsonMaxDepth,
                                       deep_position(text)));
  }
  if (!parsed) return std::unexpected(fmt::format("{}{}", kParseErrorPrefix, reader_description(parser.message())));
  return root;
}

void append_canonical_json(std::string& out, const Json& value) {
  AppendWriter sink(out);
  PrettyWriter writer(sink);
  write_value(writer, value);
  // Appending to a string cannot fail.
  (void)writer.finish();
}

}  // namespace gridlark
