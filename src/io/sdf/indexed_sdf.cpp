// Indexed SD record access: one bounded read of the record's bytes, then the record parse; a file held
// open serves a run over many records.
#include "quillmere/io/indexed_sdf.hpp"
#include "quillmere/io/open_indexed_sdf.hpp"
#include "quillmere/io/sdf_lines.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "quillmere/errors/io_error.hpp"
#include "quillmere/io/file_access.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "quillmere/platform/utf8.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QM_SDF_SCAN_AVX2 1
#endif

namespace quillmere::io {

namespace {

Result<void, SdfReadError> check_index(const IndexedSdfSource& source, std::uint64_t index) {
  if (index >= source.records.size())
    return fail(SdfReadError::RecordIndexOutOfRange{.index = index, .record_count = source.records.size()});
  return {};
}

constexpr std::size_t k_index_buffer_size = 8192;

// The scan's read buffer: large enough that the read calls cost little beside the copy they make.
constexpr std::size_t k_scan_buffer_size = 64 * 1024;

// A record text buffer kept by a thread between reads; a larger one is given back after its record.
constexpr std::uint64_t k_kept_text_bytes = std::uint64_t{1} << 20;

errors::MolecularIoError index_scan_error(std::string message) {
  return errors::MolecularIoError::Sdf{
      errors::SdfError::Read{errors::Box<SdfReadError>(SdfReadError::Parse{std::move(message)})}};
}

// The text with every ill-formed sequence replaced by U+FFFD: a title the record read then refuses.
std::string utf8_or_replaced(std::string_view text) {
  std::string out;
  while (auto bad = platform::check_utf8(text)) {
    out.append(text.substr(0, bad->valid_up_to));
    out += "\xEF\xBF\xBD";
    text.remove_prefix(bad->valid_up_to + (bad->error_len ? *bad->error_len : text.size() - bad->valid_up_to));
  }
  out.append(text);
  return out;
}

// The record being indexed: where it starts, how far it runs and its first line.
struct OpenRecord {
  std::uint64_t byte_offset = 0;
  std::uint64_t line_offset = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  bool has_content = false;
  std::optional<std::string> title;

