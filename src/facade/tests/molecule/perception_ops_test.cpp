// The perception operations: what each writes, what it must leave alone, its failures, the
// in-place forms and the proofs that hold a result to its declaration.
#include "quillmere/facade/molecule/perception_ops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <cmath>
#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/facade/molecule/sanitize_op.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/io/mol_write.hpp"
#include "quillmere/facade/io/sdf_read.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace {

using types::BondOrder;

// One flag drives both steps: with `sanitize` false the text is read without sanitizing and its
// written hydrogens stay atoms. Tests use that to get molecules that sanitizing would change or
// refuse.
Molecule smiles_molecule(std::string_view text, bool sanitize = true) {
  smiles::SmilesParseParams params;
  params.sanitize = sanitize;
  params.remove_hydrogens = sanitize;
  auto m = molecule_from_smiles(text, params);
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// The molecule's blocks with the derived cache replaced.
Molecule with_cache(const Molecule& m, DerivedCache cache) {
  // The topology, coordinates and properties are handed over as the same shared blocks, so a test
  // can vary the cache without disturbing anything else.
  auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                       std::make_shared<const DerivedCache>(std::move(cache)));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return *std::move(r);
}

std::string kind_of(const OperationError& e) { return std::string(e.kind()); }

// A bond counts as aromatic by its flag or by its order. A false result therefore means that
// neither mark is left on any bond, which is what the Kekule tests need.
bool any_aromatic(const Topology& t) {
  for (const model::Bond& b : t.bonds())
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  return false;
}

// ---- Valence -----------------------------------------------------------------------------------

