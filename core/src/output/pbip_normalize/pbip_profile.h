// How strongly PBIP documents are normalised before they are compared or
// printed: strict touches only line ends and trailing blanks, balanced also
// rewrites report JSON canonically and numbers the GUIDs of id-like members,
// aggressive numbers every GUID. The command line takes the names below.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gridlark {

// The indices are part of the contract; the names are listed in index order.
enum class PbipProfile : std::uint8_t { Strict = 0, Balanced = 1, Aggressive = 2 };

inline constexpr std::array<std::string_view, 3> kPbipProfileValues = {"strict", "balanced",
                                                                       "aggressive"};

[[nodiscard]] inline std::string_view pbip_profile_name(PbipProfile profile) {
  return kPbipProfileValues[static_cast<std::size_t>(profile)];
}

}  // namespace gridlark
