// CXSMILES writing: the block of CX records after a SMILES text, for a whole molecule on a working
// copy or for a written fragment read in place.
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/cx_write.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cx_write_detail.hpp"
#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/core/stereo/atropisomer_wedging.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"
#include "quillmere/core/stereo/wedge_state.hpp"
#include "quillmere/smiles/cx_writer.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using namespace cx_fields;

// The conformer the coordinate record is written from; none when `Auto` finds no conformer.
struct SelectedConformer {
  const model::Conformer2D* two_d = nullptr;
  const model::Conformer3D* three_d = nullptr;
  [[nodiscard]] bool present() const noexcept { return two_d || three_d; }
  [[nodiscard]] core::StereoCoordinateKind kind() const noexcept {
    if (two_d) return core::StereoCoordinateKind::TwoD;
    if (three_d) return core::StereoCoordinateKind::ThreeD;
    return core::StereoCoordinateKind::None;
  }
};

Result<SelectedConformer, SmilesWriteError> select_conformer(const model::CoordinateBlock& block,
                                                             const CxCoordinateSelection& selection) {
  using Kind = CxCoordinateSelection::Kind;
  const std::size_t n2 = block.conformers_2d.size();
  const std::size_t n3 = block.conformers_3d.size();
  switch (selection.kind) {
    case Kind::Auto:
      if (n2 == 0 && n3 == 0) return SelectedConformer{};
      if (n2 == 1 && n3 == 0) return SelectedConformer{.two_d = &block.conformers_2d[0]};
      if (n3 == 1 && n2 == 0) return SelectedConformer{.three_d = &block.conformers_3d[0]};
      return fail(SmilesWriteError::AmbiguousCoordinateSelection{n2, n3});
    case Kind::TwoD:
      for (const model::Conformer2D& c : block.conformers_2d)
        if (c.id == selection.id) return SelectedConformer{.two_d = &c};
      break;
    case Kind::ThreeD:
      for (const model::Conformer3D& c : block.conformers_3d)
        if (c.id == selection.id) return SelectedConformer{.three_d = &c};
      break;
  }
  return fail(SmilesWriteError::MissingCoordinateSelection{debug_form(selection)});
}

// How far inside its neighbours' tetrahedron a moved centre stands: every three of its neighbours
// span twice the volume below which a reader of the frame takes them for flat.
constexpr double k_clearance = 0.2;

model::Point3D as_read(const model::Point3D& p) {
  return {cx_coordinate_as_read(p.x), cx_coordinate_as_read(p.y), cx_coordinate_as_read(p.z)};
}

// Every atom's tag and permutation as a reader of the molecule's own order takes them from `frame`;
// none when the frame gives none.
std::optional<std::vector<std::pair<types::ChiralTag, std::optional<std::uint32_t>>>> tags_read_from(
    const model::Topology& topology, const core::ValenceRows& rows, const model::Conformer3D& frame) {
  auto read = core::assign_chiral_tags_from_structure(topology, std::span(&frame, 1), rows, -1, true);
  if (!read) return std::nullopt;
  std::vector<std::pair<types::ChiralTag, std::optional<std::uint32_t>>> out;
  for (const model::Atom& a : read->topology.atoms())
    out.emplace_back(a.properties.chiral_tag, a.properties.chiral_permutation());
  return out;
}

// The coordinate block with the 3D frame the text writes, where that frame leaves a marked centre
// outside its neighbours' tetrahedron, with that centre moved inside. A reader takes such a
// centre's tag from the three neighbours it numbers first, and the text numbers the atoms anew: the
// aziridine fused trans on a tetralin, whose ring carbon an embedding leaves 0.05 beyond the face of
// its hydrogen, nitrogen and aryl carbon, read back as another molecule whenever the text named
// those three first. Moved inside, the centre reads alike in every order, as it reads in the
// molecule's own; a move that would change what that order reads of any atom is not made. None
// when nothing moves.
std::optional<model::CoordinateBlock> frame_read_alike(const model::Topology& topology,
                                                       const model::CoordinateBlock& block, std::uint32_t fields,
                                                       const CxCoordinateSelection& selection) {
  const auto tetrahedral = [](const model::Atom& a) {
    const types::ChiralTag tag = a.properties.chiral_tag;
    return tag == types::ChiralTag::TetrahedralCw || tag == types::ChiralTag::TetrahedralCcw;
  };
  // Most frames written carry no marked centre: nothing is copied or rounded for them.
  if (!(fields & k_coords) || std::ranges::none_of(topology.atoms(), tetrahedral)) return std::nullopt;
  const auto selected = select_conformer(block, selection);
  if (!selected || selected->three_d == nullptr || !selected->three_d->is_3d) return std::nullopt;
  model::Conformer3D frame = *selected->three_d;
  if (frame.coords.size() != topology.atom_count()) return std::nullopt;
  for (model::Point3D& p : frame.coords) p = as_read(p);
  std::vector<AtomId> outside;
  for (const model::Atom& a : topology.atoms())
    if (tetrahedral(a) && !core::tetrahedral_tags_in_other_orders(topology, frame.coords, a.id).empty())
      outside.push_back(a.id);
  if (outside.empty()) return std::nullopt;
  const auto rows = core::assign_valences_for_topology(topology);
  if (!rows) return std::nullopt;
  const auto before = tags_read_from(topology, *rows, frame);
  if (!before) return std::nullopt;
  std::vector<AtomId> moved;
  for (AtomId a : outside) {
    const auto point = core::point_read_alike_in_every_order(topology, frame.coords, a, k_clearance);
    if (!point) continue;
    model::Conformer3D trial = frame;
    trial.coords[index(a)] = as_read(*point);
    if (!core::tetrahedral_tags_in_other_orders(topology, trial.coords, a).empty() ||
        tags_read_from(topology, *rows, trial) != before)
      continue;
    frame = std::move(trial);
    moved.push_back(a);
  }
  if (moved.empty()) return std::nullopt;
  model::CoordinateBlock out = block;
  model::Conformer3D& written =
      out.conformers_3d[static_cast<std::size_t>(selected->three_d - block.conformers_3d.data())];
  for (AtomId a : moved) written.coords[index(a)] = frame.coords[index(a)];
  return out;
}

