// The Morgan generator core on small graphs with caller-given invariants: environments, redundancy,
// count simulation, extra bits per feature and the refusals before a run.
#include "quillmere/fingerprints/morgan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "quillmere/fingerprints/rng.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::fingerprints {
namespace {

// A graph as the parser reads it (no valence or rings needed: every run here brings its own
// invariants).
struct GraphFixture {
  // The topology is built first, and the reference at the end is tied to the members above it, so
  // the declaration order matters.
  explicit GraphFixture(std::string_view smiles) : topology(test_support::topology_of(smiles)) {}
  model::Topology topology;
  model::PropertyStore properties;
  core::SourceRingInfo rings;
  // This holds the address of the fixture's own rings. A copied or moved fixture would still point
  // at the rings of the old one, so the tests build each fixture in place.
  core::MoleculeRef molecule{.topology = topology, .properties = properties, .rings = &rings};
};

// Builds the generator by hand, without the constructor checks, which lets the counting tests set
// sizes and bounds that a run has to refuse. It has no atom invariants of its own, so a run takes
// them from custom_atom_invariants in the call. The other arguments keep their defaults.
FingerprintGenerator radius_generator(std::uint32_t radius) {
  FingerprintGenerator g;
  g.kind = MorganArguments{radius, false, false};
  g.bond_invariants = MorganBondInvariants{};
  g.atom_invariants = std::monostate{};
  return g;
}

// Environments come out layer by layer: all of radius 0 first, then radius 1 and so on. An
// environment covering the same bonds as one already kept is dropped unless redundant ones are
// asked for.
TEST(MorganEnvironments, LayersAndRedundancy) {
  struct EnvironmentCase {
    std::string_view what;
    std::string_view smiles;
    std::vector<std::uint32_t> invariants;
    std::uint32_t radius;
    bool redundant, only_nonzero;
    // No list means every atom may be a centre; an empty list means none may.
    std::optional<std::vector<std::uint32_t>> from_atoms;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> centres;  // (atom, radius) in emission order
  };
  // In the case from atom 2 of CCO, radius 1 covers one bond and radius 2 both. Atom 1 covers both
  // bonds at radius 1 already, but it is not listed as a centre, so it does not make the radius-2
  // environment of atom 2 redundant.
  const EnvironmentCase cases[] = {
      {"radius 0 lists every atom", "CCO", {7, 8, 9}, 0, false, false, std::nullopt, {{0, 0}, {1, 0}, {2, 0}}},
      {"an isolated atom only at radius 0", "C.O", {7, 9}, 2, false, false, std::nullopt, {{0, 0}, {1, 0}}},
      // Both ends of ethane cover the same bond: the smaller invariant survives, the other is dead.
      {"ethane keeps one radius-1 environment", "CC", {5, 5}, 1, false, false, std::nullopt, {{0, 0}, {1, 0}, {0, 1}}},
      {"redundant environments kept", "CC", {5, 5}, 1, true, false, std::nullopt, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"from atoms: only that centre",
       "CCO",
       {7, 8, 9},
       2,
       false,
       false,
       std::vector<std::uint32_t>{2},
       {{2, 0}, {2, 1}, {2, 2}}},
      {"from atoms: empty list emits nothing", "CCO", {7, 8, 9}, 2, false, false, std::vector<std::uint32_t>{}, {}},
      {"zero invariants never centre",
       "CCO",
       {7, 0, 9},
       1,
       false,
       true,
       std::nullopt,
       {{0, 0}, {2, 0}, {0, 1}, {2, 1}}},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.what);
    GraphFixture f(c.smiles);
    // Equal bond invariants leave the atoms and the shape of the graph to decide the ids. For
    // "C.O" the list is empty but still given, which is not the same as giving none.
    const std::vector<std::uint32_t> bonds(f.topology.bond_count(), 1);
    FingerprintCallArguments call;
    // The call only views the list, which stays alive in the table for the whole run.
    if (c.from_atoms) call.from_atoms = std::span<const std::uint32_t>(*c.from_atoms);
    auto envs = morgan_environments(f.molecule, MorganArguments{c.radius, c.only_nonzero, c.redundant}, false, call,
                                    c.invariants, std::span<const std::uint32_t>(bonds));
    ASSERT_TRUE(envs) << envs.error().message();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> centres;
    for (const MorganEnvironment& e : *envs) centres.emplace_back(e.atom, e.radius);
    EXPECT_EQ(centres, c.centres);
    for (const MorganEnvironment& e : *envs) {
      if (e.radius == 0) {
        // At radius 0 the id is the atom's invariant itself, unhashed. The counting tests rely on
        // this to choose their ids directly.
        EXPECT_EQ(e.id, c.invariants[e.atom]);
      }
    }
  }
}

