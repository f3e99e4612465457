// The CIF document: blocks of tag-value pairs, loops and save frames, holding every value as its raw
// token text; lookups, value conversions and the operations that fill a block for writing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::io {

using errors::CifErrorKind;
using errors::CifReadError;

/// One value as its raw token text: quotes and text-field semicolons included. Exactly "." is
/// unknown and exactly "?" missing. Lines and columns count from 1; 0 where no text was read.
struct CifValue {
  std::string text;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const CifValue&, const CifValue&) = default;
};

/// The values of a loop, row after row. Values read from text are held as offsets into that text
/// (five bytes a value) and become `CifValue`s, with their line and column, only when one is asked
/// for by reference (`operator[]`, iteration): the first such call makes the whole loop's values
/// once and keeps them. `text` views a raw value without that. Values given as strings, and every
/// value once the list is changed, are held as `CifValue`s.
class CifValues {
 public:
  CifValues() noexcept;
  CifValues(std::vector<CifValue> values) noexcept;  // NOLINT: a vector of values converts
  CifValues(const CifValues& other);
  CifValues(CifValues&& other) noexcept;
  CifValues& operator=(const CifValues& other);
  CifValues& operator=(CifValues&& other) noexcept;
  ~CifValues();

  /// Values viewing `text`, whose bytes must stay put while these values (or a copy) live; `owner`,
  /// when given, is kept alive with them. `line` is the line number at offset `line_start` of
  /// `text`, a line start at or before the first value to come.
  [[nodiscard]] static CifValues viewing(std::string_view text, std::shared_ptr<const void> owner, std::uint64_t line,
                                         std::size_t line_start);
  /// Appends the raw value text[start, start + size) to values made by `viewing`; the values come
  /// in text order. Offsets beyond 32 bits are not held this way (the reader keeps strings then).
  void append_view(std::size_t start, std::size_t size);

  [[nodiscard]] std::size_t size() const noexcept { return viewed_ ? count_ : owned_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  /// The raw text of value `i` (i < size()), without making a `CifValue`.
  [[nodiscard]] std::string_view text(std::size_t i) const noexcept {
    if (!viewed_) return owned_[i].text;
    const Chunk& chunk = chunks_[i / k_chunk];
    const std::size_t k = i % k_chunk;
    const std::uint32_t start = chunk.starts[k];
    return {base_ + start, chunk.sizes[k] != k_long ? chunk.sizes[k] : long_size(start)};
  }
  [[nodiscard]] const CifValue& operator[](std::size_t i) const { return all()[i]; }
  [[nodiscard]] const CifValue* begin() const { return all().data(); }
  [[nodiscard]] const CifValue* end() const {
    const std::vector<CifValue>& values = all();
    return values.data() + values.size();
  }
  void push_back(CifValue value);
  void reserve(std::size_t count);
  void clear() noexcept;

  friend bool operator==(const CifValues& a, const CifValues& b);

 private:
  // Every chunk but the last holds k_chunk values, so a large loop grows without copying what it
  // has, and a small one holds no more than it needs.
  static constexpr std::size_t k_chunk = std::size_t{1} << 14;
  static constexpr std::uint8_t k_long = 0xFF;  // the size is found again from the text
  struct Chunk {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint8_t> sizes;
  };
  [[nodiscard]] const std::vector<CifValue>& all() const;
  [[nodiscard]] std::vector<CifValue> made() const;
  [[nodiscard]] std::size_t long_size(std::uint32_t start) const noexcept;
  void own();

  std::vector<CifValue> owned_;
  bool viewed_ = false;
  const char* base_ = nullptr;
  std::size_t text_size_ = 0;
  std::shared_ptr<const void> owner_;
  std::vector<Chunk> chunks_;
  std::size_t count_ = 0;
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  mutable std::atomic<std::vector<CifValue>*> made_{nullptr};
};

/// A loop: its tags and its values row after row (row r, column c at r * tags + c).
struct CifLoop {
  std::vector<std::string> tags;
  CifValues values;
  std::uint64_t line = 0;  // of the "loop_" token

