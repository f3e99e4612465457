// Archive fixtures: a molecule filling every field an archive record carries, and the seeded byte
// changes the mutation tests apply to archives.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade::archive_fixtures {

using model::PropertyValue;
using types::PropertyText;

// Builds one molecule with as many archive fields filled as possible, and makes small seeded
// changes to archive bytes. The property store made here goes into atoms, a bond and the
// molecule's own properties; full_state assembles the blocks around it and full_molecule joins
// them with the caller's cache. For mutation, without_checksum first turns an archive into the
// form without a check, and mutate then changes a copy of the bytes. Many values are chosen
// because a careless round trip would alter them, such as negative zero, empty strings and unset
// optionals.
inline PropertyStore store_of_every_kind(bool computed) {
  PropertyStore s;
  const auto put = [&](std::string_view key, PropertyValue v) {
    // The flag selects the storing call for the whole set, so the same keys and values can be had
    // as computed or as plain entries.
    auto r = computed ? s.set_computed(PropertyText(key), std::move(v)) : s.insert(PropertyText(key), std::move(v));
    EXPECT_TRUE(r);
  };
  // The last two bytes are one UTF-8 character, so the length in bytes differs from the length in
  // characters.
  put("s", PropertyValue::of_string(PropertyText("text\xC3\xA9")));
  put("i", PropertyValue::of_int(-7));
  // This value is above 2147483647, the largest signed 32-bit integer, so reading it back through
  // a signed 32-bit type would change it.
  put("u", PropertyValue::of_uint(4000000000u));
  put("iv", PropertyValue::of_int_vector({1, -2, 3}));
  // The empty second element must survive as an element: the list has length 2, not 1.
  put("sv", PropertyValue::of_string_vector({PropertyText("a"), PropertyText("")}));
  // A NaN with extra payload bits. NaN never equals itself, so only a comparison of the bits can
  // show that it was kept exactly.
  put("d", PropertyValue::of_double(std::bit_cast<double>(0x7FF8000000000123ull)));
  // Negative zero equals 0.0 under ==, so losing its sign shows only in the bits.
  put("nz", PropertyValue::of_double(-0.0));
  put("b", PropertyValue::of_bool(true));
  return s;
}

// A three-membered ring that fills every field an archive record carries.
struct FullState {
  // The blocks are held by value and stay editable until full_molecule moves each one into its own
  // shared pointer.
  Topology topology;
  CoordinateBlock coordinates;
  PropertiesBlock properties;
};

