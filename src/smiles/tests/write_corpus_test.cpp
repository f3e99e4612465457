// SMILES writer properties over a fixture set, the stereo corpus and the shared ChEMBL file: random
// texts of a molecule read back to one canonical text, the canonical text is a fixed point, and
// reading what was written keeps atoms, bonds, charges, hydrogens, chirality and cis/trans.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/round_trip.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "quillmere/test_support/stereo_corpus.hpp"

namespace quillmere::smiles {
namespace {

using test_support::canonical;
using test_support::compare_through_order;
using test_support::read;

std::vector<std::string> fixture_lines() {
  std::vector<std::string> lines;
  std::ifstream in(test_support::source_dir() / "src/smiles/tests/cases/writer_fixtures.smi");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The fixtures alone, then every fixture joined with the next and with its own copy, so that
// fragment ordering and ranking across fragments are exercised too.
std::vector<std::string> fixture_set() {
  const std::vector<std::string> base = fixture_lines();
  std::vector<std::string> all = base;
  for (std::size_t i = 0; i < base.size(); ++i) {
    all.push_back(base[i] + "." + base[(i + 1) % base.size()]);
    all.push_back(base[i] + "." + base[i]);
  }
  return all;
}

// The first problem with one molecule, or empty.
std::string check_molecule(const std::string& text, std::uint32_t seed, std::uint32_t random_count) {
  std::string why;
  auto m = read(text, &why);
  if (!m) return "read: " + why;
  model::PropertyStore props;
  auto out = write_smiles(core::MoleculeRef{m->topology, props}, {});
  if (!out) return "write: " + out.error().message();
  const std::string& c = out->smiles;
  auto again = read(c, &why);
  if (!again) return "re-read " + c + ": " + why;
  if (std::string diff = compare_through_order(m->topology, again->topology, out->atom_output_order); !diff.empty()) {
    return "round trip " + c + ": " + diff;
  }
  auto c2 = canonical(again->topology, &why);
  if (!c2) return "rewrite: " + why;
  if (*c2 != c) return "not a fixed point: " + c + " then " + *c2;
  auto randoms = write_random_smiles(core::MoleculeRef{m->topology, props}, random_count, seed, {});
  if (!randoms) return "random: " + randoms.error().message();
  for (const std::string& r : *randoms) {
    auto rm = read(r, &why);
    if (!rm) return "random re-read " + r + ": " + why;
    auto rc = canonical(rm->topology, &why);
    if (!rc) return "random canonical: " + why;
    if (*rc != c) return "random " + r + " gives " + *rc + ", not " + c;
  }
  return {};
}

TEST(SmilesWriteCorpus, FixturesAreCanonicalAndRoundTrip) {
  const std::vector<std::string> set = fixture_set();
  ASSERT_GT(set.size(), 400u);
  const std::uint32_t seed = 20261216;
  for (std::size_t i = 0; i < set.size(); ++i) {
    const std::string problem = check_molecule(set[i], seed + static_cast<std::uint32_t>(i), 10);
    EXPECT_EQ(problem, "") << set[i] << " (seed " << seed + i << ")";
  }
}

// The stereo corpus, read as molecules are read (finished by the parser, stereo perceived): the
// canonical text reads back to the configuration written and to itself, and seven random
// traversals read back to the same configuration and the same canonical text.
TEST(SmilesWriteCorpus, StereoCorpusKeepsEveryConfiguration) {
  const auto& corpus = test_support::stereo_corpus();
  ASSERT_GT(corpus.size(), 300u);
  const auto finished = [](const std::string& text) {
    auto r = parse_smiles(text, SmilesParseParams{}, true);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
    return r ? *std::move(r) : ParsedMolecule{};
  };
  const auto written = [](const ParsedMolecule& m, RandomState* random) {
    auto out = write_smiles(core::MoleculeRef{m.topology, m.props}, {}, false, random);
    EXPECT_TRUE(out) << out.error().message();
    return out ? *std::move(out) : SmilesWriterOutput{};
  };
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const test_support::StereoCorpusEntry& e = corpus[i];
    SCOPED_TRACE(e.id + " " + e.smiles);
    const ParsedMolecule m = finished(e.smiles);
    const SmilesWriterOutput canonical_out = written(m, nullptr);
    const ParsedMolecule again = finished(canonical_out.smiles);
    EXPECT_EQ(compare_through_order(m.topology, again.topology, canonical_out.atom_output_order), "")
        << canonical_out.smiles;
    EXPECT_EQ(written(again, nullptr).smiles, canonical_out.smiles);
    for (std::uint32_t k = 1; k <= 7; ++k) {
      RandomState state{static_cast<std::uint32_t>(i) * 31u + k};
      const SmilesWriterOutput out = written(m, &state);
      const ParsedMolecule spelt = finished(out.smiles);
      EXPECT_EQ(compare_through_order(m.topology, spelt.topology, out.atom_output_order), "") << out.smiles;
      EXPECT_EQ(written(spelt, nullptr).smiles, canonical_out.smiles) << out.smiles;
    }
  }
}

TEST(SmilesWriteCorpus, ChemblMoleculesAreCanonicalAndRoundTrip) {
  const auto path = test_support::chembl_corpus_path(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(path.empty(), "shared data folder not found beside the repository");
  const auto lines = test_support::read_gzip_lines(path);
  ASSERT_GT(lines.size(), 47000u);
  const std::uint32_t seed = 4242;
  std::size_t failures = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string smiles = lines[i].substr(0, lines[i].find(' '));
    const std::string problem = check_molecule(smiles, seed + static_cast<std::uint32_t>(i), 2);
    if (!problem.empty() && ++failures <= 10) {
      ADD_FAILURE() << smiles << " (seed " << seed + i << "): " << problem;
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace quillmere::smiles
