// Morgan fingerprints of Molecules: preparation and argument failures, the connectivity
// invariants, chirality, the additional output, and invariance under atom renumbering.
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"
#include "quillmere/fingerprints/morgan.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::facade {
namespace {

using fingerprints::FingerprintAdditionalOutput;
using fingerprints::MorganFingerprintParams;

Molecule molecule_of(std::string_view smiles, bool sanitize = true, bool remove_hydrogens = true) {
  SmilesParseParams p;
  p.sanitize = sanitize;
  p.remove_hydrogens = remove_hydrogens;
  auto m = molecule_from_smiles(smiles, p);
  EXPECT_TRUE(m) << smiles << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

std::vector<std::uint32_t> bits(const Molecule& m, const MorganFingerprintParams& p = {}) {
  auto fp = morgan_fingerprint_from_params(m, p, nullptr);
  EXPECT_TRUE(fp) << (fp ? "" : fp.error().message());
  return fp ? fp->on_bits() : std::vector<std::uint32_t>{};
}

std::map<std::uint64_t, std::int32_t> counts(const Molecule& m, const MorganFingerprintParams& p = {}) {
  auto fp = morgan_sparse_count_fingerprint_from_params(m, p, nullptr);
  EXPECT_TRUE(fp) << (fp ? "" : fp.error().message());
  return fp ? fp->counts() : std::map<std::uint64_t, std::int32_t>{};
}

// The message of every one of the four kinds, which must agree.
std::string failure_of(const Molecule& m, const MorganFingerprintParams& p) {
  auto dense = morgan_fingerprint_from_params(m, p, nullptr);
  auto count = morgan_count_fingerprint_from_params(m, p, nullptr);
  auto sparse = morgan_sparse_fingerprint_from_params(m, p, nullptr);
  auto sparse_count = morgan_sparse_count_fingerprint_from_params(m, p, nullptr);
  if (dense || count || sparse || sparse_count) return "a kind succeeded";
  const std::string text = dense.error().message();
  if (count.error().message() != text || sparse.error().message() != text || sparse_count.error().message() != text)
    return "the kinds disagree";
  return text;
}

TEST(MorganFromParams, Failures) {
  struct FailureCase {
    std::string_view what;
    bool prepared;
    bool count_simulation;
    std::vector<std::uint32_t> bounds;
    std::uint32_t bits_per_feature;
    std::string_view message;
  };
  const FailureCase cases[] = {
      {"unprepared molecule",
       false,
       false,
       {1, 2, 4, 8},
       0,
       "Morgan preparation failed: Fingerprint preparation requires a valid prepared valence assignment"},
      {"simulation without bounds",
       true,
       true,
       {},
       1,
       "Morgan generation failed: Morgan fingerprint error: pre-condition violation: bad count bounds provided"},
      {"no bits per feature",
       true,
       false,
       {1, 2},
       0,
       "Morgan generation failed: Morgan fingerprint error: pre-condition violation: numBitsPerFeature must be >0"},
      {"missing bounds reported first",
       true,
       true,
       {},
       0,
       "Morgan generation failed: Morgan fingerprint error: pre-condition violation: bad count bounds provided"},
      {"no bits per feature without bounds",
       true,
       false,
       {},
       0,
       "Morgan generation failed: Morgan fingerprint error: pre-condition violation: numBitsPerFeature must be >0"},
  };
  const Molecule prepared = molecule_of("CCO");
  const Molecule unprepared = molecule_of("[H]OCC", false, false);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    MorganFingerprintParams p;
    p.generator.count_simulation = c.count_simulation;
    p.generator.count_bounds = c.bounds;
    p.generator.bits_per_feature = c.bits_per_feature;
    EXPECT_EQ(failure_of(c.prepared ? prepared : unprepared, p), c.message);
  }
  // The preparation failure keeps its own error as the cause.
  auto e = morgan_fingerprint_from_params(unprepared, {}, nullptr).error();
  ASSERT_NE(e.get_if<errors::MorganReadError::Preparation>(), nullptr);
  EXPECT_EQ(e.source().message(), "Fingerprint preparation requires a valid prepared valence assignment");
  // Without simulation an empty bound list is no error.
  MorganFingerprintParams p;
  p.generator.count_bounds.clear();
  EXPECT_EQ(bits(prepared, p), bits(prepared));
}

TEST(MorganFromParams, RingsFoundWhenNotCached) {
  const Molecule m = molecule_of("c1ccccc1C1CC1");
  DerivedCache cache = m.derived_cache().clone();
  cache.invalidate(k_state_rings);
  auto without = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                             std::make_shared<const DerivedCache>(std::move(cache)));
  ASSERT_TRUE(without);
  EXPECT_EQ(counts(*without), counts(m));
}