  // Adds one line, terminator included; true when it closes the record.
  bool add(std::string_view line) {
    std::string_view content = line;
    if (content.ends_with('\n')) content.remove_suffix(1);
    if (content.ends_with('\r')) content.remove_suffix(1);
    if (lines == 0) content = without_byte_order_mark(content);
    if (lines == 0 && !content.empty()) title = utf8_or_replaced(content);
    has_content = has_content || !only_blank_sdf_lines(line);
    bytes += line.size();
    lines += 1;
    return closes_sdf_record(content, lines);
  }
  // Past the three header lines of a record that has content, a line changes nothing but the
  // counts unless it closes the record.
  [[nodiscard]] bool in_body() const noexcept { return lines >= 3 && has_content; }
  // Takes the whole lines that `text` (at a line start, UTF-8) begins with, up to the end line or
  // through the last line feed, counted rather than taken one by one: the bytes taken, and whether
  // the last of them closes the record.
  std::pair<std::size_t, bool> add_body(std::string_view text) {
    const std::size_t last_feed = text.rfind('\n');
    if (last_feed == std::string_view::npos) return {0, false};
    const std::string_view body = text.substr(0, last_feed + 1);
    const std::size_t end_line = find_sdf_record_end(body);
    const std::size_t taken = end_line == std::string_view::npos ? body.size() : body.find('\n', end_line) + 1;
    bytes += taken;
    lines += count_line_feeds(body.substr(0, taken));
    return {taken, end_line != std::string_view::npos};
  }
  void close_into(std::vector<SdfRecordEntry>& records) {
    records.push_back({.title = std::move(title),
                       .index = records.size(),
                       .byte_offset = byte_offset,
                       .byte_len = bytes,
                       .line_offset = line_offset,
                       .line_len = lines});
    byte_offset += bytes;
    line_offset += lines;
    bytes = 0;
    lines = 0;
    has_content = false;
    title.reset();
  }
};

// The line feeds of `text`, and with `WithHigh` whether a byte of it is 0x80 or above. Each of 16
// byte lanes counts its own line feeds over a run of up to 255 steps of 16 bytes, which compilers
// keep in one vector register at -O2, so the lanes are summed once a run rather than once a step.
template <bool WithHigh>
SdfLineScan scan_line_feeds_by_lanes(std::string_view text) noexcept {
  constexpr std::size_t k_lanes = 16;
  constexpr std::size_t k_run = 255 * k_lanes;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint64_t total = 0;
  unsigned char high = 0;
  std::size_t i = 0;
  while (n - i >= k_lanes) {
    const std::size_t stop = i + std::min(k_run, (n - i) / k_lanes * k_lanes);
    unsigned char counts[k_lanes] = {};
    unsigned char bits[k_lanes] = {};
    for (; i < stop; i += k_lanes) {
      for (std::size_t k = 0; k < k_lanes; ++k) {
        counts[k] = static_cast<unsigned char>(counts[k] + (p[i + k] == '\n' ? 1 : 0));
        if constexpr (WithHigh) bits[k] = static_cast<unsigned char>(bits[k] | p[i + k]);
      }
    }
    for (std::size_t k = 0; k < k_lanes; ++k) {
      total += counts[k];
      high = static_cast<unsigned char>(high | bits[k]);
    }
  }
  for (; i < n; ++i) {
    total += p[i] == '\n' ? 1 : 0;
    if constexpr (WithHigh) high = static_cast<unsigned char>(high | p[i]);
  }
  return {.line_feeds = total, .ascii = (high & 0x80) == 0};
}

#ifdef QM_SDF_SCAN_AVX2
// The same count 32 bytes a step where the processor has AVX2: each byte lane counts over a run of
// up to 255 steps, and one sum of absolute differences adds the lanes up once a run.
template <bool WithHigh>
[[gnu::target("avx2")]] SdfLineScan scan_line_feeds_avx2(std::string_view text) noexcept {
  constexpr std::size_t k_step = 32;
  constexpr std::size_t k_run = 255 * k_step;
  const char* p = text.data();
  const std::size_t n = text.size();
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  __m256i high = zero;
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (n - i >= k_step) {
    const std::size_t stop = i + std::min(k_run, (n - i) / k_step * k_step);
    __m256i counts = zero;
    for (; i < stop; i += k_step) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(bytes, feed));
      if constexpr (WithHigh) high = _mm256_or_si256(high, bytes);
    }
    const __m256i sums = _mm256_sad_epu8(counts, zero);
    total += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  }
  bool ascii = _mm256_movemask_epi8(high) == 0;
  if (i < n) {
    if (n < k_step) return scan_line_feeds_by_lanes<WithHigh>(text);
    // The bytes after the last whole step: the last 32 bytes of the text, those counted already
    // shifted off the masks.
    const auto left = static_cast<unsigned>(n - i);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - k_step));
    const auto feeds = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, feed)));
    total += static_cast<std::uint64_t>(std::popcount(feeds >> (k_step - left)));
    if constexpr (WithHigh) {
      ascii = ascii && (static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)) >> (k_step - left)) == 0;
    }
  }
  return {.line_feeds = total, .ascii = ascii};
}
#endif

template <bool WithHigh>
SdfLineScan scan_line_feeds(std::string_view text) noexcept {
#ifdef QM_SDF_SCAN_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return scan_line_feeds_avx2<WithHigh>(text);
#endif
  return scan_line_feeds_by_lanes<WithHigh>(text);
}

}  // namespace

std::size_t find_sdf_record_end(std::string_view text) noexcept {
  // '$' is rare outside end lines, so a record costs a search or two rather than one per line.
  for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
    if ((at == 0 || text[at - 1] == '\n') && is_sdf_record_end(text.substr(at))) return at;
  }
  return std::string_view::npos;
}

