// Writer components as standalone copies, and stereo perceived per component before writing: the
// choice of copy, what a copy keeps, ring-stereo and mark checks, and when perception runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../writer_stages.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/round_trip.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::smiles {
namespace {

using model::BondStereo;
using types::ChiralTag;

using test_support::topology_of;

std::vector<std::uint8_t> mask_of(const model::Topology& t, std::span<const AtomId> atoms) {
  std::vector<std::uint8_t> mask(t.atom_count(), 0);
  for (AtomId a : atoms) mask[index(a)] = 1;
  return mask;
}

// The writer fills one set of components per thread, write after write: what the last graph left
// (more pieces, more atoms) must not show through in the next.
TEST(WriterComponents, ReusedStorageGivesTheFreshSplit) {
  const char* const graphs[] = {"CC.O.CN.CF.CCl", "C1CC1", "", "[Na+].[Cl-]", "CCCCCCCCCC.C", "O"};
  WriterComponents reused;
  for (const char* smiles : graphs) {
    SCOPED_TRACE(smiles);
    const model::Topology t = topology_of(smiles);
    writer_components(t, reused);
    const WriterComponents fresh = writer_components(t);
    EXPECT_EQ(reused.atoms, fresh.atoms);
    EXPECT_EQ(reused.begin, fresh.begin);
    EXPECT_EQ(reused.size(), fresh.size());
  }
}

TEST(WriterComponents, SubsetOrDeletionChoice) {
  struct Case {
    const char* smiles;
    std::vector<bool> subset;  // per component, in component order
  };
  const Case cases[] = {
      {"CCO", {false}},                   // one component is not extracted
      {"O", {false}},                     // not even a single atom
      {"CC.CO", {false, false}},          // two or three components: copy by deletion
      {"CC.O.CN", {false, true, false}},  // a one-atom component: always the subset copy
      {"CC.CO.CN.CF.CCl", {true, true, true, true, true}},
      {"CC.C[C@H](F)O.CN.CF", {true, false, true, true}},  // stereo forces the copy by deletion
      {"CC.F/C=C/F.CN.CF", {true, true, true, true}},      // slashes alone are no bond stereo yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = topology_of(c.smiles);
    const WriterComponents comps = writer_components(t);
    ASSERT_EQ(comps.size(), c.subset.size());
    for (std::size_t k = 0; k < comps.size(); ++k) {
      EXPECT_EQ(prefers_subset_extraction(t, comps[k], comps.size()), c.subset[k]) << "component " << k;
    }
  }
}

TEST(WriterComponents, StereoTouchTests) {
  struct Case {
    const char* smiles;
    bool touches;
  };
  const Case cases[] = {{"CCO", false}, {"C[C@H](F)O", true}, {"F/C=C/F", false}, {"CC=CC", false}};
  for (const Case& c : cases) {
    const model::Topology t = topology_of(c.smiles);
    const WriterComponents comps = writer_components(t);
    EXPECT_EQ(component_touches_stereo(t, comps[0], mask_of(t, comps[0])), c.touches) << c.smiles;
  }
  // Bond stereo above "any" counts, and so do group members.
  model::Topology e = topology_of("CC=CC");
  EXPECT_TRUE(e.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::E; }));
  EXPECT_TRUE(component_touches_stereo(e, writer_components(e)[0], {}));
  model::Topology g = topology_of("CC.CC");
  test_support::add_stereo_group(g, {.id = 0, .write_id = 0, .kind = model::StereoGroupKind::Or, .atoms = {AtomId{3}}});
  const WriterComponents gc = writer_components(g);
  EXPECT_FALSE(component_touches_stereo(g, gc[0], {}));
  EXPECT_TRUE(component_touches_stereo(g, gc[1], {}));
}

