// A DataModelSchema part (UTF-8 or UTF-16 JSON) through the reader and the
// interning the model diff starts from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/src/model/common/string_pool.h"
#include "core/src/readers/tabular_schema/data_model_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gridlark;
  auto model = parse_data_model_schema(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!model) return 0;
  StringPool pool;
  (void)intern_tabular_model(*model, pool);
  return 0;
}
