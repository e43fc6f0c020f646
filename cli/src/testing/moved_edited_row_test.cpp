// One row cut and inserted elsewhere with one of its cells edited, nothing
// else moving, through `gridlark diff`: the row's move and its edit, from
// the row's old value, whether or not a column was inserted too; a row that
// moved and mostly changed is still a row removed and another added.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

struct Person {
  std::string name;
  int qty = 0, price = 0;
  std::string city;
  int stock = 0;
};

std::vector<Person> fourteen_people() {
  const char* names[] = {"Ada",    "Alan", "Barbara", "Claude", "Donald", "Edsger", "Frances",
                         "Grace",  "Herb", "Ivan",    "Jean",   "Ken",    "Leslie", "Marvin"};
  const char* cities[] = {"Leeds", "York",  "Bath",  "Hull", "Ely", "Wells", "Ripon",
                          "Derby", "Selby", "Bury",  "Poole", "Wigan", "Ayr", "Diss"};
  std::vector<Person> out;
  for (int k = 0; k < 14; ++k) out.push_back({names[k], k + 2, 10 + 7 * k, cities[k], 30 + 3 * k});
  return out;
}

// The table as a spreadsheet application writes it: a header, a row per
// person whose amount is =B*C of its own row (with `formulas`, else the
// number alone), and totals of the amounts and of the stock; with `born`, a
// column B of years inserted, the formulas re-addressed.
Rows table(const std::vector<Person>& people, bool formulas, bool born = false) {
  const std::string qty = born ? "C" : "B", price = born ? "D" : "C", amount = born ? "E" : "D";
  const std::string stock = born ? "G" : "F";
  Rows rows{{"Name", "Qty", "Price", "Amount", "City", "Stock"}};
  int total = 0, stocked = 0;
  for (const Person& p : people) {
    const std::string row = std::to_string(rows.size() + 1), value = std::to_string(p.qty * p.price);
    total += p.qty * p.price;
    stocked += p.stock;
    rows.push_back({p.name, std::to_string(p.qty), std::to_string(p.price),
                    formulas ? "=" + qty + row + "*" + price + row + "|" + value : value, p.city,
                    std::to_string(p.stock)});
  }
  const auto sum = [&](const std::string& col, int value) {
    const std::string text = "SUM(" + col + "2:" + col + std::to_string(rows.size()) + ")";
    return formulas ? "=" + text + "|" + std::to_string(value) : std::to_string(value);
  };
  rows.push_back({"Total", "", "", sum(amount, total), "", sum(stock, stocked)});
  if (born) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string year = r == 0 ? "Born" : r + 1 == rows.size() ? "" : std::to_string(1900 + r);
      rows[r].insert(rows[r].begin() + 1, year);
    }
  }
  return rows;
}

// The person at data row `from` (Donald's 4 is row 6) cut and inserted at
// data row `to`, `edit` applied to them.
template <class Edit>
std::vector<Person> moved(std::size_t from, std::size_t to, Edit edit) {
  std::vector<Person> people = fourteen_people();
  Person person = people[from];
  edit(person);
  people.erase(people.begin() + static_cast<std::ptrdiff_t>(from));
  people.insert(people.begin() + static_cast<std::ptrdiff_t>(to), person);
  return people;
}

// Row 6 (Donald) cut and inserted at row 11, `edit` applied to him.
template <class Edit>
std::vector<Person> donald_moved(Edit edit) {
  return moved(4, 9, edit);
}

TEST(MovedEditedRow, IsTheRowsMoveAndItsEdit) {
  const std::vector<Person> city_edited = donald_moved([](Person& p) { p.city = "Bristol"; });
  const std::vector<Person> stock_edited = donald_moved([](Person& p) { p.stock = 99; });
  const std::vector<Person> first_moved = moved(0, 6, [](Person& p) { p.city = "Bristol"; });
  const std::vector<Person> mostly_changed = donald_moved([](Person& p) {
    p.name = "Dora";
    p.qty = 40;
    p.city = "Bristol";
  });
  struct Case {
    const char* name;
    bool formulas, born;
    const std::vector<Person>& moved;
    Lines lines;
  };
  const Case cases[] = {
      {"values only", false, false, city_edited, {"Block moved: rows 6-6 → rows 11-11", "Cell E11: \"Ely\" → \"Bristol\""}},
      {"with formulas", true, false, city_edited, {"Block moved: rows 6-6 → rows 11-11", "Cell E11: \"Ely\" → \"Bristol\""}},
      {"values only, column B inserted",
       false,
       true,
       city_edited,
       {"Cell F11: \"Ely\" → \"Bristol\"", "Block moved: rows 6-6 → rows 11-11", "Column B: ADDED"}},
      {"with formulas, column B inserted",
       true,
       true,
       city_edited,
       {"Cell F11: \"Ely\" → \"Bristol\"", "Block moved: rows 6-6 → rows 11-11", "Column B: ADDED"}},
      // The totals' ranges keep their ends, as the application writes them
      // when their first row moves: their columns shifted, no edit.
      {"the first row moved, column B inserted",
       true,
       true,
       first_moved,
       {"Cell F8: \"Leeds\" → \"Bristol\"", "Block moved: rows 2-2 → rows 8-8", "Column B: ADDED"}},
      // The stock's total changes with it, in place.
      {"a number edited, with formulas",
       true,
       false,
       stock_edited,
       {"Block moved: rows 6-6 → rows 11-11", "Cell F11: 42 → 99", "Cell F16: 693 → 750"}},
      // Name, quantity, amount and city changed: nothing says it is Donald.
      {"most cells changed", false, false, mostly_changed, {"Cell D16: 8197 → 9489", "Row 11: ADDED", "Row 6: REMOVED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows old_rows = table(fourteen_people(), c.formulas);
    const Rows new_rows = table(c.moved, c.formulas, c.born);
    EXPECT_EQ(testing::diff_data_sheets(old_rows, new_rows).lines, c.lines);
  }
}

}  // namespace
}  // namespace gridlark
