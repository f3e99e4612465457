// The fingerprints built on substructure matching: feature invariants, MACCS keys and the pattern
// fingerprint, on small sanitized molecules and query graphs read from SMARTS.
#include "quillmere/fingerprints/substructure_fingerprints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "../fingerprint_patterns.hpp"
#include "../maccs_matcher.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/fingerprints/hash.hpp"
#include "quillmere/fingerprints/path_fingerprints.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/search/prepared_target.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/substruct_match.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::fingerprints {
namespace {

using test_support::SanitizedMolecule;

// Both rows and the ring information come from the same molecule, so their lengths agree with its
// atoms. A null patterns pointer selects the built-in patterns; a pointer to a list, even an empty
// one, is used as given.
Result<std::vector<std::uint32_t>, MorganGeneratorError> features_of(const SanitizedMolecule& m,
                                                                     const std::vector<model::QueryGraph>* patterns) {
  return morgan_feature_invariants_for_molecule(m.topology, m.valence.explicit_valence, m.valence.implicit_hydrogens,
                                                m.rings, patterns);
}

// A text that does not parse records a non-fatal failure and yields an empty graph, because the
// fatal gtest assertions cannot be used in a function that returns a value. The calling test
// carries on with that empty graph.
model::QueryGraph smarts(std::string_view text) {
  auto q = search::parse_smarts(text);
  EXPECT_TRUE(q) << text;
  return q ? *std::move(q) : model::QueryGraph{};
}

// The error text is read only when the expectation fails, so a successful result is never asked
// for its error. On failure a blank vector of the raw length comes back, which keeps the callers'
// bit tests within range.
Fingerprint raw_maccs(std::string_view smiles) {
  const SanitizedMolecule m = test_support::sanitized(smiles);
  auto fp = maccs_raw_fingerprint(m.topology, &m.rings, core::ValenceRowsView::of(m.valence));
  EXPECT_TRUE(fp) << smiles << ": " << fp.error().message();
  return fp ? *std::move(fp) : Fingerprint(k_maccs_raw_bits);
}

// Each expected value is a mask with one bit per feature: 1 donor, 2 acceptor, 4 aromatic, 8
// halogen, 16 basic, 32 acidic. Atoms are counted from 0 in SMILES order, so atom 3 of c1ccncc1 is
// the nitrogen and its 2 | 4 makes 6.
TEST(FeatureInvariants, BuiltInPatterns) {
  struct Case {
    std::string_view smiles;
    std::uint32_t atom;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"c1ccncc1", 3, 2 | 4},  // pyridine nitrogen: acceptor, aromatic
      {"CC(=O)O", 1, 32},      // carboxylic-acid carbon: acidic
      {"CC(=O)O", 3, 1},       // its hydroxyl donates; the acid pattern marks only its carbon
      {"CCCl", 2, 8},          // halogen
      {"CCN", 2, 1 | 2 | 16},  // primary amine: donor, acceptor, basic
      {"CC", 0, 0},            // no pattern reaches a methyl carbon
      {"CCO", 2, 1 | 2},       // an alcohol: its acceptor alternative nests a second recursive query
      {"CC(=O)OC", 3, 2},      // an ester oxygen accepts through another alternative of the same atom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    auto inv = features_of(test_support::sanitized(c.smiles), nullptr);
    ASSERT_TRUE(inv) << inv.error().message();
    EXPECT_EQ((*inv)[c.atom], c.expected);
  }
}

// The pattern at position i of a supplied list sets bit i of an atom's invariant, so a 32-bit
// invariant has room for 32 patterns at most.
TEST(FeatureInvariants, ExplicitListsAndTheirLimit) {
  const SanitizedMolecule m = test_support::sanitized("OCCN");
  const std::vector<model::QueryGraph> none;
  auto empty = features_of(m, &none);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (std::vector<std::uint32_t>{0, 0, 0, 0}));  // an empty list is not the built-in one

  // Position 0 holds the oxygen pattern and positions 1 to 31 the nitrogen one. In OCCN, atom 0
  // therefore gets only bit 0, and atom 3 gets all the bits but bit 0.
  std::vector<model::QueryGraph> many(32, smarts("[#7]"));
  many.front() = smarts("[#8]");
  auto full = features_of(m, &many);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ((*full)[0], 1u);
  EXPECT_EQ((*full)[3], 0xFFFFFFFEu);  // bits 1 to 31
  // A 33rd pattern would need bit 32, which the invariant does not have; the call must refuse the
  // list rather than drop the pattern or wrap its bit.
  many.push_back(smarts("[#6]"));
  auto over = features_of(m, &many);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), "Fingerprint");
}

