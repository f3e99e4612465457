/*
 * Checks how a molecule is cut into its connected components, or reduced to a chosen set of atoms,
 * with coordinates, groups and index maps following the atoms. Component splitting has a fast and
 * a slow copy route, told apart here by whether molecule and conformer properties survive. Most
 * inputs carry recognisable coordinates or names so that a fragment row can be traced to its
 * source row. The tests also cover the errors for failed sanitization, short conformers and
 * unmapped group atoms.
 */
#include "quillmere/core/hydrogens/fragments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::core {
namespace {

using model::Topology;

using test_support::parsed;

// One 3D conformer whose x coordinate is the atom index, with a property.
model::CoordinateBlock numbered_conformer(std::uint64_t atoms) {
  // Since x equals the atom index, a copied row shows which source atom it came from. The property
  // added below shows whether conformer properties were carried along.
  model::CoordinateBlock block;
  model::Conformer3D c{.id = 5, .coords = {}, .is_3d = true, .props = {}};
  for (std::uint64_t i = 0; i < atoms; ++i) c.coords.push_back({static_cast<double>(i), 0, 0});
  c.props.emplace(types::PropertyText("source"), types::PropertyText("file"));
  block.conformers_3d.push_back(std::move(c));
  return block;
}

// The single entry acts as a marker: finding it on a fragment means the slow route built that
// fragment.
model::PropertyStore named_store() {
  model::PropertyStore props;
  EXPECT_TRUE(props.insert(types::PropertyText("_Name"), model::PropertyValue::of_string(types::PropertyText("x"))));
  return props;
}

TEST(SplitFragments, SaltsMixturesAndManyComponents) {
  struct Case {
    std::string_view smiles;
    std::vector<std::uint64_t> sizes;
    std::vector<bool> keeps_properties;  // the slow route keeps them, the fast one does not
  };
  // Size alone does not pick the route. CC keeps its properties as one of three components but
  // loses them as one of four, while the fragment with a stereocentre keeps them even among four.
  // An empty molecule succeeds with no fragments.
  const Case cases[] = {
      {"", {}, {}},
      {"CCO", {3}, {true}},
      {"[Na+].[Cl-]", {1, 1}, {false, false}},
      {"CC(=O)[O-].[Na+]", {4, 1}, {true, false}},
      {"CCO.O.CC", {3, 1, 2}, {true, false, true}},
      {"CC.CO.CN.CCl", {2, 2, 2, 2}, {false, false, false, false}},
      {"CC.CO.C[C@H](F)Cl.CCl", {2, 2, 4, 2}, {false, false, true, false}},
  };
  for (const Case& c : cases) {
    smiles::ParsedMolecule m = parsed(c.smiles);
    const auto frags = split_fragments(m.topology, numbered_conformer(m.topology.atom_count()), named_store());
    ASSERT_TRUE(frags) << c.smiles << ": " << frags.error().message();
    ASSERT_EQ(frags->size(), c.sizes.size()) << c.smiles;
    // Source index of the current fragment's first atom. For CCO.O.CC it runs 0, 3, 4, so atom 1
    // of the last fragment must come from source atom 5 and have x = 5.
    std::uint64_t next_atom = 0;
    for (std::size_t i = 0; i < frags->size(); ++i) {
      const MoleculeFragment& f = (*frags)[i];
      EXPECT_EQ(f.topology.atom_count(), c.sizes[i]) << c.smiles << " fragment " << i;
      // Has to stop the test on a mismatch, because the loop below indexes the remap and the
      // coordinates by these atoms.
      ASSERT_EQ(f.source_atoms.size(), c.sizes[i]);
      // Components here are written one after another, so their atoms are consecutive.
      for (std::uint64_t k = 0; k < f.source_atoms.size(); ++k) {
        EXPECT_EQ(f.source_atoms[k], next_atom + k);
        EXPECT_EQ(f.remap.atom_old_to_new[next_atom + k], std::optional<std::uint64_t>(k));
        EXPECT_EQ(f.coordinates.conformers_3d[0].coords[k].x, static_cast<double>(next_atom + k));
      }
      next_atom += f.source_atoms.size();
      // Molecule properties and conformer properties must survive or vanish together, as both
      // depend on the same route.
      EXPECT_EQ(f.properties.get("_Name") != nullptr, c.keeps_properties[i]) << c.smiles << " fragment " << i;
      EXPECT_EQ(f.coordinates.conformers_3d[0].props.empty(), !c.keeps_properties[i]) << c.smiles << " " << i;
    }
  }
}

// The 3000 single-atom waters take source atoms 0 to 2999, so ethanol is component 3001 and starts
// at atom 3000. No conformers or properties are passed, so empty blocks must be accepted as well.
TEST(SplitFragments, ManySmallComponents) {
  std::string waters = "O";
  for (int i = 1; i < 3000; ++i) waters += ".O";
  smiles::ParsedMolecule m = parsed(waters + ".CCO");
  const auto frags = split_fragments(m.topology, {}, {});
  ASSERT_TRUE(frags) << frags.error().message();
  ASSERT_EQ(frags->size(), 3001U);
  EXPECT_EQ(frags->back().topology.atom_count(), 3U);
  EXPECT_EQ(frags->back().source_atoms.front(), 3000U);
}

// Mixtures of one to four ChEMBL molecules, so both copy routes run: the fragments hold every atom
// and bond once, each maps back onto its own source rows and is a valid molecule.
TEST(SplitFragments, CorpusFragmentsCoverTheMolecule) {
  const auto lines = test_support::read_gzip_lines(test_support::chembl_corpus_path(test_support::source_dir()));
  QM_SKIP_WITHOUT_SHARED_DATA(lines.empty(), "no ChEMBL corpus beside the repository");
  // The SMILES is the text before the first space or tab. With neither present, find_first_of
  // returns npos and substr keeps the whole line.
  const auto smiles_of = [&](std::size_t i) { return lines[i].substr(0, lines[i].find_first_of(" \t")); };
  std::size_t multi = 0;
  // At most three further lines are joined to line i, so the bound i + 4 keeps each lookup inside
  // the corpus.
  for (std::size_t i = 0; i + 4 < lines.size(); i += 16) {
    std::string line = smiles_of(i);
    // The number of extra molecules cycles with the step: none at i = 0, one at 16, two at 32,
    // three at 48, then none again at 64.
    for (std::size_t k = 1; k <= (i / 16) % 4; ++k) line += "." + smiles_of(i + k);
    auto m = smiles::parse_smiles(line, smiles::SmilesParseParams{});
    // Input that does not parse or sanitize as a whole is skipped, so a failure reported below
    // belongs to the splitting.
    if (!m || !sanitize_topology(m->topology, SanitizeOperations::all())) continue;
    const auto frags = split_fragments(m->topology, m->coordinates, m->props);
    ASSERT_TRUE(frags) << line << ": " << frags.error().message();
    std::uint64_t atoms = 0;
    std::uint64_t bonds = 0;
    for (const MoleculeFragment& f : *frags) {
      atoms += f.topology.atom_count();
      bonds += f.topology.bond_count();
      for (std::uint64_t k = 0; k < f.topology.atom_count(); ++k) {
        // The remap and source_atoms describe the same relation and have to agree row by row; the
        // element check then ties the relation to the actual atoms.
        EXPECT_EQ(f.remap.atom_new_to_old[k], std::optional<std::uint64_t>(f.source_atoms[k])) << line;
        EXPECT_EQ(f.topology.atoms()[k].element, m->topology.atom(AtomId{f.source_atoms[k]}).element) << line;
      }
    }
    EXPECT_EQ(atoms, m->topology.atom_count()) << line;
    EXPECT_EQ(bonds, m->topology.bond_count()) << line;
    multi += frags->size() > 1;
  }
  // Without this the test could pass on a corpus sample in which no molecule was ever split.
  EXPECT_GT(multi, 0U);
}

TEST(SplitFragments, StereoAndGroupsFollowTheirComponent) {
  smiles::ParsedMolecule m = parsed("CC.CO.CN.CCl");
  model::StereoGroup g;
  g.kind = model::StereoGroupKind::Or;
  // The components start at atoms 0, 2, 4 and 6. Atom 5 is therefore the second atom of component
  // 2 and must appear there as atom 1.
  g.atoms = {AtomId{0}, AtomId{5}};
  test_support::add_stereo_group(m.topology, g);
  const auto frags = split_fragments(m.topology, {}, named_store());
  ASSERT_TRUE(frags) << frags.error().message();
  ASSERT_EQ(frags->size(), 4U);
  // Components 0 and 2 touch the group: each takes the slow route and keeps the group over its own atom.
  ASSERT_EQ((*frags)[0].topology.stereo_groups().size(), 1U);
  EXPECT_EQ((*frags)[0].topology.stereo_groups()[0].atoms, std::vector<AtomId>{AtomId{0}});
  EXPECT_NE((*frags)[0].properties.get("_Name"), nullptr);
  // Component 1 has no atom in the group, so it still takes the fast route and loses the name.
  EXPECT_EQ((*frags)[1].properties.get("_Name"), nullptr);
  ASSERT_EQ((*frags)[2].topology.stereo_groups().size(), 1U);
  EXPECT_EQ((*frags)[2].topology.stereo_groups()[0].atoms, std::vector<AtomId>{AtomId{1}});
}

TEST(SplitFragments, ReportsTheFragmentThatFailsToSanitize) {
  // The second component has a carbon with five single bonds, which exceeds its valence. The
  // sodium ion before it is acceptable, so the reported index must be 1, not 0.
  smiles::ParsedMolecule m = parsed("[Na+].C(C)(C)(C)(C)C");
  const auto frags = split_fragments(m.topology, {}, {});
  ASSERT_FALSE(frags);
  const auto* failed = frags.error().get_if<FragmentRebuildError::FinalSanitize>();
  ASSERT_NE(failed, nullptr) << frags.error().message();
  EXPECT_EQ(failed->component_index, 1U);
}

TEST(SplitFragments, MismatchedConformerFailsTheSlowRoute) {
  smiles::ParsedMolecule m = parsed("CC.CO");
  // Three rows for four atoms. Component 0 needs only rows 0 and 1, which exist, yet it fails
  // because the count is compared with the whole molecule.
  model::CoordinateBlock block = numbered_conformer(3);
  const CoordinateView view = coordinate_view(block);
  auto labels = find_connected_components(m.topology);
  ASSERT_TRUE(labels);
  // Calls the copy step directly with labels computed beforehand. The labels are moved in, so they
  // must not be read afterwards.
  const auto frags = copy_fragments(m.topology, view, {}, *std::move(labels));
  ASSERT_FALSE(frags);
  const auto* slow = frags.error().get_if<FragmentCopyError::SlowFullCopy>();
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->component_index, 0U);
  EXPECT_EQ(frags.error().message(),
            "full-copy deletion failed for component 0: 3D conformer 5 has 3 coordinate rows, expected 4");

