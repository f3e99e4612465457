// SD files opened for random access: an index of every record's title and byte and line ranges,
// built by one pass, and records read back by position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/io/sdf_records.hpp"
#include "quillmere/io/indexed_sdf.hpp"
#include "quillmere/io/sdf_read_params.hpp"

namespace quillmere::facade {

/// The read-only index of an opened SD file with the parameters it was opened with. Never changed
/// after opening, so any number of threads may read records through it at once.
struct SdfDatasetIndex {
  std::string path;  // after "~" expansion
  std::vector<io::SdfRecordEntry> records;
  io::SdfReadParams params;
  platform::FileIdentity identity{};  // the file as it was indexed; a changed file is refused

  [[nodiscard]] io::IndexedSdfSource source() const { return {path, records, identity}; }
};

/// An opened SD dataset: the shared index and the parameters of reads that bring none of their own.
/// Iterators made from it share the index and keep it alive on their own.
struct SdfDataset {
  std::shared_ptr<const SdfDatasetIndex> index;
  io::SdfReadParams params;

  [[nodiscard]] std::uint64_t size() const noexcept { return index->records.size(); }
};

/// A walk over a dataset's records in file order.
struct SdfDatasetIterator {
  std::shared_ptr<const SdfDatasetIndex> index;
  io::SdfReadParams params;
  std::uint64_t position = 0;
};

/// Opens and indexes the SD file at `path` ("~" expanded); the failures of `io::index_sdf_file`.
[[nodiscard]] Result<SdfDataset, errors::MolecularIoError> open_sdf_dataset(std::string_view path,
                                                                            const io::SdfReadParams& params);

/// Record `position`, read again from the file and finished with that index. Every failure, a
/// position past the end included, is `Read`; a molecule that cannot be built is `Construction`.
[[nodiscard]] Result<SdfRecord, errors::SdfError> read_dataset_record(const SdfDatasetIndex& index,
                                                                      std::uint64_t position,
                                                                      const io::SdfReadParams& params);

/// The exact text of record `position`, through its closing line; failures as `read_dataset_record`.
[[nodiscard]] Result<std::string, errors::SdfError> read_dataset_record_text(const SdfDatasetIndex& index,
                                                                             std::uint64_t position);

}  // namespace quillmere::facade