// An atom with invariant 0 is left out as a centre only; its value still enters the ids of the
// atoms next to it.
TEST(MorganEnvironments, ZeroInvariantsStillFeedNeighbours) {
  GraphFixture f("CCO");
  const std::vector<std::uint32_t> bonds(2, 1);
  const MorganArguments args{1, true, false};
  auto with_zero = morgan_environments(f.molecule, args, false, {}, std::vector<std::uint32_t>{7, 0, 9}, bonds);
  auto with_one = morgan_environments(f.molecule, args, false, {}, std::vector<std::uint32_t>{7, 1, 9}, bonds);
  ASSERT_TRUE(with_zero && with_one);
  // Four environments against six. This must hold before the indexing below, which reads entry 2
  // of the first list and entry 3 of the second.
  ASSERT_EQ(with_zero->size(), with_one->size() - 2);  // atom 1 loses its two environments
  // With the zero, the order is atoms 0 and 2 at radius 0, then atom 0 at radius 1, at index 2.
  // With the one, three radius-0 entries come first, so the same environment is at index 3.
  EXPECT_NE((*with_zero)[2].id, (*with_one)[3].id);    // atom 0's radius-1 id sees its neighbour
}

TEST(MorganEnvironments, SignedBondInvariantOrder) {
  // 2147483648 reads as negative, so it sorts first; swapping the bond values changes the id.
  GraphFixture f("OCN");
  const std::vector<std::uint32_t> atoms{1, 2, 3};
  // Redundant environments are kept, so the radius-1 environment of atom 1 is certain to be there
  // when centre_id looks for it and uses the result unchecked.
  const MorganArguments args{1, false, true};
  // Atom 1 sees two pairs of bond and neighbour: here 2147483648 goes with O and 5 with N, below
  // the other way round. The id depends on the pairing, not just on which values occur.
  auto a = morgan_environments(f.molecule, args, false, {}, atoms, std::vector<std::uint32_t>{2147483648u, 5});
  auto b = morgan_environments(f.molecule, args, false, {}, atoms, std::vector<std::uint32_t>{5, 2147483648u});
  ASSERT_TRUE(a && b);
  const auto centre_id = [](const std::vector<MorganEnvironment>& envs) {
    return std::ranges::find_if(envs, [](const MorganEnvironment& e) { return e.atom == 1 && e.radius == 1; })->id;
  };
  EXPECT_NE(centre_id(*a), centre_id(*b));
}

TEST(MorganEnvironments, RadiusBeyondTheDiameter) {
  // Growth ends when every atom that can still emit has died, so the largest radius gives what a
  // radius just past the diameter does, and quickly; also when other atoms never die.
  GraphFixture f("CCOC(=O)c1ccccc1N");
  const std::vector<std::uint32_t> bonds(f.topology.bond_count(), 1);
  std::vector<std::uint32_t> atoms(f.topology.atom_count());
  // The values repeat as 0, 1, 2, so four of the twelve atoms have invariant 0 and the
  // only-nonzero runs really differ from the others.
  for (std::size_t i = 0; i < atoms.size(); ++i) atoms[i] = static_cast<std::uint32_t>(i % 3);
  // Atom 1 has the invariant 1, so it can still be a centre when zeros are excluded.
  const std::vector<std::uint32_t> start{1};
  for (bool only_nonzero : {false, true}) {
    for (bool from_one : {false, true}) {
      SCOPED_TRACE(testing::Message() << "only nonzero " << only_nonzero << ", from one atom " << from_one);
      FingerprintCallArguments call;
      if (from_one) call.from_atoms = std::span<const std::uint32_t>(start);
      // The largest 32-bit radius: a loop that went through every layer would need over four
      // billion rounds, so growth has to stop by itself.
      auto huge = morgan_environments(f.molecule, MorganArguments{4294967295u, only_nonzero, false}, false, call, atoms,
                                      std::span<const std::uint32_t>(bonds));
      // Twelve atoms cannot be 30 bonds apart, so 30 lies past the diameter whatever the bonds
      // are.
      auto enough = morgan_environments(f.molecule, MorganArguments{30, only_nonzero, false}, false, call, atoms,
                                        std::span<const std::uint32_t>(bonds));
      ASSERT_TRUE(huge && enough);
      // Compares the whole lists, so the order has to match as well as the environments.
      EXPECT_EQ(*huge, *enough);
    }
  }
}

