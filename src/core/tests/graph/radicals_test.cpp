// Radical electron assignment: counts for fixed-hydrogen atoms, untouched atoms, metals, errors.
#include "quillmere/core/graph/radicals.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quillmere::core {
namespace {

using model::Atom;
using model::Bond;
using model::Topology;
using types::BondOrder;

// Builds small star-shaped topologies and checks the radical electrons that assign_radicals gives
// their centre. A RadicalCenter describes atom 0, and its defaults make a bare neutral carbon with
// no_implicit set, so a case names just what differs. radical_star turns it and a list of bond
// orders into a topology. The result holds one count per atom plus a list of unusual charges, and
// bad input comes back as an error with a kind and a message.
struct RadicalCenter {
  unsigned z = 6;
  int charge = 0;
  unsigned explicit_h = 0;
  bool no_implicit = true;
  unsigned radicals = 0;
};

// Atom 0 is the centre, bonded to one carbon of its own per bond order; the carbons take implicit
// hydrogens, so they are never assigned.
Topology radical_star(const RadicalCenter& c, const std::vector<BondOrder>& bonds) {
  // One row for the centre and one per bond, so bond i ends at atom i + 1 and ids match row
  // positions.
  std::vector<Atom> atoms(1 + bonds.size());
  for (std::uint64_t i = 0; i < atoms.size(); ++i) {
    atoms[i].id = AtomId{i};
    atoms[i].element = *types::Element::from_atomic_number(i == 0 ? c.z : 6u);
  }
  auto& p = atoms[0].properties;
  p.formal_charge = static_cast<std::int8_t>(c.charge);
  p.explicit_hydrogens = static_cast<std::uint8_t>(c.explicit_h);
  p.no_implicit = c.no_implicit;
  // This is the count before assignment. The cases that are left alone expect it back, and the
  // others expect it replaced.
  p.radical_electrons = static_cast<std::uint8_t>(c.radicals);
  std::vector<Bond> rows(bonds.size());
  for (std::uint64_t i = 0; i < bonds.size(); ++i) {
    rows[i].id = BondId{i};
    rows[i].begin = AtomId{0};
    rows[i].end = AtomId{i + 1};
    rows[i].order = bonds[i];
    rows[i].is_aromatic = bonds[i] == BondOrder::Aromatic;
  }
  // A topology that fails to build is recorded as a test failure and replaced by an empty one, so
  // the error is not dereferenced. The row count check in CountsPerAtom then stops that test.
  auto t = Topology::from_parts(std::move(atoms), std::move(rows), {}, {});
  EXPECT_TRUE(t) << (t ? "" : t.error().message());
  return t ? *std::move(t) : Topology{};
}

TEST(Radicals, CountsPerAtom) {
  const BondOrder A = BondOrder::Aromatic;
  struct Case {
    std::string_view name;
    RadicalCenter center;
    std::vector<BondOrder> bonds;
    unsigned expected;
  };
  // For carbon the count is four less the valence in use: three hydrogens leave 1, two leave 2,
  // and two aromatic bonds use 3.0 and leave 1. Three aromatic bonds use 4.5, cut to 4, which
  // leaves 0. Isolated metals go by parity: iron has eight valence electrons and gives 0, iron(I)
  // has seven and gives 1.
  const Case cases[] = {
      {"methyl radical", {.explicit_h = 3}, {}, 1},
      {"methylene", {.explicit_h = 2}, {}, 2},
      {"hydroxyl radical", {.z = 8, .explicit_h = 1}, {}, 1},
      {"methyl group bonded", {.explicit_h = 3}, {BondOrder::Single}, 0},
      {"carbon taking implicit hydrogens keeps its count", {.no_implicit = false, .radicals = 2}, {}, 2},
      {"dummy atom keeps its count", {.z = 0, .radicals = 3}, {}, 3},
      {"sodium atom", {.z = 11}, {}, 1},
      {"sodium cation", {.z = 11, .charge = 1}, {}, 0},
      {"thiyl-type sulfur with three hydrogens", {.z = 16, .explicit_h = 3}, {}, 1},
      {"phosphorane", {.z = 15, .explicit_h = 5}, {}, 0},
      {"aromatic carbon without hydrogens", {}, {A, A}, 1},
      {"half bonds are truncated: 4.5 counts as 4", {}, {A, A, A}, 0},
      {"bonded iron", {.z = 26}, {BondOrder::Single}, 0},
      {"isolated iron, even electrons", {.z = 26}, {}, 0},
      {"isolated iron(I), odd electrons", {.z = 26, .charge = 1}, {}, 1},
      {"isolated copper", {.z = 29}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = assign_radicals(radical_star(c.center, c.bonds));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->radical_electrons.size(), 1 + c.bonds.size());
    EXPECT_EQ(r->radical_electrons[0], c.expected);
    for (std::size_t i = 1; i < r->radical_electrons.size(); ++i) EXPECT_EQ(r->radical_electrons[i], 0);
    EXPECT_TRUE(r->unusual_charges.empty());
  }
}

TEST(Radicals, MetalChargedBeyondItsElectrons) {
  // Iron has eight valence electrons, so a charge of 9 leaves less than none. That is not an
  // error: the count of 4 set beforehand becomes 0, and the atom is listed with its atomic number
  // and charge.
  const auto r = assign_radicals(radical_star({.z = 26, .charge = 9, .radicals = 4}, {}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->radical_electrons, std::vector<std::uint8_t>{0});
  EXPECT_EQ(r->unusual_charges, (std::vector<UnusualCharge>{{AtomId{0}, 26, 9}}));
}

TEST(Radicals, EmptyTopology) {
  const auto r = assign_radicals(Topology{});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->radical_electrons.empty());
  EXPECT_TRUE(r->unusual_charges.empty());
}

TEST(Radicals, Errors) {
  // The default centre has no_implicit set, so it is assigned and its bond order has to be read.
  const auto bad_bond = assign_radicals(radical_star({}, {BondOrder::ThreeCenter}));
  ASSERT_FALSE(bad_bond);
  EXPECT_EQ(bad_bond.error().kind(), "Valence");
  EXPECT_EQ(bad_bond.error().message(), "Bad bond type");
  // A bad order on an atom that is not assigned is never looked at.
  EXPECT_TRUE(assign_radicals(radical_star({.no_implicit = false}, {BondOrder::ThreeCenter})));
}

}  // namespace
}  // namespace quillmere::core