  [[nodiscard]] std::size_t row_count() const noexcept { return tags.empty() ? 0 : values.size() / tags.size(); }
  /// Appends one row; a row whose length is not the tag count fails and leaves the loop unchanged.
  [[nodiscard]] Result<void, CifReadError> add_row(std::vector<std::string> row);
  /// Replaces every value; fails for a loop without tags or a count that is not a multiple of them.
  [[nodiscard]] Result<void, CifReadError> set_string_values(std::vector<std::string> values);
  friend bool operator==(const CifLoop&, const CifLoop&) = default;
};

/// A tag with its value; the value is absent only in a document that failed validation.
struct CifPair {
  std::string tag;
  std::optional<CifValue> value;
  std::uint64_t line = 0;
  friend bool operator==(const CifPair&, const CifPair&) = default;
};

struct CifItem;
struct CifTable;

/// A column found by `CifBlock::find_column`: a pair (position 0) or one tag of a loop.
struct CifColumnRef {
  std::size_t item = 0;
  std::size_t position = 0;
};

/// A data block, or the body of a save frame.
struct CifBlock {
  std::string name;  // after "data_"; one blank for a bare "data_", empty for "global_"
  std::vector<CifItem> items;
  std::uint64_t line = 0;

  /// The value of the first pair with `tag`, else of the tag in the first one-row loop holding it;
  /// save frames are not searched. Null when there is none.
  [[nodiscard]] const CifValue* find_value(std::string_view tag) const noexcept;
  /// The first pair or loop, in item order, holding `tag` (frames skipped).
  [[nodiscard]] std::optional<CifColumnRef> find_column(std::string_view tag) const noexcept;
  /// The value at `row` of a found column; a negative row counts from the end.
  [[nodiscard]] const CifValue* find_column_value(CifColumnRef column, std::int64_t row) const noexcept;
  /// The raw texts of `find_value` and `find_column_value`, without making a `CifValue`.
  [[nodiscard]] std::optional<std::string_view> find_value_text(std::string_view tag) const noexcept;
  [[nodiscard]] std::optional<std::string_view> find_column_text(CifColumnRef column, std::int64_t row) const noexcept;
  /// The table of the tags prefix + tag: found in one loop, or else among the pairs. A tag written
  /// "?name" is optional; a missing required tag gives the empty table. Fails when the first tag is
  /// optional.
  [[nodiscard]] Result<CifTable, CifReadError> find(std::string_view prefix,
                                                    std::span<const std::string_view> tags) const;

  /// Sets `tag` to the final value text: replaces the pair of that tag (a loop holding it is
  /// replaced by the pair), else inserts a pair after the last item of `category` (or at the end).
  void set_pair(std::string_view tag, std::string value, std::string_view category = {});
  /// The loop of `category` with the tags category + name, emptied: an existing loop of the
  /// category is reused in place, else the category's pairs are removed and a loop takes the place
  /// of the first. Fails, leaving the block unchanged, when the category's loop holds a foreign tag.
  [[nodiscard]] Result<CifLoop*, CifReadError> init_loop(std::string_view category,
                                                         std::span<const std::string_view> names);
  /// Removes the "_atom_site_anisotrop." loop, or its pairs when it has no loop.
  void remove_atom_site_anisotrop();

  friend bool operator==(const CifBlock&, const CifBlock&) = default;
};

/// A save frame: its name (after "save_") and body.
struct CifFrame {
  CifBlock block;
  friend bool operator==(const CifFrame&, const CifFrame&) = default;
};

struct CifItem {
  std::variant<CifPair, CifLoop, CifFrame> value;