  // A single atom would take the fast copy, which reads rows by atom; a short conformer is reported
  // instead of read past its end.
  smiles::ParsedMolecule salt = parsed("[Na+].[Cl-].O.N");
  const auto split = split_fragments(salt.topology, numbered_conformer(2), {});
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().message(),
            "full-copy deletion failed for component 0: 3D conformer 5 has 2 coordinate rows, expected 4");
}

TEST(CopyAtomSubset, CopiesOnlyTheChosenRows) {
  //  0 1 2 3 4 5 6 7 8 9
  smiles::ParsedMolecule m = parsed("CCCCC(O)CC(N)C");
  Topology& t = m.topology;
  // A bond whose stereo atoms are both chosen keeps them, translated; a bond whose reference atoms
  // leave the subset keeps its stereo value without them.
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    // Bond 6-7 refers to atoms 8 and 9, which become 2 and 3 in the subset. Bond 7-8 refers to 6
    // and 3; since 3 is not chosen, both references go, including the one to 6.
    for (model::Bond& b : rows.bonds()) {
      if (index(b.begin) == 6 && index(b.end) == 7) b.set_stereo_atoms({AtomId{8}, AtomId{9}});
      if (index(b.begin) == 7 && index(b.end) == 8) b.set_stereo_atoms({AtomId{6}, AtomId{3}});
    }
  });
  model::SubstanceGroup inside;
  inside.atoms = {AtomId{7}, AtomId{8}};
  model::SubstanceGroup outside;
  outside.id = SubstanceGroupId{1};
  outside.atoms = {AtomId{4}, AtomId{5}};
  model::SubstanceGroup second_inside;
  second_inside.id = SubstanceGroupId{2};
  // This group lies inside the subset but names atom 4, outside it, as the leaving atom. It must
  // survive with that one reference cleared instead of being dropped.
  second_inside.atoms = {AtomId{9}};
  second_inside.parent = SubstanceGroupId{0};
  second_inside.attach_points.push_back({.atom = AtomId{9}, .leaving_atom = AtomId{4}, .label = {}, .order = {}});
  EXPECT_TRUE(t.set_substance_groups({inside, outside, second_inside}));
  // One stereo group straddles the subset boundary and the other has no atoms at all.
  model::StereoGroup partial;
  partial.atoms = {AtomId{7}, AtomId{2}};
  model::StereoGroup empty;
  EXPECT_TRUE(t.set_stereo_groups({partial, empty}));

  model::CoordinateBlock block = numbered_conformer(t.atom_count());
  // The chosen atoms 6, 7, 8, 9 become 0, 1, 2, 3 in that order.
  const std::uint64_t chosen[] = {6, 7, 8, 9, 42};  // past the atom count: ignored
  const auto f = copy_atom_subset(t, coordinate_view(block), chosen);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->topology.atom_count(), 4U);
  EXPECT_EQ(f->topology.bond_count(), 3U);  // the bond 4-6 leaves the subset
  EXPECT_EQ(f->source_atoms, (std::vector<std::uint64_t>{6, 7, 8, 9}));
  EXPECT_EQ(f->remap.atom_old_to_new[7], std::optional<std::uint64_t>(1));
  EXPECT_EQ(f->remap.atom_new_to_old[3], std::optional<std::uint64_t>(9));
  EXPECT_FALSE(f->remap.atom_old_to_new[4]);
  EXPECT_EQ(f->topology.bond(BondId{0}).stereo_atoms(), (std::vector<AtomId>{AtomId{2}, AtomId{3}}));
  EXPECT_TRUE(f->topology.bond(BondId{1}).stereo_atoms().empty());
  // Groups: the outside one is dropped, ids and parent renumbered, the unmappable leaving atom dropped.
  ASSERT_EQ(f->topology.substance_groups().size(), 2U);
  EXPECT_EQ(f->topology.substance_groups()[0].atoms, (std::vector<AtomId>{AtomId{1}, AtomId{2}}));
  const model::SubstanceGroup& g = f->topology.substance_groups()[1];
  // Dropping the outside group moves this one from id 2 to id 1. Its parent keeps id 0 because
  // nothing before it was removed.
  EXPECT_EQ(g.id, SubstanceGroupId{1});
  EXPECT_EQ(g.parent, std::optional<SubstanceGroupId>(SubstanceGroupId{0}));
  ASSERT_EQ(g.attach_points.size(), 1U);
  EXPECT_EQ(g.attach_points[0].atom, AtomId{3});
  EXPECT_FALSE(g.attach_points[0].leaving_atom);
  // The straddling group shrinks to source atom 7, now atom 1. The group that was empty from the
  // start is kept, hence two.
  ASSERT_EQ(f->topology.stereo_groups().size(), 2U);
  EXPECT_EQ(f->topology.stereo_groups()[0].atoms, std::vector<AtomId>{AtomId{1}});
  EXPECT_EQ(f->coordinates.conformers_3d[0].coords[3].x, 9.0);
  EXPECT_TRUE(f->coordinates.conformers_3d[0].props.empty());
  EXPECT_TRUE(f->properties.empty());
}

