// Bounds from the graph: the rules on small molecules whose geometry is known, the failures, and
// the properties every bounds matrix of a ChEMBL sample with hydrogens must have.
#include "quillmere/conformer/graph_bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/forcefields/uff/builder.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

using bounds_test::topology_of;
using bounds_test::topology_with_hydrogens;

BoundsMatrix bounds_of(const model::Topology& t) {
  auto b = dg_bounds(t);
  EXPECT_TRUE(b) << (b ? "" : b.error().message());
  if (!b) return *BoundsMatrix::create(0);
  EXPECT_TRUE(b->smoothed);
  return std::move(b->matrix);
}

// The UFF rest length of every bond, as the 1-2 rule starts from it.
std::vector<std::optional<double>> rest_lengths(const model::Topology& t) {
  const auto valence = core::assign_valences_checked(t).value();
  const auto conjugated = core::assign_conjugation(t, valence).value();
  const auto hybridization = core::assign_hybridization(t, valence, conjugated).value();
  return forcefields::uff_rest_bond_lengths(t, valence, hybridization, conjugated).value();
}

// The graph bounds before smoothing.
BoundsMatrix raw_bounds(const model::Topology& t, const BoundsOptions& options) {
  const auto valence = core::assign_valences_checked(t).value();
  const auto rings = core::compute_ring_info(core::RingGraphView::of(t), false).value();
  const auto conjugated = core::assign_conjugation(t, valence).value();
  const auto hybridization = core::assign_hybridization(t, valence, conjugated).value();
  BoundsMatrix m = BoundsMatrix::create(t.atom_count()).value();
  reset_bounds_matrix(m);
  auto built = build_topology_bounds(BoundsInput{t, rings, valence, hybridization, conjugated}, m, options);
  EXPECT_TRUE(built) << (built ? "" : built.error().message());
  return m;
}

// The double-bond stereo the embedding driver perceives before it reads the bounds' stereo records.
model::Topology with_stereo_perceived(const model::Topology& t) {
  const auto valence = core::assign_valences_checked(t).value();
  const auto rings = core::compute_ring_info(core::RingGraphView::of(t), false).value();
  return core::assign_stereochemistry_with_flags(t, valence, rings, false, false).value();
}

double law_of_cosines(double a, double b, double degrees) {
  return std::sqrt(a * a + b * b - 2.0 * a * b * std::cos(degrees * std::numbers::pi / 180.0));
}

TEST(GraphBounds, EthaneWithHydrogens) {
  const model::Topology t = topology_with_hydrogens("CC");
  ASSERT_EQ(t.atom_count(), 8u);
  const BoundsMatrix m = bounds_of(t);
  const auto rest = rest_lengths(t);
  for (const model::Bond& bond : t.bonds()) {
    const double r = *rest[types::index(bond.id)];
    const auto b = types::index(bond.begin);
    const auto e = types::index(bond.end);
    EXPECT_NEAR(m.lower(b, e), r - 0.01, 1e-12);
    EXPECT_NEAR(m.upper(b, e), r + 0.01, 1e-12);
  }
  // H-C-C is sp3: 109.5 degrees, +- 0.04.
  const double cc = *rest[0];
  const double ch = *rest[1];
  const double d = law_of_cosines(cc, ch, 109.5);
  const std::uint64_t h_on_second = types::index(t.adjacency().neighbors(1).back().neighbor);
  EXPECT_NEAR(m.lower(0, h_on_second), d - 0.04, 1e-9);
  EXPECT_NEAR(m.upper(0, h_on_second), d + 0.04, 1e-9);
}

TEST(GraphBounds, RingAnglesAndTheirOneThreePairs) {
  // Benzene: 120 degree ring angles; cyclopropane: bonded 1-3 pairs get no 1-3 bound.
  const model::Topology benzene = topology_of("c1ccccc1");
  const BoundsMatrix b = bounds_of(benzene);
  const double r = *rest_lengths(benzene)[0];
  EXPECT_NEAR(b.lower(0, 2), law_of_cosines(r, r, 120.0) - 0.04, 1e-9);
  // The 1-4 pair across the ring is cis in a six-membered sp2 ring.
  const double para = 2.0 * r;
  EXPECT_NEAR(b.lower(0, 3), para - 0.06, 1e-9);
  EXPECT_NEAR(b.upper(0, 3), para + 0.06, 1e-9);
  const model::Topology cyclopropane = topology_of("C1CC1");
  const BoundsMatrix c = bounds_of(cyclopropane);
  const double rc = *rest_lengths(cyclopropane)[0];
  EXPECT_NEAR(c.upper(0, 2), rc + 0.01, 1e-12);
}

