// The error value every command returns to the program entry: an outermost
// message and its causes, innermost last. A cause may carry the typed error
// it came from (an engine error, a package error, an operating-system error
// code) so that the entry can recognise it by type while walking the chain.
#pragma once

#include <any>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridlark {

class CliError {
 public:
  // One link of the chain: its display text and, for a typed cause, the value.
  struct Link {
    std::string text;
    std::any value;
  };

  // A plain message without cause.
  explicit CliError(std::string message) { links_.push_back(Link{std::move(message), {}}); }

  // A typed error as the whole chain; `text` is its display text.
  // Example: CliError::of(std::make_error_code(std::errc::broken_pipe), "Broken pipe").
  template <class E>
  [[nodiscard]] static CliError of(E value, std::string text) {
    CliError error;
    error.links_.push_back(Link{std::move(text), std::any(std::move(value))});
    return error;
  }

  // This error as the cause of a new outermost message.
  // Example: CliError::of(io, text).context("Failed to open old file: a.xlsx").
  [[nodiscard]] CliError context(std::string message) && {
    links_.insert(links_.begin(), Link{std::move(message), {}});
    return std::move(*this);
  }

  // Outermost first.
  [[nodiscard]] const std::vector<Link>& links() const { return links_; }

  // Whether any link carries a value of type E for which `pred` holds.
  template <class E, class Pred>
  [[nodiscard]] bool any_cause(Pred pred) const {
    for (const Link& link : links_) {
      if (const E* value = std::any_cast<E>(&link.value); value != nullptr && pred(*value)) return true;
    }
    return false;
  }

  // The texts joined by ": ". A link whose text its outer neighbour already
  // contains (a wrapper that spells out its cause) is shown once, as one link.
  // Example: "Failed to open old file: a.xlsx: No such file or directory".
  [[nodiscard]] std::string display() const;

 private:
  CliError() = default;

  std::vector<Link> links_;
};

// The final error line, "Error: " + display() + "\n", with the control
// characters of the display escaped (see control_escape.h) except the line
// break of the tool's own NoDataMashupUseTabularModel text.
[[nodiscard]] std::string error_line_text(const CliError& error);

// error_line_text, written to standard error in one locked write.
void print_error_line(const CliError& error);

}  // namespace gridlark
