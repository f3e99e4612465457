// Batch operations on molecules: construction from SMILES, the five transforms and the SMILES, SVG
// and bounds-matrix lists, all through the batch runner.
#include "quillmere/facade/batch/batch.hpp"

#include <utility>

#include "batch/batch_list.hpp"

#include "quillmere/conformer/graph_bounds.hpp"
#include "quillmere/facade/depiction/depict_ops.hpp"
#include "quillmere/facade/depiction/drawing_ops.hpp"
#include "quillmere/facade/molecule/hydrogen_ops.hpp"
#include "quillmere/facade/molecule/perception_ops.hpp"
#include "quillmere/facade/molecule/sanitize_op.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"

namespace quillmere::facade {
namespace {

// The shared body of the transforms: error records carried over, molecules through `op`, the mode's
// decision, and the source's settings on the result.
template <class Op>
Result<MoleculeBatch, BatchValidationError> transform(const MoleculeBatch& batch, const BatchParams& params,
                                                      std::string_view operation, std::string_view message,
                                                      RunControl* control, Op&& op) {
  // The call's own worker count and bar are used for this run only. With 8 jobs on the batch and 2
  // in the call, the run uses 2, and the result carries 8 again.
  const batch::RunSettings settings = detail::run_settings(batch, params.n_jobs, params.progress_bar, message, control);
  QM_TRY(std::vector<BatchRecord> records,
         batch::map_records<BatchRecord>(batch.records.size(), settings, [&](std::size_t i) -> BatchRecord {
           const BatchRecord& in = batch.records[i];
           // The old error is copied unchanged, with the index and operation it was first given,
           // and `op` is not called. It is a copy because the source batch stays as it was.
           if (const auto* failed = std::get_if<BatchRecordError>(&in)) return *failed;
           // The failed records have returned above; std::get would throw on a record that holds
           // no molecule.
           auto out = op(std::get<Molecule>(in));
           // A new error gets the record's position in this batch. After records have been
           // selected from another batch, that can differ from the index in an error carried over.
           if (!out) return detail::record_error(i, operation, std::move(out).error());
           return *std::move(out);
         }));
  // The mode judges old and new errors together, so an error carried over can fail the call even
  // when `op` succeeded on every molecule.
  QM_TRY(MoleculeBatch result, collect_molecule_results(std::move(records), params.errors));
  // collect_molecule_results leaves both settings unset; without these two lines a chain of
  // transforms would lose the batch's settings after the first step.
  result.n_jobs = batch.n_jobs;
  result.progress_bar = batch.progress_bar;
  return result;
}

}  // namespace

std::size_t MoleculeBatch::valid_count() const noexcept {
  std::size_t n = 0;
  for (const BatchRecord& r : records) n += std::holds_alternative<Molecule>(r) ? 1 : 0;
  return n;
}

// Gives copies in record order and leaves the records alone, since they may still go into a batch
// after the mode has been applied.
std::vector<BatchRecordError> collect_record_errors(std::span<const BatchRecord> records) {
  std::vector<BatchRecordError> out;
  for (const BatchRecord& r : records) {
    if (const auto* e = std::get_if<BatchRecordError>(&r)) out.push_back(*e);
  }
  return out;
}

Result<MoleculeBatch, BatchValidationError> collect_molecule_results(std::vector<BatchRecord> records,
                                                                     BatchErrorMode mode) {
  // The errors must be collected before the records are moved into the batch below. When the mode
  // refuses, the records are dropped with this function's parameter.
  QM_TRY_VOID(batch::apply_batch_error_mode(collect_record_errors(records), mode));
  return MoleculeBatch{.n_jobs = std::nullopt, .records = std::move(records), .progress_bar = std::nullopt};
}

Result<MoleculeBatch, BatchValidationError> select_batch_records(const MoleculeBatch& batch,
                                                                 std::span<const std::size_t> indices) {
  // The result takes over the source's job count, so a bad count is refused before any record is
  // copied.
  QM_TRY_VOID(batch::check_n_jobs(batch.n_jobs));
  std::vector<BatchRecord> records;
  records.reserve(indices.size());
  // Indices may come in any order and may repeat: {2, 0, 2} gives three records, with record 2
  // copied twice. An index past the end makes at() throw std::out_of_range, not return an error.
  for (std::size_t i : indices) records.push_back(batch.records.at(i));
  // A selection has no error mode of its own, so Keep is passed for the failed records among those
  // chosen.
  QM_TRY(MoleculeBatch result, collect_molecule_results(std::move(records), BatchErrorMode::Keep));
  result.n_jobs = batch.n_jobs;
  result.progress_bar = batch.progress_bar;
  return result;
}

Result<MoleculeBatch, BatchValidationError> batch_from_smiles_list(std::span<const std::string> texts,
                                                                   const smiles::SmilesParseParams& parse,
                                                                   const BatchParams& params, RunControl* control) {
  constexpr std::string_view k_operation = "batch.from_smiles_list";
  // There is no batch yet whose settings could fill in, so an unset bar means no bar.
  const batch::RunSettings settings{.n_jobs = params.n_jobs,
                                    .progress_bar = params.progress_bar.value_or(false),
                                    .message = "Parsing SMILES",
                                    .control = control};
  QM_TRY(std::vector<BatchRecord> records,
         batch::map_records<BatchRecord>(texts.size(), settings, [&](std::size_t i) -> BatchRecord {
           auto molecule = molecule_from_smiles(texts[i], parse);
           // The index is the text's position in the list, which is also the position of its
           // record in the batch.
           if (!molecule) return detail::record_error(i, k_operation, std::move(molecule).error());
           return *std::move(molecule);
         }));
  // The settings of this call are not stored on the new batch: its n_jobs and bar stay unset, and
  // later operations on it must bring their own.
  return collect_molecule_results(std::move(records), params.errors);
}

Result<MoleculeBatch, BatchValidationError> batch_with_hydrogens(const MoleculeBatch& batch,
                                                                 const core::AddHsParams& options,
                                                                 const BatchParams& params, RunControl* control) {
  // The options are shared by all records through the reference, and the shared transform body
  // does the rest: old errors, the mode and the batch's settings.
  return transform(batch, params, "batch.with_hydrogens", "Adding hydrogens", control,
                   [&](const Molecule& m) { return with_hydrogens_with_params(m, options); });
}

Result<MoleculeBatch, BatchValidationError> batch_without_hydrogens(const MoleculeBatch& batch,
                                                                    const core::RemoveHsParams& options,
                                                                    const BatchParams& params, RunControl* control) {
  return transform(batch, params, "batch.without_hydrogens", "Removing hydrogens", control,
                   [&](const Molecule& m) { return without_hydrogens_with_params(m, options); });
}

Result<MoleculeBatch, BatchValidationError> batch_with_2d_coordinates(const MoleculeBatch& batch,
                                                                      const depict::Coordinate2DParams& options,
                                                                      const BatchParams& params, RunControl* control) {
  return transform(batch, params, "batch.with_2d_coordinates", "Computing 2D coordinates", control,
                   [&](const Molecule& m) { return with_2d_coordinates_with_params(m, options); });
}

Result<MoleculeBatch, BatchValidationError> batch_sanitize(const MoleculeBatch& batch, std::uint32_t operations,
                                                           const BatchParams& params, RunControl* control) {
  // The bits are decoded once, before the run, but a refused mask does not end the call here. The
  // error is kept and handed to the records, so that the error mode decides about it like any
  // other failure.
  const auto mask = core::SanitizeOperations::from_bits(operations);
  return transform(batch, params, "batch.sanitize", "Sanitizing molecules", control,
                   [&](const Molecule& m) -> Result<Molecule, errors::OperationError> {
                     // Each molecule record gets a boxed error of its own, copied from the one
                     // mask that all records share. Records that had failed before keep their old
                     // error and never get here.
                     if (!mask)
                       return fail(errors::OperationError{
                           errors::OperationError::Sanitize{errors::Box<errors::SanitizeError>(mask.error())}});
                     return sanitize_with_params(m, *mask);
                   });
}

Result<MoleculeBatch, BatchValidationError> batch_with_kekulized_bonds(const MoleculeBatch& batch,
                                                                       const core::KekulizeParams& options,
                                                                       const BatchParams& params, RunControl* control) {
  return transform(batch, params, "batch.with_kekulized_bonds", "Kekulizing molecules", control,
                   [&](const Molecule& m) { return with_kekulized_bonds_with_params(m, options); });
}

Result<TextList, BatchValidationError> batch_to_smiles_list(const MoleculeBatch& batch,
                                                            const smiles::SmilesWriteParams& options,
                                                            const BatchQueryParams& params, RunControl* control) {
  // The written texts stand at their records' positions, with an empty entry for a record that had
  // failed before. That differs from an empty string, which would be a value.
  return detail::value_list<std::string>(batch, params, "to_smiles", "Writing SMILES", control,
                                         [&](const Molecule& m) { return molecule_to_smiles(m, options); });
}

Result<TextList, BatchValidationError> batch_to_svg_list(const MoleculeBatch& batch, std::uint32_t width,
                                                         std::uint32_t height, const BatchQueryParams& params,
                                                         RunControl* control) {
  // One width and height serve for every drawing. A single molecule that cannot be drawn fails the
  // call, and the finished drawings are dropped.
  return detail::value_list<std::string>(batch, params, "batch.to_svg", "Drawing SVG molecules", control,
                                         [&](const Molecule& m) { return molecule_to_svg(m, width, height); });
}

Result<BoundsMatrixList, BatchValidationError> batch_dg_bounds_matrix_list(const MoleculeBatch& batch,
                                                                           const BatchQueryParams& params,
                                                                           RunControl* control) {
  // Only the topology is handed over, so nothing else of the molecule record goes into its matrix.
  // Each entry is a matrix of its own, held as rows of doubles.
  return detail::value_list<std::vector<std::vector<double>>>(
      batch, params, "batch.dg_bounds_matrix", "Computing DG bounds matrices", control,
      [](const Molecule& m) { return conformer::dg_bounds_matrix(m.topology()); });
}

}  // namespace quillmere::facade
