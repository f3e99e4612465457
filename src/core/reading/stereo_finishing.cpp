#include "quillmere/core/reading/read_pipeline.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {
namespace {

using errors::DoubleBondStereoError;
using errors::SmilesStereoError;
using types::ChiralTag;

constexpr std::string_view k_needs_bond_stereo = model::keys::k_needs_detect_bond_stereo;
constexpr std::string_view k_stereochem_done = model::keys::k_stereochem_done;

// The direction clearing reports its own error type; what it can raise maps onto the double-bond
// stereo error that the detection shares.
DoubleBondStereoError as_direction_error(errors::StereoGroupOpError e) {
  using errors::StereoGroupOpError;
  if (auto* v = e.get_if<StereoGroupOpError::InvalidTopology>())
    return DoubleBondStereoError::InvalidTopology{std::move(v->inner)};
  if (auto* v = e.get_if<StereoGroupOpError::BondProperty>()) {
    if (auto* k = v->inner.get_if<errors::MoleculePropertyError::ComputedListKind>())
      return DoubleBondStereoError::BondValue{errors::BondPropertyError::ComputedListKind{std::move(k->inner)}};
    return DoubleBondStereoError::BondValue{errors::BondPropertyError::EmptyPropertyKey{}};
  }
  // Group-reference failures belong to group editing, which direction clearing never does.
  QM_ASSERT(false);
  return DoubleBondStereoError::RingInfoNotInitialized{};
}

Result<model::Topology, SmilesStereoError> clear_directions(const model::Topology& topology, bool only_wedge_flags) {
  auto cleared = clear_single_bond_directions(topology, only_wedge_flags);
  if (!cleared)
    return fail(SmilesStereoError::Directions{
        errors::Box<DoubleBondStereoError>(as_direction_error(std::move(cleared).error()))});
  return *std::move(cleared);
}

Result<void, SmilesStereoError> check_ring_rows(const model::Topology& topology, const SourceRingInfo& rings) {
  if (rings.atom_members().row_count() != topology.atom_count())
    return fail(SmilesStereoError::RingRows{
        .field = "atom", .actual = rings.atom_members().row_count(), .expected = topology.atom_count()});
  if (rings.bond_members().row_count() != topology.bond_count())
    return fail(SmilesStereoError::RingRows{
        .field = "bond", .actual = rings.bond_members().row_count(), .expected = topology.bond_count()});
  return {};
}

// Double-bond stereo from the directions, or from the selected conformer's coordinates.
Result<void, SmilesStereoError> detect_double_bonds(ReadRecord& molecule, std::optional<SourceRingInfo>& rings,
                                                    std::optional<std::uint64_t> conformer_id) {
  if (!rings || !rings->initialized() || rings->find_type() != RingFindType::SymmetricSssr) {
    auto fresh = compute_ring_info_with_properties(molecule.topology, std::move(molecule.props));
    if (!fresh) return fail(SmilesStereoError::Rings{std::move(fresh).error()});
    molecule.props = std::move(fresh->second);
    rings = std::move(fresh->first);
  }
  QM_TRY_VOID(check_ring_rows(molecule.topology, *rings));

  std::optional<model::Conformer3D> flat;  // a drawing seen as a 3D conformer in the plane z = 0
  const model::Conformer3D* conformer = nullptr;
  if (conformer_id) {
    for (const model::Conformer2D& c : molecule.coordinates.conformers_2d)
      if (c.id == *conformer_id) {
        flat.emplace();
        flat->id = c.id;
        flat->coords.reserve(c.coords.size());
        for (const model::Point2D& p : c.coords) flat->coords.push_back({p.x, p.y, 0.0});
        conformer = &*flat;
        break;
      }
    if (!conformer)
      for (const model::Conformer3D& c : molecule.coordinates.conformers_3d)
        if (c.id == *conformer_id) {
          conformer = &c;
          break;
        }
    if (!conformer) return fail(SmilesStereoError::SelectedConformerMissing{.id = *conformer_id});
    QM_TRY(molecule.topology, clear_directions(molecule.topology, false));
  }
  auto detected = detect_bond_stereochemistry(std::move(molecule.topology), *rings, conformer);
  if (!detected)
    return fail(SmilesStereoError::Directions{errors::Box<DoubleBondStereoError>(std::move(detected).error())});
  molecule.topology = std::move(detected->topology);
  return {};
}

}  // namespace

Result<void, SmilesStereoError> finalize_stereo_in_place(ReadRecord& molecule, bool sanitized, bool hydrogens_removed,
                                                         std::optional<ValenceRows>& valence,
                                                         std::optional<SourceRingInfo>& rings,
                                                         std::optional<std::uint64_t> conformer_id) {
  if (!sanitized && !hydrogens_removed) {
    QM_TRY(molecule.topology, clear_directions(molecule.topology, true));
    return {};
  }
  if (molecule.props.get(k_needs_bond_stereo)) QM_TRY_VOID(detect_double_bonds(molecule, rings, conformer_id));
  if (auto r = molecule.props.remove(k_needs_bond_stereo); !r)
    return fail(SmilesStereoError::Properties{std::move(r).error()});

  // Slots handed in by the earlier steps must fit the topology before the closing step trusts them.
  const model::Topology& topology = molecule.topology;
  const std::uint64_t n = topology.atom_count();
  if (valence) {
    if (valence->explicit_valence.size() != n)
      return fail(SmilesStereoError::ValenceRows{
          .field = "explicit_valence", .actual = valence->explicit_valence.size(), .expected = n});
    if (valence->implicit_hydrogens.size() != valence->explicit_valence.size())
      return fail(SmilesStereoError::ValenceRows{
          .field = "implicit_hydrogens", .actual = valence->implicit_hydrogens.size(), .expected = n});
  }
  if (rings && rings->initialized() && rings->find_type() != RingFindType::Unknown)
    QM_TRY_VOID(check_ring_rows(topology, *rings));

  auto closed =
      close_read_stereo_in_place(molecule.topology, molecule.props, valence, rings,
                                 ClosingStereo{.strict_valence = false, .ring_search = ClosingRingSearch::GraphCycles});
  if (!closed) {
    return fail(std::visit(
        [](auto&& e) -> SmilesStereoError {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, errors::ValenceError>)
            return SmilesStereoError::Valence{std::move(e)};
          else if constexpr (std::is_same_v<E, errors::RingError>)
            return SmilesStereoError::Rings{std::move(e)};
          else if constexpr (std::is_same_v<E, errors::StereoPerceptionError>)
            return SmilesStereoError::Assignment{errors::Box<errors::StereoPerceptionError>(std::move(e))};
          else
            return SmilesStereoError::Properties{std::move(e)};
        },
        std::move(closed).error()));
  }
  return {};
}

