// CX lowering: coordinates, atom texts and properties, radicals, typed bonds, link nodes, substance
// groups, stereo groups, wedges, double-bond stereo and variable attachments onto a parsed molecule.
#include "cx_lowering.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::smiles::detail {
namespace {

using errors::MoleculePropertyError;
using errors::SmilesWriteError;
using model::PropertyValue;
using model::SubstanceGroup;
using model::SubstanceGroupKind;
using types::BondDirection;
using types::BondOrder;
using types::PropertyText;

constexpr std::string_view k_failure = "failure parsing CXSMILES extensions";
constexpr std::string_view k_data_display = "    0.0000    0.0000    DR    ALL  0       0";
constexpr std::uint32_t k_no_bond = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t k_no_group = std::numeric_limits<std::uint32_t>::max();

SmilesWriteError cx_failure() { return SmilesWriteError::Cx{std::string(k_failure)}; }

// The standard-error line first, then the failure, which makes the caller drop the lowered copy.
SmilesWriteError warn_and_fail(const std::string& line) {
  platform::warn(line);
  return cx_failure();
}

SmilesWriteError atom_property(MoleculePropertyError e) {
  return SmilesWriteError::AtomProperty{model::to_atom_property_error(std::move(e))};
}

SmilesWriteError bond_property(MoleculePropertyError e) {
  if (auto* kind = e.get_if<MoleculePropertyError::ComputedListKind>())
    return SmilesWriteError::BondProperty{errors::BondPropertyError::ComputedListKind{kind->inner}};
  return SmilesWriteError::BondProperty{errors::BondPropertyError::EmptyPropertyKey{}};
}

SmilesWriteError molecule_property(MoleculePropertyError e) { return SmilesWriteError::MoleculeProperty{std::move(e)}; }

PropertyValue text(std::string_view s) { return PropertyValue::of_string(PropertyText(s)); }

struct PolymerType {
  std::string_view code;
  SubstanceGroupKind::Tag kind;
  std::string_view type;     // "TYPE"
  std::string_view subtype;  // "SUBTYPE", copolymers only
};

constexpr PolymerType k_polymer_types[] = {
    {"n", SubstanceGroupKind::Tag::StructuralRepeatUnit, "SRU", ""},
    {"c", SubstanceGroupKind::Tag::Generic, "COM", ""},
    {"f", SubstanceGroupKind::Tag::Formulation, "FOR", ""},
    {"co", SubstanceGroupKind::Tag::Copolymer, "COP", ""},
    {"alt", SubstanceGroupKind::Tag::Copolymer, "COP", "ALT"},
    {"blk", SubstanceGroupKind::Tag::Copolymer, "COP", "BLO"},
    {"ran", SubstanceGroupKind::Tag::Copolymer, "COP", "RAN"},
    {"xl", SubstanceGroupKind::Tag::Crosslink, "CRO", ""},
    {"any", SubstanceGroupKind::Tag::AnyPolymer, "ANY", ""},
    {"gen", SubstanceGroupKind::Tag::Generic, "GEN", ""},
    {"grf", SubstanceGroupKind::Tag::Graft, "GRA", ""},
    {"mer", SubstanceGroupKind::Tag::Mer, "MER", ""},
    {"mix", SubstanceGroupKind::Tag::Mixture, "MIX", ""},
    {"mod", SubstanceGroupKind::Tag::Modification, "MOD", ""},
    {"mon", SubstanceGroupKind::Tag::Monomer, "MON", ""},
};

constexpr std::string_view k_query_labels[] = {"M_p", "X_p", "Q_e", "AH_p", "MH_p", "QH_p", "XH_p", "star_e"};

// Lowering state of one call.
class Lowering {
 public:
  Lowering(ParsedMolecule& m, std::span<const std::uint32_t> cx_bond_numbers)
      : m_(m),
        topo_(m.topology),
        sgroups_(m.topology.substance_groups().begin(), m.topology.substance_groups().end()),
        groups_before_(sgroups_.size()),
        children_(sgroups_.size(), 0) {
    for (const SubstanceGroup& g : sgroups_)
      if (g.parent && index(*g.parent) < children_.size()) ++children_[index(*g.parent)];
    // The first bond carrying each number, so a lookup is one index.
    const std::uint64_t bonds = topo_.bond_count();
    bond_by_number_.assign(bonds, k_no_bond);
    for (std::size_t k = 0; k < cx_bond_numbers.size() && k < bonds; ++k) {
      const std::uint32_t number = cx_bond_numbers[k];
      if (number < bonds && bond_by_number_[number] == k_no_bond)
        bond_by_number_[number] = static_cast<std::uint32_t>(k);
    }
  }

  Result<void, SmilesWriteError> run(std::span<const cx::CxRecord> records) {
    QM_TRY_VOID(preflight(records));
    for (const cx::CxRecord& r : records) QM_TRY_VOID(std::visit([&](const auto& rec) { return apply(rec); }, r));
    if (auto set = topo_.set_substance_groups(std::move(sgroups_)); !set)
      return fail(SmilesWriteError::Model{set.error().message()});
    if (stereo_) {
      if (auto set = topo_.set_stereo_groups(std::move(stereo_->groups)); !set)
        return fail(SmilesWriteError::Model{set.error().message()});
    }
    return final_checks();
  }

