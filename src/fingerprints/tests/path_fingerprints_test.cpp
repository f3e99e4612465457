// Path and layered fingerprints and the molecular hash on small graphs: hand-computed hashes, the
// parameter refusals, density folding and the tables it remaps, layers and their masks.
#include "quillmere/fingerprints/path_fingerprints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "quillmere/fingerprints/hash.hpp"
#include "quillmere/fingerprints/rng.hpp"
#include "quillmere/core/ranking/cip_ranks.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::fingerprints {
namespace {

std::string path_failure(std::string_view smiles, const TopologicalFingerprintParams& p) {
  auto r = topological_fingerprint(test_support::topology_of(smiles), p, {});
  return r ? "succeeded" : r.error().message();
}

TEST(PathFingerprint, EthaneSetsTheSeedBitAndOneDraw) {
  auto r = topological_fingerprint(test_support::topology_of("CC"), {}, {true, true});
  ASSERT_TRUE(r);
  // Both invariants 12 ((6 << 1) | 0), both path degrees 1, no neighbour bonds, bond hash 1.
  std::uint32_t seed = 0;
  for (std::uint32_t v : {1u, 12u, 1u, 12u, 1u}) seed = hash_combine32(seed, v);
  FingerprintRng rng(seed);
  const std::uint32_t draw = rng.draw() % 2048;
  std::vector<std::uint32_t> expected{seed % 2048, draw};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(r->fingerprint.on_bits(), expected);
  ASSERT_TRUE(r->atom_bits);
  EXPECT_EQ(r->atom_bits->size(), 2u);
  EXPECT_EQ((*r->atom_bits)[0], (std::vector<std::uint32_t>{seed % 2048, draw}));
  ASSERT_TRUE(r->bit_info);
  EXPECT_EQ(r->bit_info->at(seed % 2048), (std::vector<std::vector<std::uint32_t>>{{0}}));
}

TEST(PathFingerprint, Refusals) {
  TopologicalFingerprintParams p;
  struct Case {
    std::string_view what;
    void (*edit)(TopologicalFingerprintParams&);
    std::string_view message;
  };
  const Case cases[] = {
      {"min path 0", [](TopologicalFingerprintParams& q) { q.min_path = 0; }, "minPath==0"},
      {"max below min", [](TopologicalFingerprintParams& q) { q.min_path = 3, q.max_path = 2; }, "maxPath<minPath"},
      {"no bits", [](TopologicalFingerprintParams& q) { q.fp_size = 0; }, "fpSize==0"},
      {"no bits per hash", [](TopologicalFingerprintParams& q) { q.num_bits_per_feature = 0; }, "nBitsPerHash==0"},
      {"NaN density", [](TopologicalFingerprintParams& q) { q.target_density = std::nan(""); },
       "tgtDensity must be finite and non-negative"},
      {"negative density", [](TopologicalFingerprintParams& q) { q.target_density = -1e-310; },
       "tgtDensity must be finite and non-negative"},
      {"short invariants", [](TopologicalFingerprintParams& q) { q.atom_invariants = std::vector<std::uint32_t>{1}; },
       "bad atomInvariants size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopologicalFingerprintParams q = p;
    c.edit(q);
    EXPECT_EQ(path_failure("CCO", q), c.message);
  }
  TopologicalFingerprintParams negative_zero;
  negative_zero.target_density = -0.0;
  EXPECT_EQ(path_failure("CCO", negative_zero), "succeeded");
}

TEST(PathFingerprint, FoldingAndItsTables) {
  TopologicalFingerprintParams p;
  p.target_density = 0.6;
  p.min_size = 4;
  p.fp_size = 64;
  auto r = topological_fingerprint(test_support::topology_of("CC(C)CCO"), p, {true, true});
  ASSERT_TRUE(r);
  const std::uint32_t n = r->fingerprint.n_bits();
  EXPECT_LT(n, 64u);
  // Every bit the tables name is a bit of the returned vector.
  for (const auto& row : *r->atom_bits)
    for (std::uint32_t bit : row) EXPECT_TRUE(r->fingerprint.test(bit)) << bit;
  for (const auto& [bit, paths] : *r->bit_info) EXPECT_TRUE(r->fingerprint.test(bit)) << bit;

  // No bonds, nothing set: folding runs down to two bits and then cannot halve again.
  TopologicalFingerprintParams down;
  down.target_density = 0.5;
  down.min_size = 1;
  auto empty = topological_fingerprint(test_support::topology_of("C"), down, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "invalid fold factor 2 for fingerprint of 2 bits");
}

TEST(PathFingerprint, BondOrderAndBitsPerPath) {
  TopologicalFingerprintParams plain;
  plain.use_bond_order = false;
  auto single = topological_fingerprint(test_support::topology_of("CC"), plain, {});
  auto doubled = topological_fingerprint(test_support::topology_of("C=C"), plain, {});
  ASSERT_TRUE(single && doubled);
  EXPECT_EQ(single->fingerprint, doubled->fingerprint);
  TopologicalFingerprintParams one;
  one.num_bits_per_feature = 1;
  one.branched_paths = false;
  auto linear = topological_fingerprint(test_support::topology_of("CCC"), one, {});
  ASSERT_TRUE(linear);
  EXPECT_LE(linear->fingerprint.on_bit_count(), 3u);  // two one-bond paths and one two-bond path
}

// With only the bits asked for, branched subgraphs are hashed as a walk of their own meets them;
// with a table asked for, they come from the path service's enumeration. Both roads must set the
// same bits, for molecules and for query graphs (whose complex bonds and atoms take no part).
TEST(PathFingerprint, BitsAloneMatchTheTableRoad) {
  struct Variant {
    std::string_view what;
    void (*edit)(TopologicalFingerprintParams&);
  };
  const Variant variants[] = {
      {"defaults", [](TopologicalFingerprintParams&) {}},
      {"no hydrogens", [](TopologicalFingerprintParams& p) { p.use_hs = false; }},
      {"two to four bonds", [](TopologicalFingerprintParams& p) { p.min_path = 2, p.max_path = 4; }},
      {"one bond", [](TopologicalFingerprintParams& p) { p.max_path = 1; }},
      {"three bits in 1000", [](TopologicalFingerprintParams& p) { p.num_bits_per_feature = 3, p.fp_size = 1000; }},
      {"no bond orders", [](TopologicalFingerprintParams& p) { p.use_bond_order = false; }},
      {"roots", [](TopologicalFingerprintParams& p) { p.from_atoms = std::vector<std::uint32_t>{5, 0, 0, 99, 2}; }},
      {"invariants", [](TopologicalFingerprintParams& p) { p.atom_invariants = std::vector<std::uint32_t>(64, 7); }},
      {"folded", [](TopologicalFingerprintParams& p) { p.target_density = 0.4, p.min_size = 64; }},
  };
  const std::string_view molecules[] = {"CC",          "CC(C)(C)C",          "c1ccccc1O",
                                        "C1CC2CCC1C2", "C12C3C4C1C5C2C3C45", "[H]C([H])([H])C(=O)[O-].[Na+]",
                                        "CC.OCC",      "C1CCCCCCCCC1",       "[2H]C(Cl)(Br)I"};
  const std::string_view queries[] = {"[#6]-,:[#6]~[N,O]C(=O)", "c1ccccc1[!#1]", "[C;R]!@[N]CC", "*1**1C"};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    TopologicalFingerprintParams p;
    v.edit(p);
    for (std::string_view smiles : molecules) {
      SCOPED_TRACE(smiles);
      const model::Topology t = test_support::topology_of(smiles);
      auto alone = topological_fingerprint(t, p, {});
      auto tabled = topological_fingerprint(t, p, {true, false});
      ASSERT_TRUE(alone && tabled);
      EXPECT_EQ(alone->fingerprint, tabled->fingerprint);
    }
    for (std::string_view text : queries) {
      SCOPED_TRACE(text);
      auto query = search::parse_smarts(text);
      ASSERT_TRUE(query);
      auto alone = topological_fingerprint(*query, p, {});
      auto tabled = topological_fingerprint(*query, p, {false, true});
      ASSERT_TRUE(alone && tabled);
      EXPECT_EQ(alone->fingerprint, tabled->fingerprint);
    }
  }
}

// Where no atom has more than two bonds and no ring is short enough to be a subgraph, every
// connected subgraph is a linear path: branched subgraphs and linear paths give the same bits and
// the same counters.
TEST(LayeredFingerprint, BranchedAndLinearAgreeWithoutBranching) {
  const std::string_view molecules[] = {"CCCCCCCCC", "C1CCCCCCCC1", "OC=CC#N.CCO", "c1ccccccc1", "[H]OO[H]"};
  for (std::string_view smiles : molecules) {
    SCOPED_TRACE(smiles);
    const model::Topology t = test_support::topology_of(smiles);
    LayeredFingerprintParams topology_layer;
    topology_layer.layers = 0x01u;
    const Fingerprint some_bits = layered_fingerprint(t, nullptr, topology_layer)->fingerprint;
    for (std::uint32_t layers : {0xffffffffu, 0x05u, 0x3au}) {
      for (bool masked : {false, true}) {
        LayeredFingerprintParams branched;
        branched.layers = layers;
        branched.atom_counts = std::vector<std::uint32_t>(t.atom_count(), 1);
        if (masked) branched.set_only_bits = some_bits;
        LayeredFingerprintParams linear = branched;
        linear.branched_paths = false;
        auto a = layered_fingerprint(t, nullptr, branched);
        auto b = layered_fingerprint(t, nullptr, linear);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->fingerprint, b->fingerprint);
        EXPECT_EQ(a->atom_counts, b->atom_counts);
      }
    }
    TopologicalFingerprintParams linear_path;
    linear_path.branched_paths = false;
    EXPECT_EQ(topological_fingerprint(t, {}, {})->fingerprint,
              topological_fingerprint(t, linear_path, {})->fingerprint);
  }
}