TEST(MorganFromParams, ConnectivityInvariants) {
  struct InvariantCase {
    std::string_view what;
    std::string_view left, right;
    bool equal;
  };
  const InvariantCase cases[] = {
      {"a hydrogen neighbour counts as one bond and one hydrogen", "[H]O", "O", true},
      // The mass difference is truncated toward zero: 13C (13.003 against 12.011) is carbon.
      {"carbon 12", "[12CH4]", "C", true},
      {"carbon 13", "[13CH4]", "C", true},
      {"carbon 14", "[14CH4]", "C", false},
      {"oxygen 18", "[18OH2]", "O", false},
      {"charge", "[NH4+]", "N", false},
      {"ring membership", "C1CCCCC1", "CCCCCC", false},
  };
  for (const InvariantCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Hydrogens stay as written, so the explicit hydrogen atom of the first case is an atom.
    const Molecule left = molecule_of(c.left, true, false);
    const Molecule right = molecule_of(c.right, true, false);
    MorganFingerprintParams radius0;
    radius0.generator.radius = 0;
    const auto heavy_id = [&](const Molecule& m) {
      // The id of the first atom that is not hydrogen.
      FingerprintAdditionalOutput out;
      out.atom_to_bits.emplace();
      EXPECT_TRUE(morgan_sparse_count_fingerprint_from_params(m, radius0, &out));
      for (const model::Atom& a : m.topology().atoms())
        if (a.element.atomic_number() != 1) return (*out.atom_to_bits)[index(a.id)].at(0);
      return std::uint64_t{0};
    };
    EXPECT_EQ(heavy_id(left) == heavy_id(right), c.equal);
  }
  // Without ring membership, a ring and a chain atom of the same kind agree at radius 0.
  MorganFingerprintParams plain;
  plain.generator.radius = 0;
  plain.generator.include_ring_membership = false;
  const auto ring = counts(molecule_of("C1CCCCC1"), plain);
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_TRUE(counts(molecule_of("CCC"), plain).contains(ring.begin()->first));
}

TEST(MorganFromParams, Chirality) {
  const Molecule r = molecule_of("C[C@H](N)O");
  const Molecule s = molecule_of("C[C@@H](N)O");
  MorganFingerprintParams chiral;
  chiral.generator.include_chirality = true;
  EXPECT_EQ(counts(r), counts(s));
  EXPECT_NE(counts(r, chiral), counts(s, chiral));

  // A molecule whose stereo was never perceived is perceived on a copy: with the marker and the
  // labels removed, it gives the same chirality-aware fingerprint.
  auto properties = std::make_shared<PropertiesBlock>(r.properties().clone());
  ASSERT_TRUE(properties->props.remove("_StereochemDone"));
  Topology topology = r.topology().clone();
  test_support::edit_rows(topology, [&](model::TopologyEdit& rows) {
    for (model::Atom& a : rows.atoms()) ASSERT_TRUE(a.properties.props.remove("_CIPCode"));
  });
  auto unperceived = Molecule::from_state_blocks(std::make_shared<const Topology>(std::move(topology)),
                                                 r.blocks().coordinates, properties, r.blocks().derived_cache);
  ASSERT_TRUE(unperceived) << unperceived.error().message();
  EXPECT_EQ(counts(*unperceived, chiral), counts(r, chiral));
  EXPECT_EQ((*unperceived).properties().props.get("_StereochemDone"), nullptr);  // the molecule is only read
}

