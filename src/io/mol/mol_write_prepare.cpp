// The write preparation: Kekule form, 2D layout, conformer choice, wedges and valence rows.
#include <algorithm>
#include <cmath>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/bond_stereo_code.hpp"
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

bool tetrahedral(types::ChiralTag t) noexcept {
  return t == types::ChiralTag::TetrahedralCw || t == types::ChiralTag::TetrahedralCcw;
}

// Centres whose drawn bonds cannot show their configuration: a phosphine or arsine with two heavy
// neighbours and one hydrogen leaves its hydrogen and its lone pair undrawn, and no reader places
// the two from two bonds. Nothing when there is none (nearly always: only a tag on an atom of two
// bonds is looked at further).
Result<std::vector<AtomId>, MolWriteError> centres_needing_their_hydrogen(
    const model::Topology& t, const std::optional<core::ValenceRows>& rows) {
  std::vector<AtomId> out;
  const auto two_bonded = [&](const model::Atom& a) {
    const unsigned z = a.element.atomic_number();
    return tetrahedral(a.properties.chiral_tag) && (z == 15 || z == 33) && t.neighbors(a.id).size() == 2;
  };
  if (std::ranges::none_of(t.atoms(), two_bonded)) return out;
  core::ValenceRows own;
  const core::ValenceRows* valence = rows && rows->implicit_hydrogens.size() == t.atom_count() ? &*rows : nullptr;
  if (valence == nullptr) {
    auto assigned = core::assign_valences_for_topology(t);
    if (!assigned) return fail(boxed<MolWriteError::Valence>(std::move(assigned).error()));
    own = *std::move(assigned);
    valence = &own;
  }
  for (const model::Atom& a : t.atoms()) {
    if (!two_bonded(a)) continue;
    const std::int32_t implicit = a.properties.no_implicit ? 0 : std::max(valence->implicit_hydrogens[index(a.id)], 0);
    if (a.properties.explicit_hydrogens + implicit == 1) out.push_back(a.id);
  }
  return out;
}

// The signed volume of three neighbours around a centre: negative where the tag reading them in
// this order is clockwise (as the tags from 3D coordinates read it).
double volume(const model::Point3D& c, const model::Point3D& a, const model::Point3D& b, const model::Point3D& d) {
  const double ax = a.x - c.x, ay = a.y - c.y, az = a.z - c.z;
  const double bx = b.x - c.x, by = b.y - c.y, bz = b.z - c.z;
  const double dx = d.x - c.x, dy = d.y - c.y, dz = d.z - c.z;
  return ax * (by * dz - bz * dy) - ay * (bx * dz - bz * dx) + az * (bx * dy - by * dx);
}

// Writes the hydrogen of each such centre as an atom of its own, after the other atoms, so that the
// centre's configuration can be drawn: in a 2D conformer the wedges then say it; in a 3D one the
// hydrogen is put on the side of the two neighbours' plane the tag asks for (the lone pair takes
// the other). The hydrogen follows its centre's neighbours, where the tag already reads it.
Result<void, MolWriteError> draw_centre_hydrogens(PreparedMolBlock& p, const std::optional<core::ValenceRows>& rows,
                                                  bool& added) {
  QM_TRY(const std::vector<AtomId> centres, centres_needing_their_hydrogen(*p.topology, rows));
  if (centres.empty()) return {};
  auto valence = core::assign_valences_for_topology(*p.topology);
  if (!valence) return fail(boxed<MolWriteError::Valence>(std::move(valence).error()));
  core::AddHsParams params{.add_coords = true, .only_on_atoms = centres};
  auto with_h = core::add_hydrogens(p.topology->clone(), *p.coordinates, p.props ? *p.props : model::PropertyStore{},
                                    params, std::nullopt, *std::move(valence));
  if (!with_h) return fail(MolWriteError(MolWriteError::Value{with_h.error().message()}));
  const model::Topology& t = with_h->topology;
  for (model::Conformer3D& conformer : with_h->coordinates.conformers_3d) {
    if (!conformer.is_3d) continue;
    for (AtomId centre : centres) {
      const auto row = t.neighbors(centre);
      if (row.size() != 3) continue;
      const std::size_t c = index(centre), n0 = index(row[0].neighbor), n1 = index(row[1].neighbor);
      const std::size_t h = index(row[2].neighbor);
      std::vector<model::Point3D>& xyz = conformer.coords;
      if (std::max({c, n0, n1, h}) >= xyz.size()) continue;
      const bool clockwise = t.atom(centre).properties.chiral_tag == types::ChiralTag::TetrahedralCw;
      if ((volume(xyz[c], xyz[n0], xyz[n1], xyz[h]) < 0) == clockwise) continue;
      // Mirrored through the plane of the centre and its two neighbours.
      const model::Point3D u{xyz[n0].x - xyz[c].x, xyz[n0].y - xyz[c].y, xyz[n0].z - xyz[c].z};
      const model::Point3D v{xyz[n1].x - xyz[c].x, xyz[n1].y - xyz[c].y, xyz[n1].z - xyz[c].z};
      model::Point3D n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
      const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (length == 0.0) continue;
      n = {n.x / length, n.y / length, n.z / length};
      const double along = (xyz[h].x - xyz[c].x) * n.x + (xyz[h].y - xyz[c].y) * n.y + (xyz[h].z - xyz[c].z) * n.z;
      xyz[h] = {xyz[h].x - 2 * along * n.x, xyz[h].y - 2 * along * n.y, xyz[h].z - 2 * along * n.z};
    }
  }
  p.topology = std::make_shared<const model::Topology>(std::move(with_h->topology));
  p.coordinates = std::make_shared<const model::CoordinateBlock>(std::move(with_h->coordinates));
  p.ring_state = nullptr;  // found for the atoms before the hydrogens
  added = true;
  return {};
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
  // And those the search passes over but a reader would still configure from the coordinates (an
  // isotope hydrogen's end, a dative bond's): crossed too, or they read back as E or Z.
  std::vector<std::uint8_t> unread = core::double_bonds_read_configured(t, p.valence_rows, p.rings);
  const auto cross_unread = [&] {
    if (unread.empty()) return;
    if (p.open_double_bonds.empty()) p.open_double_bonds.assign(t.bond_count(), 0);
    for (std::size_t i = 0; i < unread.size(); ++i)
      if (unread[i] != 0) p.open_double_bonds[i] = unread[i];
  };
  if (!crossed && frame == nullptr) {
    cross_unread();
    return {};
  }
  auto open = core::find_open_stereo(t, p.valence_rows, &p.rings, frame);
  if (!open) return fail(boxed<MolWriteError::Wedge>(std::move(open).error()));
  if (crossed) p.open_double_bonds = std::move(open->double_bonds);
  cross_unread();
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

  bool hydrogens_added = false;
  const bool drawn = !p.coordinates->conformers_2d.empty() || !p.coordinates->conformers_3d.empty();
  if (include_stereo && drawn && !p.query_graph && request.kind != Req::NoCoordinates) {
    QM_TRY_VOID(draw_centre_hydrogens(p, source.valence_rows, hydrogens_added));
  }
  if (hydrogens_added) kekule_valence.reset();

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

  if (source.valence_rows && !hydrogens_added) {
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