TEST(LayeredFingerprint, EthaneLayerValues) {
  // The values of ethane's one path, hashed with its atom count and layer number, as the layers give them.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> layers = {
      {1, 72}, {2, 577}, {3, 6 + (6 << 7) + (1 << 14) + (1 << 17)}, {5, 0}, {6, 0}};
  std::vector<std::uint32_t> expected;
  for (const auto& [layer, value] : layers) {
    std::uint32_t h = 0;
    for (std::uint32_t v : {value, 2u, layer}) h = hash_combine32(h, v);
    expected.push_back(h % 2048);
  }
  std::sort(expected.begin(), expected.end());
  const model::Topology ethane = test_support::topology_of("CC");
  auto r = layered_fingerprint(ethane, nullptr, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fingerprint.on_bits(), expected);
  EXPECT_EQ(expected.size(), 5u);
  for (std::uint32_t layers_bits : {0u, 0x40u}) {
    LayeredFingerprintParams p;
    p.layers = layers_bits;
    EXPECT_EQ(layered_fingerprint(ethane, nullptr, p)->fingerprint.on_bit_count(), 0u);
  }
}

TEST(LayeredFingerprint, MasksCountersAndRefusals) {
  const model::Topology m = test_support::topology_of("CC1CC1O");
  auto plain = layered_fingerprint(m, nullptr, {});
  ASSERT_TRUE(plain);
  LayeredFingerprintParams all;
  all.set_only_bits = Fingerprint(2048);
  for (std::uint32_t i = 0; i < 2048; ++i) all.set_only_bits->set(i);
  all.atom_counts = std::vector<std::uint32_t>(m.atom_count(), 0);
  auto masked = layered_fingerprint(m, nullptr, all);
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->fingerprint, plain->fingerprint);
  LayeredFingerprintParams none = all;
  none.set_only_bits = Fingerprint(2048);
  auto nothing = layered_fingerprint(m, nullptr, none);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->fingerprint.on_bit_count(), 0u);
  EXPECT_EQ(nothing->atom_counts, all.atom_counts);  // no path passed the mask
  // Each path counts once for its atoms however many layers set bits.
  LayeredFingerprintParams counted;
  counted.atom_counts = std::vector<std::uint32_t>{5, 0, 0, 0, 0, 7};
  counted.max_path = 1;
  counted.branched_paths = false;
  const model::Topology propanol = test_support::topology_of("CCCO");
  counted.atom_counts->resize(4);
  auto once = layered_fingerprint(propanol, nullptr, counted);
  ASSERT_TRUE(once);
  EXPECT_EQ(*once->atom_counts, (std::vector<std::uint32_t>{6, 2, 2, 1}));

  struct Case {
    void (*edit)(LayeredFingerprintParams&);
    std::string_view message;
  };
  const Case cases[] = {
      {[](LayeredFingerprintParams& q) { q.min_path = 0; }, "minPath==0"},
      {[](LayeredFingerprintParams& q) { q.max_path = 0; }, "maxPath<minPath"},
      {[](LayeredFingerprintParams& q) { q.fp_size = 0; }, "fpSize==0"},
      {[](LayeredFingerprintParams& q) { q.from_atoms = std::vector<std::uint32_t>{4}; },
       "fromAtoms contains atom index out of range"},
      {[](LayeredFingerprintParams& q) { q.atom_counts = std::vector<std::uint32_t>{1}; }, "bad atomCounts size"},
      {[](LayeredFingerprintParams& q) { q.set_only_bits = Fingerprint(64); }, "bad setOnlyBits size"},
  };
  for (const Case& c : cases) {
    LayeredFingerprintParams q;
    c.edit(q);
    auto r = layered_fingerprint(propanol, nullptr, q);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  LayeredFingerprintParams empty_from;
  empty_from.from_atoms = std::vector<std::uint32_t>{};
  EXPECT_EQ(layered_fingerprint(propanol, nullptr, empty_from)->fingerprint.on_bit_count(), 0u);
}

