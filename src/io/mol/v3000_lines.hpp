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

/// One logical line as a view: of its physical line when it does not continue, else of the joining
/// buffer the caller lends, which holds it until the next read into that buffer.
struct V3000LineView {
  std::string_view text;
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
/// The same line without a copy of its own: continuation lines are joined into `joined`.
[[nodiscard]] Result<V3000LineView, SdfReadError> read_v3000_line_view(V3000LineSource& source, std::string& joined);

/// The next line as `read_v3000_line_view` gives it when that is one physical line with the prefix
/// that does not continue, taken in line: the atom and bond blocks' loops read their lines here
/// without a result to unpack. False, with nothing read, for every other case, which that reader
/// reads or refuses.
[[nodiscard, gnu::always_inline]] inline bool take_whole_v3000_line(V3000LineSource& source,
                                                                    V3000LineView& line) noexcept {
  if (source.position >= source.lines.size()) return false;
  std::string_view text = source.lines[source.position];
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (!text.starts_with("M  V30 ") || text.back() == '-') return false;
  ++source.position;
  source.cursor.reach(source.position);
  line = V3000LineView{.text = text.substr(7), .line = source.position};
  return true;
}

/// The tokens of an atom or bond line, as views of `text`: separated by blanks and tabs, except
/// inside double quotes (which are dropped from a quoted token; a doubled quote stays as it is) and
/// inside parentheses. An unclosed quote or parenthesis runs to the end of the text.
[[nodiscard]] std::vector<std::string_view> tokenize_v3000_line(std::string_view text);
/// The same into `tokens`, emptied first (its block kept for the next line).
void tokenize_v3000_line(std::string_view text, std::vector<std::string_view>& tokens);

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

/// The value of the one to nine ASCII digits at `p` (before `end`), `p` moved past every digit there;
/// nothing when there are none or more than nine. Such a run, alone, is a number every reader below
/// gives the same value.
[[nodiscard, gnu::always_inline]] inline std::optional<std::uint32_t> digit_run_at(const char*& p,
                                                                                   const char* end) noexcept {
  const char* const first = p;
  std::uint32_t value = 0;  // wraps past nine digits, which are refused below
  for (; p != end; ++p) {
    const std::uint32_t digit = static_cast<std::uint32_t>(static_cast<unsigned char>(*p)) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (p == first || p - first > 9) return std::nullopt;
  return value;
}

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