 private:
  std::uint64_t atoms() const noexcept { return topo_.atom_count(); }
  std::uint64_t bonds() const noexcept { return topo_.bond_count(); }

  // A number that names no atom or bond of the molecule is refused: dropping it, or the record,
  // would read the text as saying less than it says. `keyword` is the record's, as written.
  Result<void, SmilesWriteError> has_atom(std::string_view keyword, std::uint64_t atom) const {
    if (atom < atoms()) return {};
    return fail(SmilesWriteError::Cx{std::string(keyword) + ": names atom " + std::to_string(atom) + " of " +
                                     std::to_string(atoms()) + " atoms"});
  }
  Result<void, SmilesWriteError> has_atoms(std::string_view keyword, std::span<const std::uint64_t> list) const {
    for (std::uint64_t a : list) QM_TRY_VOID(has_atom(keyword, a));
    return {};
  }
  Result<void, SmilesWriteError> has_bond(std::string_view keyword, std::uint64_t bond) const {
    if (bond < bonds()) return {};
    return fail(SmilesWriteError::Cx{std::string(keyword) + ": names bond " + std::to_string(bond) + " of " +
                                     std::to_string(bonds()) + " bonds"});
  }

  // The bond a CX number names, or nothing. Only numbers below the bond count reach here.
  std::optional<std::uint32_t> find_bond(std::uint64_t number) const noexcept {
    if (number >= bond_by_number_.size() || bond_by_number_[number] == k_no_bond) return std::nullopt;
    return bond_by_number_[number];
  }

  static Result<void, SmilesWriteError> preflight(std::span<const cx::CxRecord> records) {
    for (const cx::CxRecord& r : records) {
      if (const auto* labels = std::get_if<cx::CxAtomLabels>(&r)) {
        for (const auto& label : labels->labels)
          for (std::string_view q : k_query_labels)
            if (label && *label == q)
              return fail(
                  SmilesWriteError::UnsupportedCx{"CX special query-atom labels require a QueryGraph and are not "
                                                  "representable in a concrete Molecule"});
      } else if (std::holds_alternative<cx::CxUnsaturation>(r)) {
        return fail(SmilesWriteError::UnsupportedCx{
            "CX atom-query records require a QueryGraph and are not representable in a concrete Molecule"});
      } else if (std::holds_alternative<cx::CxRingBondCounts>(r)) {
        return fail(SmilesWriteError::UnsupportedCx{
            "CX ring-bond query records require a QueryGraph and are not representable in a concrete Molecule"});
      } else if (std::holds_alternative<cx::CxSubstitutionCounts>(r)) {
        return fail(SmilesWriteError::UnsupportedCx{
            "CX substitution query records require a QueryGraph and are not representable in a concrete Molecule"});
      }
    }
    return {};
  }

  Result<void, SmilesWriteError> set_atom_prop(std::uint64_t atom, std::string_view key, std::string_view value) {
    auto& props = topo_.mutable_atom_field(AtomId{atom}, &model::AtomProperties::props);
    if (auto r = props.insert(PropertyText(key), text(value)); !r) return fail(atom_property(std::move(r).error()));
    return {};
  }

  Result<void, SmilesWriteError> set_molecule_marker(std::string_view key) {
    if (auto r = m_.props.insert(PropertyText(key), PropertyValue::of_int(1)); !r)
      return fail(molecule_property(std::move(r).error()));
    return {};
  }

  // ---- atoms, coordinates and bonds --------------------------------------------------------------

