// Atom codes, atom-pair and topological-torsion fingerprints of Molecules: the codes of known
// atoms, torsion codes in both directions, the legacy forms, the failures of each family, and
// invariance under atom renumbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>

#include "quillmere/facade/molecule/atom_code_ops.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/fingerprints/atom_code.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::facade {
namespace {

namespace fp = fingerprints;

// Passing `sanitize` as false gives a molecule without prepared valences, which the failure tests
// need.
Molecule pt_molecule(std::string_view smiles, bool sanitize = true) {
  SmilesParseParams p;
  p.sanitize = sanitize;
  p.remove_hydrogens = sanitize;  // hydrogen removal would prepare valences too
  auto m = molecule_from_smiles(smiles, p);
  EXPECT_TRUE(m) << smiles << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// Compares addresses, not contents: true only when both molecules refer to the very same four
// blocks, so a copy with equal data does not pass.
bool pt_shares(const Molecule& a, const Molecule& b) {
  return &a.topology() == &b.topology() && &a.properties() == &b.properties() && &a.coordinates() == &b.coordinates() &&
         &a.derived_cache() == &b.derived_cache();
}

// A failed call is recorded and gives 0, so a table of cases runs on to its next row.
std::uint32_t pt_code(const Molecule& m, std::uint64_t atom, fp::AtomCodeOptions options = {}) {
  auto r = with_atom_pair_atom_code(m, atom, options);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? r->code : 0;
}

TEST(AtomPairAtomCode, KnownAtoms) {
  struct Case {
    std::string_view what, smiles;
    bool sanitize;
    std::uint64_t atom;
    std::uint32_t branch_subtract;
    std::uint32_t code;
  };
  // A code packs the neighbour count into bits 0 to 2, the pi electrons into bits 3 and 4 and the
  // element type from bit 5. Benzene carbon has 2 neighbours, 1 pi electron and type 1: 2 + 8 + 32
  // = 42. Types seen here are 1 for carbon, 2 for nitrogen, 3 for oxygen and 14 for iodine;
  // sodium, hydrogen and the dummy atom all get 15. Seven neighbours give 0, so the count is
  // reduced modulo 7 and not just cut to three bits, which would leave 7.
  const Case cases[] = {
      {"benzene carbon", "c1ccccc1", true, 0, 0, 2 | 1 << 3 | 1 << 5},
      {"carbonyl oxygen", "CC(C)=O", true, 3, 0, 1 | 1 << 3 | 3 << 5},
      {"SP3 carbon", "CC", true, 0, 0, 1 | 1 << 5},
      // An aromatic atom needs no valence, so an unsanitized one can carry seven neighbours.
      {"degree 7 wraps to branch 0", "c(C)(C)(C)(C)(C)(C)C", false, 0, 0, 1 << 3 | 1 << 5},
      {"branch subtraction to 0", "CCC", true, 1, 2, 1 << 5},
      {"sodium", "[Na+].[Cl-]", true, 0, 0, 15 << 5},
      {"hydrogen", "[H][H]", true, 0, 0, 1 | 15 << 5},
      {"dummy atom", "*C", true, 0, 0, 1 | 15 << 5},
      {"iodine", "CI", true, 1, 0, 1 | 14 << 5},
      {"nitrile nitrogen", "CC#N", true, 2, 0, 1 | 2 << 3 | 2 << 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The braces set, in order, the branch subtraction, chirality off and legacy perception on.
    // With chirality off nothing is placed above bit 8.
    EXPECT_EQ(pt_code(pt_molecule(c.smiles, c.sanitize), c.atom, {c.branch_subtract, false, true}), c.code);
  }
}

TEST(AtomPairAtomCode, Chirality) {
  const Molecule alanine = pt_molecule("C[C@H](N)C(=O)O");
  // Legacy perception reads the labels stored when the molecule was read.
  auto legacy = with_atom_pair_atom_code(alanine, 1, {0, true, true});
  ASSERT_TRUE(legacy);
  // Shifting out the nine base bits leaves the chirality field alone.
  EXPECT_EQ(legacy->code >> 9, 2u);
  // Legacy perception computes nothing new, so the molecule handed back must share every block
  // with the input.
  EXPECT_TRUE(pt_shares(legacy->molecule, alanine));

  // Without legacy perception the labels have to be computed. They are stored on the molecule
  // returned with the code, so a caller who wants to reuse them must carry on with that molecule.
  auto labelled = with_atom_pair_atom_code(alanine, 1, {0, true, false});
  ASSERT_TRUE(labelled) << labelled.error().message();
  EXPECT_EQ(labelled->code >> 9, 2u);  // L-alanine is S
  // 511 is 2^9 - 1, the mask of the base code. How chirality is perceived must not change the
  // neighbour, pi or type bits.
  EXPECT_EQ(labelled->code & 511u, legacy->code & 511u);
  EXPECT_NE(labelled->molecule.properties().props.get(model::keys::k_cip_computed), nullptr);
  EXPECT_EQ(alanine.properties().props.get(model::keys::k_cip_computed), nullptr);  // the receiver keeps no labels
  // Labels once computed are read, not computed again.
  auto again = with_atom_pair_atom_code(labelled->molecule, 1, {0, true, false});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->code, labelled->code);
  EXPECT_TRUE(pt_shares(again->molecule, labelled->molecule));
}

TEST(AtomPairAtomCode, Failures) {
  // Atom 1 is not aromatic, so its code needs a valence, and an unsanitized molecule has none.
  const Molecule unprepared = pt_molecule("CC=O", false);
  auto missing = with_atom_pair_atom_code(unprepared, 1, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), "AtomCode");
  // Ethane has atoms 0 and 1, so index 2 is the first one past the end.
  auto beyond = with_atom_pair_atom_code(pt_molecule("CC"), 2, {});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().kind(), "AtomCode");
}

