// Coverage for libFuzzer from GCC's -fsanitize-coverage=trace-pc: every
// traced call site's return address is hashed into one of 2^18 8-bit
// counters registered with the runtime as if they were inline counters.
// Collisions merge a few edges; the search still sees new code as new.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kSlots = std::size_t{1} << 18;
std::uint8_t counters[kSlots];
// (pc, flags) pairs; the "pc" is the slot number, enough for the runtime's
// coverage counts.
std::uintptr_t slot_pcs[2 * kSlots];

}  // namespace

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

__attribute__((constructor)) static void register_counters() {
  for (std::size_t k = 0; k < kSlots; ++k) slot_pcs[2 * k] = k + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
  __sanitizer_cov_pcs_init(slot_pcs, slot_pcs + 2 * kSlots);
}

extern "C" void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  pc ^= pc >> 17;
  pc *= 0x9E3779B97F4A7C15ull;
  ++counters[(pc >> 40) & (kSlots - 1)];
}

// GCC also traces floating-point comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
