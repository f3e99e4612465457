// The CX block of a written query graph: the CXSMILES block writer run over the graph's carrier
// molecule, with the conformer chosen by the query graph's own source order.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/atropisomer_wedging.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/smiles/cx_write.hpp"
#include "smarts_write_detail.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsWriteError;
using types::CoordinateDimension;

// The conformer the coordinates (and the wedges drawn from them) come from: the first of the kind
// the source order names first, or the only kind there is.
Result<smiles::CxCoordinateSelection, SmartsWriteError> choose_conformer(const model::QueryGraph& graph, bool& none) {
  none = false;
  const bool has_2d = !graph.conformers_2d.empty();
  const bool has_3d = !graph.conformers_3d.empty();
  if (!has_2d && !has_3d) {
    none = true;
    return smiles::CxCoordinateSelection::automatic();
  }
  if (!graph.source_conformer_order) {
    if (has_2d && has_3d) {
      return fail(SmartsWriteError::CxCoordinateSource{
          errors::CoordinatesError{errors::CoordinatesError::MissingSourceConformerOrder{}}});
    }
    return has_2d ? smiles::CxCoordinateSelection::two_d(graph.conformers_2d.front().id)
                  : smiles::CxCoordinateSelection::three_d(graph.conformers_3d.front().id);
  }
  const auto& order = *graph.source_conformer_order;
  if (order.empty()) return fail(SmartsWriteError::CxMissingConformer{});
  if (order.front() == CoordinateDimension::ThreeD) {
    if (!has_3d) return fail(SmartsWriteError::CxMissingConformer{});
    return smiles::CxCoordinateSelection::three_d(graph.conformers_3d.front().id);
  }
  if (!has_2d) return fail(SmartsWriteError::CxMissingConformer{});
  return smiles::CxCoordinateSelection::two_d(graph.conformers_2d.front().id);
}

// A failure of the shared CX block writer as the CXSMARTS writer's own kind: the checks of rows and
// properties, the rings and the coordinate text keep their meaning under the query's variants; what
// has no variant of its own stays inside `CanonicalTraversal`.
SmartsWriteError cx_block_error(errors::SmilesWriteError e) {
  using W = errors::SmilesWriteError;
  if (auto* v = e.get_if<W::WriterRings>()) return SmartsWriteError::CxRingInfo{std::move(*v->inner)};
  if (auto* v = e.get_if<W::CxAtomPropertyAtomOutOfRange>())
    return SmartsWriteError::CxSourceAtomOutOfRange{index(v->atom), v->atom_count};
  if (auto* v = e.get_if<W::CxZeroBondOutOfRange>())
    return SmartsWriteError::CxSourceBondOutOfRange{index(v->bond), v->bond_count};
  if (auto* v = e.get_if<W::CxTypedBondOutOfRange>())
    return SmartsWriteError::CxSourceBondOutOfRange{index(v->bond), v->bond_count};
  if (auto* v = e.get_if<W::WriterRequiredProperty>()) return SmartsWriteError::CxRequiredProperty{v->atom, v->source};
  if (auto* v = e.get_if<W::WriterPropertyList>()) {
    errors::MoleculePropertyError store = errors::MoleculePropertyError::EmptyKey{};
    if (auto* k = v->error.get_if<errors::AtomPropertyError::ComputedListKind>())
      store = errors::MoleculePropertyError::ComputedListKind{std::move(k->inner)};
    return SmartsWriteError::CxPropertyList{v->atom, std::move(store)};
  }
  if (auto* v = e.get_if<W::WriterProperty>()) return SmartsWriteError::Property{std::move(v->inner)};
  if (auto* v = e.get_if<W::WriterPropertyKind>()) return SmartsWriteError::PropertyValue{std::move(v->inner)};
  if (auto* v = e.get_if<W::MoleculeProperty>()) return SmartsWriteError::MoleculePropertyWrite{std::move(v->inner)};
  if (e.get_if<W::MissingCoordinateSelection>() != nullptr) return SmartsWriteError::CxMissingConformer{};
  if (e.get_if<W::Coordinates>() != nullptr || e.get_if<W::CxCoordinateAtomOutOfRange>() != nullptr)
    return SmartsWriteError::CxCoordinateOutput{errors::Box<errors::SmilesWriteError>(std::move(e))};
  return SmartsWriteError::CanonicalTraversal{errors::Box<errors::SmilesWriteError>(std::move(e))};
}

