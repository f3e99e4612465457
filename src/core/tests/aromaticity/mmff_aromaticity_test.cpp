#include "quillmere/core/aromaticity/mmff_aromaticity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "support/line_notation.hpp"

namespace quillmere::core {
namespace {

using types::BondOrder;
using types::Hybridization;

// The line's topology with every atom given `h`, as hybridisation perception would leave a
// conjugated ring.
model::Topology with_hybridization(const char* line, Hybridization h = Hybridization::Sp2) {
  auto t = testing::parse_line(line);
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (auto& a : rows.atoms()) a.properties.hybridization = h;
  });
  return t;
}

AromaticityResult perceive(const model::Topology& t) {
  auto rings = compute_ring_info_for_topology(t, false);
  EXPECT_TRUE(rings.has_value());
  auto r = perceive_mmff94_aromaticity(t, *rings);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *std::move(r) : AromaticityResult{};
}

TEST(Mmff94Aromaticity, RingTable) {
  struct Case {
    const char* line;
    Hybridization hybridization;
    std::uint64_t count;  // one more than the aromatic rings
  };
  const Case cases[] = {
      {"c1ccccc1", Hybridization::Sp2, 2},    // kekulized first, then six pi electrons
      {"c1ccncc1", Hybridization::Sp2, 2},    // even ring: no lone pair counted
      {"c1cc[nH]c1", Hybridization::Sp2, 2},  // four ring electrons and the nitrogen pair
      {"c1ccoc1", Hybridization::Sp2, 2},
      {"c1ccc2ccccc2c1", Hybridization::Sp2, 3},       // each ring on its own
      {"c1ccccc1", Hybridization::Unspecified, 1},     // carbons must be Sp2
      {"C1=C[CH+]1", Hybridization::Sp2, 1},           // two pi electrons are not enough
      {"O=C1C=CC=CN1", Hybridization::Sp2, 1},         // 2-pyridone: the exocyclic C=O blocks
      {"C1=CC=CC1=C1C=CC=C1", Hybridization::Sp2, 1},  // rings joined by a double bond wait for each other
      {"CCO", Hybridization::Sp3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(perceive(with_hybridization(c.line, c.hybridization)).aromatic_ring_count, c.count);
  }
}

TEST(Mmff94Aromaticity, AromaticRingsGetAromaticBondsAndPinnedHydrogens) {
  const auto t = with_hybridization("c1cc[nH]c1");
  const auto r = perceive(t);
  for (const auto& b : r.topology.bonds()) {
    EXPECT_EQ(b.order, BondOrder::Aromatic);
    EXPECT_TRUE(b.is_aromatic);
  }
  const auto& n = r.topology.atom(AtomId{3}).properties;
  EXPECT_TRUE(n.is_aromatic);
  EXPECT_EQ(n.explicit_hydrogens, 1);
  EXPECT_TRUE(n.no_implicit);  // as written: the Kekule step first did not hand the hydrogen back
  auto rows = assign_valences(ValenceGraph(r.topology), false);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->implicit_hydrogens[3], 0);  // the hydrogen is not counted twice
}

TEST(Mmff94Aromaticity, InputChecks) {
  const auto t = with_hybridization("c1ccccc1");
  auto r = perceive_mmff94_aromaticity(t, SourceRingInfo{});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().get_if<errors::AromaticityError::RingInfoNotInitialized>(), nullptr);

  // An odd all-carbon aromatic ring cannot be kekulized first.
  const auto odd = with_hybridization("c1cccc1");
  auto rings = compute_ring_info_for_topology(odd, false);
  ASSERT_TRUE(rings.has_value());
  auto k = perceive_mmff94_aromaticity(odd, *rings);
  ASSERT_FALSE(k.has_value());
  EXPECT_NE(k.error().get_if<errors::AromaticityError::Kekulize>(), nullptr) << k.error().message();
}

// The rings are walked pass after pass until a pass would change nothing, so the answer does not
// follow their order in the ring state. Here the indole's five-membered ring waits for its benzene
// ring when it comes first, while the benzene ring and the macrocycle resolve all its atoms in
// that same pass; it must still be walked again and found aromatic.
TEST(Mmff94Aromaticity, RingOrderDoesNotDecide) {
  const test_support::SanitizedMolecule m = test_support::sanitized("O=C1CNC(=O)CCCC2=CN(CC=CCCN1)C3=CC=CC=C23");
  std::vector<std::uint64_t> order(m.rings.atom_rings().row_count());
  ASSERT_EQ(order.size(), 3u);
  for (std::uint64_t i = 0; i < order.size(); ++i) order[i] = i;
  std::string reference;
  do {
    IndexRows atoms, bonds;
    for (std::uint64_t r : order) {
      atoms.push_row(m.rings.atom_rings().row(r));
      bonds.push_row(m.rings.bond_rings().row(r));
    }
    auto rings = SourceRingInfo::from_rings(m.topology.atom_count(), m.topology.bond_count(), atoms, bonds);
    ASSERT_TRUE(rings) << rings.error().message();
    auto r = perceive_mmff94_aromaticity(m.topology, *rings);
    ASSERT_TRUE(r) << r.error().message();
    std::string aromatic;
    for (const model::Atom& a : r->topology.atoms()) aromatic += a.properties.is_aromatic ? 'a' : '.';
    EXPECT_EQ(std::ranges::count(aromatic, 'a'), 9) << order[0] << order[1] << order[2];
    if (reference.empty()) reference = aromatic;
    EXPECT_EQ(aromatic, reference);
  } while (std::ranges::next_permutation(order).found);
}

// Choosing the model on the general entry runs the same perception, with the shared output checks.
TEST(Mmff94Aromaticity, ReachedThroughTheModelChoice) {
  const auto t = with_hybridization("c1cc[nH]c1");
  auto rings = compute_ring_info_for_topology(t, false);
  ASSERT_TRUE(rings.has_value());
  auto r = set_aromaticity(t, *rings, AromaticityModel::Mmff94);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->aromatic_ring_count, perceive(t).aromatic_ring_count);
  EXPECT_TRUE(r->topology.atom(AtomId{3}).properties.is_aromatic);
}

}  // namespace
}  // namespace quillmere::core
