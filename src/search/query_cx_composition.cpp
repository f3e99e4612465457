// The CX block of several written templates: the templates joined into one query graph numbered as
// the reaction text numbers them, with their output orders joined the same way.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/search/smarts_write.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsWriteError;
using types::CoordinateDimension;

// Shifts the atoms, bonds, conformers, stereo groups and substance groups of each template by the
// counts joined before it, then writes one CX block for the whole. compose_query_cx first makes
// sure that each template has an output order, then appends template by template while
// offset_ring_stereo, ordered_conformers and offset_group adapt the parts that hold indices. Only
// then is the joined graph validated, filled with conformers and groups, and handed to the writer.
// Bond numbers are gathered alongside the bond output order, and those that would not read back in
// their own template decide whether the result is refused.
constexpr std::uint64_t k_row_limit = std::uint64_t{1} << 32;

errors::ModelValidationError coordinate_failure(errors::CoordinatesError e) {
  return errors::ModelValidationError(errors::ModelValidationError::CoordinateValidation{std::move(e)});
}

// A template's conformers in the order they were read: 2D rows get z = 0.
Result<std::vector<model::Conformer3D>, SmartsWriteError> ordered_conformers(const model::QueryGraph& g,
                                                                             std::uint64_t t) {
  const auto lift = [](const model::Conformer2D& c) {
    model::Conformer3D out;
    out.id = c.id;
    out.coords.reserve(c.coords.size());
    for (const model::Point2D& p : c.coords) out.coords.push_back({p.x, p.y, 0.0});
    out.props = c.props;
    return out;
  };
  const auto mixed = [] {
    return SmartsWriteError::CxCoordinateSource{
        errors::CoordinatesError{errors::CoordinatesError::MissingSourceConformerOrder{}}};
  };
  std::vector<model::Conformer3D> out;
  // The recorded order says only which kind comes next, so each list keeps its own cursor. With
  // the order 3D, 2D, 3D the result is conformers_3d[0], the lifted conformers_2d[0], then
  // conformers_3d[1].
  if (const auto& order = g.source_conformer_order) {
    std::size_t next_2d = 0, next_3d = 0;
    for (CoordinateDimension d : *order) {
      if (d == CoordinateDimension::ThreeD) {
        if (next_3d == g.conformers_3d.size()) return fail(mixed());
        out.push_back(g.conformers_3d[next_3d++]);
      } else {
        if (next_2d == g.conformers_2d.size()) return fail(mixed());
        out.push_back(lift(g.conformers_2d[next_2d++]));
      }
    }
    // The order must use up both lists exactly. An order that is too long fails inside the loop,
    // one that is too short fails here, so no conformer is dropped silently.
    if (next_2d != g.conformers_2d.size() || next_3d != g.conformers_3d.size()) {
      return fail(
          SmartsWriteError::CxCoordinateSource{errors::CoordinatesError{errors::CoordinatesError::SourceConformerOrder{
              next_2d, next_3d, g.conformers_2d.size(), g.conformers_3d.size()}}});
    }
  } else if (!g.conformers_2d.empty() && !g.conformers_3d.empty()) {
    // With both kinds present and no recorded order, their sequence cannot be recovered. Past this
    // branch at most one list has entries, so at most one of the two loops below adds anything.
    return fail(mixed());
  } else {
    for (const model::Conformer2D& c : g.conformers_2d) out.push_back(lift(c));
    for (const model::Conformer3D& c : g.conformers_3d) out.push_back(c);
  }
  // compose_query_cx copies these rows into a stretch exactly as long as the template's atom list,
  // so a conformer with more rows would write past the end of the joined coordinates.
  for (const model::Conformer3D& c : out) {
    if (c.coords.size() != g.atoms.size()) {
      return fail(SmartsWriteError::CxCoordinateStorage{t, errors::CoordinatesError{errors::CoordinatesError::RowCount{
                                                               "3D", c.id, c.coords.size(), g.atoms.size()}}});
    }
  }
  return out;
}

