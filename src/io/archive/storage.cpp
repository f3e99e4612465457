// Storage encoding primitives: varints with their width limits, texts, byte strings, levels.
#include "quillmere/io/archive_storage.hpp"

#include <bit>

#include "quillmere/platform/utf8.hpp"

namespace quillmere::io::archive {

// Seven bits come from each byte, lowest group first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300.
SResult<std::uint64_t> StorageReader::long_varint(unsigned max_bytes, unsigned last_bits) noexcept {
  std::uint64_t value = 0;
  for (unsigned k = 0; k < max_bytes; ++k) {
    QM_TRY(std::uint8_t b, byte());
    if (k + 1 == max_bytes) {
      if (b & 0x80) return fail(StorageError::BitsOverflow{});
      // With 10 bytes and 1 last bit, the tenth byte supplies bit 63 alone; its bits 1 to 6 are
      // dropped without an error.
      value |= static_cast<std::uint64_t>(b & ((1u << last_bits) - 1)) << (7 * k);
      return value;
    }
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
    if ((b & 0x80) == 0) return value;
  }
  return value;
}

SResult<std::string> StorageReader::byte_block() {
  QM_TRY(std::uint64_t len, u64());
  // Tested before the string is built, so a corrupt length cannot drive the allocation or the copy
  // past the input.
  if (len > remaining()) return fail(StorageError::ShortRead{len, remaining()});
  std::string out(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<std::size_t>(len));
  pos_ += static_cast<std::size_t>(len);
  return out;
}

namespace {
// An error that carries a length is a bad sequence; one without a length is reported as
// incomplete.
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

// Takes the same bytes as `byte_block`, but between `enter` and `leave`, and reports a shortage
// per item: length 5 with 3 left gives {1, 0} here, {5, 3} there.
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

SResult<void> StorageReader::finish() const noexcept {
  if (pos_ != data_.size()) return fail(StorageError::TrailingInput{});
  return {};
}

SResult<void> StorageReader::unit_content() noexcept {
  QM_TRY(std::uint64_t count, u64());
  // A failure of `enter` is returned before a nonzero count is.
  QM_TRY_VOID(enter());
  leave();
  if (count != 0) return fail(StorageError::UnreadEntries{});
  return {};
}

// Zero still writes one byte.
void StorageWriter::varint(std::uint64_t v) {
  while (v > 0x7F) {
    byte(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  byte(static_cast<std::uint8_t>(v));
}

// The raw bits are written, so 0.0 takes one byte and 1.0 takes nine.
void StorageWriter::f64(double v) { varint(std::bit_cast<std::uint64_t>(v)); }

void StorageWriter::bytes(std::string_view b) {
  // The flag is sticky: once set, later strings are not checked, and the bytes are written
  // unchanged either way.
  if (!non_utf8_ && platform::check_utf8(b)) non_utf8_ = true;
  varint(b.size());
  out_.append(b);
}

}  // namespace quillmere::io::archive
