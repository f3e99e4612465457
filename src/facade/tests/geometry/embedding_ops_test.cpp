// The embedding operations: how new conformers join the coordinate block (ids, markers, clearing),
// what stays shared with the receiver, and that the caller's parameters are never written.
#include "quillmere/facade/geometry/embedding_ops.hpp"

#include <gtest/gtest.h>

#include "quillmere/facade/molecule/hydrogen_ops.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace embedding_ops_test {
namespace {

using conformer::EmbedParams;
using model::CoordinateDimension;

// Hydrogens become atoms of their own before embedding, so the conformers built here have a row
// for each of them too.
Molecule ethanol() {
  auto m = with_hydrogens_with_params(testing::read_smiles("CCO"), core::AddHsParams{});
  EXPECT_TRUE(m) << m.error().message();
  return *std::move(m);
}

// The molecule's parts with the given 3D ids (and optionally one 2D conformer) and no source order.
Molecule with_conformers(const Molecule& m, std::vector<std::uint64_t> ids_3d, bool with_2d) {
  // The count includes the added hydrogens. Every conformer below needs this many rows to match
  // the topology.
  const std::uint64_t n = m.topology().atom_count();
  CoordinateBlock block;
  if (with_2d) block.conformers_2d.push_back(model::Conformer2D{.id = 0, .coords = std::vector<model::Point2D>(n)});
  for (std::uint64_t id : ids_3d) {
    model::Conformer3D c{.id = id, .coords = {}, .is_3d = true};
    // x holds the atom index and y the conformer id, so no two stored conformers are alike and a
    // swapped or overwritten one is noticed.
    for (std::uint64_t a = 0; a < n; ++a) c.coords.push_back({double(a), double(id), 0.0});
    block.conformers_3d.push_back(std::move(c));
  }
  auto out = Molecule::from_parts(m.topology(), std::move(block), m.properties());
  EXPECT_TRUE(out) << out.error().message();
  return *std::move(out);
}

std::vector<std::uint64_t> ids_of(const Molecule& m) {
  std::vector<std::uint64_t> ids;
  for (const auto& c : m.coordinates().conformers_3d) ids.push_back(c.id);
  return ids;
}

// The fixed seed makes the embedding repeatable. `clear` decides whether the stored 3D conformers
// are dropped before the new ones join.
EmbedParams seeded(bool clear) {
  EmbedParams p = EmbedParams::etkdg_v3();
  p.random_seed = 42;
  p.clear_confs = clear;
  return p;
}

TEST(EmbeddingOps, IdsFollowTheLargestStoredIdOrRestartAtZero) {
  // The gap between 0 and 3 tells "largest id plus one" from "number of conformers": the next ids
  // must be 4 and 5, not 2 and 3.
  const Molecule m = with_conformers(ethanol(), {0, 3}, false);
  auto kept = with_3d_conformers_result_with_params(m, 2, seeded(false));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->conf_ids, (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(ids_of(kept->molecule), (std::vector<std::uint64_t>{0, 3, 4, 5}));
  // Place 1 holds id 3. It must come through with its coordinates unchanged when clearing is off.
  EXPECT_EQ(kept->molecule.coordinates().conformers_3d[1], m.coordinates().conformers_3d[1]);
  auto cleared = with_3d_conformers_result_with_params(m, 2, seeded(true));
  ASSERT_TRUE(cleared);
  // With clearing on, nothing stored counts towards the numbering, so the ids start at 0 again.
  EXPECT_EQ(cleared->conf_ids, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(ids_of(cleared->molecule), (std::vector<std::uint64_t>{0, 1}));
  // Pointer equality shows that embedding writes coordinates and shares the topology and property
  // blocks with its source.
  EXPECT_EQ(cleared->molecule.blocks().topology.get(), m.blocks().topology.get());
  EXPECT_EQ(cleared->molecule.blocks().properties.get(), m.blocks().properties.get());
  EXPECT_EQ(ids_of(m), (std::vector<std::uint64_t>{0, 3}));
}

TEST(EmbeddingOps, SourceOrderGainsThreeDMarkers) {
  // One 2D conformer and no stored order, so the order in the result has to be built: a 2D marker
  // for the stored layout, then one 3D marker per new conformer.
  const Molecule flat = with_conformers(ethanol(), {}, true);
  auto r = with_3d_conformers_with_params(flat, 2, seeded(true));
  ASSERT_TRUE(r) << r.error().message();
  const auto& block = r->coordinates();
  ASSERT_TRUE(block.source_conformer_order);
  EXPECT_EQ(*block.source_conformer_order,
            (std::vector<CoordinateDimension>{CoordinateDimension::TwoD, CoordinateDimension::ThreeD,
                                              CoordinateDimension::ThreeD}));
  EXPECT_EQ(block.conformers_2d, flat.coordinates().conformers_2d);
  // Clearing the 3D conformers of that result keeps the 2D marker.
  auto again = with_3d_conformer_with_params(*r, seeded(true));
  ASSERT_TRUE(again);
  // The two earlier 3D markers go with their conformers and one is added for the new conformer, so
  // [2D, 3D, 3D] ends as [2D, 3D].
  EXPECT_EQ(*again->coordinates().source_conformer_order,
            (std::vector<CoordinateDimension>{CoordinateDimension::TwoD, CoordinateDimension::ThreeD}));
}

TEST(EmbeddingOps, CallerParametersAreOnlyRead) {
  EmbedParams p = seeded(true);
  // Tracking makes the run record failure counts. They arrive in the parameters returned with the
  // result, twelve entries, while the caller's own list stays as it was.
  p.track_failures = true;
  const EmbedParams before = p;
  Molecule m = ethanol();
  auto r = embed_3d_conformer_result_with_params_(m, p);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->conf_id, 0);
  EXPECT_EQ(r->params.failures.size(), 12u);
  EXPECT_EQ(p.failures, before.failures);
  EXPECT_EQ(ids_of(m), (std::vector<std::uint64_t>{0}));
  // The in-place form also returns a molecule, which must agree with the receiver it has just
  // changed.
  EXPECT_EQ(r->molecule.coordinates(), m.coordinates());
}

TEST(EmbeddingOps, FailuresAreConformerErrorsAndLeaveTheReceiver) {
  Molecule m = with_conformers(ethanol(), {0, 3}, false);
  const CoordinateBlock before = m.coordinates();
  // Clearing is requested, so a run that dropped the stored conformers before checking its
  // parameters would lose ids 0 and 3 here.
  EmbedParams bad = seeded(true);
  bad.et_version = 3;
  auto r = embed_3d_conformers_with_params_(m, 2, bad);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().get_if<errors::OperationError::Conformer>(), nullptr);
  // The prefix shows that the embedding error is passed on as a conformer error with its own text
  // behind it.
  EXPECT_TRUE(r.error().message().starts_with("conformer operation failed: Only version 1 and 2"))
      << r.error().message();
  EXPECT_EQ(m.coordinates(), before);
  // A molecule without atoms is refused with an error, not returned with an empty conformer.
  auto empty = with_3d_conformer_result_with_params(*Molecule::from_parts({}, {}, {}), seeded(true));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "conformer operation failed: molecule has no atoms");
}

}  // namespace
}  // namespace embedding_ops_test
}  // namespace quillmere::facade