TEST(MorganFromParams, AdditionalOutput) {
  MorganFingerprintParams p;
  p.generator.radius = 2;
  FingerprintAdditionalOutput out;
  out.atom_counts.emplace();
  out.atom_to_bits.emplace();
  out.bit_info_map.emplace();
  out.atoms_per_bit.emplace();
  const Molecule big = molecule_of("c1ccccc1CCCCOCCN");
  auto first = morgan_fingerprint_from_params(big, p, &out);
  ASSERT_TRUE(first);
  const Molecule chain = molecule_of("CCCCC");
  auto fp = morgan_fingerprint_from_params(chain, p, &out);
  ASSERT_TRUE(fp);
  EXPECT_EQ(*fp, *morgan_fingerprint_from_params(chain, p, nullptr));  // recording changes no bit
  EXPECT_EQ(out.atom_counts->size(), 5u);
  EXPECT_EQ(out.atom_to_bits->size(), 5u);
  // Every bit of the maps is a bit of this run, the atoms per bit included.
  const auto on = fp->on_bits();
  for (const auto& [bit, entries] : *out.atoms_per_bit) EXPECT_TRUE(std::ranges::binary_search(on, bit)) << bit;
  EXPECT_EQ(out.atoms_per_bit->size(), out.bit_info_map->size());
  // The centre of the chain at radius 2 covers the whole chain: centre first, then in index order.
  bool found = false;
  for (const auto& [bit, entries] : *out.bit_info_map) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (entries[k] == std::pair<std::uint32_t, std::uint32_t>{2, 2}) {
        EXPECT_EQ(out.atoms_per_bit->at(bit)[k], (std::vector<std::int32_t>{2, 0, 1, 3, 4}));
        found = true;
      }
    }
  }
  EXPECT_TRUE(found);
}

// One molecule of the corpus dense enough in bonds to take the sorted-list store, beside a
// copy of a small one: the small part must count exactly as it does alone.
TEST(MorganFromParams, LargeMoleculesCountLikeSmallOnes) {
  const std::string small = "CC(=O)Nc1ccc(O)cc1C1CC1";
  const std::string chain(5000, 'C');
  const std::string shorter(4000, 'C');
  auto joined = counts(molecule_of(small + "." + chain));
  auto parts = counts(molecule_of(small));
  for (const auto& [id, c] : counts(molecule_of(chain))) parts[id] += c;
  EXPECT_EQ(joined, parts);
  // 5000 carbons against 4000 (fewer bonds than the list store needs): each id is an end
  // environment, counted alike, or an inner one, counted 1000 times more.
  const auto longer = counts(molecule_of(chain));
  const auto fewer = counts(molecule_of(shorter));
  ASSERT_EQ(longer.size(), fewer.size());
  for (const auto& [id, c] : longer) {
    ASSERT_TRUE(fewer.contains(id));
    const std::int32_t d = c - fewer.at(id);
    EXPECT_TRUE(d == 0 || d == 1000) << id << ": " << d;
  }
}

TEST(MorganFromParams, SameForEveryAtomOrder) {
  const auto path = test_support::chembl_corpus_path(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(path.empty(), "shared data folder not found beside the repository");
  const auto lines = test_support::read_gzip_lines(path);
  ASSERT_GT(lines.size(), 47000u);
  MorganFingerprintParams chiral;
  chiral.generator.include_chirality = true;
  MorganFingerprintParams simulated;
  simulated.generator.count_simulation = true;
  const MorganFingerprintParams* configurations[] = {nullptr, &chiral, &simulated};
  const auto both = [](const Molecule& m, const MorganFingerprintParams& p) {
    auto dense = morgan_fingerprint_from_params(m, p, nullptr);
    auto count = morgan_count_fingerprint_from_params(m, p, nullptr);
    return std::pair{dense ? dense->on_bits() : std::vector<std::uint32_t>{},
                     count ? count->counts() : std::map<std::uint32_t, std::int32_t>{}};
  };
  const MorganFingerprintParams defaults;
  std::size_t checked = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < lines.size(); i += 10) {
    const std::string smiles = lines[i].substr(0, lines[i].find(' '));
    auto m = molecule_from_smiles(smiles, {});
    if (!m) continue;  // the corpus's impossible valences
    auto orders = molecule_to_random_smiles(*m, 3, static_cast<std::uint32_t>(i));
    ASSERT_TRUE(orders) << smiles;
    ++checked;
    for (const std::string& text : *orders) {
      auto renumbered = molecule_from_smiles(text, {});
      ASSERT_TRUE(renumbered) << text;
      for (const MorganFingerprintParams* p : configurations) {
        const MorganFingerprintParams& params = p ? *p : defaults;
        if (both(*m, params) != both(*renumbered, params)) {
          if (++differing <= 10) ADD_FAILURE() << smiles << " and " << text << " differ";
          break;
        }
      }
    }
  }
  EXPECT_GT(checked, 4600u);
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace quillmere::facade
