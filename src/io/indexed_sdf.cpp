// Indexed SD record access: one bounded read of the record's bytes per call, then the record parse.
#include "quillmere/io/indexed_sdf.hpp"

#include <cstdint>
#include <string_view>

#include "quillmere/platform/platform.hpp"

namespace quillmere::io {

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // These bounds hold for the second byte alone, where the lead byte can narrow them; bytes
    // after it take the full 0x80 to 0xBF. E0 80 would encode a value below U+0800 in three bytes,
    // so after E0 the second byte starts at A0, and ED A0 would begin a surrogate, so after ED it
    // stops at 9F.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, which also keeps the reads of `s[i +
    // 1]` and beyond within the text.
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

Result<void, SdfReadError> check_index(const IndexedSdfSource& source, std::uint64_t index) {
  // With no records every index fails, 0 included.
  if (index >= source.records.size())
    return fail(SdfReadError::RecordIndexOutOfRange{.index = index, .record_count = source.records.size()});
  return {};
}

}  // namespace

Result<std::string, SdfReadError> read_sdf_record_text(const IndexedSdfSource& source, std::uint64_t index) {
  QM_TRY_VOID(check_index(source, index));
  const SdfRecordEntry& entry = source.records[index];
  auto bytes = platform::read_file_range(source.path, entry.byte_offset, entry.byte_len);
  if (!bytes) return fail(SdfReadError::Parse{bytes.error().message()});
  // The whole range is checked before any parsing, so one bad byte anywhere in the record, data
  // items included, fails it.
  if (!is_valid_utf8(*bytes)) return fail(SdfReadError::Parse{"stream did not contain valid UTF-8"});
  return *std::move(bytes);
}

Result<SdfRecord, SdfReadError> read_indexed_sdf_record(const IndexedSdfSource& source, std::uint64_t index,
                                                        const SdfReadParams& params) {
  QM_TRY_VOID(check_index(source, index));
  QM_TRY(const std::string text, read_sdf_record_text(source, index));
  auto record = parse_sdf_record(text, params);
  if (!record) {
    const SdfRecordEntry& entry = source.records[index];
    // Only a parse failure is wrapped with the record's index and offsets; an index or read
    // failure has already left above in its own form.
    return fail(SdfReadError::Record{.index = index,
                                     .byte_offset = entry.byte_offset,
                                     .line_offset = entry.line_offset,
                                     .source = errors::Box<SdfReadError>(std::move(record).error())});
  }
  return *std::move(record);
}

}  // namespace quillmere::io
