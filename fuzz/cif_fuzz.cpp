// Fuzz target for CIF reading: every input reads into a document or fails with a positioned error
// whose message renders; a read document, written under several layouts, reads back with the same
// blocks, tags and value contents.
//
//   ./dev fuzz cif [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/cif_write.hpp"

namespace {

using namespace quillmere;
using namespace quillmere::io;

// Outcomes the writer's contract allows, each skipped with its reason:
// - input that is not UTF-8 (quoted values pass its bytes through): the writer refuses to print it;
// - blocks opened by global_ (empty name) print as data_, which reads back as a name of one blank
//   and may then repeat: the document is not compared;
// - a carriage return before a line feed inside a text field is written as a bare line feed.

std::string printable(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      constexpr char k_hex[] = "0123456789abcdef";
      out += "\\x";
      out += k_hex[c >> 4];
      out += k_hex[c & 15];
    }
  }
  return out;
}

[[noreturn]] void fault(std::string_view what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "cif fuzz fault: %.*s\n  input: %s\n  %s\n", static_cast<int>(what.size()), what.data(),
               printable(input).c_str(), printable(detail).c_str());
  std::abort();
}

std::string content(const CifValue& v) {
  std::string out(cif_value_as_string(v.text));
  if (v.text.starts_with(';')) {
    for (std::size_t i = out.find("\r\n"); i != std::string::npos; i = out.find("\r\n", i)) out.erase(i, 1);
  }
  return out;
}

void flatten_items(const std::vector<CifItem>& items, bool single_rows_as_pairs, std::vector<std::string>& out) {
  for (const CifItem& item : items) {
    if (const CifPair* pair = item.pair()) {
      out.push_back(pair->tag + "=" + content(*pair->value));
    } else if (const CifLoop* loop = item.loop()) {
      if (loop->values.empty()) continue;
      if (!(single_rows_as_pairs && loop->row_count() == 1)) out.push_back("loop");
      for (std::size_t i = 0; i < loop->values.size(); ++i)
        out.push_back(loop->tags[i % loop->tags.size()] + "=" + content(loop->values[i]));
    } else if (const CifFrame* frame = item.frame()) {
      out.push_back("save_" + frame->block.name);
      flatten_items(frame->block.items, single_rows_as_pairs, out);  // the writer's layout reaches into frames
      out.push_back("save_");
    }
  }
}

std::vector<std::string> flatten(const CifDoc& doc, bool single_rows_as_pairs) {
  std::vector<std::string> out;
  for (const CifBlock& block : doc.blocks) {
    out.push_back("data_" + block.name);
    flatten_items(block.items, single_rows_as_pairs, out);
  }
  return out;
}

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = c < 0x80                 ? 0
                        : c >= 0xC2 && c <= 0xDF ? 1
                        : c >= 0xE0 && c <= 0xEF ? 2
                        : c >= 0xF0 && c <= 0xF4 ? 3
                                                 : 9;
    if (extra == 9 || s.size() - i <= extra) return extra == 0;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // Overlong forms and surrogates are caught by the writer's own check; both refuse.
    i += extra + 1;
  }
  return true;
}

// A loop's values held as offsets give the same texts as the CifValues made of them.
void check_value_texts(const std::vector<CifItem>& items, std::string_view input) {
  for (const CifItem& item : items) {
    if (const CifLoop* loop = item.loop()) {
      for (std::size_t i = 0; i < loop->values.size(); ++i)
        if (loop->values.text(i) != loop->values[i].text)
          fault("a loop value's text differs from its CifValue", input, loop->values[i].text);
    } else if (const CifFrame* frame = item.frame()) {
      check_value_texts(frame->block.items, input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = parse_cif(input, "<fuzz>");
  if (!doc) {
    if (doc.error().message().empty() || doc.error().message_.empty()) fault("an error without a message", input, "");
    return 0;
  }
  for (const CifBlock& block : doc->blocks) check_value_texts(block.items, input);
  if (auto borrowed = parse_cif_borrowing(input, "<fuzz>"); !borrowed || *borrowed != *doc)
    fault("reading without the copy gives another document", input, "");
  for (const CifBlock& block : doc->blocks)
    if (block.name.empty()) return 0;
  const CifWriteOptions k_layouts[] = {
      {},
      {.align_pairs = 33, .align_loops = 7, .prefer_pairs = true},
      {.compact = true, .misuse_hash = true},
  };
  for (const CifWriteOptions& options : k_layouts) {
    auto text = write_cif_document(*doc, options);
    if (!text) {
      if (!is_utf8(input) || text.error().message_ == "CIF output is not valid UTF-8") continue;
      fault("a read document does not write", input, text.error().message());
    }
    auto back = parse_cif(*text, "<fuzz>");
    if (!back) fault("written text does not read back", input, back.error().message() + "\n" + *text);
    if (flatten(*back, false) != flatten(*doc, options.prefer_pairs))
      fault("written text reads back differently", input, *text);
  }
  return 0;
}
