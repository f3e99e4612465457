// Persistent UFF force fields built from a molecule: the order of the build's refusals, their
// kinds and sources, and a field that no longer depends on the molecule.
#include "quillmere/facade/geometry/persistent_forcefields.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "quillmere/facade/geometry/coordinate_input_ops.hpp"
#include "quillmere/facade/molecule/hydrogen_ops.hpp"
#include "quillmere/forcefields/mmff/params_text.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace persistent_forcefields_test {
namespace {

using errors::MolecularForceFieldErrorKind;
using Kind = MolecularForceFieldErrorKind;

CoordinateRows spread_rows(std::uint64_t atoms) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  CoordinateRows rows;
  for (std::uint64_t a = 0; a < atoms; ++a) {
    rows.push_back({1.5 * double(a % 3) + jitter(rng), 1.5 * double((a / 3) % 3) + jitter(rng),
                    1.5 * double(a / 9) + jitter(rng)});
  }
  return rows;
}

Molecule ethanol_3d() {
  auto m = with_hydrogens_with_params(testing::read_smiles("CCO"), core::AddHsParams{});
  EXPECT_TRUE(m);
  auto with = with_added_3d_conformer_with_params(*m, spread_rows(m->topology().atom_count()), {});
  EXPECT_TRUE(with) << with.error().message();
  return *std::move(with);
}

// The same molecule with one coordinate of its conformer replaced, bypassing the input checks.
Molecule with_coordinate(const Molecule& m, std::uint64_t atom, double y) {
  CoordinateBlock block = m.coordinates();
  block.conformers_3d[0].coords[atom].y = y;
  auto r = Molecule::from_state_blocks(m.blocks().topology, std::make_shared<const CoordinateBlock>(std::move(block)),
                                       m.blocks().properties, m.blocks().derived_cache);
  EXPECT_TRUE(r) << r.error().message();
  return *std::move(r);
}

TEST(PersistentForceFields, BuildsAFieldThatOutlivesTheMolecule) {
  std::optional<forcefields::PersistentForceField> field;
  double energy = 0.0;
  {
    const Molecule m = ethanol_3d();
    auto built = uff_force_field_with_params(m, {});
    ASSERT_TRUE(built) << built.error().message();
    auto once = uff_energy_gradient_with_params(m, {});
    ASSERT_TRUE(once);
    energy = once->energy;
    field.emplace(*std::move(built));
  }
  EXPECT_EQ(field->energy().value(), energy);
  EXPECT_EQ(field->atom_count(), 9u);
}

TEST(PersistentForceFields, BuildRefusals) {
  const Molecule m = ethanol_3d();
  const auto missing = uff_force_field_with_params(m, UffForceFieldParams{.conformer_id = 7});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind_, Kind::MissingConformer);
  EXPECT_EQ(missing.error().requested, 7u);
  EXPECT_EQ(missing.error().message(), "no stored 3D conformer for selector Some(7)");

  const auto nan = uff_force_field_with_params(with_coordinate(m, 4, std::numeric_limits<double>::quiet_NaN()), {});
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().kind_, Kind::NonFiniteCoordinate);
  EXPECT_FALSE(nan.error().requested);
  const auto* detail = nan.error().source().as<errors::ForceFieldError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->atom_index, 4u);
  EXPECT_EQ(detail->component, 1u);

  // No prepared valence rows: the derived-cache error is the source as it is.
  const auto unprepared =
      uff_force_field_with_params(*with_added_3d_conformer_with_params(testing::ethanol(), spread_rows(3), {}), {});
  ASSERT_FALSE(unprepared);
  EXPECT_EQ(unprepared.error().kind_, Kind::Preparation);
  EXPECT_EQ(unprepared.error().message(), "derived cache state `valence` field `assignment` has 0 entries, expected 1");
}

// A build without the MMFF parameter texts types the atoms but cannot charge them: the missing
// text is the reason, never a field with an energy. An untypeable molecule is refused before.
TEST(PersistentForceFields, MmffBuildWithoutParameterTexts) {
  if (forcefields::builtin_mmff_text(forcefields::MmffText::Properties)) GTEST_SKIP() << "build carries MMFF texts";
  const Molecule m = ethanol_3d();
  const auto built = mmff_force_field_with_params(m, {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind_, Kind::Parameterization);
  EXPECT_NE(built.error().message().find("missing MMFF default data"), std::string::npos) << built.error().message();

  auto untypeable = with_added_3d_conformer_with_params(testing::read_smiles("[He]"), spread_rows(1), {});
  ASSERT_TRUE(untypeable);
  const auto invalid = mmff_force_field_with_params(*untypeable, {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind_, Kind::InvalidParameterization);
}

// The one-shot MMFF evaluation: no energy without the texts, and none for an untypeable molecule.
TEST(PersistentForceFields, MmffEnergyGradientWithoutParameterTexts) {
  if (forcefields::builtin_mmff_text(forcefields::MmffText::Properties)) GTEST_SKIP() << "build carries MMFF texts";
  const auto failed = mmff_energy_gradient_with_params(ethanol_3d(), {});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("MMFF optimization failed: missing MMFF default data"), std::string::npos)
      << failed.error().message();
  const auto none = mmff_energy_gradient_with_params(testing::read_smiles("[He]"), {});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(*none);
}

TEST(PersistentForceFields, ParameterCheck) {
  auto typed = uff_has_all_molecule_params(ethanol_3d());
  ASSERT_TRUE(typed);
  EXPECT_TRUE(*typed);
  // No prepared valence rows: the derived-cache error, before any typing.
  auto unprepared = uff_has_all_molecule_params(testing::ethanol());
  ASSERT_FALSE(unprepared);
  ASSERT_TRUE(std::holds_alternative<errors::OperationError>(unprepared.error()));
  EXPECT_EQ(std::get<errors::OperationError>(unprepared.error()).message(),
            "derived cache state `valence` field `assignment` has 0 entries, expected 1");
}

TEST(PersistentForceFields, ErrorTexts) {
  const auto bare = forcefields::force_field_error(Kind::InvalidAtomIndex, 12, {}, 12, 10);
  EXPECT_EQ(bare.message(),
            "force field InvalidAtomIndex: atom=Some(12), component=None, actual=Some(12), expected=Some(10)");
  const auto sourced = forcefields::kernel_force_field_error(errors::ForceFieldTermError::OptimizerBadTolerance{});
  EXPECT_EQ(sourced.message(), "OptimizerBadTolerance");
  EXPECT_EQ(sourced.kind_, Kind::InvalidTolerance);
  EXPECT_EQ(sourced.component, 0u);
}

}  // namespace
}  // namespace persistent_forcefields_test
}  // namespace quillmere::facade