TEST(ValenceOp, WritesRowsIntoTheDerivedCacheOnly) {
  // Sanitizing already leaves valid valences, so the cache is emptied first. Otherwise the rows
  // found afterwards could be the old ones, and the check that the receiver's valence bit is still
  // unset could not hold.
  const Molecule m = with_cache(smiles_molecule("CCO"), DerivedCache{});
  m.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  auto r = with_assigned_valence_with_params(m, true);
  ASSERT_TRUE(r) << r.error().message();
  // Comparing pointers is stricter than comparing values: the result must share the receiver's
  // block, and an equal copy would fail.
  EXPECT_EQ(r->blocks().topology.get(), m.blocks().topology.get());
  EXPECT_EQ(r->blocks().coordinates.get(), m.blocks().coordinates.get());
  ASSERT_TRUE(r->derived_cache().valence);
  EXPECT_EQ(r->derived_cache().valence->rows().implicit_hydrogens, (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_TRUE(r->derived_cache().validity_bit.contains(k_state_valence));
  EXPECT_FALSE(m.derived_cache().validity_bit.contains(k_state_valence));
  // Valence assignment does not edit the topology, so a descriptor value that was already worked
  // out stays usable and is carried over to the result.
  EXPECT_EQ(r->lock_descriptor_cache()->cache().tpsa_total, 20.23);

  // A second run starts from valid valences and must still share the very first topology block.
  auto again = with_assigned_valence_with_params(*r, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->blocks().topology.get(), m.blocks().topology.get());
}

TEST(ValenceOp, EmptyMoleculeGetsEmptyValidRows) {
  auto empty = Molecule::from_parts(Topology{}, CoordinateBlock{}, PropertiesBlock{});
  ASSERT_TRUE(empty);
  auto r = with_assigned_valence_with_params(*empty, true);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->derived_cache().valence);
  // No atoms means no rows, yet the assignment is present and marked valid. An empty molecule is a
  // finished result here and not a missing one.
  EXPECT_TRUE(r->derived_cache().valence->explicit_valence().empty());
  EXPECT_TRUE(r->derived_cache().validity_bit.contains(k_state_valence));
}

TEST(ValenceOp, StrictFailureReportsTheFirstBadAtomAndLeavesTheReceiver) {
  // The second carbon has six neighbours and the nitrogen has five, both beyond what these neutral
  // atoms can hold. The text is read without sanitizing so that the overfilled atoms reach the
  // operation under test.
  Molecule m = smiles_molecule("CC(C)(C)(C)(C)C.N(C)(C)(C)(C)C", false);
  // The copy keeps the receiver's present blocks for comparison, so a failed in-place call that
  // had already replaced one of them would show up.
  const Molecule before = m;
  auto r = assign_valence_with_params_(m, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Valence");
  EXPECT_TRUE(r.error().message().starts_with("valence assignment failed: ")) << r.error().message();
  testing::expect_same_blocks(m, before);
  // Lenient mode accepts the same molecule.
  EXPECT_TRUE(assign_valence_with_params_(m, false));
  // The successful in-place call must have put a new derived cache in place, so the pointer
  // differs from the one saved before both calls.
  EXPECT_NE(m.blocks().derived_cache.get(), before.blocks().derived_cache.get());
}

// ---- Kekule form -------------------------------------------------------------------------------

TEST(KekuleOp, ReplacesAromaticBondsAndKeepsTheReceiver) {
  const Molecule m = smiles_molecule("c1ccccc1O");
  ASSERT_TRUE(any_aromatic(m.topology()));
  auto r = with_kekulized_bonds_with_params(m, core::KekulizeParams{});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(any_aromatic(r->topology()));
  EXPECT_TRUE(any_aromatic(m.topology()));
  // Only bonds and atoms are rewritten, so the coordinate block is still the shared one.
  EXPECT_EQ(r->blocks().coordinates.get(), m.blocks().coordinates.get());
  const DerivedState v = r->derived_cache().validity_bit;
  // These four bits are the states that cannot outlive a change of bond orders. Ring membership
  // does not depend on the orders, which is why the ring bit below survives.
  EXPECT_FALSE(v.intersects(DerivedState{8 | 16 | 64 | 128}));
  EXPECT_TRUE(v.contains(k_state_rings));  // the sanitized receiver's ring information stands
}

TEST(KekuleOp, MoleculeWithoutAromaticBondsStillClearsItsStates) {
  DerivedCache cache;
  // The bits are planted with no data, so their absence afterwards is due to the operation and not
  // to a receiver that lacked them.
  cache.validity_bit = DerivedState{8 | 64};
  const Molecule m = with_cache(smiles_molecule("CCO"), cache);
  auto r = with_kekulized_bonds_with_params(m, core::KekulizeParams{});
  ASSERT_TRUE(r) << r.error().message();
  // With no aromatic bond to rewrite the topology stays equal by value, but the clearing follows
  // from the operation being run and not from whether anything changed.
  EXPECT_EQ(r->topology(), m.topology());
  EXPECT_FALSE(r->derived_cache().validity_bit.intersects(DerivedState{8 | 64}));
}

TEST(KekuleOp, FailedInPlaceCallLeavesTheReceiver) {
  // Each of the five ring carbons needs exactly one double bond, and double bonds use atoms up in
  // pairs. Five is odd, so one carbon is always left over and no Kekule form exists.
  Molecule m = smiles_molecule("c1cccc1", false);
  const Molecule before = m;
  auto r = kekulize_bonds_with_params_(m, core::KekulizeParams{});
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Kekulize");
  EXPECT_TRUE(r.error().message().starts_with("kekulization failed: ")) << r.error().message();
  // The wrapped error stays reachable as the source, so a caller can get at the underlying failure
  // as well as the message.
  EXPECT_EQ(r.error().source().type_name(), "KekulizeError");
  testing::expect_same_blocks(m, before);
}

// ---- Aromaticity -------------------------------------------------------------------------------

TEST(AromaticityOp, PerceivesOverFreshRingsAndDropsValence) {
  // Benzene written with alternating bonds and read without sanitizing has no aromatic marks yet,
  // which leaves the perception real work to do.
  Molecule m = smiles_molecule("C1=CC=CC=C1", false);
  // Valences are assigned first so that there is a valid state to drop, and the next line makes
  // sure that no valid rings exist, so the operation has to find its own.
  m = *with_assigned_valence_with_params(m, true);
  ASSERT_FALSE(m.derived_cache().validity_bit.contains(k_state_rings));
  m.lock_descriptor_cache()->cache().tpsa_total = 1.0;
  auto r = with_assigned_aromaticity_with_params(m, core::AromaticityModel::Rdkit);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(any_aromatic(r->topology()));
  EXPECT_FALSE(any_aromatic(m.topology()));
  const DerivedCache& d = r->derived_cache();
  // Bit 1 shows that the rings found on the way are kept in the result and not thrown away after
  // use.
  EXPECT_TRUE(d.validity_bit.contains(DerivedState{1 | 8}));
  ASSERT_TRUE(d.rings);
  EXPECT_EQ(d.rings->ring_count(), 1u);
  EXPECT_FALSE(d.validity_bit.contains(k_state_valence));
  // The data goes together with its bit; a leftover assignment behind a cleared bit would be
  // stale.
  EXPECT_FALSE(d.valence);
  // The planted descriptor value belonged to the old topology, so the whole descriptor cache
  // starts out empty again.
  EXPECT_TRUE(r->lock_descriptor_cache()->cache().empty());
}

TEST(AromaticityOp, ReusesValidCachedRings) {
  const Molecule m = smiles_molecule("c1ccccc1");
  // Sanitizing leaves valid rings, which is the precondition for the reuse checked below. The test
  // above covers the case without them.
  ASSERT_TRUE(m.derived_cache().validity_bit.contains(k_state_rings));
  auto r = with_assigned_aromaticity_with_params(m, core::AromaticityModel::Rdkit);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->derived_cache().rings, m.derived_cache().rings);
}

TEST(AromaticityOp, CustomModelFailsAndLeavesTheReceiver) {
  // The same molecule is accepted with the Rdkit model in an earlier test, so the model is what
  // makes this call fail.
  Molecule m = smiles_molecule("C1=CC=CC=C1", false);
  const Molecule before = m;
  auto r = assign_aromaticity_with_params_(m, core::AromaticityModel::Custom);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Aromaticity");
  EXPECT_TRUE(r.error().message().starts_with("aromaticity assignment failed: ")) << r.error().message();
  testing::expect_same_blocks(m, before);
}

// ---- Radicals ----------------------------------------------------------------------------------

TEST(RadicalOp, AssignsRadicalsAndClearsValence) {
  // The bracketed carbon has two hydrogens and one neighbour, three of its four bonds, so one
  // electron is left unpaired. The two assertions check that the sanitized molecule has this count
  // and valid valences.
  const Molecule m = smiles_molecule("[CH2]C");
  ASSERT_GT(m.topology().atoms()[0].properties.radical_electrons, 0);
  ASSERT_TRUE(m.derived_cache().validity_bit.contains(k_state_valence));
  Molecule zeroed = m;
  {
    // Start from a molecule whose radical count was lost, so the assignment has work to do.
    Topology::Parts parts = m.topology().clone().into_parts();
    parts.atoms[0].properties.radical_electrons = 0;
    auto t = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
    ASSERT_TRUE(t);
    // The receiver's derived cache is reused as it is, so `zeroed` still claims valid valences and
    // the clearing checked below has something to act on.
    auto z = Molecule::from_state_blocks(std::make_shared<const Topology>(*std::move(t)), m.blocks().coordinates,
                                         m.blocks().properties, m.blocks().derived_cache);
    ASSERT_TRUE(z);
    zeroed = *std::move(z);
  }
  zeroed.lock_descriptor_cache()->cache().tpsa_total = 3.0;
  auto r = with_assigned_radicals(zeroed);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->lock_descriptor_cache()->cache().empty());
  // The recovered count is compared with the sanitized molecule's own, so the test does not fix a
  // number itself.
  EXPECT_EQ(r->topology().atoms()[0].properties.radical_electrons,
            m.topology().atoms()[0].properties.radical_electrons);
  EXPECT_EQ(zeroed.topology().atoms()[0].properties.radical_electrons, 0);
  // The mask leaves out the ring bit: a radical count does not alter which atoms form rings.
  EXPECT_FALSE(r->derived_cache().validity_bit.intersects(DerivedState{4 | 8 | 16 | 64 | 128}));

  // Already assigned: an equal topology, the states cleared all the same.
  auto same = with_assigned_radicals(m);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->topology(), m.topology());
  EXPECT_FALSE(same->derived_cache().validity_bit.contains(k_state_valence));
}

