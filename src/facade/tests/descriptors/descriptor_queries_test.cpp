// Descriptor queries: the derived-state checks and their order, the descriptor cache and its
// poisoning, and the function names the errors carry.
#include "quillmere/facade/descriptors/descriptor_queries.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "quillmere/facade/io/smiles_read.hpp"

namespace quillmere::facade {
namespace {

using descriptors::ChiWeights;
using descriptors::RingClass;

Molecule read_sanitized(std::string_view text) {
  auto m = molecule_from_smiles(text, smiles::SmilesParseParams{});
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// The same state blocks with `edit` applied to a copy of the derived cache.
template <class Edit>
Molecule with_derived(const Molecule& m, Edit edit) {
  // The edit works on a clone, so `m` keeps its own derived state and one source molecule can
  // serve for several damaged variants.
  DerivedCache cache = m.derived_cache().clone();
  edit(cache);
  auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                       std::make_shared<const DerivedCache>(std::move(cache)));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return *std::move(r);
}

// Reduces a result to one comparable word, so a query that unexpectedly succeeds shows up as "ok"
// in the failure text and no error is read from a successful result.
template <class T>
std::string_view failure_kind(const DescriptorResult<T>& r) {
  return r ? std::string_view("ok") : r.error().kind();
}

TEST(DescriptorQueries, ChecksPreparedValenceThenRings) {
  const Molecule full = read_sanitized("C1CC1O");
  const Molecule no_rings = with_derived(full, [](DerivedCache& c) { c.invalidate(k_state_rings); });
  // `bare` lacks both valences and rings, so the kind it reports shows which check runs first.
  // `no_rings` passes the valence check and so reaches the ring check.
  const Molecule bare = with_derived(full, [](DerivedCache& c) { c.invalidate(k_state_rings | k_state_valence); });

  EXPECT_EQ(failure_kind(tpsa(bare, false, false)), "MissingPreparedValence");
  EXPECT_EQ(failure_kind(num_atom_stereo_centers(bare, descriptors::StereoCenterKind::Any)), "MissingPreparedValence");
  EXPECT_EQ(failure_kind(tpsa(no_rings, false, false)), "MissingInitializedRings");
  EXPECT_EQ(failure_kind(num_rings(no_rings)), "MissingInitializedRings");
  EXPECT_EQ(failure_kind(num_ring_class(no_rings, RingClass::Saturated)), "MissingInitializedRings");
  EXPECT_EQ(failure_kind(total_atom_count(bare)), "MissingPreparedValence");
  EXPECT_EQ(failure_kind(chi_index(bare, ChiWeights::Valence, 1, false)), "MissingPreparedValence");
  // The checks come before the cache: a filled slot does not answer for a molecule without valences.
  bare.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  // One value per atom of the four-atom molecule, so the slot looks properly filled. The cache can
  // be written through the lock even though the molecule is const.
  bare.lock_descriptor_cache()->cache().chi_valence_delta = std::vector<double>(4, 1.0);
  EXPECT_EQ(failure_kind(tpsa(bare, false, false)), "MissingPreparedValence");
  EXPECT_EQ(failure_kind(chi_index(bare, ChiWeights::Valence, 0, false)), "MissingPreparedValence");

  // What needs neither answers on the bare molecule, the weights with valences assigned for the call.
  EXPECT_EQ(molecular_weight(bare, false), molecular_weight(full, false));
  // None of the six hydrogens is written in C1CC1O: they are 2 + 2 + 1 on the carbons and 1 on the
  // oxygen. The formula therefore depends on valences that `bare` does not store.
  EXPECT_EQ(molecular_formula(bare, false, false), DescriptorResult<std::string>("C3H6O"));
  EXPECT_EQ(num_spiro_atoms(bare), DescriptorResult<std::uint32_t>(0u));
  EXPECT_EQ(num_heavy_atoms(bare), DescriptorResult<std::uint32_t>(4u));
  EXPECT_EQ(kappa_3(bare), kappa_3(full));
  EXPECT_EQ(degree_chi_1(bare), degree_chi_1(full));
  EXPECT_EQ(num_ring_class(full, RingClass::Saturated), DescriptorResult<std::uint32_t>(1u));
}

TEST(DescriptorQueries, CacheSlotsAreFilledReusedAndForced) {
  const Molecule m = read_sanitized("OCCS");
  // Copied before any query has run. Its cache must still be empty after `m` has filled its own,
  // which shows that the two do not share slots.
  const Molecule early_copy = m;
  EXPECT_EQ(tpsa(m, false, false), DescriptorResult<double>(20.23));
  // The second argument adds the sulfur term, 38.80, to the oxygen term, 20.23.
  EXPECT_EQ(tpsa(m, true, false), DescriptorResult<double>(20.23 + 38.80));
  {
    // The guard lives in its own block so that the lock is released before the next query needs
    // the same cache.
    auto guard = m.lock_descriptor_cache();
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->cache().tpsa_total, 20.23);
    // Oxygen is atom 0 and sulfur atom 3. The sulfur entry is 0.0 although the query just before
    // included sulfur, so the slots hold the values without that term.
    EXPECT_EQ(guard->cache().tpsa_contributions, (std::vector<double>{20.23, 0.0, 0.0, 0.0}));
    guard->cache().tpsa_total = 1.0;  // a stored total is what an unforced query returns
  }
  EXPECT_EQ(tpsa(m, false, false), DescriptorResult<double>(1.0));
  // The third argument forces a new calculation. It must ignore the planted 1.0 and also write the
  // right total back, as the next line checks.
  EXPECT_EQ(tpsa(m, false, true), DescriptorResult<double>(20.23));
  EXPECT_EQ(m.lock_descriptor_cache()->cache().tpsa_total, 20.23);
  EXPECT_TRUE(early_copy.lock_descriptor_cache()->cache().empty());