TEST(TopologicalTorsionCode, CanonicalDirection) {
  struct Case {
    std::vector<std::uint32_t> codes;
    bool chirality;
    std::uint64_t packed;
  };
  // The code at position i is shifted by 9 * i bits, or 11 * i with chirality. The ends are
  // compared first, then the next pair inward, and the direction with the smaller code first is
  // used. For {5, 6, 7, 4}, 4 is less than 5, so it is packed as 4, 7, 6, 5.
  const Case cases[] = {
      {{32, 32, 32, 32}, false, 32ull | 32ull << 9 | 32ull << 18 | 32ull << 27},
      {{5, 6, 7, 4}, false, 4ull | 7ull << 9 | 6ull << 18 | 5ull << 27},  // the end side is smaller: read backwards
      {{4, 7, 6, 5}, false, 4ull | 7ull << 9 | 6ull << 18 | 5ull << 27},
      {{3, 1, 2, 3}, false, 3ull | 1ull << 9 | 2ull << 18 | 3ull << 27},  // decided by the inner pair
      {{3, 2, 1, 3}, false, 3ull | 1ull << 9 | 2ull << 18 | 3ull << 27},
      {{3, 1, 1, 3}, false, 3ull | 1ull << 9 | 1ull << 18 | 3ull << 27},  // a palindrome reads forwards
      {{1, 2}, true, 1ull | 2ull << 11},
  };
  for (const Case& c : cases) {
    auto packed = fp::topological_torsion_code(c.codes, c.chirality);
    ASSERT_TRUE(packed);
    EXPECT_EQ(*packed, c.packed);
    // A torsion has no natural start, so reading the same atoms from the other end must give the
    // same packed and the same hashed value.
    std::vector<std::uint32_t> reversed(c.codes.rbegin(), c.codes.rend());
    EXPECT_EQ(*fp::topological_torsion_code(reversed, c.chirality), c.packed);
    EXPECT_EQ(fp::hashed_topological_torsion_code(reversed), fp::hashed_topological_torsion_code(c.codes));
  }
  // An empty path is refused. Otherwise the limit is the shift of the last code, which must stay
  // below 64: eight codes end at 9 * 7 = 63 and pass, nine would need 72. With chirality six codes
  // end at 11 * 5 = 55, and a seventh would need 66.
  EXPECT_FALSE(fp::topological_torsion_code({}, false));
  EXPECT_TRUE(fp::topological_torsion_code(std::vector<std::uint32_t>(8, 1), false));
  EXPECT_FALSE(fp::topological_torsion_code(std::vector<std::uint32_t>(9, 1), false));
  EXPECT_TRUE(fp::topological_torsion_code(std::vector<std::uint32_t>(6, 1), true));
  EXPECT_FALSE(fp::topological_torsion_code(std::vector<std::uint32_t>(7, 1), true));
}