// `view` with another coordinate block.
core::MoleculeRef with_coordinates(const core::MoleculeRef& view, const model::CoordinateBlock& block) {
  return {view.topology, view.properties, view.rings,           view.valence,
          block,         view.name,       view.sdf_data_fields, view.sdf_property_lists};
}

// The chosen marks as wedge codes with their start atoms: a centre's wedge or hash from the drawing
// (none without one), an edited bond's own direction from its begin atom.
Result<CxWedgeMap, SmilesWriteError> wedge_codes(const model::Topology& topology, const core::WedgeTable& table,
                                                 core::StereoCoordinateKind kind,
                                                 const core::StereoConformerView* conformer) {
  CxWedgeMap out;
  for (const auto& [bond, entry] : table) {
    std::uint8_t code = 0;
    AtomId start{};
    if (const auto* centre = std::get_if<core::CenterWedge>(&entry)) {
      auto dir = core::center_wedge_direction(topology, bond, *centre, kind, conformer);
      if (!dir) return fail(SmilesWriteError::WriterStereo{dir.error().message()});
      code = detail::wedge_code(*dir);
      start = centre->center;
    } else {
      const auto& edit = std::get<core::BondEdit>(entry);
      code = detail::wedge_code(edit.direction);
      start = edit.begin;
    }
    if (code != 0) out.insert_or_assign(bond, CxChosenWedge{code, start});
  }
  return out;
}

// The wedges are chosen for the centres as the text gives them: a relative centre written as the
// mirror image of its tag is drawn so too, else the reader, which keeps the text's tag, gets the
// other configuration for the same points and the text would not read back to itself.
void turn_mirrored_centres(model::Topology& topology, std::span<const AtomId> mirrored) {
  for (AtomId a : mirrored) {
    types::ChiralTag& tag = topology.mutable_atom_field(a, &model::AtomProperties::chiral_tag);
    if (tag == types::ChiralTag::TetrahedralCw) {
      tag = types::ChiralTag::TetrahedralCcw;
    } else if (tag == types::ChiralTag::TetrahedralCcw) {
      tag = types::ChiralTag::TetrahedralCw;
    }
  }
}

// Appends a record after "," unless the block holds only its opening "|".
void append_record(std::string& block, std::string_view record) {
  if (record.empty()) return;
  if (block.size() > 1) block += ',';
  block += record;
}