  Result<void, SmilesWriteError> apply(const cx::CxCoordinates& r) {
    if (atoms() > std::numeric_limits<std::uint32_t>::max())
      return fail(SmilesWriteError::Syntax{.offset = 0, .message = "CX atom count exceeds source unsigned32 domain"});
    // Points past the last atom are dropped.
    std::vector<model::Point3D> points(atoms());
    bool raised = false;
    for (std::size_t i = 0; i < r.points.size() && i < points.size(); ++i) {
      const cx::CxPoint& p = r.points[i];
      if (!p.present) continue;
      points[i] = {p.x, p.y, p.z};
      raised = raised || std::fabs(p.z) > 0.001;
    }
    model::CoordinateBlock& block = m_.coordinates;
    // Coordinate blocks always join the 3D list; a flat block is a 3D conformer without the flag.
    block.push_source_order(types::CoordinateDimension::ThreeD);
    block.conformers_3d.push_back(
        {.id = r.ordinal, .coords = std::move(points), .is_3d = r.three_d && raised, .props = {}});
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxAtomLabels& r) {
    for (std::size_t i = 0; i < r.labels.size() && i < atoms(); ++i) {
      const auto& label = r.labels[i];
      if (!label || label->empty()) continue;
      QM_TRY_VOID(set_atom_prop(i, model::keys::k_atom_label, *label));
      // An R-group "_R<n>" is the Mol blocks' "R<n>", whose readers give the dummy atom isotope n;
      // without it the same R-group read from either text would be two molecules.
      const AtomId id{i};
      if (const auto n = cx::rgroup_label_number(*label);
          n && topo_.atom(id).element.atomic_number() == 0 && !topo_.atom(id).properties.isotope)
        topo_.mutable_atom_field(id, &model::AtomProperties::isotope) = static_cast<std::uint16_t>(*n);
      if (*label == "Mod_p" || *label == "Pol_p") {
        QM_TRY_VOID(set_atom_prop(i, model::keys::k_dummy_label, std::string_view(*label).substr(0, 3)));
        auto& props = topo_.mutable_atom_field(AtomId{i}, &model::AtomProperties::props);
        if (auto rm = props.remove(model::keys::k_atom_label); !rm) return fail(atom_property(std::move(rm).error()));
      }
    }
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxAtomValues& r) {
    for (std::size_t i = 0; i < r.values.size() && i < atoms(); ++i)
      if (r.values[i] && !r.values[i]->empty())
        QM_TRY_VOID(set_atom_prop(i, model::keys::k_mol_file_value, *r.values[i]));
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxAtomProperties& r) {
    for (const cx::CxAtomProperty& e : r.entries) {
      QM_TRY_VOID(has_atom("atomProp", e.atom));
      if (e.name.empty() || e.value.empty()) continue;
      // The SMILES writer appends this property's text after the atom as it is; taken from a text,
      // it would make the written SMILES read as another molecule or not at all.
      if (e.name == model::keys::k_supplemental_smiles_label) {
        platform::warn("atomProp " + e.name + " of atom " + std::to_string(e.atom) +
                       " is not read: the SMILES writer writes that property's text into the SMILES as it is");
        continue;
      }
      // These the text says in its own way (the token's class number, the label "_AP1" or "_AP2"):
      // taken from here they would silently turn what the token said, or fail the writers on a value
      // that is no number.
      if (e.name == model::keys::k_chiral_permutation || e.name == model::keys::k_from_attachment_point) {
        platform::warn("atomProp " + e.name + " of atom " + std::to_string(e.atom) + " is not read: " +
                       (e.name == model::keys::k_chiral_permutation
                            ? "the atom's SMILES token carries its chirality class number"
                            : "an attachment point is the atom's label _AP1 or _AP2"));
        continue;
      }
      QM_TRY_VOID(set_atom_prop(e.atom, e.name, e.value));
    }
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxRadicals& r) {
    for (const cx::CxRadical& e : r.entries) QM_TRY_VOID(has_atom("^", e.atom));
    for (const cx::CxRadical& e : r.entries)
      topo_.mutable_atom_field(AtomId{e.atom}, &model::AtomProperties::radical_electrons) = e.electrons;
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxBondPairs& r) {
    const std::string_view keyword = r.kind == 0 ? "C" : "H";
    for (const cx::CxIndexPair& e : r.pairs) {
      QM_TRY_VOID(has_atom(keyword, e.atom));
      QM_TRY_VOID(has_bond(keyword, e.bond));
      const std::string line =
          "BOND NOT FOUND! " + std::to_string(e.bond) + " involving atom " + std::to_string(e.atom);
      const auto k = find_bond(e.bond);
      if (!k) return fail(warn_and_fail(line));
      const AtomId a{e.atom};
      if (topo_.bond(BondId{*k}).begin != a && topo_.bond(BondId{*k}).end != a) return fail(warn_and_fail(line));
      auto turned = topo_.edit_bond(BondId{*k}, [&](model::Bond& b) {
        b.order = r.kind == 0 ? BondOrder::Dative : BondOrder::Hydrogen;
        if (b.end == a) {
          std::swap(b.begin, b.end);
          // A slash or backslash is read from the bond's begin to its end: turned round, it flips.
          if (b.direction == BondDirection::EndUpRight) {
            b.direction = BondDirection::EndDownRight;
          } else if (b.direction == BondDirection::EndDownRight) {
            b.direction = BondDirection::EndUpRight;
          }
        }
      });
      if (!turned) return fail(SmilesWriteError::Model{turned.error().message()});
    }
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxZeroBonds& r) {
    for (std::uint64_t number : r.bonds) {
      QM_TRY_VOID(has_bond("Z", number));
      const auto k = find_bond(number);
      if (!k)
        return fail(warn_and_fail("bond " + std::to_string(number) + ", not found, cannot mark as zero order bond."));
      topo_.mutable_bond_field(BondId{*k}, &model::Bond::order) = BondOrder::Zero;
    }
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxLinkNodes& r) {
    std::string pieces;
    bool any = false;
    for (const cx::CxLinkNode& e : r.entries) {
      QM_TRY_VOID(has_atom("LN", e.atom));
      std::uint64_t o1 = 0, o2 = 0;
      if (e.outer_atoms) {
        std::tie(o1, o2) = *e.outer_atoms;
      } else {
        const auto nbrs = topo_.neighbors(AtomId{e.atom});
        if (nbrs.size() != 2) return fail(cx_failure());
        o1 = index(nbrs[0].neighbor);
        o2 = index(nbrs[1].neighbor);
      }
      constexpr std::uint64_t k_max = std::numeric_limits<std::uint32_t>::max();
      if (e.atom > k_max || o1 > k_max || o2 > k_max || e.minimum > k_max || e.maximum > k_max)
        return fail(cx_failure());
      // What the link-node writer would refuse or drop is refused here, so that a molecule read
      // from CX text can be written back with the same link nodes.
      const std::string node = "LN: link node on atom " + std::to_string(e.atom);
      if (e.minimum == 0 || e.minimum > e.maximum)
        return fail(SmilesWriteError::Cx{node + " repeats " + std::to_string(e.minimum) + " to " +
                                         std::to_string(e.maximum) + " times"});
      for (std::uint64_t outer : {o1, o2}) {
        if (outer >= atoms())
          return fail(SmilesWriteError::Cx{node + " names outer atom " + std::to_string(outer) + " of " +
                                           std::to_string(atoms()) + " atoms"});
        const auto nbrs = topo_.neighbors(AtomId{e.atom});
        if (std::none_of(nbrs.begin(), nbrs.end(),
                         [&](const model::AdjacencyEntry& n) { return index(n.neighbor) == outer; }))
          return fail(SmilesWriteError::Cx{node + " names outer atom " + std::to_string(outer) +
                                           ", which is not bonded to it"});
      }
      // The repeated unit crosses two bonds; one outer atom named twice would be written back as
      // the atom's two neighbours, or not read back at all when it has only one.
      if (o1 == o2) return fail(SmilesWriteError::Cx{node + " names outer atom " + std::to_string(o1) + " twice"});
      if (any) pieces += '|';
      any = true;
      const std::string a = std::to_string(e.atom + 1);
      pieces += std::to_string(e.minimum) + ' ' + std::to_string(e.maximum) + " 2 " + a + ' ' + std::to_string(o1 + 1) +
                ' ' + a + ' ' + std::to_string(o2 + 1);
    }
    if (any)
      if (auto ins = m_.props.insert(PropertyText(model::keys::k_mol_link_nodes), text(pieces)); !ins)
        return fail(molecule_property(std::move(ins).error()));
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxUnsaturation&) { return {}; }        // refused by the preflight
  Result<void, SmilesWriteError> apply(const cx::CxRingBondCounts&) { return {}; }      // refused by the preflight
  Result<void, SmilesWriteError> apply(const cx::CxSubstitutionCounts&) { return {}; }  // refused by the preflight
  Result<void, SmilesWriteError> apply(const cx::CxUnrecognized&) { return {}; }

