/*
 * Turns SMILES text, or a record that is already parsed, into a Molecule. Text is parsed first and
 * then joins the path of the record. There the hydrogen and sanitize step works on the record and
 * yields valence and ring rows, stereo finishing consumes the record together with those rows, and
 * the molecule is assembled last. A failure at any stage stops the work and is returned as the
 * SmilesError variant for that stage.
 */
#include "quillmere/facade/smiles_read.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "quillmere/smiles/reading_steps.hpp"
#include "quillmere/smiles/stereo_finishing.hpp"

namespace quillmere::facade {

namespace {

using errors::SmilesError;

SmilesError construction(errors::OperationError e) {
  return SmilesError::Construction{errors::Box<errors::OperationError>(std::move(e))};
}

}  // namespace

Result<Molecule, SmilesError> molecule_from_smiles(std::string_view text, const SmilesParseParams& params) {
  auto parsed = smiles::parse_smiles(text, params);
  if (!parsed) return fail(SmilesError::Parse{std::move(parsed).error()});
  return molecule_from_record(*std::move(parsed), params.sanitize, params.remove_hydrogens);
}

Result<Molecule, SmilesError> molecule_from_record(smiles::ParsedMolecule record, bool sanitize, bool remove_hydrogens) {
  auto steps = smiles::remove_hydrogens_or_sanitize(record, sanitize, remove_hydrogens);
  if (!steps) {
    // The branch is picked at compile time from the type of the held error. Whatever is neither a
    // hydrogen nor a sanitize error is treated as a property error and wrapped as a construction
    // failure.
    return fail(std::visit(
        [](auto&& e) -> SmilesError {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, errors::HydrogenError>) {
            return SmilesError::Hydrogen{errors::Box<errors::HydrogenError>(std::move(e))};
          } else if constexpr (std::is_same_v<E, errors::SanitizeError>) {
            return SmilesError::Sanitize{errors::Box<errors::SanitizeError>(std::move(e))};
          } else {
            return construction(errors::OperationError::InvalidProperty{std::move(e)});
          }
        },
        std::move(steps).error()));
  }
  // These are references into steps, not copies, so the moves further down empty the rows held
  // there.
  std::optional<core::ValenceRows>& valence = steps->valence;
  std::optional<core::SourceRingInfo>& rings = steps->rings;
  const bool sanitized = steps->sanitized;

  const model::CoordinateBlock& coords = record.coordinates;
  // With both 2D and 3D conformers present, their original sequence can't be told from the two
  // lists, so an explicit order is required. A record with only one kind passes without it.
  if (!coords.source_conformer_order && !coords.conformers_2d.empty() && !coords.conformers_3d.empty())
    return fail(SmilesError::Stereo{errors::SmilesStereoError::Coordinates{
        errors::CoordinatesError::MissingSourceConformerOrder{}}});
  // The first 2D conformer wins over any 3D one: with 2D id 3 and 3D id 0 the result is 3, and
  // with no conformers it stays empty. The id is copied now because coords refers into the record,
  // which is moved away in the next step.
  std::optional<std::uint64_t> conformer_id;
  if (!coords.conformers_2d.empty()) {
    conformer_id = coords.conformers_2d.front().id;
  } else if (!coords.conformers_3d.empty()) {
    conformer_id = coords.conformers_3d.front().id;
  }

  auto finished = smiles::finalize_stereo(std::move(record), sanitized, remove_hydrogens, valence, rings,
                                          conformer_id);
  if (!finished) return fail(SmilesError::Stereo{std::move(finished).error()});

  PropertiesBlock properties;
  properties.name = std::move(finished->name);
  properties.props = std::move(finished->props);
  std::optional<ValenceAssignment> rows;
  // Moves the valence rows out only after finalize_stereo has been given them. When no valence was
  // produced, rows stays empty rather than holding empty lists.
  if (valence) rows = ValenceAssignment{std::move(valence->explicit_valence), std::move(valence->implicit_hydrogens)};
  auto molecule = Molecule::from_reader_output(std::move(finished->topology), std::move(finished->coordinates),
                                               std::move(properties), std::move(rows), std::move(rings));
  if (!molecule) return fail(construction(std::move(molecule).error()));
  return *std::move(molecule);
}

}  // namespace quillmere::facade
