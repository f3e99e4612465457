// Tests of the CIP starting invariants: the three bit fields and the query-state check.
#include "quillmere/core/ranking/cip_invariants.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillmere::core {
namespace {

using model::Atom;

// Checks how an atom's element, isotope and map number are packed into one 64-bit starting
// invariant, and that a topology yields one such value per atom once its query state has been
// checked. The first test pins the packing field by field; the second compares the whole row with
// the same single-atom function, so it covers order and count, not the packing itself. Atoms built
// here all carry id 0 and must be renumbered before several of them share a topology.
Atom atom(unsigned z, std::optional<std::uint16_t> isotope = std::nullopt,
          std::optional<std::uint32_t> map = std::nullopt) {
  Atom a{AtomId{0}, *types::Element::from_atomic_number(z), {}};
  a.properties.isotope = isotope;
  a.properties.atom_map = map;
  return a;
}

std::uint64_t isotope_field(std::uint64_t invariant) { return (invariant >> 10) & 1023u; }

TEST(CipAtomInvariant, PacksElementIsotopeAndMapNumber) {
  struct Case {
    const char* name;
    Atom atom;
    std::uint64_t z;
    std::uint64_t isotope;
    std::uint64_t map;
  };
  // An absent isotope gives 512. A given one gives its distance from the common isotope plus 512,
  // with one more added from the common isotope upwards: 11C is 511, 12C is 513, 13C is 514. Map
  // numbers are stored plus one so that 0 means none; 1023 + 1 = 1024 therefore wraps to 0.
  const std::vector<Case> cases = {
      {"carbon without isotope", atom(6), 6, 512, 0},
      {"12C, the common isotope", atom(6, 12), 6, 513, 0},
      {"13C", atom(6, 13), 6, 514, 0},
      {"11C", atom(6, 11), 6, 511, 0},
      {"map number 3", atom(8, std::nullopt, 3), 8, 512, 4},
      {"map number wraps at 10 bits", atom(8, std::nullopt, 1023), 8, 512, 0},
      {"largest map number", atom(8, std::nullopt, 4294967295u), 8, 512, 0},
      {"far below the common isotope", atom(92, 1), 92, 512 + 1 - 238, 0},
      {"far above wraps at 10 bits", atom(1, 600), 1, (600 - 1 + 1 + 512) % 1024, 0},
      {"dummy atom with isotope 0", atom(0, 0), 0, 513, 0},
      {"heaviest element", atom(118), 118, 512, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t v = cip_atom_invariant(c.atom);
    // The shift is not masked, so a carry out of the isotope field would show here: 600 on
    // hydrogen gives 1112, which must be cut to 88 and not add 1 to the element.
    EXPECT_EQ(v >> 20, c.z);
    EXPECT_EQ(isotope_field(v), c.isotope);
    EXPECT_EQ(v & 1023u, c.map);
  }
}

TEST(CipStartingInvariants, OnePerAtomAfterTheQueryStateCheck) {
  std::vector<Atom> atoms = {atom(6), atom(8, 18)};
  atoms[1].id = AtomId{1};
  model::Bond b;
  b.id = BondId{0};
  b.begin = AtomId{0};
  b.end = AtomId{1};
  b.order = types::BondOrder::Single;
  const model::Topology t = *model::Topology::from_parts(atoms, {b}, {}, {});

  auto plain = cip_starting_invariants(t, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (std::vector{cip_atom_invariant(atoms[0]), cip_atom_invariant(atoms[1])}));

  std::vector<model::QueryAtom> qatoms(2);
  qatoms[1].id = AtomId{1};
  const std::vector<model::QueryBond> qbonds = {model::QueryBond{.bond = b}};
  EXPECT_TRUE(cip_starting_invariants(t, QueryStateView{qatoms, qbonds}));

  // Only the atom row is cut, to one entry for two atoms; the bond row still fits, so the atom
  // count is what the check must name.
  auto short_state = cip_starting_invariants(t, QueryStateView{std::span(qatoms).first(1), qbonds});
  ASSERT_FALSE(short_state);
  const auto* inner = short_state.error().get_if<errors::AtomInvariantError::InvalidQueryState>();
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner->inner.get_if<errors::EntityIdentityError::AtomCount>(), nullptr);
  EXPECT_EQ(short_state.error().message(), "query atom state has 1 rows, expected 2");
}

}  // namespace
}  // namespace quillmere::core
