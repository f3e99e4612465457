#include "quillmere/core/reading/read_pipeline.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {

RemoveHsParams reading_removal_params(bool sanitize) {
  RemoveHsParams p;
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

Result<ReadingStepsOutput, ReadingStepError> remove_hydrogens_or_sanitize(ReadRecord& record, bool sanitize,
                                                                          bool remove_hydrogens) {
  return remove_hydrogens_or_sanitize(record, ReadingSteps{.sanitize = sanitize,
                                                           .remove_hydrogens = remove_hydrogens,
                                                           .removal = reading_removal_params(sanitize),
                                                           .store_aromatic_count = true});
}

Result<ReadingStepsOutput, ReadingStepError> remove_hydrogens_or_sanitize(ReadRecord& record, const ReadingSteps& steps) {
  ReadingStepsOutput out;
  if (steps.remove_hydrogens) {
    RemoveHsParams removal = steps.removal;
    removal.sanitize = steps.sanitize;
    auto removed = remove_hydrogens_with_coordinates(std::move(record.topology), std::move(record.coordinates),
                                                     std::move(record.props), removal, std::nullopt);
    if (!removed) return fail(ReadingStepError(std::move(removed).error()));
    record.topology = std::move(removed->topology);
    record.coordinates = std::move(removed->coordinates);
    record.props = std::move(removed->properties);
    out.valence = std::move(removed->valence);
    out.rings = std::move(removed->ring_info);
    out.sanitized = steps.sanitize;
    return out;
  }
  if (!steps.sanitize) return out;

  // A failed read drops the record, so the driver works on its topology instead of a copy.
  auto outcome = sanitize_topology(std::move(record.topology), SanitizeOperations::all());
  if (!outcome) return fail(ReadingStepError(std::move(outcome).error()));
  record.topology = std::move(outcome->topology);
  out.valence = outcome->checked_valences ? std::move(outcome->checked_valences) : std::move(outcome->lenient_valences);
  out.rings = std::move(outcome->ring_info);
  out.sanitized = true;
  if (!steps.store_aromatic_count) return out;
  if (auto r = record.props.clear_computed(); !r) return fail(ReadingStepError(std::move(r).error()));
  if (outcome->aromatic_ring_count) {
    const std::uint64_t count = *outcome->aromatic_ring_count;
    // A count no Int can hold is refused rather than wrapped.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(ReadingStepError(errors::SanitizeError::Aromaticity{
          .stage = errors::SanitizeStage::SetAromaticity,
          .source = errors::AromaticityError::IntegerOverflow{.field = "source numArom int"}}));
    if (auto r = record.props.set_computed(model::PropertyText(model::keys::k_num_arom),
                                           model::PropertyValue::of_int(static_cast<std::int32_t>(count)));
        !r)
      return fail(ReadingStepError(std::move(r).error()));
  }
  return out;
}

namespace {

[[nodiscard]] bool has_written_single_marks(const model::Topology& t) noexcept {
  for (const model::Bond& bond : t.bonds()) {
    if (!bond.properties.empty() && bond.properties.get(model::keys::k_written_single) != nullptr) return true;
  }
  return false;
}

// The SMILES reader's marks of bonds written "-" at a dummy are for the Kekule step only. Found
// through the read-only rows: taking a bond to change it clears the topology's validation mark.
void drop_written_single_marks(model::Topology& t) {
  for (const model::Bond& bond : t.bonds()) {
    if (bond.properties.empty() || bond.properties.get(model::keys::k_written_single) == nullptr) continue;
    auto removed = t.mutable_bond(bond.id).properties.remove(model::keys::k_written_single);
    QM_ASSERT(removed.has_value());  // the key is not empty
  }
}

}  // namespace

Result<FinishedRead, ReadFinishingError> finish_read_record(ReadRecord record, const ReadFinishing& how) {
  // Where the marked bonds, kept single, leave no Kekule form (or the read fails for another
  // reason), the text reads as it did before they were kept single. Only a sanitized read has them.
  const bool marked = how.sanitize && has_written_single_marks(record.topology);
  std::optional<ReadRecord> unmarked;
  if (marked) {
    unmarked = ReadRecord{.topology = record.topology.clone(),
                          .coordinates = record.coordinates,
                          .props = record.props,
                          .name = record.name};
    drop_written_single_marks(unmarked->topology);
  }
  auto steps = remove_hydrogens_or_sanitize(record, how.sanitize, how.remove_hydrogens);
  if (!steps && unmarked) {
    record = std::move(*unmarked);
    steps = remove_hydrogens_or_sanitize(record, how.sanitize, how.remove_hydrogens);
  }
  if (!steps) {
    return fail(std::visit([](auto&& e) { return ReadFinishingError{.step = std::move(e)}; }, std::move(steps).error()));
  }
  if (marked) drop_written_single_marks(record.topology);
  std::optional<std::uint64_t> conformer_id = how.given_conformer;
  if (how.conformer_rule == StereoConformerRule::FirstStored) {
    const model::CoordinateBlock& coords = record.coordinates;
    if (!coords.source_conformer_order && !coords.conformers_2d.empty() && !coords.conformers_3d.empty())
      return fail(ReadFinishingError{.step = errors::SmilesStereoError::Coordinates{
                                         errors::CoordinatesError::MissingSourceConformerOrder{}}});
    conformer_id.reset();
    if (!coords.conformers_2d.empty()) {
      conformer_id = coords.conformers_2d.front().id;
    } else if (!coords.conformers_3d.empty()) {
      conformer_id = coords.conformers_3d.front().id;
    }
  }
  FinishedRead out{.record = {}, .valence = std::move(steps->valence), .rings = std::move(steps->rings)};
  auto finished = finalize_stereo(std::move(record), steps->sanitized, how.remove_hydrogens, out.valence, out.rings,
                                  conformer_id);
  if (!finished) return fail(ReadFinishingError{.step = std::move(finished).error()});
  out.record = *std::move(finished);
  return out;
}

}  // namespace quillmere::core
