// The forward SD reader: lines through a fixed buffer, cut into records at "$$$$", each record
// parsed by the one SD record reader.
#include "quillmere/io/sdf_stream.hpp"

#include "quillmere/errors/io_error.hpp"
#include "quillmere/io/file_access.hpp"
#include "quillmere/io/sdf_lines.hpp"
#include "quillmere/platform/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace quillmere::io {

namespace {
constexpr std::size_t k_sdf_stream_buffer_size = 8192;

// The buffer at its full length for a read: the bytes it gains are not cleared, as the read
// overwrites them and the buffer is cut back to what it read.
void open_for_read(std::string& buffer) {
  buffer.resize_and_overwrite(k_sdf_stream_buffer_size, [](char*, std::size_t size) noexcept { return size; });
}

}  // namespace

SdfRecordStream::SdfRecordStream(std::optional<platform::InputFile> file, std::string memory,
                                 const SdfReadParams& params)
    : file_(std::move(file)), memory_(std::move(memory)), params_(params) {}

Result<SdfRecordStream, errors::MolecularIoError> SdfRecordStream::open(std::string_view path,
                                                                        const SdfReadParams& params) {
  QM_TRY(std::string expanded, expand_home_path(path));
  auto file = platform::InputFile::open(expanded);
  if (!file) return fail(molecular_io_error(file.error()));
  return SdfRecordStream(std::move(*file), {}, params);
}

SdfRecordStream SdfRecordStream::from_text(std::string text, const SdfReadParams& params) {
  return SdfRecordStream(std::nullopt, std::move(text), params);
}

bool SdfRecordStream::fill(std::optional<errors::SdfReadError>& failure) {
  buffer_pos_ = 0;
  kept_ = 0;
  if (held_failure_) {
    buffer_.clear();
    failure = std::move(held_failure_);
    held_failure_.reset();
    return false;
  }
  if (!file_) {
    const std::size_t n = std::min(k_sdf_stream_buffer_size, memory_.size() - memory_pos_);
    buffer_.assign(memory_, memory_pos_, n);
    memory_pos_ += n;
    return n > 0;
  }
  open_for_read(buffer_);
  auto n = file_->read(buffer_);
  if (!n) {
    buffer_.clear();
    failure = errors::SdfReadError::Parse{errors::io_error_from(n.error()).message()};
    // A file that cannot be read stays unreadable: report it once, then the input is over, so no
    // reader loops on the same failure.
    drop_input();
    return false;
  }
  buffer_.resize(*n);
  return *n > 0;
}

void SdfRecordStream::top_up() {
  const std::size_t have = buffer_.size() - buffer_pos_;
  // The unread bytes move to the front in place: the buffer keeps its length, so taking it back to
  // full size for the read clears no bytes that the read then overwrites.
  std::memmove(buffer_.data(), buffer_.data() + buffer_pos_, have);
  buffer_pos_ = 0;
  kept_ = 0;
  if (!file_) {
    buffer_.resize(have);
    const std::size_t n = std::min(k_sdf_stream_buffer_size - have, memory_.size() - memory_pos_);
    buffer_.append(memory_, memory_pos_, n);
    memory_pos_ += n;
  } else {
    open_for_read(buffer_);
    auto n = file_->read(std::span<char>(buffer_).subspan(have));
    if (!n) {
      // Met when the lines reach the end of what the buffer holds, as without the top-up.
      buffer_.resize(have);
      held_failure_ = errors::SdfReadError::Parse{errors::io_error_from(n.error()).message()};
      drop_input();
      return;
    }
    buffer_.resize(have + *n);
  }
}

void SdfRecordStream::drop_input() noexcept {
  file_.reset();
  memory_.clear();
  memory_pos_ = 0;
}

std::size_t SdfRecordStream::pass_to_line_feed(bool& found) noexcept {
  const char* start = buffer_.data() + buffer_pos_;
  const std::size_t available = buffer_.size() - buffer_pos_;
  const void* nl = std::memchr(start, '\n', available);
  const std::size_t taken = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : available;
  buffer_pos_ += taken;
  found = nl != nullptr;
  return taken;
}