TEST(MolecularHash, HandComputedFoldOrder) {
  // One carbon: charge 0 hashes as 8, no isotope, no chiral tag, not aromatic, in no ring.
  std::uint32_t h = 6 + 0x9e3779b9u;
  for (std::uint32_t v : {8u, 0u, 0u, 0u, 0u}) h = hash_combine32(h, v);
  const std::uint64_t carbon = std::uint64_t{hash_combine32(0, h)} << 32 | hash_combine32(0, h * 0x9e3779b9u);
  const std::vector<std::uint32_t> zero{0};
  EXPECT_EQ(*molecular_hash(test_support::topology_of("C"), nullptr, zero), carbon);

  // Ethane ranked [1, 0] visits atom 1 first; each atom sees its one neighbour over a single bond.
  std::uint32_t atom = 6 + 0x9e3779b9u;
  for (std::uint32_t v : {8u, 0u, 0u, 0u, 0u, 1u, 6u, 0u}) atom = hash_combine32(atom, v);
  const std::uint32_t high = hash_combine32(hash_combine32(0, atom), atom);
  const std::uint32_t low = hash_combine32(hash_combine32(0, atom * 0x9e3779b9u), atom * 0x9e3779b9u);
  const std::vector<std::uint32_t> ranks{1, 0};
  EXPECT_EQ(*molecular_hash(test_support::topology_of("CC"), nullptr, ranks), std::uint64_t{high} << 32 | low);

  auto short_ranks = molecular_hash(test_support::topology_of("CC"), nullptr, zero);
  ASSERT_FALSE(short_ranks);
  EXPECT_EQ(short_ranks.error().message(), "molecular hash rank row has length 1, expected 2");
  EXPECT_EQ(molecular_hash(model::Topology{}, nullptr, {}).error().message(), "cannot hash an empty molecule");

  // A ring enters through the atoms' ring rows, found for the call when none are given.
  const model::Topology ring = test_support::topology_of("C1CC1");
  const core::SourceRingInfo rings = test_support::rings_of(ring);
  const std::vector<std::uint32_t> three{0, 1, 2};
  EXPECT_EQ(*molecular_hash(ring, nullptr, three), *molecular_hash(ring, &rings, three));
}