// CCO has three atoms and two bonds, and the invariants must match those counts exactly. In the
// start list {0, 3} the 0 is valid and the 3 is one past the last atom; a single bad index refuses
// the whole call.
TEST(MorganEnvironments, RefusedBeforeTheRun) {
  struct RefusalCase {
    std::string_view what;
    std::vector<std::uint32_t> atoms, bonds;
    std::optional<std::vector<std::uint32_t>> from_atoms, ignore_atoms;
    // Separates no bond invariants at all from an empty list. Missing ones are reported with the
    // same message as a wrong length.
    bool bonds_present;
    std::string_view message;
  };
  const RefusalCase cases[] = {
      {"short atom invariants",
       {1, 2},
       {1, 1},
       std::nullopt,
       std::nullopt,
       true,
       "Morgan fingerprint error: pre-condition violation: bad atom invariants size"},
      {"short bond invariants",
       {1, 2, 3},
       {1},
       std::nullopt,
       std::nullopt,
       true,
       "Morgan fingerprint error: pre-condition violation: bad bond invariants size"},
      {"no bond invariants",
       {1, 2, 3},
       {},
       std::nullopt,
       std::nullopt,
       false,
       "Morgan fingerprint error: pre-condition violation: bad bond invariants size"},
      {"a start atom that is no atom",
       {1, 2, 3},
       {1, 1},
       std::vector<std::uint32_t>{0, 3},
       std::nullopt,
       true,
       "Morgan fingerprint error: invalid fingerprint arguments: fromAtoms contains atom index out of range"},
      {"atoms to ignore",
       {1, 2, 3},
       {1, 1},
       std::nullopt,
       std::vector<std::uint32_t>{1},
       true,
       "Morgan fingerprint error: invalid fingerprint arguments: ignoreAtoms is not supported by Morgan environments"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    GraphFixture f("CCO");
    FingerprintCallArguments call;
    if (c.from_atoms) call.from_atoms = std::span<const std::uint32_t>(*c.from_atoms);
    if (c.ignore_atoms) call.ignore_atoms = std::span<const std::uint32_t>(*c.ignore_atoms);
    std::optional<std::span<const std::uint32_t>> bonds;
    if (c.bonds_present) bonds = std::span<const std::uint32_t>(c.bonds);
    auto envs = morgan_environments(f.molecule, MorganArguments{}, false, call, c.atoms, bonds);
    ASSERT_FALSE(envs);
    EXPECT_EQ(envs.error().message(), c.message);
  }
  // An empty list of atoms to ignore asks for nothing and is accepted.
  GraphFixture f("CCO");
  const std::vector<std::uint32_t> none;
  FingerprintCallArguments call;
  // The optional is set but its span is empty, so the check has to look at the contents and not
  // just at whether a list was given.
  call.ignore_atoms = std::span<const std::uint32_t>(none);
  EXPECT_TRUE(morgan_environments(f.molecule, MorganArguments{}, false, call, std::vector<std::uint32_t>{1, 2, 3},
                                  std::vector<std::uint32_t>{1, 1}));
}

// The two flags are the use of bond types and the use of stereo. Without types every bond gets 1;
// with them each single, double or triple bond gives 1, 2 or 3, in bond order.
TEST(MorganBondInvariants, OrderAndStereo) {
  model::Topology t = test_support::topology_of("C/C=C/C.CC#N");
  const auto plain = compute_morgan_bond_invariants(t.bonds(), {false, false});
  const auto typed = compute_morgan_bond_invariants(t.bonds(), {true, false});
  EXPECT_EQ(plain, std::vector<std::uint32_t>(t.bond_count(), 1));
  EXPECT_EQ(typed, (std::vector<std::uint32_t>{1, 2, 1, 1, 3}));
  // With chirality a double bond carries its stereo code; one without stereo keeps its order.
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = types::BondStereo::E; }));
  // The stereo value 123 replaces the order 2; it is not added to it.
  EXPECT_EQ(compute_morgan_bond_invariants(t.bonds(), {true, true})[1], 120u + 3u);
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = types::BondStereo::None; }));
  EXPECT_EQ(compute_morgan_bond_invariants(t.bonds(), {true, true})[1], 2u);
}

