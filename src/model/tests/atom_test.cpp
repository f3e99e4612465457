// Tests of atom rows: defaults of a new atom, the element beside the properties, residue equality and
// template attachment orders.
#include "quillmere/model/atom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using errors::TemplateAttachmentOrderError;

// Checks that atom rows and their parts behave as plain values, whatever their storage. New
// properties start unset, copies are independent, a field put back to its default leaves no trace,
// and writing properties leaves the element alone. The attachment order tests then fix which entry
// is reported when several are wrong, and how a remap renumbers targets. The remap tables list the
// new row at each old row's position, with -1 for a removed row.
TEST(AtomProperties, NewAtomHasNoValencesOptionsOrFlags) {
  const AtomSpec spec{*Element::from_atomic_number(7u), {}};
  const AtomProperties& p = spec.properties;
  EXPECT_EQ(p.source_valence_facts, (SourceAtomValenceFacts{-1, -1}));
  // An optional that holds a value counts as true here even when the value is 0. A failure of
  // these joined checks does not tell which field was set.
  EXPECT_FALSE(p.chiral_permutation() || p.mol_parity() || p.mol_inversion_flag() || p.isotope || p.atom_map);
  EXPECT_FALSE(p.pdb_residue_info() || p.template_attachment_order());
  EXPECT_FALSE(p.unknown_stereo || p.implicit_hydrogen || p.is_aromatic || p.no_implicit);
  EXPECT_EQ(p.formal_charge, 0);
  EXPECT_EQ(p.chiral_tag, ChiralTag::Unspecified);
  EXPECT_EQ(p.hybridization, Hybridization::Unspecified);
  EXPECT_TRUE(p.props.empty());
  EXPECT_EQ(p.temporary_flags(), 0u);

  const Atom row = Atom::from_spec(AtomId{3}, spec);
  EXPECT_EQ(row.id, AtomId{3});
  EXPECT_EQ(row.element.atomic_number(), 7);
}

TEST(AtomPdbResidueInfo, FloatsCompareByBitPattern) {
  AtomPdbResidueInfo a;
  a.atom_name = PropertyText("CA");
  AtomPdbResidueInfo b = a;
  EXPECT_EQ(a, b);

  b.occupancy = -0.0;  // a holds 0.0
  EXPECT_NE(a, b);

  a.temp_factor = b.temp_factor = std::numeric_limits<double>::quiet_NaN();
  // Undoes the -0.0, so that the NaN is the one thing left that could make the two differ.
  b.occupancy = a.occupancy;
  EXPECT_EQ(a, b);

  // A trailing space counts: names are compared without trimming.
  b.atom_name = PropertyText("CA ");
  EXPECT_NE(a, b);
}

// Changing the copy must leave the original at ALA, which shared storage would break. Setting ALA
// again on the copy makes the two equal, so equality goes by content and not by where the data is
// stored.
TEST(AtomProperties, ResidueDataIsCopiedDeeply) {
  AtomProperties p;
  AtomPdbResidueInfo info;
  info.residue_name = PropertyText("ALA");
  p.set_pdb_residue_info(info);
  AtomProperties copy = p;
  info.residue_name = PropertyText("GLY");
  copy.set_pdb_residue_info(info);
  EXPECT_EQ(p.pdb_residue_info()->residue_name, PropertyText("ALA"));
  EXPECT_NE(copy, p);
  info.residue_name = PropertyText("ALA");
  copy.set_pdb_residue_info(info);
  EXPECT_EQ(copy, p);
}