// Each call spoils one more input, or a different one, to show which check answers. When both rows
// are short the explicit valences are named, so they are checked before the hydrogen counts.
TEST(FeatureInvariants, TargetChecksComeFirst) {
  const SanitizedMolecule m = test_support::sanitized("CCO");
  // CCO has three atoms, so a row of two entries is one short.
  const std::vector<std::int32_t> short_rows{1, 2};
  auto hydrogens =
      morgan_feature_invariants_for_molecule(m.topology, m.valence.explicit_valence, short_rows, m.rings, nullptr);
  ASSERT_FALSE(hydrogens);
  EXPECT_NE(hydrogens.error().message().find("implicit_hydrogens"), std::string::npos);
  auto both = morgan_feature_invariants_for_molecule(m.topology, short_rows, short_rows, m.rings, nullptr);
  ASSERT_FALSE(both);
  EXPECT_NE(both.error().message().find("explicit_valence"), std::string::npos);
  // The rows are right this time and only the ring information is default-constructed. It is
  // refused under an error kind of its own, not treated as a molecule without rings.
  auto rings = morgan_feature_invariants_for_molecule(m.topology, m.valence.explicit_valence,
                                                      m.valence.implicit_hydrogens, core::SourceRingInfo{}, nullptr);
  ASSERT_FALSE(rings);
  EXPECT_EQ(rings.error().kind(), "QueryMatchContext");
}

// The acceptor pattern is recursive: every one of 1200 ether oxygens must be found, not only the
// first ones up to the sub-query's match limit.
TEST(FeatureInvariants, RecursivePatternsReachEveryAtomOfALargeMolecule) {
  // One carbon and 1200 OC units make 2401 atoms with the oxygens at odd indices. The atom at
  // count - 2, index 2399, is the last oxygen, the one a truncated sub-query would miss; its value
  // 2 is the acceptor bit alone.
  std::string chain = "C";
  for (int i = 0; i < 1200; ++i) chain += "OC";
  const SanitizedMolecule m = test_support::sanitized(chain);
  auto inv = features_of(m, nullptr);
  ASSERT_TRUE(inv) << inv.error().message();
  EXPECT_EQ(inv->at(m.topology.atom_count() - 2), 2u);
}