  // ---- substance groups ----------------------------------------------------------------------------

  std::vector<AtomId> atoms_in_molecule(std::span<const std::uint64_t> numbers) const {
    std::vector<AtomId> kept;
    kept.reserve(numbers.size());
    for (std::uint64_t a : numbers)
      if (a < atoms()) kept.push_back(AtomId{a});
    return kept;
  }

  // A substance group's members, each once, in the order first listed: a group is a set of atoms,
  // and an atom listed twice would give it crossing bonds that its written form cannot keep.
  std::vector<AtomId> group_atoms_in_molecule(std::span<const std::uint64_t> numbers) const {
    std::vector<AtomId> kept = atoms_in_molecule(numbers);
    std::vector<AtomId> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return kept;
    std::vector<AtomId> once;
    std::vector<AtomId> seen;
    for (AtomId a : kept) {
      const auto at = std::lower_bound(seen.begin(), seen.end(), a);
      if (at != seen.end() && *at == a) continue;
      seen.insert(at, a);
      once.push_back(a);
    }
    return once;
  }

  static Result<void, SmilesWriteError> group_prop(SubstanceGroup& g, std::string_view key, PropertyValue v) {
    if (auto r = g.props.insert(PropertyText(key), std::move(v)); !r)
      return fail(molecule_property(std::move(r).error()));
    return {};
  }

  // Appends the group with its "index" (one more than its position) as the last property.
  // `number` is the CX group number the record took, which the group carries as "_cxsmilesindex".
  Result<void, SmilesWriteError> append_group(SubstanceGroup g, std::uint32_t number) {
    auto& groups = sgroups_;
    g.id = SubstanceGroupId{groups.size()};
    QM_TRY_VOID(group_prop(g, model::keys::k_group_index,
                           PropertyValue::of_uint(static_cast<std::uint32_t>(groups.size() + 1))));
    if (group_of_number_.size() <= number) group_of_number_.resize(std::size_t{number} + 1, k_no_group);
    group_of_number_[number] = static_cast<std::uint32_t>(groups.size());
    groups.push_back(std::move(g));
    children_.push_back(0);
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxDataSGroup& r) {
    const std::uint32_t number = sgroup_number_++;
    QM_TRY_VOID(has_atoms("SgD", r.atoms));
    std::vector<AtomId> kept = group_atoms_in_molecule(r.atoms);
    if (kept.empty()) return {};
    SubstanceGroup g;
    g.kind = SubstanceGroupKind::Tag::Data;
    g.atoms = std::move(kept);
    model::SGroupData data;
    if (!r.data_fields.empty()) data.values.emplace_back(r.data_fields);
    if (!r.field_name.empty()) data.field_name = PropertyText(r.field_name);
    if (!r.field_info.empty()) data.field_info = PropertyText(r.field_info);
    if (!r.query_op.empty()) data.query_op = PropertyText(r.query_op);
    data.field_display = PropertyText(k_data_display);
    g.data = std::move(data);
    if (!r.data_fields.empty()) g.data_fields.emplace_back(r.data_fields);

    QM_TRY_VOID(group_prop(g, model::keys::k_group_type, text("DAT")));
    QM_TRY_VOID(group_prop(g, model::keys::k_cxsmiles_index, PropertyValue::of_uint(number)));
    if (!r.field_name.empty()) QM_TRY_VOID(group_prop(g, model::keys::k_group_field_name, text(r.field_name)));
    QM_TRY_VOID(group_prop(g, model::keys::k_group_field_disp, text(k_data_display)));
    if (!r.data_fields.empty())
      QM_TRY_VOID(group_prop(g, model::keys::k_group_data_fields,
                             PropertyValue::of_string_vector({PropertyText(r.data_fields)})));
    if (!r.query_op.empty()) QM_TRY_VOID(group_prop(g, model::keys::k_group_query_op, text(r.query_op)));
    if (!r.field_info.empty()) QM_TRY_VOID(group_prop(g, model::keys::k_group_field_info, text(r.field_info)));
    if (!r.field_tag.empty()) QM_TRY_VOID(group_prop(g, model::keys::k_group_field_tag, text(r.field_tag)));
    if (r.coordinates) QM_TRY_VOID(group_prop(g, model::keys::k_group_coords, text(*r.coordinates)));
    return append_group(std::move(g), number);
  }