// The chiral permutation, the Mol parities, the flag word, the tracked isotopes, the residue data and
// the attachment order live outside the row: an atom whose field went back to its default must equal one that never
// had it, and copies must not share.
TEST(AtomProperties, RarelySetFieldsCompareAndCopyAsValues) {
  // The setters are plain function pointers, so the lambdas in the table cannot capture. `set`
  // must leave a value unequal to a fresh one, and `clear` must bring the default back.
  struct Case {
    const char* name;
    void (*set)(AtomProperties&);
    void (*clear)(AtomProperties&);
  };
  // Some values are chosen to look like defaults: a permutation of 0 and an empty residue record
  // must still count as set. The flag word uses bit 63, which a narrower store would lose.
  const std::vector<Case> cases = {
      {"chiral permutation", [](AtomProperties& p) { p.set_chiral_permutation(0); },
       [](AtomProperties& p) { p.set_chiral_permutation(std::nullopt); }},
      {"mol parity", [](AtomProperties& p) { p.set_mol_parity(2); },
       [](AtomProperties& p) { p.set_mol_parity(std::nullopt); }},
      {"mol inversion flag", [](AtomProperties& p) { p.set_mol_inversion_flag(-1); },
       [](AtomProperties& p) { p.set_mol_inversion_flag(std::nullopt); }},
      {"flag word", [](AtomProperties& p) { p.set_temporary_flags(std::uint64_t{1} << 63); },
       [](AtomProperties& p) { p.set_temporary_flags(0); }},
      {"tracked isotopic hydrogens", [](AtomProperties& p) { p.add_tracked_isotopic_hydrogen(2); },
       [](AtomProperties& p) { p.set_tracked_isotopic_hydrogens({}); }},
      {"residue data", [](AtomProperties& p) { p.set_pdb_residue_info(AtomPdbResidueInfo{}); },
       [](AtomProperties& p) { p.set_pdb_residue_info(std::nullopt); }},
      {"attachment order",
       [](AtomProperties& p) { p.set_template_attachment_order(*TemplateAttachmentOrder::create({{AtomId{1}, "a"}})); },
       [](AtomProperties& p) { p.set_template_attachment_order(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AtomProperties fresh;
    AtomProperties p;
    c.set(p);
    EXPECT_NE(p, fresh);
    AtomProperties copy = p;
    EXPECT_EQ(copy, p);
    // The copy is cleared while the original is still set, so a shared store would show up in the
    // checks that follow.
    c.clear(copy);
    EXPECT_EQ(copy, fresh);
    EXPECT_NE(copy, p);  // the copy's change did not reach the original
    c.clear(p);
    EXPECT_EQ(p, fresh);
  }

  // Clearing one field must not throw away others that are still set. The isotopes 3, 2 also show
  // that their order is kept, not sorted.
  AtomProperties both;
  both.set_mol_parity(1);
  both.set_tracked_isotopic_hydrogens({3, 2});
  both.set_mol_parity(std::nullopt);  // the other field stays
  EXPECT_EQ(both.tracked_isotopic_hydrogens(), (std::vector<std::uint16_t>{3, 2}));
  EXPECT_EQ(both.mol_parity(), std::nullopt);

  AtomProperties residue_and_parity;
  residue_and_parity.set_mol_parity(0);
  residue_and_parity.set_pdb_residue_info(AtomPdbResidueInfo{.serial_number = 4});
  residue_and_parity.set_mol_parity(std::nullopt);  // the residue data stays
  ASSERT_TRUE(residue_and_parity.pdb_residue_info());
  EXPECT_EQ(residue_and_parity.pdb_residue_info()->serial_number, 4);
}

// A row's element lives in its properties' tail padding: writing the properties as a whole, by any
// route, must leave the element as it was, and the element must not reach the properties.
TEST(Atom, WritingThePropertiesKeepsTheElement) {
  // Differs from the default in several fields, so a write that did not happen is noticed below.
  AtomProperties charged;
  charged.formal_charge = -1;
  charged.source_valence_facts = {3, 0};
  charged.set_mol_parity(1);
  const Element nitrogen = *Element::from_atomic_number(7u);
  const Element oxygen = *Element::from_atomic_number(8u);

  std::vector<Atom> rows;
  // Odd ids are nitrogen and even ids oxygen, so neighbouring rows differ. The move from row 3 to
  // row 2 and the swap of rows 4 and 5 would therefore show an element that travelled with the
  // properties.
  for (std::uint64_t i = 0; i < 9; ++i) rows.push_back(Atom{AtomId{i}, i % 2 ? nitrogen : oxygen, charged});
  rows[0].properties = AtomProperties{};
  rows[1].properties = charged;
  rows[2].properties = std::move(rows[3].properties);
  std::swap(rows[4].properties, rows[5].properties);
  // Rows 6 and 7 are replaced whole, with the element their id already had, so the alternating
  // pattern still holds for the loop below.
  rows[6] = Atom::from_spec(AtomId{6}, AtomSpec{oxygen, {}});
  rows[7] = Atom{AtomId{7}, nitrogen, charged};
  rows.insert(rows.begin(), Atom{AtomId{9}, nitrogen});  // every row moves
  // After the insert, old row i stands at i + 1, hence the k - 1. The checks after the loop shift
  // likewise: rows[3] is old row 2, which took its properties from old row 3.
  for (std::size_t k = 1; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rows[k].element, (k - 1) % 2 ? nitrogen : oxygen);
  }
  EXPECT_EQ(rows[0].element, nitrogen);
  EXPECT_EQ(rows[1].properties, AtomProperties{});
  EXPECT_EQ(rows[2].properties, charged);
  EXPECT_EQ(rows[3].properties, charged);
  EXPECT_EQ(rows[8].properties, charged);
}

struct BadOrder {
  const char* name;
  std::vector<TemplateAttachment> entries;
  TemplateAttachmentOrderError expected;
  std::string message;
};

// Entries are judged in order and the earliest one that repeats something is reported, with its
// target tested before its label. In the fourth case entry 2 repeats label y and entry 3 repeats
// target 0, so the label is the error. In the last, R1 and r1 are different labels, so the first
// error is target 1 at entry 2.
TEST(TemplateAttachmentOrder, RefusesBrokenOrders) {
  const std::vector<BadOrder> cases = {
      {"empty", {}, TemplateAttachmentOrderError::Empty{}, "template attachment order must contain at least one entry"},
      {"repeated target wins over repeated label",
       {{AtomId{3}, "a"}, {AtomId{3}, "a"}},
       TemplateAttachmentOrderError::DuplicateTarget{0, 1, AtomId{3}},
       "template attachment entry 1 repeats target 3 from entry 0"},
      {"repeated label",
       {{AtomId{0}, "x"}, {AtomId{1}, "y"}, {AtomId{2}, "x"}},
       TemplateAttachmentOrderError::DuplicateLabel{"x", 0, 2},
       "template attachment entry 2 repeats label x from entry 0"},
      {"first duplicate in entry order",
       {{AtomId{0}, "x"}, {AtomId{1}, "y"}, {AtomId{2}, "y"}, {AtomId{0}, "z"}},
       TemplateAttachmentOrderError::DuplicateLabel{"y", 1, 2},
       "template attachment entry 2 repeats label y from entry 1"},
      {"labels compare by bytes",
       {{AtomId{0}, "R1"}, {AtomId{1}, "r1"}, {AtomId{1}, "R2"}},
       TemplateAttachmentOrderError::DuplicateTarget{1, 2, AtomId{1}},
       "template attachment entry 2 repeats target 1 from entry 1"},
  };
  for (const BadOrder& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = TemplateAttachmentOrder::create(c.entries);
    // Stops the test here, since the error may be read only when there is no value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
    EXPECT_EQ(r.error().message(), c.message);
  }
  auto ok = TemplateAttachmentOrder::create({{AtomId{4}, "b"}, {AtomId{1}, "a"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->entries()[0].target, AtomId{4});  // the given order is kept
}

TEST(TemplateAttachmentOrder, RemapReportsTheFirstFailingEntry) {
  const auto order = *TemplateAttachmentOrder::create({{AtomId{0}, "a"}, {AtomId{9}, "b"}, {AtomId{2}, "c"}});
  // The table has five rows, so target 9 at entry 1 lies outside it. Entry 2 would fail too, as
  // row 2 is removed, but the earlier entry is the one reported.
  auto outside = order.remap(test::table({0, 1, -1, 3, 4}));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(),
            TemplateAttachmentOrderError(TemplateAttachmentOrderError::MappingTargetOutOfRange{1, AtomId{9}, 5}));

  const auto removed = *TemplateAttachmentOrder::create({{AtomId{1}, "a"}, {AtomId{2}, "b"}});
  auto gone = removed.remap(test::table({0, 1, -1}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), TemplateAttachmentOrderError(TemplateAttachmentOrderError::TargetRemoved{1, AtomId{2}}));

  // Atom 1 goes to 0 and atom 2 to 3, with labels and order unchanged. The removed row 0 does no
  // harm because no entry targets it, and the new row 3 is accepted although the table has just
  // three rows: the range check is on the old row.
  auto moved = removed.remap(test::table({-1, 0, 3}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->entries(), (std::vector<TemplateAttachment>{{AtomId{0}, "a"}, {AtomId{3}, "b"}}));
}

}  // namespace
}  // namespace quillmere::model