  [[nodiscard]] const CifPair* pair() const noexcept { return std::get_if<CifPair>(&value); }
  [[nodiscard]] const CifLoop* loop() const noexcept { return std::get_if<CifLoop>(&value); }
  [[nodiscard]] const CifFrame* frame() const noexcept { return std::get_if<CifFrame>(&value); }
  [[nodiscard]] CifLoop* loop() noexcept { return std::get_if<CifLoop>(&value); }
  friend bool operator==(const CifItem&, const CifItem&) = default;
};

struct CifDoc {
  std::string source;  // the input's name, "<string>" for text read directly
  std::vector<CifBlock> blocks;
  friend bool operator==(const CifDoc&, const CifDoc&) = default;
};

/// One requested column of a table: present with the tag's position in the loop, or the pair's item.
struct CifColumnSlot {
  bool present = false;
  std::size_t index = 0;
};

/// The result of `CifBlock::find`; borrows the block it was made from.
struct CifTable {
  const CifBlock* block = nullptr;
  std::optional<std::size_t> loop_item;
  std::vector<CifColumnSlot> columns;
  std::size_t prefix_length = 0;

  [[nodiscard]] std::size_t row_count() const noexcept;
  /// The first row whose first column holds the content `text` (compared exactly).
  [[nodiscard]] Result<std::size_t, CifReadError> find_row(std::string_view text) const;
  [[nodiscard]] const CifValue* get(std::size_t row, std::size_t column) const noexcept;
  /// The raw text of `get`, without making a `CifValue`.
  [[nodiscard]] std::optional<std::string_view> text(std::size_t row, std::size_t column) const noexcept;
  /// The loop the table reads, null for a table of pairs.
  [[nodiscard]] const CifLoop* loop() const noexcept;
  /// The raw text at (row, column) unless absent or null, else that of the fallback column ("."
  /// when that column is absent). Fails for a column index beyond the table.
  [[nodiscard]] Result<std::string_view, CifReadError> value_or_fallback(std::size_t row, std::size_t column,
                                                                         std::size_t fallback) const;
  /// The content of the value at (row, column).
  [[nodiscard]] std::optional<std::string_view> string(std::size_t row, std::size_t column) const noexcept;
};

/// Tags and names compare with ASCII letters folded to lower case; other bytes compare exactly.
[[nodiscard]] bool cif_tag_eq(std::string_view a, std::string_view b) noexcept;

/// The content of a raw value: "", "." and "?" give "", quotes are stripped, a text field gives the
/// text between its semicolons without the final line end.
[[nodiscard]] std::string_view cif_value_as_string(std::string_view raw) noexcept;
/// The number of a raw value, an uncertainty in parentheses ignored: "3.5(12)" is 3.5. Null,
/// malformed, infinite, NaN, overflowing and underflowing texts give `fallback`.
[[nodiscard]] double cif_value_as_f64(std::string_view raw, double fallback) noexcept;
/// The integer of a raw value: blanks, an optional sign and decimal digits. Fails with InvalidValue
/// for anything else ("?" and "." included) and with OutOfRange outside the i32 range.
[[nodiscard]] Result<std::int32_t, CifReadError> cif_value_as_i32(std::string_view raw);
/// The single character of a raw value: `fallback` for "?" and ".", NUL for empty content. Fails for
/// content longer than one byte.
[[nodiscard]] Result<char, CifReadError> cif_value_as_char(std::string_view raw, char fallback);

/// Fills a loop: `init_loop`, then one `add_row` per row, stopping at the first failure.
[[nodiscard]] Result<void, CifReadError> write_category_loop(CifBlock& block, std::string_view category,
                                                             std::span<const std::string_view> names,
                                                             std::vector<std::vector<std::string>> rows);

/// Value texts for the builder: quoted by `cif_quote_value`; "." or "?" for an empty text.
[[nodiscard]] std::string cif_quoted(std::string_view text);
[[nodiscard]] std::string cif_value_or_dot(std::string_view text);
[[nodiscard]] std::string cif_value_or_question(std::string_view text);
/// "?" when absent, else the one character (codes 128 to 255 in their two-byte UTF-8 form), unquoted.
[[nodiscard]] std::string optional_char_text(std::optional<std::uint8_t> code);

}  // namespace quillmere::io
