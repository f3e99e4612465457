// The write preparation: Kekule form, 2D layout, conformer choice, wedges and valence rows.
#include <algorithm>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"
#include "quillmere/io/mol_write.hpp"

#include "quillmere/io/mol_write_lines.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::io {
namespace {

using mol_write_detail::boxed;

using types::BondOrder;
using types::CoordinateDimension;
using Req = CoordinateRequest::Kind;

struct Selection {
  const model::Conformer2D* two_d = nullptr;
  const model::Conformer3D* three_d = nullptr;
};

Result<Selection, MolWriteError> select_conformer(const model::CoordinateBlock& c, const CoordinateRequest& r) {
  const std::uint64_t n2 = c.conformers_2d.size();
  const std::uint64_t n3 = c.conformers_3d.size();
  const auto missing = [](CoordinateDimension d, std::uint64_t id) {
    return fail(MolWriteError(MolWriteError::MissingCoordinate{d, id}));
  };
  const auto ambiguous = [](std::uint64_t a, std::uint64_t b) {
    return fail(MolWriteError(MolWriteError::AmbiguousCoordinates{a, b}));
  };
  switch (r.kind) {
    case Req::NoCoordinates:
      return Selection{};
    case Req::Auto:
      if (n2 == 0 && n3 == 0) return Selection{};
      if (n2 == 0 && n3 == 1) return Selection{nullptr, &c.conformers_3d[0]};
      if (n2 == 1 && n3 == 0) return Selection{&c.conformers_2d[0], nullptr};
      return ambiguous(n2, n3);
    case Req::TwoD:
      if (r.has_id) {
        for (const model::Conformer2D& k : c.conformers_2d) {
          if (k.id == r.id) return Selection{&k, nullptr};
        }
        return missing(CoordinateDimension::TwoD, r.id);
      }
      if (n2 == 0) return missing(CoordinateDimension::TwoD, 0);
      if (n2 == 1) return Selection{&c.conformers_2d[0], nullptr};
      return ambiguous(n2, 0);
    case Req::ThreeD:
      if (r.has_id) {
        for (const model::Conformer3D& k : c.conformers_3d) {
          if (k.id == r.id) return Selection{nullptr, &k};
        }
        return missing(CoordinateDimension::ThreeD, r.id);
      }
      if (n3 == 0) return missing(CoordinateDimension::ThreeD, 0);
      if (n3 == 1) return Selection{nullptr, &c.conformers_3d[0]};
      return ambiguous(0, n3);
  }
  return Selection{};
}

// What the block must say is open: double-bond candidates left unspecified get the crossed mark only
// when the search finds them (ranks the molecule may lack cannot tell), and beside a 3D frame, from
// which a reader takes a configuration, centres left open get a wavy bond.
Result<void, MolWriteError> mark_open_stereo(PreparedMolBlock& p, core::StereoCoordinateKind kind,
                                             const std::optional<core::StereoConformerView>& view) {
  const model::Topology& t = *p.topology;
  const core::BondStereoContext context{t, p.valence_rows, p.rings, kind, view ? &*view : nullptr};
  bool crossed = false;
  for (const model::Bond& b : t.bonds()) {
    if (b.order != BondOrder::Double || b.stereo != types::BondStereo::None) continue;
    auto code = core::choose_bond_stereo_code(context, b.id, nullptr, false);
    if (!code) return fail(boxed<MolWriteError::Wedge>(std::move(code).error()));
    if (code->code == 3) {
      crossed = true;
      break;
    }
  }
  const model::Conformer3D* frame = nullptr;
  if (kind == core::StereoCoordinateKind::ThreeD && p.is_3d) {
    for (const model::Conformer3D& c : p.coordinates->conformers_3d)
      if (c.id == p.conformer_id) frame = &c;
  }
  if (!crossed && frame == nullptr) return {};
  auto open = core::find_open_stereo(t, p.valence_rows, &p.rings, frame);
  if (!open) return fail(boxed<MolWriteError::Wedge>(std::move(open).error()));
  if (crossed) p.open_double_bonds = std::move(open->double_bonds);
  if (auto marked = core::mark_open_centres(t, p.rings, open->centres, p.wedges); !marked)
    return fail(boxed<MolWriteError::Wedge>(std::move(marked).error()));
  return {};
}

}  // namespace

CoordinateRequest coordinate_request_from_params(const MolBlockWriteParams& params) noexcept {
  if (!params.include_coordinates) return {Req::NoCoordinates, false, 0};
  const MolCoordinateSelection s = params.coordinate_selection.value_or(MolCoordinateSelection{});
  switch (s.kind) {
    case MolCoordinateSelection::Kind::Auto:
      return {params.force_2d ? Req::TwoD : Req::Auto, false, 0};
    case MolCoordinateSelection::Kind::TwoD:
      return {Req::TwoD, true, s.id};
    case MolCoordinateSelection::Kind::ThreeD:
      return {Req::ThreeD, true, s.id};
  }
  return {};
}

Result<std::string_view, MolWriteError> element_symbol(std::uint32_t atomic_number) {
  if (atomic_number >= types::k_element_count) {
    return fail(MolWriteError(MolWriteError::Value{"Atomic number not found"}));
  }
  return types::k_element_symbols[atomic_number];
}

