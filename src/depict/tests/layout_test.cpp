// The layout stages and the driver: ring systems, seeds of non-tetrahedral centres and stereo
// double bonds, collisions, sampling, arrangement and the coordinate map.
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/depict/ring_templates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>

#include "../collision_scan.hpp"
#include "../crowding_grid.hpp"
#include "../double_bond_repair.hpp"

#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/round_trip.hpp"

namespace quillmere::depict {
namespace layout_test {
namespace {

constexpr double k_pi = std::numbers::pi;
using Err = Coordinate2DLayoutError;

double distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

model::Conformer2D layout(const test_support::SanitizedMolecule& mol, const Coordinate2DParams& params = {}) {
  auto r = compute_2d_coordinates(mol.topology, model::PropertyStore{}, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : model::Conformer2D{};
}

TEST(RingSystems, PolygonsFusedSpiroAndSeparate) {
  EXPECT_TRUE(
      embed_ring_systems(test_support::sanitized("CCO").topology, test_support::sanitized("CCO").rings, {}, false, {})
          ->empty());

  const auto benzene = test_support::sanitized("c1ccccc1");
  auto b = embed_ring_systems(benzene.topology, benzene.rings, {}, false, {});
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 1u);
  for (const auto& [atom, rec] : b->front().atoms) {
    EXPECT_NEAR(rec.arc_angle, 2 * k_pi / 3, 1e-12);
    EXPECT_NEAR(distance(rec.position, b->front().atoms.at((atom + 1) % 6).position), 1.5, 1e-12);
  }

  const auto naphthalene = test_support::sanitized("c1ccc2ccccc2c1");
  auto n = embed_ring_systems(naphthalene.topology, naphthalene.rings, {}, false, {});
  ASSERT_TRUE(n);
  ASSERT_EQ(n->size(), 1u);
  for (const auto& [atom, rec] : n->front().atoms) {
    const bool fusion = atom == 3 || atom == 8;
    EXPECT_NEAR(rec.arc_angle, fusion ? 4 * k_pi / 3 : 2 * k_pi / 3, 1e-9) << atom;
  }

  const auto spiro = test_support::sanitized("C1CCC12CCC2");
  auto s = embed_ring_systems(spiro.topology, spiro.rings, {}, false, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), 1u);
  EXPECT_EQ(s->front().atoms.size(), 7u);