// With count simulation each id owns a block of bits, one per count bound, and sets those whose
// bound its count reaches. The id is first folded by the size divided by the number of bounds,
// then multiplied by that number to find its block.
TEST(MorganCounting, CountSimulationExpandsCounts) {
  // Three isolated atoms with one invariant: one id counted three times.
  GraphFixture f("C.C.C");
  const std::vector<std::uint32_t> invariants{5, 5, 5};
  FingerprintCallArguments call;
  call.custom_atom_invariants = std::span<const std::uint32_t>(invariants);
  FingerprintGenerator g = radius_generator(0);
  g.arguments.count_simulation = true;
  struct SimulationCase {
    std::uint32_t fp_size;
    std::vector<std::uint32_t> on_bits;  // empty: refused
  };
  // 2048 bits over four bounds leave 512 ids: id 5, count 3, reaches bounds 1 and 2. With 8 bits,
  // two ids remain and 5 folds to 1.
  const SimulationCase cases[] = {{2048, {20, 21}}, {8, {4, 5}}, {4, {}}};
  for (const SimulationCase& c : cases) {
    SCOPED_TRACE(c.fp_size);
    g.arguments.fp_size = c.fp_size;
    auto fp = morgan_dense_fingerprint(g, f.molecule, call, nullptr);
    if (c.on_bits.empty()) {
      ASSERT_FALSE(fp);
      EXPECT_EQ(fp.error().message(),
                "Morgan fingerprint error: invalid fingerprint arguments: Count bounds size is >= fingerprint size");
      continue;
    }
    ASSERT_TRUE(fp) << fp.error().message();
    // The fingerprint keeps its full size; only the range of ids shrinks.
    EXPECT_EQ(fp->n_bits(), c.fp_size);
    EXPECT_EQ(fp->on_bits(), c.on_bits);
  }
  // A bound of 2^31 or more compares as negative and is always reached.
  g.arguments.fp_size = 2048;
  // Two bounds leave 1024 ids, and the block of id 5 starts at 10. The count 3 does not reach 4,
  // so bit 10 stays off, but it passes the second bound and sets bit 11.
  g.arguments.count_bounds = {4, 2147483648u};
  auto fp = morgan_dense_fingerprint(g, f.molecule, call, nullptr);
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->on_bits(), (std::vector<std::uint32_t>{11}));
  // A generator changed after it was built can lack bounds, so the run checks again and reports
  // this with its own message, not the one from construction.
  g.arguments.count_bounds.clear();
  EXPECT_EQ(morgan_dense_fingerprint(g, f.molecule, call, nullptr).error().message(),
            "Morgan fingerprint error: invalid fingerprint arguments: Count bounds are empty");
}

TEST(MorganCounting, ExtraBitsDependOnTheRawIdAlone) {
  GraphFixture f("C.C.C.C");
  // The 7 occurs twice, so both its own id and its extra id are counted twice. 1234567 lies above
  // the size and folds to 567.
  const std::vector<std::uint32_t> invariants{7, 9, 7, 1234567};
  FingerprintCallArguments call;
  call.custom_atom_invariants = std::span<const std::uint32_t>(invariants);
  FingerprintGenerator g = radius_generator(0);
  g.arguments.num_bits_per_feature = 2;
  // A size that is no power of two shows that folding takes the remainder, where a bit mask would
  // give other ids.
  g.arguments.fp_size = 1000;
  auto counts = morgan_count_fingerprint_with_generator(g, f.molecule, call, nullptr);
  ASSERT_TRUE(counts) << counts.error().message();
  // The extra id of a raw id s is the first draw after seeding with s, folded.
  const auto extra = [](std::uint32_t raw) { return FingerprintRng(raw).draw() % 1000; };
  std::map<std::uint32_t, std::int32_t> expected;
  // Counts are added up per folded id, so the expected map stays right even if an extra id lands
  // on one already in use.
  for (std::uint32_t raw : invariants) {
    ++expected[raw % 1000];
    ++expected[extra(raw)];
  }
  EXPECT_EQ(counts->counts(), expected);
  EXPECT_EQ(counts->length(), 1000u);
}

