// Batches of molecules: ordered records, each a molecule or the error that made it fail, built from
// SMILES lists on the worker pool, transformed record by record, and turned into lists of SMILES and
// SVG texts and of bounds matrices. A batch is never changed; every operation gives a new batch or list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillmere/batch/errors.hpp"
#include "quillmere/batch/runner.hpp"
#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"

namespace quillmere::facade {

using batch::BatchErrorMode;
using batch::RunControl;
using errors::BatchRecordError;
using errors::BatchValidationError;

/// One record: a molecule (a handle sharing its state) or the failure of that input.
using BatchRecord = std::variant<Molecule, BatchRecordError>;

struct MoleculeBatch {
  std::optional<std::uint64_t> n_jobs;  // unset: the process-wide pool
  std::vector<BatchRecord> records;
  std::optional<bool> progress_bar;  // unset and false both show no bar

  [[nodiscard]] std::size_t valid_count() const noexcept;
};

/// The run options of operations that give a batch.
struct BatchParams {
  std::optional<std::uint64_t> n_jobs;
  BatchErrorMode errors = BatchErrorMode::Raise;
  std::optional<bool> progress_bar;
};

/// The run options of operations that give one value per record.
struct BatchQueryParams {
  std::optional<std::uint64_t> n_jobs;
  std::optional<bool> progress_bar;
};

/// The failures of `records`, copied in record order (the sources stay shared).
[[nodiscard]] std::vector<BatchRecordError> collect_record_errors(std::span<const BatchRecord> records);

/// The last step of every run that gives a batch: the mode's decision on the failures, then the
/// records as a batch without settings.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> collect_molecule_results(std::vector<BatchRecord> records,
                                                                                   BatchErrorMode mode);

/// A new batch of copies of the records at `indices` (in that order, repeats allowed; every index
/// must be in range) with the source's settings; failed records stay.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> select_batch_records(const MoleculeBatch& batch,
                                                                               std::span<const std::size_t> indices);

/// Reads every text with `molecule_from_smiles`; a text that does not read becomes the record error
/// {i, "batch.from_smiles_list", the SmilesError's text}. The batch has no settings.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> batch_from_smiles_list(std::span<const std::string> texts,
                                                                                 const smiles::SmilesParseParams& parse,
                                                                                 const BatchParams& params,
                                                                                 RunControl* control = nullptr);

// The transforms: the single-molecule operation on every molecule record (error records are carried
// over unchanged); a failure is the record error {i, the operation id, the OperationError's text}.
// The new batch keeps the source's settings.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> batch_with_hydrogens(const MoleculeBatch& batch,
                                                                               const core::AddHsParams& options,
                                                                               const BatchParams& params,
                                                                               RunControl* control = nullptr);
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> batch_without_hydrogens(const MoleculeBatch& batch,
                                                                                  const core::RemoveHsParams& options,
                                                                                  const BatchParams& params,
                                                                                  RunControl* control = nullptr);
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> batch_with_2d_coordinates(
    const MoleculeBatch& batch, const depict::Coordinate2DParams& options, const BatchParams& params,
    RunControl* control = nullptr);
/// `operations` is the raw mask; bits it cannot name fail every molecule record as the
/// single-molecule sanitization does.
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> batch_sanitize(const MoleculeBatch& batch,
                                                                         std::uint32_t operations,
                                                                         const BatchParams& params,
                                                                         RunControl* control = nullptr);
[[nodiscard]] Result<MoleculeBatch, BatchValidationError> batch_with_kekulized_bonds(
    const MoleculeBatch& batch, const core::KekulizeParams& options, const BatchParams& params,
    RunControl* control = nullptr);

// The output lists: one entry per record, none for a record that had already failed. A record that
// fails here fails the whole call, with every such record listed.
using TextList = std::vector<std::optional<std::string>>;
[[nodiscard]] Result<TextList, BatchValidationError> batch_to_smiles_list(const MoleculeBatch& batch,
                                                                          const smiles::SmilesWriteParams& options,
                                                                          const BatchQueryParams& params,
                                                                          RunControl* control = nullptr);
[[nodiscard]] Result<TextList, BatchValidationError> batch_to_svg_list(const MoleculeBatch& batch, std::uint32_t width,
                                                                       std::uint32_t height,
                                                                       const BatchQueryParams& params,
                                                                       RunControl* control = nullptr);

/// One distance-geometry bounds matrix per record (rows: upper bounds right of the diagonal, lower
/// left), computed with the bounds' own defaults; a record that had failed before gives none.
using BoundsMatrixList = std::vector<std::optional<std::vector<std::vector<double>>>>;
[[nodiscard]] Result<BoundsMatrixList, BatchValidationError> batch_dg_bounds_matrix_list(const MoleculeBatch& batch,
                                                                                         const BatchQueryParams& params,
                                                                                         RunControl* control = nullptr);

}  // namespace quillmere::facade