  const auto biphenyl = test_support::sanitized("c1ccccc1-c1ccccc1");
  auto two = embed_ring_systems(biphenyl.topology, biphenyl.rings, {}, false, {});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
}

TEST(RingSystems, StereoDoubleBondInAMacrocycle) {
  // The same twelve-ring with its double bond trans and cis: only trans mirrors a ring atom.
  const model::Topology trans = test_support::stereo_topology("C1CCCC/C=C/CCCCC1");
  const model::Topology cis = test_support::stereo_topology("C1CCCC/C=C\\CCCCC1");
  const core::SourceRingInfo trans_rings = test_support::rings_of(trans);
  const core::SourceRingInfo cis_rings = test_support::rings_of(cis);
  auto t = embed_ring_systems(trans, trans_rings, {}, false, {});
  auto c = embed_ring_systems(cis, cis_rings, {}, false, {});
  ASSERT_TRUE(t && c);
  std::size_t moved = 0;
  for (const auto& [atom, rec] : t->front().atoms)
    if (distance(rec.position, c->front().atoms.at(atom).position) > 1e-9) ++moved;
  EXPECT_EQ(moved, 1u);
}

TEST(NonTetrahedralCentres, LigandsTakeTheirSlots) {
  const auto sp = test_support::sanitized("Cl[Pt@SP1](Cl)([NH3])[NH3]");
  auto f = embed_molecule_fragments(sp.topology, sp.rings, {});
  ASSERT_TRUE(f) << f.error().message();
  const auto& atoms = f->front().atoms;
  // Ranked ligands: N3, N4, Cl0, Cl2; Cl0 is trans to N3.
  ASSERT_TRUE(core::trans_neighbor(sp.topology, AtomId{1}, AtomId{3}) == AtomId{0});
  const std::pair<std::uint64_t, Vec2> sp_slots[] = {{3, {1.0606605, 1.0606605}},
                                                     {0, {-1.0606605, -1.0606605}},
                                                     {4, {1.0606605, -1.0606605}},
                                                     {2, {-1.0606605, 1.0606605}}};
  for (const auto& [atom, slot] : sp_slots) {
    EXPECT_EQ(atoms.at(atom).position.x - atoms.at(1).position.x, slot.x) << atom;
    EXPECT_EQ(atoms.at(atom).position.y - atoms.at(1).position.y, slot.y) << atom;
  }

  const auto oh = test_support::sanitized("F[S@OH1](F)(F)(F)(F)F");
  auto o = embed_molecule_fragments(oh.topology, oh.rings, {});
  ASSERT_TRUE(o) << o.error().message();
  const auto& oa = o->front().atoms;
  auto trans = [&](std::uint64_t a) { return index(*core::trans_neighbor(oh.topology, AtomId{1}, AtomId{a})); };
  // Equal ranks keep adjacency order: F0 first with its trans partner vertical, then the next
  // unplaced ligand and its partner, then the next.
  std::vector<std::uint64_t> order{0, trans(0)};
  for (std::uint64_t a : {2, 3, 4, 5, 6})
    if (std::ranges::find(order, a) == order.end() && order.size() < 6) {
      order.push_back(a);
      order.push_back(trans(a));
    }
  const Vec2 oh_slots[] = {{0, 1.5},           {0, -1.5},         {1.2990375, 0.75}, {-1.2990375, -0.75},
                           {1.2990375, -0.75}, {-1.2990375, 0.75}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(oa.at(order[i]).position.x, oh_slots[i].x) << i;
    EXPECT_EQ(oa.at(order[i]).position.y, oh_slots[i].y) << i;
  }
}

// Growth absorbs every fragment it meets, through shared atoms or across a bond, the first in the
// list first. A fragment missed, absorbed twice or taken out of turn shows as an atom in two
// fragments or none, a bond between two fragments or stretched, or fragments in another order.
TEST(FragmentGrowth, EachComponentBecomesOneFragmentInListOrder) {
  struct Case {
    const char* smiles;
    std::vector<std::uint64_t> lowest_atoms;  // of each fragment, in the order they come back
  } cases[] = {
      {"C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C", {0}},
      {"C1CC(=C/C)CCC1/C=C/C1CCC(=C\\Cl)CC1", {0}},
      {"C1CCC(CC1)/C=C/C1CCC(CC1)/C=C\\C1CCC(CC1)[Pt@SP1](Cl)(Cl)N", {0}},
      {"CC.C1CC1.c1ccccc1C/C=C/C.C1CCCC1CC.O", {2, 5, 15, 0, 22}},
      {"O.C/C=C/C.C1CCC1.CC(C)C.c1ccccc1", {5, 13, 1, 9, 0}},
      // The five-ring absorbs the three-ring before it in the list and so moves past the six-ring.
      {"C1CC1C1CCCC1.C1CCCCC1", {8, 0}},
  };
  for (const Case& c : cases) {
    const model::Topology t = test_support::stereo_topology(c.smiles);
    const core::SourceRingInfo r = test_support::rings_of(t);
    auto f = embed_molecule_fragments(t, r, {});
    ASSERT_TRUE(f) << c.smiles << ": " << f.error().message();
    std::vector<std::size_t> holder(t.atom_count(), f->size());
    std::vector<std::uint64_t> lowest;
    for (std::size_t i = 0; i < f->size(); ++i) {
      EXPECT_TRUE((*f)[i].done) << c.smiles;
      lowest.push_back((*f)[i].atoms.begin()->first);
      for (const auto& [atom, rec] : (*f)[i].atoms) {
        EXPECT_EQ(holder[atom], f->size()) << c.smiles << " atom " << atom;
        holder[atom] = i;
      }
    }
    EXPECT_EQ(lowest, c.lowest_atoms) << c.smiles;
    for (const model::Bond& b : t.bonds()) {
      const std::uint64_t a0 = index(b.begin);
      const std::uint64_t a1 = index(b.end);
      ASSERT_LT(holder[a0], f->size()) << c.smiles << " atom " << a0;
      ASSERT_EQ(holder[a0], holder[a1]) << c.smiles << " bond " << a0 << "-" << a1;
      const auto& atoms = (*f)[holder[a0]].atoms;
      // The square-planar slots, written to seven decimals, sit 1.5000005 from their centre.
      EXPECT_NEAR(distance(atoms.at(a0).position, atoms.at(a1).position), 1.5, 1e-6)
          << c.smiles << " bond " << a0 << "-" << a1;
    }
  }
}

// Both other centres' fragments meet the first one, which holds atoms 0 to 6. The second centre's
// comes first and places the Pt (atom 11) trans to the first Co across the second, 3.0 from it; the
// Pt's own fragment, taken first, would leave it 2.6 from the first Co.
TEST(FragmentGrowth, FragmentsMeetingAtOnceAreAbsorbedInListOrder) {
  const model::Topology t =
      test_support::stereo_topology("C[Co@OH1](N)(N)(N)(Cl)[Co@OH1](N)(N)(N)(Cl)[Pt@SP1](Cl)(N)C");
  const core::SourceRingInfo r = test_support::rings_of(t);
  auto f = embed_molecule_fragments(t, r, {});
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_EQ(f->size(), 1u);
  const auto& atoms = f->front().atoms;
  // The octahedral slots, written to seven decimals, sit 1.4999995 from their centre.
  EXPECT_NEAR(distance(atoms.at(1).position, atoms.at(11).position), 3.0, 1e-5);
}

TEST(StereoDoubleBonds, ZKeepsSubstituentsTogetherAndEApart) {
  // Whatever stereo atoms the bond names, they end on the sides its code says.
  int together = 0;
  const char* cases[] = {"F/C=C\\F", "F/C=C/F", "CC/C(F)=C(\\Cl)CC", "CC/C(F)=C(/Cl)CC"};
  for (const char* smiles : cases) {
    const struct {
      const char* smiles;
    } c{smiles};
    const model::Topology topology = test_support::stereo_topology(c.smiles);
    auto laid = compute_2d_coordinates(topology, model::PropertyStore{}, {});
    ASSERT_TRUE(laid) << laid.error().message();
    const model::Conformer2D& conf = *laid;
    const model::Bond* db = nullptr;
    for (const model::Bond& b : topology.bonds())
      if (b.order == types::BondOrder::Double) db = &b;
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->stereo_atoms().size(), 2u) << c.smiles;
    const auto p0 = conf.coords[index(db->begin)];
    const auto p1 = conf.coords[index(db->end)];
    auto side = [&](AtomId a) {
      const auto q = conf.coords[index(a)];
      return (p1.x - p0.x) * (q.y - p0.y) - (p1.y - p0.y) * (q.x - p0.x);
    };
    const double s0 = side(db->stereo_atoms()[0]);
    const double s1 = side(db->stereo_atoms()[1]);
    const bool z = db->stereo == types::BondStereo::Z || db->stereo == types::BondStereo::Cis;
    EXPECT_EQ(s0 * s1 > 0, z) << c.smiles;
    together += z ? 1 : 0;
  }
  EXPECT_EQ(together, 2);
}

// Ring double bonds of large rings, which the ring's polygon (and its alignment onto fused rings)
// draws cis, keep their configuration in the final drawing, as a reader of it finds it.
TEST(StereoDoubleBonds, RingBondsOfLargeRingsKeepTheirConfiguration) {
  const char* cases[] = {
      "C1CCCCC/C=C/CCCC1",
      "O=C1CC2/C=C\\CCSSCC(NC(=O)CN1)C(=O)Nc1ccccc1C(=O)NCC(=O)O2",
      "O=C1N/N=C\\c2ccc(cc2)/C=N/NC(=O)c2ccc(cc2)C(=O)N/N=C/c2cccc(c2)/C=N/NC(=O)c2ccc1cc2",
      "CN1Cc2cc3c4c5ccc3cc2N=C1/C=C/C=C/CCCCCCCC/C=C\\OC(O5)C4=O",
      // In this atom order the first layout draws a substituent of a ring double bond at 178.3
      // degrees from it, in line for a reader.
      "C1([C@]23[C@H](/C=C/CC/C=C/CC(=O)/C=C/1)[C@H]1[C@H](O1)C[C@H]2CNC3=O)=O",
  };
  for (const char* smiles : cases) {
    SCOPED_TRACE(smiles);
    const model::Topology topology = test_support::stereo_topology(smiles);
    const core::SourceRingInfo rings = test_support::rings_of(topology);
    auto laid = compute_2d_coordinates(topology, model::PropertyStore{}, {});
    ASSERT_TRUE(laid) << laid.error().message();
    int configured = 0;
    for (const model::Bond& b : topology.bonds()) {
      const bool cis = b.stereo == types::BondStereo::Z || b.stereo == types::BondStereo::Cis;
      const bool trans = b.stereo == types::BondStereo::E || b.stereo == types::BondStereo::Trans;
      if (!cis && !trans) continue;
      ++configured;
      EXPECT_EQ(core::drawn_double_bond_cis(topology, rings, b.id, laid->coords), cis) << "bond " << index(b.id);
    }
    EXPECT_GT(configured, 0);
  }
}

// A configured double bond whose end has both other neighbours drawn on one side, read right from
// the first neighbour but the other way from the second, has one atom moved so that they lie on
// either side: the degree-one neighbour that may go across, else the neighbour a hair off the
// bond's line, else the end itself, into the triangle of its neighbours.
TEST(StereoDoubleBonds, AnEndWithItsNeighboursOnOneSideHasOneAtomMoved) {
  const struct {
    std::string_view name;
    const char* smiles;
    std::vector<model::Point2D> points;
    std::uint64_t moved;
  } k_cases[] = {
      {"a terminal atom", "F/C(Cl)=C/F", {{-0.75, 1.3}, {0, 0}, {-1.3, 0.75}, {1.5, 0}, {2.25, -1.3}}, 2},
      {"a neighbour near the line",
       "CC/C(CO)=C/C",
       {{-1.5, 2.6}, {-0.75, 1.3}, {0, 0}, {-1.45, 0.3}, {-2.9, 0.7}, {1.5, 0}, {2.25, -1.3}},
       3},
      {"the end",
       "CC/C(CO)=C/C",
       {{-1.5, 2.6}, {-0.75, 1.3}, {0, 0}, {-1.3, 0.75}, {-2.8, 0.75}, {1.5, 0}, {2.25, -1.3}},
       2},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    const model::Topology topology = test_support::stereo_topology(c.smiles);
    const core::SourceRingInfo rings = test_support::rings_of(topology);
    const model::Bond* db = nullptr;
    for (const model::Bond& b : topology.bonds())
      if (b.order == types::BondOrder::Double) db = &b;
    ASSERT_NE(db, nullptr);
    ASSERT_NE(db->stereo, types::BondStereo::None);
    const bool cis = db->stereo == types::BondStereo::Z || db->stereo == types::BondStereo::Cis;
    std::vector<model::Point2D> points = c.points;
    ASSERT_EQ(core::drawn_double_bond_cis(topology, rings, db->id, points), cis);
    keep_double_bond_configurations(topology, rings, {}, points);
    for (std::uint64_t a = 0; a < points.size(); ++a) {
      const bool moved = points[a].x != c.points[a].x || points[a].y != c.points[a].y;
      EXPECT_EQ(moved, a == c.moved) << "atom " << a;
    }
    EXPECT_EQ(core::drawn_double_bond_cis(topology, rings, db->id, points), cis);
    const auto side = [&](AtomId end, AtomId atom) {
      const model::Point2D p = points[index(end)], q = points[index(db->other_atom(end))], r = points[index(atom)];
      return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    for (const AtomId end : {db->begin, db->end}) {
      std::vector<double> sides;
      for (const model::AdjacencyEntry& e : topology.neighbors(end))
        if (e.neighbor != db->other_atom(end)) sides.push_back(side(end, e.neighbor));
      if (sides.size() == 2) {
        EXPECT_LT(sides[0] * sides[1], 0.0) << "end " << index(end);
      }
    }
  }
}

// A cage whose first layout, in this atom order, puts five pairs of atoms on one spot: the layout
// is made again in other atom orders, and the drawing kept has every atom apart and a mark for each
// centre that any reader decodes, in each labelled form.
TEST(StereoDrawings, ACageIsDrawnWithItsAtomsApart) {
  const char* cases[] = {
      "C1=C[C@@H]2[C@]34CNC[C@]35[C@@H]1[C@@H]2[C@@H]1[C@@H]4C=C[C@H]51",
      "C1=C[C@H]2[C@]34CNC[C@]35[C@@H]1[C@@H]2[C@@H]1[C@@H]4C=C[C@H]51",
      "C1=C[C@@H]2[C@]34CNC[C@@]35[C@@H]1[C@H]2[C@H]1[C@@H]4C=C[C@H]51",
      "C1=C[C@@H]2[C@@]34CNC[C@]35[C@H]1[C@@H]2[C@@H]1[C@H]4C=C[C@H]51",
      "C1=C[C@H]2[C@]34CNC[C@]35[C@H]1[C@@H]2[C@H]1[C@H]4C=C[C@@H]51",
  };
  for (const char* smiles : cases) {
    SCOPED_TRACE(smiles);
    const model::Topology topology = test_support::stereo_topology(smiles);
    auto laid = compute_2d_coordinates(topology, model::PropertyStore{}, {});
    ASSERT_TRUE(laid) << laid.error().message();
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < laid->coords.size(); ++i)
      for (std::size_t j = i + 1; j < laid->coords.size(); ++j)
        nearest =
            std::min(nearest, std::hypot(laid->coords[i].x - laid->coords[j].x, laid->coords[i].y - laid->coords[j].y));
    EXPECT_GT(nearest, 0.3);
    const core::SourceRingInfo rings = test_support::rings_of(topology);
    auto unclear = core::centers_drawn_unclearly(topology, &rings, laid->coords);
    ASSERT_TRUE(unclear) << unclear.error().message();
    EXPECT_TRUE(unclear->empty()) << unclear->size() << " centres";
  }
}

TEST(Collisions, LimitsByElementAndShortening) {
  struct Case {
    const char* smiles;
    double apart;
    bool collide;
  } cases[] = {{"C.C", 0.69, true}, {"C.C", 0.71, false}, {"O.O", 0.90, true}, {"O.O", 0.92, false}};
  for (const Case& c : cases) {
    const auto mol = test_support::sanitized(c.smiles);
    EmbeddedFragment f(mol.topology, mol.rings);
    f.atoms.emplace(0, FragmentAtom{.position = {0, 0}});
    f.atoms.emplace(1, FragmentAtom{.position = {c.apart, 0}});
    EXPECT_EQ(find_collisions(f, graph_distances(mol.topology), false).size(), c.collide ? 1u : 0u) << c.apart;
  }

  const auto parts = test_support::sanitized("CCC.C");
  const GraphDistances d = graph_distances(parts.topology);
  EXPECT_EQ(d.at(0, 2), 2.0);
  EXPECT_EQ(d.at(2, 2), 0.0);
  EXPECT_EQ(d.at(0, 3), 1e8);  // no route between the parts
  // Asked from more atoms than it keeps rows for, back and forth, it still counts every route.
  const auto chain = test_support::sanitized(std::string(20, 'C') + ".C");
  const GraphDistances along = graph_distances(chain.topology);
  for (const std::uint64_t from : {0, 7, 19, 3, 12, 5, 16, 9, 1, 18, 0, 19, 7, 3})
    for (const std::uint64_t to : {0, 4, 19, 20}) {
      const double expected = to == 20 ? 1e8 : std::abs(static_cast<double>(from) - static_cast<double>(to));
      EXPECT_EQ(along.at(from, to), expected) << from << " " << to;
    }

  const auto same = test_support::sanitized("C.C");
  EmbeddedFragment coincident(same.topology, same.rings);
  coincident.atoms.emplace(0, FragmentAtom{});
  coincident.atoms.emplace(1, FragmentAtom{});
  EXPECT_EQ(find_collisions(coincident, graph_distances(same.topology), true).size(), 1u);
  EXPECT_EQ(coincident.atoms.at(0).density, 1000.0);

  const auto ethane = test_support::sanitized("CC");
  struct Shorten {
    double from, to;
  } shortenings[] = {{1.5, 1.35}, {0.8, 0.8}};
  for (const Shorten& s : shortenings) {
    EmbeddedFragment f(ethane.topology, ethane.rings);
    f.atoms.emplace(0, FragmentAtom{.position = {0, 0}});
    f.atoms.emplace(1, FragmentAtom{.position = {s.from, 0}});
    ASSERT_TRUE(shorten_terminal_bond(f, 1));
    EXPECT_NEAR(f.atoms.at(1).position.x, s.to, 1e-12);
  }

  const auto ring = test_support::sanitized("C1CCCCC1");
  EmbeddedFragment rf(ring.topology, ring.rings);
  rf.atoms.emplace(0, FragmentAtom{.position = {0, 0}});
  rf.atoms.emplace(1, FragmentAtom{.position = {1.5, 0}});
  EXPECT_EQ(flip_about_bond(rf, 0, true).error(), Err(Err::CollisionBondInvalid{0}));
}

// Close pairs come in the order of a scan over every pair, by the later atom and then the earlier,
// across cell borders too; a point no cell holds leaves the others' pairs as they were.
TEST(Collisions, PairsInScanOrderAcrossCells) {
  const auto mol = test_support::sanitized("C.C.C.C.C.C.C");
  const Vec2 points[] = {{0, 0}, {5, 5}, {0.5, 0}, {5.3, 5}, {0.2, 0.3}, {-0.3, 0}};
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{2, 0}, {3, 1}, {4, 0},
                                                                         {4, 2}, {5, 0}, {5, 4}};
  for (const bool with_nan : {false, true}) {
    EmbeddedFragment f(mol.topology, mol.rings);
    for (std::uint64_t i = 0; i < 6; ++i) f.atoms.emplace(i, FragmentAtom{.position = points[i]});
    if (with_nan) f.atoms.emplace(6, FragmentAtom{.position = {std::nan(""), 0.0}});
    EXPECT_EQ(find_collisions(f, graph_distances(mol.topology), true), expected) << with_nan;
  }
}