// A five-membered ring's bonds at a heavy atom may stretch by 0.2 more where the ring is held flat:
// conjugated (thiophene), or an atom past argon bonded to an sp2 atom, whose bond no flat five-ring's
// angles fit (the iodane IBX, dihydrobenzoselenophene). Thiolane, selenolane and the selenium-bridged
// bicycle keep tight bonds.
TEST(GraphBounds, FiveRingBondsOfHeavyAtomsMayStretch) {
  struct Case {
    const char* smiles;
    std::uint8_t atomic_number;
    double width;
  };
  const Case cases[] = {
      {"c1ccsc1", 16, 0.42},          {"C1CCSC1", 16, 0.02},    {"O=C1OI(=O)(O)c2ccccc21", 53, 0.42},
      {"C1Cc2ccccc2[Se]1", 34, 0.42}, {"C1CC[Se]C1", 34, 0.02}, {"C1CC2CCC1[Se]2", 34, 0.02},
      {"C1CCC[Se]CC1", 34, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = topology_of(c.smiles);
    const BoundsMatrix m = raw_bounds(t, BoundsOptions{});
    std::uint64_t seen = 0;
    for (const model::Bond& bond : t.bonds()) {
      const auto b = types::index(bond.begin);
      const auto e = types::index(bond.end);
      if (t.atoms()[b].element.atomic_number() != c.atomic_number &&
          t.atoms()[e].element.atomic_number() != c.atomic_number)
        continue;
      EXPECT_NEAR(m.upper(b, e) - m.lower(b, e), c.width, 1e-9) << b << "-" << e;
      ++seen;
    }
    EXPECT_GE(seen, 2u);
  }
}

// A one-atom bridge of two five-membered rings: the bridgeheads (atoms 2 and 5) lie as far apart as
// the rings' carbon bonds at the ring angle put them, whatever the bridge; a heavier bridge's long
// bonds close a smaller angle (7-thianorbornane's bridgeheads were held 0.47 farther apart than a
// carbon bridge's). Oxygen's short bonds keep the ring angle.
TEST(GraphBounds, OneAtomBridgeSpansTheBridgeheadsOfItsRings) {
  struct Case {
    const char* smiles;
    bool carbon_span;
  };
  const Case cases[] = {{"C1CC2CCC1S2", true},
                        {"C1CC2CCC1[Se]2", true},
                        {"C1CC2CCC1[SiH2]2", true},
                        {"C1CC2CCC1C2", true},
                        {"C1CC2CCC1O2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = topology_of(c.smiles);
    const auto rest = rest_lengths(t);
    const double carbon = *rest[0];  // C0-C1
    const double bridge = *rest[t.bonds().size() - 1];
    const double d = c.carbon_span ? law_of_cosines(carbon, carbon, 104.0) : law_of_cosines(bridge, bridge, 104.0);
    const BoundsMatrix m = raw_bounds(t, BoundsOptions{});
    EXPECT_NEAR(m.lower(2, 5), d - 0.04, 1e-9);
    EXPECT_NEAR(m.upper(2, 5), d + 0.04, 1e-9);
  }
}

TEST(GraphBounds, ChainTorsionsByBondOrderAndStereo) {
  // Butane's end carbons range from cis to trans; E-2-butene's are trans, Z cis.
  const BoundsMatrix butane = bounds_of(topology_of("CCCC"));
  EXPECT_LT(butane.lower(0, 3) + 0.5, butane.upper(0, 3));
  const auto with_stereo = [](types::BondStereo stereo, std::uint64_t first, std::uint64_t last) {
    model::Topology t = topology_of("CC=CC");
    EXPECT_TRUE(t.set_bond_stereo(BondId{1}, stereo, std::vector<AtomId>{AtomId{first}, AtomId{last}}));
    return bounds_of(t);
  };
  const BoundsMatrix e = with_stereo(types::BondStereo::E, 0, 3);
  const BoundsMatrix z = with_stereo(types::BondStereo::Z, 0, 3);
  // Z given against one matching and one other stereo atom flips to trans.
  const BoundsMatrix flipped = with_stereo(types::BondStereo::Z, 0, 1);
  EXPECT_EQ(flipped, e);
  EXPECT_NEAR(e.upper(0, 3) - e.lower(0, 3), 0.12, 1e-9);
  EXPECT_NEAR(z.upper(0, 3) - z.lower(0, 3), 0.12, 1e-9);
  EXPECT_GT(e.lower(0, 3), z.upper(0, 3));
}

TEST(GraphBounds, AmidesAreTransWhenForced) {
  // N-methylacetamide CC(=O)NC: the methyl carbons lie trans across the C-N bond.
  const model::Topology t = topology_of("CC(=O)NC");
  const BoundsMatrix m = bounds_of(t);
  // C1 (acetyl carbon 0) to C5 (N-methyl 4) over the C-N bond: a narrow trans interval.
  EXPECT_NEAR(m.upper(0, 4) - m.lower(0, 4), 0.12, 1e-9);
  // O (2) to the N-methyl carbon (4) is cis: shorter than the trans pair.
  EXPECT_LT(m.upper(2, 4), m.lower(0, 4));
}

// Every pair of outer atoms across a stereo double bond is pinned where the bond's stereo puts it,
// whatever rule bounds its path: a chain bond; a ring bond whose ring path runs from its end atom
// to its begin atom; an outer atom off the ring next to a ring atom, across a bond the ring holds
// trans (trans-cyclooctene, a bridged macrocycle).
TEST(GraphBounds, OuterAtomsOfAStereoDoubleBondLieWhereItsStereoSays) {
  const char* const cases[] = {
      "F/C=C/C",
      "F/C(Cl)=C\\C",
      "C1=C/CCCCCC/1",
      "C1=C\\CCCCCC/1",
      "C1CCC/C=C/CCCCC1",
      "C\\1CCC(F)CCC/C=C1",
      "C1CCCCC/C(F)=C(\\C)CCCC1",
      "C1CCCCC/C(C)=C(/F)CCCC1",
      "O=C1C[C@H]2CCC/C(=C\\C[C@@H]3CCC=C1C3)C2",
  };
  const auto middle = [](const BoundsMatrix& m, std::uint64_t a, std::uint64_t b) {
    return (m.lower(std::max(a, b), std::min(a, b)) + m.upper(std::min(a, b), std::max(a, b))) / 2.0;
  };
  for (const char* smiles : cases) {
    SCOPED_TRACE(smiles);
    const model::Topology t = with_stereo_perceived(topology_with_hydrogens(smiles));
    const BoundsMatrix m = raw_bounds(t, BoundsOptions{});
    std::size_t pairs = 0;
    for (const model::Bond& bond : t.bonds()) {
      const types::BondStereo stereo = bond.stereo;
      const bool trans = stereo == types::BondStereo::E || stereo == types::BondStereo::Trans;
      if (!trans && stereo != types::BondStereo::Z && stereo != types::BondStereo::Cis) continue;
      ASSERT_EQ(bond.stereo_atoms().size(), 2u);
      const std::uint64_t a = types::index(bond.begin);
      const std::uint64_t b = types::index(bond.end);
      for (const auto& first : t.adjacency().neighbors(a)) {
        const std::uint64_t x = types::index(first.neighbor);
        if (x == b) continue;
        for (const auto& last : t.adjacency().neighbors(b)) {
          const std::uint64_t y = types::index(last.neighbor);
          if (y == a) continue;
          SCOPED_TRACE(std::to_string(x) + "-" + std::to_string(y));
          const bool as_stereo_atoms =
              (x == types::index(bond.stereo_atoms()[0])) == (y == types::index(bond.stereo_atoms()[1]));
          // The planar distances of x and y from the 1-2 and 1-3 bounds of the path.
          const double l1 = middle(m, x, a), l2 = middle(m, a, b), l3 = middle(m, b, y);
          const double t12 = std::acos((l1 * l1 + l2 * l2 - std::pow(middle(m, x, b), 2)) / (2 * l1 * l2));
          const double t23 = std::acos((l2 * l2 + l3 * l3 - std::pow(middle(m, a, y), 2)) / (2 * l2 * l3));
          const double along = l2 - l3 * std::cos(t23) - l1 * std::cos(t12);
          const double d_cis = std::hypot(along, l3 * std::sin(t23) - l1 * std::sin(t12));
          const double d_trans = std::hypot(along, l3 * std::sin(t23) + l1 * std::sin(t12));
          const double d = middle(m, x, y);
          EXPECT_LE(m.upper(std::min(x, y), std::max(x, y)) - m.lower(std::max(x, y), std::min(x, y)), 0.12 + 1e-9);
          EXPECT_EQ(std::fabs(d - d_trans) < std::fabs(d - d_cis), trans == as_stereo_atoms)
              << "cis " << d_cis << ", trans " << d_trans << ", bounds about " << d;
          ++pairs;
        }
      }
    }
    EXPECT_GE(pairs, 4u);
  }
}

// Which 1-4 pairs are pinned to one torsion (an interval 0.12 wide: cis, trans or 90 degrees) and
// which range from cis to trans, before smoothing.
TEST(GraphBounds, OneFourPairsPinnedOrRanging) {
  struct Case {
    const char* smiles;
    std::uint64_t a, b;
    bool force_trans_amides;
    bool pinned;
  };
  const Case cases[] = {
      {"CCCC", 0, 3, true, false},                                       // free single bond
      {"CSSC", 0, 3, true, true},                                        // disulfide: 90 degrees
      {"CC(=O)NC", 2, 4, true, true},                                    // amide O=C-N-C, cis
      {"CC(=O)NC", 0, 4, true, true},                                    // amide C-C-N-C, trans
      {"CC(=O)NC", 2, 4, false, false},                                  // amides not forced: free
      {"CC(=O)NC", 0, 4, false, false}, {"CC(=O)OC", 2, 4, true, true},  // ester
      {"C=C=CC", 0, 3, true, true},                                      // next to a second double bond: cis
      {"CC=CC", 0, 3, true, false},                                      // double bond without stereo
      {"C=CC=C", 0, 3, true, false},                                     // single bond between two double bonds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles) + " " + std::to_string(c.a) + "-" + std::to_string(c.b) +
                 (c.force_trans_amides ? "" : " (amides free)"));
    const BoundsMatrix m = raw_bounds(topology_of(c.smiles), BoundsOptions{true, false, c.force_trans_amides});
    const double width = m.upper(c.a, c.b) - m.lower(c.a, c.b);
    if (c.pinned) {
      EXPECT_NEAR(width, 0.12, 1e-9);
    } else {
      EXPECT_GT(width, 0.2);
    }
  }
}

// Pairs beyond the 1-4 neighbourhood: a free 1-5 pair gets 0.7 times the sum of the van der Waals
// radii with no upper bound (from the 1-5 rule, or from the van der Waals rule without it), five
// bonds apart 0.85 times, further apart the full sum.
TEST(GraphBounds, VanDerWaalsLowerBoundsBeyondThePaths) {
  const double carbons = 2.0 * core::van_der_waals_radius(6).value();
  struct Case {
    const char* smiles;
    std::uint64_t a, b;
    bool set_15_bounds;
    double factor;
  };
  const Case cases[] = {
      {"CCCCC", 0, 4, true, 0.7},
      {"CCCCC", 0, 4, false, 0.7},
      {"CCCCCC", 0, 5, true, 0.85},
      {"CCCCCCC", 0, 6, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles) + (c.set_15_bounds ? "" : " without 1-5 bounds"));
    const BoundsMatrix m = raw_bounds(topology_of(c.smiles), BoundsOptions{c.set_15_bounds, false, true});
    EXPECT_NEAR(m.lower(c.a, c.b), c.factor * carbons, 1e-12);
    EXPECT_EQ(m.upper(c.a, c.b), 1000.0);
  }
  // Smoothing then bounds the open pair by the chain.
  EXPECT_LT(bounds_of(topology_of("CCCCCC")).upper(0, 5), 1000.0);

  // An N-H hydrogen and an oxygen far apart get the hydrogen-bond distance 1.8, also when one of
  // them is atom 0; so do an O-H hydrogen and a nitrogen.
  for (const char* smiles : {"O=CCCCCN", "OCCCCCN"}) {
    SCOPED_TRACE(smiles);
    const model::Topology t = topology_with_hydrogens(smiles);
    const BoundsMatrix raw = raw_bounds(t, BoundsOptions{});
    const std::uint64_t oxygen = 0;
    const std::uint64_t nitrogen = 6;
    std::size_t donors = 0;
    for (const model::Atom& a : t.atoms()) {
      if (a.element.atomic_number() != 1) continue;
      const auto h = types::index(a.id);
      const auto heavy = types::index(t.adjacency().neighbors(h)[0].neighbor);
      if (heavy == nitrogen) {
        EXPECT_EQ(raw.lower(oxygen, h), 1.8);
      }
      if (heavy == oxygen) {
        EXPECT_EQ(raw.lower(nitrogen, h), 1.8);
      }
      donors += heavy == nitrogen || heavy == oxygen;
    }
    EXPECT_EQ(donors, smiles[1] == '=' ? 2u : 3u);
  }
}

