// The mmCIF writer's value texts that are more than a line.
#include "mmcif_write/value_text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "quillmere/io/cif/cif_write.hpp"

namespace quillmere::bio::mmcif_write {

// A value read from a file goes out as one token that reads back unchanged. A carriage return
// would end a quoted token's line, so a text holding one is written as a text field.
std::string mmcif_text_token(std::string_view text) {
  if (text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos) {
    std::string out = ";";
    out += text;
    out += "\n;";
    return out;
  }
  return io::cif_quote_value(std::string(text));
}

std::string mmcif_coordinate(double v) {
  if (!std::isfinite(v) || std::fabs(v) < 1e6) return io::format_cif_general(v, 9);
  // Digits enough for the whole units and three decimals: nine alone dropped units from 1e9 on.
  const int whole_digits = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
  return io::format_cif_general(v, static_cast<std::uint32_t>(std::min(17, whole_digits + 3)));
}

Result<void, BioMmcifWriteError> mmcif_loop(CifBlock& block, std::string_view category,
                                            std::span<const std::string_view> names,
                                            std::vector<std::vector<std::string>> rows) {
  auto written = io::write_category_loop(block, category, names, std::move(rows));
  if (!written) return fail(mmcif_cif_error(std::move(written).error()));
  return {};
}

// Ids of 33 to 126 only: anything else (a blank, a control byte, non-ASCII) would not survive as a
// block name.
std::string mmcif_block_name(const BioStructure& s) {
  const std::string& name = s.source_state().name;
  if (name.empty()) return "model";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) return "model";
  }
  return name;
}

std::string upper_symbol(types::Element e) {
  std::string out(e.symbol());
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

void push_transform(std::vector<std::string>& row, const BioTransform& t) {
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) row.push_back(mmcif_real(t.matrix[r][c]));
    row.push_back(mmcif_real(t.translation[r]));
  }
}

}  // namespace quillmere::bio::mmcif_write