// Fills the rows first, lets Topology::from_parts check them together, then adds coordinates and
// properties sized for three atoms and three bonds. Ids equal positions in their lists, and cross
// references use those ids, so adding or reordering rows means updating the references too.
inline FullState full_state() {
  using types::BondOrder;
  std::vector<model::Atom> atoms(3);
  for (std::uint64_t i = 0; i < 3; ++i) {
    atoms[i].id = AtomId{i};
    atoms[i].element = *types::Element::from_atomic_number(6 + i);
  }
  model::AtomProperties& p = atoms[0].properties;
  p.formal_charge = -1;
  p.explicit_hydrogens = 2;
  p.chiral_tag = types::ChiralTag::TetrahedralCcw;
  p.set_chiral_permutation(3);
  p.unknown_stereo = true;
  p.set_mol_parity(-1);
  p.set_mol_inversion_flag(2);
  p.implicit_hydrogen = true;
  p.set_tracked_isotopic_hydrogens({2, 3});
  p.is_aromatic = true;
  p.isotope = 13;
  p.atom_map = 7;
  p.no_implicit = true;
  p.radical_electrons = 1;
  p.hybridization = types::Hybridization::Sp3d2;
  // Sets all 64 bits, so a narrower field on the way would lose some of them.
  p.set_temporary_flags(std::numeric_limits<std::uint64_t>::max());
  p.props = store_of_every_kind(true);
  model::AtomPdbResidueInfo pdb;
  pdb.atom_name = PropertyText(" CA ");
  // The spaces belong to the four-character name; trimming them would change the value.
  pdb.serial_number = -5;
  pdb.alt_loc = PropertyText("B");
  pdb.residue_name = PropertyText("GLY");
  pdb.residue_number = 12;
  pdb.chain_id = PropertyText("A");
  pdb.insertion_code = PropertyText("x");
  pdb.occupancy = 0.5;
  pdb.temp_factor = -0.0;
  pdb.is_hetero_atom = true;
  pdb.secondary_structure = 2;
  pdb.segment_number = 9;
  pdb.monomer_class = PropertyText("AA");
  p.set_pdb_residue_info(pdb);
  // The order names atoms 1 and 2, which are the two ring neighbours of atom 0.
  auto order = model::TemplateAttachmentOrder::create({{AtomId{1}, "R1"}, {AtomId{2}, "R2"}});
  EXPECT_TRUE(order);
  p.set_template_attachment_order(*std::move(order));
  // Atom 1 takes the plain form of the store and atom 0 the computed form, while atom 2 keeps an
  // empty one.
  atoms[1].properties.props = store_of_every_kind(false);

  std::vector<model::Bond> bonds(3);
  const BondOrder orders[] = {BondOrder::Dative, BondOrder::Hydrogen, BondOrder::DativeRight};
  for (std::uint64_t i = 0; i < 3; ++i) {
    bonds[i].id = BondId{i};
    bonds[i].begin = AtomId{i};
    // The remainder closes the ring: for i = 2 the end is atom (2 + 1) % 3 = 0.
    bonds[i].end = AtomId{(i + 1) % 3};
    bonds[i].order = orders[i];
  }
  bonds[0].stereo = types::BondStereo::Cis;
  bonds[0].set_stereo_atoms({AtomId{2}, AtomId{1}});
  bonds[0].direction = types::BondDirection::EndUpRight;
  bonds[1].stereo = types::BondStereo::AtropCcw;
  // Three stereo atoms here, two on bond 0 and none on bond 2, so the list is met at different
  // lengths.
  bonds[1].set_stereo_atoms({AtomId{0}, AtomId{1}, AtomId{2}});
  bonds[1].direction = types::BondDirection::EndDownRight;
  bonds[1].is_aromatic = bonds[1].is_conjugated = bonds[1].unknown_stereo = true;
  bonds[2].set_properties(store_of_every_kind(true));
  bonds[2].set_temporary_flags(5);

  using Tag = model::SubstanceGroupKind::Tag;
  model::SubstanceGroup g;
  g.id = SubstanceGroupId{0};
  g.rdkit_sequence_id = 5;
  g.external_id = 6;
  // This kind carries free text, whereas the child group below uses a fixed tag. The connections
  // and bracket styles of the two groups are split between text and tag in the same way.
  g.kind = model::SubstanceGroupKind::generic(PropertyText("xyz"));
  g.atoms = {AtomId{0}, AtomId{1}};
  g.bonds = {BondId{0}, BondId{2}};
  // The roles agree with the group's atoms 0 and 1. Bond 0 joins both of them and is contained;
  // bond 2 joins atom 2 to atom 0 and crosses the border.
  g.bond_roles = {{BondId{0}, model::SGroupBondRole::Contained}, {BondId{2}, model::SGroupBondRole::Crossing}};
  g.head_crossing_bonds = {BondId{2}};
  g.crossing_bond_correspondence = {BondId{0}};
  g.parent_atoms = {AtomId{1}};
  g.label = PropertyText("lbl");
  g.connection = model::SGroupConnection::unknown(PropertyText("qq"));
  g.subtype = PropertyText("ALT");
  g.bracket_style = model::SGroupBracketStyle(model::SGroupBracketStyle::Tag::Parenthesis);
  g.expansion_state = PropertyText("E");
  g.group_class = PropertyText("AA");
  g.component_number = 4;
  model::SGroupBracket bracket;
  bracket.points[0] = {1, 2, 3};
  bracket.points[1] = {4, 5, 6};
  bracket.points[2] = {7, 8, -0.0};
  g.display = model::SGroupDisplay{{bracket}, std::array<double, 2>{0.5, 1.5}, PropertyText("t")};
  g.data = model::SGroupData{PropertyText("n"), PropertyText("T"), PropertyText("i"), PropertyText("d"),
                             PropertyText("u"), PropertyText("q"), PropertyText("o"), {PropertyText("v1")}};
  // The first attachment point sets its optional fields and the second leaves all three unset, so
  // both states occur.
  g.attach_points = {{AtomId{0}, AtomId{2}, PropertyText("1"), 2},
                     {AtomId{1}, std::nullopt, std::nullopt, std::nullopt}};
  g.cstates = {model::SGroupCState{BondId{2}, model::SGroupPoint{0.25, -1, 3}}};
  EXPECT_TRUE(g.props.insert(PropertyText("index"), PropertyValue::of_uint(1)));
  g.data_fields = {PropertyText("f1"), PropertyText("")};
  model::SubstanceGroup child;
  child.id = SubstanceGroupId{1};
  child.kind = Tag::Superatom;
  // The parent id refers to the group above, which is placed first in the list given to
  // from_parts.
  child.parent = SubstanceGroupId{0};
  child.connection = model::SGroupConnection(model::SGroupConnection::Tag::HeadToTail);
  child.bracket_style = model::SGroupBracketStyle::unknown(PropertyText("curly"));

  // The first stereo group has an id and members; the second has no id and two empty member lists.
  std::vector<model::StereoGroup> stereo = {{1, 2, model::StereoGroupKind::Or, {AtomId{0}}, {BondId{0}}},
                                            {std::nullopt, 0, model::StereoGroupKind::And, {}, {}}};
  auto topology =
      Topology::from_parts(std::move(atoms), std::move(bonds), {std::move(g), std::move(child)}, std::move(stereo));
  EXPECT_TRUE(topology) << topology.error().message();

  // A failed expectation does not stop the function, so an empty topology stands in when the build
  // failed and the error result is never dereferenced.
  FullState s{topology ? *std::move(topology) : Topology{}, {}, {}};
  s.coordinates.conformers_2d = {{0, {{0, 0}, {1, 0}, {0.5, 0.8}}, {{PropertyText("k"), PropertyText("v")}}},
                                 {2, {{-0.0, 1e15}, {2, 0}, {3, 0}}, {}}};
  // The single 3D conformer lists property "b" before "a", so sorting the entries would be
  // noticed.
  s.coordinates.conformers_3d = {{1,
                                  {{0, 0, 0}, {1, 0, 0}, {0, 1, -0.0}},
                                  true,
                                  {{PropertyText("b"), PropertyText("2")}, {PropertyText("a"), PropertyText("1")}}}};
  s.coordinates.source_coordinate_dim = types::CoordinateDimension::ThreeD;
  // The order must agree with the tables: two 2D entries and one 3D entry, set in between so that
  // it cannot be rebuilt from the tables alone.
  s.coordinates.source_conformer_order = std::vector{
      types::CoordinateDimension::TwoD, types::CoordinateDimension::ThreeD, types::CoordinateDimension::TwoD};
  s.properties.name = "full";
  s.properties.props = store_of_every_kind(true);
  // One plain entry beside the computed ones gives a store that mixes both kinds.
  EXPECT_TRUE(s.properties.props.insert(PropertyText("plain"), PropertyValue::of_int(1)));
  // A value with a line break, and a field whose name and value are both empty.
  s.properties.mutable_sdf_data_fields() = {{"F", "line 1\nline 2"}, {"", ""}};
  // Each list has three places, one per atom or bond. An unset place must stay in the list, or the
  // later values would move to the wrong row.
  s.properties.mutable_sdf_property_lists() = {
      {types::SdfPropertyListTarget::Atom,
       PropertyText("L"),
       {PropertyValue::of_int(1), std::nullopt, PropertyValue::of_string(PropertyText("x"))}},
      {types::SdfPropertyListTarget::Bond, PropertyText("B"), {std::nullopt, std::nullopt, std::nullopt}}};
  return s;
}