TEST(GraphBounds, FailuresArriveInTheirVariants) {
  const auto empty = dg_bounds(model::Topology{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "molecule has no atoms");
  EXPECT_EQ(empty.error().debug(), "Bounds(Input(\"molecule has no atoms\"))");
}

// A smoothing failure is no error: the bounds come back as smoothing left them, flagged.
TEST(GraphBounds, SmoothingFailureIsFlagged) {
  const model::Topology t = topology_with_hydrogens("C1=CC2=C(C=C1)C=[N+]([Se]2)C");
  auto bounds = dg_bounds(t);
  ASSERT_TRUE(bounds) << bounds.error().message();
  EXPECT_FALSE(bounds->smoothed);
  EXPECT_EQ(bounds->matrix.dimension(), t.atom_count());
}

// The graph bounds alone must already be consistent pair by pair (lower <= upper); smoothing may
// still fail on some molecules, and when it succeeds the upper bounds obey the triangle
// inequality. `dg_bounds` is exactly these two steps.
TEST(GraphBounds, ChemblSampleWithHydrogens) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared ChEMBL corpus not present");
  std::size_t checked = 0;
  std::size_t unsmoothed = 0;
  for (std::size_t index = 0; index < corpus.size(); index += 400) {
    auto parsed = smiles::parse_smiles(corpus[index], smiles::SmilesParseParams{});
    if (!parsed) continue;
    auto sanitized = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
    if (!sanitized || !sanitized->checked_valences) continue;
    auto added = core::add_hydrogens(std::move(sanitized->topology), {}, {}, core::AddHsParams{}, std::nullopt,
                                     *sanitized->checked_valences);
    if (!added) continue;
    auto again = core::sanitize_topology(std::move(added->topology), core::SanitizeOperations::all());
    if (!again) continue;
    const model::Topology& t = again->topology;
    SCOPED_TRACE(corpus[index]);
    const auto valence = core::assign_valences_checked(t).value();
    const auto rings = core::compute_ring_info(core::RingGraphView::of(t), false).value();
    const auto conjugated = core::assign_conjugation(t, valence).value();
    const auto hybridization = core::assign_hybridization(t, valence, conjugated).value();
    const std::uint64_t n = t.atom_count();
    BoundsMatrix m = BoundsMatrix::create(n).value();
    reset_bounds_matrix(m);
    auto built = build_topology_bounds(BoundsInput{t, rings, valence, hybridization, conjugated}, m, BoundsOptions{});
    ASSERT_TRUE(built) << built.error().message();
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = i + 1; j < n; ++j) ASSERT_LE(m.lower(i, j), m.upper(i, j)) << i << "," << j;
    }
    const auto rest = forcefields::uff_rest_bond_lengths(t, valence, hybridization, conjugated).value();
    for (const model::Bond& bond : t.bonds()) {
      const auto& r = rest[types::index(bond.id)];
      if (!r) continue;
      const auto b = types::index(bond.begin);
      const auto e = types::index(bond.end);
      EXPECT_GE(m.lower(b, e), *r - 0.21 - 1e-9);
      EXPECT_LE(m.upper(b, e), *r + 0.21 + 1e-9);
    }

    const bool smoothed = triangle_smooth(m, 0.0);
    auto entry = dg_bounds(t);
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(entry->smoothed, smoothed);
    EXPECT_TRUE(entry->matrix == m);
    if (!smoothed) {
      ++unsmoothed;
      continue;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = i + 1; j < n; ++j) {
        ASSERT_LE(m.lower(i, j), m.upper(i, j)) << i << "," << j;
        for (std::uint64_t k = 0; k < n; ++k) {
          if (k == i || k == j) continue;
          ASSERT_LE(m.upper(i, j), m.upper(i, k) + m.upper(k, j) + 1e-9) << i << "," << j << " via " << k;
        }
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 50u);
  EXPECT_LT(unsmoothed * 20, checked + unsmoothed);
}

}  // namespace
}  // namespace quillmere::conformer