TEST(MaccsKeys, ElementAndCountKeys) {
  struct Case {
    std::string_view smiles;
    std::vector<std::uint32_t> set;
    std::vector<std::uint32_t> clear;
  };
  // The oxygen rows step through one count at a time: one oxygen sets 164, two add 159, three add
  // 146 and four add 140. Naphthalene and the sodium chloride pair check 125 and 166 against each
  // other, since each sets one and leaves the other clear.
  const Case cases[] = {
      {"Clc1ccccc1", {103, 134, 162, 165}, {42, 46, 27, 125}},
      {"Fc1ccccc1", {42, 134}, {103}},
      {"Brc1ccccc1", {46, 134}, {103}},
      {"Ic1ccccc1", {27, 134}, {103}},
      {"CO", {164}, {159, 146, 140}},
      {"OCO", {159, 164}, {146, 140}},
      {"OC(O)O", {146, 159, 164}, {140}},
      {"OC(O)(O)O", {140, 146, 159, 164}, {}},
      {"c1ccc2ccccc2c1", {125}, {166}},
      {"[Na+].[Cl-]", {166, 35, 103}, {125}},
      // Key 101 is one atom with seven recursive alternatives, one per ring size from 8 to 14:
      // each must be searched as itself.
      {"C1CCCCCCC1", {101}, {}},
      {"C1CCCCCCCCCCC1", {101}, {}},
      {"C1CCCCCC1", {19}, {101}},
      {"[Rf]", {2}, {}},
      {"[Db]", {}, {2, 3, 4, 5, 6, 7, 9, 10, 12, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    // Raw bits are indexed by key number directly, so 167 bits hold numbers 0 to 166. Bits 0 and 1
    // must stay clear for all these molecules.
    const Fingerprint fp = raw_maccs(c.smiles);
    EXPECT_EQ(fp.n_bits(), 167u);
    EXPECT_FALSE(fp.test(0));
    EXPECT_FALSE(fp.test(1));
    for (std::uint32_t k : c.set) EXPECT_TRUE(fp.test(k)) << "key " << k;
    for (std::uint32_t k : c.clear) EXPECT_FALSE(fp.test(k)) << "key " << k;
  }
}

// The keys are answered by shortcuts (screens on shared atom tests, cycle walks, one search per
// recursive choice): each row's bits must be what a plain search of its pattern gives.
TEST(MaccsKeys, EveryRowIsWhatASearchOfItsPatternFinds) {
  constexpr std::string_view k_molecules[] = {
      "c1ccc2ccccc2c1",  // the ten-atom rim of two fused rings is an 8-14 ring
      "C1CCC2(CC1)CCCCC2",
      "C1CC2CCC1CC2",
      "C12C3C4C1C5C2C3C45",
      "C1CCCCCCCCCCCCCCC1",
      "OCC1CCC(CCN)CC1CCCS",
      "[H]OC([H])([H])C1CCCCCCCC1",
      "NC(=O)c1ccc2[nH]c3ccccc3c2c1",
      "C1CN2CCN1CC2",
      "O=C1NC(=O)C2(CC2)N1",
      "CCOC(=O)C1CCCCNCCC1.[Na+].[Cl-]",
      "c1ccc(-c2ccncc2)cc1",
      "CC(C)(C)OCCOCCOCCOC",
      "S1SSSSSSS1",
  };
  // Compiled once in table order, so patterns[i] belongs to row i in the loops below.
  std::vector<search::CompiledQuery> patterns;
  for (const detail::MaccsKeyRow& row : detail::k_maccs_key_rows) {
    auto compiled = search::compile_query(smarts(row.smarts));
    ASSERT_TRUE(compiled) << row.smarts;
    patterns.push_back(*std::move(compiled));
  }
  // Keys some rule besides the table can set.
  std::vector<bool> other(k_maccs_raw_bits, false);
  // A search of one row cannot predict these keys, because another rule may set them even where
  // the row's pattern finds nothing. They are left out of the comparison in both branches below.
  other[125] = other[166] = true;
  for (const auto& keys : detail::k_maccs_element_keys)
    for (std::uint8_t k : keys) other[k] = true;
  for (const std::string_view smiles : k_molecules) {
    SCOPED_TRACE(smiles);
    const SanitizedMolecule m = test_support::sanitized(smiles);
    const Fingerprint fp = raw_maccs(smiles);
    const search::ValenceRowsView rows{m.valence.explicit_valence, m.valence.implicit_hydrogens};
    const search::MatchTarget target = search::MatchTarget::of(m.topology, &m.rings, rows);
    auto prepared = search::prepare_match_target(m.topology, m.rings, rows);
    ASSERT_TRUE(prepared);
    for (std::size_t i = 0; i < detail::k_maccs_key_rows.size(); ++i) {
      const detail::MaccsKeyRow& row = detail::k_maccs_key_rows[i];
      search::SubstructMatchParams params;
      // The number of matches is compared with threshold counts below, so the limit has to lie
      // above them; a limit smaller than a threshold would make a key that is set look wrong.
      params.max_matches = 1000;
      auto found = search::find_substruct_matches_generic(target, patterns[i], params, *prepared);
      ASSERT_TRUE(found) << row.smarts;
      // A row without thresholds sets its own key on any match at all. A row with thresholds
      // ignores that key and answers several others from one search.
      if (row.threshold_count == 0) {
        if (!other[row.key]) {
          EXPECT_EQ(fp.test(row.key), !found->empty()) << "key " << row.key << " " << row.smarts;
        }
        continue;
      }
      // The row owns a run of the shared threshold table, starting at first_threshold. Each entry
      // sets its key once the matches reach its count: three matches satisfy counts of 1, 2 and 3
      // but not 4.
      for (std::uint32_t t = 0; t < row.threshold_count; ++t) {
        const detail::MaccsKeyThreshold& at = detail::k_maccs_thresholds[row.first_threshold + t];
        if (!other[at.key]) {
          EXPECT_EQ(fp.test(at.key), found->size() >= at.count) << "key " << at.key;
        }
      }
    }
  }
}

// The one-pass matcher gives each row the count a search of its pattern gives, up to the matches
// the row needs, over a sample of the ChEMBL file and molecules with hydrogens, charges and large
// or fused rings.
TEST(MaccsKeys, OnePassMatcherCountsAsTheSearchDoes) {
  std::vector<search::CompiledQuery> patterns;
  std::vector<std::uint32_t> caps;
  for (const detail::MaccsKeyRow& row : detail::k_maccs_key_rows) {
    auto compiled = search::compile_query(smarts(row.smarts));
    ASSERT_TRUE(compiled) << row.smarts;
    patterns.push_back(*std::move(compiled));
    // A row without thresholds only needs to know whether a match exists, so its cap stays 1.
    // Otherwise the cap is the largest count asked for: thresholds of 1, 2 and 4 would give 4, as
    // further matches could not change a key.
    std::uint32_t cap = 1;
    for (std::uint32_t t = 0; t < row.threshold_count; ++t)
      cap = std::max(cap, detail::k_maccs_thresholds[row.first_threshold + t].count);
    caps.push_back(cap);
  }
  // The plan is built once from all rows and reused for each molecule. It is dereferenced in the
  // loop below, so a null plan has to end the test here.
  const auto plan = detail::make_maccs_matcher_plan(patterns, caps);
  ASSERT_NE(plan, nullptr) << "a key of the table is of a kind the matcher does not take";

  std::vector<std::string> molecules = {
      "[H]C([H])([H])C([H])([H])O[H]",  // hydrogens as atoms count towards H and neighbours
      "[H]N([H])CC[NH3+].[O-]C(=O)C",
      "C[N+](C)(C)CC(=O)[O-]",
      "c1ccc2cc3ccccc3cc2c1",
      "C1CC2CC3CC1CC(C2)C3",
      "C1CCCCCCCCCCCCC1",   // a 14-ring
      "C1CCCCCCCCCCCCCC1",  // a 15-ring is none of the 8- to 14-rings
      "OCCO.OCCN.NCCCN",
      "S1SSSSSSS1",
      "[2H]OC(Cl)(Br)I",
      "C12C3C4C1C5C2C3C45",
      "O=P(O)(O)OP(=O)(O)O",
      "[Si](C)(C)(C)O[Se]C#N",
  };
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  // Every 47th entry keeps the run short while spreading it over the whole file. With an empty
  // corpus the loop adds nothing and the hand-written molecules alone are checked.
  for (std::size_t i = 0; i < corpus.size(); i += 47) molecules.push_back(corpus[i]);
  std::size_t checked = 0;
  for (const std::string& text : molecules) {
    // Text that does not parse or sanitize is passed over, because this test compares two matchers
    // and not the reader. The valences and rings must be tested for presence before they are moved
    // out below.
    auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{});
    if (!parsed) continue;
    auto sanitized = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
    if (!sanitized || !sanitized->checked_valences || !sanitized->ring_info) continue;
    const SanitizedMolecule m{std::move(sanitized->topology), *std::move(sanitized->checked_valences),
                              *std::move(sanitized->ring_info)};
    const search::ValenceRowsView rows = search::ValenceRowsView::of(m.valence);
    const search::MatchTarget target = search::MatchTarget::of(m.topology, &m.rings, rows);
    auto prepared = search::prepare_match_target(m.topology, m.rings, rows);
    ASSERT_TRUE(prepared) << text;
    // One count per row, in the order the patterns were compiled. The matcher reports by its
    // return value whether it could answer for the molecule, so the counts are read only after
    // that check.
    std::vector<std::uint32_t> counts(patterns.size());
    ASSERT_TRUE(detail::match_maccs_rows(*plan, target, *prepared, counts)) << text;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      search::SubstructMatchParams params;
      // The search gets the same cap as the matcher, so both stop at the same number. With a cap
      // of 2 and five occurrences, each must report 2; without the cap the search would say 5.
      params.max_matches = caps[i];
      auto found = search::find_substruct_matches_generic(target, patterns[i], params, *prepared);
      ASSERT_TRUE(found) << text;
      EXPECT_EQ(counts[i], found->size()) << text << ": " << detail::k_maccs_key_rows[i].smarts;
    }
    ++checked;
  }
  // Thirteen is the number of hand-written molecules, so the bound can be met without the corpus,
  // and a run in which everything was skipped fails.
  EXPECT_GE(checked, 13u);
}