// ---- Rings and ring families -------------------------------------------------------------------

TEST(RingOp, AcyclicMoleculeGetsInitialisedEmptyRingsAndFamiliesAreDropped) {
  Molecule m = smiles_molecule("CCO");
  m.lock_descriptor_cache()->cache().tpsa_total = 2.0;
  // Ring families are assigned first so that the ring assignment has a valid state to drop. The
  // descriptor value set above passes through both operations, since neither edits the topology.
  ASSERT_TRUE(assign_ring_families_with_params_(m, core::RingSearchParams{}));
  ASSERT_TRUE(m.derived_cache().validity_bit.contains(k_state_ring_families));
  auto r = with_assigned_rings(m);
  ASSERT_TRUE(r) << r.error().message();
  const DerivedCache& d = r->derived_cache();
  ASSERT_TRUE(d.rings);
  // Initialised with no rings is a real answer, "searched and none found", which differs from
  // having no ring data at all.
  EXPECT_TRUE(d.rings->initialized());
  EXPECT_EQ(d.rings->ring_count(), 0u);
  EXPECT_TRUE(d.validity_bit.contains(k_state_rings));
  EXPECT_FALSE(d.validity_bit.contains(k_state_ring_families));
  // A new ring assignment removes both the family data and its bit, so families must be assigned
  // again after rings.
  EXPECT_FALSE(d.ring_families);
  EXPECT_EQ(r->blocks().topology.get(), m.blocks().topology.get());
  EXPECT_EQ(r->lock_descriptor_cache()->cache().tpsa_total, 2.0);
}

