// An indexed SD file held open for a run over many of its records.
#pragma once

#include <cstdint>
#include <expected>

#include "quillmere/io/indexed_sdf.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::io {

/// One descriptor for every record of a run, read from any number of threads at once, where
/// `read_indexed_sdf_record` opens the file per call. Records read as `read_indexed_sdf_record`
/// reads them, errors included: a file that could not be opened fails each record with the `Parse`
/// error the per-call read gives.
class OpenIndexedSdf {
 public:
  explicit OpenIndexedSdf(IndexedSdfSource source);

  [[nodiscard]] Result<SdfRecord, SdfReadError> read_record(std::uint64_t index, const SdfReadParams& params) const;
  /// The record at `entry` of this file, by the entry's own index, whether or not the held table
  /// has it: for records read while the scan is still finding later ones. Without
  /// `keep_data_items` the data items go to the graph's properties only, not to `data_fields`.
  [[nodiscard]] Result<SdfRecord, SdfReadError> read_entry(const SdfRecordEntry& entry, const SdfReadParams& params,
                                                           bool keep_data_items = true) const;

 private:
  IndexedSdfSource source_;
  std::expected<platform::InputFile, platform::IoFailure> file_;
};

}  // namespace quillmere::io
