// SD files read forward, one record per call, with running record, byte and line counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::io {

/// One SD input read once, front to back, through an 8192-byte buffer; only the current record's
/// text is held. A record runs to its first line beginning with "$$$$" (`closes_sdf_record`, the
/// rule every SD reader splits by), or to the end of the input.
class SdfRecordStream {
 public:
  /// Opens the file at `path` ("~" expanded); an open failure is `Io` with the expanded path.
  [[nodiscard]] static Result<SdfRecordStream, errors::MolecularIoError> open(std::string_view path,
                                                                              const SdfReadParams& params);
  /// A stream over `text` held in memory, read exactly as a file of those bytes would be.
  [[nodiscard]] static SdfRecordStream from_text(std::string text, const SdfReadParams& params);

  /// The next record, or nothing once the input is exhausted (blank lines only, of blanks, tabs and
  /// line breaks, at the end count as exhausted and are not counted). A record that fails is
  /// skipped through its "$$$$" and reported as `Record` with the counters as they stood before it,
  /// so the next call starts at the following record; after every call the counters stand where the
  /// next record begins. A line that is not UTF-8, or one longer than `k_sdf_line_limit`, fails its
  /// record so, wherever it stands (the record is not parsed); a long line is read past without
  /// being kept, and one that runs on past `k_sdf_skipped_line_limit` (a device without line
  /// breaks) ends the input. A file that cannot be read inside a record's Mol block fails the call
  /// with `Parse` and leaves the counters as they were; the input ends there.
  [[nodiscard]] Result<std::optional<SdfRecord>, errors::SdfReadError> next();
  /// `next` read into `record` (empty) where it is, as `read_sdf_record_into` reads it: true when a
  /// record was read (`record` then holds it), false once the input is exhausted; failures and
  /// counters as for `next`, and after a failure `record` is to be dropped.
  [[nodiscard]] Result<bool, errors::SdfReadError> next_into(std::optional<MolPostRecord>& record,
                                                             bool keep_data_items = true);

  [[nodiscard]] std::uint64_t records_consumed() const noexcept { return records_; }
  [[nodiscard]] std::uint64_t bytes_consumed() const noexcept { return bytes_; }
  [[nodiscard]] std::uint64_t lines_consumed() const noexcept { return lines_; }
  [[nodiscard]] bool at_end() const noexcept { return at_end_; }
  [[nodiscard]] const SdfReadParams& params() const noexcept { return params_; }

 private:
  // The text, bytes and lines read for the record being read.
  struct RecordText {
    std::string text;
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    bool ended = false;  // the last line had no line feed, or the input ended
  };
  // `Refused`: a line read and counted that the record cannot take (not UTF-8, or too long); its
  // content, or a long line's first bytes, still tells whether it ends the record. `Failed`: the
  // input could not be read, and nothing of the line is counted.
  enum class LineResult : std::uint8_t { Line, End, Refused, Failed };

  SdfRecordStream(std::optional<platform::InputFile> file, std::string memory, const SdfReadParams& params);
  // Reads one line through its line feed into `record`; `content` is it without "\n" and one "\r",
  // valid until the next read.
  LineResult read_line(RecordText& record, std::string_view& content, std::optional<errors::SdfReadError>& error);
  // The rest of a line past the line limit, whose first `length` bytes (starting at `line_begin` of
  // the record's text or buffer) are read: read past and counted, its first bytes kept as `content`.
  LineResult refuse_long_line(RecordText& record, std::size_t line_begin, std::uint64_t length, bool complete,
                              std::string_view& content, std::optional<errors::SdfReadError>& error);
  // Moves the buffer's position through its next line feed, or to the end of what it holds: the
  // bytes passed; `found` says whether a line feed ended them.
  std::size_t pass_to_line_feed(bool& found) noexcept;
  // Ends the input: every later read finds nothing.
  void drop_input() noexcept;
  // Refills the buffer; false at the end of the input or on a failure (then `failure` is set).
  bool fill(std::optional<errors::SdfReadError>& failure);
  // The next record's text when it ends inside the buffer: through the line feed of its first line
  // beginning with "$$$$".
  [[nodiscard]] std::optional<std::string_view> whole_record_in_buffer() const noexcept;
  // Moves the buffer's unread bytes to its front and reads more behind them. A read failure is held
  // for the fill that reaches it.
  void top_up();
  // Puts the buffer's bytes read for the record onto its text.
  void keep_read_bytes(RecordText& record);
  // Takes the line that starts at `line_begin` of the record's text off it again.
  void drop_line(RecordText& record, std::size_t line_begin);

  std::optional<platform::InputFile> file_;
  std::string memory_;
  std::size_t memory_pos_ = 0;
  std::string buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t kept_ = 0;                              // the buffer's bytes before this are on the record's text already
  std::optional<errors::SdfReadError> held_failure_;  // a top-up's read failure, for the next fill
  std::string spare_text_;                            // the last record's text block, which the next record reuses
  std::string long_line_head_;                        // the first bytes of the last line refused as too long
  SdfReadParams params_;
  std::uint64_t records_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
  bool at_end_ = false;
};

}  // namespace quillmere::io