  Result<void, SmilesWriteError> apply(const cx::CxPolymerSGroup& r) {
    const std::uint32_t number = sgroup_number_++;
    const PolymerType* type = nullptr;
    for (const PolymerType& t : k_polymer_types)
      if (t.code == r.type) type = &t;
    if (!type) return fail(cx_failure());
    QM_TRY_VOID(has_atoms("Sg", r.atoms));
    for (const auto* list : {&r.head_bonds, &r.tail_bonds})
      for (std::uint64_t b : *list) QM_TRY_VOID(has_bond("Sg", b));
    std::vector<AtomId> kept = group_atoms_in_molecule(r.atoms);
    if (kept.empty()) return {};
    // CX numbers bonds in text order, where a ring closure counts at its closing digit; the
    // molecule's own bond order differs once a ring closes, so each number is looked up.
    std::vector<BondId> head_listed, tail_listed;
    for (auto [list, out] : {std::pair{&r.head_bonds, &head_listed}, std::pair{&r.tail_bonds, &tail_listed}})
      for (std::uint64_t b : *list) {
        const std::optional<std::uint32_t> bond = find_bond(b);
        if (!bond) return {};
        out->push_back(BondId{*bond});
      }
    // A head or tail bond names one crossing of the group: listed twice, or as head and as tail, it
    // would be written back as other bonds, so it is refused here.
    {
      std::vector<std::uint64_t> listed(r.head_bonds.begin(), r.head_bonds.end());
      listed.insert(listed.end(), r.tail_bonds.begin(), r.tail_bonds.end());
      std::sort(listed.begin(), listed.end());
      if (const auto twice = std::adjacent_find(listed.begin(), listed.end()); twice != listed.end())
        return fail(SmilesWriteError::Cx{"Sg: polymer group " + std::to_string(number) + " lists bond " +
                                         std::to_string(*twice) + " twice"});
    }
    // A head or tail bond with neither or both of its atoms in the group crosses nothing, and the
    // writer, which writes the crossings, could not give it back: refused too.
    {
      std::vector<AtomId> members = kept;
      std::sort(members.begin(), members.end());
      const auto inside = [&](AtomId a) { return std::binary_search(members.begin(), members.end(), a); };
      for (const auto* list : {&r.head_bonds, &r.tail_bonds})
        for (std::size_t k = 0; k < list->size(); ++k) {
          const std::uint64_t b = (*list)[k];
          const model::Bond& bond = topo_.bond(list == &r.head_bonds ? head_listed[k] : tail_listed[k]);
          if (inside(bond.begin) == inside(bond.end))
            return fail(SmilesWriteError::Cx{"Sg: polymer group " + std::to_string(number) + " lists bond " +
                                             std::to_string(b) + ", which does not cross the group"});
        }
    }

    SubstanceGroup g;
    g.kind = type->kind == SubstanceGroupKind::Tag::Generic ? SubstanceGroupKind::generic(PropertyText(type->type))
                                                            : SubstanceGroupKind(type->kind);
    g.atoms = std::move(kept);
    QM_TRY_VOID(group_prop(g, model::keys::k_group_type, text(type->type)));
    QM_TRY_VOID(group_prop(g, model::keys::k_cxsmiles_index, PropertyValue::of_uint(number)));
    if (!type->subtype.empty()) {
      QM_TRY_VOID(group_prop(g, model::keys::k_group_subtype, text(type->subtype)));
      g.subtype = PropertyText(type->subtype);
    }
    if (!r.subscript.empty()) {
      QM_TRY_VOID(group_prop(g, model::keys::k_group_label, text(r.subscript)));
      g.label = PropertyText(r.subscript);
    }
    if (!r.superscript.empty()) QM_TRY_VOID(group_prop(g, model::keys::k_group_connect, text(r.superscript)));
    for (auto [list, key] : {std::pair{&r.head_bonds, model::keys::k_head_crossings},
                             std::pair{&r.tail_bonds, model::keys::k_tail_crossings}})
      if (!list->empty())
        if (auto mc = g.props.mark_computed(key); !mc) return fail(molecule_property(std::move(mc).error()));

    // ",f" pairs mark a flipped connection; what is left names it.
    std::string connect;
    bool flipped = false;
    for (std::size_t i = 0; i < r.superscript.size(); ++i) {
      if (r.superscript.compare(i, 2, ",f") == 0) {
        flipped = true;
        ++i;
        continue;
      }
      connect.push_back(r.superscript[i]);
    }
    model::SGroupConnection::Tag tag = model::SGroupConnection::Tag::Either;
    std::string_view code = "EU";
    if (connect == "hh") {
      tag = model::SGroupConnection::Tag::HeadToHead, code = "HH";
    } else if (connect == "ht") {
      tag = model::SGroupConnection::Tag::HeadToTail, code = "HT";
    } else if (!connect.empty() && connect != "eu") {
      platform::warn("unrecognized CXSMILES CONNECT value: '" + connect + "'. Assuming 'eu'");
    }
    g.connection = model::SGroupConnection(tag);
    QM_TRY_VOID(group_prop(g, model::keys::k_group_connect, text(code)));
    for (std::string_view key : {model::keys::k_head_crossings, model::keys::k_tail_crossings})
      if (auto rm = g.props.remove(key); !rm) return fail(molecule_property(std::move(rm).error()));

    std::vector<BondId> head, tail;
    // The writer lists crossing bonds only for two head bonds or more; fewer are found from the
    // group's atoms here as when none are listed, so that the written text reads back to them.
    if (r.head_bonds.size() >= 2) {
      head = head_listed;
      tail = tail_listed;
    } else if (g.atoms.size() == 1) {
      std::size_t seen = 0;
      for (const model::AdjacencyEntry& e : topo_.neighbors(g.atoms[0])) {
        if (e.neighbor == g.atoms[0]) continue;
        if (seen == 0) {
          head.push_back(e.bond);
        } else if (seen == 1) {
          tail.push_back(e.bond);
        } else {
          platform::warn(
              " single atom polymer Sgroup has more than two bonds to external atoms. Ignoring all bonds after the "
              "first two.");
        }
        ++seen;
      }
    } else {
      // Sorted members rather than a per-atom mask: many small groups on a large molecule stay cheap.
      std::vector<AtomId> members = g.atoms;
      std::sort(members.begin(), members.end());
      const auto outside = [&](AtomId a) { return !std::binary_search(members.begin(), members.end(), a); };
      for (const model::AdjacencyEntry& e : topo_.neighbors(g.atoms.front()))
        if (outside(e.neighbor)) head.push_back(e.bond);
      for (const model::AdjacencyEntry& e : topo_.neighbors(g.atoms.back()))
        if (outside(e.neighbor)) tail.push_back(e.bond);
    }
    g.bonds = head;
    g.bonds.insert(g.bonds.end(), tail.begin(), tail.end());
    for (std::size_t i = 0; i < head.size() && i < tail.size(); ++i) {
      g.crossing_bond_correspondence.push_back(head[i]);
      g.crossing_bond_correspondence.push_back(flipped ? tail[tail.size() - 1 - i] : tail[i]);
    }
    g.head_crossing_bonds = std::move(head);
    return append_group(std::move(g), number);
  }

