// How the mmCIF writer spells one value: numbers, quoted texts and the markers of an unknown or
// inapplicable value, shared by the files of this folder.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/cif/cif_document.hpp"
#include "quillmere/io/cif/cif_value_text.hpp"

namespace quillmere::bio::mmcif_write {

using errors::BioMmcifWriteError;
using io::CifBlock;

[[nodiscard]] inline std::string mmcif_int_text(std::int64_t v) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  static_cast<void>(ec);
  return std::string(buf.data(), end);
}

/// A value read from a file as one token that reads back unchanged.
[[nodiscard]] std::string mmcif_text_token(std::string_view text);

[[nodiscard]] inline std::string mmcif_real(double v) { return io::format_cif_general(v, 9); }
/// A coordinate: nine significant digits, and never fewer than keep its whole units and three
/// decimals (a thousandth of an angstrom), which nine alone lost from 1e6 on and whole units from 1e9.
[[nodiscard]] std::string mmcif_coordinate(double v);
// Occupancies, B factors, U components and deuterium fractions carry single precision.
[[nodiscard]] inline std::string mmcif_real6(double v) {
  return io::format_cif_general(static_cast<double>(static_cast<float>(v)), 6);
}

[[nodiscard]] inline BioMmcifWriteError mmcif_cif_error(errors::CifReadError e) {
  return BioMmcifWriteError::Cif{std::move(e)};
}

/// Writes one category as a loop of `rows` under `names`.
[[nodiscard]] Result<void, BioMmcifWriteError> mmcif_loop(CifBlock& block, std::string_view category,
                                                          std::span<const std::string_view> names,
                                                          std::vector<std::vector<std::string>> rows);

/// The block name: the structure's name where every byte of it can stand in one, else "model".
[[nodiscard]] std::string mmcif_block_name(const BioStructure& s);

/// The element symbol in capitals, as _atom_site.type_symbol writes it.
[[nodiscard]] std::string upper_symbol(types::Element e);

// ---- a value or the marker of its absence ------------------------------------------------------

[[nodiscard]] inline std::string or_question(std::string_view t) {
  return t.empty() ? std::string("?") : mmcif_text_token(t);
}
[[nodiscard]] inline std::string or_dot(std::string_view t) {
  return t.empty() ? std::string(".") : mmcif_text_token(t);
}
[[nodiscard]] inline std::string real_or(double v, std::string_view marker) {
  return std::isnan(v) ? std::string(marker) : mmcif_real(v);
}
[[nodiscard]] inline std::string real_or_question(double v) { return real_or(v, "?"); }
// Counts hold -1 when unknown.
[[nodiscard]] inline std::string count_or(std::int64_t v, std::string_view marker) {
  return v == -1 ? std::string(marker) : mmcif_int_text(v);
}
[[nodiscard]] inline std::string char_or(std::optional<std::uint8_t> c, std::string_view marker) {
  return c && *c != 0 ? mmcif_text_token(io::optional_char_text(c)) : std::string(marker);
}
[[nodiscard]] inline std::string ins_code_text(const PdbSeqId& id) {
  return id.ins_code ? mmcif_text_token(io::optional_char_text(id.ins_code)) : std::string("?");
}
[[nodiscard]] inline std::string seq_number_text(const PdbSeqId& id) {
  return id.seq_num == k_missing_seq_num ? std::string("?") : mmcif_int_text(id.seq_num);
}

/// The parts joined by commas.
[[nodiscard]] std::string joined(const std::vector<std::string>& parts);

// ---- transforms ---------------------------------------------------------------------------------

/// The twelve values of a transform: row 1 of the matrix and element 1 of the vector, then 2, 3.
void push_transform(std::vector<std::string>& row, const BioTransform& t);
inline constexpr std::array<std::string_view, 12> k_transform_names{
    "matrix[1][1]", "matrix[1][2]", "matrix[1][3]", "vector[1]",    "matrix[2][1]", "matrix[2][2]",
    "matrix[2][3]", "vector[2]",    "matrix[3][1]", "matrix[3][2]", "matrix[3][3]", "vector[3]"};

}  // namespace quillmere::bio::mmcif_write