// One key per atom for what the block writes of it (label, Mol-file value, radicals, atom
// properties, coordinates, the substance groups, link nodes and wavy marks that name it), in the
// order of the texts; none when no atom has any. Ranking orders otherwise equal atoms by it, so
// the block reads back onto the atoms it was written for. A field that fails to write gives no
// keys: the block writer reports it in its turn. The enhanced-stereo groups that name an atom add
// their kind and, with `stereo_groups` (a fragment, whose ranking leaves the groups out), their
// number, else their size.
std::vector<std::uint32_t> written_atom_keys(const core::MoleculeRef& record, std::uint32_t fields,
                                             const CxCoordinateSelection& selection, bool stereo_groups) {
  const model::Topology& topology = record.topology;
  const std::uint64_t n = topology.atom_count();
  SelectedConformer conformer;
  if (fields & k_coords) {
    if (auto c = select_conformer(record.coordinates, selection)) conformer = *c;
  }
  std::vector<std::string> texts(n);
  bool any = false;
  for (std::uint64_t i = 0; i < n; ++i) {
    const AtomId one[1] = {AtomId{i}};
    std::string& key = texts[i];
    const auto add = [&key, &any](Result<std::string, SmilesWriteError> r) {
      if (!r) return false;
      any = any || !r->empty();
      key += *r;
      key += '\n';
      return true;
    };
    bool ok = true;
    if (fields & k_atom_labels) ok = ok && add(write_cx_atom_labels(topology, one));
    if (fields & k_molfile_values) ok = ok && add(write_cx_molfile_values(topology, one));
    if (fields & k_radicals) ok = ok && add(write_cx_radicals(topology, one));
    if (fields & k_atom_props) ok = ok && add(write_cx_atom_properties(topology, one));
    if (conformer.two_d) ok = ok && add(write_cx_atom_values(*conformer.two_d, one));
    if (conformer.three_d) ok = ok && add(write_cx_atom_values(*conformer.three_d, one));
    if (!ok) return {};
  }
  // A group names its atoms by position, in its stored order: each member notes the group's place
  // among the written groups (data groups, then polymer groups, each in stored order) and its own
  // place in the group's list, both of which reading keeps. Without the member's place, members the
  // graph cannot tell apart would be written in the order the atoms happened to be stored, and each
  // reading would list them the other way round.
  std::vector<std::string> notes(n);
  std::uint64_t place = 0;
  const auto note_groups = [&](bool data) {
    for (const model::SubstanceGroup& g : topology.substance_groups()) {
      bool written = false;
      if (data) {
        auto d = sgroup_is_data_group(g);
        if (!d) return false;
        written = *d;
      } else {
        auto c = polymer_sgroup_type_code(g);
        if (!c) return false;
        written = c->has_value();
      }
      if (!written) continue;
      for (std::size_t k = 0; k < g.atoms.size(); ++k) {
        const std::uint64_t a = index(g.atoms[k]);
        if (a >= n) continue;
        notes[a] += 'g' + std::to_string(place) + '.' + std::to_string(k) + ';';
        any = true;
      }
      ++place;
    }
    return true;
  };
  if ((fields & k_sgroups) && !note_groups(true)) return {};
  if ((fields & k_polymer) && !note_groups(false)) return {};
  // Link nodes ("min max 2 link outer link outer", atoms from 1, nodes split by "|"): the link atom
  // and its outer atoms note the repeat counts, which is what the record says of them.
  if (fields & k_linknodes) {
    if (const model::PropertyValue* v = record.properties.get(model::keys::k_mol_link_nodes)) {
      const std::string text = core::format_property_value(*v);
      std::size_t start = 0;
      while (start <= text.size()) {
        const std::size_t end = std::min(text.find('|', start), text.size());
        std::vector<std::uint64_t> values;
        std::size_t p = start;
        while (p < end) {
          while (p < end && text[p] == ' ') ++p;
          std::uint64_t x = 0;
          const auto [stop, ec] = std::from_chars(text.data() + p, text.data() + end, x);
          if (ec != std::errc{}) break;
          values.push_back(x);
          p = static_cast<std::size_t>(stop - text.data());
        }
        if (values.size() >= 7) {
          const std::string counts = std::to_string(values[0]) + '.' + std::to_string(values[1]) + ';';
          for (std::size_t k : {std::size_t{3}, std::size_t{4}, std::size_t{6}}) {
            if (values[k] == 0 || values[k] > n) continue;
            notes[values[k] - 1] += (k == 3 ? "n" : "o") + counts;
            any = true;
          }
        }
        start = end + 1;
      }
    }
  }
  // A wavy mark read from the source is written back on its bond from its begin atom: both ends
  // note their side of it, so that atoms ranking cannot otherwise tell apart (a ring's) do not let
  // the mark move to another bond between writes.
  if (fields & k_bond_cfg) {
    for (const model::Bond& b : topology.bonds()) {
      if (b.order != types::BondOrder::Single && b.order != types::BondOrder::Aromatic) continue;
      const model::PropertyValue* v = b.properties().get(model::keys::k_mol_file_bond_cfg);
      if (v == nullptr) continue;
      auto cfg = core::property_value_to_u32(*v);
      if (!cfg || *cfg != 2) continue;
      notes[index(b.begin)] += "wb;";
      notes[index(b.end)] += "we;";
      any = true;
    }
  }
  if (fields & k_enhanced_stereo) {
    // The whole molecule's ranking reads the groups itself, but only as far as which kind of group
    // holds an atom and which centres the others hold: members of groups of one kind over atoms it
    // cannot tell apart would change places between writes. The group's size tells them apart
    // wherever it can (the number written for a group follows from where its members are written).
    for (const model::StereoGroup& g : topology.stereo_groups()) {
      const std::string note = 's' + std::to_string(static_cast<int>(g.kind)) + '.' +
                               std::to_string(stereo_groups ? std::uint64_t{g.write_id} : g.atoms.size()) + ';';
      for (AtomId a : g.atoms) {
        if (index(a) >= n) continue;
        notes[index(a)] += note;
        any = true;
      }
    }
  }
  if (!any) return {};
  // Group, link-node and wavy-bond members sort before the other atoms (their notes open with a byte below
  // the others' first), then field texts in byte order: an atom without data before one with it.
  for (std::uint64_t i = 0; i < n; ++i) {
    texts[i] = (notes[i].empty() ? std::string("\x02") : '\x01' + notes[i] + '\x02') + texts[i];
  }
  std::vector<std::string> distinct = texts;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::uint32_t> keys(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    keys[i] =
        static_cast<std::uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), texts[i]) - distinct.begin());
  }
  return keys;
}

}  // namespace