TEST(WriterComponents, BothCopiesRenumberAndMapBack) {
  const model::Topology t = topology_of("CCO.N.C(F)Cl");
  const WriterComponents comps = writer_components(t);
  ASSERT_EQ(comps.size(), 3u);
  const auto third = comps[2];
  const auto mask = mask_of(t, third);
  for (bool subset : {true, false}) {
    SCOPED_TRACE(subset ? "subset" : "deletion");
    auto c = subset ? extract_component_subset(t, third, mask) : extract_component_by_deletion(t, mask);
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(c->topology.atom_count(), 3u);
    EXPECT_EQ(c->topology.bond_count(), 2u);
    EXPECT_EQ(c->atom_sources, (std::vector<AtomId>{AtomId{4}, AtomId{5}, AtomId{6}}));
    EXPECT_EQ(c->bond_sources, (std::vector<BondId>{BondId{2}, BondId{3}}));
    EXPECT_EQ(c->topology.atom(AtomId{1}).element.atomic_number(), 9);
  }
  // A one-atom copy has no bonds.
  auto n = extract_component_subset(t, comps[1], mask_of(t, comps[1]));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->topology.atom_count(), 1u);
  EXPECT_EQ(n->topology.bond_count(), 0u);
  EXPECT_EQ(n->atom_sources, std::vector<AtomId>{AtomId{3}});
}

TEST(WriterComponents, SubsetCopyDropsStereoReferencesItLoses) {
  // Reference atom 4 lies in the other component: cis loses its meaning, E keeps its label.
  for (BondStereo stereo : {BondStereo::Cis, BondStereo::E}) {
    model::Topology t = topology_of("CC=CC.O");
    ASSERT_TRUE(t.set_bond_stereo(BondId{1}, stereo, std::vector<AtomId>{AtomId{0}, AtomId{4}}));
    const WriterComponents comps = writer_components(t);
    auto c = extract_component_subset(t, comps[0], mask_of(t, comps[0]));
    ASSERT_TRUE(c) << c.error().message();
    const model::Bond& copied = c->topology.bond(BondId{1});
    EXPECT_TRUE(copied.stereo_atoms().empty());
    EXPECT_EQ(copied.stereo, stereo == BondStereo::Cis ? BondStereo::None : BondStereo::E);
  }
}

TEST(WriterComponents, StereoGroupsOfAComponent) {
  model::Topology t = topology_of("C[C@H](F)O.C[C@@H](F)O");
  // One group with a centre in each component, one with an atom of the first and a bond of the second.
  test_support::add_stereo_group(
      t, {.id = 3, .write_id = 1, .kind = model::StereoGroupKind::And, .atoms = {AtomId{1}, AtomId{5}}});
  test_support::add_stereo_group(
      t, {.id = 4, .write_id = 2, .kind = model::StereoGroupKind::Or, .atoms = {AtomId{1}}, .bonds = {BondId{4}}});
  const WriterComponents comps = writer_components(t);
  for (std::size_t k = 0; k < 2; ++k) {
    auto c = extract_component_subset(t, comps[k], mask_of(t, comps[k]));
    ASSERT_TRUE(c) << c.error().message();
    ASSERT_FALSE(c->topology.stereo_groups().empty());
    const model::StereoGroup& g = c->topology.stereo_groups()[0];
    EXPECT_EQ(g.atoms, std::vector<AtomId>{AtomId{1}});  // its own centre, renumbered
    EXPECT_EQ(g.id, 3u);
  }
  // Without the subset rule a group survives on any member inside; with it, every kind must be.
  StereoGroupsByAtom by_atom;
  EXPECT_EQ(component_stereo_groups(t, t.stereo_groups(), comps[0], false, by_atom).size(), 2u);
  const auto strict = component_stereo_groups(t, t.stereo_groups(), comps[0], true, by_atom);
  ASSERT_EQ(strict.size(), 1u);
  EXPECT_EQ(strict[0].id, 3u);
  EXPECT_EQ(strict[0].atoms, std::vector<AtomId>{AtomId{1}});
}