// Crossing bonds are found among the fragment's bonds, whether it holds most of the molecule or one
// part of many, whose bonds it finds from its atoms; the bond to atom 4, which it lacks, is not one.
TEST(Collisions, CrossingsAmongTheFragmentsBondsAlone) {
  const Vec2 points[] = {{0, 0}, {1.5, 0}, {0.75, -0.75}, {0.75, 0.75}};
  for (const char* smiles : {"CC.CCC", "CC.CCC.CC.CC.CC.CC.CC.CC.CC.CC.CC.CC"}) {
    const auto mol = test_support::sanitized(smiles);
    EmbeddedFragment f(mol.topology, mol.rings);
    for (std::uint64_t i = 0; i < 4; ++i) f.atoms.emplace(i, FragmentAtom{.position = points[i]});
    EXPECT_EQ(find_collisions(f, graph_distances(mol.topology), true),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}}))
        << smiles;
  }
}

// The grid's answer, when it gives one, is the full sum's: a strip of fused squares with one more
// square put on its far side or folded back onto it, with atoms on the mirror line, or a pair that
// is its own mirror image (the two sums then differ only by rounding, which no bound on each atom
// alone settles); a difference
// at the threshold, a point no cell holds, and few atoms are left to the full sum.
TEST(CrowdingGrid, SettlesAsTheFullSumOrLeavesItToIt) {
  const auto mol = test_support::sanitized(std::string(402, 'C'));
  EmbeddedFragment strip(mol.topology, mol.rings);
  detail::CrowdingGrid grid;
  for (std::uint64_t i = 0; i < 400; ++i) {
    const Vec2 p{1.5 * static_cast<double>(i / 2), i % 2 == 0 ? 0.0 : 1.5};
    strip.atoms.emplace(i, FragmentAtom{.position = p});
    grid.add(p);
  }
  const Vec2 pa = strip.atoms.at(398).position;
  const Vec2 pb = strip.atoms.at(399).position;
  struct Case {
    const char* name;
    Vec2 p400, p401;
    bool mirrored;
  } cases[] = {{"far side", {300, 0}, {300, 1.5}, false},
               {"folded back", {297, 0}, {297, 1.5}, true},
               {"on the mirror line", {298.5, 3}, {298.5, -1.5}, false},
               {"symmetric about the line", {297, 3}, {300, 3}, false}};
  for (const Case& c : cases) {
    EmbeddedFragment other(mol.topology, mol.rings);
    other.atoms.emplace(398, FragmentAtom{.position = pa});
    other.atoms.emplace(399, FragmentAtom{.position = pb});
    other.atoms.emplace(400, FragmentAtom{.position = c.p400});
    other.atoms.emplace(401, FragmentAtom{.position = c.p401});
    ASSERT_TRUE(reflect_if_less_crowded(strip, other, 398, 399));
    EXPECT_EQ(other.atoms.at(400).position != c.p400, c.mirrored) << c.name;
    const std::pair<Vec2, Vec2> moved[] = {{c.p400, reflect_point(c.p400, pa, pb)},
                                           {c.p401, reflect_point(c.p401, pa, pb)}};
    EXPECT_EQ(grid.settles_reflection(moved), std::optional<bool>(c.mirrored)) << c.name;
  }

  // One atom at the origin among far ones: ten are too few to index, three hundred are not.
  detail::CrowdingGrid one;
  const std::pair<Vec2, Vec2> clear[] = {{{1, 0}, {10, 0}}};
  one.add({0, 0});
  for (int i = 0; i < 9; ++i) one.add({1e6 + i, 1e6});
  EXPECT_EQ(one.settles_reflection(clear), std::nullopt);
  for (int i = 9; i < 300; ++i) one.add({1e6 + i, 1e6});
  EXPECT_EQ(one.settles_reflection(clear), std::optional<bool>(true));
  const std::pair<Vec2, Vec2> at_threshold[] = {{{10, 0}, {1.0 / (0.1 - 0.0001), 0}}};
  EXPECT_EQ(one.settles_reflection(at_threshold), std::nullopt);
  one.add({std::numeric_limits<double>::infinity(), 0});
  EXPECT_EQ(one.settles_reflection(clear), std::nullopt);
}