std::string debug_form(const CxCoordinateSelection& selection) {
  switch (selection.kind) {
    case CxCoordinateSelection::Kind::Auto:
      return "Auto";
    case CxCoordinateSelection::Kind::TwoD:
      return "TwoD { id: " + std::to_string(selection.id) + " }";
    case CxCoordinateSelection::Kind::ThreeD:
      return "ThreeD { id: " + std::to_string(selection.id) + " }";
  }
  return "Auto";
}

CxWedgeConformer cx_wedge_conformer(const model::Conformer2D* two_d, const model::Conformer3D* three_d) {
  CxWedgeConformer out;
  if (two_d != nullptr) {
    out.points_2d.reserve(two_d->coords.size());
    for (const model::Point2D& p : two_d->coords)
      out.points_2d.push_back({cx_coordinate_as_read(p.x), cx_coordinate_as_read(p.y)});
    out.view = core::StereoConformerView::of(*two_d);
    out.view->points_2d = out.points_2d;
  }
  if (three_d != nullptr) {
    out.points_3d.reserve(three_d->coords.size());
    for (const model::Point3D& p : three_d->coords)
      out.points_3d.push_back({cx_coordinate_as_read(p.x), cx_coordinate_as_read(p.y), cx_coordinate_as_read(p.z)});
    out.view = core::StereoConformerView::of(*three_d);
    out.view->points_3d = out.points_3d;
  }
  return out;
}

