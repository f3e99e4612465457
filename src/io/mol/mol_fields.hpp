// Fixed-column fields of Mol-file lines: the block's lines, column slices, the integer field
// readers of the atom, bond and property lines, and the text properties the readers store.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/property_store.hpp"

namespace quillmere::io::detail {

using errors::SdfReadError;

[[nodiscard]] constexpr bool is_utf8_continuation(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
[[nodiscard]] constexpr bool is_digit_char(char c) noexcept { return c >= '0' && c <= '9'; }

/// The lines of a block: each ends at "\n" or "\r\n" (removed); a final terminator makes no empty
/// last line. The views borrow `text`.
[[nodiscard]] std::vector<std::string_view> split_mol_block_lines(std::string_view text);
/// The same into `lines`, emptied first (its block kept).
void split_mol_block_lines(std::string_view text, std::vector<std::string_view>& lines);

/// The lines of a block split only as far as its readers ask: the lines split so far are always
/// the first ones `split_mol_block_lines` gives. A reader that knows the usual length of its next
/// line may take the line at that length (`line_end_after`, `take`) without a search for its line
/// feed. The views are kept in `storage`, whose block is lent: its size is the split's room, and
/// what it held is overwritten.
class MolBlockLineSplit {
 public:
  MolBlockLineSplit(std::string_view text, std::vector<std::string_view>& storage)
      : at_(text.data()), end_(text.data() + text.size()), storage_(storage) {
    // Room for the lines of a common record (atom lines of 69 columns, bond lines of 21: about 40
    // bytes a line), capped, so that a long data value asks for no more; more lines grow it.
    const std::size_t room = std::min<std::size_t>(text.size() / 32 + 4, 1024);
    if (storage.size() < room) storage.resize(room);
  }

  /// The lines split so far.
  [[nodiscard]] std::size_t size() const noexcept { return count_; }
  [[nodiscard]] std::string_view operator[](std::size_t index) const noexcept { return storage_[index]; }
  [[nodiscard]] std::span<const std::string_view> lines() const noexcept { return {storage_.data(), count_}; }

  /// Whether line `index` (from 0) exists, split together with the lines before it.
  [[gnu::always_inline]] bool reach(std::size_t index) {
    if (count_ <= index) split_lines(index + 1);
    return count_ > index;
  }
  /// Splits every line that is left.
  void split_rest() { split_lines(static_cast<std::size_t>(-1)); }
  /// The first byte not yet split: the start of line `size()`, or the text's end.
  [[nodiscard]] const char* unsplit() const noexcept { return at_; }

  /// Where the line after the next one begins when a line end ("\n" not after "\r", or "\r\n")
  /// follows the next `length` bytes (one or more); null otherwise. Those bytes are the next line
  /// only when none of them is a line feed, which the caller must show (its checks of their
  /// contents) before it takes them.
  [[nodiscard, gnu::always_inline]] const char* line_end_after(std::size_t length) const noexcept {
    if (static_cast<std::size_t>(end_ - at_) <= length) return nullptr;
    const char* p = at_ + length;
    if (*p == '\n') return p[-1] != '\r' ? p + 1 : nullptr;
    return *p == '\r' && p + 1 != end_ && p[1] == '\n' ? p + 2 : nullptr;
  }
  /// Takes the next `length` bytes as the next line; `next` is what `line_end_after(length)` gave.
  [[gnu::always_inline]] void take(std::size_t length, const char* next) {
    if (count_ == storage_.size()) [[unlikely]]
      grow();
    storage_[count_++] = std::string_view(at_, length);
    at_ = next;
  }

 private:
  // Splits lines until `count` are split or the text ends.
  void split_lines(std::size_t count);
  void grow();

  const char* at_;
  const char* end_;
  std::vector<std::string_view>& storage_;
  std::size_t count_ = 0;
};

/// The line without one trailing carriage return.
[[nodiscard]] std::string_view drop_trailing_cr(std::string_view line) noexcept;

/// Bytes [start, start + width) of `line`, cut at the line end. Empty when the field starts at or
/// after the end, or when its first byte or its (cut) end falls inside a multi-byte UTF-8 character.
[[nodiscard]] std::string_view column_field(std::string_view line, std::size_t start, std::size_t width) noexcept;

/// The value of a numeric field in the plain form nearly every writer uses: blanks, an optional "-",
/// one to 15 digits with at most one "." among them, then only blanks. Nothing for any other text,
/// which goes to `parse_float_prefix`; a value given here is that reader's value bit for bit.
[[nodiscard]] std::optional<double> plain_decimal_field(std::string_view field) noexcept;

/// The ten columns at `f` in the layout of nearly every coordinate ("   -1.2345": blanks, perhaps a
/// "-", digits, the point in the sixth column and four digits), read as `plain_decimal_field` reads
/// them; nothing for any other text. Inline, so that the atom lines take it without a call.
[[nodiscard, gnu::always_inline]] inline std::optional<double> four_decimal_columns(const char* f) noexcept {
  // Columns 3 to 10 as one word (column 3 in the low byte): the point in column 6 and digits in
  // columns 5 and 7 to 10, each digit's high half 3 both before and after adding 6 to it.
  std::uint64_t tail = 0;
  std::memcpy(&tail, f + 2, sizeof tail);
  constexpr std::uint64_t k_high = 0xF0F0F0F0FFF00000;
  constexpr std::uint64_t k_form = 0x303030302E300000;
  if ((tail & k_high) != k_form || ((tail + 0x0606060600060000) & k_high) != k_form) return std::nullopt;
  // The four decimals, the first the most significant: pairs, then the pairs joined.
  std::uint64_t pairs = (tail >> 32) - 0x30303030;
  pairs = pairs * 10 + (pairs >> 8);
  const std::uint64_t decimals = (pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF);
  // Columns 1 to 4: blanks, then perhaps a "-", then digits up to the fifth column's.
  std::uint32_t head = 0;
  std::memcpy(&head, f, sizeof head);
  const std::uint32_t non_blank = head ^ 0x20202020U;
  int first = non_blank == 0 ? 4 : __builtin_ctz(non_blank) / 8;
  const bool negative = first < 4 && f[first] == '-';
  if (negative) ++first;
  std::uint64_t whole = 0;
  for (int k = first; k < 4; ++k) {
    if (!is_digit_char(f[k])) return std::nullopt;
    whole = whole * 10 + static_cast<std::uint64_t>(f[k] - '0');
  }
  whole = whole * 10 + static_cast<std::uint64_t>(f[4] - '0');
  // Both operands are exact doubles, so the one rounding of the quotient is the decimal's.
  const double value = static_cast<double>(whole * 10000 + decimals) / 1e4;
  return negative ? -value : value;
}

/// The three columns from `start` as a right-aligned count of one to three digits ("  7", " 12",
/// "123") that the line holds in full, followed by the line's end or a byte that starts a character;
/// nothing otherwise. `read_unsigned_field` gives the same value for such a field.
[[nodiscard, gnu::always_inline]] inline std::optional<std::uint32_t> plain_count_columns(std::string_view line,
                                                                                          std::size_t start) noexcept {
  if (start >= line.size() || line.size() - start < 3) return std::nullopt;
  if (line.size() - start > 3 && is_utf8_continuation(line[start + 3])) return std::nullopt;
  const auto digit = [](char d) { return static_cast<std::uint32_t>(d - '0'); };
  const char a = line[start];
  const char b = line[start + 1];
  const char c = line[start + 2];
  if (!is_digit_char(c)) return std::nullopt;
  if (a == ' ' && b == ' ') return digit(c);
  if (!is_digit_char(b)) return std::nullopt;
  if (a == ' ') return digit(b) * 10 + digit(c);
  if (is_digit_char(a)) return digit(a) * 100 + digit(b) * 10 + digit(c);
  return std::nullopt;
}

/// A field of exactly "  0" or " 0", which the atom and bond lines treat as absent.
[[nodiscard]] bool is_absent_field(std::string_view raw) noexcept;

/// Whether the bytes of `line` from `start` are a prefix of `absent` (a run of absent fields, "  0"
/// or " 0") and the byte after them, if any, starts a character: then every field in that span that
/// the line holds in full is absent, and every other one lies past the line's end.
[[nodiscard]] bool fields_absent_from(std::string_view line, std::size_t start, std::string_view absent) noexcept;

/// The 1-based first and last columns of bytes [start, start + width) of `line` when one of them,
/// as far as the line reaches, is not ASCII, or the byte after them continues a character: a field
/// that holds part of a character, whose number would otherwise read from the wrong columns or as
/// empty. Nothing when they are all ASCII.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> non_ascii_columns(std::string_view line,
                                                                                   std::size_t start,
                                                                                   std::size_t width) noexcept;

/// `Parse` "{what} on line {n}: columns {first}-{last} hold a non-ASCII byte".
[[nodiscard]] SdfReadError non_ascii_field_error(std::string_view what, std::pair<std::size_t, std::size_t> columns,
                                                 std::uint64_t line_number);

/// The text of bytes [start, start + width) of `line`, as `column_field`, or `Parse` "columns
/// {first}-{last} of line {n} cut a character of the text" when they begin or end inside a
/// multi-byte character, where `column_field` gives an empty text and the text would be lost.
[[nodiscard]] Result<std::string_view, SdfReadError> text_columns(std::string_view line, std::size_t start,
                                                                  std::size_t width, std::uint64_t line_number);

/// `Parse` "Cannot process coordinates on line {n}: a coordinate lies beyond the coordinate limit of
/// 1e15".
[[nodiscard]] SdfReadError coordinate_out_of_range(std::uint64_t line_number);

/// A three-column unsigned field: only blanks, "+" and digits; the digits after the leading blanks
/// and an optional "+" ("+5" reads 5); 0 past the line end or on overflow. A bad character is
/// `Parse` "Cannot convert '{field}' to unsigned int on line {n}"; a field with a non-ASCII byte is
/// refused by `non_ascii_field_error`.
[[nodiscard]] Result<std::uint32_t, SdfReadError> read_unsigned_field(std::string_view line, std::size_t start,
                                                                      std::uint64_t line_number);

/// A signed field of `width` columns: blanks, "+", "-" and digits; after the blanks a "+" or "-"
/// starts the number ("+1" reads 1); digits up to the first non-digit; 0 when blank, absent or out
/// of range. A bad character is `Parse` "Cannot convert '{field}' to int on line {n}"; a field with a
/// non-ASCII byte is refused by `non_ascii_field_error`.
[[nodiscard]] Result<std::int32_t, SdfReadError> read_signed_field(std::string_view line, std::size_t start,
                                                                   std::size_t width, std::uint64_t line_number);

/// The rules of `read_unsigned_field` and `read_signed_field` on a field text, with no message:
/// nothing when a character is not allowed.
[[nodiscard]] std::optional<std::uint32_t> parse_unsigned_field_text(std::string_view text) noexcept;
[[nodiscard]] std::optional<std::int32_t> parse_signed_field_text(std::string_view text) noexcept;

/// The strict column reader of property lines: the field trimmed of blanks must be an optional sign
/// and at least one digit, at most 4294967295, negated with 32-bit wrap-around after "-". Anything
/// else is `Parse` "Cannot convert '{field}' to unsigned int on line {n}" quoting the untrimmed field,
/// or, for a field with a non-ASCII byte, `non_ascii_field_error`.
[[nodiscard]] Result<std::int32_t, SdfReadError> read_strict_int_column(std::string_view line, std::size_t start,
                                                                        std::size_t width, std::uint64_t line_number);

/// The decimal text of a number, "-" first when negative.
[[nodiscard]] std::string decimal_text(std::int64_t value);

/// Stores a String property (replacing a present one); a refusal becomes `AtomProperty`, `BondValue`
/// or `MoleculeProperty`.
[[nodiscard]] Result<void, SdfReadError> set_atom_text_property(model::PropertyStore& props, std::string_view key,
                                                                std::string value);
[[nodiscard]] Result<void, SdfReadError> set_bond_text_property(model::Bond& bond, std::string_view key,
                                                                std::string value);
[[nodiscard]] Result<void, SdfReadError> set_molecule_text_property(model::PropertyStore& props, std::string_view key,
                                                                    std::string value);

/// Whether the atom's "molStereoCare" is present and non-zero: a text read as a signed field, an
/// `Int`, or a `UInt` up to 2147483647.
[[nodiscard]] bool atom_has_stereo_care(const model::PropertyStore& props) noexcept;

/// `text` followed by " on line {line_number}".
[[nodiscard]] std::string on_line(std::string text, std::uint64_t line_number);

/// The text between single quotes, cut as `errors::excerpt` cuts it.
[[nodiscard]] std::string quoted(std::string_view text);

/// C white space: tab, line feed, vertical tab, form feed, carriage return and blank.
[[nodiscard]] constexpr bool is_c_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[nodiscard]] constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

/// A `Parse` error carrying `text`.
[[nodiscard]] SdfReadError parse_error(std::string text);

}  // namespace quillmere::io::detail
