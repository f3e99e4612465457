// Storage encoding primitives: varints with their width limits, texts, byte strings, levels.
#include "quillmere/io/archive_storage.hpp"

#include <bit>

#include "quillmere/platform/utf8.hpp"

namespace quillmere::io::archive {

SResult<std::uint8_t> StorageReader::byte() noexcept {
  if (pos_ >= data_.size()) return fail(StorageError::ShortRead{1, 0});
  return data_[pos_++];
}

SResult<std::int8_t> StorageReader::i8() noexcept {
  QM_TRY(std::uint8_t b, byte());
  return static_cast<std::int8_t>(b);
}

// Of the last allowed byte only `last_bits` low bits count; a continuation bit there overflows.
SResult<std::uint64_t> StorageReader::varint(unsigned max_bytes, unsigned last_bits) noexcept {
  std::uint64_t value = 0;
  for (unsigned k = 0; k < max_bytes; ++k) {
    QM_TRY(std::uint8_t b, byte());
    if (k + 1 == max_bytes) {
      if (b & 0x80) return fail(StorageError::BitsOverflow{});
      value |= static_cast<std::uint64_t>(b & ((1u << last_bits) - 1)) << (7 * k);
      return value;
    }
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
    if ((b & 0x80) == 0) return value;
  }
  return value;
}

SResult<std::uint64_t> StorageReader::u64() noexcept { return varint(10, 1); }

SResult<std::uint32_t> StorageReader::u32() noexcept {
  QM_TRY(std::uint64_t v, varint(5, 4));
  return static_cast<std::uint32_t>(v);
}

SResult<std::uint16_t> StorageReader::u16() noexcept {
  QM_TRY(std::uint64_t v, varint(3, 2));
  return static_cast<std::uint16_t>(v);
}

SResult<std::int32_t> StorageReader::i32() noexcept {
  QM_TRY(std::uint32_t z, u32());
  return static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
}

SResult<double> StorageReader::f64() noexcept {
  QM_TRY(std::uint64_t bits, u64());
  return std::bit_cast<double>(bits);
}

SResult<bool> StorageReader::boolean() noexcept {
  QM_TRY(std::uint8_t b, byte());
  if (b > 1) return fail(StorageError::BadBool{b});
  return b == 1;
}

SResult<std::string> StorageReader::byte_block() {
  QM_TRY(std::uint64_t len, u64());
  if (len > remaining()) return fail(StorageError::ShortRead{len, remaining()});
  std::string out(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<std::size_t>(len));
  pos_ += static_cast<std::size_t>(len);
  return out;
}

namespace {
SResult<std::string> utf8_only(std::string out) {
  if (auto bad = platform::check_utf8(out)) {
    if (bad->error_len) return fail(StorageError::InvalidUtf8{*bad->error_len, bad->valid_up_to});
    return fail(StorageError::IncompleteUtf8{bad->valid_up_to});
  }
  return out;
}
}  // namespace

SResult<std::string> StorageReader::text() { return text_block(); }

SResult<std::string> StorageReader::text_block() {
  QM_TRY(std::string out, byte_block());
  return utf8_only(std::move(out));
}

SResult<std::string> StorageReader::text_list() {
  QM_TRY(std::string out, byte_list());
  return utf8_only(std::move(out));
}

SResult<std::string> StorageReader::byte_list() {
  QM_TRY(std::uint64_t len, u64());
  QM_TRY_VOID(enter());
  // Every byte of the list is one input byte, so what is left bounds the room taken.
  if (len > remaining()) return fail(StorageError::ShortRead{1, 0});
  std::string out(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<std::size_t>(len));
  pos_ += static_cast<std::size_t>(len);
  leave();
  return out;
}

SResult<void> StorageReader::enter() noexcept {
  if (depth_ >= limit_) return fail(StorageError::RecursionLimit{limit_});
  ++depth_;
  return {};
}

SResult<void> StorageReader::finish() const noexcept {
  if (pos_ != data_.size()) return fail(StorageError::TrailingInput{});
  return {};
}

SResult<void> StorageReader::unit_content() noexcept {
  QM_TRY(std::uint64_t count, u64());
  QM_TRY_VOID(enter());
  leave();
  if (count != 0) return fail(StorageError::UnreadEntries{});
  return {};
}

SResult<std::uint8_t> StorageReader::code(std::string_view name, std::uint8_t codes) noexcept {
  QM_TRY(std::uint8_t tag, byte());
  if (tag >= codes) return fail(StorageError::InvalidVariant{name, tag});
  return tag;
}

void StorageWriter::varint(std::uint64_t v) {
  while (v > 0x7F) {
    byte(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  byte(static_cast<std::uint8_t>(v));
}

void StorageWriter::f64(double v) { varint(std::bit_cast<std::uint64_t>(v)); }

void StorageWriter::bytes(std::string_view b) {
  if (!non_utf8_ && platform::check_utf8(b)) non_utf8_ = true;
  varint(b.size());
  out_.append(b);
}

}  // namespace quillmere::io::archive
