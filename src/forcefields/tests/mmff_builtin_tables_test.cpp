// The built-in MMFF tables: without the parameter texts every cell names its missing text; with
// them (a build with QM_MMFF_PARAMS_DIR) every table reads, with its row count and telling rows.
#include <gtest/gtest.h>

#include <cmath>

#include "quillmere/forcefields/mmff/params.hpp"
#include "quillmere/forcefields/mmff/params_text.hpp"

namespace quillmere::forcefields {
namespace {

// Only the angle text is probed, and its presence stands for the whole set. The two tests below
// read this in opposite senses, so in a given build one runs and the other skips.
bool mmff_texts_built_in() { return builtin_mmff_text(MmffText::Angles).has_value(); }

// Turns an outcome into one comparable string: "(present)" when the table loaded, the symbol when
// the error is MissingDefaultData, otherwise the error's full message, so a failed comparison
// prints the real cause.
template <class Table>
std::string missing_symbol(const MmffTableOutcome<Table>& outcome) {
  if (outcome) return "(present)";
  // The template keyword is required because the type of outcome depends on Table; without it the
  // < after get_if would parse as a comparison.
  const auto* missing = outcome.error().template get_if<MmffParamsError::MissingDefaultData>();
  return missing != nullptr ? std::string(missing->symbol) : outcome.error().message();
}

TEST(MmffBuiltInTables, WithoutTheTextsEveryCellNamesItsText) {
  if (mmff_texts_built_in()) GTEST_SKIP() << "this build carries the MMFF texts";
  // Walks the enumerators by value from 0, so a build that carries some texts but lacks the angle
  // text fails here, with the offending index printed.
  for (std::size_t i = 0; i < k_mmff_text_count; ++i) {
    EXPECT_FALSE(builtin_mmff_text(static_cast<MmffText>(i)).has_value()) << i;
  }
  EXPECT_EQ(missing_symbol(mmff_angle_table()), "MMFFANG.PAR (MMFF94 angle bending)");
  // Torsions and out-of-plane bending have one text per variant, so both variants are asked for,
  // and an accessor that ignored its argument would name the wrong file.
  EXPECT_EQ(missing_symbol(mmff_torsion_table(MmffVariant::Mmff94)), "MMFFTOR.PAR (MMFF94 torsions)");
  EXPECT_EQ(missing_symbol(mmff_torsion_table(MmffVariant::Mmff94s)), "MMFFSTOR.PAR (MMFF94s torsions)");
  EXPECT_EQ(missing_symbol(mmff_out_of_plane_table(MmffVariant::Mmff94)), "MMFFOOP.PAR (MMFF94 out-of-plane bending)");
  EXPECT_EQ(missing_symbol(mmff_out_of_plane_table(MmffVariant::Mmff94s)),
            "MMFFSOOP.PAR (MMFF94s out-of-plane bending)");
  EXPECT_EQ(missing_symbol(mmff_bond_table()), "MMFFBOND.PAR (MMFF94 bond stretching)");
  EXPECT_EQ(missing_symbol(mmff_bond_charge_table()), "MMFFCHG.PAR (MMFF94 bond-charge increments)");
  EXPECT_EQ(missing_symbol(mmff_stretch_bend_table()), "MMFFSTBN.PAR (MMFF94 stretch-bend)");
  EXPECT_EQ(missing_symbol(mmff_definition_table()), "MMFFDEF.PAR (MMFF94 atom-type definitions)");
  EXPECT_EQ(missing_symbol(mmff_property_table()), "MMFFPROP.PAR (MMFF94 atom-type properties)");
  EXPECT_EQ(missing_symbol(mmff_pbci_table()), "MMFFPBCI.PAR (MMFF94 partial bond-charge increments)");
  EXPECT_EQ(missing_symbol(mmff_vdw_table()), "MMFFVDW.PAR (MMFF94 van der Waals)");
  EXPECT_EQ(missing_symbol(mmff_bond_default_table()), "MMFFBNDK.PAR (MMFF94 bond default rule)");
  EXPECT_EQ(missing_symbol(mmff_default_stretch_bend_table()), "MMFFDFSB.PAR (MMFF94 default stretch-bend)");
  EXPECT_EQ(missing_symbol(mmff_herschbach_laurie_table()),
            "MMFFHERS.PAR (Herschbach-Laurie parameters of Badger's rule)");
  EXPECT_EQ(missing_symbol(mmff_cov_rad_pau_ele_table()),
            "MMFFCOVR.PAR (covalent radii and Pauling electronegativities)");
}

// The torsion row of type 0 and atom types 1, 1, 10, 3, found by the table's key order (j, k, i,
// l, torsion type).
const MmffTorsionParams* mmff_torsion_1_1_10_3(const MmffTorsionTable& t) {
  // Each search runs inside the range the previous one returned, because a column is sorted only
  // among rows whose earlier key columns are equal. Searching t.k over the whole table would break
  // the binary search's precondition.
  const MmffRowRange j = sorted_column_equal_range(t.j, 0, t.size(), 1);
  const MmffRowRange k = sorted_column_equal_range(t.k, j.begin, j.end, 10);
  const MmffRowRange i = sorted_column_equal_range(t.i, k.begin, k.end, 1);
  const MmffRowRange l = sorted_column_equal_range(t.l, i.begin, i.end, 3);
  const MmffRowRange type = sorted_column_equal_range(t.torsion_type, l.begin, l.end, 0);
  // A miss at an earlier column leaves an empty range that the later searches carry along, so one
  // check at the end is enough. The pointer refers into t.params and is valid only while the table
  // lives.
  return type.empty() ? nullptr : &t.params[type.begin];
}

TEST(MmffBuiltInTables, EveryTextReadsWithItsPublishedRowCounts) {
  if (!mmff_texts_built_in()) GTEST_SKIP() << "this build carries no MMFF texts";
  const auto& angle = mmff_angle_table();
  const auto& tor94 = mmff_torsion_table(MmffVariant::Mmff94);
  const auto& tor94s = mmff_torsion_table(MmffVariant::Mmff94s);
  const auto& oop94 = mmff_out_of_plane_table(MmffVariant::Mmff94);
  const auto& oop94s = mmff_out_of_plane_table(MmffVariant::Mmff94s);
  const auto& vdw = mmff_vdw_table();
  const auto& defs = mmff_definition_table();
  // Stops the test before the dereferences below if one of these seven outcomes holds an error.
  ASSERT_TRUE(angle && tor94 && tor94s && oop94 && oop94s && vdw && defs);
  EXPECT_EQ(angle->size(), 2342u);
  // A zero force constant has to survive reading: the angle lookup takes ka 0 as the signal to
  // keep the row's theta0 and compute ka by the empirical rule.
  EXPECT_EQ(angle->params[0].ka, 0.0);
  // Both variants have equal row counts, for torsions as for out-of-plane rows, so counts cannot
  // reveal swapped texts; the torsion values compared further down do that, with v1 -1.027 against
  // -0.884.
  EXPECT_EQ(tor94->size(), 926u);
  EXPECT_EQ(tor94s->size(), 926u);
  EXPECT_EQ(oop94->size(), 117u);
  EXPECT_EQ(oop94s->size(), 117u);
  EXPECT_EQ(mmff_bond_table()->size(), 493u);
  EXPECT_EQ(mmff_bond_charge_table()->size(), 498u);
  EXPECT_EQ(mmff_stretch_bend_table()->size(), 282u);
  EXPECT_EQ(defs->rows, 95u);
  EXPECT_EQ(vdw->size(), 95u);
  EXPECT_EQ(mmff_pbci_table()->size(), 99u);
  EXPECT_EQ(mmff_property_table()->size(), 95u);
  EXPECT_EQ(mmff_bond_default_table()->size(), 58u);
  EXPECT_EQ(mmff_default_stretch_bend_table()->key_count(), 30u);
  EXPECT_EQ(mmff_herschbach_laurie_table()->size(), 25u);
  EXPECT_EQ(mmff_cov_rad_pau_ele_table()->size(), 18u);

  const MmffTorsionParams* a = mmff_torsion_1_1_10_3(*tor94);
  const MmffTorsionParams* b = mmff_torsion_1_1_10_3(*tor94s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->v1, -1.027);
  EXPECT_EQ(a->v3, 0.948);
  EXPECT_EQ(b->v1, -0.884);
  EXPECT_EQ(b->v3, 0.818);
  // These come from the text's constants record, which is separate from the 95 rows counted above.
  EXPECT_EQ(vdw->constants.power, 0.25);
  EXPECT_EQ(vdw->constants.beta, 12.0);
  ASSERT_NE(defs->find(87), nullptr);
  // Type 87 is its own equivalent at all four levels, so it never widens to the wildcard 0. It
  // also lies past the gap at 83, which shows that find goes by type number.
  EXPECT_EQ(*defs->find(87), (MmffDefaultTypes{87, 87, 87, 87}));
  EXPECT_EQ(defs->find(83), nullptr);
  EXPECT_EQ(mmff_property_table()->find(83), nullptr);
  // Type 83 has a row here although it has no definition or property row. Its pbci is 0.0, so
  // callers must tell a missing row by the null pointer and not by a zero value.
  ASSERT_NE(mmff_pbci_table()->find(83), nullptr);
  EXPECT_EQ(mmff_pbci_table()->find(83)->pbci, 0.0);
}

}  // namespace
}  // namespace quillmere::forcefields