void SdfRecordStream::keep_read_bytes(RecordText& record) {
  record.text.append(buffer_, kept_, buffer_pos_ - kept_);
  kept_ = buffer_pos_;
}

void SdfRecordStream::drop_line(RecordText& record, std::size_t line_begin) {
  keep_read_bytes(record);
  record.text.resize(line_begin);
}

SdfRecordStream::LineResult SdfRecordStream::read_line(RecordText& record, std::string_view& content,
                                                       std::optional<errors::SdfReadError>& error) {
  // The record's text is `record.text` followed by the buffer's bytes from `kept_` on: a line that
  // stays inside one filling of the buffer is read in place, and the bytes go onto the text once,
  // when the buffer is filled again or the record is complete. A line that fails is taken off
  // again, so it is consumed but neither kept nor counted.
  const std::size_t line_begin = record.text.size() + (buffer_pos_ - kept_);
  std::size_t in_buffer = buffer_pos_;  // where the line starts in the buffer, while it is all there
  bool whole_in_buffer = true;
  bool complete = false;
  std::size_t length = 0;
  while (!complete) {
    if (buffer_pos_ >= buffer_.size()) {
      keep_read_bytes(record);
      whole_in_buffer = whole_in_buffer && length == 0;
      std::optional<errors::SdfReadError> failure;
      if (!fill(failure)) {
        if (failure) {
          record.text.resize(line_begin);
          error = std::move(failure);
          return LineResult::Failed;
        }
        break;
      }
      in_buffer = 0;
    }
    length += pass_to_line_feed(complete);
    if (length > k_sdf_line_limit + (complete ? 1 : 0))
      return refuse_long_line(record, line_begin, length, complete, content, error);
  }
  if (length == 0) {
    record.ended = true;
    return LineResult::End;
  }
  std::string_view line;
  if (whole_in_buffer) {
    line = std::string_view(buffer_).substr(in_buffer, length);
  } else {
    keep_read_bytes(record);
    line = std::string_view(record.text).substr(line_begin);
  }
  record.bytes += length;
  record.lines += 1;
  record.ended = !complete;
  content = line;
  if (content.ends_with('\n')) content.remove_suffix(1);
  if (content.ends_with('\r')) content.remove_suffix(1);
  if (!platform::is_ascii(line) && platform::check_utf8(line)) {
    error = errors::SdfReadError::Parse{std::string(platform::k_invalid_utf8_message)};
    return LineResult::Refused;
  }
  return LineResult::Line;
}

SdfRecordStream::LineResult SdfRecordStream::refuse_long_line(RecordText& record, std::size_t line_begin,
                                                              std::uint64_t length, bool complete,
                                                              std::string_view& content,
                                                              std::optional<errors::SdfReadError>& error) {
  // Only the line's first bytes are kept, to tell whether it ends the record; the rest is read
  // past where it lies in the buffer, never held.
  drop_line(record, line_begin + 4);
  long_line_head_.assign(record.text, line_begin);
  record.text.resize(line_begin);
  record.text.shrink_to_fit();  // the text block stays with the stream for its later records
  while (!complete && length <= k_sdf_skipped_line_limit) {
    if (buffer_pos_ >= buffer_.size()) {
      std::optional<errors::SdfReadError> failure;
      if (!fill(failure)) break;  // the end of the input, or a read failure, which ends it too
    }
    length += pass_to_line_feed(complete);
  }
  kept_ = buffer_pos_;
  // A line that runs on past that is no file of records: the input ends with its record.
  if (!complete && length > k_sdf_skipped_line_limit) {
    drop_input();
    buffer_.clear();
    buffer_pos_ = 0;
    kept_ = 0;
  }
  record.bytes += length;
  record.lines += 1;
  record.ended = !complete;
  content = long_line_head_;
  error = errors::SdfReadError::Parse{std::string(k_sdf_line_too_long)};
  return LineResult::Refused;
}

std::optional<std::string_view> SdfRecordStream::whole_record_in_buffer() const noexcept {
  if (buffer_pos_ >= buffer_.size()) return std::nullopt;
  const std::string_view rest = std::string_view(buffer_).substr(buffer_pos_);
  const std::size_t end_line = find_sdf_record_end(rest);
  if (end_line == std::string_view::npos) return std::nullopt;
  const std::size_t line_feed = rest.find('\n', end_line);
  if (line_feed == std::string_view::npos) return std::nullopt;
  return rest.substr(0, line_feed + 1);
}

