// Fuzz target for mmJSON reading: every input reads into a document or fails with an error whose
// message renders; reading is deterministic, every loop is rectangular, and every cell text is one
// CIF value token that reads back as itself.
//
//   ./dev fuzz mmjson [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/mmjson.hpp"

namespace {

using namespace quillmere;
using namespace quillmere::io;

// Outcomes allowed, each with its reason:
// - a string holding a line that starts with ";" becomes a text field that CIF cannot delimit (the
//   document keeps its content; the CIF writer refuses to print it): such cells are not read back.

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
  std::fprintf(stderr, "mmjson fuzz fault: %.*s\n  input: %s\n  %s\n", static_cast<int>(what.size()), what.data(),
               printable(input).c_str(), printable(detail).c_str());
  std::abort();
}

void check_cell(std::string_view input, const std::string& raw) {
  if (raw.starts_with(';') && raw.find("\n;") != raw.size() - 2) return;
  auto doc = parse_cif("data_c\n_c.v\n" + raw + "\n", "<cell>");
  if (!doc) fault("a cell is not one CIF value", input, raw + ": " + doc.error().message());
  const CifValue* v = doc->blocks[0].find_value("_c.v");
  if (v == nullptr || v->text != raw) fault("a cell reads back as another value", input, raw);
}

std::string outcome(const Result<CifDoc, MmjsonReadError>& r) {
  if (!r) return r.error().message() + "\n" + r.error().debug();
  std::string out;
  for (const CifBlock& block : r->blocks) {
    out += "block " + block.name + "\n";
    for (const CifItem& item : block.items) {
      if (const CifPair* pair = item.pair()) out += pair->tag + " " + pair->value->text + "\n";
      if (const CifLoop* loop = item.loop())
        for (const CifValue& v : loop->values) out += v.text + "\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = parse_mmjson(input, "<fuzz>");
  if (outcome(doc) != outcome(parse_mmjson(input, "<fuzz>"))) fault("two reads of one text differ", input, "");
  if (!doc) {
    if (doc.error().message().empty()) fault("an error without a message", input, "");
    return 0;
  }
  std::size_t checked = 0;
  for (const CifBlock& block : doc->blocks) {
    for (const CifItem& item : block.items) {
      if (const CifPair* pair = item.pair()) {
        if (++checked <= 64) check_cell(input, pair->value->text);
      } else if (const CifLoop* loop = item.loop()) {
        if (loop->tags.size() < 1 || loop->values.size() % loop->tags.size() != 0 || loop->row_count() < 2)
          fault("a loop is not rectangular", input, std::to_string(loop->values.size()));
        for (const CifValue& v : loop->values)
          if (++checked <= 64) check_cell(input, v.text);
      }
    }
  }
  return 0;
}