// One atom's value with its charge and chiral tag set: the charge enters as charge + 8 taken as a
// signed byte, the tag by its table value (codes 1 and 3 exchanged, the others as they are).
TEST(MolecularHash, OneAtomChargeAndTagValues) {
  const auto carbon = [](std::uint32_t charge, std::uint32_t chiral) {
    std::uint32_t h = 6 + 0x9e3779b9u;
    for (std::uint32_t v : {charge, 0u, chiral, 0u, 0u}) h = hash_combine32(h, v);
    return std::uint64_t{hash_combine32(0, h)} << 32 | hash_combine32(0, h * 0x9e3779b9u);
  };
  struct Case {
    std::int8_t charge;
    types::ChiralTag tag;
    std::uint32_t charge_value, chiral_value;
  };
  using T = types::ChiralTag;
  const Case cases[] = {
      {1, T::Unspecified, 9, 0},   {-9, T::Unspecified, 0xffffffffu, 0},
      {-8, T::Unspecified, 0, 0},  {120, T::Unspecified, 0xffffff80u, 0},
      {0, T::TetrahedralCw, 8, 3}, {0, T::TetrahedralCcw, 8, 2},
      {0, T::Other, 8, 1},         {0, T::Tetrahedral, 8, 4},
      {0, T::Octahedral, 8, 8},
  };
  const std::vector<std::uint32_t> zero{0};
  for (const Case& c : cases) {
    model::Topology t = test_support::topology_of("C");
    t.mutable_atom_field(AtomId{0}, &model::AtomProperties::formal_charge) = c.charge;
    t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = c.tag;
    EXPECT_EQ(*molecular_hash(t, nullptr, zero), carbon(c.charge_value, c.chiral_value))
        << int{c.charge} << " " << static_cast<int>(c.tag);
  }
}