TEST(MaccsKeys, PublicVectorIsTheRawOneShifted) {
  const SanitizedMolecule m = test_support::sanitized("CC(=O)Nc1ccc(O)cc1.Cl");
  auto raw = maccs_raw_fingerprint(m.topology, nullptr, std::nullopt);  // rings and valences found here
  auto pub = maccs_fingerprint(m.topology, &m.rings, std::nullopt, 166);
  ASSERT_TRUE(raw && pub);
  EXPECT_EQ(pub->n_bits(), 166u);
  // The public vector covers raw bits 1 to 166, so raw bit 0 has no place in it. Equal totals
  // together with the bitwise comparison show that raw bit 0 is clear. Key 166 ends up at public
  // bit 165.
  EXPECT_EQ(raw->on_bit_count(), pub->on_bit_count());
  for (std::uint32_t j = 0; j < 166; ++j) EXPECT_EQ(pub->test(j), raw->test(j + 1)) << j;
}

TEST(MaccsKeys, Refusals) {
  const SanitizedMolecule m = test_support::sanitized("CC");
  // The public function takes the length as an argument but refuses these three, including 167,
  // the length of the raw vector.
  for (std::uint64_t n : {std::uint64_t{165}, std::uint64_t{167}, std::uint64_t{0}}) {
    auto r = maccs_fingerprint(m.topology, &m.rings, std::nullopt, n);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "UnsupportedOption");
  }
  // A molecule without atoms is a valid input: both functions return a blank vector of their usual
  // length, with no rings or valences supplied.
  const model::Topology empty;
  auto none = maccs_fingerprint(empty, nullptr, std::nullopt, 166);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->on_bit_count(), 0u);
  auto raw_none = maccs_raw_fingerprint(empty, nullptr, std::nullopt);
  ASSERT_TRUE(raw_none);
  EXPECT_EQ(raw_none->n_bits(), 167u);
  // An unknown hydrogen count leaves the molecule to the search, which reports the first test that
  // reads it, as it did before the one-pass matcher.
  const SanitizedMolecule ethanol = test_support::sanitized("CCO");
  core::ValenceRows unknown = ethanol.valence;
  unknown.implicit_hydrogens[0] = -1;
  auto unread = maccs_raw_fingerprint(ethanol.topology, &ethanol.rings, core::ValenceRowsView::of(unknown));
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().kind(), "Match");
  // Supplied ring information is used as supplied, even when never initialised.
  const core::SourceRingInfo uninitialised;
  // A null pointer would have the rings found for the call, but a pointer to uninitialised ring
  // information is taken at its word and ends in an error.
  auto context = maccs_raw_fingerprint(m.topology, &uninitialised, std::nullopt);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind(), "QueryContext");
}