// Takes ownership of the cache and wraps it and the three blocks from full_state in shared const
// pointers. The cache must suit a molecule of three atoms and three bonds. If the build fails, the
// test is marked failed and an empty molecule is returned, so callers still get a usable value.
inline Molecule full_molecule(DerivedCache cache) {
  FullState s = full_state();
  auto m = Molecule::from_state_blocks(std::make_shared<const Topology>(std::move(s.topology)),
                                       std::make_shared<const CoordinateBlock>(std::move(s.coordinates)),
                                       std::make_shared<const PropertiesBlock>(std::move(s.properties)),
                                       std::make_shared<const DerivedCache>(std::move(cache)));
  EXPECT_TRUE(m) << m.error().message();
  return m ? *std::move(m) : *Molecule::from_parts({}, {}, {});
}

// Seeded changes of real archives: bytes changed, cut, put in and varints made longer.
// The archive as it was written before archives carried their check: the last section (the check)
// dropped and the section count 3. Mutations are made to this form, which is read without a check,
// so that they reach the section readers rather than stop at the check.
inline std::string without_checksum(const std::string& archive) {
  // Cuts the 14 bytes of the check section. The archive needs at least 27 bytes, so that 13 remain
  // and index 12 below still exists.
  std::string out = archive.substr(0, archive.size() - 14);
  out[12] = '\x03';
  return out;
}

// Applies one change to its own copy and returns it. The generator is advanced by reference, so
// repeated calls give a sequence that depends on the seed and the lengths of the inputs. The input
// must not be empty, since a position is drawn from it.
inline std::string mutate(std::string a, std::mt19937& rng) {
  // Draws from 0 to n - 1. With n = 0 the unsigned subtraction would wrap to the largest value, so
  // n must be at least 1.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  static constexpr std::uint8_t k_bytes[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0xFF, 0x0B, 0x14, 0x18};
  // The position is drawn before the kind of change. Swapping the two draws would give other
  // mutations for the same seed.
  const std::size_t pos = pick(a.size());
  switch (pick(5)) {
    case 0:
      // The drawn byte can equal the one already there, in which case the archive comes back
      // unchanged.
      a[pos] = static_cast<char>(k_bytes[pick(std::size(k_bytes))]);
      break;
    case 1:
      // Flips one of the eight bits, so this change always alters the byte.
      a[pos] = static_cast<char>(a[pos] ^ (1 << pick(8)));
      break;
    case 2:
      // Keeps the bytes before the position. Position 0 leaves an empty string, which must not be
      // passed in again.
      a.resize(pos);
      break;
    case 3:
      a.insert(pos, 1, static_cast<char>(k_bytes[pick(std::size(k_bytes))]));
      break;
    default:
      // A varint byte gets a continuation and a zero group: the same value, one byte longer.
      if (static_cast<unsigned char>(a[pos]) < 0x80) {
        // For example 0x05 becomes 0x85 0x00, which still reads as 5. A byte that already has its
        // high bit set is left alone.
        a[pos] = static_cast<char>(a[pos] | 0x80);
        a.insert(pos + 1, 1, '\0');
      }
  }
  return a;
}

}  // namespace quillmere::facade::archive_fixtures
