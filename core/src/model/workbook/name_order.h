// Case-insensitive name order with a byte tie-break: names are compared by
// their full Unicode default lower-case forms first, then, when those are
// equal, by their unchanged bytes. The order is total: "Sales" < "sales".
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace gridlark {

// Full default lower-case mapping of UTF-8 text (final sigma and U+0130
// handled; the length may change). Invalid UTF-8 is returned unchanged.
std::string unicode_lower(std::string_view text);

std::strong_ordering compare_names_ci(std::string_view a, std::string_view b);

}  // namespace gridlark