Result<std::optional<SdfRecord>, errors::SdfReadError> SdfRecordStream::next() {
  std::optional<MolPostRecord> read;
  QM_TRY(const bool found, next_into(read));
  if (!found) return std::optional<SdfRecord>{};
  return std::optional<SdfRecord>(sdf_record_of(*std::move(read)));
}

Result<bool, errors::SdfReadError> SdfRecordStream::next_into(std::optional<MolPostRecord>& read,
                                                              bool keep_data_items) {
  if (at_end_) return false;
  RecordText record;
  std::string_view text;
  // The record's failure: its first line that could not be taken, which the record is then
  // skipped for, through its "$$$$", unparsed.
  std::optional<errors::SdfReadError> failure;
  std::optional<std::string_view> whole = whole_record_in_buffer();
  if (!whole && !held_failure_ && (file_ || memory_pos_ < memory_.size())) {
    // A record cut by the buffer's edge: the unread bytes move to the front and more are read
    // behind them, so that a record shorter than the buffer is found whole.
    top_up();
    whole = whole_record_in_buffer();
  }
  // The usual record ends in the buffer and has no byte of 0x80 or above, so no line of it can fail
  // and its lines need not be taken one by one: it is read where it lies. The one pass over it
  // counts its lines and tells whether it is ASCII.
  const SdfLineScan scan = whole ? scan_sdf_lines(*whole) : SdfLineScan{.line_feeds = 0, .ascii = false};
  if (scan.ascii) {
    text = *whole;
    record.bytes = text.size();
    record.lines = scan.line_feeds;
    buffer_pos_ += text.size();
  } else {
    record.text.swap(spare_text_);
    record.text.clear();
    kept_ = buffer_pos_;
    std::string_view content;
    std::optional<errors::SdfReadError> error;

    // The Mol block: up to "$$$$", or "M  END" from the fourth line on. A file that cannot be read
    // here is the call's failure, before anything is counted.
    bool record_end = false;
    while (!record.ended) {
      const LineResult r = read_line(record, content, error);
      if (r == LineResult::Failed) return fail(std::move(*error));
      if (r == LineResult::End) break;
      if (r == LineResult::Refused) {
        if (!failure) failure = std::move(error);
        error.reset();
      }
      if (closes_sdf_record(content, record.lines)) {
        record_end = true;
        break;
      }
      if (record.lines >= 4 && content.size() >= 6 && content.starts_with("M  END")) break;
    }
    keep_read_bytes(record);
    if (!failure && only_blank_sdf_lines(record.text)) {
      at_end_ = true;
      return false;
    }
    // The data section, to the record's "$$$$". A line that fails is counted and skipped; the first
    // one fails the record once it has been read to its end.
    while (!record_end && !record.ended) {
      const LineResult r = read_line(record, content, error);
      if (r == LineResult::End) break;
      if (r != LineResult::Line) {
        if (!failure) failure = std::move(error);
        error.reset();
        if (r == LineResult::Failed) continue;
      }
      record_end = closes_sdf_record(content, record.lines);
    }
    keep_read_bytes(record);
    text = record.text;
  }

  const std::uint64_t index = records_;
  const std::uint64_t byte_offset = bytes_;
  const std::uint64_t line_offset = lines_;
  records_ += 1;
  bytes_ += record.bytes;
  lines_ += record.lines;
  at_end_ = record.ended;

  if (!failure) {
    auto parsed = read_sdf_record_into(text, params_, read, keep_data_items);
    if (!parsed) failure = std::move(parsed).error();
  }
  // The record holds no view of its text.
  if (!record.text.empty()) spare_text_.swap(record.text);
  if (failure) {
    return fail(errors::SdfReadError::Record{.index = index,
                                             .byte_offset = byte_offset,
                                             .line_offset = line_offset,
                                             .source = errors::Box<errors::SdfReadError>(std::move(*failure))});
  }
  return true;
}

}  // namespace quillmere::io
