// Path and layered fingerprints and the molecular hash of Molecules: what each reads from the
// cached state, and invariance under atom renumbering over the shared corpus.
#include <gtest/gtest.h>

#include <string_view>

#include <algorithm>

#include "quillmere/core/ranking/cip_ranks.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::facade {
namespace {

namespace fp = fingerprints;

// Checks that path, linear and layered fingerprints and the molecular hash depend on the molecule
// and not on how its atoms are numbered. Small cases pin down the hash where ranks tie, where
// prepared state is missing and where ranks are supplied by the caller. The corpus test gathers
// the four results of a molecule with pf_forms and compares them with those of its random
// respellings.
Molecule pf_molecule(std::string_view smiles, bool sanitize = true) {
  SmilesParseParams p;
  p.sanitize = sanitize;
  p.remove_hydrogens = sanitize;
  auto m = molecule_from_smiles(smiles, p);
  EXPECT_TRUE(m) << smiles << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// In the first pair the terminal carbon is atom 0 in one spelling and atom 1 in the other, so
// breaking a tie by atom index could give two hashes.
TEST(MolecularHashOps, TiedRanksDoNotFollowTheNumbering) {
  // Two spellings of one molecule whose ranks tie atoms that differ: the ring CH2 between two
  // exocyclic methylenes ties with their terminal carbons; the ranks ignore the charge of an
  // imidazolide's ring.
  const std::pair<std::string_view, std::string_view> spellings[] = {
      {"C=C1CC(=C)CNC1", "C(=C)1CNCC(=C)C1"},
      {"C=C1CC(=C)CNC1", "C1NCC(=C)CC1=C"},
      {"[n-]1ccnc1", "c1c[n-]cn1"},
  };
  for (const auto& [a, b] : spellings)
    EXPECT_EQ(*molecular_hash(pf_molecule(a)), *molecular_hash(pf_molecule(b))) << a << " " << b;
}

TEST(MolecularHashOps, CachedStateAndFailures) {
  const Molecule ring = pf_molecule("C1CC1O");
  const Molecule bare = pf_molecule("C1CC1O", false);
  auto ranked = molecular_hash(ring);
  ASSERT_TRUE(ranked) << ranked.error().message();
  auto missing = molecular_hash(bare);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "CIP ranking requires a prepared valence assignment");
  // Rings are found for the call when the molecule holds none, so the cache does not show.
  const std::vector<std::uint32_t> ranks{3, 1, 2, 0};
  // One rank per heavy atom in SMILES order, the oxygen last with rank 0, all distinct. Supplying
  // them skips the CIP ranking, the step that needs valences, so the unsanitized molecule can be
  // hashed too.
  EXPECT_EQ(*molecular_hash_with_ranks(ring, ranks), *molecular_hash_with_ranks(bare, ranks));
  auto empty = molecular_hash(pf_molecule(""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "cannot hash an empty molecule");
}

struct PathForms {
  std::vector<std::uint32_t> path_bits, linear_bits, layered_bits;
  std::uint64_t hash = 0;
  // Equality includes this flag. Two failed records compare equal, so the corpus test checks the
  // reference for failure on its own.
  bool failed = false;
  friend bool operator==(const PathForms&, const PathForms&) = default;
};

PathForms pf_forms(const Molecule& m) {
  PathForms f;
  fp::TopologicalFingerprintParams linear;
  linear.branched_paths = false;
  auto path = topological_fingerprint(m, {}, {});
  auto lin = topological_fingerprint(m, linear, {});
  auto layered = layered_fingerprint(m, {});
  auto hash = molecular_hash(m);
  // One failure discards all four results, leaving the other fields at their initial values.
  if (!path || !lin || !layered || !hash) {
    f.failed = true;
    return f;
  }
  f.path_bits = path->fingerprint.on_bits();
  f.linear_bits = lin->fingerprint.on_bits();
  f.layered_bits = layered->fingerprint.on_bits();
  f.hash = *hash;
  return f;
}

TEST(PathFingerprintOps, SameForEveryAtomOrder) {
  const auto path = test_support::chembl_corpus_path(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(path.empty(), "shared data folder not found beside the repository");
  const auto lines = test_support::read_gzip_lines(path);
  std::size_t checked = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < lines.size(); i += 10) {
    // The SMILES is the text before the first space; without a space, find gives npos and substr
    // keeps the whole line.
    const std::string smiles = lines[i].substr(0, lines[i].find(' '));
    auto m = molecule_from_smiles(smiles, {});
    if (!m) continue;  // the corpus's impossible valences
    const PathForms reference = pf_forms(*m);
    EXPECT_FALSE(reference.failed) << smiles;
    // The line index is the seed, so a reported difference can be reproduced.
    auto orders = molecule_to_random_smiles(*m, 3, static_cast<std::uint32_t>(i));
    ASSERT_TRUE(orders) << smiles;
    ++checked;
    for (const std::string& text : *orders) {
      auto renumbered = molecule_from_smiles(text, {});
      ASSERT_TRUE(renumbered) << text;
      const PathForms other = pf_forms(*renumbered);
      // A respelling whose forms fail also counts as differing, because its flag differs from that
      // of a good reference.
      if (other != reference) {
        // The break below counts a molecule at most once, however many of its spellings differ.
        // Only the first ten are printed, but the total goes on.
        if (++differing <= 10)
          ADD_FAILURE() << smiles << " and " << text
                        << " differ:" << (other.path_bits != reference.path_bits ? " path" : "")
                        << (other.linear_bits != reference.linear_bits ? " linear" : "")
                        << (other.layered_bits != reference.layered_bits ? " layered" : "")
                        << (other.hash != reference.hash ? " hash" : "");
        break;
      }
    }
  }
  // Keeps the test from passing on too little data: with one line in ten read, more than 4600
  // checks need at least 46001 lines.
  EXPECT_GT(checked, 4600u);
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace quillmere::facade
