/*
 * Builds the bytes of a VBA project from a description of its modules. vba_project_bin drives the
 * work: it lists the modules as records in the dir stream, compresses that stream and each
 * module's source with vba_compress, and passes the named streams to compound_file. That function
 * turns the paths into a tree of nodes, which write_children walks to feed libgsf's writer. The
 * text offsets in the dir stream and the filler in the module streams both come from cache_bytes,
 * so the two steps must stay in agreement.
 */
#include "core/src/testing/vba_project_fixture.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>

#include <algorithm>
#include <memory>

#include "core/src/model/common/check.h"

namespace gridlark::testing {
namespace {

constexpr std::size_t kChunkBytes = 4096;

// Low byte first, with bits above 16 dropped: 0x5A1B is written as 1B 5A.
void put_u16(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

// A record is a 2-byte id, a 4-byte size and the data, so one with empty data still takes 6 bytes.
void record(std::string& out, unsigned id, std::string_view data) {
  put_u16(out, id);
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  out.append(data);
}

std::string u32_bytes(std::uint32_t value) {
  std::string out;
  put_u32(out, value);
  return out;
}

std::string u16_bytes(unsigned value) {
  std::string out;
  put_u16(out, value);
  return out;
}

std::string widen(std::string_view bytes) {
  std::string out;
  // The cast keeps a byte from 0x80 up from being sign-extended: 0xE9 becomes E9 00, not E9 FF.
  for (char c : bytes) put_u16(out, static_cast<unsigned char>(c));
  return out;
}

// How many of a copy token's 16 bits hold the distance: the fewest, but at least 4, whose range
// covers the bytes already produced in the chunk. 16 bytes give 4 bits and 17 give 5; a 4096-byte
// chunk never needs more than 12. The bits left over hold the length, so writer and reader must
// derive the same split from the position.
unsigned offset_bits(std::size_t produced) {
  unsigned bits = 4;
  while ((std::size_t{1} << bits) < produced) ++bits;
  return bits;
}

// Packs tokens in groups of up to eight behind a flag byte, where a set bit marks a copy and a
// clear one a literal. For "aaaaaaaa" the first token is the literal 61; the second copies 7 bytes
// from 1 back, stored as 0 << 12 | (7 - 3), so the output is 02 61 04 00.
std::string compress_chunk(std::string_view chunk, bool literals_only) {
  std::string out;
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    // The flag byte is reserved now and filled in once the group's tokens are known. It is kept as
    // an index because appending may move the string's buffer.
    const std::size_t flag_at = out.size();
    out.push_back('\0');
    unsigned flags = 0;
    for (int token = 0; token < 8 && pos < chunk.size(); ++token) {
      std::size_t best_length = 0;
      std::size_t best_back = 0;
      if (!literals_only && pos > 0) {
        const unsigned bits = offset_bits(pos);
        const std::size_t max_back = std::min(pos, std::size_t{1} << bits);
        const std::size_t max_length =
            std::min<std::size_t>((0xFFFFu >> bits) + 3, chunk.size() - pos);
        // A source may run past pos into the bytes being matched, which is how a short distance
        // encodes a long run. Only a strictly longer match replaces the best one, so the nearest
        // of equal matches wins.
        for (std::size_t back = 1; back <= max_back && best_length < max_length; ++back) {
          std::size_t length = 0;
          while (length < max_length && chunk[pos - back + length] == chunk[pos + length]) ++length;
          if (length > best_length) {
            best_length = length;
            best_back = back;
          }
        }
      }
      // A copy token takes two bytes and its length is stored less 3, so shorter matches go out as
      // literals.
      if (best_length >= 3) {
        const unsigned bits = offset_bits(pos);
        flags |= 1u << token;
        put_u16(out, static_cast<unsigned>(((best_back - 1) << (16 - bits)) | (best_length - 3)));
        pos += best_length;
      } else {
        out.push_back(chunk[pos++]);
      }
    }
    out[flag_at] = static_cast<char>(flags);
  }
  return out;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct Node {
  std::string name;
  bool storage = false;
  std::string bytes;
  std::vector<Node> children;
};

// The reference points into parent.children, so adding another child to the same parent may
// invalidate it. Only storages are matched; a stream of the same name is passed over.
Node& child_storage(Node& parent, const std::string& name) {
  for (Node& child : parent.children) {
    if (child.storage && child.name == name) return child;
  }
  parent.children.push_back(Node{name, true, {}, {}});
  return parent.children.back();
}

void write_children(GsfOutfile* parent, const Node& node) {
  for (const Node& child : node.children) {
    GsfOutput* out = gsf_outfile_new_child(parent, child.name.c_str(), child.storage);
    GL_CHECK(out != nullptr, "compound-file writer refused a child");
    if (child.storage) {
      write_children(GSF_OUTFILE(out), child);
    } else if (!child.bytes.empty()) {
      GL_CHECK(gsf_output_write(out, child.bytes.size(),
                                reinterpret_cast<const guint8*>(child.bytes.data())),
               "compound-file writer failed a write");
    }
    // A storage is closed only after the call above has written its children, and before the next
    // sibling is created.
    gsf_output_close(out);
    g_object_unref(out);
  }
}

}  // namespace

// The container is one signature byte followed by chunks, each of which compresses on its own;
// empty data gives the signature alone.
std::string vba_compress(std::string_view data, VbaCompressOptions options) {
  std::string out(1, '\x01');
  for (std::size_t start = 0; start < data.size(); start += kChunkBytes) {
    const std::string_view chunk = data.substr(start, kChunkBytes);
    if (options.raw_full_chunks && chunk.size() == kChunkBytes) {
      put_u16(out, 0x3FFF);
      out.append(chunk);
      continue;
    }
    const std::string tokens = compress_chunk(chunk, options.literals_only);
    // Literals cost a flag byte per eight, so a full chunk without matches grows to 4608 bytes and
    // is stored raw. A raw chunk has a fixed size, so a short last chunk has no such way out; with
    // literals alone it fits up to 3640 bytes.
    if (tokens.size() > kChunkBytes) {
      GL_CHECK(chunk.size() == kChunkBytes, "last chunk does not compress into 4096 bytes");
      put_u16(out, 0x3FFF);
      out.append(chunk);
      continue;
    }
    // The low 12 bits hold the chunk's size, header included, less 3, and the top bit marks it
    // compressed: 4 token bytes give 0xB003. The limit of 4096 token bytes keeps the size within
    // its 12 bits.
    put_u16(out, static_cast<unsigned>((tokens.size() + 2 - 3) | 0x3000 | 0x8000));
    out.append(tokens);
  }
  return out;
}

std::string vba_dir_stream(const VbaProjectFixture& project) {
  std::string dir;
  record(dir, 0x0001, u32_bytes(3));  // Win64
  record(dir, 0x004A, u32_bytes(2));
  record(dir, 0x0002, u32_bytes(0x0409));
  record(dir, 0x0014, u32_bytes(0x0409));
  record(dir, 0x0003, u16_bytes(project.code_page));
  record(dir, 0x0004, "VBAProject");
  record(dir, 0x0005, "");
  record(dir, 0x0040, "");
  record(dir, 0x0006, "");
  record(dir, 0x003D, "");
  record(dir, 0x0007, u32_bytes(0));
  record(dir, 0x0008, u32_bytes(0));
  // The version record: its size field reads 4, then 6 bytes follow. A
  // reader that trusts the size field sees the minor version's bytes 0x19
  // 0x00 as a module name record.
  put_u16(dir, 0x0009);
  put_u32(dir, 4);
  put_u32(dir, 0x5A1B);
  put_u16(dir, 0x0019);
  record(dir, 0x000C, "");
  record(dir, 0x003C, "");
  record(dir, 0x0016, "stdole");
  record(dir, 0x003E, widen("stdole"));
  {
    const std::string libid = "*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#stdole2.tlb#OLE";
    // The libid has its own length prefix inside the record, so the record's size is the libid's
    // length plus 10.
    std::string registered = u32_bytes(static_cast<std::uint32_t>(libid.size())) + libid;
    registered += u32_bytes(0) + u16_bytes(0);
    record(dir, 0x000D, registered);
  }
  record(dir, 0x000F, u16_bytes(static_cast<unsigned>(project.modules.size())));
  record(dir, 0x0013, u16_bytes(0xFFFF));
  for (const VbaFixtureModule& module : project.modules) {
    const std::string stream = module.stream_name.value_or(module.name);
    record(dir, 0x0019, module.name);
    if (module.unicode_names) record(dir, 0x0047, widen(module.name));
    record(dir, 0x001A, stream);
    if (module.unicode_names) record(dir, 0x0032, widen(stream));
    record(dir, 0x001C, "");
    record(dir, 0x0048, "");
    // This offset tells a reader where the compressed source starts, so it must equal the filler
    // vba_project_bin puts before it.
    record(dir, 0x0031, u32_bytes(static_cast<std::uint32_t>(module.cache_bytes)));
    record(dir, 0x001E, u32_bytes(0));
    record(dir, 0x002C, u16_bytes(0xFFFF));
    record(dir, module.procedural ? 0x0021 : 0x0022, "");
    record(dir, 0x002B, "");
  }
  record(dir, 0x0010, "");
  return dir;
}

std::string vba_project_bin(const VbaProjectFixture& project, std::optional<std::string> raw_dir) {
  std::vector<std::pair<std::string, std::string>> streams;
  streams.emplace_back("PROJECT", "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n");
  // The length is explicit because the literal holds zero bytes; without it the string would end
  // after four.
  streams.emplace_back("VBA/_VBA_PROJECT", std::string("\xCC\x61\xFF\xFF\x00\x00\x00", 7));
  streams.emplace_back("VBA/dir", raw_dir ? *raw_dir : vba_compress(vba_dir_stream(project)));
  for (const VbaFixtureModule& module : project.modules) {
    if (module.omit_stream) continue;
    std::string bytes(module.cache_bytes, '\xA5');
    bytes += vba_compress(module.source, module.compression);
    streams.emplace_back("VBA/" + module.stream_name.value_or(module.name), std::move(bytes));
  }
  return compound_file(streams);
}

std::string compound_file(const std::vector<std::pair<std::string, std::string>>& streams) {
  Node root{"", true, {}, {}};
  for (const auto& [path, bytes] : streams) {
    // Each path starts again at the root, and a step adds children only to the node it stands on,
    // so the pointer stays valid while vectors grow.
    Node* parent = &root;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
      parent = &child_storage(*parent, path.substr(start, slash - start));
    }
    parent->children.push_back(Node{path.substr(start), false, bytes, {}});
  }
  std::unique_ptr<GsfOutput, ObjectUnref> sink(gsf_output_memory_new());
  GsfOutfile* outfile = gsf_outfile_msole_new(sink.get());
  GL_CHECK(outfile != nullptr, "compound-file writer did not start");
  write_children(outfile, root);
  // Closing completes the compound file in the sink, so the bytes are read only afterwards. They
  // belong to the sink and are copied out before it is released.
  gsf_output_close(GSF_OUTPUT(outfile));
  g_object_unref(outfile);
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
  const auto size = static_cast<std::size_t>(gsf_output_size(sink.get()));
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace gridlark::testing