// The grid counts the atoms near a point as the fragment does, atoms at exactly the radius left out,
// and leaves to the fragment what it cannot index.
TEST(CrowdingGrid, CountsNearAtomsAsTheFragmentDoes) {
  const auto mol = test_support::sanitized(std::string(400, 'C'));
  EmbeddedFragment strip(mol.topology, mol.rings);
  detail::CrowdingGrid grid;
  for (std::uint64_t i = 0; i < 400; ++i) {
    const Vec2 p{1.5 * static_cast<double>(i / 2), i % 2 == 0 ? 0.0 : 1.5};
    strip.atoms.emplace(i, FragmentAtom{.position = p});
    grid.add(p);
  }
  const struct {
    Vec2 point;
    double radius;
  } cases[] = {{{0, 0}, 1.5},       {{0, 0}, 1.5000001}, {{150, 0.75}, 2.5},  {{-1.2, -0.1}, 2.5},
               {{299.4, 1.4}, 0.5}, {{75.3, 0.2}, 0.0},  {{1000, 1000}, 2.5}, {{150, 0.75}, 64.0}};
  for (const auto& c : cases)
    EXPECT_EQ(grid.count_within(c.point, c.radius), std::optional(strip.count_atoms_within(c.point, c.radius)))
        << c.point.x << "," << c.point.y << " r " << c.radius;
  EXPECT_EQ(grid.count_within({0, 0}, 65.0), std::nullopt);
  EXPECT_EQ(grid.count_within({std::numeric_limits<double>::quiet_NaN(), 0}, 2.5), std::nullopt);
  detail::CrowdingGrid few;
  few.add({0, 0});
  EXPECT_EQ(few.count_within({0, 0}, 2.5), std::nullopt);
  grid.invalidate();
  EXPECT_EQ(grid.count_within({0, 0}, 2.5), std::nullopt);
}

