// Hand-built reports for the writer tests: a string table with a few
// names, and byte writers that collect output or fail after some writes.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/diff/diff_report.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark::testing {

// Ids of the fixture table, in table order.
enum FixtureId : StringId {
  kEmpty = 0,
  kSheet1,
  kData,
  kOldName,
  kNewName,
  kText5,
  kErrorDiv0,
  kFormulaA,
  kFormulaB,
  kQuery,
  kTable,
  kColumn,
  kInt64,
  kOther,
  kSheet10,
  kSheet2,
  kFixtureCount,
};

inline std::vector<std::string> fixture_strings() {
  return {"",    "Sheet1", "Data", "Old", "New", "five", "#DIV/0!", "SUM(A1:A3)", "A1*2", "Sales",
          "Fact", "Amount", "Int64", "Other", "Sheet10", "Sheet2"};
}

// An id no fixture table holds.
inline constexpr StringId kMissingId = 999;

inline DiffReport report_of(std::vector<DiffOp> ops, bool complete = true) {
  DiffReport report;
  report.strings = fixture_strings();
  report.ops = std::move(ops);
  report.complete = complete;
  return report;
}

// Accepts `allowed_writes` calls, then fails every further call with EPIPE.
class FailingWriter final : public ByteWriter {
 public:
  explicit FailingWriter(int allowed_writes) : allowed_(allowed_writes) {}
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    ++calls_;
    if (allowed_ <= 0) return std::unexpected(OutputError{EPIPE});
    --allowed_;
    text_.append(bytes);
    return {};
  }
  std::expected<void, OutputError> flush() override { return {}; }
  const std::string& text() const { return text_; }
  int calls() const { return calls_; }

 private:
  int allowed_;
  int calls_ = 0;
  std::string text_;
};

}  // namespace gridlark::testing