Result<std::string, SmilesWriteError> write_cx_block(
    const core::MoleculeRef& record, std::uint32_t fields, std::span<const AtomId> atom_order,
    std::span<const BondId> bond_order, const core::ValenceRows* valence, const CxCoordinateSelection& selection,
    const core::WedgeChoice* given_wedges, std::span<const std::uint64_t> bond_numbers,
    const model::Topology* directed) {
  if (!bond_numbers.empty() && bond_numbers.size() != bond_order.size()) {
    return fail(SmilesWriteError::Model{"CX bond numbers: " + std::to_string(bond_numbers.size()) + " for " +
                                        std::to_string(bond_order.size()) + " written bonds"});
  }
  const model::Topology& topology = record.topology;
  std::string block = "|";
  bool labels = false;
  bool values = false;
  for (AtomId a : atom_order) {
    const model::PropertyStore& p = topology.atom(a).properties.props;
    labels = labels || p.get(model::keys::k_atom_label) || p.get(model::keys::k_query_atom_generic_label) ||
             p.get(model::keys::k_dummy_label) || p.get(model::keys::k_from_attachment_point) ||
             p.get(model::keys::k_mol_file_alias);
    values = values || p.get(model::keys::k_mol_file_value);
  }

  SelectedConformer conformer;
  if (fields & k_coords) {
    QM_TRY(conformer, select_conformer(record.coordinates, selection));
    if (conformer.present()) {
      QM_TRY(const std::string body, conformer.two_d ? write_cx_atom_values(*conformer.two_d, atom_order)
                                                     : write_cx_atom_values(*conformer.three_d, atom_order));
      block += '(';
      block += body;
      block += ')';
    }
  }
  // Wedges are chosen from the points as the reader will get them back, so that the text read
  // again gives the same wedges where rounding would change the angular order at a centre.
  const CxWedgeConformer read_back = cx_wedge_conformer(conformer.two_d, conformer.three_d);
  const std::optional<core::StereoConformerView>& view = read_back.view;
  const core::StereoConformerView* view_ptr = view ? &*view : nullptr;

  if ((fields & k_atom_labels) && labels) {
    QM_TRY(const std::string text, write_cx_atom_labels(topology, atom_order));
    if (!text.empty()) append_record(block, "$" + text + "$");
  }
  if ((fields & k_molfile_values) && values) {
    QM_TRY(const std::string text, write_cx_molfile_values(topology, atom_order));
    append_record(block, "$_AV:" + text + "$");
  }
  if (fields & k_radicals) {
    QM_TRY(const std::string text, write_cx_radicals(topology, atom_order));
    append_record(block, text);
  }
  if (fields & k_atom_props) {
    QM_TRY(const std::string text, write_cx_atom_properties(topology, atom_order));
    append_record(block, text);
  }

  std::optional<CxWedgeMap> wedges;
  if (fields & k_bond_cfg) {
    std::optional<core::WedgeChoice> choice;
    if (given_wedges != nullptr) {
      choice = *given_wedges;
    } else {
      auto chosen = core::wedge_mol_bonds(topology, nullptr, conformer.kind(), view_ptr);
      if (!chosen) return fail(SmilesWriteError::WriterStereo{chosen.error().message()});
      choice = *std::move(chosen);
    }
    if (!choice->rings) {
      auto rings = core::find_ring_info_for_topology(topology);
      if (!rings) return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(rings).error())});
      choice->rings = *std::move(rings);
    }
    std::optional<core::ValenceRows> own_valence;
    std::optional<core::BondStereoContext> context;
    std::optional<core::OpenStereo> open;
    if (conformer.present()) {
      if (!valence) {
        auto rows = core::assign_valences_for_topology(topology);
        if (!rows) return fail(SmilesWriteError::WriterValence{rows.error().message()});
        own_valence = *std::move(rows);
      }
      // A reader takes the configuration of an open centre from a 3D frame unless a wavy bond says
      // it is open.
      if (conformer.three_d != nullptr && conformer.three_d->is_3d) {
        // The frame as the text gives it back: a centre its written points leave flat is none a
        // reader configures.
        model::Conformer3D frame = *conformer.three_d;
        if (view_ptr != nullptr && view_ptr->points_3d.size() == frame.coords.size())
          frame.coords.assign(view_ptr->points_3d.begin(), view_ptr->points_3d.end());
        auto found = core::find_open_stereo(directed ? *directed : topology, valence ? *valence : *own_valence,
                                            &*choice->rings, &frame);
        if (!found) return fail(SmilesWriteError::WriterStereo{found.error().message()});
        open = *std::move(found);
        if (auto marked = core::mark_open_centres(topology, *choice->rings, open->centres, choice->wedges); !marked)
          return fail(SmilesWriteError::WriterStereo{marked.error().message()});
      }
      context.emplace(core::BondStereoContext{topology, valence ? *valence : *own_valence, *choice->rings,
                                              conformer.kind(), view_ptr});
    }
    QM_TRY(CxWedgeMap chosen, wedge_codes(topology, choice->wedges, conformer.kind(), view_ptr));
    const detail::BondConfigurationInput input{.has_conformer = conformer.present(),
                                               .atropisomer_only = false,
                                               .wedges = &chosen,
                                               .wedge_table = &choice->wedges,
                                               .context = context ? &*context : nullptr,
                                               .bond_numbers = bond_numbers};
    QM_TRY(const std::string text, detail::write_cx_bond_configuration(topology, atom_order, bond_order, input));
    append_record(block, text);
    // A wavy mark makes the reader take the configuration of the double bonds from the coordinates,
    // so the open ones are written open.
    std::span<const std::uint8_t> open_bonds;
    if (conformer.present() && text.starts_with("w:")) {
      if (!open) {
        auto found = core::find_open_stereo(directed ? *directed : topology, valence ? *valence : *own_valence,
                                            &*choice->rings, nullptr);
        if (!found) return fail(SmilesWriteError::WriterStereo{found.error().message()});
        open = *std::move(found);
      }
      // So are those the search passes over that the reader would configure all the same (an end an
      // isotope hydrogen tells apart).
      const std::vector<std::uint8_t> unread = core::double_bonds_read_configured(
          directed ? *directed : topology, valence ? *valence : *own_valence, *choice->rings);
      for (std::size_t i = 0; i < unread.size() && i < open->double_bonds.size(); ++i)
        if (unread[i] != 0) open->double_bonds[i] = 1;
      open_bonds = open->double_bonds;
    }
    QM_TRY(const std::string rings, write_cx_ring_double_bond_stereo(topology, atom_order, bond_order, *choice->rings,
                                                                     bond_numbers, open_bonds));
    append_record(block, rings);
    wedges = std::move(chosen);
  } else if (fields & k_bond_atropisomer) {
    core::WedgeTable table;
    if (given_wedges != nullptr) {
      table = given_wedges->wedges;
    } else {
      auto rings = core::find_ring_info_for_topology(topology);
      if (!rings) return fail(SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(rings).error())});
      auto atropisomer = core::wedge_atropisomer_bonds(topology, *rings, conformer.kind(), view_ptr, {});
      if (!atropisomer) return fail(SmilesWriteError::WriterStereo{atropisomer.error().message()});
      for (const core::BondEdit& e : atropisomer->edits) table.insert_or_assign(e.bond, e);
    }
    QM_TRY(wedges, wedge_codes(topology, table, conformer.kind(), view_ptr));
    const detail::BondConfigurationInput input{.has_conformer = conformer.present(),
                                               .atropisomer_only = true,
                                               .wedges = &*wedges,
                                               .wedge_table = nullptr,
                                               .context = nullptr,
                                               .bond_numbers = bond_numbers};
    QM_TRY(const std::string text, detail::write_cx_bond_configuration(topology, atom_order, bond_order, input));
    append_record(block, text);
  }

  if (fields & k_coordinate_bonds) {
    QM_TRY(const std::string text, write_cx_keyed_index_lists(topology.bonds(), atom_order, bond_order,
                                                              types::BondOrder::Dative, 'C', bond_numbers));
    append_record(block, text);
  }
  if (fields & k_hydrogen_bonds) {
    QM_TRY(const std::string text, write_cx_keyed_index_lists(topology.bonds(), atom_order, bond_order,
                                                              types::BondOrder::Hydrogen, 'H', bond_numbers));
    append_record(block, text);
  }
  if (fields & k_zero_bonds) {
    QM_TRY(const std::string text, write_cx_index_list(topology.bonds(), bond_order, bond_numbers));
    append_record(block, text);
  }
  if (fields & k_linknodes) {
    QM_TRY(const std::string text, write_cx_link_nodes(topology, record.properties, atom_order));
    append_record(block, text);
  }
  if (fields & k_enhanced_stereo) {
    QM_TRY(const std::string text, write_cx_enhanced_stereo(topology, atom_order, wedges ? &*wedges : nullptr));
    append_record(block, text);
  }
  if (fields & k_sgroups) {
    QM_TRY(const std::string text, write_cx_data_sgroups(topology, atom_order));
    append_record(block, text);
  }
  if (fields & k_polymer) {
    QM_TRY(const std::string text, write_cx_polymer_sgroups(topology, atom_order, bond_order));
    append_record(block, text);
  }
  QM_TRY(const std::string hierarchy,
         write_cx_sgroup_hierarchy(topology, (fields & k_sgroups) != 0, (fields & k_polymer) != 0));
  append_record(block, hierarchy);

  if (block.size() == 1) return std::string();
  block += '|';
  return block;
}