// The ring-stereo properties name atoms of their template; they move with the atom offset.
Result<void, SmartsWriteError> offset_ring_stereo(model::QueryAtom& atom, std::uint64_t t, std::uint64_t source_atom,
                                                  std::uint32_t offset) {
  model::PropertyStore& props = atom.properties.props;
  if (const model::PropertyValue* v = props.get(model::keys::k_ring_stereo_atoms)) {
    const auto* list = v->as_int_vector();
    if (list == nullptr) {
      return fail(SmartsWriteError::CxAtomPropertyKind{t, source_atom, std::string(model::keys::k_ring_stereo_atoms),
                                                       v->kind()});
    }
    // The list is changed as a copy, because v points into the same property store that
    // set_computed then writes to.
    std::vector<std::int32_t> moved = *list;
    const auto shift = static_cast<std::uint32_t>(offset);
    // The sign of an entry carries meaning apart from the atom it names, so the offset moves the
    // entry away from zero on its own side: with an offset of 5, 3 becomes 8 and -3 becomes -8.
    // The sum is done unsigned, where wrapping is defined.
    for (std::int32_t& e : moved) {
      const auto u = static_cast<std::uint32_t>(e);
      e = static_cast<std::int32_t>(e >= 0 ? u + shift : u - shift);
    }
    if (auto r = props.set_computed(types::PropertyText(model::keys::k_ring_stereo_atoms),
                                    model::PropertyValue::of_int_vector(std::move(moved)));
        !r) {
      return fail(SmartsWriteError::CxAtomPropertyWrite{t, source_atom, std::string(model::keys::k_ring_stereo_atoms),
                                                        std::move(r).error()});
    }
  }
  if (const model::PropertyValue* v = props.get(model::keys::k_ring_stereo_other_atom)) {
    auto n = model::property_value_to_u32(*v);
    if (!n) {
      return fail(SmartsWriteError::CxAtomPropertyUInt{
          t, source_atom, std::string(model::keys::k_ring_stereo_other_atom), std::move(n).error()});
    }
    if (auto r = props.set_computed(types::PropertyText(model::keys::k_ring_stereo_other_atom),
                                    model::PropertyValue::of_uint(*n + offset));
        !r) {
      return fail(SmartsWriteError::CxAtomPropertyWrite{
          t, source_atom, std::string(model::keys::k_ring_stereo_other_atom), std::move(r).error()});
    }
  }
  return {};
}

// The arguments a, b and groups are the counts of atoms, bonds and substance groups joined before
// this template. The group is copied whole, so what holds no index passes through unchanged, and
// each index field is then shifted by the count of its own kind.
model::SubstanceGroup offset_group(const model::SubstanceGroup& g, std::uint64_t a, std::uint64_t b,
                                   std::uint64_t groups) {
  model::SubstanceGroup out = g;
  for (AtomId& x : out.atoms) x = AtomId{index(x) + a};
  for (AtomId& x : out.parent_atoms) x = AtomId{index(x) + a};
  for (model::SGroupAttachPoint& p : out.attach_points) {
    p.atom = AtomId{index(p.atom) + a};
    if (p.leaving_atom) p.leaving_atom = AtomId{index(*p.leaving_atom) + a};
  }
  for (BondId& x : out.bonds) x = BondId{index(x) + b};
  for (BondId& x : out.head_crossing_bonds) x = BondId{index(x) + b};
  for (BondId& x : out.crossing_bond_correspondence) x = BondId{index(x) + b};
  for (model::SGroupCState& c : out.cstates) c.bond = BondId{index(c.bond) + b};
  // Map keys cannot be changed in place, so the roles are entered into a new map. Since all keys
  // move by the same amount, distinct bonds stay distinct and no role is lost.
  std::map<BondId, model::SGroupBondRole> roles;
  for (const auto& [bond, role] : g.bond_roles) roles.emplace(BondId{index(bond) + b}, role);
  out.bond_roles = std::move(roles);
  // Ids and parents are positions in the joined list: they move with the groups joined before, so a
  // later template's hierarchy points at its own groups.
  out.id = SubstanceGroupId{index(g.id) + groups};
  // With 3 groups joined before, a group with id 1 and parent 0 becomes id 4 with parent 3. A
  // group without a parent stays without one.
  if (g.parent) out.parent = SubstanceGroupId{index(*g.parent) + groups};
  return out;
}

}  // namespace