TEST(MapGroupAtoms, MapsInOrderAndNamesTheFirstMissingAtom) {
  // Keys are source atoms and values are their new indices.
  const std::map<std::uint64_t, std::uint64_t> map{{4, 0}, {7, 1}, {9, 2}};
  const AtomId atoms[] = {AtomId{9}, AtomId{4}};
  const auto mapped = map_group_atoms(SubstanceGroupId{3}, errors::SubstanceGroupAtomList::Atoms, atoms, map);
  ASSERT_TRUE(mapped);
  // The result follows the order of the input list, 9 then 4, and not the sorted order of the map.
  EXPECT_EQ(*mapped, (std::vector<AtomId>{AtomId{2}, AtomId{0}}));
  // An empty list is a success with no atoms, not an error.
  EXPECT_TRUE(map_group_atoms(SubstanceGroupId{3}, errors::SubstanceGroupAtomList::Atoms, {}, map)->empty());
  const AtomId missing[] = {AtomId{4}, AtomId{5}, AtomId{6}};
  const auto bad = map_group_atoms(SubstanceGroupId{3}, errors::SubstanceGroupAtomList::ParentAtoms, missing, map);
  ASSERT_FALSE(bad);
  const auto* m = bad.error().get_if<SubsetMappingError::MissingAtomMapping>();
  ASSERT_NE(m, nullptr);
  // Both 5 and 6 are absent from the map; the error names 5, the earlier one in the list, along
  // with the list kind the caller passed.
  EXPECT_EQ(m->atom, AtomId{5});
  EXPECT_EQ(m->list, errors::SubstanceGroupAtomList::ParentAtoms);
}

}  // namespace
}  // namespace quillmere::core
