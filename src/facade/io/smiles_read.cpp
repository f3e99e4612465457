/*
 * Turns SMILES text into a Molecule in three steps: parse into a ParsedMolecule, finish that
 * record in place, then build the molecule from it. One entry point starts from text and the other
 * from a record already parsed, and both end in finish_into_molecule, which uses the record up.
 * The first step to fail ends the read, and its error is turned into the SmilesError case for that
 * kind of failure.
 */
#include "quillmere/facade/io/smiles_read.hpp"

#include <optional>
#include <type_traits>
#include <variant>

#include "quillmere/core/reading/read_pipeline.hpp"

namespace quillmere::facade {

namespace {

using errors::SmilesError;

SmilesError construction(errors::OperationError e) {
  return SmilesError::Construction{errors::Box<errors::OperationError>(std::move(e))};
}

// The steps after parsing on the record in place, then the molecule built from it.
Result<Molecule, SmilesError> finish_into_molecule(smiles::ParsedMolecule& record, bool sanitize,
                                                   bool remove_hydrogens);

}  // namespace

Result<Molecule, SmilesError> molecule_from_smiles(std::string_view text, const SmilesParseParams& params) {
  // Read into the record the finishing steps take, rather than moved out of a result.
  smiles::ParsedMolecule record;
  if (auto parsed = smiles::parse_smiles_into(text, params, record); !parsed)
    return fail(SmilesError::Parse{std::move(parsed).error()});
  return finish_into_molecule(record, params.sanitize, params.remove_hydrogens);
}

// The record is taken by value because finishing changes it and building empties it; a caller who
// passes a copy keeps the original as it was.
Result<Molecule, SmilesError> molecule_from_record(smiles::ParsedMolecule record, bool sanitize,
                                                   bool remove_hydrogens) {
  return finish_into_molecule(record, sanitize, remove_hydrogens);
}

namespace {

Result<Molecule, SmilesError> finish_into_molecule(smiles::ParsedMolecule& record, bool sanitize,
                                                   bool remove_hydrogens) {
  auto finished = core::finish_read_record_in_place(
      record, core::ReadFinishing{.sanitize = sanitize,
                                  .remove_hydrogens = remove_hydrogens,
                                  .conformer_rule = core::StereoConformerRule::FirstStored,
                                  .given_conformer = std::nullopt});
  if (!finished) {
    // The failed step is a variant with one error type per kind of failure, and the visitor gives
    // each its SmilesError case.
    return fail(std::visit(
        [](auto&& e) -> SmilesError {
          using E = std::decay_t<decltype(e)>;
          // The tests are made at compile time because each branch compiles only for its own type.
          // An error type added to the variant lands in the last branch, and builds only if
          // InvalidProperty can hold it.
          if constexpr (std::is_same_v<E, errors::HydrogenError>) {
            return SmilesError::Hydrogen{errors::Box<errors::HydrogenError>(std::move(e))};
          } else if constexpr (std::is_same_v<E, errors::SanitizeError>) {
            return SmilesError::Sanitize{errors::Box<errors::SanitizeError>(std::move(e))};
          } else if constexpr (std::is_same_v<E, errors::SmilesStereoError>) {
            return SmilesError::Stereo{std::move(e)};
          } else {
            return construction(errors::OperationError::InvalidProperty{std::move(e)});
          }
        },
        std::move(finished).error().step));
  }
  // Moves the record out, so this has to follow all the finishing steps and nothing may read the
  // record afterwards.
  auto molecule = Molecule::from_read(std::move(record));
  if (!molecule) return fail(construction(std::move(molecule).error()));
  return *std::move(molecule);
}

}  // namespace

}  // namespace quillmere::facade
