// Storage encoding of archive sections: base-128 varints, zigzag integers, floats as the varint of
// their bits, tagged records and a nesting limit. The reader never trusts a count for allocation.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::io::archive {

using errors::StorageError;
template <class T>
using SResult = Result<T, StorageError>;

/// Lists reserve at most this many bytes of items before their items arrive.
inline constexpr std::size_t k_reserve_bytes = 1u << 20;
/// The nesting limit of every archive section.
inline constexpr std::uint32_t k_storage_depth_limit = 128;

/// The cursor and nesting counter of one storage-encoded payload.
class StorageReader {
 public:
  explicit StorageReader(std::span<const std::uint8_t> bytes,
                         std::uint32_t depth_limit = k_storage_depth_limit) noexcept
      : data_(bytes), limit_(depth_limit) {}

  [[nodiscard]] std::size_t remaining() const noexcept { return data_.size() - pos_; }
  [[nodiscard]] std::uint32_t depth() const noexcept { return depth_; }
  /// Whether `levels` more levels can be entered from here.
  [[nodiscard]] bool has_levels(std::uint32_t levels) const noexcept { return limit_ - depth_ >= levels; }
  /// The bytes not read yet, and a step over `n` of them (`n <= remaining()`), for readers that
  /// recognise a whole known encoding at once.
  [[nodiscard]] std::span<const std::uint8_t> rest() const noexcept { return data_.subspan(pos_); }
  void skip(std::size_t n) noexcept { pos_ += n; }

  // The primitives are inline: a section is thousands of them, most a single byte.
  [[nodiscard]] SResult<std::uint8_t> byte() noexcept {
    if (pos_ >= data_.size()) return fail(StorageError::ShortRead{1, 0});
    return data_[pos_++];
  }
  [[nodiscard]] SResult<std::int8_t> i8() noexcept {
    QM_TRY(std::uint8_t b, byte());
    return static_cast<std::int8_t>(b);
  }
  [[nodiscard]] SResult<std::uint64_t> u64() noexcept { return varint(10, 1); }
  [[nodiscard]] SResult<std::uint32_t> u32() noexcept {
    QM_TRY(std::uint64_t v, varint(5, 4));
    return static_cast<std::uint32_t>(v);
  }
  [[nodiscard]] SResult<std::uint16_t> u16() noexcept {
    QM_TRY(std::uint64_t v, varint(3, 2));
    return static_cast<std::uint16_t>(v);
  }
  [[nodiscard]] SResult<std::int32_t> i32() noexcept {
    QM_TRY(std::uint32_t z, u32());
    return static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
  }
  [[nodiscard]] SResult<double> f64() noexcept {
    QM_TRY(std::uint64_t bits, u64());
    return std::bit_cast<double>(bits);
  }
  [[nodiscard]] SResult<bool> boolean() noexcept {
    QM_TRY(std::uint8_t b, byte());
    if (b > 1) return fail(StorageError::BadBool{b});
    return b == 1;
  }
  /// A length and that many bytes, which must be UTF-8.
  [[nodiscard]] SResult<std::string> text();
  /// A length and that many bytes, taken as one block (checked against the bytes left first).
  [[nodiscard]] SResult<std::string> byte_block();
  /// The same bytes read as a list of single bytes: one nesting level, and a short input fails at
  /// the first missing byte.
  [[nodiscard]] SResult<std::string> byte_list();
  /// `byte_block` and `byte_list` of a text, which must be UTF-8: every name and text value of the
  /// records, checked where it is decoded so that no later writer meets bytes it cannot write.
  [[nodiscard]] SResult<std::string> text_block();
  [[nodiscard]] SResult<std::string> text_list();

  /// Enters one nesting level, failing at the limit.
  [[nodiscard]] SResult<void> enter() noexcept {
    if (depth_ >= limit_) return fail(StorageError::RecursionLimit{limit_});
    ++depth_;
    return {};
  }
  void leave() noexcept {
    if (depth_ > 0) --depth_;
  }
  /// Fails with "Trailing input" when bytes are left.
  [[nodiscard]] SResult<void> finish() const noexcept;