  // The first group whose "_cxsmilesindex" is `number`, by position. Groups the molecule held before
  // are read; those the records made carry their own number, kept in an index, so that each entry
  // of a hierarchy costs one look-up rather than a pass over every group.
  Result<std::optional<std::size_t>, SmilesWriteError> group_by_number(std::uint64_t number) const {
    const auto& groups = sgroups_;
    for (std::size_t i = 0; i < groups_before_; ++i) {
      const PropertyValue* v = groups[i].props.get(model::keys::k_cxsmiles_index);
      if (!v) continue;
      auto n = core::property_value_to_u32(*v);
      if (!n) return fail(SmilesWriteError::WriterNumeric{std::move(n).error()});
      if (*n == number) return std::optional<std::size_t>(i);
    }
    if (number < group_of_number_.size() && group_of_number_[number] != k_no_group)
      return std::optional<std::size_t>(group_of_number_[number]);
    return std::optional<std::size_t>();
  }

  Result<void, SmilesWriteError> apply(const cx::CxSGroupHierarchy& r) {
    constexpr std::uint64_t k_max = std::numeric_limits<std::uint32_t>::max();
    for (const cx::CxHierarchyEntry& e : r.entries) {
      if (e.parent > k_max) return fail(SmilesWriteError::Model{"out of range integral type conversion attempted"});
      // A number past the group records read so far names no record at all.
      if (e.parent >= sgroup_number_)
        return fail(SmilesWriteError::Cx{"SgH: names group " + std::to_string(e.parent) + " of " +
                                         std::to_string(sgroup_number_) + " groups"});
      QM_TRY(const auto parent, group_by_number(e.parent));
      if (!parent) continue;
      auto& groups = sgroups_;
      std::uint64_t parent_number = e.parent;
      if (const PropertyValue* idx = groups[*parent].props.get(model::keys::k_group_index)) {
        auto n = core::property_value_to_u32(*idx);
        if (!n) return fail(SmilesWriteError::WriterNumeric{std::move(n).error()});
        parent_number = *n;
      }
      const SubstanceGroupId parent_id = groups[*parent].id;
      for (std::uint64_t c : e.children) {
        // Children are named by CX group numbers, which also count records that made no group; a
        // number beyond those issued so far names no record at all.
        if (c >= sgroup_number_) return fail(SmilesWriteError::Cx{"child id references non-existent SGroup"});
        if (c > k_max) return fail(SmilesWriteError::Model{"out of range integral type conversion attempted"});
        QM_TRY(const auto child, group_by_number(c));
        if (!child) continue;
        SubstanceGroup& g = sgroups_[*child];
        const PropertyValue* idx = g.props.get(model::keys::k_group_index);
        if (!idx) return fail(SmilesWriteError::Cx{"SGroup child is missing its source index property"});
        if (auto n = core::property_value_to_u32(*idx); !n)
          return fail(SmilesWriteError::WriterNumeric{std::move(n).error()});
        // A child that is the parent or one of its ancestors would make the hierarchy a cycle. A
        // group no other group names as its parent is nobody's ancestor, so only the parent itself
        // is compared; this keeps a chain of groups, each the parent of the next, linear.
        const auto cycle = [&] {
          return fail(SmilesWriteError::Cx{"SgH: group " + std::to_string(c) + " would become its own ancestor"});
        };
        if (parent_id == g.id) return cycle();
        if (children_[*child] != 0) {
          for (std::optional<SubstanceGroupId> up = parent_id; up; up = sgroups_[index(*up)].parent)
            if (*up == g.id) return cycle();
        }
        QM_TRY_VOID(group_prop(g, model::keys::k_group_parent,
                               PropertyValue::of_uint(static_cast<std::uint32_t>(parent_number))));
        if (g.parent && index(*g.parent) < children_.size()) --children_[index(*g.parent)];
        g.parent = parent_id;
        ++children_[index(parent_id)];
      }
    }
    return {};
  }

