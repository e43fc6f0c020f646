// How much the text report shows: the summary block only (`--quiet`), every
// operation, or every operation with the extra lines some of them have.
#pragma once

#include <cstdint>

namespace gridlark {

// `--quiet` wins over `--verbose`.
enum class DetailLevel : std::uint8_t { Summary = 0, Normal = 1, Verbose = 2 };

}  // namespace gridlark