TEST(TopologicalTorsionOps, ButaneAndIds) {
  // Each carbon of butane comes out as 32, which is type 1 in bit 5 with a branch count of 0: the
  // path neighbours are subtracted, one for an end atom and two for an inner one.
  const std::uint64_t butane_code = 32ull | 32ull << 9 | 32ull << 18 | 32ull << 27;
  auto ids = topological_torsion_ids(pt_molecule("CCCC"), 4);
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<std::uint64_t>{butane_code});
  auto counts = topological_torsion_sparse_count_fingerprint(pt_molecule("CCCC"), {}, nullptr);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->counts(), (std::map<std::uint64_t, std::int32_t>{{butane_code, 1}}));
  // The length is the whole code space: four atoms of 9 bits each give 2^36.
  EXPECT_EQ(counts->length(), std::uint64_t{1} << 36);

  // Neopentane-like branching gives one torsion counted several times: ids repeat.
  auto repeated = topological_torsion_ids(pt_molecule("CC(C)(C)CC"), 4);
  // Each of the three methyls on the quaternary carbon starts a path through the CH2 to the last
  // CH3, and the three paths have equal codes.
  ASSERT_TRUE(repeated);
  EXPECT_TRUE(std::is_sorted(repeated->begin(), repeated->end()));
  EXPECT_GT(repeated->size(), 1u);
  // `adjacent_find` sees only neighbouring equals, so it relies on the ids being sorted, as
  // checked above.
  EXPECT_EQ(std::adjacent_find(repeated->begin(), repeated->end()) != repeated->end(), true);

  // Three atoms hold no path of four. That is a success with an empty list, not a failure.
  auto none = topological_torsion_ids(pt_molecule("CCC"), 4);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(topological_torsion_ids(pt_molecule("CCCC"), 7));
  // The full width of the code is checked whether or not such a path exists, since butane has
  // neither a 7-atom nor an 8-atom one. Seven atoms need 63 bits and pass, eight need 72. This is
  // tighter than `topological_torsion_code`, which accepts eight codes.
  auto wide = topological_torsion_ids(pt_molecule("CCCC"), 8);
  ASSERT_FALSE(wide);
  EXPECT_NE(wide.error().message().find("shift must be less than 64 bits"), std::string::npos);
}

