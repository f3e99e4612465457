// Fixed little-endian primitives of the older archive payloads: the read cursor with its count and
// text limits, and the writer with its deferred-error slot, shared by every older form.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::io::archive::older {

using errors::PickleError;
template <class T> using PResult = Result<T, PickleError>;

inline constexpr std::uint32_t k_count_limit = 1'000'000;
inline constexpr std::uint64_t k_text_limit = 10'000'000;

inline PickleError invalid_archive_error(std::string message) { return PickleError::InvalidArchive{std::move(message)}; }
inline PickleError invalid_molecule_error(std::string message) { return PickleError::InvalidMolecule{std::move(message)}; }
inline PickleError bounded_count_error(std::uint64_t c) {
  return invalid_archive_error("invalid bounded count: " + std::to_string(c));
}
inline PickleError bad_utf8_error() { return invalid_molecule_error("invalid UTF-8 in pickle string"); }

/// The read position over one payload; every reader consumes from the front and leaves the
/// position past what it read.
class PickleCursor {
 public:
  explicit PickleCursor(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - pos_; }
  [[nodiscard]] std::size_t position() const noexcept { return pos_; }

  PResult<std::uint8_t> u8() {
    if (left() < 1) return fail(PickleError::UnexpectedEof{});
    return bytes_[pos_++];
  }
  PResult<std::int8_t> i8() {
    QM_TRY(std::uint8_t b, u8());
    return static_cast<std::int8_t>(b);
  }
  PResult<bool> boolean() {
    QM_TRY(std::uint8_t b, u8());
    if (b > 1) return fail(PickleError::InvalidEnumValue{b, "bool"});
    return b == 1;
  }
  /// A code below `members`, else `InvalidEnumValue` naming `type_name`.
  PResult<std::uint8_t> code(std::uint8_t members, std::string_view type_name) {
    QM_TRY(std::uint8_t b, u8());
    if (b >= members) return fail(PickleError::InvalidEnumValue{b, type_name});
    return b;
  }
  PResult<std::uint16_t> u16() { return fixed<std::uint16_t>(); }
  PResult<std::uint32_t> u32() { return fixed<std::uint32_t>(); }
  PResult<std::uint64_t> u64() { return fixed<std::uint64_t>(); }
  PResult<std::int32_t> i32() {
    QM_TRY(std::uint32_t v, u32());
    return static_cast<std::int32_t>(v);
  }
  PResult<double> f64() {
    QM_TRY(std::uint64_t v, u64());
    return std::bit_cast<double>(v);
  }
  /// A u32 count of at most 1,000,000 whose elements, each at least `element_size` bytes, fit in
  /// what is left; only then may the caller reserve room for them.
  PResult<std::uint32_t> count(std::size_t element_size) {
    QM_TRY(std::uint32_t c, u32());
    if (c > k_count_limit || left() / element_size < c) return fail(bounded_count_error(c));
    return c;
  }
  PResult<std::span<const std::uint8_t>> take(std::size_t n) {
    if (left() < n) return fail(PickleError::UnexpectedEof{});
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  /// A length-prefixed text copied as it is (no UTF-8 test).
  PResult<std::string> text() {
    QM_TRY(std::uint32_t n, u32());
    if (n > k_text_limit) return fail(PickleError::StringTooLong{n});
    QM_TRY(auto bytes, take(n));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  /// A length-prefixed text that must be UTF-8.
  PResult<std::string> checked_text() {
    QM_TRY(std::string t, text());
    if (platform::check_utf8(t)) return fail(bad_utf8_error());
    return t;
  }
  PResult<std::optional<std::string>> optional_checked_text() {
    QM_TRY(bool present, boolean());
    if (!present) return std::optional<std::string>{};
    QM_TRY(std::string t, checked_text());
    return std::optional<std::string>(std::move(t));
  }
  template <class T, class F>
  PResult<std::optional<T>> optional(F read) {
    QM_TRY(bool present, boolean());
    if (!present) return std::optional<T>{};
    QM_TRY(T v, read());
    return std::optional<T>(std::move(v));
  }

 private:
  template <class T>
  PResult<T> fixed() {
    if (left() < sizeof(T)) return fail(PickleError::UnexpectedEof{});
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(bytes_[pos_ + i]) << (8 * i)));
    pos_ += sizeof(T);
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

/// A growing byte buffer with one deferred-error slot: the first recorded fault survives and the
/// bytes are thrown away at the end; later faults are dropped.
class PickleWriter {
 public:
  void record(PickleError e) {
    if (!fault_) fault_ = std::move(e);
  }
  [[nodiscard]] bool faulted() const noexcept { return fault_.has_value(); }

  void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void boolean(bool b) { byte(b ? 1 : 0); }
  void u16(std::uint16_t v) { fixed(v); }
  void u32(std::uint32_t v) { fixed(v); }
  void u64(std::uint64_t v) { fixed(v); }
  void i32(std::int32_t v) { fixed(static_cast<std::uint32_t>(v)); }
  void f64(double v) { fixed(std::bit_cast<std::uint64_t>(v)); }
  void raw(std::string_view bytes) { out_.append(bytes); }

  /// A count or index as u32; a value that does not fit is recorded and nothing is written.
  void legacy_u32(std::uint64_t v) {
    if (v > 0xFFFF'FFFFull) {
      record(invalid_archive_error("count or index does not fit legacy u32: " + std::to_string(v)));
      return;
    }
    u32(static_cast<std::uint32_t>(v));
  }
  /// A native count: above 1,000,000 is recorded, and the count is still written.
  void native_count(std::uint64_t n) {
    if (n > k_count_limit) record(invalid_archive_error("native count exceeds 1000000"));
    legacy_u32(n);
  }
  /// A length-prefixed text; one above the text limit is recorded and not written.
  void text(std::string_view t) {
    if (t.size() > k_text_limit) {
      record(PickleError::StringTooLong{t.size()});
      return;
    }
    legacy_u32(t.size());
    raw(t);
  }
  /// A text that must be UTF-8 (tested before the length).
  void checked_text(std::string_view t) {
    if (platform::check_utf8(t)) {
      record(bad_utf8_error());
      return;
    }
    text(t);
  }

  [[nodiscard]] PResult<std::string> finish() && {
    if (fault_) return fail(*std::move(fault_));
    return std::move(out_);
  }

 private:
  template <class T>
  void fixed(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::string out_;
  std::optional<PickleError> fault_;
};

// Layouts that more than one older payload embeds.

/// One ring state in the legacy ring-table layout, bounded by (and extended to) the given counts.
[[nodiscard]] PResult<core::SourceRingInfo> read_legacy_ring_tables(PickleCursor& c, std::uint64_t atom_count,
                                                                    std::uint64_t bond_count);
/// Writes one ring state in the legacy ring-table layout; a number of 2^32 or more ends the write.
[[nodiscard]] PResult<void> write_legacy_ring_tables(PickleWriter& w, const core::SourceRingInfo& rings);

/// Optional PDB residue data: a presence byte, then the thirteen fields.
[[nodiscard]] PResult<std::optional<model::AtomPdbResidueInfo>> read_pdb_residue_info(PickleCursor& c);
void write_pdb_residue_info(PickleWriter& w, const model::AtomPdbResidueInfo* info);

}  // namespace quillmere::io::archive::older