Result<ComposedQueryCx, SmartsWriteError> compose_query_cx(std::span<const CxTemplate> templates,
                                                           std::uint32_t fields) {
  // This pass covers all templates before any is joined, so a missing output order in the last one
  // is found before work is spent on the first. Link nodes only cause a warning and the
  // composition goes on.
  for (std::size_t t = 0; t < templates.size(); ++t) {
    const model::QueryGraph& g = *templates[t].graph;
    if (g.props.get(model::keys::k_mol_link_nodes) != nullptr) {
      platform::warn("CX Extensions: mol has link nodes which are not currently supported");
    }
    if (templates[t].output == nullptr && (g.props.get(model::keys::k_smiles_atom_output_order) == nullptr ||
                                           g.props.get(model::keys::k_smiles_bond_output_order) == nullptr)) {
      return fail(SmartsWriteError::CxMissingOutputOrder{t});
    }
  }

  ComposedQueryCx out;
  std::vector<model::QueryAtom> atoms;
  std::vector<model::QueryBond> bonds;
  std::vector<model::Conformer3D> conformers;
  std::vector<model::StereoGroup> stereo;
  std::vector<model::SubstanceGroup> sgroups;
  std::vector<std::uint64_t> bond_numbers;
  std::vector<std::uint64_t> bond_rows;
  // The output position is an index into the joined bond_numbers, not into the template's own
  // order, so the entries can be used directly once all templates are joined.
  std::vector<std::pair<std::size_t, std::size_t>> unreachable;  // (template, output position)
  std::vector<std::pair<std::size_t, std::size_t>> unread;       // the same, of dative bonds
  for (std::size_t t = 0; t < templates.size(); ++t) {
    const model::QueryGraph& g = *templates[t].graph;
    // The offsets are taken before this template adds anything. If the first template has 3 atoms
    // and 2 bonds, the second gets a0 = 3 and b0 = 2, and its atom 1 becomes atom 4.
    const std::uint64_t a0 = atoms.size();
    const std::uint64_t b0 = bonds.size();
    const std::uint64_t g0 = sgroups.size();
    if (a0 >= k_row_limit) return fail(SmartsWriteError::CxRowCount{"atom", a0});
    // Keeping the joined totals below 2^32 also means that a0 fits the 32-bit offset used for the
    // ring-stereo properties.
    if (a0 + g.atoms.size() >= k_row_limit) return fail(SmartsWriteError::CxRowCount{"atom", a0 + g.atoms.size()});
    if (b0 + g.bonds.size() >= k_row_limit) return fail(SmartsWriteError::CxRowCount{"bond", b0 + g.bonds.size()});
    const auto offset = static_cast<std::uint32_t>(a0);

    for (const model::QueryAtom& source : g.atoms) {
      model::QueryAtom atom = source;
      atom.id = AtomId{index(source.id) + a0};
      // The id passed for error reports is the unshifted one, so a failure names the atom as its
      // own template numbers it.
      QM_TRY_VOID(offset_ring_stereo(atom, t, index(source.id), offset));
      atoms.push_back(std::move(atom));
    }
    for (const model::QueryBond& source : g.bonds) {
      model::QueryBond bond = source;
      bond.bond.id = BondId{index(source.bond.id) + b0};
      bond.bond.begin = AtomId{index(source.bond.begin) + a0};
      bond.bond.end = AtomId{index(source.bond.end) + a0};
      bond.bond.map_stereo_atoms([&](AtomId s) { return AtomId{index(s) + a0}; });
      bonds.push_back(std::move(bond));
    }

    QM_TRY(const std::vector<model::Conformer3D> own, ordered_conformers(g, t));
    // True until some template brings conformers, which need not be the first. It is read before
    // the list is filled below, as it decides whether this template starts the joined conformers
    // or adds to them.
    const bool opening = conformers.empty();
    // The atoms of this template are already appended, so each joined conformer gains a row at the
    // origin for each of them. This keeps one row per joined atom even when the template has no
    // coordinates of its own.
    for (model::Conformer3D& c : conformers) c.coords.resize(atoms.size(), model::Point3D{});
    if (opening) {
      for (const model::Conformer3D& c : own) {
        model::Conformer3D joined = c;
        // Atoms of earlier templates, none of which had a conformer, get rows at the origin. With
        // 3 atoms before and a template of 2, the conformer has 3 zero rows followed by its own 2.
        joined.coords.assign(a0, model::Point3D{});
        joined.coords.insert(joined.coords.end(), c.coords.begin(), c.coords.end());
        conformers.push_back(std::move(joined));
      }
    } else if (own.size() == conformers.size()) {
      // Conformers are paired by position, and the joined one keeps the id and properties of the
      // template that opened the list. When the counts differ, nothing is copied and this
      // template's atoms stay at the origin.
      for (std::size_t k = 0; k < own.size(); ++k) {
        std::copy(own[k].coords.begin(), own[k].coords.end(),
                  conformers[k].coords.begin() + static_cast<std::ptrdiff_t>(a0));
      }
    }

    if (!g.stereo_groups.empty()) {
      // The list is rebuilt so that absolute stereo ends up in a single group: members from
      // earlier templates first, then this template's. Groups of other kinds keep their order, and
      // the absolute group follows them. A template without stereo groups leaves the list as it
      // was.
      std::vector<model::StereoGroup> rebuilt;
      model::StereoGroup absolute;
      absolute.kind = model::StereoGroupKind::Absolute;
      for (const model::StereoGroup& s : stereo) {
        if (s.kind == model::StereoGroupKind::Absolute) {
          absolute.atoms.insert(absolute.atoms.end(), s.atoms.begin(), s.atoms.end());
          absolute.bonds.insert(absolute.bonds.end(), s.bonds.begin(), s.bonds.end());
        } else {
          rebuilt.push_back(s);
        }
      }
      std::vector<model::StereoGroup> own_absolute;
      for (const model::StereoGroup& s : g.stereo_groups) {
        model::StereoGroup moved = s;
        for (AtomId& x : moved.atoms) x = AtomId{index(x) + a0};
        for (BondId& x : moved.bonds) x = BondId{index(x) + b0};
        // Two templates can carry the same write_id for unrelated groups, so the number is not
        // taken over into the joined list.
        moved.write_id = 0;
        if (s.kind == model::StereoGroupKind::Absolute) {
          absolute.atoms.insert(absolute.atoms.end(), moved.atoms.begin(), moved.atoms.end());
          absolute.bonds.insert(absolute.bonds.end(), moved.bonds.begin(), moved.bonds.end());
        } else {
          rebuilt.push_back(std::move(moved));
        }
      }
      if (!absolute.atoms.empty() || !absolute.bonds.empty()) rebuilt.push_back(std::move(absolute));
      stereo = model::merge_absolute_stereo_groups(std::move(rebuilt));
    }

    // All groups of a template shift by the same g0. The current size of sgroups would not do,
    // since it grows with each group added here.
    for (const model::SubstanceGroup& s : g.substance_groups) sgroups.push_back(offset_group(s, a0, b0, g0));

    const SmartsWriteOutput* written = templates[t].output;
    // A template without an output gets this far only when its graph holds both order properties,
    // as the first pass refuses the rest. The orders below are read from the output alone.
    if (written == nullptr) {
      return fail(SmartsWriteError::CxOutputOrderPropertyType{t, std::string(model::keys::k_smiles_atom_output_order)});
    }
    for (std::uint64_t e : written->atom_output_order) {
      // The bound applies to the template's own entry, before the shift, which keeps the 64-bit
      // sum from wrapping.
      if (e >= k_row_limit) return fail(SmartsWriteError::CxRowCount{"atom output order", e});
      out.atom_output_order.push_back(e + a0);
    }
    for (std::uint64_t e : written->bond_output_order) {
      if (e >= k_row_limit) return fail(SmartsWriteError::CxRowCount{"bond output order", e});
      out.bond_output_order.push_back(e + b0);
    }
    // A template's recursive SMARTS take bond numbers of their own and its ring bonds read back
    // after its chain bonds, so the block names each bond as the reader will number it in its
    // template, offset by the bonds before. The reader takes the first template's numbers as they
    // are but cuts a later one's to its own bond count: a number moved past that is out of reach.
    const std::size_t written_bonds = written->bond_output_order.size();
    // Either list is used only when it has one entry per written bond. Otherwise the position p in
    // the output order stands in for the missing number or row.
    const bool numbered = written->cx_bond_numbers.size() == written_bonds;
    const bool rowed = written->read_bond_rows.size() == written_bonds;
    // False as long as nothing has been joined before, which is the case the reader takes whole.
    // From then on a number must lie below the template's own bond count.
    const bool windowed = a0 != 0 || b0 != 0;
    for (std::size_t p = 0; p < written_bonds; ++p) {
      const std::uint64_t number = numbered ? written->cx_bond_numbers[p] : p;
      // For a template of 3 bonds, numbers 0 to 2 are within reach. A number 4 with b0 = 5 would
      // be written as 9, outside its range of 5 to 7.
      if (windowed && number >= g.bonds.size()) {
        // A dative bond is written "->" in the text, so its record may name a number no
        // template reads; any other record would lose what it says.
        const std::uint64_t row = written->bond_output_order[p];
        // The row is checked against the bond list before it is used as an index. A row out of
        // range counts as not dative, and so falls among the unreachable bonds.
        const bool dative = row < g.bonds.size() && g.bonds[row].bond.order == types::BondOrder::Dative;
        (dative ? unread : unreachable).push_back({t, bond_numbers.size()});
      }
      bond_numbers.push_back(b0 + number);
      bond_rows.push_back(b0 + (rowed ? written->read_bond_rows[p] : p));
    }
  }

  // Past every template's bonds and numbers: no template's window holds it, and the first
  // template, read whole, passes over numbers past its own.
  if (!unread.empty()) {
    // With 6 joined bonds and a highest number of 8, past is 9. The unread bonds all share this
    // number, and their old numbers still count towards the maximum.
    const std::uint64_t past =
        std::max<std::uint64_t>(bonds.size(), bond_numbers.empty() ? 0 : *std::ranges::max_element(bond_numbers) + 1);
    for (const auto& entry : unread) bond_numbers[entry.second] = past;
  }
  model::QueryGraph& graph = out.graph;
  // Endpoints are checked before the adjacency is built from them. The reported k is the bond's
  // position in the joined list, not in its template.
  for (std::uint64_t k = 0; k < bonds.size(); ++k) {
    if (index(bonds[k].bond.begin) >= atoms.size() || index(bonds[k].bond.end) >= atoms.size()) {
      return fail(SmartsWriteError::CxComposition{
          errors::ModelValidationError(errors::ModelValidationError::InvalidBondEndpoint{k})});
    }
  }
  // The adjacency has to be built while atoms and bonds still hold their rows, since the next
  // lines move both into the graph.
  graph.adjacency = model::build_query_adjacency(atoms.size(), bonds);
  graph.atoms = std::move(atoms);
  graph.bonds = std::move(bonds);
  graph.stereo_groups = std::move(stereo);
  if (auto valid = model::validate_query_graph(graph); !valid) {
    return fail(SmartsWriteError::CxComposition{std::move(valid).error()});
  }
  // Conformers and substance groups go in after the bare graph has passed validation. Each step
  // can refuse its input on its own, and any refusal ends the composition.
  for (model::Conformer3D& c : conformers) {
    if (auto r = graph.add_conformer_3d(std::move(c)); !r) {
      return fail(SmartsWriteError::CxComposition{coordinate_failure(std::move(r).error())});
    }
  }
  if (auto r = graph.set_substance_groups(std::move(sgroups)); !r) {
    return fail(SmartsWriteError::CxComposition{std::move(r).error()});
  }
  // Only the keys are marked on the graph here. The orders themselves are kept in out and reach
  // the writer as arguments.
  for (std::string_view key : {model::keys::k_smiles_atom_output_order, model::keys::k_smiles_bond_output_order}) {
    if (auto r = graph.props.mark_computed(key); !r) {
      return fail(SmartsWriteError::MoleculePropertyWrite{std::move(r).error()});
    }
  }
  QM_TRY(out.cx_text, write_query_cx_extensions(graph, out.atom_output_order, out.bond_output_order, fields,
                                                bond_numbers, bond_rows));
  // The block names an unreachable bond exactly when moving those numbers changes it: it would
  // read back on another template's bond, or not at all.
  if (!unreachable.empty()) {
    std::vector<std::uint64_t> moved = bond_numbers;
    // The joined bond count is below 2^32, so adding that much moves a number past all joined
    // bonds: 9 becomes 4294967305. Numbers of reachable and unread bonds stay as they were, so a
    // difference in the text can come only from the unreachable ones.
    for (const auto& entry : unreachable) moved[entry.second] += k_row_limit;
    QM_TRY(const std::string other,
           write_query_cx_extensions(graph, out.atom_output_order, out.bond_output_order, fields, moved, bond_rows));
    // Equal texts mean that the block does not depend on those numbers, and the composition
    // stands. Otherwise the error carries the template of the first unreachable entry.
    if (other != out.cx_text) return fail(SmartsWriteError::CxTemplateBondNumber{unreachable.front().first});
  }
  return out;
}

}  // namespace quillmere::search
