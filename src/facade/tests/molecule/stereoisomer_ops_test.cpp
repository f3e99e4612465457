// The stereoisomer operation: snapshot and start, each step's candidate checked into a molecule with
// its own derived rows, the end, the embedding check and the count.
#include "quillmere/facade/molecule/stereoisomer_ops.hpp"

#include <gtest/gtest.h>

#include "quillmere/facade/io/smiles_read.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace {

TEST(StereoisomerOperation, StepsGiveCheckedMoleculesThenTheEnd) {
  // Atom 1 is the only centre: methyl, oxygen, cyclopropyl and hydrogen. One centre gives two
  // isomers, hence the two steps below.
  const Molecule source = testing::read_smiles("CC(O)C1CC1");
  auto started = enumerate_stereoisomers_with_options(source, stereoisomers::StereoisomerOptions{});
  ASSERT_TRUE(started) << started.error().message();
  StereoisomerIteration& it = *started;
  for (int i = 0; i < 2; ++i) {
    auto step = next_stereoisomer(it);
    ASSERT_TRUE(step) << step.error().message();
    // A step has two layers: the outer result carries an error, and the inner value is empty at
    // the end of the iteration.
    ASSERT_TRUE(*step);
    const Molecule& m = **step;
    // Rings (1) and valence rows (4) of its own, ring families (2) as the source had them; the
    // source's coordinate block is shared.
    EXPECT_EQ(m.derived_cache().validity_bit.bits & 5u, 5u);
    ASSERT_TRUE(m.derived_cache().valence);
    // Atom 1 has three single bonds to heavy atoms, which leaves one hydrogen.
    EXPECT_EQ(m.derived_cache().valence->implicit_hydrogens()[1], 1);
    EXPECT_EQ(m.blocks().coordinates, source.blocks().coordinates);
    EXPECT_EQ(m.properties().name, source.properties().name);
  }
  EXPECT_EQ(it.yielded_count, 2u);
  auto end = next_stereoisomer(it);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  // Reaching the end releases the source held by the iteration. A further call reports the end
  // again and not an error.
  EXPECT_FALSE(it.source);
  EXPECT_FALSE(*next_stereoisomer(it));
}

// Each accepted isomer gains one conformer of its own atoms; an id 0 already stored is not repeated.
TEST(StereoisomerOperation, EmbeddingCheckAddsOneConformer) {
  stereoisomers::StereoisomerOptions options;
  options.try_embedding = true;
  const Molecule plain = testing::read_smiles("CC(O)CC");
  CoordinateBlock stored;
  // Five identical points, one for each atom. The check on the first two coordinates below can
  // thus tell an embedded conformer from this one.
  stored.conformers_3d.push_back(model::Conformer3D{.id = 0, .coords = std::vector<model::Point3D>(5), .is_3d = true});
  auto with_stored = Molecule::from_parts(plain.topology(), stored, plain.properties());
  ASSERT_TRUE(with_stored);
  struct Case {
    const Molecule* input;
    std::vector<std::uint64_t> ids;
  };
  // The new conformer takes an id that is still free: 0 when nothing is stored, 1 when 0 is taken.
  // It is appended, so it is found at the back.
  for (const Case& c : {Case{&plain, {0}}, Case{&*with_stored, {0, 1}}}) {
    auto started = enumerate_stereoisomers_with_options(*c.input, options);
    ASSERT_TRUE(started) << started.error().message();
    int count = 0;
    for (;;) {
      auto step = next_stereoisomer(*started);
      ASSERT_TRUE(step) << step.error().message();
      if (!*step) break;
      ++count;
      const auto& confs = (*step)->coordinates().conformers_3d;
      std::vector<std::uint64_t> ids;
      for (const auto& conf : confs) ids.push_back(conf.id);
      EXPECT_EQ(ids, c.ids);
      EXPECT_EQ(confs.back().coords.size(), 5u);
      EXPECT_TRUE(confs.back().is_3d);
      EXPECT_NE(confs.back().coords[0], confs.back().coords[1]);
    }
    EXPECT_EQ(count, 2);
  }
}

TEST(StereoisomerOperation, StepErrorIsEnumerationAndEndsTheIteration) {
  class Failing final : public stereoisomers::RandomBitsProvider {
   public:
    // Fails on the first request, whatever number of bits is asked for.
    std::expected<stereoisomers::BigDigits, std::string> random_bits(std::uint64_t) override {
      return std::unexpected("no");
    }
  };
  stereoisomers::StereoisomerOptions options;
  // Two centres give 2 * 2 = 4 isomers, more than the limit of one, and the choice among them
  // draws on the random bits.
  options.max_isomers = 1;
  auto started = enumerate_stereoisomers_with_random_bits(testing::read_smiles("CC(O)C(N)CC"), options,
                                                          std::make_unique<Failing>());
  // Starting succeeds with a failing source; the error surfaces at the first step.
  ASSERT_TRUE(started);
  auto step = next_stereoisomer(*started);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().message(), "random bit source failed for 2 centers: no");
  EXPECT_TRUE(step.error().get_if<OperationError::Enumeration>());
  // After the error the iteration counts as finished, so the next call reports the end.
  EXPECT_FALSE(*next_stereoisomer(*started));
}

TEST(StereoisomerOperation, CountIsExactBeyond64Bits) {
  std::string smiles = "BrC(F)";
  // One centre from the prefix and 69 from the loop make 70. The chain ends in bromine on one side
  // and iodine on the other, so the two directions differ at every centre and none is lost to
  // symmetry.
  for (int i = 0; i < 69; ++i) smiles += "C(F)(Cl)";
  auto count = stereoisomer_count_with_options(testing::read_smiles(smiles + "I"), true, false);
  ASSERT_TRUE(count);
  EXPECT_EQ(stereoisomers::big_decimal(*count), "1180591620717411303424");  // 2^70
}

}  // namespace
}  // namespace quillmere::facade