namespace {

// One CX text of the working copy as it stands (its groups turned or not), which it is given to
// change. `kept_group_atoms` as for `write_keyed_smiles`.
Result<std::string, SmilesWriteError> write_cx_form(model::Topology topology, model::PropertyStore properties,
                                                    const core::MoleculeRef& view,
                                                    const SmilesWriteParams& smiles_params, std::uint32_t fields,
                                                    const CxSmilesWriteParams& params,
                                                    std::span<const std::uint8_t> kept_group_atoms) {
  const model::CoordinateBlock& block = view.coordinates;  // only read: no edit touches coordinates
  const std::vector<std::uint32_t> keys =
      written_atom_keys(core::MoleculeRef{.topology = topology, .properties = properties, .coordinates = block}, fields,
                        params.coordinate_selection, false);
  QM_TRY(SmilesWriterOutput out,
         write_keyed_smiles(core::MoleculeRef{.topology = topology, .properties = properties, .rings = view.rings},
                            smiles_params, /*cx_mode=*/true, nullptr, keys, true, nullptr, kept_group_atoms));
  if (out.smiles.empty()) return std::string();

  // What is open is judged with the directions the text carries, before they are cleared here.
  std::optional<model::Topology> directed;
  if ((fields & k_bond_cfg) && (!block.conformers_2d.empty() || !block.conformers_3d.empty()))
    directed = topology.clone();
  // Only a wavy mark read from the source survives for the wedge field; every other wedge is
  // chosen afresh.
  for (const model::Bond& b : topology.bonds()) {
    if (b.order != types::BondOrder::Single && b.order != types::BondOrder::Aromatic) continue;
    std::uint32_t cfg = 0;
    if (const model::PropertyValue* v = b.properties().get(model::keys::k_mol_file_bond_cfg)) {
      QM_TRY(cfg, wrap_as<SmilesWriteError::WriterNumeric>(core::property_value_to_u32(*v)));
    }
    types::BondDirection& direction = topology.mutable_bond_field(b.id, &model::Bond::direction);
    if (cfg == 2) {
      direction = types::BondDirection::Unknown;
      continue;
    }
    direction = types::BondDirection::None;
    auto removed = topology.edit_bond_properties(
        b.id, [](model::PropertyStore& props) { return props.remove(model::keys::k_mol_file_bond_cfg); });
    if (!removed) {
      return fail(SmilesWriteError::BondProperty{model::to_bond_property_error(removed.error())});
    }
  }

  std::optional<core::ValenceRows> valence;
  if (smiles_params.clean_stereo) {
    auto rows = core::assign_valences_for_topology(topology);
    if (!rows) return fail(SmilesWriteError::WriterValence{rows.error().message()});
    valence = *std::move(rows);
    QM_TRY_VOID(prepare_cx_stereo(topology, properties, *valence));
  }
  turn_mirrored_centres(topology, out.mirrored_centres);
  QM_TRY(const std::string cx,
         write_cx_block(core::MoleculeRef{.topology = topology, .properties = properties, .coordinates = block}, fields,
                        out.atom_output_order, out.bond_output_order, valence ? &*valence : nullptr,
                        params.coordinate_selection, nullptr, {}, directed ? &*directed : nullptr));
  if (cx.empty()) return std::move(out.smiles);
  return out.smiles + " " + cx;
}

// Forms of one molecule are written one by one only up to this many turnable units (2^5 texts).
constexpr std::uint32_t k_most_turned_units = 5;

// Whether every atom and bond that carries a mark in `a` carries one in `b`.
bool keeps_marks(const model::Topology& a, const model::Topology& b) {
  for (std::uint64_t i = 0; i < a.atom_count(); ++i) {
    const bool tagged = a.atom(AtomId{i}).properties.chiral_tag != types::ChiralTag::Unspecified;
    if (tagged && b.atom(AtomId{i}).properties.chiral_tag == types::ChiralTag::Unspecified) return false;
  }
  for (std::uint64_t i = 0; i < a.bond_count(); ++i) {
    const bool marked = a.bond(BondId{i}).stereo != types::BondStereo::None;
    if (marked && b.bond(BondId{i}).stereo == types::BondStereo::None) return false;
  }
  return true;
}

struct TurnedForm {
  model::Topology topology;
  model::PropertyStore properties;
};

// The molecule with the groups of `units` turned, perceived afresh as a reader of its text would
// perceive it: which of its centres are ring stereo, relative to one another, and which are centres
// of their own can change with the turn. None where that perception drops a mark the molecule
// carries: such a form is not the molecule turned (a cage's bridgeheads set against one another, a
// centre that only the form as drawn makes one), and its text would read back with less.
Result<std::optional<TurnedForm>, SmilesWriteError> turned_form(const model::Topology& topology,
                                                                const model::PropertyStore& properties,
                                                                const StereoGroupTurns& turns, std::uint64_t units) {
  TurnedForm form{topology.clone(), properties};
  model::Topology& t = form.topology;
  QM_TRY_VOID(turn_stereo_units(t, turns, units));
  // What the last perception computed of the form as drawn goes, as a reader starts without it.
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (auto r = t.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r)
      return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(r.error())});
  }
  for (std::uint64_t b = 0; b < t.bond_count(); ++b) {
    if (auto r = t.edit_bond_properties(BondId{b}, [](model::PropertyStore& p) { return p.clear_computed(); }); !r)
      return fail(SmilesWriteError::BondProperty{model::to_bond_property_error(r.error())});
  }
  std::optional<core::ValenceRows> rows;
  std::optional<core::SourceRingInfo> rings;
  if (auto closed = core::close_read_stereo_in_place(t, form.properties, rows, rings, core::ClosingStereo{}); !closed)
    return fail(SmilesWriteError::WriterStereo{std::visit([](const auto& e) { return e.message(); }, closed.error())});
  if (!keeps_marks(topology, t)) return std::optional<TurnedForm>{};
  return std::optional<TurnedForm>{std::move(form)};
}

}  // namespace