Result<ReadRecord, SmilesStereoError> finalize_stereo(ReadRecord molecule, bool sanitized, bool hydrogens_removed,
                                                      std::optional<ValenceRows>& valence,
                                                      std::optional<SourceRingInfo>& rings,
                                                      std::optional<std::uint64_t> conformer_id) {
  QM_TRY_VOID(finalize_stereo_in_place(molecule, sanitized, hydrogens_removed, valence, rings, conformer_id));
  return molecule;
}

Result<model::Topology, ClosingStereoError> close_read_stereo(model::Topology topology, model::PropertyStore& props,
                                                              std::optional<ValenceRows>& valence,
                                                              std::optional<SourceRingInfo>& rings,
                                                              const ClosingStereo& how) {
  QM_TRY_VOID(close_read_stereo_in_place(topology, props, valence, rings, how));
  return topology;
}

Result<void, ClosingStereoError> close_read_stereo_in_place(model::Topology& topology, model::PropertyStore& props,
                                                            std::optional<ValenceRows>& valence,
                                                            std::optional<SourceRingInfo>& rings,
                                                            const ClosingStereo& how) {
  const std::uint64_t n = topology.atom_count();
  // What was handed over is used only when it fits this topology; otherwise it is computed afresh.
  if (!valence || valence->explicit_valence.size() != n || valence->implicit_hydrogens.size() != n) {
    auto fresh = assign_valences_with_mode(topology, how.strict_valence);
    if (!fresh) return fail(ClosingStereoError(std::move(fresh).error()));
    valence = *std::move(fresh);
  }
  if (!rings || !rings->initialized() || rings->find_type() == RingFindType::Unknown ||
      rings->atom_members().row_count() != n || rings->bond_members().row_count() != topology.bond_count()) {
    auto fresh = how.ring_search == ClosingRingSearch::GraphCycles ? ring_info_for_validated_graph(topology)
                                                                   : compute_ring_info_for_topology(topology, false);
    if (!fresh) return fail(ClosingStereoError(std::move(fresh).error()));
    rings = *std::move(fresh);
  }

  // Atoms whose bracket hydrogen the perception may turn implicit, if their tag goes.
  std::vector<AtomId> candidates;
  bool any_tetrahedral = false;
  for (const model::Atom& atom : topology.atoms()) {
    const auto& p = atom.properties;
    if (p.chiral_tag != ChiralTag::TetrahedralCw && p.chiral_tag != ChiralTag::TetrahedralCcw) continue;
    any_tetrahedral = true;
    if (p.explicit_hydrogens == 1 && p.formal_charge == 0 && !p.is_aromatic) candidates.push_back(atom.id);
  }

  // A cage's bridgeheads have one configuration between them: those left unmarked beside a marked one
  // take the configuration it gives them, as if written, so that every spelling reads as one molecule.
  // A member the record marks unknown (a wavy bond) leaves the whole cage unknown. The couplings hang
  // on the graph, its hydrogens and its rings, not on the tags, and the perception drops no bracket
  // hydrogen before its last clean-up: the completion and every clean-up find them once between them.
  // A cage is open only beside a tagged member: most molecules read have no tag at all.
  KnownCouplings couplings;
  if (any_tetrahedral)
    for (const auto& [a, tag] : cage_members_left_open(topology, valence->implicit_hydrogens, *rings, true, &couplings))
      topology.mutable_atom_field(a, &model::AtomProperties::chiral_tag) = tag;

  // The forced assignment (cleaning and flagging) on the topology where it is.
  std::optional<SourceRingInfo> ring_cache;
  if (auto perceived =
          assign_stereochemistry_legacy(topology, *valence, *rings, how.query, true, true, ring_cache, &couplings);
      !perceived)
    return fail(ClosingStereoError(std::move(perceived).error()));

  const ValenceGraph graph(topology);
  for (AtomId a : candidates) {
    if (topology.atom(a).properties.explicit_hydrogens != 0) continue;
    AtomValence slot{};
    auto v = compute_atom_valence(graph, a, slot, false);
    if (!v) return fail(ClosingStereoError(std::move(v).error()));
    valence->explicit_valence[index(a)] = v->explicit_valence;
    valence->implicit_hydrogens[index(a)] = v->implicit_hydrogens;
  }

  if (auto r = props.set_computed(types::PropertyText(k_stereochem_done), model::PropertyValue::of_int(1)); !r)
    return fail(ClosingStereoError(std::move(r).error()));
  return {};
}

Result<void, errors::MoleculePropertyError> mark_needs_bond_stereo(model::PropertyStore& props) {
  return props.insert(types::PropertyText(k_needs_bond_stereo), model::PropertyValue::of_int(1));
}

}  // namespace quillmere::core