TEST(WriterComponents, SubstanceGroupsNeedEveryMember) {
  model::Topology t = topology_of("CCO.CN");
  std::vector<model::SubstanceGroup> groups;
  groups.push_back({.id = SubstanceGroupId{0}, .atoms = {AtomId{0}, AtomId{1}}});
  groups.push_back({.id = SubstanceGroupId{1}, .atoms = {AtomId{2}, AtomId{3}}});  // spans both
  groups.push_back({.id = SubstanceGroupId{2}, .atoms = {AtomId{2}}, .parent = SubstanceGroupId{1}});
  ASSERT_TRUE(t.set_substance_groups(std::move(groups)));
  const WriterComponents comps = writer_components(t);
  auto c = extract_component_subset(t, comps[0], mask_of(t, comps[0]));
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_EQ(c->topology.substance_groups().size(), 1u);  // the child of a dropped group goes too
  EXPECT_EQ(c->topology.substance_groups()[0].atoms, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));
}

// The copy of one component made from its own rows is the copy that deleting every other atom
// gives: rows, stereo references, groups, computed properties, endpoint lists and errors alike, and
// the tables it borrows are left as it found them.
TEST(WriterComponents, OwnRowsCopyIsTheDeletionCopy) {
  struct Case {
    const char* name;
    const char* smiles;
    void (*dress)(model::Topology&);
  };
  const Case cases[] = {
      {"plain pieces", "CC.C[C@H](F)O.N", [](model::Topology&) {}},
      {"cis/trans with its references", "O.F/C=C/Cl.C/C=C\\C",
       [](model::Topology& t) {
         ASSERT_TRUE(t.set_bond_stereo(BondId{1}, BondStereo::Cis, std::vector<AtomId>{AtomId{1}, AtomId{4}}));
       }},
      {"stereo groups across and inside pieces", "C[C@H](F)O.C[C@@H](F)O.CC=CC",
       [](model::Topology& t) {
         test_support::add_stereo_group(
             t, {.id = 3, .write_id = 1, .kind = model::StereoGroupKind::And, .atoms = {AtomId{1}, AtomId{5}}});
         test_support::add_stereo_group(
             t,
             {.id = 4, .write_id = 2, .kind = model::StereoGroupKind::Or, .atoms = {AtomId{5}}, .bonds = {BondId{7}}});
         test_support::add_stereo_group(t, {.id = 5, .kind = model::StereoGroupKind::Absolute, .atoms = {AtomId{1}}});
         // A group of a bond alone, found by the bond's atoms.
         test_support::add_stereo_group(t, {.id = 7, .kind = model::StereoGroupKind::Or, .bonds = {BondId{7}}});
         // A member listed twice: the deletion drops one listing, and the other then names nothing.
         test_support::add_stereo_group(
             t, {.id = 6, .kind = model::StereoGroupKind::Or, .atoms = {AtomId{1}, AtomId{5}, AtomId{5}}});
       }},
      {"substance groups, their parents and bond roles", "CCO.CN.CCC",
       [](model::Topology& t) {
         std::vector<model::SubstanceGroup> groups;
         groups.push_back({.id = SubstanceGroupId{0}, .atoms = {AtomId{0}, AtomId{1}}, .bonds = {BondId{0}}});
         groups.push_back({.id = SubstanceGroupId{1}, .atoms = {AtomId{2}, AtomId{3}}});  // spans two pieces
         groups.push_back({.id = SubstanceGroupId{2}, .atoms = {AtomId{2}}, .parent = SubstanceGroupId{1}});
         groups.push_back({.id = SubstanceGroupId{3}, .atoms = {AtomId{5}, AtomId{6}}, .parent = SubstanceGroupId{4}});
         groups.push_back({.id = SubstanceGroupId{4},
                           .atoms = {AtomId{5}, AtomId{6}, AtomId{7}},
                           .bond_roles = {{BondId{0}, model::SGroupBondRole::Crossing}}});
         ASSERT_TRUE(t.set_substance_groups(std::move(groups)));
       }},
      {"computed properties of atoms and bonds", "CCO.CN",
       [](model::Topology& t) {
         ASSERT_TRUE(t.mutable_atom_field(AtomId{3}, &model::AtomProperties::props)
                         .set_computed(model::PropertyText("_seen"), model::PropertyValue::of_int(1)));
         ASSERT_TRUE(t.mutable_atom_field(AtomId{3}, &model::AtomProperties::props)
                         .insert(model::PropertyText("kept"), model::PropertyValue::of_int(2)));
         ASSERT_TRUE(t.edit_bond_properties(BondId{2}, [](model::PropertyStore& p) {
           return p.set_computed(model::PropertyText("_seen"), model::PropertyValue::of_int(3));
         }));
       }},
      {"an endpoint list, rewritten as the edit does", "CCO.CN.CC",
       [](model::Topology& t) {
         ASSERT_TRUE(t.edit_bond_properties(BondId{2}, [](model::PropertyStore& p) {
           return p.insert(model::PropertyText("_MolFileBondEndPts"),
                           model::PropertyValue::of_string(model::PropertyText("(3 1 5 6)")));
         }));
       }},
      {"a template order naming another piece", "CC.N",
       [](model::Topology& t) {
         ASSERT_TRUE(t.edit_atom(AtomId{0}, [](model::Atom& a) {
           a.properties.set_template_attachment_order(
               *model::TemplateAttachmentOrder::create({{.target = AtomId{2}, .label = "1"}}));
         }));
       }},
      {"a template order inside its piece", "CC.N",
       [](model::Topology& t) {
         ASSERT_TRUE(t.edit_atom(AtomId{0}, [](model::Atom& a) {
           a.properties.set_template_attachment_order(
               *model::TemplateAttachmentOrder::create({{.target = AtomId{1}, .label = "1"}}));
         }));
       }},
  };
  ComponentCopyTables tables;  // shared by every case, as by the pieces of one write
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = topology_of(c.smiles);
    c.dress(t);
    const WriterComponents comps = writer_components(t);
    StereoGroupsByAtom groups_by_atom;  // one topology's, kept across its pieces
    for (std::size_t k = 0; k < comps.size(); ++k) {
      SCOPED_TRACE("piece " + std::to_string(k));
      auto deleted = extract_component_by_deletion(t, mask_of(t, comps[k]));
      // Every group looked at, and only those the index finds from the piece's atoms.
      for (StereoGroupsByAtom* index : {static_cast<StereoGroupsByAtom*>(nullptr), &groups_by_atom}) {
        SCOPED_TRACE(index == nullptr ? "every group" : "groups found by atom");
        auto own = extract_component_by_deletion(t, comps[k], tables, index);
        ASSERT_EQ(static_cast<bool>(deleted), static_cast<bool>(own))
            << (deleted ? own.error().message() : deleted.error().message());
        if (!deleted) {
          EXPECT_EQ(own.error().message(), deleted.error().message());
        } else {
          EXPECT_TRUE(own->topology == deleted->topology);
          EXPECT_EQ(own->atom_sources, deleted->atom_sources);
          EXPECT_EQ(own->bond_sources, deleted->bond_sources);
        }
      }
      EXPECT_TRUE(std::ranges::none_of(tables.atoms, [](const auto& r) { return r.has_value(); }));
      EXPECT_TRUE(std::ranges::none_of(tables.bonds, [](const auto& r) { return r.has_value(); }));
      EXPECT_TRUE(std::ranges::none_of(tables.atom_flags, [](std::uint8_t f) { return f != 0; }));
      EXPECT_TRUE(std::ranges::none_of(tables.bond_flags, [](std::uint8_t f) { return f != 0; }));
    }
  }
}