std::uint64_t count_line_feeds(std::string_view text) noexcept { return scan_line_feeds<false>(text).line_feeds; }

SdfLineScan scan_sdf_lines(std::string_view text) noexcept { return scan_line_feeds<true>(text); }

Result<SdfFileIndex, errors::MolecularIoError> index_sdf_file(std::string_view path) {
  return index_sdf_file(path, {}, 1);
}

Result<SdfFileIndex, errors::MolecularIoError> index_sdf_file(std::string_view path, const SdfIndexSink& sink,
                                                              std::size_t run_length) {
  QM_TRY(std::string expanded, expand_home_path(path));
  auto file = platform::InputFile::open(expanded);
  if (!file) return fail(molecular_io_error(file.error()));
  auto identity = file->identity();
  if (!identity) return fail(molecular_io_error(identity.error()));
  // Records are read again by position, which a pipe or a device cannot give.
  if (!identity->regular) {
    return fail(errors::MolecularIoError::Io{
        .path = expanded,
        .source = errors::IoError::Error{errors::IoErrorKind::NotSeekable,
                                         "not a regular file: an SD dataset reads its records again by position"}});
  }
  SdfFileIndex index{.path = std::move(expanded), .records = {}, .identity = *identity};
  OpenRecord record;
  std::string buffer(k_scan_buffer_size, '\0');
  // The start of a line that runs past the end of the buffer; whole lines are taken in place.
  std::string carried;
  // The records before this one have gone to the sink.
  std::size_t handed = 0;
  auto hand_over = [&] {
    sink(index.path, std::span<const SdfRecordEntry>(index.records).subspan(handed));
    handed = index.records.size();
  };
  auto close_record = [&] {
    record.close_into(index.records);
    if (sink && index.records.size() - handed >= run_length) hand_over();
  };
  // Adds one finished line to the record, closing the record on its end line. `checked`: the line
  // is known to be UTF-8 already.
  // A line that is not UTF-8 fails its record when the record is read, not the whole file.
  auto take_line = [&](std::string_view line) -> Result<void, errors::MolecularIoError> {
    if (record.add(line)) close_record();
    return {};
  };
  for (;;) {
    auto n = file->read(buffer);
    if (!n) return fail(index_scan_error(errors::io_error_from(n.error()).message()));
    if (*n == 0) break;
    std::string_view chunk(buffer.data(), *n);
    while (!chunk.empty()) {
      if (carried.empty() && record.in_body()) {
        const auto [taken, closes] = record.add_body(chunk);
        chunk.remove_prefix(taken);
        if (!closes) {
          // What is left is the start of a line that runs past the buffer.
          carried.append(chunk);
          if (carried.size() > k_sdf_line_limit) return fail(index_scan_error(std::string(k_sdf_line_too_long)));
          break;
        }
        close_record();
        continue;
      }
      const std::size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        carried.append(chunk);
        if (carried.size() > k_sdf_line_limit) return fail(index_scan_error(std::string(k_sdf_line_too_long)));
        break;
      }
      const std::string_view end = chunk.substr(0, nl + 1);
      chunk.remove_prefix(nl + 1);
      if (carried.empty()) {
        QM_TRY_VOID(take_line(end));
      } else {
        carried.append(end);
        if (carried.size() > k_sdf_line_limit + 1) return fail(index_scan_error(std::string(k_sdf_line_too_long)));
        QM_TRY_VOID(take_line(carried));
        carried.clear();
      }
    }
  }
  if (!carried.empty()) QM_TRY_VOID(take_line(carried));
  if (record.lines > 0 && record.has_content) record.close_into(index.records);
  if (sink && handed < index.records.size()) hand_over();
  return index;
}