Result<std::string, SmilesWriteError> write_cx_smiles(const core::MoleculeRef& given,
                                                      const CxSmilesWriteParams& params) {
  const std::uint64_t atoms = given.topology.atom_count();
  if (auto v = given.coordinates.validate(atoms); !v) return fail(SmilesWriteError::Model{v.error().message()});
  const std::optional<model::CoordinateBlock> read_alike =
      frame_read_alike(given.topology, given.coordinates, params.fields, params.coordinate_selection);
  const core::MoleculeRef view = read_alike ? with_coordinates(given, *read_alike) : given;

  model::Topology topology = view.topology.clone();
  SmilesWriteParams smiles_params = params.smiles;
  if (smiles_params.do_kekule) {
    const core::KekulizeParams kekule{.mark_atoms_bonds = true, .canonical = true, .max_backtracks = 100};
    QM_TRY(core::KekuleResult k,
           wrap_as<SmilesWriteError::WriterKekulize>(core::kekulize_to_read_back(topology, kekule)));
    topology = std::move(k.topology);
    smiles_params.do_kekule = false;
  }
  std::uint32_t fields = params.fields;
  if (!smiles_params.do_isomeric_smiles) fields &= ~(k_bond_cfg | k_enhanced_stereo);
  const bool relative_groups = std::ranges::any_of(
      topology.stereo_groups(), [](const model::StereoGroup& g) { return g.kind != model::StereoGroupKind::Absolute; });
  // Only a canonical write turns a group.
  if (!(fields & k_enhanced_stereo) || !relative_groups || !smiles_params.canonical)
    return write_cx_form(std::move(topology), view.properties, view, smiles_params, fields, params, {});

  // An OR or AND group stands for the molecule as drawn and as turned, so its text must read back
  // as one of the two, each with every mark it carries. The writer brings each group's first
  // member to one mark, turning the group with it; a group whose turned form loses a mark (a cage
  // bridgehead set against its partner outside the group) is written as it stands instead.
  QM_TRY(StereoGroupTurns turns, stereo_group_turns(topology));
  std::vector<std::optional<TurnedForm>> singles(turns.unit_count);
  if (turns.known && turns.unit_count <= 64) {
    for (std::uint32_t u = 0; u < turns.unit_count; ++u) {
      QM_TRY(singles[u], turned_form(topology, view.properties, turns, std::uint64_t{1} << u));
    }
    for (std::size_t g = 0; g < turns.unit.size(); ++g)
      if (turns.unit[g] != StereoGroupTurns::k_fixed && !singles[turns.unit[g]]) turns.alone[g] = 0;
  }
  const std::vector<std::uint8_t> kept = turns.atoms_kept(topology);
  // A canonical text must also be one for both forms. The first member is found by the canonical
  // order of the atoms, which is found on the marks as they stand, and where turning a group
  // changes that order (its centres tied with others by a ring), a molecule and the reading of its
  // text, turned, would give two texts. So each way of turning the units that keeps every mark is
  // written and the smallest text kept, which no stored form decides. A text from a given root is
  // no canonical text, and is written from the form as it stands.
  if (smiles_params.rooted_at_atom || !turns.known || turns.unit_count == 0 || turns.unit_count > k_most_turned_units)
    return write_cx_form(std::move(topology), view.properties, view, smiles_params, fields, params, kept);
  QM_TRY(std::string best, write_cx_form(topology.clone(), view.properties, view, smiles_params, fields, params, kept));
  for (std::uint64_t units = 1; units < (std::uint64_t{1} << turns.unit_count); ++units) {
    std::optional<TurnedForm> form;
    if (std::has_single_bit(units)) {
      form = std::move(singles[static_cast<std::size_t>(std::countr_zero(units))]);
    } else {
      QM_TRY(form, turned_form(topology, view.properties, turns, units));
    }
    if (!form) continue;
    QM_TRY(std::string text, write_cx_form(std::move(form->topology), std::move(form->properties), view, smiles_params,
                                           fields, params, kept));
    if (text < best) best = std::move(text);
  }
  return best;
}

