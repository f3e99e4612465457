// Lookups in a CIF block and the conversions of raw values into texts and numbers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "quillmere/errors/excerpt.hpp"
#include "quillmere/io/cif/cif_document.hpp"
#include "quillmere/types/decimal_text.hpp"

namespace quillmere::io {

namespace {

// Answers lookups by tag in a block and turns the raw text found there into strings, numbers and
// characters. A lookup first resolves a tag to a place, meaning an item index and, for loops, a
// tag position, and then reads the value or its text from that place. CifTable keeps such places
// for several tags at once and refers back to the block, so the block must outlive it and its
// items must stay unchanged meanwhile. Raw text still has its quotes or semicolons until
// cif_value_as_string strips them, and the views returned own nothing.
constexpr unsigned char fold(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

CifReadError lookup_error(CifErrorKind kind, const CifBlock* block, std::string message) {
  return CifReadError{kind, "cif", block != nullptr ? block->line : 0, 1, std::move(message)};
}

CifReadError value_error(CifErrorKind kind, std::string message) {
  return CifReadError{kind, "cif-value", 1, 1, std::move(message)};
}

// The full tag prefix + tag, the "?" of an optional tag removed.
std::string full_tag(std::string_view prefix, std::string_view tag) {
  std::string out;
  out.reserve(prefix.size() + tag.size());
  out += prefix;
  out += tag.starts_with('?') ? tag.substr(1) : tag;
  return out;
}

std::optional<std::size_t> tag_position(const CifLoop& loop, std::string_view tag) {
  for (std::size_t i = 0; i < loop.tags.size(); ++i)
    if (cif_tag_eq(loop.tags[i], tag)) return i;
  return std::nullopt;
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
constexpr bool is_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Optional sign, digits with an optional fraction (one digit at least), optional exponent.
bool is_decimal_literal(std::string_view s) noexcept {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" do not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

// Folds ASCII letters only; other bytes, those of multi-byte characters included, must match
// exactly.
bool cif_tag_eq(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

namespace {

// Where `find_value` finds its value: a pair's item, or a one-row loop's item and tag position.
struct ValuePlace {
  std::size_t item = 0;
  std::optional<std::size_t> position;
};

// Pairs win over loops wherever they stand in the block, which is why there are two passes. Loops
// count only with exactly one row, since then the tag position is also the index into the values.
std::optional<ValuePlace> value_place(const std::vector<CifItem>& items, std::string_view tag) noexcept {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (const CifPair* pair = items[i].pair(); pair != nullptr && cif_tag_eq(pair->tag, tag)) {
      // A matching pair without a value ends the search; loops are not tried for the tag.
      if (!pair->value) return std::nullopt;
      return ValuePlace{i, std::nullopt};
    }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CifLoop* loop = items[i].loop();
    if (loop == nullptr || loop->row_count() != 1) continue;
    if (auto position = tag_position(*loop, tag)) return ValuePlace{i, position};
  }
  return std::nullopt;
}

// The index into the values of a found column's item at `row`, a negative row counting from the
// end; none outside the rows.
std::optional<std::size_t> column_index(const std::vector<CifItem>& items, CifColumnRef column,
                                        std::int64_t row) noexcept {
  // The reference is only a pair of indices, so both are checked against the items as they are
  // now; the position is checked further down.
  if (column.item >= items.size()) return std::nullopt;
  const CifItem& item = items[column.item];
  std::int64_t rows = 0;
  if (const CifPair* pair = item.pair()) rows = pair->value ? 1 : 0;
  if (const CifLoop* loop = item.loop()) rows = static_cast<std::int64_t>(loop->row_count());
  // With 5 rows, -1 becomes 4 and is accepted, while -6 becomes -1 and is refused by the next
  // test.
  if (row < 0) row += rows;
  if (row < 0 || row >= rows) return std::nullopt;
  // Callers ignore this index for a pair; it only tells them that the pair has a value, which they
  // then dereference unchecked.
  if (item.pair() != nullptr) return 0;
  const CifLoop& loop = *item.loop();
  if (column.position >= loop.tags.size()) return std::nullopt;
  // Values are stored row by row: row 2, position 1 in a loop of 3 tags is index 7.
  return static_cast<std::size_t>(row) * loop.tags.size() + column.position;
}

}  // namespace

const CifValue* CifBlock::find_value(std::string_view tag) const noexcept {
  const auto place = value_place(items, tag);
  if (!place) return nullptr;
  if (!place->position) return &*items[place->item].pair()->value;
  return &items[place->item].loop()->values[*place->position];
}

std::optional<std::string_view> CifBlock::find_value_text(std::string_view tag) const noexcept {
  const auto place = value_place(items, tag);
  if (!place) return std::nullopt;
  if (!place->position) return std::string_view{items[place->item].pair()->value->text};
  return items[place->item].loop()->values.text(*place->position);
}

// Unlike find_value, takes the first match in item order, whatever the number of rows, and also
// finds a pair that has no value. The position of a pair is 0 and carries no meaning.
std::optional<CifColumnRef> CifBlock::find_column(std::string_view tag) const noexcept {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const CifPair* pair = items[i].pair(); pair != nullptr && cif_tag_eq(pair->tag, tag)) return CifColumnRef{i, 0};
    if (const CifLoop* loop = items[i].loop())
      if (auto position = tag_position(*loop, tag)) return CifColumnRef{i, *position};
  }
  return std::nullopt;
}

const CifValue* CifBlock::find_column_value(CifColumnRef column, std::int64_t row) const noexcept {
  const auto index = column_index(items, column, row);
  if (!index) return nullptr;
  if (const CifPair* pair = items[column.item].pair()) return &*pair->value;
  return &items[column.item].loop()->values[*index];
}

std::optional<std::string_view> CifBlock::find_column_text(CifColumnRef column, std::int64_t row) const noexcept {
  const auto index = column_index(items, column, row);
  if (!index) return std::nullopt;
  if (const CifPair* pair = items[column.item].pair()) return std::string_view{pair->value->text};
  return items[column.item].loop()->values.text(*index);
}

// Takes all columns from one loop or all from pairs, never a mixture. The first tag picks the
// loop, and once a loop has it, pairs are no longer considered. A missing required tag is not an
// error: it gives a table without columns. A missing optional tag keeps its place as an absent
// column, so column numbers always follow the order of the tags asked for.
Result<CifTable, CifReadError> CifBlock::find(std::string_view prefix, std::span<const std::string_view> tags) const {
  CifTable table;
  table.block = this;
  table.prefix_length = prefix.size();
  if (tags.empty()) return table;
  if (tags[0].starts_with('?'))
    return fail(lookup_error(CifErrorKind::InvalidValue, this, "The first tag in find() cannot be ?optional."));
  const std::string first = full_tag(prefix, tags[0]);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CifLoop* loop = items[i].loop();
    if (loop == nullptr || !tag_position(*loop, first)) continue;
    for (std::string_view tag : tags) {
      if (auto position = tag_position(*loop, full_tag(prefix, tag))) {
        // The index is a tag position here but an item index in the pair branch below; loop_item
        // tells readers which one it is.
        table.columns.push_back({true, *position});
      } else if (tag.starts_with('?')) {
        table.columns.push_back({});
      } else {
        table.columns.clear();
        return table;
      }
    }
    // Set only once every tag is resolved, so a table given up halfway has neither columns nor a
    // loop and counts 0 rows.
    table.loop_item = i;
    return table;
  }
  for (std::string_view tag : tags) {
    const std::string wanted = full_tag(prefix, tag);
    const auto found = std::find_if(items.begin(), items.end(), [&](const CifItem& item) {
      const CifPair* pair = item.pair();
      return pair != nullptr && cif_tag_eq(pair->tag, wanted);
    });
    if (found != items.end()) {
      table.columns.push_back({true, static_cast<std::size_t>(found - items.begin())});
    } else if (tag.starts_with('?')) {
      table.columns.push_back({});
    } else {
      table.columns.clear();
      return table;
    }
  }
  return table;
}

std::size_t CifTable::row_count() const noexcept {
  if (loop_item) return block->items[*loop_item].loop()->row_count();
  // A table made from pairs has a single row, even if some of its pairs have no value.
  return columns.empty() ? 0 : 1;
}

const CifLoop* CifTable::loop() const noexcept { return loop_item ? block->items[*loop_item].loop() : nullptr; }

const CifValue* CifTable::get(std::size_t row, std::size_t column) const noexcept {
  if (column >= columns.size() || !columns[column].present || row >= row_count()) return nullptr;
  const std::size_t index = columns[column].index;
  if (loop_item) {
    const CifLoop& loop = *block->items[*loop_item].loop();
    return &loop.values[row * loop.tags.size() + index];
  }
  const CifPair& pair = *block->items[index].pair();
  return pair.value ? &*pair.value : nullptr;
}

std::optional<std::string_view> CifTable::text(std::size_t row, std::size_t column) const noexcept {
  if (column >= columns.size() || !columns[column].present) return std::nullopt;
  const std::size_t index = columns[column].index;
  if (loop_item) {
    const CifLoop& loop = *block->items[*loop_item].loop();
    const std::size_t width = loop.tags.size();
    // The row is inside when its whole width is.
    if (width == 0 || row >= loop.values.size() / width) return std::nullopt;
    return loop.values.text(row * width + index);
  }
  // Pairs have row 0 only. This and the test for a value below make the text absent rather than
  // empty.
  if (row != 0) return std::nullopt;
  const CifPair& pair = *block->items[index].pair();
  if (!pair.value) return std::nullopt;
  return std::string_view{pair.value->text};
}

// No result means there is no such value, while an empty result can also come from "." or "?", or
// from an empty quoted string.
std::optional<std::string_view> CifTable::string(std::size_t row, std::size_t column) const noexcept {
  const auto value = text(row, column);
  if (!value) return std::nullopt;
  return cif_value_as_string(*value);
}

// Searches the first column only and returns the first match. Values are compared after unquoting,
// so a text of abc finds 'abc' as well, and an empty text finds "." and "?".
Result<std::size_t, CifReadError> CifTable::find_row(std::string_view text) const {
  const bool first_present = !columns.empty() && columns[0].present;
  if (first_present) {
    for (std::size_t row = 0, rows = row_count(); row < rows; ++row)
      if (const auto value = this->text(row, 0); value && cif_value_as_string(*value) == text) return row;
  }
  std::string tag = "<missing>";
  if (first_present) {
    tag = loop_item ? block->items[*loop_item].loop()->tags[columns[0].index]
                    : block->items[columns[0].index].pair()->tag;
  }
  return fail(lookup_error(CifErrorKind::InvalidValue, block, "Not found in " + tag + ": " + errors::excerpt(text)));
}

// Returns raw text, quotes included. The fallback column is used when the first is absent or holds
// a bare "?" or "."; a quoted '.' counts as a real value. The fallback index is checked only when
// it is needed, so a wrong one goes unreported until then.
Result<std::string_view, CifReadError> CifTable::value_or_fallback(std::size_t row, std::size_t column,
                                                                   std::size_t fallback) const {
  const auto outside = [&](std::size_t index) {
    return lookup_error(
        CifErrorKind::OutOfRange, block,
        "CIF row column index " + std::to_string(index) + " is outside width " + std::to_string(columns.size()));
  };
  if (column >= columns.size()) return fail(outside(column));
  if (columns[column].present) {
    const auto value = text(row, column);
    // A present column with no text at this row gives an empty view and does not go on to the
    // fallback.
    if (!value) return std::string_view{};
    if (*value != "?" && *value != ".") return *value;
  }
  if (fallback >= columns.size()) return fail(outside(fallback));
  // An absent fallback column reads as the "." mark, while a present one without text reads as
  // empty.
  if (!columns[fallback].present) return std::string_view{"."};
  return text(row, fallback).value_or(std::string_view{});
}

std::string_view cif_value_as_string(std::string_view raw) noexcept {
  if (raw.empty() || raw == "." || raw == "?") return {};
  if (raw[0] == '\'' || raw[0] == '"') return raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string_view{};
  // In ";abc\n;" of 6 bytes the newline is at 4, so end is 4 and the content is the 3 bytes from
  // 1. With "\r\n" before the closing semicolon, end steps back once more to drop the carriage
  // return.
  if (raw.size() > 2 && raw[0] == ';' && raw[raw.size() - 2] == '\n') {
    std::size_t end = raw.size() - 2;
    if (end > 1 && raw[end - 1] == '\r') --end;
    return raw.substr(1, end - 1);
  }
  return raw;
}

// Reads the whole text or gives the fallback; a partly numeric text is never cut to its number.
// Quoted numbers also give the fallback, because quotes are not stripped here.
double cif_value_as_f64(std::string_view raw, double fallback) noexcept {
  if (raw.empty() || raw == "." || raw == "?") return fallback;
  std::string_view s = raw;
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('+')) return fallback;
  }
  {
    const std::string_view unsigned_part = s.starts_with('-') ? s.substr(1) : s;
    if (!unsigned_part.empty() && std::strchr("iInN", unsigned_part[0]) != nullptr) return fallback;
  }
  if (const std::size_t open = s.find('('); open != std::string_view::npos) {
    const std::string_view uncertainty = s.substr(open);
    // Two characters are needed for the iterator range below to be valid. "1.234(5)" goes on as
    // "1.234", while "1.2(3)e5" is refused because the bracket must come last.
    if (uncertainty.size() < 2 || uncertainty.back() != ')') return fallback;
    if (!std::all_of(uncertainty.begin() + 1, uncertainty.end() - 1, is_digit)) return fallback;
    s = s.substr(0, open);
  }
  if (!is_decimal_literal(s)) return fallback;
  const types::DecimalRead read = types::read_decimal_double(s);
  if (read.status != types::DecimalReadStatus::Ok || !std::isfinite(read.value)) return fallback;
  // A zero is accepted only if it was written as one. "1e-400" is too small for a double, so a
  // zero read from it gives the fallback. Only the mantissa is searched, as "0e5" is a true zero
  // despite its 5.
  if (read.value == 0.0) {
    const std::string_view mantissa = s.substr(0, s.find_first_of("eE"));
    if (mantissa.find_first_of("123456789") != std::string_view::npos) return fallback;
  }
  return read.value;
}

