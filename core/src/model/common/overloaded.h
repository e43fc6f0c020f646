// The usual visitor helper: one callable built from several lambdas, one per
// alternative of the variant being visited.
#pragma once

namespace gridlark {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace gridlark