TEST(PatternFingerprint, SizesAndSingleAtoms) {
  const SanitizedMolecule carbon = test_support::sanitized("C");
  auto zero = pattern_fingerprint(&carbon.topology, &carbon.rings, 0, false);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().kind(), "EmptyFingerprint");
  // This is 2 to the power 32, one more than an unsigned 32-bit size can hold. It must be refused
  // by a different error kind from zero, not cut down to zero.
  auto wide = pattern_fingerprint(&carbon.topology, &carbon.rings, 4294967296ull, false);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind(), "InvalidArguments");

  auto fp = pattern_fingerprint(&carbon.topology, &carbon.rings, 2048, false);
  ASSERT_TRUE(fp) << fp.error().message();
  // A lone carbon should give exactly two bits, one for the match itself and one that hashes its
  // atomic number 6. Were they to fold onto the same position, the two-element list expected below
  // would be wrong, hence the inequality check.
  const std::uint32_t count_bit = hash_combine32(14, 0xBEEF) % 2048;
  const std::uint32_t atom_bit = hash_combine32(13, 6) % 2048;
  EXPECT_NE(count_bit, atom_bit);
  // The set bits are listed in ascending order, so the expected pair is sorted with min and max.
  EXPECT_EQ(fp->on_bits(), (std::vector<std::uint32_t>{std::min(count_bit, atom_bit), std::max(count_bit, atom_bit)}));

  auto one = pattern_fingerprint(&carbon.topology, &carbon.rings, 1, false);
  // Any hash modulo 1 is 0, so both bits land on position 0.
  ASSERT_TRUE(one);
  EXPECT_EQ(one->on_bits(), (std::vector<std::uint32_t>{0}));
  const model::Topology empty;
  auto none = pattern_fingerprint(&empty, nullptr, 64, true);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->on_bit_count(), 0u);
}