  /// A count, one level, then the items; room is reserved for at most 1 MiB of items.
  template <class F>
  auto list(F&& item) -> SResult<std::vector<typename std::invoke_result_t<F&>::value_type>> {
    using T = typename std::invoke_result_t<F&>::value_type;
    QM_TRY(std::uint64_t count, u64());
    QM_TRY_VOID(enter());
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, reserve_cap<T>())));
    for (std::uint64_t i = 0; i < count; ++i) {
      QM_TRY(T value, item());
      out.push_back(std::move(value));
    }
    leave();
    return out;
  }

  /// A presence byte; 1 is followed by the value inside one level, any other byte means absent.
  template <class F>
  auto optional(F&& value) -> SResult<std::optional<typename std::invoke_result_t<F&>::value_type>> {
    using T = typename std::invoke_result_t<F&>::value_type;
    QM_TRY(std::uint8_t present, byte());
    if (present != 1) return std::optional<T>{};
    QM_TRY_VOID(enter());
    QM_TRY(T v, value());
    leave();
    return std::optional<T>(std::move(v));
  }

  /// A count that must be N, then N items, inside one level.
  template <std::size_t N, class F>
  auto array(F&& item) -> SResult<std::array<typename std::invoke_result_t<F&>::value_type, N>> {
    using T = typename std::invoke_result_t<F&>::value_type;
    QM_TRY(std::uint64_t count, u64());
    QM_TRY_VOID(enter());
    std::array<T, N> out{};
    for (std::uint64_t i = 0; i < count; ++i) {
      QM_TRY(T v, item());
      if (i >= N) return fail(StorageError::ArrayOverflow{});
      out[static_cast<std::size_t>(i)] = std::move(v);
    }
    if (count < N) return fail(StorageError::ArrayLength{count, N});
    leave();
    return out;
  }

  /// Two values stored as a list of exactly two elements.
  template <class FA, class FB>
  auto pair(FA&& first, FB&& second) -> SResult<
      std::pair<typename std::invoke_result_t<FA&>::value_type, typename std::invoke_result_t<FB&>::value_type>> {
    using A = typename std::invoke_result_t<FA&>::value_type;
    using B = typename std::invoke_result_t<FB&>::value_type;
    QM_TRY(std::uint64_t count, u64());
    QM_TRY_VOID(enter());
    if (count == 0) return fail(StorageError::NoRemainingElements{});
    QM_TRY(A a, first());
    if (count == 1) return fail(StorageError::NoRemainingElements{});
    QM_TRY(B b, second());
    if (count > 2) return fail(StorageError::UnreadEntries{});
    leave();
    return std::pair<A, B>(std::move(a), std::move(b));
  }

  /// The entries of a record whose entry count the caller has read and whose level it has entered:
  /// `field(tag)` reads a known field and answers true, or answers false for an unknown tag. Then
  /// every tag of `required` (a bit per tag) must have been seen.
  template <class F>
  SResult<void> record_entries(std::string_view name, std::uint64_t count, std::uint64_t required, F&& field) {
    std::uint64_t seen = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      QM_TRY(std::uint32_t tag, u32());
      QM_TRY(bool known, field(tag));
      if (!known) return fail(StorageError::UnknownField{name, tag});
      seen |= std::uint64_t{1} << tag;  // known tags are below 64
    }
    const std::uint64_t missing = required & ~seen;
    if (missing != 0)
      return fail(StorageError::MissingField{name, static_cast<std::uint32_t>(std::countr_zero(missing))});
    return {};
  }

  /// A whole record: its entry count, one level, the entries as in `record_entries`.
  template <class F>
  SResult<void> record(std::string_view name, std::uint64_t required, F&& field) {
    QM_TRY(std::uint64_t count, u64());
    QM_TRY_VOID(enter());
    QM_TRY_VOID(record_entries(name, count, required, field));
    leave();
    return {};
  }

  /// A variant enumeration's tag inside its level; `content(tag)` reads the variant's content
  /// (after `variant_level` or `unit_content`). Tags at or above `variants` are refused.
  template <class F>
  auto variant(std::string_view name, std::uint8_t variants, F&& content)
      -> SResult<typename std::invoke_result_t<F&, std::uint8_t>::value_type> {
    using T = typename std::invoke_result_t<F&, std::uint8_t>::value_type;
    QM_TRY_VOID(enter());
    QM_TRY(std::uint8_t tag, byte());
    if (tag >= variants) return fail(StorageError::InvalidVariant{name, tag});
    QM_TRY_VOID(enter());
    QM_TRY(T v, content(tag));
    leave();
    leave();
    return v;
  }

  /// The content of a variant without data: an empty record (its count must be 0).
  [[nodiscard]] SResult<void> unit_content() noexcept;

  /// A code enumeration: one tag byte below `codes`, no level.
  [[nodiscard]] SResult<std::uint8_t> code(std::string_view name, std::uint8_t codes) noexcept {
    QM_TRY(std::uint8_t tag, byte());
    if (tag >= codes) return fail(StorageError::InvalidVariant{name, tag});
    return tag;
  }

 private:
  template <class T>
  static constexpr std::uint64_t reserve_cap() noexcept {
    return std::max<std::uint64_t>(1, k_reserve_bytes / sizeof(T));
  }
  // Of the last allowed byte only `last_bits` low bits count; a continuation bit there overflows.
  // A value below 128, one byte, is read here; longer ones and the failures by `long_varint`.
  SResult<std::uint64_t> varint(unsigned max_bytes, unsigned last_bits) noexcept {
    if (pos_ < data_.size() && data_[pos_] < 0x80) return data_[pos_++];
    return long_varint(max_bytes, last_bits);
  }
  SResult<std::uint64_t> long_varint(unsigned max_bytes, unsigned last_bits) noexcept;

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
  std::uint32_t limit_;
};

/// The writing side: appends to a growable buffer and cannot fail.
class StorageWriter {
 public:
  void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void varint(std::uint64_t v);
  void i32(std::int32_t v) {
    varint(static_cast<std::uint32_t>((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31)));
  }
  void f64(double v);
  void boolean(bool b) { byte(b ? 1 : 0); }
  /// A length and the bytes. Every caller writes a text: the first one that is not UTF-8 is
  /// remembered, since the reader refuses it (`wrote_non_utf8`).
  void bytes(std::string_view b);
  [[nodiscard]] bool wrote_non_utf8() const noexcept { return non_utf8_; }
  void absent() { byte(0); }
  void present() { byte(1); }
  /// A field tag of a record.
  void tag(std::uint32_t t) { varint(t); }

  [[nodiscard]] std::string& buffer() noexcept { return out_; }
  [[nodiscard]] std::string take() && noexcept { return std::move(out_); }

 private:
  std::string out_;
  bool non_utf8_ = false;
};

}  // namespace quillmere::io::archive
