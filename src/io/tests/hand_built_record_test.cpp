// A molecule built row by row, as a reader other than the text readers would hand it over, goes
// through the Mol block and Mol2 post-processing to the same molecule as the text of each format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/io/mol2.hpp"
#include "quillmere/io/mol_block.hpp"
#include "quillmere/io/mol_post.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/write.hpp"
#include "support/mol_text.hpp"

namespace quillmere::io {
namespace {

// The name z is taken by the atomic number, so the third coordinate is w. The hand-built road
// reads z, while the texts write symbol and, for Mol2, mol2_type. The three must name the same
// element, or the two roads compare different molecules.
struct Row {
  std::uint64_t z;
  std::string_view symbol, mol2_type;
  double x, y, w;
};
struct Link {
  // Zero-based positions in Shape::atoms. Both text writers add 1, because Mol blocks and Mol2
  // number atoms from 1.
  std::uint64_t begin, end;
  // by_hand turns 2 into a double bond and any other value into a single one, while the texts
  // write the number as it stands. A 3 here would make the two roads disagree.
  int order;  // 1, 2
};
// One table feeds by_hand, mol_text and mol2_text, so a difference in the results comes from the
// road taken and not from the input.
struct Shape {
  std::string_view label;
  std::vector<Row> atoms;
  std::vector<Link> bonds;
};

// A stereocentre only the 3D points tell, with its hydrogen drawn; and phenol in its Kekule form with
// the hydroxyl hydrogen as an atom of its own.
const Shape k_shapes[] = {
    {"bromochlorofluoromethane",
     {{6, "C", "C.3", 0, 0, 0},
      {1, "H", "H", 0.63, 0.63, 0.63},
      {9, "F", "F", -0.63, -0.63, 0.63},
      {17, "Cl", "Cl", -0.63, 0.63, -0.63},
      {35, "Br", "Br", 0.63, -0.63, -0.63}},
     {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}},
    {"phenol",
     {{6, "C", "C.2", 1.4, 0, 0},
      {6, "C", "C.2", 0.7, 1.212, 0},
      {6, "C", "C.2", -0.7, 1.212, 0},
      {6, "C", "C.2", -1.4, 0, 0},
      {6, "C", "C.2", -0.7, -1.212, 0},
      {6, "C", "C.2", 0.7, -1.212, 0},
      {8, "O", "O.3", 2.8, 0, 0},
      {1, "H", "H", 3.3, 0.9, 0}},
     {{0, 1, 2}, {1, 2, 1}, {2, 3, 2}, {3, 4, 1}, {4, 5, 2}, {5, 0, 1}, {0, 6, 1}, {6, 7, 1}}},
};

// Atom and bond ids equal their positions in the table, and the points are pushed in the same loop
// as the atoms, so coords[k] belongs to atom k. Only elements, bonds, points and the name are set;
// stereo, aromaticity and hydrogen counts stay at their defaults for the post-processing to work
// out.
core::ReadRecord by_hand(const Shape& s, std::string_view name) {
  std::vector<model::Atom> atoms;
  model::Conformer3D points{.id = 0, .coords = {}, .is_3d = true, .props = {}};
  for (std::uint64_t k = 0; k < s.atoms.size(); ++k) {
    model::Atom a;
    a.id = AtomId{k};
    // The result is dereferenced without a test, so each Row needs a valid atomic number.
    a.element = *types::Element::from_atomic_number(s.atoms[k].z);
    atoms.push_back(std::move(a));
    points.coords.push_back({s.atoms[k].x, s.atoms[k].y, s.atoms[k].w});
  }
  std::vector<model::Bond> bonds;
  for (std::uint64_t k = 0; k < s.bonds.size(); ++k) {
    model::Bond b;
    b.id = BondId{k};
    b.begin = AtomId{s.bonds[k].begin};
    b.end = AtomId{s.bonds[k].end};
    b.order = s.bonds[k].order == 2 ? types::BondOrder::Double : types::BondOrder::Single;
    bonds.push_back(std::move(b));
  }
  auto topology = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  // ASSERT_TRUE needs a function returning void, so a failed build is recorded here and the record
  // goes back with its default topology.
  EXPECT_TRUE(topology) << topology.error().message();
  core::ReadRecord r;
  if (topology) r.topology = *std::move(topology);
  r.coordinates.conformers_3d.push_back(std::move(points));
  r.coordinates.source_coordinate_dim = types::CoordinateDimension::ThreeD;
  r.name = std::string(name);
  return r;
}

// The hand-built record as the Mol block post-processing takes it.
MolPostRecord mol_record_of(core::ReadRecord hand) {
  // The record is taken apart by moves: name and props go into the block's properties, topology
  // and coordinates beside them. No wedge flag is raised, since Link has no field for a wedge; any
  // stereo has to come from the points.
  return MolPostRecord{.contents = ConcreteMolBlock{.topology = std::move(hand.topology),
                                                    .coordinates = std::move(hand.coordinates),
                                                    .properties = MolProperties{.name = std::move(hand.name),
                                                                                .props = std::move(hand.props),
                                                                                .sdf_data_fields = {},
                                                                                .sdf_property_lists = {}}},
                       .derived = {},
                       .data_fields = {},
                       .wedge_bonds_seen = false};
}

// The first line must be the name the test gives by_hand, "test". In the second, two blanks, eight
// letters and ten blanks fill 20 columns, which puts the dimension code 3D in columns 21 and 22,
// where the V2000 header has it.
std::string mol_text(const Shape& s) {
  std::string out = "test\n  quillmer          3D\n\n" +
                    test::counts_line(static_cast<int>(s.atoms.size()), static_cast<int>(s.bonds.size())) + "\n";
  for (const Row& a : s.atoms) out += test::atom_line(a.x, a.y, a.w, a.symbol) + "\n";
  // The first link of a shape, {0, 1, 1}, is written as atoms 1 and 2 with order 1.
  for (const Link& b : s.bonds)
    out += test::bond_line(static_cast<int>(b.begin + 1), static_cast<int>(b.end + 1), b.order) + "\n";
  return out + "M  END\n";
}

// The molecule name and the charge type written here, "test mol" and NO_CHARGES, are the values
// ReadsAsItsMol2Text gives its hand-built record; change them together.
std::string mol2_text(const Shape& s) {
  std::string out = "@<TRIPOS>MOLECULE\ntest mol\n" + std::to_string(s.atoms.size()) + " " +
                    std::to_string(s.bonds.size()) + " 1 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n";
  char line[160];
  for (std::size_t k = 0; k < s.atoms.size(); ++k) {
    const Row& a = s.atoms[k];
    // A string_view need not end in a null byte, so symbol and type are copied into strings that
    // live until the call ends. The hydrogen of the first shape comes out as "2 H2 0.6300 0.6300
    // 0.6300 H 1 MOL 0.0000". snprintf cuts a line longer than the buffer, and its newline would
    // be lost with it.
    std::snprintf(line, sizeof line, "%zu %s%zu %.4f %.4f %.4f %s 1 MOL 0.0000\n", k + 1, std::string(a.symbol).c_str(),
                  k + 1, a.x, a.y, a.w, std::string(a.mol2_type).c_str());
    out += line;
  }
  out += "@<TRIPOS>BOND\n";
  for (std::size_t k = 0; k < s.bonds.size(); ++k)
    out += std::to_string(k + 1) + " " + std::to_string(s.bonds[k].begin + 1) + " " +
           std::to_string(s.bonds[k].end + 1) + " " + std::to_string(s.bonds[k].order) + "\n";
  return out;
}

// What a reader's result is judged by: the canonical SMILES, the atoms' stereo and hydrogen facts,
// the kept points and the stereo mark.
void expect_same(const model::Topology& a, const model::PropertyStore& a_props, const model::CoordinateBlock& a_coords,
                 const model::Topology& b, const model::PropertyStore& b_props,
                 const model::CoordinateBlock& b_coords) {
  auto a_smiles = smiles::write_default_smiles(a, a_props);
  auto b_smiles = smiles::write_default_smiles(b, b_props);
  // An ASSERT leaves only this helper; the calling test goes on with its next combination. Here it
  // also guards the two dereferences below.
  ASSERT_TRUE(a_smiles && b_smiles);
  EXPECT_EQ(*a_smiles, *b_smiles);
  // SMILES do not depend on atom order, but the checks from here on go position by position, so
  // both roads must also keep the same order. Equal counts come first because the loop indexes
  // both sides with one k.
  ASSERT_EQ(a.atom_count(), b.atom_count());
  for (std::size_t k = 0; k < a.atom_count(); ++k) {
    const model::AtomProperties& p = a.atoms()[k].properties;
    const model::AtomProperties& q = b.atoms()[k].properties;
    EXPECT_EQ(p.chiral_tag, q.chiral_tag) << "atom " << k;
    EXPECT_EQ(p.explicit_hydrogens, q.explicit_hydrogens) << "atom " << k;
    EXPECT_EQ(p.is_aromatic, q.is_aromatic) << "atom " << k;
    EXPECT_EQ(p.formal_charge, q.formal_charge) << "atom " << k;
  }
  ASSERT_EQ(a.bond_count(), b.bond_count());
  for (std::size_t k = 0; k < a.bond_count(); ++k) {
    EXPECT_EQ(a.bonds()[k].order, b.bonds()[k].order) << "bond " << k;
    EXPECT_EQ(a.bonds()[k].stereo, b.bonds()[k].stereo) << "bond " << k;
  }
  ASSERT_EQ(a_coords.conformers_3d.size(), b_coords.conformers_3d.size());
  for (std::size_t c = 0; c < a_coords.conformers_3d.size(); ++c) {
    const auto& pa = a_coords.conformers_3d[c].coords;
    const auto& pb = b_coords.conformers_3d[c].coords;
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t k = 0; k < pa.size(); ++k) {
      // The table has at most three decimals and the Mol2 text writes four, so the tolerance
      // covers only number conversion.
      EXPECT_NEAR(pa[k].x, pb[k].x, 1e-4);
      EXPECT_NEAR(pa[k].y, pb[k].y, 1e-4);
      EXPECT_NEAR(pa[k].z, pb[k].z, 1e-4);
    }
  }
  // Only the presence of the mark is compared, and two missing marks pass; StereoFromPointsIsKept
  // checks that it is there.
  EXPECT_EQ(a_props.get(model::keys::k_stereochem_done) != nullptr,
            b_props.get(model::keys::k_stereochem_done) != nullptr);
}

struct Switches {
  bool sanitize, remove_hydrogens;
};
constexpr Switches k_switches[] = {{true, true}, {true, false}, {false, false}};

TEST(HandBuiltRecord, ReadsAsItsMolBlock) {
  for (const Shape& s : k_shapes) {
    for (const Switches& w : k_switches) {
      SCOPED_TRACE(std::string(s.label) + " sanitize=" + std::to_string(w.sanitize) +
                   " remove_hydrogens=" + std::to_string(w.remove_hydrogens));
      const MolPostOptions options{.sanitize = w.sanitize, .remove_hydrogens = w.remove_hydrogens};
      // The record is built anew for each combination, because post-processing consumes it.
      auto from_hand = postprocess_molfile(mol_record_of(by_hand(s, "test")), options);
      ASSERT_TRUE(from_hand) << from_hand.error().message();

      MolBlockLineCursor cursor;
      bool wedges = false;
      // The call fills wedges, which is handed on to the post-processing below, so parsing has to
      // come first.
      auto parsed = parse_mol_block(mol_text(s), true, wedges, cursor);
      ASSERT_TRUE(parsed) << parsed.error().message();
      auto from_text = postprocess_molfile(
          MolPostRecord{.contents = *std::move(parsed), .derived = {}, .data_fields = {}, .wedge_bonds_seen = wedges},
          options);
      ASSERT_TRUE(from_text) << from_text.error().message();

      const auto& a = std::get<ConcreteMolBlock>(from_hand->contents);
      const auto& b = std::get<ConcreteMolBlock>(from_text->contents);
      expect_same(a.topology, a.properties.props, a.coordinates, b.topology, b.properties.props, b.coordinates);
      // This compares whether rings were derived, not the rings themselves.
      EXPECT_EQ(from_hand->derived.rings.has_value(), from_text->derived.rings.has_value());
    }
  }
}

TEST(HandBuiltRecord, ReadsAsItsMol2Text) {
  for (const Shape& s : k_shapes) {
    for (const Switches& w : k_switches) {
      SCOPED_TRACE(std::string(s.label) + " sanitize=" + std::to_string(w.sanitize) +
                   " remove_hydrogens=" + std::to_string(w.remove_hydrogens));
      const Mol2ReadParams params{.sanitize = w.sanitize, .remove_hydrogens = w.remove_hydrogens};
      core::ReadRecord hand = by_hand(s, "test mol");
      // by_hand leaves props empty, so the charge type that the text states is added here, before
      // the record is moved away.
      ASSERT_TRUE(hand.props.insert(types::PropertyText(model::keys::k_tripos_charge_type),
                                    model::PropertyValue::of_string(types::PropertyText("NO_CHARGES"))));
      // The hand-built record enters at the finishing step, while read_mol2_molecule starts from
      // the raw text.
      auto from_hand = finish_mol2_record(std::move(hand), params);
      ASSERT_TRUE(from_hand) << from_hand.error().message();
      auto from_text = read_mol2_molecule(mol2_text(s), params);
      ASSERT_TRUE(from_text) << from_text.error().message();

      expect_same(from_hand->topology, from_hand->props, from_hand->coordinates, from_text->topology, from_text->props,
                  from_text->coordinates);
      EXPECT_EQ(from_hand->name, from_text->name);
      // Equal presence is asserted first, so testing one side below is enough to dereference both.
      ASSERT_EQ(from_hand->derived.valence.has_value(), from_text->derived.valence.has_value());
      if (from_hand->derived.valence) {
        EXPECT_EQ(from_hand->derived.valence->explicit_valence, from_text->derived.valence->explicit_valence);
        EXPECT_EQ(from_hand->derived.valence->implicit_hydrogens, from_text->derived.valence->implicit_hydrogens);
      }
    }
  }
}

// The stereocentre is found from the points on both roads, so the comparisons above are not vacuous.
TEST(HandBuiltRecord, StereoFromPointsIsKept) {
  // Either hand counts: this test asks whether a centre was found, and expect_same compares which
  // hand it is.
  const auto is_tetrahedral = [](types::ChiralTag t) {
    return t == types::ChiralTag::TetrahedralCw || t == types::ChiralTag::TetrahedralCcw;
  };
  auto mol2 = finish_mol2_record(by_hand(k_shapes[0], "m"), Mol2ReadParams{});
  ASSERT_TRUE(mol2) << mol2.error().message();
  // Five atoms go in and four come out, as the default parameters remove the drawn hydrogen. The
  // carbon stands before it in the table and so stays atom 0.
  EXPECT_EQ(mol2->topology.atom_count(), 4u);
  EXPECT_TRUE(is_tetrahedral(mol2->topology.atoms()[0].properties.chiral_tag));

  auto mol = postprocess_molfile(mol_record_of(by_hand(k_shapes[0], "m")), MolPostOptions{});
  ASSERT_TRUE(mol) << mol.error().message();
  const auto& block = std::get<ConcreteMolBlock>(mol->contents);
  EXPECT_EQ(block.topology.atom_count(), 4u);
  EXPECT_TRUE(is_tetrahedral(block.topology.atoms()[0].properties.chiral_tag));
  EXPECT_NE(block.properties.props.get(model::keys::k_stereochem_done), nullptr);
}

}  // namespace
}  // namespace quillmere::io
