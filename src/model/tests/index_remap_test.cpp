// Tests of index remaps: the built-in forms, validation order and attachment-order remapping.
#include "quillmere/model/index_remap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/model/atom.hpp"
#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using errors::RowMappingError;
using test::table;

// Each built-in form is checked twice, first table by table and then through validate_index_remap,
// so the builders and the validator have to agree. Zero rows give empty tables, which are
// accepted.
TEST(IndexRemap, IdentityAndAppendedRows) {
  const IndexRemap none = IndexRemap::identity(0, 0);
  EXPECT_TRUE(none.atom_old_to_new.empty() && none.atom_new_to_old.empty());
  EXPECT_TRUE(none.bond_old_to_new.empty() && none.bond_new_to_old.empty());
  EXPECT_TRUE(validate_index_remap(none, 0, 0, 0, 0));

  const IndexRemap id = IndexRemap::identity(3, 2);
  EXPECT_EQ(id.atom_old_to_new, table({0, 1, 2}));
  EXPECT_EQ(id.atom_new_to_old, table({0, 1, 2}));
  EXPECT_EQ(id.bond_old_to_new, table({0, 1}));
  EXPECT_TRUE(validate_index_remap(id, 3, 3, 2, 2));

  // The arguments are old atoms, old bonds, appended atoms, appended bonds. Here (2, 1, 1, 0)
  // takes 2 atoms to 3 and keeps 1 bond; (1, 0, 2, 3) below takes 1 atom to 3 and 0 bonds to 3. An
  // appended row has no old row, so its new-to-old entry is -1.
  const IndexRemap appended = IndexRemap::for_appended_rows(2, 1, 1, 0);
  EXPECT_EQ(appended.atom_old_to_new, table({0, 1}));
  EXPECT_EQ(appended.atom_new_to_old, table({0, 1, -1}));
  EXPECT_EQ(appended.bond_old_to_new, table({0}));
  EXPECT_EQ(appended.bond_new_to_old, table({0}));
  EXPECT_TRUE(validate_index_remap(appended, 2, 3, 1, 1));
  EXPECT_TRUE(validate_index_remap(IndexRemap::for_appended_rows(1, 0, 2, 3), 1, 3, 0, 3));
}

TEST(IndexRemap, AcceptsRemovalsAndPermutations) {
  // Atom 1 of three removed; bonds swapped.
  const IndexRemap r{table({0, -1, 1}), table({0, 2}), table({1, 0}), table({1, 0})};
  // The tables must be inverses wherever a row survives: old atom 2 maps to new row 1 and new row
  // 1 maps back to 2, while removed atom 1 is named by no new row. The counts 3 and 2 must match
  // the table lengths.
  EXPECT_TRUE(validate_index_remap(r, 3, 2, 2, 2));
}

struct BadRemap {
  const char* name;
  IndexRemap remap;
  // The counts are held apart from the tables, so a case can give a table whose length contradicts
  // them.
  std::uint64_t old_atoms, new_atoms, old_bonds, new_bonds;
  std::string message;
};