// Ring systems side by side in one molecule, from every road: each fragment's rings must be those it
// has alone, whatever the other fragment is. A fragment whose search falls short alone switches the
// whole molecule to the approximate rings.
struct RingSystem {
  std::uint64_t atoms;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bonds;
};

// Bonds of five or six are phosphorus and sulfur, so every atom reads with its valence.
std::uint8_t element_of(const RingSystem& s, std::uint64_t a) {
  std::uint64_t degree = 0;
  // A bond adds one for whichever of its ends is this atom, so the sum is the degree. In `dense_a`
  // atom 1 has five bonds and becomes phosphorus (15), and atom 3 has six and becomes sulfur (16).
  for (const auto& [u, v] : s.bonds) degree += (u == a) + (v == a);
  return degree == 5 ? 15 : degree == 6 ? 16 : 6;
}

// The system as SMILES that keeps its atom and bond order: each atom a dot part of its own, each bond
// the ring closure numbered `first` onward in bond order.
std::string smiles_of(const RingSystem& s, std::uint64_t first) {
  std::string out;
  for (std::uint64_t a = 0; a < s.atoms; ++a) {
    if (a > 0) out += '.';
    const std::uint8_t z = element_of(s, a);
    // Bracketed atoms get no implicit hydrogens, which suits phosphorus and sulfur with five and
    // six bonds; a bare carbon is filled up to its valence.
    out += z == 15 ? "[P]" : z == 16 ? "[S]" : "C";
    for (std::uint64_t k = 0; k < s.bonds.size(); ++k) {
      // Both ends of bond `k` print the same closure number, and that pairing is what makes the
      // bond. For cyclohexane with `first` 10, atom 0 takes bonds 0 and 5 and reads `C%10%15`, and
      // atom 1 reads `C%10%11`. The `%` form takes exactly two digits, so numbers have to stay
      // between 10 and 99.
      if (s.bonds[k].first == a || s.bonds[k].second == a) out += '%' + std::to_string(first + k);
    }
  }
  return out;
}

Molecule built(const std::vector<const RingSystem*>& parts) {
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  for (const RingSystem* s : parts) {
    // The atoms already placed give the offset for this system, so its local indices stay valid
    // after the shift. Bond indices likewise run on across systems, which matches the atom and
    // bond order of the SMILES road.
    const std::uint64_t base = atoms.size();
    for (std::uint64_t a = 0; a < s->atoms; ++a) atoms.push_back(testing::atom(base + a, element_of(*s, a)));
    for (const auto& [u, v] : s->bonds) bonds.push_back(testing::bond(bonds.size(), base + u, base + v));
  }
  auto t = Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t);
  auto m = Molecule::from_parts(*std::move(t), CoordinateBlock{}, PropertiesBlock{});
  EXPECT_TRUE(m);
  return *std::move(m);
}

struct FoundRings {
  // The kind of search behind the rings decides whether two results can be compared ring by ring.
  core::RingFindType type;
  std::vector<std::vector<std::uint64_t>> rings;  // sorted, each ring's atoms moved on by `base`
};

// The smallest rings as sanitizing finds them (the assigned rings are the quick approximate ones).
FoundRings rings_of(const Molecule& m, std::uint64_t base = 0) {
  auto r = sanitize_with_params(m, core::SanitizeOperations::all());
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  const core::SourceRingInfo& info = *r->derived_cache().rings;
  FoundRings out{info.find_type(), {}};
  for (std::uint64_t i = 0; i < info.atom_rings().row_count(); ++i) {
    auto& ring = out.rings.emplace_back();
    for (const std::uint64_t a : info.atom_rings()[i]) ring.push_back(a + base);
  }
  // Only the list of rings is sorted, not the atoms inside a ring. Comparisons therefore ignore
  // the order of the rings but still depend on the order in which each ring lists its atoms.
  std::ranges::sort(out.rings);
  return out;
}