  // ---- stereo and attachments ----------------------------------------------------------------------

  // The groups are gathered apart from the topology and put back once, after the last record, so
  // that n group records cost time linear in n.
  Result<void, SmilesWriteError> apply(const cx::CxStereoGroup& r) {
    const std::string keyword = r.kind == 0 ? std::string("a") : (r.kind == 1 ? "o" : "&") + std::to_string(r.number);
    QM_TRY_VOID(has_atoms(keyword, r.atoms));
    const std::vector<AtomId> kept = atoms_in_molecule(r.atoms);
    if (!stereo_)
      stereo_ = core::CxStereoGroups{
          .groups = model::StereoGroup::clone_all(topo_.stereo_groups()), .keys = {}, .group_of_key = {}};
    auto added = core::add_cx_stereo_group_atoms(*stereo_, m_.props.get(model::keys::k_sg_tracker),
                                                 static_cast<model::StereoGroupKind>(r.kind), r.number, kept);
    if (!added) {
      const errors::StereoGroupOpError& e = added.error();
      if (const auto* t = e.get_if<errors::StereoGroupOpError::TrackerPresent>())
        return fail(SmilesWriteError::Model{"_sgTracker requires the source unsigned-vector type, found " +
                                            std::string(types::name(t->kind))});
      if (const auto* k = e.get_if<errors::StereoGroupOpError::KeyCountMismatch>())
        return fail(SmilesWriteError::Model{"source stereo group/tracker count invariant failed: " +
                                            std::to_string(k->groups) + " != " + std::to_string(k->keys)});
      return fail(SmilesWriteError::Model{e.message()});
    }
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxWedges& r) {
    for (const cx::CxWedge& e : r.entries) {
      const std::string_view keyword = e.direction == 1 ? "wU" : e.direction == 2 ? "wD" : "w";
      QM_TRY_VOID(has_atom(keyword, e.atom));
      QM_TRY_VOID(has_bond(keyword, e.bond));
      const auto k = find_bond(e.bond);
      if (!k)
        return fail(warn_and_fail("bond " + std::to_string(e.bond) + " not found, wedge from atom " +
                                  std::to_string(e.atom) + " cannot be applied."));
      const BondId id{*k};
      const model::Bond& b = topo_.bond(id);
      if (b.properties().get(model::keys::k_mol_file_bond_cfg))
        return fail(
            warn_and_fail("w block attempts to set wedging on bond " + std::to_string(*k) + " more than once."));
      const AtomId a{e.atom};
      if (b.begin != a && b.end != a)
        return fail(warn_and_fail("atom " + std::to_string(e.atom) + " is not associated with bond " +
                                  std::to_string(e.bond) + "(" + std::to_string(index(b.begin)) + "-" +
                                  std::to_string(index(b.end)) + ") in w block"));
      std::uint32_t cfg = 2;
      BondDirection direction = BondDirection::Unknown;
      if (e.direction == 1) {
        cfg = 1, direction = BondDirection::BeginWedge;
      } else if (e.direction == 2) {
        cfg = 3, direction = BondDirection::BeginDash;
      }
      // The wedge starts at its atom: the bond is turned to begin there.
      auto turned = topo_.edit_bond(id, [&](model::Bond& row) {
        if (row.end == a) std::swap(row.begin, row.end);
        row.direction = direction;
      });
      if (!turned) return fail(SmilesWriteError::Model{turned.error().message()});
      auto ins = topo_.edit_bond_properties(id, [&](model::PropertyStore& props) {
        return props.insert(PropertyText(model::keys::k_mol_file_bond_cfg), PropertyValue::of_uint(cfg));
      });
      if (!ins) return fail(bond_property(std::move(ins).error()));
      if (b.order != BondOrder::Single && b.order != BondOrder::Aromatic) continue;
      if (e.direction == 0) {
        topo_.mutable_atom_field(a, &model::AtomProperties::chiral_tag) = types::ChiralTag::Unspecified;
        QM_TRY_VOID(set_molecule_marker(model::keys::k_needs_detect_bond_stereo));
      } else {
        QM_TRY_VOID(set_molecule_marker(model::keys::k_needs_detect_atom_stereo));
      }
    }
    return {};
  }

