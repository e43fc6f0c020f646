/*
 * Builds the errors of a comparison and renders them as a code, a message for users or a debug
 * text. The factories store one alternative in the variant `detail`, and the renderers choose
 * their text by visiting it or by its index. Only the exceeded-limits error carries a string id
 * instead of text, so its message needs a string pool to find the sheet name. The debug text
 * prints the id as a number and needs no pool.
 */
#include "core/src/diff/diff_error.h"

#include <fmt/format.h>

#include <utility>

#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

// The separator goes only between texts: "A" and "B" with ", " give "A, B", and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t text_idx = 0; text_idx < texts.size(); ++text_idx) {
    if (text_idx > 0) out += separator;
    out += texts[text_idx];
  }
  return out;
}

// A text in double quotes with the escapes a reader of diagnostics expects.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, count as below 0x20 and be escaped.
        if (static_cast<unsigned char>(ch) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(ch)));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Only the exceeded-limits branch reads `pool`; with a null pool the sheet name would be empty.
// There is no catch-all lambda, so a new error alternative does not compile until it gets its own
// text here and in debug_string().
std::string format_message(const DiffError& error, const StringPool* pool) {
  return std::visit(
      Overloaded{
          [&](const DiffError::LimitsExceeded& e) {
            // The name is a view, so the pool has to stay alive until fmt::format has copied the
            // characters into the result.
            std::string_view name = pool != nullptr ? pool->resolve(e.sheet) : std::string_view{};
            return fmt::format(
                "[CSIGHT_DIFF_001] alignment limits exceeded for sheet '{}': rows={}, cols={} "
                "(limits: rows={}, cols={}). Suggestion: increase "
                "`max_align_rows`/`max_align_cols` "
                "or change `on_limit_exceeded`.",
                name, e.rows, e.cols, e.max_rows, e.max_cols);
          },
          [](const DiffError::SinkError& e) {
            return fmt::format(
                "[CSIGHT_DIFF_002] sink error: {}. Suggestion: check the output destination and "
                "retry.",
                e.message);
          },
          [](const DiffError::SheetNotFound& e) {
            return fmt::format(
                "[CSIGHT_DIFF_003] sheet '{}' not found. Available sheets: {}. Suggestion: check "
                "the "
                "sheet name and casing.",
                e.requested, join(e.available, ", "));
          },
          [](const DiffError::InternalError& e) {
            return fmt::format(
                "[CSIGHT_DIFF_004] internal error: {}. Suggestion: report a bug with the input "
                "file if "
                "possible.",
                e.message);
          },
      },
      error.detail);
}

}  // namespace

DiffError DiffError::limits_exceeded(StringId sheet, std::uint32_t rows, std::uint32_t cols,
                                     std::uint32_t max_rows, std::uint32_t max_cols) {
  return DiffError{LimitsExceeded{sheet, rows, cols, max_rows, max_cols}};
}
// Takes the text by value and moves it on, so a caller that passes a temporary pays for no copy.
DiffError DiffError::sink_error(std::string message) {
  return DiffError{SinkError{std::move(message)}};
}
DiffError DiffError::sheet_not_found(std::string requested, std::vector<std::string> available) {
  return DiffError{SheetNotFound{std::move(requested), std::move(available)}};
}
DiffError DiffError::internal_error(std::string message) {
  return DiffError{InternalError{std::move(message)}};
}

std::string_view DiffError::code() const {
  static constexpr std::string_view kCodes[] = {"CSIGHT_DIFF_001", "CSIGHT_DIFF_002",
                                                "CSIGHT_DIFF_003", "CSIGHT_DIFF_004"};
  // The index picks the code, so the variant's alternatives and this array have to keep the same
  // order. The codes are also written out in format_message(): index 2 gives CSIGHT_DIFF_003, the
  // one in the sheet-not-found text. Change both together.
  return kCodes[detail.index()];
}

std::string DiffError::message(const StringPool& pool) const {
  return format_message(*this, &pool);
}

std::string DiffError::message() const {
  // The other kinds carry their own text, so they are formatted without borrowing a pool.
  if (kind() != Kind::LimitsExceeded) return format_message(*this, nullptr);
  // The borrow is a named local so that it outlasts the formatting below. A string id has meaning
  // only in the pool that issued it; for an id from another pool, call the overload that takes the
  // pool.
  PoolBorrow borrow;
  return format_message(*this, &borrow.pool());
}

std::string DiffError::debug_string() const {
  return std::visit(Overloaded{
                        [](const LimitsExceeded& e) {
                          return fmt::format(
                              "LimitsExceeded {{ sheet: StringId({}), rows: {}, cols: {}, "
                              "max_rows: {}, max_cols: {} }}",
                              e.sheet, e.rows, e.cols, e.max_rows, e.max_cols);
                        },
                        [](const SinkError& e) {
                          return fmt::format("SinkError {{ message: {} }}", debug_quote(e.message));
                        },
                        [](const SheetNotFound& e) {
                          // Each name is quoted before joining, so a comma or a quote inside a
                          // sheet name cannot be mistaken for the end of an item.
                          std::vector<std::string> quoted;
                          for (const std::string& name : e.available)
                            quoted.push_back(debug_quote(name));
                          return fmt::format("SheetNotFound {{ requested: {}, available: [{}] }}",
                                             debug_quote(e.requested), join(quoted, ", "));
                        },
                        [](const InternalError& e) {
                          return fmt::format("InternalError {{ message: {} }}",
                                             debug_quote(e.message));
                        },
                    },
                    detail);
}

}  // namespace gridlark