TEST(TopologicalTorsionOps, LegacyForms) {
  const Molecule m = pt_molecule("CC(C)(C)CCc1ccccc1");
  fp::LegacyTopologicalTorsionParams p;
  auto bits = legacy_topological_torsion_fingerprint(m, p);
  auto counts = legacy_topological_torsion_count_fingerprint(m, p);
  ASSERT_TRUE(bits && counts);
  // fp_size 2048 in blocks of 4: an entry's bits follow its count through the thresholds 1, 2, 4, 8.
  std::vector<std::uint32_t> expected;
  fp::LegacyTopologicalTorsionParams entries = p;
  // 2048 bits in blocks of 4 make 512 entries. Counting with a size of 512 therefore gives the
  // count of each block, from which the expected bits can be rebuilt independently.
  entries.fp_size = 512;
  auto entry_counts = legacy_topological_torsion_count_fingerprint(m, entries);
  ASSERT_TRUE(entry_counts);
  // Entry 10 with a count of 3 reaches the thresholds 1 and 2 but not 4 or 8, so it sets bits 40
  // and 41 only.
  for (const auto& [e, c] : entry_counts->counts())
    for (std::uint32_t j = 0; j < 4; ++j)
      if (c >= (1 << j)) expected.push_back(static_cast<std::uint32_t>(e * 4 + j));
  EXPECT_EQ(bits->on_bits(), expected);

  fp::LegacyTopologicalTorsionParams three = p;
  // 2048 / 3 gives 682 whole blocks, which cover bits 0 to 2045. The two bits left over belong to
  // no block and must stay clear.
  three.bits_per_entry = 3;
  auto blocks = legacy_topological_torsion_fingerprint(m, three);
  ASSERT_TRUE(blocks);
  EXPECT_FALSE(blocks->test(2046));
  EXPECT_FALSE(blocks->test(2047));

  struct Bad {
    std::uint32_t bits_per_entry;
    std::optional<std::vector<std::uint32_t>> invariants;
    std::string_view message;
  };
  const std::uint64_t n = m.topology().atom_count();
  // The second row asks for blocks of 4096 bits in a fingerprint of 2048, so not even one fits.
  // The third keeps a valid block size and fails only because the invariants are one short.
  const Bad bad[] = {
      {0, std::nullopt, "legacy topological torsion nBitsPerEntry must be greater than zero"},
      {4096, std::nullopt, "legacy topological torsion bit vector requires at least one complete entry block"},
      {4, std::vector<std::uint32_t>(n - 1, 40), "bad atomInvariants size"},
  };
  for (const Bad& b : bad) {
    fp::LegacyTopologicalTorsionParams q = p;
    q.bits_per_entry = b.bits_per_entry;
    q.custom_atom_invariants = b.invariants;
    auto r = legacy_topological_torsion_fingerprint(m, q);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(b.message), std::string::npos) << r.error().message();
  }
  fp::LegacyTopologicalTorsionParams longer = p;
  // Only a list that is too short is refused; one entry more than there are atoms is accepted.
  longer.custom_atom_invariants = std::vector<std::uint32_t>(n + 1, 40);
  EXPECT_TRUE(legacy_topological_torsion_fingerprint(m, longer));
}