TEST(PatternFingerprint, TautomericBitsOnlyAdd) {
  for (std::string_view smiles : {"Oc1ccccc1", "CC(=O)CC(C)=O", "C1CC2CCC1C2"}) {
    SCOPED_TRACE(smiles);
    const SanitizedMolecule m = test_support::sanitized(smiles);
    auto plain = pattern_fingerprint(&m.topology, &m.rings, 2048, false);
    auto tautomeric = pattern_fingerprint(&m.topology, &m.rings, 2048, true);
    ASSERT_TRUE(plain && tautomeric);
    // The tautomeric form must hold all the plain bits, so that a subset test against it still
    // succeeds, and at least one more, which shows that the option has an effect.
    for (std::uint32_t bit : plain->on_bits()) EXPECT_TRUE(tautomeric->test(bit));
    EXPECT_GT(tautomeric->on_bit_count(), plain->on_bit_count());
  }
}

TEST(PatternFingerprint, QueryGraphs) {
  // A query's bits are a subset of those of a molecule it matches.
  const SanitizedMolecule m = test_support::sanitized("OC(=O)c1ccccc1N");
  auto molecule = pattern_fingerprint(&m.topology, &m.rings, 2048, false);
  ASSERT_TRUE(molecule);
  for (std::string_view text : {"c1ccccc1", "C(=O)O", "[#7]c", "[O,N]~*", "c-[CX3](=O)[OX2H1]", "[#6]@[#6]"}) {
    SCOPED_TRACE(text);
    const model::QueryGraph q = smarts(text);
    auto fp = pattern_fingerprint(&q, nullptr, 2048, false);
    ASSERT_TRUE(fp) << fp.error().message();
    for (std::uint32_t bit : fp->on_bits()) EXPECT_TRUE(molecule->test(bit)) << bit;
  }
  // Only count bits for a pattern of wildcard atoms: one per match of patterns 1 and 13.
  const model::QueryGraph any = smarts("*~*");
  // The large size of 1048576 bits makes it unlikely that two hashes share a position. The bound
  // is still only an upper one, since a collision could lower the count but never raise it.
  auto counts = pattern_fingerprint(&any, nullptr, 1u << 20, false);
  ASSERT_TRUE(counts);
  EXPECT_LE(counts->on_bit_count(), 4u);
  // A bare atomic number contributes its number to the atom hash.
  const model::QueryGraph nitrogen = smarts("[#7]");
  // The same hash as for the lone carbon in the test above, with atomic number 7 in place of 6.
  auto n = pattern_fingerprint(&nitrogen, nullptr, 2048, false);
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->test(hash_combine32(13, 7) % 2048));
}