TEST(RingOp, EachFragmentOfAMixtureGetsTheRingsItHasAlone) {
  // A connected system needs bonds - atoms + 1 independent rings. That is 21 - 11 + 1 = 11 for
  // `dense_a`, 15 - 7 + 1 = 9 for `dense_b`, 14 - 9 + 1 = 6 for `cage` and 19 - 11 + 1 = 9 for
  // `short_alone`.
  const RingSystem dense_a{11,
                           {{8, 4}, {8, 6}, {5, 3}, {10, 7}, {10, 2}, {3, 4}, {3, 1}, {9, 5}, {7, 1}, {10, 5}, {4, 2},
                            {6, 3}, {8, 3}, {7, 9}, {5, 0},  {9, 3},  {6, 1}, {1, 0}, {6, 2}, {2, 0}, {10, 1}}};
  const RingSystem dense_b{7,
                           {{1, 3},
                            {5, 2},
                            {4, 2},
                            {3, 2},
                            {6, 2},
                            {5, 4},
                            {5, 1},
                            {5, 0},
                            {3, 0},
                            {4, 0},
                            {1, 0},
                            {5, 3},
                            {4, 3},
                            {2, 0},
                            {6, 1}}};
  const RingSystem cage{
      9,
      {{1, 2}, {1, 3}, {2, 4}, {0, 5}, {4, 6}, {5, 7}, {0, 8}, {0, 2}, {1, 8}, {3, 6}, {4, 0}, {2, 3}, {1, 7}, {6, 8}}};
  // Its own search falls short of the ring count its bonds call for.
  const RingSystem short_alone{11,
                               {{0, 1},
                                {0, 2},
                                {1, 4},
                                {0, 5},
                                {2, 8},
                                {0, 9},
                                {6, 10},
                                {0, 6},
                                {2, 1},
                                {2, 9},
                                {2, 6},
                                {7, 10},
                                {4, 3},
                                {0, 8},
                                {5, 3},
                                {1, 9},
                                {9, 7},
                                {6, 9},
                                {6, 1}}};
  // Pointers let several cases share one system. A null `second` stands for cyclohexane, which is
  // filled in inside the loop.
  const struct {
    std::string_view what;
    const RingSystem *first, *second;
  } cases[] = {
      {"dense systems", &dense_a, &dense_b},
      {"the dense systems the other way round", &dense_b, &dense_a},
      {"a cage, then a system that falls short alone", &cage, &short_alone},
      {"a dense system, then cyclohexane", &dense_a, nullptr},
  };
  const RingSystem cyclohexane{6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}}};
  const auto as_smiles = [](std::string_view s) { return smiles_molecule(s); };
  // Writing the molecule out and reading it back makes the Mol block reader, not the SMILES
  // reader, the source of the atoms and bonds that are tested.
  const auto through_mol_block = [](std::string_view s) {
    auto block = molecule_to_mol_block(smiles_molecule(s), {});
    EXPECT_TRUE(block) << s << ": " << (block ? "" : block.error().message());
    auto m = molecule_from_mol_block_text(*block, {});
    EXPECT_TRUE(m) << s << ": " << (m ? "" : m.error().message());
    return *std::move(m);
  };
  for (const auto& c : cases) {
    const RingSystem& first = *c.first;
    const RingSystem& second = c.second ? *c.second : cyclohexane;
    // The second system's closure numbers start where the first one's end. After the 21 bonds of
    // `dense_a` (10 to 30) the second starts at 31, and the largest pair, 21 + 15 bonds, ends at
    // 45, still two digits.
    const std::string a = smiles_of(first, 10), b = smiles_of(second, 10 + first.bonds.size());
    struct Road {
      std::string_view name;
      Molecule both, first, second;
    };
    const Road roads[] = {
        {"SMILES", as_smiles(a + '.' + b), as_smiles(a), as_smiles(b)},
        {"Mol block", through_mol_block(a + '.' + b), through_mol_block(a), through_mol_block(b)},
        {"builder", built({&first, &second}), built({&first}), built({&second})},
    };
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::string(road.name));
      // In the mixture the second system's atoms follow the first one's, so its rings found alone
      // are shifted by `first.atoms`. After `dense_a` its atom 2 is compared as atom 13.
      const FoundRings both = rings_of(road.both), alone_first = rings_of(road.first),
                       alone_second = rings_of(road.second, first.atoms);
      if (alone_first.type == core::RingFindType::Approximate || alone_second.type == core::RingFindType::Approximate) {
        // One fragment on the approximate search moves the whole mixture there. The exact rings of
        // the other fragment are then no longer expected, so just the kind is compared.
        EXPECT_EQ(both.type, core::RingFindType::Approximate);
        continue;
      }
      EXPECT_EQ(both.type, core::RingFindType::SymmetricSssr);
      std::vector<std::vector<std::uint64_t>> want = alone_first.rings;
      want.insert(want.end(), alone_second.rings.begin(), alone_second.rings.end());
      // Joining two sorted lists does not give a sorted one, and `both.rings` is sorted as a
      // whole, so the joined list is sorted again before the comparison.
      std::ranges::sort(want);
      EXPECT_EQ(both.rings, want);
    }
  }
}

