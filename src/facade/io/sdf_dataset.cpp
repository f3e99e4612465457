// SD datasets: the index built by the io layer's scan, and records read back through it.
#include "quillmere/facade/io/sdf_dataset.hpp"

namespace quillmere::facade {
namespace {

// The whole reader error is kept under Read, a post-processing failure included, where
// sdf_error_from_read gives that one a case of its own.
errors::SdfError dataset_read_error(errors::SdfReadError error) {
  return errors::SdfError::Read{errors::Box<errors::SdfReadError>(std::move(error))};
}

}  // namespace

Result<SdfDataset, errors::MolecularIoError> open_sdf_dataset(std::string_view path, const io::SdfReadParams& params) {
  QM_TRY(io::SdfFileIndex scanned, io::index_sdf_file(path));
  // The path and records are moved out of the scan, but params is copied because the dataset below
  // takes it again.
  auto index = std::make_shared<const SdfDatasetIndex>(
      SdfDatasetIndex{std::move(scanned.path), std::move(scanned.records), params, scanned.identity});
  return SdfDataset{std::move(index), params};
}

// `position` does two jobs: it picks the record in the file and becomes the finished record's
// index. Parsing follows the params passed in here.
Result<SdfRecord, errors::SdfError> read_dataset_record(const SdfDatasetIndex& index, std::uint64_t position,
                                                        const io::SdfReadParams& params) {
  auto raw = io::read_indexed_sdf_record(index.source(), position, params);
  if (!raw) return fail(dataset_read_error(std::move(raw).error()));
  return finish_sdf_record(*std::move(raw), position);
}

// Gives the record's text without finishing it, so no molecule or query graph is built and no
// construction error can arise.
Result<std::string, errors::SdfError> read_dataset_record_text(const SdfDatasetIndex& index, std::uint64_t position) {
  auto text = io::read_sdf_record_text(index.source(), position);
  if (!text) return fail(dataset_read_error(std::move(text).error()));
  return *std::move(text);
}

}  // namespace quillmere::facade
