// A DataMashup stream (the bytes of a Power BI package's "DataMashup" part)
// through framing and the build of the mashup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/readers/datamashup/bindings.h"
#include "core/src/readers/datamashup/datamashup.h"
#include "core/src/readers/datamashup/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  auto raw = parse_framing(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!raw) return 0;
  const NoDataProtectionDecryptor decryptor;
  (void)build_data_mashup(*raw, decryptor);
  return 0;
}
