/*
 * Turns the bytes of a compound file into the list of its VBA modules. read_vba_project opens the
 * "VBA" storage, decompresses and parses the `dir` stream, then takes the modules in that stream's
 * order, decoding names and fetching each named stream through module_source. One WorkBudget is
 * shared by all modules of the call. Faults up to the `dir` stream, or a spent budget, fail the
 * whole project, while other source faults stay with their module.
 */
#include "core/src/readers/vba/vba_project.h"

#include <fmt/format.h>

#include "core/src/readers/vba/code_page.h"
#include "core/src/readers/vba/compound_file.h"
#include "core/src/readers/vba/decompress.h"
#include "core/src/readers/vba/dir_stream.h"

namespace gridlark {
namespace {

constexpr std::uint8_t kProceduralType = 0;
constexpr std::uint8_t kOtherType = 3;

class WorkBudget {
 public:
  explicit WorkBudget(std::uint64_t limit) : left_(limit) {}
  // False once the total passes the limit.
  bool charge(std::uint64_t bytes) {
    // Testing before subtracting keeps the unsigned remainder from wrapping. A refused charge
    // leaves it unchanged.
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  std::uint64_t left_;
};

// The name a project records in Unicode when it has one, else its code-page
// form decoded.
std::string decode_name(const std::optional<std::string>& unicode, std::string_view mbcs,
                        CodePageDecoder& utf16, CodePageDecoder& code_page) {
  // A Unicode name that is present but empty counts as missing, so the code-page form is used.
  if (unicode && !unicode->empty()) return utf16.decode(*unicode);
  return code_page.decode(mbcs);
}

// The module's source bytes in the project's code page, or why they cannot
// be obtained; false in `within_budget` when reading passed the project
// bound.
std::expected<std::string, std::string> module_source(const CompoundStorage& vba,
                                                      const std::string& stream,
                                                      std::uint32_t text_offset,
                                                      const VbaProjectLimits& limits,
                                                      WorkBudget& budget, bool& within_budget) {
  // The module's compiled cache before the offset is never read.
  auto bytes = vba.read_stream(stream, limits.max_work_bytes, text_offset);
  if (!bytes) return std::unexpected(bytes.error().message());
  // The stream's bytes are charged before they are decompressed, so a budget already spent stops
  // the work here. The source is charged separately below, once its size is known.
  within_budget = budget.charge(bytes->size());
  if (!within_budget) return std::unexpected(std::string());
  auto source = decompress_vba_container(*bytes, limits.max_source_bytes);
  if (!source) return std::unexpected("source: " + source.error().message());
  within_budget = budget.charge(source->size());
  if (!within_budget) return std::unexpected(std::string());
  return std::move(*source);
}

}  // namespace

std::expected<std::vector<VbaModule>, std::string> read_vba_project(
    std::string_view bytes, StringPool& pool, const VbaProjectLimits& limits) {
  auto root = CompoundStorage::open_root(bytes);
  if (!root) return std::unexpected(root.error().message());
  auto vba = root->storage("VBA");
  if (!vba) return std::unexpected(vba.error().message());
  auto dir_bytes = vba->read_stream("dir", bytes.size());
  if (!dir_bytes) return std::unexpected(dir_bytes.error().message());
  auto dir = decompress_vba_container(*dir_bytes, limits.max_dir_bytes);
  if (!dir) return std::unexpected("dir stream: " + dir.error().message());
  auto info = parse_vba_dir_stream(*dir);
  if (!info) return std::unexpected(info.error().message());

  CodePageDecoder code_page(info->code_page);
  CodePageDecoder utf16(kUtf16LeCodePage);
  WorkBudget budget(limits.max_work_bytes);
  std::vector<VbaModule> modules;
  modules.reserve(info->modules.size());
  for (const VbaDirModule& entry : info->modules) {
    VbaModule module;
    // The name is interned before the source is read, so a module with unreadable source still has
    // its name and its place in the pool's order.
    module.name = pool.intern(decode_name(entry.name_unicode, entry.name, utf16, code_page));
    module.module_type = entry.procedural ? kProceduralType : kOtherType;
    if (entry.stream_name || entry.stream_name_unicode) {
      const std::string stream =
          decode_name(entry.stream_name_unicode, entry.stream_name.value_or(""), utf16, code_page);
      bool within_budget = true;
      auto source =
          module_source(*vba, stream, entry.text_offset, limits, budget, within_budget);
      // This has to come before `source` is looked at: a spent budget returns an empty error text,
      // which would otherwise be stored as the module's reason.
      if (!within_budget) {
        return std::unexpected(fmt::format(
            "the project's module streams exceed {} bytes of work", limits.max_work_bytes));
      }
      if (source) {
        module.code = code_page.decode(*source);
      } else {
        module.unreadable = std::move(source.error());
      }
    }
    modules.push_back(std::move(module));
  }
  return modules;
}


}  // namespace gridlark
