// The logical lines of a V3000 connection table ("M  V30 " lines joined across continuation lines),
// their tokens, and the number readers of the V3000 line kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_block.hpp"

namespace quillmere::io::detail {

/// One logical line: the payloads of its physical lines joined, and the number of the last one.
struct V3000Line {
  std::string text;
  std::uint64_t line = 0;
};

/// The physical lines of a block and the read position (0-based) that every V3000 reader advances.
struct V3000LineSource {
  std::span<const std::string_view> lines;
  std::size_t position = 0;
  MolBlockLineCursor& cursor;
};

/// Reads the next logical line: every physical line must begin with "M  V30 "; one ending in "-"
/// continues on the next line (the "-" dropped, nothing inserted). Running out of lines sets
/// `hit_end`. The failure is `Parse` "Line {n} does not start with 'M  V30 '\n".
[[nodiscard]] Result<V3000Line, SdfReadError> read_v3000_line(V3000LineSource& source);

/// The tokens of an atom or bond line, as views of `text`: separated by blanks and tabs, except
/// inside double quotes (which are dropped from a quoted token; a doubled quote stays as it is) and
/// inside parentheses. An unclosed quote or parenthesis runs to the end of the text.
[[nodiscard]] std::vector<std::string_view> tokenize_v3000_line(std::string_view text);

/// The whole text as one integer: C white space around it, one optional sign and at least one digit,
/// nothing else; nothing for any other text. A magnitude past 2^40 reads as 2^40, out of every
/// range the readers take.
[[nodiscard]] std::optional<std::int64_t> whole_integer(std::string_view text) noexcept;

/// A COUNTS value: empty gives 0; otherwise one whole integer (`whole_integer`) that is
/// not negative, else `Field` {`name`, line, the whole token}; a value past 4294967295 is refused
/// (`out_of_range`).
[[nodiscard]] Result<std::uint32_t, SdfReadError> parse_count_field(std::string_view token, std::string_view name,
                                                                    std::uint64_t line_number);

/// A keyword number: one whole integer (`whole_integer`; "+1" is 1), else `Field`
/// {`name`, line, the whole text}, an empty value included; a value outside the signed 32-bit range
/// is refused (`out_of_range`).
[[nodiscard]] Result<std::int32_t, SdfReadError> parse_v3000_int_field(std::string_view text, std::string_view name,
                                                                       std::uint64_t line_number);

/// An optional sign and one or more digits and nothing else, within the signed 32-bit range.
[[nodiscard]] std::optional<std::int32_t> parse_i32(std::string_view text) noexcept;

/// An index, type or configuration number of an atom or bond line: one whole integer that is not
/// negative, else `Field` {`what`, line, the text}; past 4294967295 it is refused (`out_of_range`),
/// where it would name another atom, bond or type.
[[nodiscard]] Result<std::uint32_t, SdfReadError> parse_v3000_unsigned_field(std::string_view text,
                                                                             std::string_view what,
                                                                             std::uint64_t line_number);
inline constexpr std::string_view k_u32_range = "0..4294967295";
inline constexpr std::string_view k_i32_range = "-2147483648..2147483647";

/// The `Parse` error of a number outside its range: "{what} '{text}' on line {n} is outside {range}".
[[nodiscard]] SdfReadError out_of_range(std::string_view what, std::string_view text, std::uint64_t line_number,
                                        std::string_view range);

/// KEY=VALUE split at the first "=", the key in ASCII upper case; nothing without "=".
[[nodiscard]] std::optional<std::pair<std::string, std::string_view>> split_keyword_value(std::string_view token);

/// The text with ASCII letters in upper case.
[[nodiscard]] std::string ascii_upper(std::string_view text);

/// The length of the Unicode white-space character that begins at `i` (valid UTF-8 assumed for what
/// follows), or 0.
[[nodiscard]] std::size_t unicode_space_at(std::string_view text, std::size_t i) noexcept;

}  // namespace quillmere::io::detail
