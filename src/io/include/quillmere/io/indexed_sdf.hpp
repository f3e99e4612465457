// Record i of an indexed SD file: its bytes read by offset and length, then parsed as one record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/io/sdf_lines.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::io {

/// Where one record lies in its file, as the dataset index found it.
struct SdfRecordEntry {
  std::optional<std::string> title;
  std::uint64_t index = 0;
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_len = 0;
  std::uint64_t line_offset = 0;
  std::uint64_t line_len = 0;

  friend bool operator==(const SdfRecordEntry&, const SdfRecordEntry&) = default;
};

/// The record table of an SD file, found by one pass over it, the path it was read from and the
/// file's identity when the pass began.
struct SdfFileIndex {
  std::string path;  // after "~" expansion
  std::vector<SdfRecordEntry> records;
  platform::FileIdentity identity{};
};

/// Indexes the SD file at `path` ("~" expanded) in one pass through a 64 KiB buffer, keeping
/// only each record's title and byte and line ranges. Records are cut as the forward stream cuts
/// them (`closes_sdf_record`); blank lines after the last record (`only_blank_sdf_lines`) make no
/// record. An open failure is `Io` with the expanded path, and so is a path that is no regular file
/// (a pipe or a device, whose records could not be read again by position); a read failure, or a
/// line past `k_sdf_line_limit`, is `Sdf` holding a `Read` error with the reader's text. Bytes that
/// are not UTF-8 fail only the record that holds them, when it is read (a title keeps them as
/// U+FFFD).
[[nodiscard]] Result<SdfFileIndex, errors::MolecularIoError> index_sdf_file(std::string_view path);

/// Where records found so far go while the scan goes on: the expanded path and the records closed
/// since the last call, in file order. The span lives only for the call.
using SdfIndexSink = std::function<void(std::string_view path, std::span<const SdfRecordEntry> closed)>;

/// `index_sdf_file`, handing the records to `sink` as the scan closes them, `run_length` (at least
/// 1) at a time and the rest before a successful return: what reads the records can start on them
/// before the scan ends. A failure may come after some runs were handed over.
[[nodiscard]] Result<SdfFileIndex, errors::MolecularIoError> index_sdf_file(std::string_view path,
                                                                            const SdfIndexSink& sink,
                                                                            std::size_t run_length);

/// An SD file and its record table (borrowed from the dataset that owns it), with the file's
/// identity when it was indexed; records are read only from that unchanged file.
struct IndexedSdfSource {
  std::string path;
  std::span<const SdfRecordEntry> records;
  std::optional<platform::FileIdentity> identity{};
};

/// The `Parse` text of a read from a file that is no longer the one indexed.
inline constexpr std::string_view k_sdf_file_changed =
    "the SD file changed after it was indexed (its size, modification time or identity differ); open it again";

/// The text of record `index`: at most `byte_len` bytes from `byte_offset`. Each call opens and
/// closes the file, so records may be read in any order and from several threads. Errors:
/// `RecordIndexOutOfRange` before the file is touched, `Parse` with the system's text when the file
/// cannot be opened or read, `Parse` `k_sdf_file_changed` when the source has an identity the file
/// no longer has, and `Parse` "stream did not contain valid UTF-8".
[[nodiscard]] Result<std::string, SdfReadError> read_sdf_record_text(const IndexedSdfSource& source,
                                                                     std::uint64_t index);

/// Record `index`, read and parsed. Errors of reading the text come unchanged; a parse failure is
/// `Record` carrying the entry's index, byte offset and line offset around the parse error.
[[nodiscard]] Result<SdfRecord, SdfReadError> read_indexed_sdf_record(const IndexedSdfSource& source,
                                                                      std::uint64_t index, const SdfReadParams& params);

}  // namespace quillmere::io