Result<PreparedMolBlock, MolWriteError> prepare_mol_block(const MolBlockSource& source, bool include_stereo,
                                                          bool kekulize, const CoordinateRequest& request,
                                                          Layout2D layout) {
  PreparedMolBlock p;
  const model::Topology& src = *source.topology;
  for (const model::Bond& b : src.bonds()) {
    if (b.is_aromatic || b.order == BondOrder::Aromatic) p.aromatic_source_bonds.push_back(index(b.id));
  }
  p.topology = source.topology;
  p.coordinates = source.coordinates;
  p.name = source.name;
  p.props = source.props;
  p.ring_state = source.ring_state;
  p.query_graph = source.query_graph;
  p.notes = source.notes;

  std::optional<core::ValenceRows> kekule_valence;
  // Without an aromatic atom or bond the Kekule form is the topology itself.
  const bool has_aromatic =
      !p.aromatic_source_bonds.empty() ||
      std::ranges::any_of(src.atoms(), [](const model::Atom& a) { return a.properties.is_aromatic; });
  if (kekulize && src.bond_count() > 0 && (has_aromatic || p.query_graph)) {
    core::KekuleQueryState query_rows;
    const core::KekuleQueryState* query = nullptr;
    if (p.query_graph) {
      auto checked = model::checked_query_state(p.query_graph->atoms, p.query_graph->bonds, src);
      if (!checked) return fail(MolWriteError(MolWriteError::QueryState{std::move(checked).error()}));
      query_rows = {p.query_graph->atoms, p.query_graph->bonds};
      query = &query_rows;
    }
    // The molecule's own ring state spares the Kekule step its ring search.
    const core::SourceRingInfo* rings = p.ring_state != nullptr && p.ring_state->initialized() ? p.ring_state : nullptr;
    auto kekule = core::kekulize_with_state(
        src, core::KekulizeParams{.mark_atoms_bonds = true, .canonical = true, .max_backtracks = 100}, query, rings,
        source.valence_rows ? &*source.valence_rows : nullptr);
    if (!kekule) return fail(boxed<MolWriteError::Kekulize>(std::move(kekule).error()));
    p.topology = std::make_shared<const model::Topology>(std::move(kekule->topology));
    // The Kekule step assigns the valences of the form it made; they are the rows of step 7.
    if (!source.valence_rows && kekule->explicit_valence && kekule->implicit_hydrogens) {
      kekule_valence = core::ValenceRows{*std::move(kekule->explicit_valence), *std::move(kekule->implicit_hydrogens)};
    }
  }

  const bool no_conformers = p.coordinates->conformers_2d.empty() && p.coordinates->conformers_3d.empty();
  if (include_stereo && no_conformers && layout != nullptr &&
      (request.kind == Req::Auto || (request.kind == Req::TwoD && !request.has_id))) {
    auto laid_out = layout(*p.topology, *p.props);
    if (!laid_out) return fail(boxed<MolWriteError::Depict>(std::move(laid_out).error()));
    auto coords = std::make_shared<model::CoordinateBlock>(*p.coordinates);
    coords->push_source_order(CoordinateDimension::TwoD);
    coords->conformers_2d.push_back(*std::move(laid_out));
    p.coordinates = std::move(coords);
  }

  QM_TRY(const Selection sel, select_conformer(*p.coordinates, request));
  std::optional<core::StereoConformerView> view;
  core::StereoCoordinateKind kind = core::StereoCoordinateKind::None;
  if (sel.two_d != nullptr) {
    p.coordinate_dimension = CoordinateDimension::TwoD;
    p.conformer_id = sel.two_d->id;
    std::vector<model::Point3D>& pts = p.points.emplace();
    pts.reserve(sel.two_d->coords.size());
    for (const model::Point2D& q : sel.two_d->coords) pts.push_back({q.x, q.y, 0.0});
    view = core::StereoConformerView::of(*sel.two_d);
    kind = core::StereoCoordinateKind::TwoD;
  } else if (sel.three_d != nullptr) {
    p.coordinate_dimension = CoordinateDimension::ThreeD;
    p.conformer_id = sel.three_d->id;
    p.is_3d = sel.three_d->is_3d;
    p.points = sel.three_d->coords;
    view = core::StereoConformerView::of(*sel.three_d);
    kind = core::StereoCoordinateKind::ThreeD;
  }

  auto choice = core::wedge_mol_bonds(*p.topology, p.ring_state, kind, view ? &*view : nullptr);
  if (!choice) return fail(boxed<MolWriteError::Wedge>(std::move(choice).error()));
  p.wedges = std::move(choice->wedges);
  if (choice->rings) {
    p.rings = *std::move(choice->rings);
  } else if (p.ring_state != nullptr && p.ring_state->initialized()) {
    p.rings = *p.ring_state;  // the Kekule form keeps the graph, so the source's rings still hold
  } else {
    auto rings = core::find_ring_info_for_topology(*p.topology);
    if (!rings)
      return fail(boxed<MolWriteError::Wedge>(
          errors::StereoRankError(errors::StereoRankError::RingFinding{std::move(rings).error()})));
    p.rings = *std::move(rings);
  }

  if (source.valence_rows) {
    p.valence_rows = *source.valence_rows;
  } else if (kekule_valence && kekule_valence->explicit_valence.size() == p.topology->atom_count()) {
    p.valence_rows = *std::move(kekule_valence);
  } else {
    auto rows = core::assign_valences_for_topology(*p.topology);
    if (!rows) return fail(boxed<MolWriteError::Valence>(std::move(rows).error()));
    p.valence_rows = *std::move(rows);
  }
  if (p.query_graph == nullptr) QM_TRY_VOID(mark_open_stereo(p, kind, view));
  return p;
}

}  // namespace quillmere::io