// A grid given each point with its atom keeps them in atom order, whatever order they came in, and
// a choice it cannot settle (too few atoms to index) goes to the full sum over them, as over the
// fragment's own atoms; a point without its atom, an atom taken twice or a moved point leaves the
// full sum to the fragment. Atoms piled so high that the rounding of the full sums alone may reach
// the threshold leave a pair that is its own mirror image where it is: its exact difference is
// nil.
TEST(CrowdingGrid, KeepsItsPointsInAtomOrderForTheFullSum) {
  constexpr std::uint64_t n = 20000;
  const auto mol = test_support::sanitized(std::string(n + 2, 'C'));
  const Vec2 spots[] = {{0, 0}, {1.5, 0}, {0.75, 1.3}, {2.25, 1.3}};
  std::vector<std::uint64_t> order(n);
  std::iota(order.begin(), order.end(), std::uint64_t{0});
  std::shuffle(order.begin(), order.end(), std::mt19937_64(3));
  EmbeddedFragment pile(mol.topology, mol.rings);
  detail::CrowdingGrid grid;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t a = order[i];
    const Vec2 p{spots[a % 4].x + 1e-9 * static_cast<double>(a % 7), spots[a % 4].y};
    pile.atoms.emplace(a, FragmentAtom{.position = p});
    grid.add(a, p);
    if (i == n / 3) {
      EXPECT_EQ(grid.in_atom_order().size(), i + 1);  // later points join those in order
    }
  }
  const auto listed = grid.in_atom_order();
  ASSERT_EQ(listed.size(), n);
  for (std::uint64_t a = 0; a < n; ++a) {
    ASSERT_EQ(listed[a].first, a);
    ASSERT_EQ(listed[a].second, pile.atoms.at(a).position);
  }

  // Two atoms placed as each other's mirror image across the line through atoms 0 and 1.
  EmbeddedFragment other(mol.topology, mol.rings);
  other.atoms.emplace(0, FragmentAtom{.position = pile.atoms.at(0).position});
  other.atoms.emplace(1, FragmentAtom{.position = pile.atoms.at(1).position});
  other.atoms.emplace(n, FragmentAtom{.position = {0.75, 1.3}});
  other.atoms.emplace(n + 1, FragmentAtom{.position = {0.75, -1.3}});
  const Vec2 pa = pile.atoms.at(0).position;
  const Vec2 pb = pile.atoms.at(1).position;
  std::vector<std::pair<Vec2, Vec2>> moved;
  for (const std::uint64_t a : {n, n + 1})
    moved.emplace_back(other.atoms.at(a).position, reflect_point(other.atoms.at(a).position, pa, pb));
  EXPECT_EQ(grid.settles_reflection(moved), std::optional<bool>(false));
  EmbeddedFragment by_grid = other;
  ASSERT_TRUE(detail::reflect_if_less_crowded_by_grid(grid, pile, by_grid, 0, 1));
  for (const std::uint64_t a : {n, n + 1}) EXPECT_EQ(by_grid.atoms.at(a).position, other.atoms.at(a).position);

  // The first 200 atoms of the pile, taken in shuffled order, are too few to index.
  EmbeddedFragment few(mol.topology, mol.rings);
  detail::CrowdingGrid few_grid;
  for (const std::uint64_t a : order)
    if (a < 200) {
      few.atoms.emplace(a, FragmentAtom{.position = pile.atoms.at(a).position});
      few_grid.add(a, pile.atoms.at(a).position);
    }
  EmbeddedFragment folded(mol.topology, mol.rings);
  folded.atoms.emplace(0, FragmentAtom{.position = pa});
  folded.atoms.emplace(1, FragmentAtom{.position = pb});
  folded.atoms.emplace(n, FragmentAtom{.position = {0.75, 1.3}});  // on a spot of the pile
  EXPECT_EQ(few_grid.settles_reflection(std::vector{std::pair{Vec2{0.75, 1.3}, Vec2{0.75, -1.3}}}), std::nullopt);
  EmbeddedFragment by_grid_few = folded;
  EmbeddedFragment by_atoms_few = folded;
  ASSERT_TRUE(detail::reflect_if_less_crowded_by_grid(few_grid, few, by_grid_few, 0, 1));
  ASSERT_TRUE(reflect_if_less_crowded(few, by_atoms_few, 0, 1));
  EXPECT_EQ(by_grid_few.atoms.at(n).position, by_atoms_few.atoms.at(n).position);
  EXPECT_LT(by_grid_few.atoms.at(n).position.y, -1.0);  // mirrored away from the pile

  detail::CrowdingGrid unnamed;
  unnamed.add(0, {0, 0});
  unnamed.add({1, 0});
  EXPECT_TRUE(unnamed.in_atom_order().empty());
  detail::CrowdingGrid twice;
  twice.add(5, {0, 0});
  twice.add(2, {1, 0});
  EXPECT_EQ(twice.in_atom_order().size(), 2u);
  twice.add(5, {2, 0});
  EXPECT_TRUE(twice.in_atom_order().empty());
  grid.invalidate();
  EXPECT_TRUE(grid.in_atom_order().empty());
}

