// Molecule alignment: the probe's query graph, first-match and all-match maps, conformer order.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "quillmere/alignment/molecule.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "support/conformers.hpp"

namespace quillmere::alignment {
namespace {

using model::Conformer3D;
using model::Point3D;
using test::conformer_3d;
using test::Points;

// Builds small molecules from SMILES strings with hand-written coordinates and checks which atoms
// get paired and how well the paired atoms fit. Mol holds the sanitized molecule and its
// conformers, numbered from 0 in the order given; an empty list gives a molecule with no
// conformers. The matcher is handed view(), which passes on the address of the rings inside Mol,
// so a Mol has to outlive its view. The tests go from the query graph, through align_molecule and
// matched_atom_maps, to best_alignment and coordinate_rmsd.
struct Mol {
  test_support::SanitizedMolecule mol;
  std::vector<Conformer3D> conformers;
  Mol(std::string_view smiles, std::vector<Points> coords) : mol(test_support::sanitized(smiles)) {
    std::uint64_t id = 0;
    for (Points& c : coords) conformers.push_back(conformer_3d(id++, std::move(c)));
  }
  [[nodiscard]] search::MatchTarget view() const {
    return search::MatchTarget::of(mol.topology, &mol.rings, search::ValenceRowsView::of(mol.valence));
  }
};

// Six points at radius 1.39 and 60 degree steps, turned by `turn` radians and shifted by dx along
// x. Odd points sit at z = 0.05 and even ones at -0.05, so hexagon(0.0, 3.0) starts at (4.39, 0,
// -0.05). A turn by one step therefore swaps raised and lowered points and is not an exact
// symmetry.
Points hexagon(double turn, double dx) {
  Points p;
  for (int i = 0; i < 6; ++i) {
    const double a = turn + std::numbers::pi / 3.0 * i;
    p.push_back({1.39 * std::cos(a) + dx, 1.39 * std::sin(a), 0.05 * ((i % 2) ? 1.0 : -1.0)});
  }
  return p;
}

// The rows follow the atom order of "CCO": carbon, carbon, oxygen.
const Points k_ethanol = {{0.0, 0.0, 0.0}, {1.52, 0.0, 0.0}, {2.0, 1.35, 0.1}};

TEST(QueryFromTopology, AtomsMatchThroughTheirCarrier) {
  const Mol ethanol("CCO", {k_ethanol});
  auto q = query_graph_from_topology(ethanol.mol.topology);
  ASSERT_TRUE(q);
  ASSERT_EQ(q->atoms.size(), 3U);
  ASSERT_EQ(q->bonds.size(), 2U);
  for (const model::QueryAtom& a : q->atoms) EXPECT_EQ(a.predicate_origin, model::PredicateOrigin::CarrierDerived);
  // Only the graph goes into the query; coordinates and ring data stay behind.
  EXPECT_TRUE(q->conformers_3d.empty());
  EXPECT_FALSE(q->source_ring_info.initialized);
}

TEST(AlignMolecule, FirstMatchMapCoversEveryProbeAtom) {
  // The reference lists the same three positions backwards, and the probe is that shape moved by 5
  // along x, so an exact fit exists only if the atoms are paired in reverse.
  const Mol reference("OCC", {{{2.0, 1.35, 0.1}, {1.52, 0.0, 0.0}, {0.0, 0.0, 0.0}}});
  const Mol probe("CCO", {{{5.0, 0.0, 0.0}, {6.52, 0.0, 0.0}, {7.0, 1.35, 0.1}}});
  auto r = align_molecule(probe.mol.topology, probe.conformers, reference.view(), reference.conformers, {});
  ASSERT_TRUE(r);
  // Pairs read {probe atom, reference atom}: probe carbon 0 lands on reference atom 2, the far
  // carbon of "OCC".
  EXPECT_EQ(r->atom_map, (AtomMap{{0, 2}, {1, 1}, {2, 0}}));
  EXPECT_NEAR(r->rmsd, 0.0, 1e-6);  // the closed-form residual is exact only to rounding
  // Entry 3 is the x translation of the row-major matrix: probe x = 5.0 has to come back to 0.0.
  EXPECT_NEAR(r->transform[3], -5.0, 1e-6);

  AlignmentSettings given;
  // This map pairs probe carbon 1 with the reference oxygen and leaves probe atom 2 out. It comes
  // back unchanged, pair order included, so a given map is not checked against the elements or
  // completed by matching.
  given.atom_map = AtomMap{{1, 0}, {0, 1}};
  auto with_map = align_molecule(probe.mol.topology, probe.conformers, reference.view(), reference.conformers, given);
  ASSERT_TRUE(with_map);
  EXPECT_EQ(with_map->atom_map, *given.atom_map);
}

TEST(AlignMolecule, ConformerErrorsComeBeforeMatching) {
  const Mol reference("CCO", {k_ethanol});
  const Mol nitrogen("N", {{{0.0, 0.0, 0.0}}});
  const Mol bare("N", {});
  const Mol short_rows("CC", {{{0.0, 0.0, 0.0}}});
  struct Case {
    const char* name;
    const Mol* probe;
    std::int32_t probe_id;
    std::string message;
  };
  // Nitrogen has no match in "CCO", so the second and third rows could also fail at matching; that
  // they report the conformer shows which check runs first. "CC" would match, but it has one row
  // for two atoms. An id of -1 accepts the only conformer present.
  const Case cases[] = {
      {"no match", &nitrogen, -1, "no substructure match found between the reference and probe molecules"},
      {"no conformers", &bare, -1, "molecule has no 3D conformers"},
      {"unknown id", &nitrogen, 7, "conformer id 7 was not found"},
      {"row count", &short_rows, 0, "3D conformer 0 has 1 coordinate rows, expected 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlignmentSettings s;
    s.probe_conformer_id = c.probe_id;
    auto r = align_molecule(c.probe->mol.topology, c.probe->conformers, reference.view(), reference.conformers, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(MatchedMaps, EveryAutomorphismOfBenzeneIsACandidate) {
  const Mol reference("c1ccccc1", {hexagon(0.0, 0.0)});
  const Mol probe("c1ccccc1", {hexagon(0.4, 3.0)});
  auto q = query_graph_from_topology(probe.mol.topology);
  ASSERT_TRUE(q);
  // A limit of 0 means all matches, while the 1 used further down stops at the first. The ring has
  // 6 rotations, each with its mirrored order, which makes 12 maps.
  auto maps = matched_atom_maps(*q, probe.mol.topology, reference.view(), 0, true);
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->size(), 12U);
  auto best = best_alignment_over_atom_maps(probe.conformers[0].coords, reference.conformers[0].coords, *maps,
                                            std::nullopt, false, k_default_max_iterations, 1);
  const AtomMap identity = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
  auto plain = align_mapped_points(probe.conformers[0].coords, reference.conformers[0].coords, identity, std::nullopt,
                                   false, k_default_max_iterations);
  ASSERT_TRUE(best);
  ASSERT_TRUE(plain);
  // The identity is one of the twelve candidates, so the best of them cannot have a larger rmsd.
  EXPECT_LE(best->rmsd, plain->rmsd);

  auto first = matched_atom_maps(*q, probe.mol.topology, reference.view(), 1, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 1U);
}

TEST(MatchedMaps, HydrogensMatchButLeaveTheFit) {
  const Mol methane("[H]C([H])([H])[H]", {});
  const Mol carbon("C", {});
  auto q = query_graph_from_topology(methane.mol.topology);
  ASSERT_TRUE(q);
  auto kept = matched_atom_maps(*q, methane.mol.topology, methane.view(), 1, false);
  auto dropped = matched_atom_maps(*q, methane.mol.topology, methane.view(), 1, true);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(dropped);
  EXPECT_EQ((*kept)[0].size(), 5U);
  // Atom 1 is the carbon, since the SMILES string starts with a hydrogen. The indices stay those
  // of the full molecule after hydrogens are dropped.
  EXPECT_EQ((*dropped)[0], (AtomMap{{1, 1}}));
  // The 24 hydrogen permutations of methane collapse to one fit once the hydrogens are left out.
  auto all_kept = matched_atom_maps(*q, methane.mol.topology, methane.view(), 0, false);
  auto all_dropped = matched_atom_maps(*q, methane.mol.topology, methane.view(), 0, true);
  ASSERT_TRUE(all_kept);
  ASSERT_TRUE(all_dropped);
  EXPECT_EQ(all_kept->size(), 24U);
  EXPECT_EQ(*all_dropped, (std::vector<AtomMap>{{{1, 1}}}));
  // Explicit hydrogens in the probe need them in the reference too.
  auto none = matched_atom_maps(*q, methane.mol.topology, carbon.view(), 0, true);
  // In "C" the hydrogens are implicit and so are not atoms that the probe's four could pair with.
  // Dropping hydrogens from the map does not help, because the whole query has to match first.
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().get_if<AlignmentError::NoSubstructureMatch>(), nullptr);
}

TEST(BestAlignmentOfMolecules, MatchesComeBeforeConformersAndTheBestBeatsTheIdentity) {
  const Mol reference("c1ccccc1", {hexagon(0.0, 0.0)});
  const Mol turned("c1ccccc1", {hexagon(std::numbers::pi / 3.0 + 0.01, 2.0)});
  BestAlignmentSettings s;
  auto best = best_alignment(turned.view(), turned.conformers, reference.view(), reference.conformers, s);
  ASSERT_TRUE(best);
  // With a map supplied, only the identity pairing is tried; the run before found its candidates
  // by matching.
  s.atom_maps = {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}};
  auto identity = best_alignment(turned.view(), turned.conformers, reference.view(), reference.conformers, s);
  ASSERT_TRUE(identity);
  EXPECT_LE(best->rmsd, identity->rmsd);
  auto in_place = coordinate_rmsd(reference.view(), reference.conformers, reference.view(), reference.conformers, {});
  ASSERT_TRUE(in_place);
  // Nothing is moved here, so the identity pairing subtracts equal numbers and the result is
  // exactly zero, with no tolerance needed.
  EXPECT_EQ(*in_place, 0.0);

  // No conformers and no match: the match is looked for first.
  const Mol bare_nitrogen("N", {});
  // This is the reverse of align_molecule, which reports the absent conformers of the same
  // molecule before it looks for a match.
  auto none =
      best_alignment(bare_nitrogen.view(), bare_nitrogen.conformers, reference.view(), reference.conformers, {});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().get_if<AlignmentError::NoSubstructureMatch>(), nullptr);
  BestAlignmentSettings missing;
  missing.probe_conformer_id = 7;
  // The two rings do match, so the call gets as far as the conformer lookup, where only id 0
  // exists.
  auto not_found = coordinate_rmsd(turned.view(), turned.conformers, reference.view(), reference.conformers, missing);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().message(), "conformer id 7 was not found");
}

}  // namespace
}  // namespace quillmere::alignment
