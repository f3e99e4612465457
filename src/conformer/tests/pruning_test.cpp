// RMS pruning: the atom lists of each path, the superposition test, and the driver dropping close
// conformers (also against stored ones that stay).
#include "quillmere/conformer/pruning.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "quillmere/alignment/superpose.hpp"
#include "quillmere/conformer/embed_conformers.hpp"
#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

using bounds_test::topology_with_hydrogens;
using model::Conformer3D;
using model::Point3D;

EmbedParams params_of(bool symmetry, bool heavy_only) {
  EmbedParams p = EmbedParams::etkdg_v3();
  p.use_symmetry_for_pruning = symmetry;
  p.only_heavy_atoms_for_rms = heavy_only;
  return p;
}

TEST(SelfMatches, PathsWithoutSymmetry) {
  const model::Topology t = topology_with_hydrogens("CO");  // C, O, then four hydrogens
  auto heavy = compute_self_matches(t, {}, params_of(false, true));
  ASSERT_TRUE(heavy);
  EXPECT_EQ(heavy->lists, (std::vector<std::vector<std::uint64_t>>{{0, 1}}));
  auto all = compute_self_matches(t, {}, params_of(false, false));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->lists, (std::vector<std::vector<std::uint64_t>>{{0, 1, 2, 3, 4, 5}}));
  EXPECT_TRUE(all->notices.empty());
}

TEST(SelfMatches, SymmetricMappingsOfTheHeavyAtoms) {
  struct Case {
    const char* smiles;
    bool terminal;
    std::size_t count;
  };
  // Neopentane: the four methyls in any order; acetate: its two oxygens either way round only when
  // the terminal group is relaxed; a molecule without hydrogens maps onto itself.
  for (const Case& c : {Case{"CC(C)(C)C", true, 24}, Case{"CC(=O)[O-]", true, 2}, Case{"CC(=O)[O-]", false, 1},
                        Case{"FC(Cl)(Br)I", true, 1}}) {
    const model::Topology t = topology_with_hydrogens(c.smiles);
    EmbedParams p = params_of(true, true);
    p.symmetrize_conjugated_terminal_groups_for_pruning = c.terminal;
    auto matches = compute_self_matches(t, {}, p);
    ASSERT_TRUE(matches) << c.smiles << ": " << matches.error().message();
    EXPECT_EQ(matches->lists.size(), c.count) << c.smiles;
    std::set<std::vector<std::uint64_t>> distinct(matches->lists.begin(), matches->lists.end());
    EXPECT_EQ(distinct.size(), c.count) << c.smiles;
    for (const auto& list : matches->lists) {
      for (std::uint64_t atom : list) EXPECT_NE(t.atoms()[atom].element.atomic_number(), 1) << c.smiles;
    }
  }
}

Conformer3D conformer(std::vector<Point3D> points) {
  return Conformer3D{.id = 0, .coords = std::move(points), .is_3d = true};
}

TEST(FarFromKept, ThresholdAfterSuperposition) {
  const std::vector<Point3D> a{{0, 0, 0}, {1.5, 0, 0}, {1.5, 1.5, 0}, {3, 1.5, 0.5}};
  // The same shape turned a quarter round z and moved: zero RMS after superposition.
  std::vector<Point3D> moved;
  for (const Point3D& p : a) moved.push_back({-p.y + 5, p.x - 2, p.z + 1});
  std::vector<Point3D> bent = a;
  bent[3] = {3, 1.5, 2.5};
  const std::vector<std::vector<std::uint64_t>> identity{{0, 1, 2, 3}};
  const std::vector<Conformer3D> kept{conformer(moved)};
  auto close = is_far_from_kept_conformers({}, kept, a, 0.1, identity);
  ASSERT_TRUE(close);
  EXPECT_FALSE(*close);
  auto far = is_far_from_kept_conformers(kept, {}, bent, 0.1, identity);
  ASSERT_TRUE(far);
  EXPECT_TRUE(*far);
  auto too_strict = is_far_from_kept_conformers(kept, {}, bent, 5.0, identity);
  ASSERT_TRUE(too_strict);
  EXPECT_FALSE(*too_strict);
  // A swap of two positions that the second mapping undoes.
  std::vector<Point3D> swapped = moved;
  std::swap(swapped[0], swapped[3]);
  const std::vector<Conformer3D> kept_swapped{conformer(swapped)};
  EXPECT_TRUE(*is_far_from_kept_conformers({}, kept_swapped, a, 0.1, identity));
  EXPECT_FALSE(*is_far_from_kept_conformers({}, kept_swapped, a, 0.1, {{0, 1, 2, 3}, {3, 1, 2, 0}}));

  EXPECT_EQ(is_far_from_kept_conformers({}, kept, a, 0.1, {}).error().message(), "self matches must not be empty");
  EXPECT_EQ(is_far_from_kept_conformers({}, kept, a, 0.1, {{0, 9}}).error().message(), "atom index out of range");
  // The second list is looked at only when the first finds the new conformer far enough.
  EXPECT_EQ(is_far_from_kept_conformers({}, kept, bent, 0.1, {{0, 3}, {0}}).error().message(), "bad pts size");
}

double rms_after_fit(const Conformer3D& x, const Conformer3D& y, const std::vector<std::uint64_t>& atoms) {
  std::vector<Point3D> p, r;
  for (std::uint64_t a : atoms) {
    p.push_back(x.coords[a]);
    r.push_back(y.coords[a]);
  }
  auto fit = alignment::superpose_points(r, p, std::nullopt, false, 50);
  return std::sqrt(fit->residual / double(atoms.size()));
}

TEST(EmbedPruning, KeptConformersAreApartAndStoredOnesCount) {
  const model::Topology t = topology_with_hydrogens("CCCCCCO");
  EmbedParams p = params_of(false, true);
  p.random_seed = 7;
  auto all = embed_conformers(t, {}, {}, 12, p);
  ASSERT_TRUE(all);
  p.prune_rms_thresh = 0.5;
  auto pruned = embed_conformers(t, {}, {}, 12, p);
  ASSERT_TRUE(pruned) << pruned.error().message();
  ASSERT_FALSE(pruned->conformers.empty());
  EXPECT_LT(pruned->conformers.size(), all->conformers.size());
  std::vector<std::uint64_t> heavy;
  for (const auto& atom : t.atoms())
    if (atom.element.atomic_number() != 1) heavy.push_back(types::index(atom.id));
  for (std::size_t i = 0; i < pruned->conformers.size(); ++i) {
    EXPECT_EQ(pruned->conformers[i].id, i);
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_GE(rms_after_fit(pruned->conformers[i], pruned->conformers[j], heavy), 0.5 - 1e-9);
  }
  // Kept conformers also prune a new run when they stay in the block.
  model::CoordinateBlock stored;
  stored.conformers_3d = all->conformers;
  p.clear_confs = false;
  auto again = embed_conformers(t, stored, {}, 12, p);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->conformers.empty());
  // A threshold of 0 or NaN keeps everything.
  for (double off : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
    p.prune_rms_thresh = off;
    p.clear_confs = true;
    auto kept = embed_conformers(t, {}, {}, 12, p);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->conformers.size(), all->conformers.size());
  }
}

}  // namespace
}  // namespace quillmere::conformer
