// Stereoisomer counting and enumeration: error texts, the generator against Python's own draws,
// the default seed, flippers, pattern order, groups, uniqueness, sampling and failing providers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/errors/error_ref.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/stereoisomers/stereoisomers.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::stereoisomers {
namespace {

using types::ChiralTag;

/// The finished molecule of a SMILES text (sanitized, stereo perceived); empty on failure.
model::Topology finished_topology(std::string_view smiles) {
  auto m = smiles::parse_smiles(smiles, smiles::SmilesParseParams{}, true);
  EXPECT_TRUE(m) << smiles << ": " << (m ? "" : m.error().message());
  if (!m) return {};
  return std::move(m->topology);
}
using SiE = StereoisomerError;

TEST(StereoisomerError, MessagesAndSources) {
  struct Case {
    SiE error;
    std::string_view message;
    bool has_source;
  };
  const Case cases[] = {
      {SiE::InvalidFlipperAtom{.atom = 12}, "stereo flipper atom index 12 is outside the topology", false},
      {SiE::InvalidFlipperBond{.bond = 7}, "stereo flipper bond index 7 is outside the topology", false},
      {SiE::BondProperty{errors::BondPropertyError{errors::BondPropertyError::StereoAtomsRequired{}}},
       "CIS/TRANS bond stereo requires two reference atoms", false},
      {SiE::RandomBitsSource{.bit_count = 70, .message = ""}, "random bit source failed for 70 centers: ", false},
      {SiE::RandomBitsSource{.bit_count = 3, .message = "KeyError: 'x'"},
       "random bit source failed for 3 centers: KeyError: 'x'", false},
      {SiE::RandomSourcePoisoned{errors::PoisonError{}},
       "stereoisomer random provider lock poisoned: poisoned lock: another task failed inside", true},
      {SiE::EmbeddingCoordinates{}, "successful embedding did not return the required heavy-atom coordinate rows",
       false},
      {SiE::MoleculeProperty{errors::MoleculePropertyError{errors::MoleculePropertyError::EmptyKey{}}},
       "property key must not be empty", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(static_cast<bool>(errors::ErrorRef::of(c.error).source()), c.has_source);
  }
  // A wrapped stage error shows its own text, unprefixed, and is not its own cause.
  const errors::ValenceError inner{
      errors::ValenceError::InvalidTopology{errors::TopologyError{errors::TopologyError::AdjacencyMismatch{}}}};
  const SiE wrapped = SiE::Valence{errors::Box<errors::ValenceError>(inner)};
  EXPECT_EQ(wrapped.message(), inner.message());
}

TEST(StereoisomerRandom, DrawsWhatPythonDraws) {
  // random.Random(seed).getrandbits(n), twice, as printed by the interpreter.
  struct Case {
    BigInt seed;
    std::uint64_t bits;
    std::string_view first, second;
  };
  const Case cases[] = {
      {{false, {}}, 32, "3626764237", "1654615998"},
      {{false, {5}}, 33, "2675342405", "3185950873"},
      {{true, {5}}, 7, "79", "32"},
      {{false, {1, 1}}, 70, "864360060578121440405", "1056089508660120482905"},  // 2^64 + 1
      {{false, {0, 68719476736}}, 1, "1", "0"},                                  // 2^100
      {{false, {7}}, 64, "17485029721327973432", "7283207964119141687"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(big_decimal(c.seed));
    Mt19937 g = mt19937_seed_from_integer(c.seed.magnitude);
    EXPECT_EQ(big_decimal(getrandbits(g, c.bits)), c.first);
    EXPECT_EQ(big_decimal(getrandbits(g, c.bits)), c.second);
  }
  EXPECT_EQ(big_decimal(BigInt{true, {5}}), "-5");
  EXPECT_EQ(big_decimal(big_power_of_two(100)), "1267650600228229401496703205376");
  EXPECT_EQ(StereoisomerRandomSource::integer_seed(BigInt{true, {5}}).debug_text(), "IntegerSeed(-5)");
}

TEST(StereoisomerRandom, SeedHashIsPythonsTupleHash) {
  EXPECT_EQ(molecule_seed_hash(model::Topology{}), 5740354900026072187);
  // hash(((1, 6), (1, 6), (2, 8))): ethanol's atoms as (degree, atomic number).
  EXPECT_EQ(molecule_seed_hash(finished_topology("CCO")), molecule_seed_hash(finished_topology("OCC")));
  EXPECT_EQ(molecule_seed_hash(finished_topology("COC")), -776658703994543445);
}

TEST(StereoisomerCount, CountsFlippers) {
  struct Case {
    std::string_view smiles;
    bool only_unassigned, only_stereo_groups;
    std::string_view count;
  };
  const Case cases[] = {
      {"CCO", true, false, "1"},
      {"CC(O)C(N)C(F)CCl", true, false, "8"},
      {"C[C@H](O)CC", true, false, "1"},
      {"C[C@H](O)CC", false, false, "2"},
      {"C[C@H](O)CC", false, true, "1"},
      {"CC=CC", true, false, "2"},
      {"C[C@H](O)C[C@@H](C)N |o1:1,4|", true, false, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    auto count = stereoisomer_count(finished_topology(c.smiles), c.only_unassigned, c.only_stereo_groups);
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(big_decimal(*count), c.count);
  }
}

std::vector<StereoisomerRecord> all_isomers(std::string_view smiles, const StereoisomerOptions& options,
                                            std::unique_ptr<RandomBitsProvider> provider = nullptr,
                                            std::string* error = nullptr) {
  StereoisomerRecord input{.topology = finished_topology(smiles), .coordinates = {}, .props = {}};
  auto e = enumerate_stereoisomers(core::MoleculeRef{input.topology, input.props}, options, std::move(provider));
  EXPECT_TRUE(e);
  std::vector<StereoisomerRecord> out;
  if (!e) return out;
  for (;;) {
    auto next = e->next();
    if (!next) {
      if (error) *error = next.error().message();
      EXPECT_FALSE(e->next().value_or(std::nullopt).has_value());  // ended for good
      return out;
    }
    if (!*next) return out;
    out.push_back(**std::move(next));
  }
}

ChiralTag tag(const StereoisomerRecord& r, std::uint64_t atom) {
  return r.topology.atoms()[atom].properties.chiral_tag;
}

TEST(StereoisomerEnumeration, OneCentreCcwThenCw) {
  const auto isomers = all_isomers("CC(O)CC", StereoisomerOptions{});
  ASSERT_EQ(isomers.size(), 2u);
  EXPECT_EQ(tag(isomers[0], 1), ChiralTag::TetrahedralCcw);
  EXPECT_EQ(tag(isomers[1], 1), ChiralTag::TetrahedralCw);
  for (const StereoisomerRecord& r : isomers) {
    ASSERT_NE(r.props.get(model::keys::k_mol_file_chiral_flag), nullptr);
    ASSERT_NE(r.props.get(model::keys::k_stereochem_done), nullptr);
    const bool* done = r.props.get(model::keys::k_stereochem_done)->as_bool();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(*done);
  }
}

TEST(StereoisomerEnumeration, WithoutStereoOneUnpreparedOutput) {
  StereoisomerOptions options;
  options.max_isomers = 1;
  const auto isomers = all_isomers("CCO", options);
  ASSERT_EQ(isomers.size(), 1u);
  EXPECT_EQ(isomers[0].props.get(model::keys::k_mol_file_chiral_flag), nullptr);
  EXPECT_EQ(isomers[0].props.get(model::keys::k_stereochem_done), nullptr);
}

TEST(StereoisomerEnumeration, PatternsInOrderFlipperZeroFastest) {
  StereoisomerOptions options;
  options.max_isomers = 4;
  options.unique = false;
  const auto isomers = all_isomers("CC(O)C(N)CC", options);
  ASSERT_EQ(isomers.size(), 4u);
  const ChiralTag ccw = ChiralTag::TetrahedralCcw, cw = ChiralTag::TetrahedralCw;
  const std::pair<ChiralTag, ChiralTag> expected[] = {{ccw, ccw}, {cw, ccw}, {ccw, cw}, {cw, cw}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tag(isomers[i], 1), expected[i].first) << i;
    EXPECT_EQ(tag(isomers[i], 3), expected[i].second) << i;
  }
}

TEST(StereoisomerEnumeration, OrGroupFlipsItsMembersTogether) {
  // Two CW centres in one OR group, and an unassigned centre that is its own flipper.
  const auto isomers = all_isomers("C[C@@H](O)C[C@@H](C)N |o1:1,4|", StereoisomerOptions{.unique = false});
  ASSERT_EQ(isomers.size(), 2u);
  const model::Topology source = finished_topology("C[C@@H](O)C[C@@H](C)N |o1:1,4|");
  const ChiralTag t1 = source.atoms()[1].properties.chiral_tag, t4 = source.atoms()[4].properties.chiral_tag;
  const auto inv = [](ChiralTag t) {
    return t == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
  };
  EXPECT_EQ(tag(isomers[0], 1), inv(t1));
  EXPECT_EQ(tag(isomers[0], 4), inv(t4));
  EXPECT_EQ(tag(isomers[1], 1), t1);
  EXPECT_EQ(tag(isomers[1], 4), t4);
  for (const StereoisomerRecord& r : isomers) EXPECT_TRUE(r.topology.stereo_groups().empty());
}

TEST(StereoisomerEnumeration, UniqueDropsMesoDuplicate) {
  const auto all = all_isomers("CC(O)C(O)C", StereoisomerOptions{.unique = false});
  const auto unique = all_isomers("CC(O)C(O)C", StereoisomerOptions{});
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(unique.size(), 3u);
  // Duplicates do not count towards the cap.
  EXPECT_EQ(all_isomers("CC(O)C(O)C", StereoisomerOptions{.max_isomers = 3}).size(), 3u);
}

// The embedding check has a budget over the whole enumeration: a molecule whose isomers cannot be
// embedded ends once two of its embeddings were rejected (with a budget at the floor of a large
// molecule), instead of trying its patterns one after another, each costing a whole embedding.
// No eight-membered ring holds three E double bonds, so none of the four isomers of the two free
// centres embeds; with one Z double bond of a ring of oxygens every isomer does, and the ring's
// oxygens spare it hydrogens, which keeps each embedding short.
TEST(StereoisomerEnumeration, EmbeddingCheckBudgetEndsTheEnumeration) {
  const StereoisomerOptions options{.try_embedding = true};
  auto count = [&](std::string_view smiles, std::uint64_t floor, bool& spent) {
    const StereoisomerRecord input{.topology = finished_topology(smiles), .coordinates = {}, .props = {}};
    auto e = enumerate_stereoisomers(core::MoleculeRef{input.topology, input.props}, options, nullptr, floor);
    EXPECT_TRUE(e);
    std::size_t n = 0;
    for (;;) {
      auto next = e->next();
      EXPECT_TRUE(next);
      if (!next || !*next) break;
      ++n;
      EXPECT_EQ((*next)->coordinates.conformers_3d.size(), 1u);
    }
    spent = e->embedding_budget_spent();
    return n;
  };
  constexpr std::string_view trans_ring = "FC(Cl)C1O/C=C/C=C/C=C/1";
  constexpr std::string_view cis_ring = "FC(Cl)C1OO/C=C\\OOO1";
  bool spent = true;
  EXPECT_EQ(count(cis_ring, k_embedding_budget_floor, spent), 4u);
  EXPECT_FALSE(spent);
  EXPECT_EQ(count(trans_ring, k_embedding_budget_floor, spent), 0u);
  EXPECT_FALSE(spent);
  EXPECT_EQ(count(trans_ring, 0, spent), 0u);
  EXPECT_TRUE(spent);
}

// Answers every call with the same value.
class ConstantProvider final : public RandomBitsProvider {
 public:
  explicit ConstantProvider(int* calls) : calls_(calls) {}
  std::expected<BigDigits, std::string> random_bits(std::uint64_t) override {
    ++*calls_;
    return BigDigits{1};
  }

 private:
  int* calls_;
};

class FailingProvider final : public RandomBitsProvider {
 public:
  std::expected<BigDigits, std::string> random_bits(std::uint64_t) override { return std::unexpected("no bits"); }
};

TEST(StereoisomerEnumeration, ProviderFailuresEndTheEnumeration) {
  StereoisomerOptions options;
  options.max_isomers = 2;  // 3 centres: 8 patterns, so the provider samples
  std::string error;
  EXPECT_TRUE(all_isomers("CC(O)C(N)C(F)CCl", options, std::make_unique<FailingProvider>(), &error).empty());
  EXPECT_EQ(error, "random bit source failed for 3 centers: no bits");

  // A provider that keeps repeating itself is given up on, with a bounded number of calls.
  int calls = 0;
  const auto isomers = all_isomers("CC(O)C(N)C(F)CCl", options, std::make_unique<ConstantProvider>(&calls), &error);
  EXPECT_EQ(isomers.size(), 1u);
  EXPECT_EQ(static_cast<std::uint64_t>(calls), 1 + repeated_draw_limit(3));
  EXPECT_EQ(error, "random bit source failed for 3 centers: the source repeated patterns already drawn " +
                       std::to_string(repeated_draw_limit(3)) + " times in a row");
}

TEST(StereoisomerEnumeration, SampleOfFewDistinctIsomersEnds) {
  // Fourteen OR groups on an atom that is no centre: 2^14 patterns, all the same isomer. The sample
  // ends after its duplicates run out instead of drawing through every pattern.
  StereoisomerRecord input{.topology = finished_topology("CC(C)C"), .coordinates = {}, .props = {}};
  for (int i = 0; i < 14; ++i) {
    test_support::add_stereo_group(input.topology,
                                   model::StereoGroup{.kind = model::StereoGroupKind::Or, .atoms = {types::AtomId{1}}});
  }
  auto count = stereoisomer_count(input.topology, true, false);
  ASSERT_TRUE(count);
  EXPECT_EQ(big_decimal(*count), "16384");
  auto e = enumerate_stereoisomers(core::MoleculeRef{input.topology, input.props}, StereoisomerOptions{});
  ASSERT_TRUE(e);
  auto first = e->next();
  ASSERT_TRUE(first && *first);
  auto end = e->next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_EQ(e->yielded(), 1u);
}

TEST(StereoisomerEnumeration, SeededSamplingFollowsPythonDraws) {
  // Patterns are Random(7).getrandbits(3) with repeats skipped; a provider built on the same
  // generator must give the same isomers.
  class SeededProvider final : public RandomBitsProvider {
   public:
    std::expected<BigDigits, std::string> random_bits(std::uint64_t n) override { return getrandbits(g_, n); }
    Mt19937 g_ = mt19937_seed_from_integer({7});
  };
  StereoisomerOptions seeded{
      .random_source = StereoisomerRandomSource::integer_seed(BigInt{false, {7}}), .max_isomers = 5, .unique = false};
  const auto a = all_isomers("CC(O)C(N)C(F)CCl", seeded);
  const auto b = all_isomers("CC(O)C(N)C(F)CCl", StereoisomerOptions{.max_isomers = 5, .unique = false},
                             std::make_unique<SeededProvider>());
  ASSERT_EQ(a.size(), 5u);
  ASSERT_EQ(b.size(), 5u);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].topology, b[i].topology) << i;
}

TEST(StereoisomerEnumeration, PoisonedSharedSourceFails) {
  class ThrowingProvider final : public RandomBitsProvider {
   public:
    std::expected<BigDigits, std::string> random_bits(std::uint64_t) override { throw std::runtime_error("inside"); }
  };
  auto shared = std::make_shared<SharedRandomBits>(std::make_unique<ThrowingProvider>());
  EXPECT_THROW(static_cast<void>(shared->draw(3)), std::runtime_error);
  EXPECT_TRUE(shared->poisoned());
  auto again = shared->draw(3);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "stereoisomer random provider lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quillmere::stereoisomers