  // The lowest-numbered neighbour of `a` other than `other`.
  AtomId lowest_other_neighbour(AtomId a, AtomId other) const noexcept {
    AtomId best{std::numeric_limits<std::uint64_t>::max()};
    for (const model::AdjacencyEntry& e : topo_.neighbors(a))
      if (e.neighbor != other && index(e.neighbor) < index(best)) best = e.neighbor;
    return best;
  }

  Result<void, SmilesWriteError> apply(const cx::CxDoubleBondStereo& r) {
    const std::string_view keyword = r.mode == 0 ? "ctu" : r.mode == 1 ? "c" : "t";
    for (std::uint64_t number : r.bonds) {
      QM_TRY_VOID(has_bond(keyword, number));
      const auto k = find_bond(number);
      if (!k)
        return fail(warn_and_fail("bond " + std::to_string(number) + " not found, cannot mark as stereo double bond."));
      const model::Bond& b = topo_.bond(BondId{*k});
      if (topo_.neighbors(b.begin).size() < 2 || topo_.neighbors(b.end).size() < 2) continue;
      // A cis/trans mark on a single (or triple, ...) bond describes nothing, and as no writer
      // gives it back it would only move the canonical order of the atoms beside it: skipped. On a
      // bond written aromatic it names no double bond either, as the text leaves the Kekule form
      // open, yet it would steer where the double bonds go: skipped too.
      if (b.order != BondOrder::Double || b.is_aromatic) continue;
      const AtomId ends[2] = {lowest_other_neighbour(b.begin, b.end), lowest_other_neighbour(b.end, b.begin)};
      const types::BondStereo stereo = r.mode == 0   ? types::BondStereo::Any
                                       : r.mode == 1 ? types::BondStereo::Cis
                                                     : types::BondStereo::Trans;
      if (auto set = topo_.set_bond_stereo(BondId{*k}, stereo, ends); !set)
        return fail(SmilesWriteError::Model{set.error().message()});
      QM_TRY_VOID(set_molecule_marker(model::keys::k_needs_detect_bond_stereo));
    }
    return {};
  }

  Result<void, SmilesWriteError> apply(const cx::CxVariableAttachments& r) {
    for (const cx::CxAttachmentGroup& g : r.groups) {
      QM_TRY_VOID(has_atom("m", g.centre));
      QM_TRY_VOID(has_atoms("m", g.attachments));
      const auto nbrs = topo_.neighbors(AtomId{g.centre});
      if (nbrs.size() != 1) return fail(warn_and_fail("position variation bond to atom with more than one bond"));
      std::string points;
      std::size_t n = 0;
      for (std::uint64_t a : g.attachments) {
        points += ' ' + std::to_string(a + 1);
        ++n;
      }
      auto ins = topo_.edit_bond_properties(nbrs[0].bond, [&](model::PropertyStore& props) {
        auto put = props.insert(PropertyText(model::keys::k_mol_file_bond_end_points),
                                text("(" + std::to_string(n) + points + ")"));
        if (!put) return put;
        return props.insert(PropertyText(model::keys::k_mol_file_bond_attach), text("ANY"));
      });
      if (!ins) return fail(bond_property(std::move(ins).error()));
    }
    return {};
  }

  // ---- final checks --------------------------------------------------------------------------------

  Result<void, SmilesWriteError> final_checks() {
    model::CoordinateBlock& block = m_.coordinates;
    if (!block.conformers_3d.empty()) {
      block.source_coordinate_dim = types::CoordinateDimension::ThreeD;
    } else if (!block.conformers_2d.empty()) {
      block.source_coordinate_dim = types::CoordinateDimension::TwoD;
    } else {
      block.source_coordinate_dim.reset();
    }
    if (auto v = block.validate(atoms()); !v) return fail(SmilesWriteError::Model{v.error().message()});
    return {};
  }

  ParsedMolecule& m_;
  model::Topology& topo_;
  // The substance groups as the records build them; stored with the stereo groups when all are read.
  std::vector<SubstanceGroup> sgroups_;
  std::vector<std::uint32_t> bond_by_number_;
  std::uint32_t sgroup_number_ = 0;             // CX group numbers issued so far
  std::size_t groups_before_ = 0;               // groups the molecule held before the records
  std::vector<std::uint32_t> group_of_number_;  // CX group number -> position of the group it made
  std::vector<std::uint32_t> children_;         // per group: how many groups name it as parent
  std::optional<core::CxStereoGroups> stereo_;  // from the first stereo-group record on
};

}  // namespace

Result<void, SmilesWriteError> apply_cx_records(ParsedMolecule& molecule, std::span<const cx::CxRecord> records,
                                                std::span<const std::uint32_t> cx_bond_numbers) {
  return Lowering(molecule, cx_bond_numbers).run(records);
}

}  // namespace quillmere::smiles::detail