// A cis or trans double bond in a ring of eight or more is written against its reference atoms, one
// on each end that has other neighbours besides: the bond must have its two, and the atom order
// handed in must reach them. Checked before the wedges are chosen, whose step would refuse such a
// bond as an invalid topology.
Result<void, SmartsWriteError> check_ring_double_bond_references(const model::QueryGraph& graph,
                                                                 const core::SourceRingInfo& rings,
                                                                 std::span<const BondId> bond_order,
                                                                 std::uint64_t order_length) {
  if (!rings.initialized()) return {};
  for (BondId id : bond_order) {
    const model::Bond& b = graph.bonds[index(id)].bond;
    if (rings.min_bond_ring_size(index(id)) < 8) continue;
    if (b.order != types::BondOrder::Double && b.order != types::BondOrder::Aromatic) continue;
    if (b.stereo != types::BondStereo::Cis && b.stereo != types::BondStereo::Trans) continue;
    const std::array<AtomId, 2> ends{b.begin, b.end};
    for (std::uint64_t side = 0; side < 2; ++side) {
      if (graph.adjacency[index(ends[side])].size() < 3) continue;
      if (b.stereo_atoms().size() != 2) return fail(SmartsWriteError::CxRingStereoReferenceMissing{index(id), side});
      const std::uint64_t reference = index(b.stereo_atoms()[side]);
      if (reference >= order_length) return fail(SmartsWriteError::CxRingAtomOrderIndex{reference, order_length});
    }
  }
  return {};
}

// Without a conformer, a wedge next to an atropisomer axis is turned by the written order of the
// axis's carriers, so both ends of that axis need one: an end without is refused naming the axis.
Result<void, SmartsWriteError> check_atropisomer_wedge_carriers(const model::QueryGraph& graph,
                                                                const core::WedgeTable& wedges,
                                                                std::span<const BondId> bond_order) {
  const auto is_axis = [](const model::Bond& b) {
    return b.stereo == types::BondStereo::AtropCw || b.stereo == types::BondStereo::AtropCcw;
  };
  for (BondId id : bond_order) {
    const model::Bond& bond = graph.bonds[index(id)].bond;
    if (bond.order != types::BondOrder::Single && bond.order != types::BondOrder::Aromatic) continue;
    std::optional<types::BondDirection> direction = bond.direction;
    AtomId start = bond.begin;
    if (const auto it = wedges.find(id); it != wedges.end()) {
      if (const auto* centre = std::get_if<core::CenterWedge>(&it->second)) {
        direction = centre->direction;
        start = centre->center;
      } else {
        const auto& edit = std::get<core::BondEdit>(it->second);
        direction = edit.direction;
        start = edit.begin;
      }
    }
    if (direction != types::BondDirection::BeginWedge && direction != types::BondDirection::BeginDash) continue;
    for (const model::QueryNeighbor& n : graph.adjacency[index(start)]) {
      const model::Bond& axis = graph.bonds[n.second].bond;
      if (n.second == index(id) || !is_axis(axis)) continue;
      for (AtomId end : {axis.begin, axis.end}) {
        if (graph.adjacency[index(end)].size() < 2)
          return fail(SmartsWriteError::CxBondConfigAtropMissingCarriers{index(axis.id)});
      }
      break;  // the first axis at the start atom is the one the wedge is turned by
    }
  }
  return {};
}

}  // namespace