TEST(MorganCounting, SparseAndUnfoldedIds) {
  GraphFixture f("C.C.C");
  const std::vector<std::uint32_t> invariants{4294967295u, 3000000000u, 12};
  FingerprintCallArguments call;
  call.custom_atom_invariants = std::span<const std::uint32_t>(invariants);
  const FingerprintGenerator g = radius_generator(0);
  // Sparse bits fold by 2^32 - 1, so the largest id becomes bit 0; sparse counts do not fold.
  auto bits = morgan_sparse_fingerprint_with_generator(g, f.molecule, call, nullptr);
  ASSERT_TRUE(bits);
  // Ids are unsigned: those of 2^31 and more keep their value and sort last.
  EXPECT_EQ(std::vector<std::uint32_t>(bits->on_bits().begin(), bits->on_bits().end()),
            (std::vector<std::uint32_t>{0, 12, 3000000000u}));
  EXPECT_EQ(bits->n_bits(), 4294967295u);
  auto counts = morgan_sparse_count_fingerprint_with_generator(g, f.molecule, call, nullptr);
  ASSERT_TRUE(counts);
  // Here 4294967295 remains a key of its own, where the bit form above turned it into 0.
  EXPECT_EQ(counts->counts(), (SparseCountFingerprint::Map{{12, 1}, {3000000000u, 1}, {4294967295u, 1}}));
  EXPECT_EQ(counts->length(), SparseCountFingerprint::k_unbounded);
  // With no size there is no folding, and the first id is out of range.
  FingerprintGenerator unsized = g;
  unsized.arguments.fp_size = 0;
  // The message names 12 although it is the last invariant given: ids are handled in ascending
  // order, so the smallest one fails first.
  EXPECT_EQ(morgan_count_fingerprint_with_generator(unsized, f.molecule, call, nullptr).error().message(),
            "Morgan fingerprint error: fingerprint index 12 is outside vector length 0");
  EXPECT_EQ(morgan_dense_fingerprint(unsized, f.molecule, call, nullptr).error().message(),
            "Morgan fingerprint error: fingerprint index 12 is outside vector length 0");
}

// Additional output has to name the bits that are really set, after each id has been expanded to
// its block, not the ids from before.
TEST(MorganCounting, CountSimulationMovesOutputToExpandedBits) {
  GraphFixture f("C.C.C.O");
  const std::vector<std::uint32_t> invariants{5, 5, 5, 6};
  FingerprintCallArguments call;
  call.custom_atom_invariants = std::span<const std::uint32_t>(invariants);
  FingerprintGenerator g = radius_generator(0);
  g.arguments.count_simulation = true;
  FingerprintAdditionalOutput out;
  // Only the parts that are set here are asked for; the run then fills them in.
  out.atom_counts.emplace();
  out.atom_to_bits.emplace();
  out.bit_info_map.emplace();
  out.atoms_per_bit.emplace();
  auto fp = morgan_dense_fingerprint(g, f.molecule, call, &out);
  ASSERT_TRUE(fp);
  // Id 5 occurs three times and sets bits 20 and 21; id 6 occurs once and sets just the first bit
  // of its block, 6 * 4 = 24.
  EXPECT_EQ(fp->on_bits(), (std::vector<std::uint32_t>{20, 21, 24}));
  EXPECT_EQ(*out.atom_counts, (std::vector<std::uint32_t>{1, 1, 1, 1}));  // ids before expansion
  // Each of the three equal atoms is given both bits, since they reach the second bound together,
  // not singly.
  EXPECT_EQ(*out.atom_to_bits, (std::vector<std::vector<std::uint64_t>>{{20, 21}, {20, 21}, {20, 21}, {24}}));
  ASSERT_EQ(out.bit_info_map->size(), 3u);
  // Bit 21 lists all three environments behind the count, not just the one that brought it up to
  // the bound.
  EXPECT_EQ(out.bit_info_map->at(21).size(), 3u);
  // One environment set bit 24, so there is a single list, and it holds the oxygen, atom 3, alone.
  EXPECT_EQ(out.atoms_per_bit->at(24), (FingerprintAdditionalOutput::IndexLists{{3}}));
}

}  // namespace
}  // namespace quillmere::fingerprints