TEST(ComponentStereo, RingStereoValuesAreChecked) {
  struct Case {
    model::PropertyValue value;
    const char* message;
  };
  const Case cases[] = {
      {model::PropertyValue::of_int_vector({0}), "`_ringStereoAtoms` cannot contain zero"},
      {model::PropertyValue::of_int_vector({2, -5}), "`_ringStereoAtoms` index is out of range"},
      {model::PropertyValue::of_int(2), "`_ringStereoAtoms` is not a signed source INT_VECT value (bad_any_cast)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    model::Topology t = topology_of("CCCC");
    ASSERT_TRUE(t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
                    .insert(model::PropertyText("_ringStereoAtoms"), c.value));
    const WriterComponents comps = writer_components(t);
    // Checked even when stereo is not written.
    auto r = prepare_component_stereo(t, 2, nullptr, false, true, comps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("SMILES writer stereochemistry preparation failed: ") + c.message);
  }
  auto ok = parse_ring_stereo_atoms(model::PropertyValue::of_int_vector({4, -1}), 4);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_TRUE((*ok)[0].positive);
  EXPECT_EQ((*ok)[0].atom, AtomId{3});
  EXPECT_FALSE((*ok)[1].positive);
  EXPECT_EQ((*ok)[1].atom, AtomId{0});
}

// The mode comes from the molecule's store: where the marker is, whether the computed list names it,
// and a list that is no list of texts. Past a few entries the store is searched by its sorted keys,
// not in insertion order, so the long stores put the marker among others on either side of it.
TEST(ComponentStereo, StereoDoneModeFromTheStore) {
  struct Entry {
    const char* key;
    bool computed;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    int mode;  // -1: refused for the list's kind
  };
  const Case cases[] = {
      {"empty", {}, 2},
      {"others only", {{"name", false}, {"_Name", true}}, 2},
      {"marker by the user", {{"_StereochemDone", false}}, 0},
      {"marker by the user beside computed", {{"_Name", true}, {"_StereochemDone", false}}, 0},
      {"marker by the system", {{"_StereochemDone", true}}, 1},
      {"long, marker by the system",
       {{"zeta", false}, {"_A", true}, {"alpha", false}, {"_StereochemDone", true}, {"beta", false}, {"_Z", true}},
       1},
      {"long, marker by the user",
       {{"zeta", false}, {"_A", true}, {"alpha", false}, {"_StereochemDone", false}, {"beta", false}, {"_Z", true}},
       0},
      {"long, no marker", {{"zeta", false}, {"_A", true}, {"alpha", false}, {"beta", false}, {"_Z", true}}, 2},
      {"list of no texts, no marker", {{"__computedProps", false}}, 2},
      {"list of no texts", {{"__computedProps", false}, {"_StereochemDone", false}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::PropertyStore store;
    for (const Entry& e : c.entries) {
      const auto value = model::PropertyValue::of_int(1);
      if (e.computed) {
        ASSERT_TRUE(store.set_computed(types::PropertyText(e.key), value));
      } else {
        ASSERT_TRUE(store.insert(types::PropertyText(e.key), value));
      }
    }
    auto mode = stereo_done_mode(store);
    if (c.mode < 0) {
      ASSERT_FALSE(mode);
      EXPECT_NE(mode.error().get_if<errors::SmilesWriteError::PropertyKind>(), nullptr) << mode.error().message();
      continue;
    }
    ASSERT_TRUE(mode) << mode.error().message();
    EXPECT_EQ(int{*mode}, c.mode);
  }
}

TEST(ComponentStereo, ModeDecidesWhichComponentsArePerceived) {
  // C[C@H](C)C carries a mark on an atom that is no centre: perceiving the component removes it.
  struct Case {
    const char* smiles;
    std::uint8_t mode;
    std::vector<bool> kept;  // per marked atom, whether its mark survives
  };
  const Case cases[] = {
      {"C[C@H](C)C", 2, {false}},
      {"C[C@H](C)C", 1, {true}},  // stereo finished by the system: one component is trusted
      {"C[C@H](C)C", 0, {true}},
      {"C[C@H](C)C.C[C@H](C)C", 0, {true, true}},    // the copy by deletion is skipped in mode 0
      {"C[C@H](C)C.C[C@H](C)C", 1, {false, false}},  // and made in mode 1
      {"C[C@H](C)C.[C@H4]", 0, {true, false}},       // a one-atom component is always perceived
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles) + " mode " + std::to_string(c.mode));
    model::Topology t = topology_of(c.smiles);
    std::vector<AtomId> marked;
    for (const model::Atom& a : t.atoms()) {
      if (a.properties.chiral_tag != ChiralTag::Unspecified) marked.push_back(a.id);
    }
    ASSERT_EQ(marked.size(), c.kept.size());
    auto r = prepare_component_stereo(t, c.mode, nullptr, true, true, writer_components(t));
    ASSERT_TRUE(r) << r.error().message();
    for (std::size_t i = 0; i < marked.size(); ++i) {
      EXPECT_EQ(t.atom(marked[i]).properties.chiral_tag != ChiralTag::Unspecified, c.kept[i])
          << "atom " << index(marked[i]);
    }
  }
}

TEST(ComponentStereo, RingStereoPartnersAreWrittenBackInWorkingIndices) {
  // The ring lies in the third component; its copy numbers the two ring centres 1 and 4.
  model::Topology t = topology_of("O.O.C[C@@H]1CC[C@H](C)CC1");
  auto r = prepare_component_stereo(t, 2, nullptr, true, true, writer_components(t));
  ASSERT_TRUE(r) << r.error().message();
  auto partners = [&](std::uint64_t a) {
    const model::PropertyValue* v = t.atom(AtomId{a}).properties.props.get("_ringStereoAtoms");
    return v != nullptr && v->as_int_vector() != nullptr ? *v->as_int_vector() : std::vector<std::int32_t>{};
  };
  ASSERT_EQ(partners(3).size(), 1u);
  ASSERT_EQ(partners(6).size(), 1u);
  EXPECT_EQ(std::abs(partners(3)[0]), 7);
  EXPECT_EQ(std::abs(partners(6)[0]), 4);
}

TEST(ComponentStereo, RelativeRingStereoKeepsItsConfiguration) {
  // Two isomers each of 1,4-dimethylcyclohexane and decalin: random spellings of one isomer give
  // one canonical text, the isomers stay apart, and the text reads back to the same isomer.
  const char* isomers[] = {"C[C@@H]1CC[C@H](C)CC1", "C[C@@H]1CC[C@@H](C)CC1", "C1CC[C@H]2CCCC[C@@H]2C1",
                           "C1CC[C@H]2CCCC[C@H]2C1"};
  const model::PropertyStore props;
  std::vector<std::string> texts;
  for (const char* s : isomers) {
    SCOPED_TRACE(s);
    const model::Topology t = topology_of(s);
    auto out = write_smiles(core::MoleculeRef{t, props}, {});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(test_support::compare_through_order(t, topology_of(out->smiles), out->atom_output_order), "")
        << out->smiles;
    auto randoms = write_random_smiles(core::MoleculeRef{t, props}, 8, 77, {});
    ASSERT_TRUE(randoms);
    for (const std::string& r : *randoms) {
      auto again = write_smiles(core::MoleculeRef{topology_of(r), props}, {});
      ASSERT_TRUE(again);
      EXPECT_EQ(again->smiles, out->smiles) << r;
    }
    texts.push_back(out->smiles);
  }
  EXPECT_NE(texts[0], texts[1]);
  EXPECT_NE(texts[2], texts[3]);
}

}  // namespace
}  // namespace quillmere::smiles
