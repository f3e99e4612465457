// The sanitize operation: results in the blocks and derived cache, failures, the in-place form.
#include "quillmere/facade/molecule/sanitize_op.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/molecules.hpp"

namespace quillmere::facade {
namespace {

using core::SanitizeOperations;

using types::BondOrder;

// Rings and stars spelled as bond lists, with an optional aromatic flag on every atom and bond.
struct Spec {
  // A view, not a copy: the text has to outlive the Spec, which holds for the string literals used
  // here. molecule_of copies it into the molecule's own name.
  std::string_view name;
  std::vector<std::uint8_t> elements;
  // Each tuple holds two atom positions in `elements` and the order of the bond between them.
  std::vector<std::tuple<std::uint64_t, std::uint64_t, BondOrder>> bonds;
  bool aromatic = false;
};

// Builds a molecule from a spec. The current vector size is passed as the first argument for each
// row, so atoms and bonds are numbered 0, 1, 2 in spec order and a test can address AtomId{0} or
// BondId{0} by position in the spec.
Molecule molecule_of(const Spec& spec) {
  std::vector<model::Atom> atoms;
  for (std::uint8_t z : spec.elements) {
    atoms.push_back(testing::atom(atoms.size(), z));
    atoms.back().properties.is_aromatic = spec.aromatic;
  }
  std::vector<model::Bond> bonds;
  for (auto [a, b, order] : spec.bonds) {
    bonds.push_back(testing::bond(bonds.size(), a, b, order));
    bonds.back().is_aromatic = spec.aromatic;
  }
  auto t = Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t);
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, spec.elements.size()));
  PropertiesBlock props;
  props.name = std::string(spec.name);
  // If the topology was refused, the expectation above has already recorded it; the empty topology
  // stands in so that the failed result is not dereferenced here.
  auto m = Molecule::from_parts(t ? *std::move(t) : Topology{}, std::move(coords), std::move(props));
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  return *std::move(m);
}

// Makes a ring of n carbons (atomic number 6). Bond i joins atom i to (i + 1) % n, so the last
// bond closes the ring: for n = 6, bond 5 joins atom 5 to atom 0. `aromatic` wins over
// `alternate`; with `alternate` alone, bonds 0, 2 and 4 of a six-ring are double and 1, 3 and 5
// single.
Spec ring(std::string_view name, std::uint64_t n, bool alternate, bool aromatic) {
  Spec s{name, std::vector<std::uint8_t>(n, 6), {}, aromatic};
  for (std::uint64_t i = 0; i < n; ++i)
    s.bonds.emplace_back(i, (i + 1) % n,
                         aromatic                  ? BondOrder::Aromatic
                         : alternate && i % 2 == 0 ? BondOrder::Double
                                                   : BondOrder::Single);
  return s;
}

// Written with alternating bonds and no aromatic flags, so a flag found after a run was set by
// that run.
const Spec k_benzene = ring("benzene", 6, true, false);
// Five carbons cannot be paired off into double bonds: two pairs leave one atom over, so no
// assignment of alternating bonds exists.
const Spec k_aromatic_five_ring = ring("c1cccc1", 5, false, true);
// Atom 1 takes part in all five single bonds, one more than the four a neutral carbon permits.
const Spec k_hypervalent_carbon{"CC(C)(C)(C)C",
                                {6, 6, 6, 6, 6, 6},
                                {{0, 1, BondOrder::Single},
                                 {1, 2, BondOrder::Single},
                                 {1, 3, BondOrder::Single},
                                 {1, 4, BondOrder::Single},
                                 {1, 5, BondOrder::Single}}};

// Null means that the property is absent, so a test can tell "never counted" from a count of zero.
const model::PropertyValue* num_arom(const Molecule& m) { return m.properties().props.get("numArom"); }

TEST(SanitizeOperation, AllStages) {
  const Molecule source = molecule_of(k_benzene);
  auto r = sanitize_with_params(source, SanitizeOperations::all());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_NE(num_arom(*r), nullptr);
  EXPECT_EQ(*num_arom(*r), model::PropertyValue::of_int(1));
  auto computed = r->properties().props.find_computed_list();
  ASSERT_TRUE(computed && *computed);
  // The source was built with a name only, so the single computed entry comes from the run.
  EXPECT_EQ((*computed)->size(), 1u);
  const DerivedCache& cache = r->derived_cache();
  EXPECT_TRUE(cache.rings);
  ASSERT_TRUE(cache.valence);
  // A ring carbon has one double and one single bond, 2 + 1 = 3, which leaves one hydrogen to
  // reach four.
  EXPECT_EQ(cache.valence->implicit_hydrogens()[0], 1);
  // Compared for equality, not masked, so an additional valid state would fail the test as well as
  // a missing one.
  EXPECT_EQ(cache.validity_bit, DerivedState{1 | 4});  // state 32 is preserved: not valid in the source
  EXPECT_TRUE(r->topology().bond(BondId{0}).is_aromatic);
  // Coordinates are shared, the name kept, and the source left as it was.
  EXPECT_EQ(r->blocks().coordinates.get(), source.blocks().coordinates.get());
  EXPECT_EQ(r->properties().name, source.properties().name);
  EXPECT_EQ(num_arom(source), nullptr);
  EXPECT_FALSE(source.topology().bond(BondId{0}).is_aromatic);
}