// Two rings joined through a hydrogen bond (atoms 0 and 3) and a zero-order bond (atoms 4 and 7).
Molecule chains_closed_by(BondOrder closing) {
  // Three carbons and an oxygen form the chain 0-1-2-3 with ordinary bonds, and bond 3 joins atoms
  // 0 and 3 with the order given. The single four-membered ring exists only if the search counts
  // that closing bond, so the family count is 1 or 0 accordingly.
  std::vector<model::Atom> atoms;
  for (std::uint64_t i = 0; i < 4; ++i) atoms.push_back(testing::atom(i, i == 3 ? 8 : 6));
  std::vector<model::Bond> bonds;
  for (std::uint64_t i = 0; i + 1 < 4; ++i) bonds.push_back(testing::bond(i, i, i + 1));
  bonds.push_back(testing::bond(3, 0, 3, closing));
  auto t = Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t);
  auto m = Molecule::from_parts(*std::move(t), CoordinateBlock{}, PropertiesBlock{});
  EXPECT_TRUE(m);
  return *std::move(m);
}

TEST(RingFamilyOp, CountsFamiliesOverTheSelectedBonds) {
  struct Case {
    std::string_view what;
    Molecule molecule;
    core::RingSearchParams params;
    std::uint64_t families;
  };
  // For naphthalene the two six-membered rings count and the ten-membered outline does not,
  // because it is the sum of the two smaller ones. The zero-order case turns on both switches and
  // still expects 0, since neither of them selects such a bond.
  const Case cases[] = {
      {"no bonds", smiles_molecule("C.O"), {}, 0},
      {"benzene", smiles_molecule("c1ccccc1"), {}, 1},
      {"naphthalene", smiles_molecule("c1ccc2ccccc2c1"), {}, 2},
      {"hydrogen bond, not selected", chains_closed_by(BondOrder::Hydrogen), {}, 0},
      {"hydrogen bond, selected", chains_closed_by(BondOrder::Hydrogen), {.include_hydrogen_bonds = true}, 1},
      {"dative bond, selected", chains_closed_by(BondOrder::Dative), {.include_dative_bonds = true}, 1},
      {"zero bond, everything selected",
       chains_closed_by(BondOrder::Zero),
       {.include_dative_bonds = true, .include_hydrogen_bonds = true},
       0},
  };
  for (const Case& c : cases) {
    auto r = with_assigned_ring_families_with_params(c.molecule, c.params);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    const DerivedCache& d = r->derived_cache();
    // The data must be present even when the count is 0, so "no families" stays distinct from "not
    // searched".
    ASSERT_TRUE(d.ring_families) << c.what;
    EXPECT_EQ(d.ring_families->atom_ring_families().row_count(), c.families) << c.what;
    // In these molecules each family holds a single cycle, so the number of relevant cycles equals
    // the number of families.
    EXPECT_EQ(d.ring_families->relevant_cycle_count(), c.families) << c.what;
    EXPECT_TRUE(d.validity_bit.contains(k_state_ring_families)) << c.what;
    // Ordinary rings are left exactly as the receiver had them.
    EXPECT_EQ(d.rings, c.molecule.derived_cache().rings) << c.what;
    EXPECT_EQ(d.validity_bit.contains(k_state_rings), c.molecule.derived_cache().validity_bit.contains(k_state_rings));
  }
}