Result<std::string, errors::FragmentSmilesError> write_fragment_cx_smiles(const core::MoleculeRef& given,
                                                                          const FragmentCxSmilesWriteParams& params) {
  const std::optional<model::CoordinateBlock> read_alike =
      frame_read_alike(given.topology, given.coordinates, params.cx.fields, params.cx.coordinate_selection);
  const core::MoleculeRef view = read_alike ? with_coordinates(given, *read_alike) : given;
  const FragmentSmilesWriteParams fragment{.atoms = params.atoms,
                                           .smiles = params.cx.smiles,
                                           .bonds = params.bonds,
                                           .atom_symbols = params.atom_symbols,
                                           .bond_symbols = params.bond_symbols};
  // The fragment is ranked with what its block writes, as a whole molecule is: the atom fields' keys,
  // and the hydrogen bonds named from their begin atoms (arrows are dative bonds in the text, which
  // the ranking tells apart by themselves).
  const std::vector<std::uint32_t> keys =
      written_atom_keys(view, params.cx.fields, params.cx.coordinate_selection, /*stereo_groups=*/true);
  std::vector<core::RankBondMark> marks;
  if (params.cx.fields & k_hydrogen_bonds) {
    for (const model::Bond& b : view.topology.bonds()) {
      if (b.order != types::BondOrder::Hydrogen) continue;
      if (marks.empty()) marks.assign(view.topology.bond_count(), core::RankBondMark::None);
      marks[index(b.id)] = core::RankBondMark::HydrogenBond;
    }
  }
  QM_TRY(FragmentSmilesOutput out, write_marked_fragment_smiles(view, fragment, keys, marks, /*note_mirrored=*/true));
  // The block reads the molecule in place; only when the text gives a relative centre mirrored does
  // it read a copy with that tag turned, as the whole-molecule writer does.
  std::optional<model::Topology> turned;
  if (!out.mirrored_centres.empty()) {
    turned = view.topology.clone();
    turn_mirrored_centres(*turned, out.mirrored_centres);
  }
  const core::MoleculeRef drawn{
      .topology = turned ? *turned : view.topology, .properties = view.properties, .coordinates = view.coordinates};
  QM_TRY(const std::string cx, wrap_as<errors::FragmentSmilesError::Writer>(
                                   write_cx_block(drawn, params.cx.fields, out.atom_output_order, out.bond_output_order,
                                                  nullptr, params.cx.coordinate_selection)));
  if (cx.empty()) return std::move(out.smiles);
  return out.smiles + " " + cx;
}

}  // namespace quillmere::smiles