// The scan that counts collisions from clusters of points gives the written list's length, its
// first entries and, without crossings, the pairs touching marked atoms, in the list's order: on
// atoms piled on a few spots (as a layout that winds back onto itself leaves them), spread within
// one cluster, around the limits of carbon and nitrogen pairs and around the crossing tests.
TEST(Collisions, ScanAnswersAsTheWrittenList) {
  const auto mol = test_support::sanitized("C1CC2CNC1C2C1CC2CCC1C2C1CC2COC1C2C1CC2CCC1C2CCCCNCC");
  const GraphDistances d = graph_distances(mol.topology);
  const Vec2 spots[] = {{0, 0}, {0.7, 0}, {0.35, 0.6}, {3, 3}, {3.91, 3}};
  const double jitters[] = {0.0, 1e-9, 1e-7, 0.05, 0.4};
  std::mt19937_64 rng(7);
  for (int round = 0; round < 60; ++round) {
    EmbeddedFragment f(mol.topology, mol.rings);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double jitter = jitters[static_cast<std::size_t>(round) % std::size(jitters)];
    for (std::uint64_t a = 0; a < mol.topology.atom_count(); ++a) {
      if (rng() % 8 == 0) continue;  // some atoms not yet placed
      const Vec2 spot = spots[rng() % std::size(spots)];
      f.atoms.emplace(a, FragmentAtom{.position = {spot.x + jitter * unit(rng), spot.y + jitter * unit(rng)}});
    }
    std::vector<bool> marked(mol.topology.atom_count());
    for (std::size_t a = 0; a < marked.size(); ++a) marked[a] = rng() % 3 == 0;
    for (const bool crossings : {false, true}) {
      const std::vector<detail::AtomPair> listed = detail::listed_collisions(f, d, crossings);
      const detail::CollisionScan scan(f, d, crossings);
      ASSERT_EQ(scan.size(), listed.size()) << round << crossings;
      for (const std::size_t count : {std::size_t{1}, std::size_t{15}, listed.size() + 1}) {
        const std::size_t n = std::min(count, listed.size());
        EXPECT_EQ(scan.first(count), std::vector<detail::AtomPair>(listed.begin(), listed.begin() + n))
            << round << crossings << count;
      }
      if (crossings) continue;
      std::vector<detail::AtomPair> touching;
      for (const detail::AtomPair& p : listed)
        if (marked[p.first] || marked[p.second]) touching.push_back(p);
      EXPECT_EQ(scan.touching(marked), touching) << round;
    }
  }
}