TEST(CacheOnlyOps, InPlaceFormsReplaceOnlyTheDerivedCache) {
  Molecule m = smiles_molecule("C1CCC2CCCCC2C1");
  const Molecule before = m;
  // Rings come first because assigning them drops ring families. In the opposite order bit 2 would
  // be missing from the combined check below.
  ASSERT_TRUE(assign_rings_(m));
  ASSERT_TRUE(assign_ring_families_with_params_(m, core::RingSearchParams{}));
  ASSERT_TRUE(assign_valence_with_params_(m, true));
  EXPECT_EQ(m.blocks().topology.get(), before.blocks().topology.get());
  EXPECT_EQ(m.blocks().coordinates.get(), before.blocks().coordinates.get());
  EXPECT_EQ(m.blocks().properties.get(), before.blocks().properties.get());
  EXPECT_TRUE(m.derived_cache().validity_bit.contains(DerivedState{1 | 2 | 4}));
  // The two fused six-membered rings are the relevant cycles; the outline around both is their sum
  // and does not count.
  EXPECT_EQ(m.derived_cache().ring_families->relevant_cycle_count(), 2u);
}

// A coordinate that is not a number never equals itself; the proofs must not read that as a change
// to coordinates the operation never touched.
TEST(CacheOnlyOps, NanCoordinatesDoNotBreakTheProofs) {
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, 3));
  // Just the middle atom's x value is not a number. The whole 2D block then compares unequal even
  // to itself when compared by value.
  coords.conformers_2d[0].coords[1] = {std::nan(""), 0.0};
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), PropertiesBlock{});
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(with_assigned_valence_with_params(*m, true));
  EXPECT_TRUE(with_assigned_rings(*m));
  EXPECT_TRUE(with_assigned_ring_families_with_params(*m, core::RingSearchParams{}));
  // The last three calls may rewrite the topology, so they reach the proofs by a different path
  // from the cache-only calls above and must get past the same coordinate.
  EXPECT_TRUE(with_kekulized_bonds_with_params(*m, core::KekulizeParams{}));
  EXPECT_TRUE(with_assigned_aromaticity_with_params(*m, core::AromaticityModel::Rdkit));
  EXPECT_TRUE(with_assigned_radicals(*m));
}

// ---- Proofs ------------------------------------------------------------------------------------

// Runs `body` in a context of `spec` over `m` and then `proof` on `states`.
template <class Body>
Result<void, OperationError> prove_after(const Molecule& m, const MoleculeOpSpec& spec, DerivedState states,
                                         PreserveProof proof, Body body) {
  OpContext ctx(spec, m);
  // An error from the body returns at once, before the proof runs. The tests therefore check the
  // kind of error and not merely that the call failed.
  QM_TRY_VOID(body(ctx));
  return ctx.preserve_derived_states(states, proof);
}

// Rewrites one atom or bond of the topology in the context.
template <class Edit>
auto edit_topology(Edit edit) {
  return [edit](OpContext& ctx) -> Result<void, OperationError> {
    // The topology is checked out of the context, taken apart, edited and installed again. The
    // substance and stereo groups go back in unchanged, so the edit is the sole difference that
    // the proof can see.
    QM_TRY(Topology t, ctx.checkout_topology());
    Topology::Parts parts = std::move(t).into_parts();
    edit(parts);
    auto rebuilt = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds),
                                        std::move(parts.substance_groups), std::move(parts.stereo_groups));
    EXPECT_TRUE(rebuilt);
    return ctx.install_topology(*std::move(rebuilt));
  };
}

