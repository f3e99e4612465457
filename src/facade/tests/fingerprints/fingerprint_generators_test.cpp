// Fingerprints of Molecules with a shared generator: a default generator agrees with the
// parameter-record forms, a changed setting reaches every later run, and the bulk forms return
// what a loop over single molecules returns, with their refusals in order.
#include "quillmere/facade/fingerprints/fingerprint_generators.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/io/smiles_read.hpp"

namespace quillmere::facade {
namespace {

namespace fp = fingerprints;
// Runs Morgan and topological torsion fingerprints through shared generators and compares them
// with the parameter-record calls and with loops over single molecules. The tests get their
// generators from default_morgan and default_torsion and reach inside them only through
// with_locked_generator. What such a callback stores, or a throw that escapes it, stays with the
// generator and decides how later runs on it end. Failing runs are told apart by their message or
// by the type of their cause, which also shows which check comes first.
constexpr auto k_dense_form = FingerprintForm::Dense;
constexpr auto k_sparse_count_form = FingerprintForm::SparseCount;

// With sanitize false the hydrogens stay as written too, and the molecule lacks the preparation
// that a fingerprint run asks for. BulkRefusalsInOrder uses this to get its refused molecule.
Molecule parsed_molecule(std::string_view smiles, bool sanitize = true) {
  SmilesParseParams p;
  p.sanitize = sanitize;
  p.remove_hydrogens = sanitize;
  auto m = molecule_from_smiles(smiles, p);
  EXPECT_TRUE(m) << smiles;
  return *std::move(m);
}

// Methane has no bond between heavy atoms and the salt is two unbonded ions, so the comparisons
// also cover molecules with no path to follow.
const std::string_view k_generator_smiles[] = {"CCO", "c1ccccc1C(=O)O", "C[C@H](N)C(=O)O", "CC(C)(C)c1ccc(O)cc1C1CC1",
                                               "C",   "[Na+].[Cl-]"};

// Each call asks for a new generator, so a setting changed or a lock poisoned in one test does not
// reach another.
fp::SharedGenerator default_morgan() {
  return *fp::new_morgan_generator(fp::MorganParams{}, std::nullopt, std::nullopt);
}
fp::SharedGenerator default_torsion() {
  return *fp::new_topological_torsion_generator(fp::TopologicalTorsionParams{}, std::nullopt);
}

TEST(FingerprintGenerators, DefaultGeneratorsGiveTheParameterRecordResults) {
  auto m_gen = default_morgan();
  auto t_gen = default_torsion();
  for (std::string_view s : k_generator_smiles) {
    SCOPED_TRACE(s);
    const Molecule m = parsed_molecule(s);
    EXPECT_EQ(*morgan_fingerprint_with_generator<k_dense_form>(m, *m_gen, {}, nullptr),
              *morgan_fingerprint_from_params(m, {}, nullptr));
    // Sparse counts keep unfolded ids and how often each occurs, so they show differences that a
    // folded bit vector could hide.
    EXPECT_EQ(*morgan_fingerprint_with_generator<k_sparse_count_form>(m, *m_gen, {}, nullptr),
              *morgan_sparse_count_fingerprint_from_params(m, {}, nullptr));
    EXPECT_EQ(*topological_torsion_fingerprint_with_generator<k_dense_form>(m, *t_gen, {}, true, nullptr),
              *topological_torsion_fingerprint(m, {}, nullptr));
    EXPECT_EQ(*topological_torsion_fingerprint_with_generator<FingerprintForm::Count>(m, *t_gen, {}, true, nullptr),
              *topological_torsion_count_fingerprint(m, {}, nullptr));
  }
}

TEST(FingerprintGenerators, SettingsStoredUncheckedFailAtTheRun) {
  auto gen = default_morgan();
  // std::get throws if kind holds another alternative, and a throw inside the callback poisons the
  // lock, so the alternative must match the generator's family.
  ASSERT_TRUE(fp::with_locked_generator(
      *gen, [](fp::FingerprintGenerator& g) { std::get<fp::MorganArguments>(g.kind).radius = 1; }));
  const Molecule m = parsed_molecule("c1ccccc1CCN");
  fp::MorganFingerprintParams radius1;
  radius1.generator.radius = 1;
  EXPECT_EQ(*morgan_fingerprint_with_generator<k_dense_form>(m, *gen, {}, nullptr),
            *morgan_fingerprint_from_params(m, radius1, nullptr));
  // The edits add up: radius is still 1 from the step above. Storing an empty bound list succeeds,
  // and the error appears only when a fingerprint is run.
  ASSERT_TRUE(fp::with_locked_generator(*gen, [](fp::FingerprintGenerator& g) {
    g.arguments.count_simulation = true;
    g.arguments.count_bounds.clear();
  }));
  auto failed = morgan_fingerprint_with_generator<k_dense_form>(m, *gen, {}, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error().message(),
      "Morgan generation failed: Morgan fingerprint error: invalid fingerprint arguments: Count bounds are empty");
  auto t = default_torsion();
  // Only the bounds are cleared here; count_simulation keeps its default and the run still fails.
  // The torsion message has no inner "Morgan fingerprint error" layer.
  ASSERT_TRUE(fp::with_locked_generator(*t, [](fp::FingerprintGenerator& g) { g.arguments.count_bounds.clear(); }));
  auto torsion_failed = topological_torsion_fingerprint_with_generator<k_dense_form>(m, *t, {}, true, nullptr);
  ASSERT_FALSE(torsion_failed);
  EXPECT_EQ(torsion_failed.error().message(),
            "Topological Torsion generation failed: invalid fingerprint arguments: Count bounds are empty");
}

TEST(FingerprintGenerators, BulkEqualsALoopForEveryThreadCount) {
  std::vector<Molecule> molecules;
  // Four rounds of the six SMILES give 24 molecules. The vector must be complete before addresses
  // are taken below, since a later push_back could move its elements.
  for (int round = 0; round < 4; ++round)
    for (std::string_view s : k_generator_smiles) molecules.push_back(parsed_molecule(s));
  std::vector<const Molecule*> input;
  for (std::size_t k = 0; k < molecules.size(); ++k) {
    input.push_back(&molecules[k]);
    // A null follows the molecules at k = 2, 7, 12, 17 and 22, so the input has 29 entries, the
    // first null at position 3.
    if (k % 5 == 2) input.push_back(nullptr);
  }
  auto m_gen = default_morgan();
  auto t_gen = default_torsion();
  std::vector<std::optional<fp::Fingerprint>> morgan_loop;
  std::vector<std::optional<fp::SparseCountFingerprint>> torsion_loop;
  for (const Molecule* m : input) {
    // A null pointer stands for a missing molecule. It gives an empty optional in its own place,
    // so results stay aligned with the input.
    if (m == nullptr) {
      morgan_loop.emplace_back();
      torsion_loop.emplace_back();
      continue;
    }
    morgan_loop.emplace_back(*morgan_fingerprint_with_generator<k_dense_form>(*m, *m_gen, {}, nullptr));
    torsion_loop.emplace_back(
        *topological_torsion_fingerprint_with_generator<k_sparse_count_form>(*m, *t_gen, {}, true, nullptr));
  }
  // The 29 entries do not divide evenly among 2, 4 or 16 threads, and the results must still come
  // back in input order.
  for (std::int32_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(threads);
    auto bulk = morgan_fingerprints_bulk<k_dense_form>(input, *m_gen, threads);
    ASSERT_TRUE(bulk);
    EXPECT_EQ(*bulk, morgan_loop);
    auto torsions = topological_torsion_fingerprints_bulk<k_sparse_count_form>(input, *t_gen, threads);
    ASSERT_TRUE(torsions);
    EXPECT_EQ(*torsions, torsion_loop);
  }
}

TEST(FingerprintGenerators, BulkRefusalsInOrder) {
  const Molecule good = parsed_molecule("CCO");
  const Molecule unprepared = parsed_molecule("CCN", false);
  // The refused molecule stands third, between good ones, so one unprepared entry fails the whole
  // call rather than leaving an empty slot.
  const std::vector<const Molecule*> with_unprepared{&good, &good, &unprepared, &good};
  const std::vector<const Molecule*> none;
  auto gen = default_morgan();
  // Preparation comes first, even before a refused thread count.
  auto prep = morgan_fingerprints_bulk<k_dense_form>(with_unprepared, *gen, 0);
  ASSERT_FALSE(prep);
  EXPECT_NE(prep.error().get_if<errors::MorganReadError::Preparation>(), nullptr);
  struct CountCase {
    std::int32_t threads;
    std::string_view message;
  };
  // 0 and -1 give the same message. The smallest 32-bit value has its own, because its negation,
  // 2147483648, exceeds the largest value, 2147483647.
  const CountCase counts[] = {
      {0, "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count"},
      {-1, "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count"},
      {std::numeric_limits<std::int32_t>::min(),
       "the thread-count rule cannot negate the smallest signed 32-bit value (-2147483648)"},
  };
  for (const CountCase& c : counts) {
    // The input is empty, yet the thread count is still refused, so having no work does not skip
    // the check.
    auto r = morgan_fingerprints_bulk<k_dense_form>(none, *gen, c.threads);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Morgan generation failed: " + std::string(c.message));
    auto t = topological_torsion_fingerprints_bulk<k_dense_form>(none, *default_torsion(), c.threads);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), "Topological Torsion generation failed: " + std::string(c.message));
  }
  auto empty = morgan_fingerprints_bulk<k_dense_form>(none, *gen, 4);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(FingerprintGenerators, PoisonedGeneratorRefusesEveryRun) {
  auto gen = default_morgan();
  // The exception reaches the caller unchanged, and the generator stays unusable afterwards.
  EXPECT_THROW(static_cast<void>(fp::with_locked_generator(
                   *gen, [](fp::FingerprintGenerator&) { throw std::runtime_error("holder failed"); })),
               std::runtime_error);
  const Molecule m = parsed_molecule("CCO");
  const std::vector<const Molecule*> none;
  const std::string poisoned = "Morgan generation failed: Morgan generator state lock was poisoned";
  EXPECT_EQ(morgan_fingerprint_with_generator<k_dense_form>(m, *gen, {}, nullptr).error().message(), poisoned);
  // Even with no molecules the bulk call looks at the lock, so it reports the poisoning instead of
  // returning an empty result.
  EXPECT_EQ(morgan_fingerprints_bulk<k_dense_form>(none, *gen, 1).error().message(), poisoned);
  // A poisoned lock is reported before a refused thread count.
  EXPECT_EQ(morgan_fingerprints_bulk<k_dense_form>(none, *gen, 0).error().message(), poisoned);
}

}  // namespace
}  // namespace quillmere::facade