TEST(TopologicalTorsionOps, GeneratorFailures) {
  const Molecule m = pt_molecule("CCCCO");
  struct Case {
    std::string_view what;
    fp::TopologicalTorsionFingerprintParams params;
    std::string_view message;
  };
  fp::TopologicalTorsionFingerprintParams no_bounds;
  // An empty list of bounds matters only while counts are simulated, which is the default. The
  // same parameters succeed further down once simulation is switched off.
  no_bounds.generator.count_bounds.clear();
  fp::TopologicalTorsionFingerprintParams no_bits;
  no_bits.generator.bits_per_feature = 0;
  fp::TopologicalTorsionFingerprintParams outside;
  // CCCCO has atoms 0 to 4, so 5 lies just outside.
  outside.ignore_atoms = std::vector<std::uint32_t>{5};
  fp::TopologicalTorsionFingerprintParams small;
  // The size must be greater than the number of count bounds, four by default: 4 is refused here,
  // and 5 is accepted below.
  small.generator.fp_size = 4;
  const Case cases[] = {
      {"no bounds", no_bounds,
       "Topological Torsion generation failed: pre-condition violation: bad count bounds provided"},
      {"no bits", no_bits,
       "Topological Torsion generation failed: pre-condition violation: numBitsPerFeature must be >0"},
      {"selection outside", outside, "atom selection contains an atom index outside the molecule"},
      {"bounds fill the size", small, "Count bounds size is >= fingerprint size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = topological_torsion_fingerprint(m, c.params, nullptr);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(c.message), std::string::npos) << r.error().message();
  }
  no_bounds.generator.count_simulation = false;
  EXPECT_TRUE(topological_torsion_fingerprint(m, no_bounds, nullptr));
  small.generator.fp_size = 5;
  EXPECT_TRUE(topological_torsion_fingerprint(m, small, nullptr));

  fp::TopologicalTorsionFingerprintParams three;
  three.generator.torsion_atom_count = 3;
  auto sparse = topological_torsion_sparse_fingerprint(m, three, nullptr);
  ASSERT_TRUE(sparse);
  // Three atoms of 9 bits make 27 bits, and 2^27 is 134217728.
  EXPECT_EQ(sparse->n_bits(), 134217728u);
  three.generator.torsion_atom_count = 7;
  // Seven atoms need 63 bits, far more than a 32-bit size can express, so the reported size stops
  // at 2^32 - 1.
  EXPECT_EQ(topological_torsion_sparse_fingerprint(m, three, nullptr)->n_bits(), 4294967295u);
  three.generator.include_chirality = true;
  // Chirality widens each atom to 11 bits, and 7 * 11 = 77 no longer fits into 64.
  EXPECT_FALSE(topological_torsion_sparse_fingerprint(m, three, nullptr));
  EXPECT_TRUE(topological_torsion_fingerprint(m, three, nullptr));  // hashed forms need no width
}

TEST(AtomPairOps, PairsAndFailures) {
  const Molecule ethanol = pt_molecule("CCO");
  auto counts = atom_pair_sparse_count_fingerprint(ethanol, {}, nullptr);
  ASSERT_TRUE(counts);
  std::int32_t total = 0;
  std::vector<std::uint64_t> distances;
  for (const auto& [code, c] : counts->counts()) {
    total += c;
    // The lowest five bits of a pair code hold the distance between the two atoms, and 31 masks
    // them.
    distances.push_back(code & 31u);
  }
  // Three atoms make 3 * 2 / 2 = 3 pairs: C-C and C-O at distance 1 and the two ends at distance
  // 2.
  EXPECT_EQ(total, 3);
  std::sort(distances.begin(), distances.end());
  EXPECT_EQ(distances, (std::vector<std::uint64_t>{1, 1, 2}));
  // A pair code takes 5 bits of distance and two atom codes of 9 bits, 23 bits together.
  EXPECT_EQ(counts->length(), std::uint64_t{1} << 23);

  fp::AtomPairFingerprintParams far;
  // A chain of 33 carbons has pairs up to 32 bonds apart, so some lie at exactly 31. The packed
  // form refuses that distance, although 31 would still fit into five bits.
  far.generator.max_distance = 31;
  const Molecule chain = pt_molecule(std::string(33, 'C'));
  auto packed = atom_pair_sparse_count_fingerprint(chain, far, nullptr);
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().message(), "AtomPair generation failed: pre-condition violation: dist too long");
  EXPECT_TRUE(atom_pair_fingerprint(chain, far, nullptr));  // hashed ids take any distance

  fp::AtomPairFingerprintParams bad;
  bad.generator.min_distance = 3;
  bad.generator.max_distance = 2;
  auto distances_bad = atom_pair_fingerprint(ethanol, bad, nullptr);
  ASSERT_FALSE(distances_bad);
  EXPECT_EQ(distances_bad.error().message(),
            "AtomPair generation failed: pre-condition violation: bad distances provided");

  fp::AtomPairFingerprintParams short_invariants;
  // Two invariants for three atoms: a short list must be refused before an atom without an
  // invariant is reached.
  short_invariants.custom_atom_invariants = std::vector<std::uint32_t>{1, 2};
  auto length = atom_pair_fingerprint(ethanol, short_invariants, nullptr);
  ASSERT_FALSE(length);
  EXPECT_EQ(length.error().message(), "AtomPair generation failed: bad atom invariants size");

  // Missing valences are reported under the kind `Preparation`, apart from the generation failures
  // above.
  const Molecule unprepared = pt_molecule("CCO", false);
  auto prep = atom_pair_fingerprint(unprepared, {}, nullptr);
  ASSERT_FALSE(prep);
  EXPECT_EQ(prep.error().kind(), "Preparation");
}