Result<std::string, SmartsWriteError> write_query_cx_extensions(model::QueryGraph& graph,
                                                                const std::vector<std::uint64_t>& atom_order,
                                                                const std::vector<std::uint64_t>& bond_order,
                                                                std::uint32_t fields,
                                                                std::span<const std::uint64_t> bond_numbers,
                                                                std::span<const std::uint64_t> bond_rows) {
  const std::uint64_t n = graph.atoms.size();
  const std::uint64_t nb = graph.bonds.size();
  if (!bond_numbers.empty() && bond_numbers.size() != bond_order.size())
    return fail(SmartsWriteError::CxRowCount{"bond number", bond_numbers.size()});
  if (!bond_rows.empty() && bond_rows.size() != bond_order.size())
    return fail(SmartsWriteError::CxRowCount{"bond row", bond_rows.size()});
  std::vector<AtomId> atoms;
  atoms.reserve(atom_order.size());
  for (std::uint64_t a : atom_order) {
    if (a >= n) return fail(SmartsWriteError::CxSourceAtomOutOfRange{a, n});
    atoms.push_back(AtomId{a});
  }
  std::vector<BondId> bonds;
  bonds.reserve(bond_order.size());
  for (std::uint64_t b : bond_order) {
    if (b >= nb) return fail(SmartsWriteError::CxSourceBondOutOfRange{b, nb});
    bonds.push_back(BondId{b});
  }

  smiles::CxCoordinateSelection selection = smiles::CxCoordinateSelection::automatic();
  if ((fields & smiles::cx_fields::k_coords) != 0) {
    bool none = false;
    QM_TRY(selection, choose_conformer(graph, none));
    if (none) fields &= ~smiles::cx_fields::k_coords;
  }

  // The wedges come from the query graph itself, with its own ring state: the picker may turn the
  // graph's atropisomer bonds, which the carrier below then carries. With atropisomer wedges alone
  // only the axes are wedged, by the query graph's own atropisomer picker.
  const bool bond_cfg = (fields & smiles::cx_fields::k_bond_cfg) != 0;
  const bool atropisomer_only = !bond_cfg && (fields & smiles::cx_fields::k_bond_atropisomer) != 0;
  std::optional<core::WedgeChoice> wedges;
  bool has_conformer = false;
  if (bond_cfg || atropisomer_only) {
    auto rings = core::query_ring_info(graph);
    if (!rings) return fail(SmartsWriteError::CxRingInfo{std::move(rings).error()});
    const model::Conformer2D* two_d = nullptr;
    const model::Conformer3D* three_d = nullptr;
    if ((fields & smiles::cx_fields::k_coords) != 0) {
      using Kind = smiles::CxCoordinateSelection::Kind;
      if (selection.kind == Kind::TwoD) {
        for (const model::Conformer2D& c : graph.conformers_2d) {
          if (c.id != selection.id) continue;
          two_d = &c;
          break;
        }
      } else if (selection.kind == Kind::ThreeD) {
        for (const model::Conformer3D& c : graph.conformers_3d) {
          if (c.id != selection.id) continue;
          three_d = &c;
          break;
        }
      }
    }
    has_conformer = two_d != nullptr || three_d != nullptr;
    // The coordinate text comes before the wedges in the block, so a conformer too short for the
    // atoms fails as that text does, before any wedge is chosen from it.
    if (has_conformer) {
      const std::uint64_t rows = two_d != nullptr ? two_d->coords.size() : three_d->coords.size();
      for (AtomId a : atoms) {
        if (index(a) < rows) continue;
        return fail(SmartsWriteError::CxCoordinateOutput{
            errors::Box<errors::SmilesWriteError>(errors::SmilesWriteError::CxCoordinateAtomOutOfRange{a, rows})});
      }
    }
    if (bond_cfg) QM_TRY_VOID(check_ring_double_bond_references(graph, *rings, bonds, atom_order.size()));
    const smiles::CxWedgeConformer read_back = smiles::cx_wedge_conformer(two_d, three_d);
    const core::StereoCoordinateKind kind = two_d     ? core::StereoCoordinateKind::TwoD
                                            : three_d ? core::StereoCoordinateKind::ThreeD
                                                      : core::StereoCoordinateKind::None;
    const core::StereoConformerView* view = read_back.view ? &*read_back.view : nullptr;
    if (bond_cfg) {
      auto chosen = core::wedge_query_bonds(graph, *rings, kind, view);
      if (!chosen)
        return fail(SmartsWriteError::CxWedge{errors::Box<errors::StereoRankError>(std::move(chosen).error())});
      chosen->rings = *std::move(rings);
      wedges = *std::move(chosen);
    } else {
      core::WedgeChoice choice;
      auto marked = core::choose_query_atropisomer_wedges(graph, *rings, kind, view, choice.skipped, choice.wedges);
      if (!marked)
        return fail(SmartsWriteError::CxStereoGroup{errors::Box<errors::AtropisomerError>(std::move(marked).error())});
      choice.rings = *std::move(rings);
      wedges = std::move(choice);
    }
    if (!has_conformer) QM_TRY_VOID(check_atropisomer_wedge_carriers(graph, wedges->wedges, bonds));
  }

  // A bond without a wedge of its own is marked from the Mol file's bond configuration; a value
  // there that is no unsigned number fails naming the bond (the block writer below would only say
  // that some number did not read).
  if (bond_cfg) {
    for (BondId b : bonds) {
      const model::Bond& bond = graph.bonds[index(b)].bond;
      if (bond.order != types::BondOrder::Single && bond.order != types::BondOrder::Aromatic) continue;
      std::optional<types::BondDirection> direction = bond.direction;
      if (const auto it = wedges->wedges.find(b); it != wedges->wedges.end()) {
        if (const auto* centre = std::get_if<core::CenterWedge>(&it->second); centre && centre->direction)
          direction = centre->direction;
      }
      if (direction == types::BondDirection::BeginWedge || direction == types::BondDirection::BeginDash ||
          direction == types::BondDirection::Unknown)
        continue;
      const model::PropertyValue* cfg = bond.properties().get(model::keys::k_mol_file_bond_cfg);
      if (cfg == nullptr) continue;
      if (auto read = model::property_value_to_u32(*cfg); !read) {
        return fail(SmartsWriteError::CxBondPropertyUInt{index(b), std::string(model::keys::k_mol_file_bond_cfg),
                                                         std::move(read).error()});
      }
    }
  }

  // The stereo groups are collected from the query graph itself: a member outside it fails as the
  // collection, before the carrier that takes them is built.
  if ((fields & smiles::cx_fields::k_enhanced_stereo) != 0) {
    for (const model::StereoGroup& group : graph.stereo_groups) {
      for (AtomId a : group.atoms) {
        if (index(a) >= n)
          return fail(SmartsWriteError::CxStereoGroup{
              errors::Box<errors::AtropisomerError>(errors::AtropisomerError::StereoGroupAtomOutOfRange{a, n})});
      }
      for (BondId b : group.bonds) {
        if (index(b) >= nb)
          return fail(SmartsWriteError::CxStereoGroup{
              errors::Box<errors::AtropisomerError>(errors::AtropisomerError::StereoGroupBondOutOfRange{b, nb})});
        const model::Bond& bond = graph.bonds[index(b)].bond;
        for (AtomId end : {bond.begin, bond.end}) {
          if (index(end) >= n)
            return fail(SmartsWriteError::CxStereoGroup{
                errors::Box<errors::AtropisomerError>(errors::AtropisomerError::StereoGroupAtomOutOfRange{end, n})});
        }
      }
    }
  }

  QM_TRY(const model::Topology carrier, smarts_write::carrier_of(graph, true));
  if ((fields & smiles::cx_fields::k_radicals) != 0) {
    // The radical field knows one, two and three electrons; other counts are left out, said once each.
    std::vector<std::uint8_t> unsupported;
    for (AtomId a : atoms) {
      const std::uint8_t r = graph.atoms[index(a)].properties.radical_electrons;
      if (r > 3 && std::find(unsupported.begin(), unsupported.end(), r) == unsupported.end()) unsupported.push_back(r);
    }
    std::sort(unsupported.begin(), unsupported.end());
    for (std::uint8_t r : unsupported) {
      platform::warn("unsupported number of radical electrons " + std::to_string(r));
    }
  }

  model::CoordinateBlock coordinates;
  if ((fields & smiles::cx_fields::k_coords) != 0) {
    coordinates.conformers_2d = graph.conformers_2d;
    coordinates.conformers_3d = graph.conformers_3d;
  }
  // The substance groups are the block's last fields and follow the query's own rules, so they are
  // written here rather than by the molecule block writer.
  const std::uint32_t group_bits = fields & (smiles::cx_fields::k_sgroups | smiles::cx_fields::k_polymer);
  auto block = smiles::write_cx_block(
      core::MoleculeRef{.topology = carrier, .properties = graph.props, .coordinates = coordinates},
      fields & ~group_bits, atoms, bonds, nullptr, selection, wedges ? &*wedges : nullptr, bond_numbers);
  if (!block) return fail(cx_block_error(std::move(block).error()));
  std::string text = block->empty() ? std::string("|") : block->substr(0, block->size() - 1);
  if (group_bits != 0) {
    QM_TRY_VOID(smarts_write::append_query_substance_groups(text, graph, atom_order, bond_order, bond_rows,
                                                            (group_bits & smiles::cx_fields::k_sgroups) != 0,
                                                            (group_bits & smiles::cx_fields::k_polymer) != 0));
  }
  if (auto removed = graph.props.remove("_cxsmilesOutputIndex"); !removed)
    return fail(SmartsWriteError::MoleculePropertyWrite{std::move(removed).error()});
  if (text.size() == 1) return std::string();
  text += '|';
  return text;
}

}  // namespace quillmere::search