TEST(SanitizeOperation, NoStages) {
  auto r = sanitize_with_params(molecule_of(k_benzene), SanitizeOperations::none());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(num_arom(*r), nullptr);
  EXPECT_FALSE(r->derived_cache().rings);
  ASSERT_TRUE(r->derived_cache().valence);  // the lenient rows
  EXPECT_EQ(r->derived_cache().validity_bit, DerivedState{4});
}

TEST(SanitizeOperation, EmptyMoleculeAndEarlierCount) {
  auto empty = Molecule::from_parts(Topology{}, CoordinateBlock{}, PropertiesBlock{});
  ASSERT_TRUE(empty);
  auto r = sanitize_with_params(*empty, SanitizeOperations::all());
  ASSERT_TRUE(r) << r.error().message();
  // The count is written even for a molecule without atoms, as 0 and not as a missing property.
  EXPECT_EQ(*num_arom(*r), model::PropertyValue::of_int(0));

  // A count from an earlier run is replaced.
  auto once = sanitize_with_params(molecule_of(k_benzene), SanitizeOperations::all());
  ASSERT_TRUE(once);
  EXPECT_EQ(*num_arom(*once), model::PropertyValue::of_int(1));
  // The second run starts from flagged atoms and a stored count. The count must stay 1, not add up
  // to 2, and topology, cache and properties must come out equal to the first run's.
  auto again = sanitize_with_params(*once, SanitizeOperations::all());
  ASSERT_TRUE(again);
  EXPECT_EQ(*num_arom(*again), model::PropertyValue::of_int(1));
  EXPECT_EQ(again->topology(), once->topology());
  EXPECT_EQ(again->derived_cache(), once->derived_cache());
  EXPECT_EQ(again->properties(), once->properties());
}

TEST(SanitizeOperation, DriverFailureIsWrappedWithItsStage) {
  struct Case {
    const Spec& spec;
    std::string_view message;
  };
  const Case k_cases[] = {
      {k_aromatic_five_ring,
       "sanitization failed: sanitization failed at Kekulize: could not kekulize molecule; remaining atoms: "
       "[0, 1, 2, 3, 4]"},
      {k_hypervalent_carbon,
       "sanitization failed: sanitization failed at Properties: property-cache valence assignment failed: "
       "Explicit valence for atom # 1 C, 5, is greater than permitted"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.spec.name);
    const Molecule m = molecule_of(c.spec);
    // Both cases ask for all stages, so the stage named in the message depends on the input alone.
    auto r = sanitize_with_params(m, SanitizeOperations::all());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "Sanitize");
    EXPECT_EQ(r.error().message(), c.message);
    // The wrapper puts its own prefix before the driver's message, hence the doubled "sanitization
    // failed", and keeps the typed error reachable as the source.
    EXPECT_TRUE(r.error().source().is<errors::SanitizeError>());
  }
}

TEST(SanitizeOperation, DescriptorCacheIsNotCarried) {
  const Molecule m = molecule_of(k_benzene);
  {
    // The guard lives in its own scope so that the lock is released before the molecule is
    // sanitized.
    auto guard = m.lock_descriptor_cache();
    ASSERT_TRUE(guard);
    guard->cache().tpsa_total = 1.5;
  }
  auto r = sanitize_with_params(m, SanitizeOperations::all());
  ASSERT_TRUE(r);
  auto guard = r->lock_descriptor_cache();
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->cache().tpsa_total, std::nullopt);
}

TEST(SanitizeOperation, InPlace) {
  Molecule m = molecule_of(k_benzene);
  ASSERT_TRUE(sanitize_with_params_(m, SanitizeOperations::all()));
  EXPECT_EQ(*num_arom(m), model::PropertyValue::of_int(1));
  EXPECT_TRUE(m.topology().atom(AtomId{0}).properties.is_aromatic);

  // A failed in-place sanitize leaves every block of the receiver as it was.
  Molecule bad = molecule_of(k_aromatic_five_ring);
  // This second handle has to be taken before the call, because it is what the receiver's blocks
  // are compared with afterwards.
  const Molecule before = bad.clone_handle();
  auto r = sanitize_with_params_(bad, SanitizeOperations::all());
  ASSERT_FALSE(r);
  testing::expect_same_blocks(bad, before);
}

}  // namespace
}  // namespace quillmere::facade