// Bond order codes hash through a table that gives several of them one value.
TEST(MolecularHash, BondOrderCodesThatHashAlike) {
  using B = types::BondOrder;
  const auto hash_with = [](B order) {
    model::Topology t = test_support::topology_of("CC");
    t.mutable_bond_field(BondId{0}, &model::Bond::order) = order;
    return *molecular_hash(t, nullptr, std::vector<std::uint32_t>{0, 1});
  };
  const std::vector<std::vector<B>> groups = {
      {B::Unspecified, B::Quintuple, B::Hextuple, B::FourAndHalf, B::FiveAndHalf, B::ThreeCenter, B::DativeLeft,
       B::DativeRight, B::Other, B::Zero},
      {B::DativeOne, B::Dative},
      {B::Single},
      {B::Aromatic},
      {B::Ionic},
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (B order : groups[g]) {
      EXPECT_EQ(hash_with(order), hash_with(groups[g].front())) << static_cast<int>(order);
      for (std::size_t other = 0; other < g; ++other)
        EXPECT_NE(hash_with(order), hash_with(groups[other].front())) << static_cast<int>(order);
    }
  }
}

// A centre's mark is read against its neighbours in rank order, not in stored order: every
// spelling of a molecule hashes alike, and another configuration of a resolvable centre differs.
TEST(MolecularHash, CentresHashAlikeInEverySpellingAndApartFromTheirMirror) {
  const auto hash_of = [](std::string_view smiles) {
    const test_support::SanitizedMolecule m = test_support::sanitized(smiles);
    auto ranks = core::cip_rank_atoms(m.topology, m.valence, std::nullopt);
    EXPECT_TRUE(ranks);
    auto h = molecular_hash(m.topology, &m.rings, ranks ? *ranks : std::vector<std::uint32_t>{}, HashTieOrder::Content);
    EXPECT_TRUE(h) << smiles;
    return h.value_or(0);
  };
  struct Case {
    std::vector<std::string_view> spellings;
    std::string_view other;
  };
  const Case cases[] = {
      {{"F[C@@](Cl)(I)Br", "F[C@](Cl)(Br)I", "[C@@](Cl)(F)(Br)I", "I[C@](Br)(Cl)F"}, "F[C@](Cl)(I)Br"},
      {{"C[C@@H]1CCCO1", "O1CCC[C@H]1C", "[C@@H]1(C)CCCO1"}, "C[C@H]1CCCO1"},
      {{"C[S@](=O)c1ccccc1", "[S@](C)(c1ccccc1)=O", "O=[S@@](C)c1ccccc1"}, "[S@@](C)(c1ccccc1)=O"},
      // A meso ring fusion: the nitrogen's two ring neighbours are alike, so its configuration
      // (the other diastereomer) is out of the hash's reach.
      {{"C[N@]1[C@@H]2CCCC[C@@H]21", "[C@@H]12[N@]([C@@H]1CCCC2)C", "[C@H]12[N@](C)[C@H]1CCCC2"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spellings.front());
    const std::uint64_t first = hash_of(c.spellings.front());
    for (std::string_view s : c.spellings) EXPECT_EQ(hash_of(s), first) << s;
    if (!c.other.empty()) {
      EXPECT_NE(hash_of(c.other), first);
    }
  }
}

}  // namespace
}  // namespace quillmere::fingerprints
