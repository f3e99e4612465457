// Generator construction and its checks, the descriptions, the settings snapshots, and the lock
// that a writer leaving by an exception poisons for good.
#include "quillmere/fingerprints/generator_state.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string_view>

namespace quillmere::fingerprints {
namespace {

// The full text is pinned, so a change of any printed default or of the order of its parts fails
// here. The defaults differ by kind: Morgan starts with count simulation off, torsion with it on.
TEST(GeneratorState, DefaultDescriptions) {
  auto morgan = new_morgan_generator(MorganParams{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(morgan);
  // Reads the generator directly, without its lock, which works because no other thread shares
  // this state.
  EXPECT_EQ(morgan_generator_info_string((*morgan)->generator),
            "Common arguments : countSimulation=0 fpSize=2048 bitsPerFeature=1 includeChirality=0 --- MorganArguments "
            "onlyNonzeroInvariants=0 radius=3 --- MorganEnvironmentGenerator --- MorganInvariantGenerator "
            "includeRingMembership=1 --- MorganInvariantGenerator useBondTypes=1 useChirality=0");
  auto torsion = new_topological_torsion_generator(TopologicalTorsionParams{}, std::nullopt);
  ASSERT_TRUE(torsion);
  EXPECT_EQ(topological_torsion_generator_info_string((*torsion)->generator),
            "Common arguments : countSimulation=1 fpSize=2048 bitsPerFeature=1 includeChirality=0 --- "
            "TopologicalTorsionArguments torsionAtomCount=4 onlyShortestPaths=0 --- TopologicalTorsionEnvGenerator "
            "--- AtomPairInvariantGenerator topologicalTorsionCorrection=1 --- No bond invariants generator");
}

TEST(GeneratorState, ChoicesAndReportedSwitches) {
  // All three switches are set against their defaults, so a switch that was not passed on would
  // show as its default value in the description.
  MorganParams p;
  p.use_bond_types = false;
  p.include_chirality = true;
  p.include_ring_membership = false;
  // Without choices the params' switches build the invariants.
  auto plain = new_morgan_generator(p, std::nullopt, std::nullopt);
  ASSERT_TRUE(plain);
  // The one include_chirality switch appears twice: as includeChirality in the common arguments
  // and as useChirality in the bond invariants built from it.
  EXPECT_NE(morgan_generator_info_string((*plain)->generator)
                .find("includeChirality=1 --- MorganArguments onlyNonzeroInvariants=0 radius=3 --- "
                      "MorganEnvironmentGenerator --- MorganInvariantGenerator includeRingMembership=0 --- "
                      "MorganInvariantGenerator useBondTypes=0 useChirality=1"),
            std::string::npos);
  // Given choices replace them, while the snapshot reports what the params said.
  auto chosen =
      new_morgan_generator(p, MorganAtomInvariantsChoice{AtomPairAtomInvariants{true, false}}, MorganBondInvariants{});
  ASSERT_TRUE(chosen);
  const std::string text = morgan_generator_info_string((*chosen)->generator);
  // The choice replaces just the invariants: the common argument still follows the params with 1,
  // while the chosen bond invariants print their own useChirality=0.
  EXPECT_NE(text.find("includeChirality=1 "), std::string::npos);
  EXPECT_NE(text.find("--- AtomPairInvariantGenerator topologicalTorsionCorrection=0 --- MorganInvariantGenerator "
                      "useBondTypes=1 useChirality=0"),
            std::string::npos);
  const MorganParams back = morgan_params_of((*chosen)->generator);
  // The snapshot equals p although this generator uses bond types and p says it does not. The
  // params' switches are therefore kept apart from the invariants in use, and the snapshot cannot
  // tell which choice was given.
  EXPECT_EQ(back, p);
  // A torsion generator without a choice takes the params' chirality and the correction.
  TopologicalTorsionParams t;
  t.include_chirality = true;
  auto torsion = new_topological_torsion_generator(t, std::nullopt);
  ASSERT_TRUE(torsion);
  // std::get throws if the generator holds another kind of atom invariants, so this line checks
  // the kind as well as the two flags.
  EXPECT_EQ(std::get<AtomPairAtomInvariants>((*torsion)->generator.atom_invariants),
            (AtomPairAtomInvariants{true, true}));
  EXPECT_EQ(topological_torsion_params_of((*torsion)->generator), t);
}

// Both constructors get the same settings and must agree on the verdict. Empty bounds are refused
// only when count simulation needs them, and the bounds are checked before the bits, so a record
// with both faults reports the bounds.
TEST(GeneratorState, ConstructionChecks) {
  struct CheckCase {
    std::string_view what;
    bool count_simulation;
    std::vector<std::uint32_t> bounds;
    std::uint32_t bits_per_feature;
    std::string_view reason;  // empty: built
  };
  const CheckCase cases[] = {
      {"simulation without bounds", true, {}, 1, "bad count bounds provided"},
      {"bounds reported before bits", true, {}, 0, "bad count bounds provided"},
      {"no bits per feature", false, {1, 2}, 0, "numBitsPerFeature must be >0"},
      {"no bits without bounds or simulation", false, {}, 0, "numBitsPerFeature must be >0"},
      {"empty bounds without simulation", false, {}, 1, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    MorganParams m;
    m.count_simulation = c.count_simulation;
    m.count_bounds = c.bounds;
    m.bits_per_feature = c.bits_per_feature;
    TopologicalTorsionParams t;
    t.count_simulation = c.count_simulation;
    t.count_bounds = c.bounds;
    t.bits_per_feature = c.bits_per_feature;
    auto morgan = new_morgan_generator(m, std::nullopt, std::nullopt);
    auto torsion = new_topological_torsion_generator(t, std::nullopt);
    if (c.reason.empty()) {
      EXPECT_TRUE(morgan);
      EXPECT_TRUE(torsion);
      continue;
    }
    ASSERT_FALSE(morgan);
    ASSERT_FALSE(torsion);
    // The reason is the same in both; the Morgan error wraps it with a prefix of its own, the
    // torsion error does not.
    EXPECT_EQ(morgan.error().message(), "Morgan fingerprint error: pre-condition violation: " + std::string(c.reason));
    EXPECT_EQ(torsion.error().message(), "pre-condition violation: " + std::string(c.reason));
  }
}

TEST(GeneratorState, HolderLeavingByAnExceptionPoisonsForGood) {
  auto state = new_morgan_generator(MorganParams{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(state);
  SharedGeneratorState& s = **state;
  // The result tells whether the callback ran: true here, false once the lock is poisoned.
  EXPECT_TRUE(with_locked_generator(s, [](FingerprintGenerator& g) { g.arguments.fp_size = 1024; }));
  // The holder's exception reaches the caller unchanged; it is not turned into a false result.
  EXPECT_THROW(static_cast<void>(with_locked_generator(s,
                                                       [](FingerprintGenerator& g) {
                                                         // The change comes before the throw, so the failed
                                                         // holder leaves an altered generator behind, the
                                                         // state that poisoning keeps later holders away
                                                         // from.
                                                         g.arguments.fp_size = 7;
                                                         throw std::runtime_error("holder failed");
                                                       })),
               std::runtime_error);
  bool ran = false;
  EXPECT_FALSE(with_locked_generator(s, [&](FingerprintGenerator&) { ran = true; }));
  // The second attempt shows that a refused one does not clear the poison.
  EXPECT_FALSE(with_locked_generator(s, [&](FingerprintGenerator&) { ran = true; }));
  // A refusal happens before the callback is called, so nothing has touched the generator.
  EXPECT_FALSE(ran);
  // An ordinary holder after a failed attempt still finds the lock free, not held.
  auto other = new_morgan_generator(MorganParams{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(other);
  // Poison belongs to a single state: another generator in the same process still locks normally.
  EXPECT_TRUE(with_locked_generator(**other, [](FingerprintGenerator&) {}));
}

// A reader (a fingerprint run, a description) changes nothing, so one that leaves by an exception,
// memory exhausted say, leaves the generator usable; it once poisoned it for good.
TEST(GeneratorState, ReaderLeavingByAnExceptionLeavesTheGeneratorUsable) {
  auto state = new_morgan_generator(MorganParams{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(state);
  SharedGeneratorState& s = **state;
  EXPECT_THROW(
      static_cast<void>(with_read_locked_generator(s, [](const FingerprintGenerator&) { throw std::bad_alloc(); })),
      std::bad_alloc);
  // Starts at 0, so that 2048 proves the reader ran and saw the default size.
  std::uint32_t size = 0;
  EXPECT_TRUE(with_read_locked_generator(s, [&](const FingerprintGenerator& g) { size = g.arguments.fp_size; }));
  EXPECT_EQ(size, 2048u);
  // Writers get in after a failed reader too, not just other readers.
  EXPECT_TRUE(with_locked_generator(s, [](FingerprintGenerator& g) { g.arguments.fp_size = 1024; }));
  // A writer that fails still poisons: its change may be half made.
  EXPECT_THROW(static_cast<void>(with_locked_generator(s, [](FingerprintGenerator&) { throw std::bad_alloc(); })),
               std::bad_alloc);
  // Poison left by a writer shuts out readers as well, since what they would read may be half
  // changed.
  EXPECT_FALSE(with_read_locked_generator(s, [](const FingerprintGenerator&) {}));
}

}  // namespace
}  // namespace quillmere::fingerprints