// The crowding the bond flips compare keeps every bit of the densities `find_collisions` writes,
// summed in atom order: a flip whose two sides are mirror images of each other is decided by their
// rounding alone. Counts that fill the rows taken at once and counts that leave one to three over,
// atoms piled on spots, squared distances at the 0.001 cut and points that are not finite; the sum
// as this processor makes it and two rows at a time, as it is made without AVX.
TEST(Collisions, CrowdingSumKeepsTheDensitiesBits) {
  const auto mol = test_support::sanitized(std::string(39, 'C'));
  const double cut = std::sqrt(0.001);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const struct {
    const char* name;
    std::function<Vec2(std::size_t)> point;
  } shapes[] = {
      {"spread", [&](std::size_t) { return Vec2{9 * unit(rng), 9 * unit(rng)}; }},
      {"piled", [&](std::size_t i) { return Vec2{1.5 * static_cast<double>(i % 3) + 1e-13 * unit(rng), 0.0}; }},
      {"at the cut",
       [&](std::size_t i) { return Vec2{static_cast<double>(i) * std::nextafter(cut, i % 2 ? 1.0 : 0.0), 0.0}; }},
      {"not finite",
       [&](std::size_t i) {
         return i == 3   ? Vec2{std::numeric_limits<double>::infinity(), 0.0}
                : i == 6 ? Vec2{std::nan(""), 1.0}
                         : Vec2{unit(rng), unit(rng)};
       }},
  };
  for (const auto& shape : shapes)
    for (const std::size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 36, 37, 38, 39}) {
      EmbeddedFragment f(mol.topology, mol.rings);
      std::vector<Vec2> points;
      for (std::size_t i = 0; i < n; ++i) {
        points.push_back(shape.point(i));
        f.atoms.emplace(i, FragmentAtom{.position = points.back()});
      }
      (void)find_collisions(f, graph_distances(mol.topology), false);
      double densities = 0.0;
      for (const auto& [atom, rec] : f.atoms) densities += rec.density;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(detail::crowding_sum(points)), std::bit_cast<std::uint64_t>(densities))
          << shape.name << " " << n;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(detail::crowding_sum_two_rows(points)),
                std::bit_cast<std::uint64_t>(densities))
          << shape.name << " " << n;
    }
}

TEST(Collisions, FlipMovesTheSmallerSideAndRespectsFixedAtoms) {
  const auto mol = test_support::sanitized("CCCCC");
  auto fragment = [&](bool fix_end) {
    EmbeddedFragment f(mol.topology, mol.rings);
    for (std::uint64_t a = 0; a < 5; ++a)
      f.atoms.emplace(a, FragmentAtom{.position = {1.5 * static_cast<double>(a), a % 2 == 0 ? 0.0 : 1.0},
                                      .fixed = fix_end && a == 4});
    return f;
  };
  EmbeddedFragment f = fragment(false);
  ASSERT_TRUE(flip_about_bond(f, 2, true));  // bond 2-3: atoms 3 and 4 are the smaller side
  EXPECT_GT(distance(f.atoms.at(4).position, fragment(false).atoms.at(4).position), 0.1);
  EXPECT_EQ(f.atoms.at(0).position, fragment(false).atoms.at(0).position);
  EmbeddedFragment fixed = fragment(true);
  ASSERT_TRUE(flip_about_bond(fixed, 2, true));
  EXPECT_EQ(fixed.atoms.at(4).position, fragment(true).atoms.at(4).position);
}