// A failed call also yields an empty list, but its failure is recorded first, so a test that
// expects no bits cannot pass because of an error.
std::vector<std::uint32_t> query_path_bits(std::string_view text, const TopologicalFingerprintParams& params) {
  auto r = topological_fingerprint(smarts(text), params, {});
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
  return r ? r->fingerprint.on_bits() : std::vector<std::uint32_t>{};
}

TEST(PathFingerprint, QueryGraphs) {
  // With bond orders left out of the hash, the comparisons with ethane depend only on the atoms
  // and on which bonds take part.
  TopologicalFingerprintParams no_orders;
  no_orders.use_bond_order = false;
  auto ethane = topological_fingerprint(test_support::topology_of("CC"), no_orders, {});
  ASSERT_TRUE(ethane);
  // A plain query hashes its atom records as a molecule's atoms.
  EXPECT_EQ(query_path_bits("CC", no_orders), ethane->fingerprint.on_bits());
  // A path through a complex atom or bond takes no part; a single-or-aromatic bond is no query.
  EXPECT_EQ(query_path_bits("CC[O,N]", no_orders), ethane->fingerprint.on_bits());
  EXPECT_EQ(query_path_bits("C-,:C", no_orders), ethane->fingerprint.on_bits());
  // The negated bond is a complex query and the graph's only bond, so no path is left to hash. In
  // the next case it is the atoms at both ends that rule the path out.
  EXPECT_TRUE(query_path_bits("C!-C", no_orders).empty());
  EXPECT_TRUE(query_path_bits("[C,N][O,S]", {}).empty());

  // Asking for the tables must not change the bits: the same query without them gives the same
  // list. The atom table has one row for each of the three atoms.
  auto tables = topological_fingerprint(smarts("CCO"), {}, {true, true});
  ASSERT_TRUE(tables);
  ASSERT_TRUE(tables->atom_bits && tables->bit_info);
  EXPECT_EQ(tables->atom_bits->size(), 3u);
  EXPECT_EQ(tables->fingerprint.on_bits(), query_path_bits("CCO", {}));

  // The parameters are judged against the query's atoms before the graph itself.
  model::QueryGraph broken = smarts("CCO");
  // The query has atoms 0 to 2, so this bond now ends at an atom that does not exist. The first
  // call below also passes two invariants for three atoms, and its message shows which check runs
  // first; the second, with default parameters, gets as far as the graph check.
  broken.bonds[1].bond.end = AtomId{7};
  TopologicalFingerprintParams short_invariants;
  short_invariants.atom_invariants = std::vector<std::uint32_t>{1, 2};
  auto refused = topological_fingerprint(broken, short_invariants, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "bad atomInvariants size");
  auto invalid = topological_fingerprint(broken, {}, {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind(), "Query");
}

// One match is enough to answer, so the search stops there. A search that fails counts as no
// match, and the caller then skips that query instead of failing.
bool matches(const SanitizedMolecule& m, const model::QueryGraph& query) {
  const search::ValenceRowsView rows = search::ValenceRowsView::of(m.valence);
  const auto target = search::MatchTarget::of(m.topology, &m.rings, rows);
  const auto prepared = search::PreparedTarget::borrowing(m.topology.adjacency(), &m.rings, rows);
  search::SubstructMatchParams params;
  params.max_matches = 1;
  auto found = search::find_substruct_matches(target, query, params, prepared);
  return found && !found->empty();
}

// Screening soundness: a query's pattern and layered bits are set in every molecule it matches.
TEST(ScreeningFingerprints, QueryBitsAreSetInEveryMatchingMolecule) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared ChEMBL corpus not present");
  const std::string_view fragments[] = {"c1ccccc1",    "C(=O)O",    "[#7]",    "C=O",       "[OH]",
                                        "c1ccncc1",    "[#6]-[#7]", "[R]",     "*~*~*",     "C(=O)N",
                                        "[F,Cl,Br,I]", "[$(C=O)]",  "c:n",     "[#6]@[#6]", "S(=O)(=O)",
                                        "[NX3;H2]",    "C1CCCCC1",  "[a]-[a]", "[!#6]",     "C#N"};
  // The fragments are parsed once, before the loop. The query list built for each molecule points
  // into this vector, so it must not grow after that.
  std::vector<model::QueryGraph> table;
  for (std::string_view f : fragments) table.push_back(smarts(f));
  std::size_t checked = 0;
  for (std::size_t i = 0; i < corpus.size(); i += 47) {
    auto parsed = smiles::parse_smiles(corpus[i], smiles::SmilesParseParams{});
    if (!parsed) continue;
    auto sanitized = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
    if (!sanitized || !sanitized->checked_valences || !sanitized->ring_info) continue;
    const SanitizedMolecule m{std::move(sanitized->topology), *std::move(sanitized->checked_valences),
                              *std::move(sanitized->ring_info)};
    auto pattern = pattern_fingerprint(&m.topology, &m.rings, 2048, false);
    auto layered = layered_fingerprint(m.topology, &m.rings, LayeredFingerprintParams{});
    ASSERT_TRUE(pattern && layered) << corpus[i];
    // Holds pointers only: the first goes to the molecule's own text read as SMARTS, if that
    // parses, and the rest to the shared table. In a failure message query 0 is then the molecule
    // itself and fragment f is query f + 1.
    std::vector<const model::QueryGraph*> queries;
    auto own = search::parse_smarts(corpus[i]);
    if (own) queries.push_back(&*own);
    for (const model::QueryGraph& q : table) queries.push_back(&q);
    for (std::size_t k = 0; k < queries.size(); ++k) {
      const model::QueryGraph* q = queries[k];
      // The subset rule is promised only for a query that matches, so the other pairs say nothing
      // and are not counted.
      if (!matches(m, *q)) continue;
      auto qp = pattern_fingerprint(q, nullptr, 2048, false);
      auto ql = layered_query_fingerprint(*q, LayeredFingerprintParams{});
      ASSERT_TRUE(qp && ql) << corpus[i];
      ++checked;
      // All the missing bits of the pair are gathered into one message. ADD_FAILURE does not stop
      // the test, so the return keeps a broken hash from reporting thousands of pairs.
      std::string missing;
      for (std::uint32_t bit : qp->on_bits())
        if (!pattern->test(bit)) missing += " pattern " + std::to_string(bit);
      for (std::uint32_t bit : ql->fingerprint.on_bits())
        if (!layered->fingerprint.test(bit)) missing += " layered " + std::to_string(bit);
      if (!missing.empty()) {
        ADD_FAILURE() << "query " << k << " of " << corpus[i] << " misses" << missing;
        return;
      }
    }
  }
  // If hardly any query matched, the loop would pass without testing much; this bound demands
  // enough matching pairs for the result to mean something.
  EXPECT_GT(checked, 1000u);
}

