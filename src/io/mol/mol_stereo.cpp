// Stereo and clean-up stage of Mol block post-processing, in its fixed order of steps.
#include "mol/mol_stereo.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/double_bond_stereo.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/core/stereo/wedge_chirality.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/thread_scratch.hpp"

namespace quillmere::io::detail {

namespace {

template <class T>
errors::Box<T> boxed(T value) {
  return errors::Box<T>(std::move(value));
}

template <class E>
SGroupPropertyError stage_failure(E e) {
  return SGroupPropertyError::Processing{MolPostError{std::move(e)}};
}

// The points of `c` at z = 0, into `points` (emptied first).
void flat_points(const model::Conformer2D& c, std::vector<model::Point3D>& points) {
  points.clear();
  points.reserve(c.coords.size());
  for (const model::Point2D& p : c.coords) points.push_back({p.x, p.y, 0.0});
}

// Chiral tags from the wedges of the first conformer, replacing those the atoms have.
Result<void, SGroupPropertyError> tags_from_wedges(model::Topology& topology, std::span<const model::Point3D> points,
                                                   std::uint64_t conformer_id) {
  auto r = core::assign_chiral_tags_from_wedges(topology, points, conformer_id, true);
  if (r) return {};
  core::WedgeChiralityError e = std::move(r).error();
  if (auto* valence = std::get_if<errors::ValenceError>(&e.failure))
    return fail(
        stage_failure(MolPostError::BondDirectionStereo{errors::ValenceStateError::Valence{std::move(*valence)}}));
  return fail(stage_failure(
      MolPostError::BondDirectionStereo{errors::ValenceStateError::InvalidState{std::get<std::string>(e.failure)}}));
}

// Step 2: stereo that only the first conformer tells.
Result<void, SGroupPropertyError> stereo_from_coordinates(model::Topology& topology,
                                                          const model::CoordinateBlock& coords, bool wedge_bonds_seen) {
  core::StereoCoordinateKind kind = core::StereoCoordinateKind::TwoD;
  core::StereoConformerView view;
  if (!coords.conformers_3d.empty()) {
    const model::Conformer3D& first = coords.conformers_3d.front();
    kind = core::StereoCoordinateKind::ThreeD;
    view = core::StereoConformerView::of(first);
    if (first.is_3d) {
      auto rows = core::assign_valences(core::ValenceGraph(topology), true);
      if (!rows) return fail(stage_failure(MolPostError::Valence{std::move(rows).error()}));
      auto tagged = core::assign_chiral_tags_from_structure(topology, coords.conformers_3d, *rows, -1, true);
      if (!tagged) return fail(stage_failure(MolPostError::Stereo{boxed(std::move(tagged).error())}));
      topology = std::move(tagged->topology);
    } else if (wedge_bonds_seen) {
      QM_TRY_VOID(tags_from_wedges(topology, first.coords, first.id));
    }
  } else if (!coords.conformers_2d.empty()) {
    const model::Conformer2D& first = coords.conformers_2d.front();
    view = core::StereoConformerView::of(first);
    if (wedge_bonds_seen) {
      const platform::ThreadScratch<std::vector<model::Point3D>> points(first.coords.size() > platform::k_kept_atoms);
      flat_points(first, *points);
      QM_TRY_VOID(tags_from_wedges(topology, *points, first.id));
    }
  } else {
    return {};
  }
  auto found = core::detect_atropisomer_chirality(topology, kind, &view);
  if (!found) return fail(stage_failure(MolPostError::Atropisomer{boxed(std::move(found).error())}));
  if (auto applied = core::apply_atropisomer_perception(topology, *found); !applied)
    return fail(stage_failure(MolPostError::Topology{std::move(applied).error()}));
  return {};
}

// Whether steps 2 and 3 would leave the rows as they are: a drawing (or a 3D block not flagged as
// such) that marks no bond with a direction of any kind, as most records do, holds no wedge to read
// tags from, no atropisomer axis for a flat conformer to show, and no direction or wavy bond to
// clear. A conformer with a row count of its own is left to step 2, which reports it.
bool directionless_drawing(const model::Topology& topology, const model::CoordinateBlock& coords,
                           bool wedge_bonds_seen) noexcept {
  if (wedge_bonds_seen) return false;
  if (!coords.conformers_3d.empty()) {
    const model::Conformer3D& first = coords.conformers_3d.front();
    if (first.is_3d || first.coords.size() != topology.atom_count()) return false;
  } else if (!coords.conformers_2d.empty() && coords.conformers_2d.front().coords.size() != topology.atom_count()) {
    return false;
  }
  return std::ranges::all_of(topology.bonds(),
                             [](const model::Bond& b) { return b.direction == types::BondDirection::None; });
}

// Step 3: single bonds lose their directions; a wavy one is remembered as "_UnknownStereo".
Result<model::Topology, SGroupPropertyError> clear_single_bond_flags(model::Topology&& topology) {
  auto cleared = core::clear_single_bond_directions(std::move(topology), false);
  if (cleared) return *std::move(cleared);
  errors::StereoGroupOpError e = std::move(cleared).error();
  if (auto* p = e.get_if<errors::StereoGroupOpError::BondProperty>()) {
    return fail(stage_failure(MolPostError::DoubleBondStereo{boxed(errors::DoubleBondStereoError(
        errors::DoubleBondStereoError::BondValue{model::to_bond_property_error(p->inner)}))}));
  }
  if (auto* t = e.get_if<errors::StereoGroupOpError::InvalidTopology>()) {
    return fail(stage_failure(MolPostError::DoubleBondStereo{
        boxed(errors::DoubleBondStereoError(errors::DoubleBondStereoError::InvalidTopology{t->inner}))}));
  }
  return fail(stage_failure(MolPostError::Topology{errors::TopologyError::AdjacencyMismatch{}}));
}

// A wavy bond from a centre to a hydrogen goes with the hydrogen when hydrogens are removed: the
// centre keeps the mark as "_UnknownStereo" of its own, so that the closing step still sees its
// configuration marked unknown (and leaves a cage it belongs to without one).
Result<void, SGroupPropertyError> keep_wavy_marks_of_hydrogens(model::Topology& topology) {
  for (std::uint64_t i = 0; i < topology.bond_count(); ++i) {
    const model::Bond& b = topology.bond(BondId{i});
    if (b.order != types::BondOrder::Single || topology.atom(b.end).element.atomic_number() != 1 ||
        topology.atom(b.begin).element.atomic_number() == 1)
      continue;
    // An unreadable value marks nothing.
    if (const auto wavy = core::read_unknown_stereo_property(b.properties(), std::nullopt, b.id); !wavy || !*wavy)
      continue;
    const AtomId centre = b.begin;
    model::PropertyStore& props = topology.mutable_atom_field(centre, &model::AtomProperties::props);
    if (auto r = props.insert(types::PropertyText(model::keys::k_unknown_stereo), model::PropertyValue::of_int(1)); !r)
      return fail(stage_failure(MolPostError::AtomProperty{model::to_atom_property_error(std::move(r).error())}));
  }
  return {};
}

Result<model::QueryGraph::Rows, SGroupPropertyError> map_rows(const QueryRowsView& rows,
                                                              const model::Topology& topology,
                                                              const model::IndexRemap& remap) {
  auto mapped = model::QueryGraph::remap(rows.atoms, rows.bonds, topology, remap, {}, {});
  if (!mapped) return fail(stage_failure(MolPostError::QueryState{std::move(mapped).error()}));
  return *std::move(mapped);
}

// The closing step's failures as the post-processing names them.
SGroupPropertyError closing_failure(core::ClosingStereoError e) {
  return std::visit(
      [](auto&& inner) -> SGroupPropertyError {
        using E = std::decay_t<decltype(inner)>;
        if constexpr (std::is_same_v<E, errors::ValenceError>)
          return stage_failure(MolPostError::Valence{std::move(inner)});
        else if constexpr (std::is_same_v<E, errors::RingError>)
          return stage_failure(MolPostError::Rings{std::move(inner)});
        else if constexpr (std::is_same_v<E, errors::StereoPerceptionError>)
          return stage_failure(MolPostError::LegacyStereo{boxed(std::move(inner))});
        else
          return stage_failure(MolPostError::MoleculeProperty{std::move(inner)});
      },
      std::move(e));
}

}  // namespace

bool fits_ring_search(const core::SourceRingInfo* rings, const model::Topology& topology) noexcept {
  return rings != nullptr && rings->initialized() && rings->find_type() == core::RingFindType::SymmetricSssr &&
         rings->atom_members().row_count() == topology.atom_count() &&
         rings->bond_members().row_count() == topology.bond_count();
}

Result<void, MolPostError> detect_molfile_bond_stereo(model::Topology& topology,
                                                      const model::CoordinateBlock& coordinates,
                                                      model::PropertyStore& props, const core::SourceRingInfo* found,
                                                      std::optional<core::SearchedRings>* searched) {
  if (coordinates.conformers_2d.empty() && coordinates.conformers_3d.empty()) return {};
  std::optional<core::SourceRingInfo> fresh;
  bool fits = fits_ring_search(found, topology);
  if (!fits) {
    auto rings = core::compute_ring_info_for_topology(topology, false);
    if (!rings) return fail(MolPostError::Rings{std::move(rings).error()});
    // The search is kept with the rows it was searched on, for a later search to check against; it
    // is kept exactly when it fits them.
    if (searched != nullptr) *searched = core::SearchedRings::of(std::move(*rings), topology);
    if (searched != nullptr && *searched) {
      found = &(*searched)->rings();
      fits = true;
    } else {
      fits = fits_ring_search(&*rings, topology);
      fresh = *std::move(rings);
      found = &*fresh;
    }
  }
  // Most records hold no double bond the detection looks at closely, and it hands their rows back as
  // they are: the conformer is not built for them. Rings or a conformer that do not fit the rows are
  // left to the detection, which reports them.
  const std::uint64_t conformer_rows = !coordinates.conformers_3d.empty()
                                           ? coordinates.conformers_3d.front().coords.size()
                                           : coordinates.conformers_2d.front().coords.size();
  if (fits && conformer_rows == topology.atom_count() && !core::has_bond_stereo_candidate(topology, *found)) return {};
  // A 2D conformer is read as a flat 3D one, whose points the thread keeps for the next record (the
  // conformer's other fields are never set, so they stay as a fresh one's).
  const model::Conformer3D* conformer = nullptr;
  std::optional<platform::ThreadScratch<model::Conformer3D>> flat;
  if (!coordinates.conformers_3d.empty()) {
    conformer = &coordinates.conformers_3d.front();
  } else {
    const model::Conformer2D& first = coordinates.conformers_2d.front();
    flat.emplace(first.coords.size() > platform::k_kept_atoms);
    (*flat)->id = first.id;
    flat_points(first, (*flat)->coords);
    conformer = &**flat;
  }
  auto detected = core::detect_bond_stereochemistry(std::move(topology), *found, conformer);
  if (!detected) return fail(MolPostError::DoubleBondStereo{boxed(std::move(detected).error())});
  topology = std::move(detected->topology);
  if (detected->detection.stereo_any_marked) {
    if (auto r =
            props.insert(types::PropertyText(model::keys::k_needs_detect_bond_stereo), model::PropertyValue::of_int(1));
        !r)
      return fail(MolPostError::MoleculeProperty{std::move(r).error()});
  }
  return {};
}

Result<FinishedStereo, SGroupPropertyError> finish_molfile_stereo(
    model::Topology& topology, model::CoordinateBlock& coordinates, model::PropertyStore& props, bool wedge_bonds_seen,
    const MolPostOptions& options, std::optional<QueryRowsView> query, core::ReadDerived& derived) {
  // Found here into the caller's own place, so that it is not moved out of a result.
  derived.valence.reset();
  derived.rings.reset();
  // Only query rows are mapped through the stage; a plain read makes no map.
  model::IndexRemap remap;
  if (query) remap = model::IndexRemap::identity(topology.atom_count(), topology.bond_count());
  if (!directionless_drawing(topology, coordinates, wedge_bonds_seen)) {
    QM_TRY_VOID(stereo_from_coordinates(topology, coordinates, wedge_bonds_seen));
    QM_TRY(topology, clear_single_bond_flags(std::move(topology)));
  }

  const auto bond_stereo = [&](const core::SourceRingInfo* rings,
                               std::optional<core::SearchedRings>* searched) -> Result<void, SGroupPropertyError> {
    if (auto detected = detect_molfile_bond_stereo(topology, coordinates, props, rings, searched); !detected)
      return fail(SGroupPropertyError::Processing{std::move(detected).error()});
    return {};
  };
  FinishedStereo out;
  if (!options.sanitize) {
    QM_TRY_VOID(bond_stereo(nullptr, nullptr));
    if (query) {
      QM_TRY(out.query, map_rows(*query, topology, remap));
    }
    return out;
  }
  // What the clean-up alone did, for the removal's sanitize to pass over: only bond directions
  // change between them (the stereo detection writes nothing else).
  std::optional<core::CleanedRows> cleaned_rows;
  if (options.remove_hydrogens && !query) {
    // The clean-up alone, ahead of the removal's own sanitize: only its topology is kept.
    core::CleanedRows done;
    auto cleaned = core::sanitize_cleanup_only(std::move(topology), done);
    if (!cleaned) return fail(stage_failure(MolPostError::Sanitize{boxed(std::move(cleaned).error())}));
    topology = *std::move(cleaned);
    cleaned_rows = done;
  } else {
    std::optional<core::SanitizeQueryState> sanitize_view;
    if (query) sanitize_view = core::SanitizeQueryState{query->atoms, query->bonds};
    const core::SanitizeOperations operations = options.remove_hydrogens
                                                    ? core::SanitizeOperations::none() | errors::SanitizeStage::Cleanup
                                                    : core::SanitizeOperations::all();
    auto sanitized = core::sanitize_topology(std::move(topology), operations, sanitize_view);
    if (!sanitized) return fail(stage_failure(MolPostError::Sanitize{boxed(std::move(sanitized).error())}));
    topology = std::move(sanitized->topology);
    // The last sanitize's strict valence rows and ring state are those of the rows the closing step
    // perceives (neither the bond stereo detection nor the query mapping changes an order, an atom or
    // a bond), so they are handed over instead of being found again. Rings of any other search than
    // the closing step's own are left to it.
    if (!options.remove_hydrogens) {
      derived.valence = std::move(sanitized->checked_valences);
      derived.rings = std::move(sanitized->ring_info);
    }
  }
  // Without query rows or hydrogen atoms the removal removes nothing, and its sanitize searches the
  // detection's graph again unless its clean-ups change it: it takes the detection's rings instead.
  // The detection searches the rows the clean-up alone left and then writes bond directions and
  // stereo only, as `CleanedRows` allows.
  std::optional<core::SearchedRings> searched;
  const bool hydrogen_free = options.remove_hydrogens && !query && !core::has_hydrogen_atom(topology);
  QM_ASSERT(!hydrogen_free || cleaned_rows.has_value());
  QM_TRY_VOID(bond_stereo(derived.rings ? &*derived.rings : nullptr, hydrogen_free ? &searched : nullptr));
  if (hydrogen_free) {
    auto kept = core::remove_hydrogens_from_hydrogen_free(topology, coordinates, props, core::RemoveHsParams{},
                                                          std::move(searched), cleaned_rows);
    if (!kept) return fail(stage_failure(MolPostError::Hydrogen{boxed(std::move(kept).error())}));
    derived.valence = std::move(kept->valence);
    derived.rings = std::move(kept->ring_info);
  } else if (options.remove_hydrogens) {
    QM_TRY_VOID(keep_wavy_marks_of_hydrogens(topology));
    std::optional<core::HydrogenQueryState> removal_view;
    if (query) removal_view = core::HydrogenQueryState{query->atoms, query->bonds};
    auto removed = query
                       ? core::remove_hydrogens_with_coordinates(std::move(topology), std::move(coordinates),
                                                                 std::move(props), core::RemoveHsParams{}, removal_view)
                       : core::remove_hydrogens_unmapped(std::move(topology), std::move(coordinates), std::move(props),
                                                         core::RemoveHsParams{});
    if (!removed) return fail(stage_failure(MolPostError::Hydrogen{boxed(std::move(removed).error())}));
    topology = std::move(removed->topology);
    coordinates = std::move(removed->coordinates);
    props = std::move(removed->properties);
    remap = std::move(removed->remap);
    // SD property lists of the file's rows follow it.
    if (!remap.atom_new_to_old.empty()) out.removed_hydrogens = remap;
    // The removal sanitizes what it leaves (its default parameters ask for it).
    derived.valence = std::move(removed->valence);
    derived.rings = std::move(removed->ring_info);
  }
  if (!fits_ring_search(derived.rings ? &*derived.rings : nullptr, topology)) derived.rings.reset();
  std::optional<model::QueryGraph::Rows> mapped;
  if (query) {
    QM_TRY(mapped, map_rows(*query, topology, remap));
  }

  std::optional<core::QueryStateView> stereo_view;
  if (mapped) stereo_view = core::QueryStateView{mapped->atoms, mapped->bonds};
  // Closed where the rows are: the stage hands back its caller's own.
  if (auto closed = core::close_read_stereo_in_place(
          topology, props, derived.valence, derived.rings,
          core::ClosingStereo{
              .strict_valence = true, .ring_search = core::ClosingRingSearch::SmallestRings, .query = stereo_view});
      !closed)
    return fail(closing_failure(std::move(closed).error()));

  // A double bond of a ring of eight or more left open by the block (marked "either", as the
  // writers mark every open one against the drawing) reads as the same bond reads from SMILES, with
  // no stereo: as "either" it would be written "ctu" in CXSMILES, which the SMILES bond is not.
  if (!mapped && derived.rings && derived.rings->initialized() &&
      derived.rings->bond_members().row_count() == topology.bond_count()) {
    for (const model::Bond& b : topology.bonds()) {
      if (b.order == types::BondOrder::Double && b.stereo == types::BondStereo::Any &&
          derived.rings->min_bond_ring_size(index(b.id)) >= 8)
        topology.clear_bond_stereo(b.id);
    }
  }
  if (mapped) {
    const model::IndexRemap same = model::IndexRemap::identity(topology.atom_count(), topology.bond_count());
    const QueryRowsView rows{mapped->atoms, mapped->bonds};
    QM_TRY(out.query, map_rows(rows, topology, same));
  }
  return out;
}

}  // namespace quillmere::io::detail