TEST(Arrangement, PlacementAndTheOneEntryMap) {
  const auto salt = test_support::sanitized("[Na+].[Cl-]");
  const model::Conformer2D s = layout(salt);
  EXPECT_EQ(s.coords[0], (model::Point2D{0, 0}));
  EXPECT_EQ(s.coords[1], (model::Point2D{1, 0}));

  const auto acetate = test_support::sanitized("CC(=O)[O-].[Na+]");
  const model::Conformer2D a = layout(acetate);
  double max_x = -1e9;
  double max_y = -1e9;
  for (std::size_t i = 0; i < 4; ++i) {
    max_x = std::max(max_x, a.coords[i].x);
    max_y = std::max(max_y, a.coords[i].y);
  }
  // Beside the acetate along its shorter side: one unit beyond its box.
  EXPECT_TRUE(std::abs(a.coords[4].x - (max_x + 1.0)) < 1e-12 || std::abs(a.coords[4].y - (max_y + 1.0)) < 1e-12);

  const auto mol = test_support::sanitized("CC(C)c1ccccc1O");
  const model::Conformer2D plain = layout(mol);
  Coordinate2DParams mapped;
  mapped.coordinate_map = {{0, {10, 5}}};
  const model::Conformer2D moved = layout(mol, mapped);
  EXPECT_EQ(moved.coords[0], (model::Point2D{10, 5}));
  const double dx = moved.coords[0].x - plain.coords[0].x;
  const double dy = moved.coords[0].y - plain.coords[0].y;
  for (std::size_t i = 0; i < plain.coords.size(); ++i) {
    EXPECT_NEAR(moved.coords[i].x - plain.coords[i].x, dx, 1e-9);
    EXPECT_NEAR(moved.coords[i].y - plain.coords[i].y, dy, 1e-9);
  }

  Coordinate2DParams out_of_range;
  out_of_range.coordinate_map = {{3, {0, 0}}};
  auto bad = compute_2d_coordinates(test_support::sanitized("CCO").topology, model::PropertyStore{}, out_of_range);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "fragment layout failed: atom 3 is out of range for 3 atoms");

  Coordinate2DParams two_fixed;
  two_fixed.coordinate_map = {{0, {0, 0}}, {1, {1.5, 0}}};
  const model::Conformer2D pinned = layout(mol, two_fixed);
  EXPECT_EQ(pinned.coords[0], (model::Point2D{0, 0}));
  EXPECT_EQ(pinned.coords[1], (model::Point2D{1.5, 0}));

  // Two fixed atoms in different parts of the molecule, one of them a ring atom whose ring
  // neighbours are free: the ring fragment is turned onto the lone fixed atom's free side.
  Coordinate2DParams apart;
  apart.coordinate_map = {{0, {0, 0}}, {6, {5, 5}}};
  const model::Conformer2D spread = layout(mol, apart);
  ASSERT_EQ(spread.coords.size(), mol.topology.atom_count());
  EXPECT_EQ(spread.coords[0], (model::Point2D{0, 0}));
  EXPECT_EQ(spread.coords[6], (model::Point2D{5, 5}));

  Coordinate2DParams oriented;
  oriented.canonical_orientation = true;
  const model::Conformer2D o = layout(mol, oriented);
  double gx = 0, gy = 0;
  for (const auto& p : o.coords) gx += p.x, gy += p.y;
  EXPECT_NEAR(gx, 0.0, 1e-9);
  EXPECT_NEAR(gy, 0.0, 1e-9);
  EXPECT_TRUE(layout(test_support::sanitized("")).coords.empty());
}

TEST(Sampling, SeededRunsRepeatAndUnseededRunsContinueTheSequence) {
  const auto mol = test_support::sanitized("CCCCC(CC)CCCCO");
  Coordinate2DParams seeded;
  seeded.sample_seed = 5;
  seeded.samples = 10;
  seeded.flips_per_sample = 3;
  EXPECT_EQ(layout(mol, seeded).coords, layout(mol, seeded).coords);

  Coordinate2DParams unseeded = seeded;
  unseeded.sample_seed = 0;
  const std::uint32_t before = depiction_rng_state();
  (void)layout(mol, unseeded);
  const std::uint32_t after_first = depiction_rng_state();
  (void)layout(mol, unseeded);
  EXPECT_NE(before, after_first);
  EXPECT_NE(after_first, depiction_rng_state());

  // Without sampling the generator is neither read nor advanced.
  const std::uint32_t still = depiction_rng_state();
  Coordinate2DParams none;
  none.sample_seed = 9;
  none.permute_degree_four = true;
  EXPECT_EQ(layout(mol, none).coords, layout(mol).coords);
  EXPECT_EQ(depiction_rng_state(), still);

  // A salt is sampled fragment by fragment.
  const auto salt = test_support::sanitized("CCCCO.[Na+]");
  auto s = compute_2d_coordinates(salt.topology, model::PropertyStore{}, seeded);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->coords.size(), 6u);
}

TEST(DepictionRng, MinimalStandardDraws) {
  DepictionRng rng;
  EXPECT_EQ(rng.draw(), 42u * 48271u);
  rng.seed(1);
  EXPECT_EQ(rng.uniform_index(1), 0u);
  EXPECT_EQ(rng.state(), 1u);  // a single candidate draws nothing
  EXPECT_EQ(rng.uniform_index(2147483646), 48270u);
  rng.seed(1);
  EXPECT_DOUBLE_EQ(rng.uniform_real(), 48270.0 / 2147483646.0);
}

}  // namespace
}  // namespace layout_test
}  // namespace quillmere::depict