TEST(ScreeningFingerprints, LayeredQueryLayers) {
  // An Or atom leaves only the layers of topology and bond orders to paths through it.
  const model::QueryGraph plain = smarts("CCO");
  const model::QueryGraph either = smarts("CC[O,N]");
  LayeredFingerprintParams atom_layers;
  // Bit 2 of the mask selects layer 3 alone. Of the paths C-C, C-O and C-C-O in the plain query,
  // only C-C avoids the Or atom in the other one, so that query must set fewer bits.
  atom_layers.layers = 0x04;
  auto a = layered_query_fingerprint(plain, atom_layers);
  auto b = layered_query_fingerprint(either, atom_layers);
  ASSERT_TRUE(a && b);
  EXPECT_GT(a->fingerprint.on_bit_count(), b->fingerprint.on_bit_count());
  LayeredFingerprintParams order_layers;
  // Only layer 2 is on, and each query has a single one-bond path, so the count is 1 if the bond
  // keeps the layer and 0 if it does not.
  order_layers.layers = 0x02;
  auto c = layered_query_fingerprint(smarts("C-,:C"), order_layers);  // single or aromatic keeps layer 2
  auto d = layered_query_fingerprint(smarts("C-&@C"), order_layers);  // an And of two bond tests does not
  ASSERT_TRUE(c && d);
  EXPECT_EQ(c->fingerprint.on_bit_count(), 1u);
  EXPECT_EQ(d->fingerprint.on_bit_count(), 0u);
}

}  // namespace
}  // namespace quillmere::fingerprints