  ASSERT_TRUE(chi_index(m, ChiWeights::Simple, 2, false));
  EXPECT_TRUE(m.lock_descriptor_cache()->cache().chi_delta);
  // The two weightings have separate slots: a query with simple weights must not fill, or appear
  // to have filled, the valence one.
  EXPECT_FALSE(m.lock_descriptor_cache()->cache().chi_valence_delta);
  // A copy made now carries the filled slots.
  const Molecule late_copy = m;
  EXPECT_EQ(late_copy.lock_descriptor_cache()->cache().tpsa_total, 20.23);
}

TEST(DescriptorQueries, PoisonedCacheFailsOnlyCachedDescriptors) {
  const Molecule m = read_sanitized("CCO");
  m.lock_descriptor_cache()->poison();
  EXPECT_EQ(failure_kind(tpsa(m, false, false)), "CachePoisoned");
  EXPECT_EQ(failure_kind(chi_n_index(m, ChiWeights::Simple, 3, false)), "CachePoisoned");
  // These three do not go through the descriptor cache, so a poisoned one must not stop them.
  EXPECT_TRUE(molecular_weight(m, false));
  EXPECT_TRUE(num_rings(m));
  EXPECT_TRUE(kappa_1(m));
  const Molecule copy = m;  // copies of a poisoned value are poisoned too
  EXPECT_EQ(failure_kind(tpsa(copy, false, false)), "CachePoisoned");
  // The valence check still comes first.
  const Molecule bare = with_derived(m, [](DerivedCache& c) { c.invalidate(k_state_valence); });
  // This molecule now has two faults, missing valences and a poisoned cache, and the kind reported
  // shows which is looked at first.
  bare.lock_descriptor_cache()->poison();
  EXPECT_EQ(failure_kind(tpsa(bare, false, false)), "MissingPreparedValence");
}

TEST(DescriptorQueries, ErrorsNameTheMethod) {
  // An atom whose implicit count was never computed fails every descriptor that reads it.
  const Molecule m =
      with_derived(read_sanitized("CCO"), [](DerivedCache& c) { c.valence->mutable_implicit_hydrogens()[2] = -1; });
  // Holding results as `DescriptorResult<double>` lets descriptors of different families share one
  // table and one set of checks.
  struct Case {
    DescriptorResult<double> result;
    std::string_view function;
  };
  // The valence block is still present, so the prepared-state check passes and the failure comes
  // from inside the calculation. The expected names carry order and weighting, as in `chi_3_v`,
  // except that `chi_n_index` reports a fixed `chi_n_n`. The `fraction_csp3` row also unsets atom
  // 0, because atom 2 is an oxygen and that descriptor is about carbons.
  const Case cases[] = {
      {chi_index(m, ChiWeights::Valence, 3, false), "chi_3_v"},
      {chi_index(m, ChiWeights::Simple, 0, false), "chi_0_n"},
      {chi_n_index(m, ChiWeights::Simple, 2, false), "chi_n_n"},
      {tpsa(m, false, false), "tpsa"},
      {molecular_weight(m, false), "molecular_weight"},
      {fraction_csp3(with_derived(m, [](DerivedCache& c) { c.valence->mutable_implicit_hydrogens()[0] = -1; })),
       "fraction_csp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_FALSE(c.result);
    // `get_if` gives null for another kind of error, so the pointer has to be checked before the
    // inner error is read.
    const auto* algorithm = c.result.error().get_if<errors::DescriptorReadError::Algorithm>();
    ASSERT_NE(algorithm, nullptr);
    EXPECT_EQ(c.result.error().message(), "descriptor query failed");
    EXPECT_EQ(algorithm->inner.kind(), "Valence");
    // The outer message is the same for every descriptor. The function name, in backquotes,
    // appears only in the inner one.
    EXPECT_TRUE(algorithm->inner.message().starts_with("descriptor `" + std::string(c.function) + "`: "))
        << algorithm->inner.message();
  }
  auto total = total_atom_count(m);
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().source().message(),
            "descriptor `total_atom_count`: implicit valence is not available for atom 2");
}

}  // namespace
}  // namespace quillmere::facade