namespace {

// Offsets from the index are only good for the file the index was made from.
Result<void, SdfReadError> check_unchanged(const platform::InputFile& file,
                                           const std::optional<platform::FileIdentity>& expected) {
  if (!expected) return {};
  auto now = file.identity();
  if (!now) return fail(SdfReadError::Parse{now.error().message()});
  if (*now != *expected) return fail(SdfReadError::Parse{std::string(k_sdf_file_changed)});
  return {};
}

// The entry's bytes into `text`, grown only as bytes arrive, so a length beyond the file reserves
// nothing for the rest.
Result<void, SdfReadError> read_entry_bytes(const platform::InputFile& file, const SdfRecordEntry& entry,
                                            std::string& text) {
  std::size_t filled = 0;
  for (;;) {
    const std::uint64_t left = entry.byte_len - filled;
    if (left == 0) break;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, std::max(filled, k_index_buffer_size)));
    text.resize(filled + want);
    auto n = file.read_at(entry.byte_offset + filled, std::span<char>(text.data() + filled, want));
    if (!n) return fail(SdfReadError::Parse{n.error().message()});
    filled += *n;
    if (*n < want) break;
  }
  text.resize(filled);
  return {};
}

Result<void, SdfReadError> check_record_text(std::string_view text) {
  if (platform::check_utf8(text)) return fail(SdfReadError::Parse{std::string(platform::k_invalid_utf8_message)});
  return {};
}

// The record parsed from its text; a parse failure is wrapped with where the record lies.
Result<SdfRecord, SdfReadError> parse_indexed_text(std::uint64_t index, const SdfRecordEntry& entry,
                                                   std::string_view text, const SdfReadParams& params,
                                                   bool keep_data_items = true) {
  std::optional<MolPostRecord> read;
  if (auto parsed = read_sdf_record_into(text, params, read, keep_data_items); !parsed) {
    return fail(SdfReadError::Record{.index = index,
                                     .byte_offset = entry.byte_offset,
                                     .line_offset = entry.line_offset,
                                     .source = errors::Box<SdfReadError>(std::move(parsed).error())});
  }
  return sdf_record_of(*std::move(read));
}

}  // namespace

Result<std::string, SdfReadError> read_sdf_record_text(const IndexedSdfSource& source, std::uint64_t index) {
  QM_TRY_VOID(check_index(source, index));
  const SdfRecordEntry& entry = source.records[index];
  auto file = platform::InputFile::open(source.path);
  if (!file) return fail(SdfReadError::Parse{file.error().message()});
  QM_TRY_VOID(check_unchanged(*file, source.identity));
  std::string text;
  QM_TRY_VOID(read_entry_bytes(*file, entry, text));
  QM_TRY_VOID(check_record_text(text));
  return text;
}

Result<SdfRecord, SdfReadError> read_indexed_sdf_record(const IndexedSdfSource& source, std::uint64_t index,
                                                        const SdfReadParams& params) {
  QM_TRY_VOID(check_index(source, index));
  QM_TRY(const std::string text, read_sdf_record_text(source, index));
  return parse_indexed_text(index, source.records[index], text, params);
}

OpenIndexedSdf::OpenIndexedSdf(IndexedSdfSource source)
    : source_(std::move(source)), file_(platform::InputFile::open(source_.path)) {}

Result<SdfRecord, SdfReadError> OpenIndexedSdf::read_record(std::uint64_t index, const SdfReadParams& params) const {
  QM_TRY_VOID(check_index(source_, index));
  return read_entry(source_.records[index], params);
}

Result<SdfRecord, SdfReadError> OpenIndexedSdf::read_entry(const SdfRecordEntry& entry, const SdfReadParams& params,
                                                           bool keep_data_items) const {
  if (!file_) return fail(SdfReadError::Parse{file_.error().message()});
  QM_TRY_VOID(check_unchanged(*file_, source_.identity));
  // The text lives only until the record is parsed: one buffer per thread serves every record.
  const platform::ThreadScratch<std::string> text(entry.byte_len > k_kept_text_bytes);
  QM_TRY_VOID(read_entry_bytes(*file_, entry, *text));
  const std::string_view bytes(*text);
  QM_TRY_VOID(check_record_text(bytes));
  return parse_indexed_text(entry.index, entry, bytes, params, keep_data_items);
}

}  // namespace quillmere::io