Result<std::int32_t, CifReadError> cif_value_as_i32(std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size() && is_blank(raw[i])) ++i;
  bool negative = false;
  if (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) negative = raw[i++] == '-';
  const std::size_t digits_start = i;
  std::int64_t value = 0;
  bool overflow = false;
  for (; i < raw.size() && is_digit(raw[i]); ++i) {
    const int digit = raw[i] - '0';
    // Tests before multiplying, as signed overflow is undefined. The loop still runs on to the
    // last digit, so that a long number with trailing letters is reported as not an integer rather
    // than as out of range.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  const bool any_digit = i > digits_start;
  while (i < raw.size() && is_blank(raw[i])) ++i;
  if (!any_digit || i != raw.size())
    return fail(value_error(CifErrorKind::InvalidValue, "not an integer: " + errors::excerpt(raw)));
  // The value is not negative before this, so negating it cannot overflow, and 64 bits let
  // -2147483648 through the range test.
  if (negative) value = -value;
  if (overflow || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return fail(value_error(CifErrorKind::OutOfRange, "integer outside supported i32 range: " + errors::excerpt(raw)));
  return static_cast<std::int32_t>(value);
}

Result<char, CifReadError> cif_value_as_char(std::string_view raw, char fallback) {
  if (raw.empty()) return '\0';
  // Only the bare marks give the fallback; a quoted '?' is longer and yields the character itself
  // below.
  if (raw.size() == 1) return raw == "?" || raw == "." ? fallback : raw[0];
  const std::string_view content = cif_value_as_string(raw);
  if (content.empty()) return '\0';
  // Length is counted in bytes, so a single character that takes two UTF-8 bytes ends in the
  // error. Empty quotes have already given a NUL character.
  if (content.size() == 1) return content[0];
  return fail(value_error(CifErrorKind::InvalidValue, "Not a single character: " + errors::excerpt(raw)));
}

}  // namespace quillmere::io