TEST(IndexRemap, RefusesEachInconsistentTable) {
  // Consistent fillers: they keep the remaining tables valid, so the expected message can only
  // come from the fault under test.
  const RowTable id3 = table({0, 1, 2});
  const RowTable id1 = table({0});
  // In "two old atoms on one new row", old row 0 and new row 0 agree, but old row 1 also points at
  // new row 0, which maps back to 0 and not 1, so old row 1 is reported. Where several tables are
  // broken, the expected message fixes which check runs first.
  const std::vector<BadRemap> cases = {
      {"atom old-to-new too long",
       {table({0, 1, 2, -1}), id3, id1, id1},
       3,
       3,
       1,
       1,
       "atom old-to-new mapping has 4 rows, expected 3"},
      {"atom new-to-old too short",
       {id3, table({0, 1}), id1, id1},
       3,
       3,
       1,
       1,
       "atom new-to-old mapping has 2 rows, expected 3"},
      // Lengths come first: row 0 is already broken but the length of the other table is reported.
      {"length before entries",
       {table({7, 1, 2}), table({0, 1}), id1, id1},
       3,
       3,
       1,
       1,
       "atom new-to-old mapping has 2 rows, expected 3"},
      {"two old atoms on one new row",
       {table({0, 0}), table({0, -1}), id1, id1},
       2,
       2,
       1,
       1,
       "atom mappings disagree for old-to-new row 1 and mapped row 0"},
      {"one past the end is out of range, not a mismatch",
       {table({0, 2}), table({0, 1}), id1, id1},
       2,
       2,
       1,
       1,
       "atom old-to-new mapping row 1 refers to 2, outside 2 rows"},
      {"new-to-old entry without its inverse",
       {table({0, -1}), table({0, 1}), id1, id1},
       2,
       2,
       1,
       1,
       "atom mappings disagree for new-to-old row 1 and mapped row 1"},
      {"new-to-old out of range",
       {table({0, -1}), table({0, 5}), id1, id1},
       2,
       2,
       1,
       1,
       "atom new-to-old mapping row 1 refers to 5, outside 2 rows"},
      {"atom fault before bond fault",
       {table({1, 1}), table({0, 1}), table({3}), id1},
       2,
       2,
       1,
       1,
       "atom mappings disagree for old-to-new row 0 and mapped row 1"},
      {"bond old-to-new length",
       {id3, id3, table({}), id1},
       3,
       3,
       1,
       1,
       "bond old-to-new mapping has 0 rows, expected 1"},
      {"bond out of range",
       {id3, id3, table({0, 4}), table({0, 1})},
       3,
       3,
       2,
       2,
       "bond old-to-new mapping row 1 refers to 4, outside 2 rows"},
      {"bond new-to-old mismatch",
       {id3, id3, table({-1, 1}), table({0, 1})},
       3,
       3,
       2,
       2,
       "bond mappings disagree for new-to-old row 0 and mapped row 0"},
  };
  for (const BadRemap& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validate_index_remap(c.remap, c.old_atoms, c.new_atoms, c.old_bonds, c.new_bonds);
    // An accepted remap has no error to read, so the test must stop here before error() is called.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(IndexRemap, ErrorFieldsAndMessageOfOutOfRange) {
  // Rows 0 and 1 agree in both directions and every surviving row after row 2 has its inverse, so
  // the 9 in row 2 is the only fault. The bond tables are empty to match the zero bond counts.
  const IndexRemap r{table({0, 1, 9, 2, 3}), table({0, 1, 3, 4, -1}), {}, {}};
  auto v = validate_index_remap(r, 5, 5, 0, 0);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), RowMappingError(RowMappingError::OutOfRange{"atom", "old-to-new", 2, 9, 5}));
  EXPECT_EQ(v.error().message(), "atom old-to-new mapping row 2 refers to 9, outside 5 rows");
  EXPECT_FALSE(v.error().source());
}

TEST(IndexRemap, CollectMappedIndices) {
  // Rows marked -1 are left out and the rest keep their order; a table of nothing but -1 gives an
  // empty list.
  EXPECT_EQ(collect_mapped_indices(table({0, -1, 2})), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_TRUE(collect_mapped_indices(table({-1, -1})).empty());
}

TEST(IndexRemap, TemplateAttachmentOrderFollowsTheAtoms) {
  AtomProperties atom;
  EXPECT_TRUE(remap_template_attachment_order(atom, table({})));  // no order: nothing to do
  EXPECT_FALSE(atom.template_attachment_order());

  atom.set_template_attachment_order(*TemplateAttachmentOrder::create({{AtomId{2}, "a"}, {AtomId{0}, "b"}}));
  // A copy, so that the order held by the atom can be compared after each failed remap.
  const TemplateAttachmentOrder before = *atom.template_attachment_order();

  auto removed = remap_template_attachment_order(atom, table({0, 1, -1}));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "template attachment entry 0 loses referenced atom 2");
  EXPECT_EQ(*atom.template_attachment_order(), before);  // unchanged on failure

  auto short_table = remap_template_attachment_order(atom, table({0, 1}));
  ASSERT_FALSE(short_table);
  EXPECT_EQ(short_table.error().message(),
            "template attachment entry 0 references atom 2, outside a mapping of length 2");
  EXPECT_EQ(*atom.template_attachment_order(), before);

  // Atom 2 moves to 0 and atom 0 to 1, while labels and entry positions stay. Atom 1 is removed
  // without an error because no entry refers to it.
  ASSERT_TRUE(remap_template_attachment_order(atom, table({1, -1, 0})));
  ASSERT_TRUE(atom.template_attachment_order());
  EXPECT_EQ(atom.template_attachment_order()->entries(),
            (std::vector<TemplateAttachment>{{AtomId{0}, "a"}, {AtomId{1}, "b"}}));

  // Two targets landing on one atom break the order's own invariant.
  auto merged = remap_template_attachment_order(atom, table({0, 0}));
  // This builds on the successful remap above: the entries now refer to atoms 0 and 1, and both
  // map to 0.
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message(), "template attachment entry 1 repeats target 0 from entry 0");
}

}  // namespace
}  // namespace quillmere::model