TEST(PerceptionProofs, AResultOutsideItsDeclarationFails) {
  // Atom 6, which the edits below change, is the nitrogen, the last of the seven atoms.
  const Molecule m = smiles_molecule("c1ccccc1N");
  auto charge = [](Topology::Parts& p) { p.atoms[6].properties.formal_charge = 1; };
  auto no_implicit = [](Topology::Parts& p) { p.atoms[6].properties.no_implicit = true; };
  auto kekule_bond = [](Topology::Parts& p) {
    p.bonds[0].order = BondOrder::Double;
    p.bonds[0].is_aromatic = false;
  };
  auto bond_direction = [](Topology::Parts& p) { p.bonds[6].direction = types::BondDirection::EndUpRight; };
  auto radical = [](Topology::Parts& p) { p.atoms[6].properties.radical_electrons = 1; };
  struct Case {
    std::string_view what;
    // The specification is held by reference because the loop below picks the state mask by
    // comparing its address.
    const MoleculeOpSpec& spec;
    PreserveProof proof;
    // Each `edit_topology` call returns a closure of its own type, so `std::function` is needed to
    // keep them in one array.
    std::function<Result<void, OperationError>(OpContext&)> body;
    std::string_view issue;  // empty: the proof holds
  };
  const MoleculeOpSpec& kek = k_spec_with_kekulized_bonds_with_params;
  const MoleculeOpSpec& aro = k_spec_with_assigned_aromaticity_with_params;
  const MoleculeOpSpec& rad = k_spec_with_assigned_radicals;
  // The same edit is tried against different proofs to show where they part: the no-implicit flag
  // passes for Kekule bonds and fails for aromaticity, and the bond order change passes for Kekule
  // bonds and fails for radicals.
  const Case cases[] = {
      {"kekule: bond orders may change", kek, &kekule_assignment_proof, edit_topology(kekule_bond), ""},
      {"kekule: no-implicit flags may change", kek, &kekule_assignment_proof, edit_topology(no_implicit), ""},
      {"kekule: charges may not", kek, &kekule_assignment_proof, edit_topology(charge),
       "kekulize-bond-assignment proof failed"},
      {"aromaticity: no-implicit flags may not", aro, &aromaticity_assignment_proof, edit_topology(no_implicit),
       "aromaticity-assignment proof failed"},
      {"aromaticity: bond directions may not", aro, &aromaticity_assignment_proof, edit_topology(bond_direction),
       "aromaticity-assignment proof failed"},
      {"radicals: counts may change", rad, &radical_assignment_proof, edit_topology(radical), ""},
      {"radicals: bonds may not", rad, &radical_assignment_proof, edit_topology(kekule_bond),
       "radical-electron-assignment proof failed"},
  };
  for (const Case& c : cases) {
    // 35 is 1 + 2 + 32 and 34 is 2 + 32. The mask has to hold states that the specification
    // declares for preserving, because an undeclared one is refused before the proof runs, as the
    // last test shows.
    const DerivedState states = &c.spec == &rad ? DerivedState{35} : DerivedState{34};
    auto r = prove_after(m, c.spec, states, c.proof, c.body);
    if (c.issue.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(kind_of(r.error()), "DerivedEffectContract") << c.what;
    // The end of the message names the proof, which ties the failure to the comparison and not to
    // a refused mask.
    EXPECT_TRUE(r.error().message().ends_with(c.issue)) << c.what << ": " << r.error().message();
  }
}

TEST(PerceptionProofs, UnchangedInputProofWatchesTheValidityBits) {
  const Molecule m = smiles_molecule("CCO");
  // This body clears the ring data and bit 1, both outside the mask 252 = 4 + 8 + 16 + 32 + 64 +
  // 128, so the proof must still hold although the cache was replaced.
  auto untouched = [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(DerivedCache d, ctx.checkout_derived_cache());
    d.rings.reset();
    d.validity_bit = d.validity_bit & ~k_state_rings;
    return ctx.install_derived_cache(std::move(d));
  };
  // Bit 8 lies inside the mask, so setting it breaks the claim that those states are the input's
  // own, even though no data was added.
  auto flipped = [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(DerivedCache d, ctx.checkout_derived_cache());
    d.validity_bit = d.validity_bit | DerivedState{8};
    return ctx.install_derived_cache(std::move(d));
  };
  EXPECT_TRUE(prove_after(m, k_spec_with_assigned_rings, DerivedState{252}, &unchanged_input_proof, untouched));
  auto r = prove_after(m, k_spec_with_assigned_rings, DerivedState{252}, &unchanged_input_proof, flipped);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "operation `with_assigned_rings` has invalid derived-effect preserve for mask 0xfc: unchanged-input proof "
            "failed");
}

TEST(PerceptionProofs, UndeclaredStateFailsBeforeAnyComparison) {
  const Molecule m = smiles_molecule("CCO");
  OpContext ctx(k_spec_with_kekulized_bonds_with_params, m);
  // The cases above pass the mask 34 with this specification, which includes 2, so 4 is the
  // undeclared state here. One such bit is enough to refuse the whole call.
  auto r = ctx.preserve_derived_states(DerivedState{2 | 4}, &kekule_assignment_proof);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().ends_with("state is not declared for this action")) << r.error().message();
}

}  // namespace
}  // namespace quillmere::facade
