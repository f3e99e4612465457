// Cell readers shared by the mmCIF category readers: optional integers, transforms, residue
// addresses and author sequence ids.
#include "mmcif/mmcif_staging.hpp"

namespace quillmere::bio {

using errors::MmcifSequenceIdError;

// The insertion code may come from its own cell, from a letter at the end of `text`, or from both
// if they agree. "52A" without a cell gives 52 and 'A'; "52A" beside a cell 'B' fails as
// inconsistent. Empty `text` keeps k_missing_seq_num.
Result<PdbSeqId, MmcifSequenceIdError> parse_mmcif_seq_id(std::string_view text,
                                                          std::optional<std::string_view> ins_code) {
  char code = ' ';
  if (ins_code) {
    auto read = io::cif_value_as_char(*ins_code, ' ');
    if (!read) return fail(MmcifSequenceIdError::InvalidInsertionCode{std::move(read).error()});
    code = *read;
  }
  PdbSeqId out{k_missing_seq_num, std::nullopt};
  if (!text.empty()) {
    // The last byte is an insertion code when, read as a signed byte, it is at least 'A'.
    if (static_cast<signed char>(text.back()) >= 'A') {
      // Bytes from 0x80 up are negative in the signed test, so they stay in the text and go to the
      // integer reader.
      const char letter = text.back();
      if (code == ' ') {
        code = letter;
      } else if (code != letter) {
        return fail(MmcifSequenceIdError::InconsistentInsertionCode{std::string(text)});
      }
      text.remove_suffix(1);
    }
    // A lone letter such as "A" is empty by now: the code is kept and the number stays missing.
    if (!text.empty()) {
      auto number = io::cif_value_as_i32(text);
      if (!number) return fail(MmcifSequenceIdError::InvalidSequenceNumber{std::move(number).error()});
      out.seq_num = *number;
    }
  }
  // A blank stands for no code, so `ins_code` is left unset rather than holding ' '.
  if (code != ' ') out.ins_code = static_cast<std::uint8_t>(code);
  return out;
}

namespace mmcif {

// Null gives nullopt only in a column the table has; any other text must read as an integer, or
// the error goes to the caller.
Result<std::optional<std::int32_t>, CifReadError> read_optional_table_i32(const CifTable& t, std::size_t row,
                                                                          std::size_t col) {
  const std::string_view text = raw(t, row, col);
  if (has_column(t, col) && is_null(text)) return std::optional<std::int32_t>{};
  QM_TRY(const std::int32_t v, io::cif_value_as_i32(text));
  return std::optional<std::int32_t>{v};
}

Result<CifTable, CifReadError> find_table(const CifBlock& block, std::string_view prefix,
                                          std::initializer_list<std::string_view> tags) {
  return block.find(prefix, std::span<const std::string_view>(tags.begin(), tags.size()));
}

// The tags run row by row, three matrix cells and then that row's vector cell.
// read_mmcif_transform relies on this order for its column numbers.
std::vector<std::string> mmcif_transform_tags(std::string_view matrix, std::string_view vector) {
  std::vector<std::string> out;
  out.reserve(12);
  for (char i = '1'; i <= '3'; ++i) {
    for (char j = '1'; j <= '3'; ++j) out.push_back(std::string(matrix) + '[' + i + "][" + j + ']');
    out.push_back(std::string(vector) + '[' + i + ']');
  }
  return out;
}

BioTransform read_mmcif_transform(const CifTable& t, std::size_t row) noexcept {
  BioTransform out;
  for (std::size_t i = 0; i < 3; ++i) {
    // Each row takes four columns: for i = 1, the matrix cells are columns 4 to 6 and the
    // translation is column 7.
    for (std::size_t j = 0; j < 3; ++j) out.matrix[i][j] = f64_or_nan(t, row, 4 * i + j);
    out.translation[i] = f64_or_nan(t, row, 4 * i + 3);
  }
  return out;
}

Result<CifTable, CifReadError> find_transform_table(const CifBlock& block, std::string_view prefix,
                                                    std::string_view matrix, std::string_view vector,
                                                    std::initializer_list<std::string_view> extra) {
  // `tags` holds views into these strings, so `names` has to live until the find returns. The
  // extra tags follow the twelve transform tags and start at column 12.
  const std::vector<std::string> names = mmcif_transform_tags(matrix, vector);
  std::vector<std::string_view> tags(names.begin(), names.end());
  tags.insert(tags.end(), extra.begin(), extra.end());
  return block.find(prefix, tags);
}

// Empty pieces are kept: "A,,B" gives "A", "" and "B", and an empty text gives one empty string.
std::vector<std::string> split_commas(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    out.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// Turns the reader's markers for a missing number and a blank code into unset fields.
ResidueAddress residue_address(const PdbSeqId& id, const ResidueName& name) noexcept {
  ResidueAddress a;
  if (id.seq_num != k_missing_seq_num) a.sequence_number = id.seq_num;
  if (id.ins_code && *id.ins_code != ' ') a.insertion_code = id.ins_code;
  a.name = name;
  return a;
}

ResidueAddress mmcif_residue_key(const ResidueAddress& a) noexcept {
  ResidueAddress key = a;
  // Clearing bit 0x20 folds letter case, 'a' (0x61) to 'A' (0x41), and turns a blank (0x20) into
  // 0. An unset code and a blank one therefore give the same key, without a code.
  const auto folded = static_cast<std::uint8_t>(a.insertion_code.value_or(' ') & ~0x20u);
  key.insertion_code = folded == 0 ? std::nullopt : std::optional<std::uint8_t>(folded);
  return key;
}

}  // namespace mmcif
}  // namespace quillmere::bio
