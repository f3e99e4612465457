#include "quillmere/facade/smiles_read.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "quillmere/core/remove_hydrogens.hpp"
#include "quillmere/core/sanitize.hpp"
#include "quillmere/smiles/stereo_finishing.hpp"

namespace quillmere::facade {

namespace {

using errors::SmilesError;

// Reading keeps every hydrogen a careful reader would keep (isotopes, mapped stereo, dummies) and
// makes the remaining explicit counts match what was removed.
core::RemoveHsParams reading_removal_params(bool sanitize) {
  core::RemoveHsParams p;
  p.remove_degree_zero = false;
  p.remove_higher_degrees = false;
  p.remove_only_h_neighbors = false;
  p.remove_isotopes = false;
  p.remove_and_track_isotopes = false;
  p.remove_dummy_neighbors = false;
  p.remove_defining_bond_stereo = false;
  p.remove_with_query = false;
  p.remove_hydrides = false;
  p.remove_nontetrahedral_neighbors = false;
  p.remove_with_wedged_bond = true;
  p.remove_mapped = true;
  p.remove_in_sgroups = true;
  p.show_warnings = true;
  p.remove_nonimplicit = true;
  p.update_explicit_count = true;
  p.sanitize = sanitize;
  return p;
}

SmilesError construction(errors::OperationError e) {
  return SmilesError::Construction{errors::Box<errors::OperationError>(std::move(e))};
}

// The aromatic ring count as the computed "numArom"; a count no Int can hold is refused, not wrapped.
Result<void, SmilesError> store_aromatic_count(model::PropertyStore& props, std::uint64_t count) {
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return fail(SmilesError::Sanitize{errors::Box<errors::SanitizeError>(errors::SanitizeError::Aromaticity{
        .stage = errors::SanitizeStage::SetAromaticity,
        .source = errors::AromaticityError::IntegerOverflow{.field = "source numArom int"}})});
  if (auto r = props.set_computed(model::PropertyText("numArom"),
                                  model::PropertyValue::of_int(static_cast<std::int32_t>(count)));
      !r)
    return fail(construction(errors::OperationError::InvalidProperty{std::move(r).error()}));
  return {};
}

}  // namespace

Result<Molecule, SmilesError> molecule_from_smiles(std::string_view text, const SmilesParseParams& params) {
  auto parsed = smiles::parse_smiles(text, params);
  if (!parsed) return fail(SmilesError::Parse{std::move(parsed).error()});

  smiles::ParsedMolecule& record = *parsed;
  std::optional<core::ValenceRows> valence;
  std::optional<core::SourceRingInfo> rings;
  bool sanitized = false;

  if (params.remove_hydrogens) {
    auto removed = core::remove_hydrogens_with_coordinates(std::move(record.topology), std::move(record.coordinates),
                                                           std::move(record.props),
                                                           reading_removal_params(params.sanitize), std::nullopt);
    if (!removed) return fail(SmilesError::Hydrogen{errors::Box<errors::HydrogenError>(std::move(removed).error())});
    record.topology = std::move(removed->topology);
    record.coordinates = std::move(removed->coordinates);
    record.props = std::move(removed->properties);
    valence = std::move(removed->valence);
    rings = std::move(removed->ring_info);
    sanitized = params.sanitize;
  } else if (params.sanitize) {
    auto outcome = core::sanitize_topology(record.topology, core::SanitizeOperations::all());
    if (!outcome) return fail(SmilesError::Sanitize{errors::Box<errors::SanitizeError>(std::move(outcome).error())});
    record.topology = std::move(outcome->topology);
    valence = outcome->checked_valences ? std::move(outcome->checked_valences) : std::move(outcome->lenient_valences);
    rings = std::move(outcome->ring_info);
    sanitized = true;
    if (auto r = record.props.clear_computed(); !r)
      return fail(construction(errors::OperationError::InvalidProperty{std::move(r).error()}));
    if (outcome->aromatic_ring_count) QM_TRY_VOID(store_aromatic_count(record.props, *outcome->aromatic_ring_count));
  }

  const model::CoordinateBlock& coords = record.coordinates;
  if (!coords.source_conformer_order && !coords.conformers_2d.empty() && !coords.conformers_3d.empty())
    return fail(SmilesError::Stereo{errors::SmilesStereoError::Coordinates{
        errors::CoordinatesError::MissingSourceConformerOrder{}}});
  std::optional<std::uint64_t> conformer_id;
  if (!coords.conformers_2d.empty()) {
    conformer_id = coords.conformers_2d.front().id;
  } else if (!coords.conformers_3d.empty()) {
    conformer_id = coords.conformers_3d.front().id;
  }

  auto finished = smiles::finalize_stereo(std::move(record), sanitized, params.remove_hydrogens, valence, rings,
                                          conformer_id);
  if (!finished) return fail(SmilesError::Stereo{std::move(finished).error()});

  PropertiesBlock properties;
  properties.name = std::move(finished->name);
  properties.props = std::move(finished->props);
  std::optional<ValenceAssignment> rows;
  if (valence) rows = ValenceAssignment{std::move(valence->explicit_valence), std::move(valence->implicit_hydrogens)};
  auto molecule = Molecule::from_reader_output(std::move(finished->topology), std::move(finished->coordinates),
                                               std::move(properties), std::move(rows), std::move(rings));
  if (!molecule) return fail(construction(std::move(molecule).error()));
  return *std::move(molecule);
}

}  // namespace quillmere::facade