// Every form of both families, as one comparable value.
struct PairTorsionForms {
  std::vector<std::uint32_t> pair_bits, pair_sparse_bits, torsion_bits, torsion_sparse_bits;
  std::map<std::uint32_t, std::int32_t> pair_counts, torsion_counts;
  std::map<std::uint64_t, std::int32_t> pair_sparse_counts, torsion_sparse_counts;
  std::vector<std::uint64_t> ids;
  // Two failed values compare equal, so a comparison alone could pass with nothing calculated. The
  // caller has to test this flag on the reference value.
  bool failed = false;
  // The defaulted comparison covers every member, so a form added to the struct is compared
  // without further work, provided `pt_forms` fills it.
  friend bool operator==(const PairTorsionForms&, const PairTorsionForms&) = default;
};

PairTorsionForms pt_forms(const Molecule& m) {
  PairTorsionForms f;
  auto pb = atom_pair_fingerprint(m, {}, nullptr);
  auto ps = atom_pair_sparse_fingerprint(m, {}, nullptr);
  auto pc = atom_pair_count_fingerprint(m, {}, nullptr);
  auto psc = atom_pair_sparse_count_fingerprint(m, {}, nullptr);
  auto tb = topological_torsion_fingerprint(m, {}, nullptr);
  auto ts = topological_torsion_sparse_fingerprint(m, {}, nullptr);
  auto tc = topological_torsion_count_fingerprint(m, {}, nullptr);
  auto tsc = topological_torsion_sparse_count_fingerprint(m, {}, nullptr);
  auto ids = topological_torsion_ids(m, 4);
  // All nine results are checked before any is read, so a failed value has only its flag set and
  // never a mixture of filled and empty forms.
  if (!pb || !ps || !pc || !psc || !tb || !ts || !tc || !tsc || !ids) {
    f.failed = true;
    return f;
  }
  f.pair_bits = pb->on_bits();
  f.pair_sparse_bits.assign(ps->on_bits().begin(), ps->on_bits().end());
  f.pair_counts = pc->counts();
  f.pair_sparse_counts = psc->counts();
  f.torsion_bits = tb->on_bits();
  f.torsion_sparse_bits.assign(ts->on_bits().begin(), ts->on_bits().end());
  f.torsion_counts = tc->counts();
  f.torsion_sparse_counts = tsc->counts();
  // The ids can be compared directly between atom orders because the list comes back sorted.
  f.ids = *std::move(ids);
  return f;
}

TEST(AtomPairTorsionOps, SameForEveryAtomOrder) {
  const auto path = test_support::chembl_corpus_path(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(path.empty(), "shared data folder not found beside the repository");
  const auto lines = test_support::read_gzip_lines(path);
  std::size_t checked = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < lines.size(); i += 10) {
    // Keeps the text before the first space. When there is no space, `find` gives `npos` and the
    // whole line is taken.
    const std::string smiles = lines[i].substr(0, lines[i].find(' '));
    auto m = molecule_from_smiles(smiles, {});
    if (!m) continue;  // the corpus's impossible valences
    const PairTorsionForms reference = pt_forms(*m);
    EXPECT_FALSE(reference.failed) << smiles;
    // The row index serves as the seed, so every run writes the same three atom orders for a
    // molecule and a reported difference can be reproduced.
    auto orders = molecule_to_random_smiles(*m, 3, static_cast<std::uint32_t>(i));
    ASSERT_TRUE(orders) << smiles;
    ++checked;
    for (const std::string& text : *orders) {
      auto renumbered = molecule_from_smiles(text, {});
      ASSERT_TRUE(renumbered) << text;
      // Reading a text written in another order numbers the atoms differently, so a form that
      // leaks atom indices into its result differs here.
      if (pt_forms(*renumbered) != reference) {
        // Every differing molecule is counted, but only the first ten are printed. The `break`
        // after it limits each molecule to one count, even if several of its orders differ.
        if (++differing <= 10) ADD_FAILURE() << smiles << " and " << text << " differ";
        break;
      }
    }
  }
  // A lower limit on the molecules compared, so the test cannot pass because most rows were
  // skipped as unreadable.
  EXPECT_GT(checked, 4600u);
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace quillmere::facade
