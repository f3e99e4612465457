// MMFF parameter text readers on fixture texts: what each reader builds, the line and field rules,
// the number grammars, the exact parse errors, and the one-time cells.
#include "quillmere/forcefields/mmff/params_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "support/mmff_molecules.hpp"

namespace quillmere::forcefields {
namespace {

using errors::MmffParamParseCause;
using errors::MmffParamTable;
using mmff_test::fixture_text;

// The message of a reader's failure, or "ok".
template <class T, class E>
std::string outcome_of(const Result<T, E>& r) {
  return r ? std::string("ok") : r.error().message();
}

// Floating-point values are compared exactly: the decimal in the text and the literal in the test
// must both round to the same double.
TEST(MmffParamReaders, BuildTheirTablesInTextOrder) {
  // Rows end with a tab, or carry a source code and a description after the fields a reader takes.
  auto angles = read_mmff_angle_table(
      fixture_text({"0\t0\t1\t0\t0.000\t108.900\tC94\t0:*-1-*\tDef", "0\t1\t1\t1\t0.851\t109.608\tC94\t"}));
  ASSERT_TRUE(angles) << outcome_of(angles);
  ASSERT_EQ(angles->size(), 2u);
  // In the first row's key, 0 0 1 0, the only 1 is the third field, which shows that j follows the
  // angle type and i.
  EXPECT_EQ(angles->j[0], 1);
  EXPECT_EQ(angles->i[0], 0);
  EXPECT_EQ(angles->params[0].ka, 0.0);
  EXPECT_EQ(angles->params[1].ka, 0.851);
  EXPECT_EQ(angles->params[1].theta0, 109.608);

  auto torsions = read_mmff_torsion_table(fixture_text({"0\t1\t1\t10\t3\t-1.027\t0.694\t0.948\tC94"}));
  ASSERT_TRUE(torsions) << outcome_of(torsions);
  // The key 0 1 1 10 3 holds 10 only in its fourth field, so this fixes the place of k; the next
  // three fields are V1, V2 and V3.
  EXPECT_EQ(torsions->k[0], 10);
  EXPECT_EQ(torsions->params[0].v1, -1.027);
  EXPECT_EQ(torsions->params[0].v3, 0.948);

  auto bonds = read_mmff_bond_table(fixture_text({"0\t1\t1\t4.258\t1.508\tC94"}));
  ASSERT_TRUE(bonds) << outcome_of(bonds);
  EXPECT_EQ(bonds->params[0].kb, 4.258);
  EXPECT_EQ(bonds->params[0].r0, 1.508);

  // The second row ends with a tab and has no source code. That trailing tab must not count as a
  // further field or make the row fail.
  auto charges = read_mmff_bond_charge_table(fixture_text({"0\t1\t2\t-0.1382\tC94", "4\t36\t58\t0.0\t"}));
  ASSERT_TRUE(charges) << outcome_of(charges);
  EXPECT_EQ(charges->bci[0], -0.1382);
  EXPECT_EQ(charges->bond_type[1], 4);

  auto stretch_bend = read_mmff_stretch_bend_table(fixture_text({"0\t1\t1\t1\t0.206\t0.206\tC94"}));
  ASSERT_TRUE(stretch_bend) << outcome_of(stretch_bend);
  EXPECT_EQ(stretch_bend->params[0].kba_kji, 0.206);

  // The description holds asterisks too, but only a line that begins with one is a comment, so
  // this row is read.
  auto oop = read_mmff_out_of_plane_table(fixture_text({"0\t2\t0\t0\t0.020\t*-2-*-*"}));
  ASSERT_TRUE(oop) << outcome_of(oop);
  EXPECT_EQ(oop->j[0], 2);
  EXPECT_EQ(oop->koop[0], 0.020);

  // Rows are found by atom type and not by position: 37 stands second and 87 third. The type
  // itself is not stored in the row, which leaves eight values.
  auto props = read_mmff_property_table(
      fixture_text({"1\t6\t4\t4\t0\t0\t0\t0\t0", "37\t6\t3\t4\t0\t2\t1\t0\t1", "87\t26\t0\t0\t0\t0\t0\t0\t0"}));
  ASSERT_TRUE(props) << outcome_of(props);
  ASSERT_NE(props->find(37), nullptr);
  EXPECT_EQ(*props->find(37), (MmffAtomPropertyRow{6, 3, 4, 0, 2, 1, 0, 1}));
  EXPECT_EQ(props->find(87)->aspec, 26);
  EXPECT_EQ(props->find(2), nullptr);

  // The record's position is its type; the first two fields are required but not read.
  auto pbci = read_mmff_pbci_table(fixture_text({"0\t1\t0.000\t0.000\tcomment", "0\t2\t-0.135\t0.000"}));
  ASSERT_TRUE(pbci) << outcome_of(pbci);
  // Types count from 1, so two records answer to types 1 and 2 only; 0 and 3 on either side give
  // null.
  ASSERT_NE(pbci->find(2), nullptr);
  EXPECT_EQ(pbci->find(2)->pbci, -0.135);
  EXPECT_EQ(pbci->find(0), nullptr);
  EXPECT_EQ(pbci->find(3), nullptr);

  // The length comes before the force constant here, the reverse of the bond table above: 1.084 is
  // r0 and 5.15 is kb, whereas 4.258 was kb and 1.508 r0.
  auto bond_defaults = read_mmff_bond_default_table(fixture_text({"1\t6\t1.084\t5.15", "53\t53\t2.67\t1.6"}));
  ASSERT_TRUE(bond_defaults) << outcome_of(bond_defaults);
  EXPECT_EQ(bond_defaults->params[0].r0, 1.084);
  EXPECT_EQ(bond_defaults->params[0].kb, 5.15);

  auto badger = read_mmff_herschbach_laurie_table(fixture_text({"0\t0\t1.26\t0.025\t0.025", "1\t1\t1.91\t0.68\t0.68"}));
  ASSERT_TRUE(badger) << outcome_of(badger);
  EXPECT_EQ(badger->params[1].a_ij, 1.91);

  auto radii = read_mmff_cov_rad_pau_ele_table(fixture_text({"1\t0.33\t2.20", "6\t0.77\t2.50"}));
  ASSERT_TRUE(radii) << outcome_of(radii);
  EXPECT_EQ(radii->atomic_number[1], 6);
  EXPECT_EQ(radii->params[1].pau_ele, 2.50);
}

TEST(MmffParamReaders, DefinitionsAreAddressedByTypeAndSkipAliasLines) {
  auto defs = read_mmff_definition_table(fixture_text({
      "CR\t1\t1\t1\t1\t0\tALKYL CARBON",
      "*\tCSP3",  // an alias symbol: a comment line
      "CB\t37\t37\t2\t1\t0", "FE+2\t87\t87\t87\t87\t87",
      "FE2\t87\t1\t1\t1\t1",  // the same type again: the first row wins
  }));
  ASSERT_TRUE(defs) << outcome_of(defs);
  // Five lines give three rows: the alias line is skipped and the second line for type 87 is
  // dropped.
  EXPECT_EQ(defs->rows, 3u);
  ASSERT_NE(defs->find(37), nullptr);
  // The symbol and the type are passed over, and the four fields after them become the defaults:
  // CB, 37, then 37 2 1 0.
  EXPECT_EQ(*defs->find(37), (MmffDefaultTypes{37, 2, 1, 0}));
  EXPECT_EQ(*defs->find(87), (MmffDefaultTypes{87, 87, 87, 87}));
  // Type 83 lies in the gap between 37 and 87; a type inside the covered range but without a row
  // still gives null.
  EXPECT_EQ(defs->find(83), nullptr);
}

TEST(MmffParamReaders, VanDerWaalsConstantsThenRowsWithTheirRStar) {
  // The first line that is no comment holds the five constants. Later comment lines may stand
  // between it and the atom rows.
  auto vdw = read_mmff_vdw_table(fixture_text({
      "0.25\t0.2\t12.\t0.8\t0.5",
      "* a second heading block",
      "1\t1.050\t2.490\t3.890\t1.282\t-\tCR\tE94",
      "5\t0.250\t0.800\t4.200\t1.209\tD\tHC",
  }));
  ASSERT_TRUE(vdw) << outcome_of(vdw);
  EXPECT_EQ(vdw->constants.power, 0.25);
  EXPECT_EQ(vdw->constants.beta, 12.0);
  EXPECT_EQ(vdw->constants.daeps, 0.5);
  ASSERT_EQ(vdw->size(), 2u);
  // R* is computed while reading, as the fourth field times the second raised to the power
  // constant: 3.890 * 1.050^0.25 = 3.9377 and 4.200 * 0.250^0.25 = 2.9698. The tolerance is half a
  // unit in the fourth decimal.
  EXPECT_NEAR(vdw->params[0].r_star, 3.9377, 5e-5);
  EXPECT_NEAR(vdw->params[1].r_star, 2.9698, 5e-5);
  EXPECT_EQ(vdw->params[0].da, '-');
  EXPECT_EQ(vdw->params[1].da, 'D');

  // Without a constants line there is no position to report, so this failure has a kind of its own
  // and is not a parse error.
  auto comments_only = read_mmff_vdw_table(fixture_text({"* nothing but comments"}));
  ASSERT_FALSE(comments_only);
  EXPECT_EQ(comments_only.error().kind(), "MissingHeader");
  EXPECT_EQ(comments_only.error().message(), "MMFF VdW source has no processed constants record");

  auto bad_row = read_mmff_vdw_table(fixture_text({"0.25\t0.2\t12.\t0.8\t0.5", "1\t1.050\t2.490\t3.890\t1.282"}));
  ASSERT_FALSE(bad_row);
  EXPECT_EQ(bad_row.error().message(), "MMFF VdW parse error at physical line 5 token 5: missing token");
  EXPECT_EQ(bad_row.error().source(), errors::ErrorRef::of(bad_row.error().get_if<MmffVdwSourceError::Table>()->inner));
}

TEST(MmffParamReaders, DefaultStretchBendKeysAreThirtyTwoBitAndLaterRowsReplace) {
  auto dfsb = read_mmff_default_stretch_bend_table(
      fixture_text({"0\t1\t0\t0.15\t0.15", "0\t1\t1\t0.10\t0.30", "-1\t1\t0\t9.0\t9.0", "0\t1\t1\t0.20\t0.40"}));
  ASSERT_TRUE(dfsb) << outcome_of(dfsb);
  // Four rows give three keys, because 0 1 1 occurs twice. The later row replaces the earlier, so
  // 0.20 stands and not 0.10; in the definition table the first row wins instead.
  EXPECT_EQ(dfsb->key_count(), 3u);
  EXPECT_EQ(dfsb->rows.at(0).at(1).at(1).kba_ijk, 0.20);
  // The key -1 wraps to 2^32 - 1 and keeps its full width; cut to a byte it would be 255 and this
  // lookup would throw.
  EXPECT_EQ(dfsb->rows.at(4294967295u).at(1).at(0).kba_kji, 9.0);
}

// One reader case: a text, and the table kind, line, column and cause its reader reports.
struct MmffBadText {
  std::string_view what;
  // The readers return different table types; reducing each outcome to a string lets them all
  // share one array of cases.
  std::function<std::string(std::string_view)> read;
  std::string text;
  std::string_view message;
};

// The reader is captured by value, since the returned function outlives this call. The table of a
// successful read is thrown away and only "ok" or the message remains.
template <class Reader>
std::function<std::string(std::string_view)> reading_with(Reader reader) {
  return [reader](std::string_view text) { return outcome_of(reader(text)); };
}

TEST(MmffParamReaders, ReportTheLineFieldAndCauseOfTheFirstBadField) {
  // Ten good rows after the three comment lines, so the bad row is physical line 14.
  std::string bonds = fixture_text({});
  std::string torsions = fixture_text({});
  for (int i = 0; i < 10; ++i) {
    bonds += "0\t1\t1\t4.258\t1.508\r\n";
    torsions += "0\t1\t1\t10\t3\t-1.027\t0.694\t0.948\r\n";
  }
  // Lines count from 1 and include comments; tokens count from 0, so the x in 0 1 x is token 2. A
  // missing token is reported at the position of the first absent field. Readers differ on a line
  // of tabs: those that test only for an empty line go on and miss token 0, while those that test
  // for fields call the line empty. A line with no characters is an empty line under both rules.
  const MmffBadText cases[] = {
      {"a letter where an integer belongs", reading_with(read_mmff_bond_table), bonds + "0\t1\tx\t4.258\t1.508\r\n",
       "MMFF Bond parse error at physical line 14 token 2: invalid unsigned integer x"},
      {"a malformed float", reading_with(read_mmff_torsion_table), torsions + "0\t1\t1\t10\t3\t1.2.3\t0.694\t0.948\r\n",
       "MMFF Tor parse error at physical line 14 token 5: invalid floating point number 1.2.3"},
      {"a torsion line that ends after V2", reading_with(read_mmff_torsion_table),
       fixture_text({"0\t1\t1\t10\t3\t-1.027\t0.694"}),
       "MMFF Tor parse error at physical line 4 token 7: missing token"},
      // Field positions count non-empty fields only.
      {"doubled tabs", reading_with(read_mmff_bond_table), fixture_text({"0\t\t1\t\t\t1\t4.258\t\tq"}),
       "MMFF Bond parse error at physical line 4 token 4: invalid floating point number q"},
      {"tabs only, empty-line rule", reading_with(read_mmff_bond_charge_table), fixture_text({"\t\t\t"}),
       "MMFF Chg parse error at physical line 4 token 0: missing token"},
      {"tabs only, no-field rule", reading_with(read_mmff_bond_table), fixture_text({"\t\t\t"}),
       "MMFF Bond parse error at physical line 4 token 0: empty processed line"},
      {"an empty line, empty-line rule", reading_with(read_mmff_vdw_table), fixture_text({""}),
       "MMFF VdW parse error at physical line 4 token 0: empty processed line"},
      {"an empty line, no-field rule", reading_with(read_mmff_angle_table), fixture_text({""}),
       "MMFF Angle parse error at physical line 4 token 0: empty processed line"},
      {"an empty line counts, comments count", reading_with(read_mmff_property_table), "*\n*\n\n",
       "MMFF Prop parse error at physical line 3 token 0: empty processed line"},
      {"partial bond-charge increments need their first two fields", reading_with(read_mmff_pbci_table),
       fixture_text({"0"}), "MMFF PBCI parse error at physical line 4 token 1: missing token"},
      {"definitions need the symbol and all four defaults", reading_with(read_mmff_definition_table),
       fixture_text({"CR\t1\t1\t1\t1"}), "MMFF Def parse error at physical line 4 token 5: missing token"},
      {"a van der Waals row without its donor-acceptor field", reading_with(read_mmff_vdw_table),
       fixture_text({"0.25\t0.2\t12.\t0.8\t0.5", "1\t1.0\t2.0\t3.0\t1.0"}),
       "MMFF VdW parse error at physical line 5 token 5: missing token"},
      {"default stretch-bend keys", reading_with(read_mmff_default_stretch_bend_table),
       fixture_text({"0\t1\t+\t0.1\t0.1"}),
       "MMFF Dfsb parse error at physical line 4 token 2: invalid unsigned integer +"},
      {"Badger's rule", reading_with(read_mmff_herschbach_laurie_table), fixture_text({"0\t0\t1.26\t0.025"}),
       "MMFF HerschbachLaurie parse error at physical line 4 token 4: missing token"},
      {"covalent radii", reading_with(read_mmff_cov_rad_pau_ele_table), fixture_text({"1\t0.33\tx"}),
       "MMFF CovRadPauEle parse error at physical line 4 token 2: invalid floating point number x"},
      {"bond defaults", reading_with(read_mmff_bond_default_table), fixture_text({"1\t6\t1.084\t5.15e"}),
       "MMFF Bndk parse error at physical line 4 token 3: invalid floating point number 5.15e"},
      {"stretch-bend", reading_with(read_mmff_stretch_bend_table), fixture_text({"0\t1\t1\t1\t0.206"}),
       "MMFF Stbn parse error at physical line 4 token 5: missing token"},
      {"out-of-plane", reading_with(read_mmff_out_of_plane_table), fixture_text({"0\t2\t0\t0\t--1"}),
       "MMFF Oop parse error at physical line 4 token 4: invalid floating point number --1"},
  };
  for (const MmffBadText& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(c.text), c.message);
  }
}

TEST(MmffParamReaders, ErrorsCarryTheirFields) {
  std::string text = fixture_text({});
  for (int i = 0; i < 10; ++i) text += "0\t1\t1\t4.258\t1.508\r\n";
  text += "0\t1\tx\t4.258\t1.508\r\n";
  auto r = read_mmff_bond_table(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (MmffParamParseError{MmffParamTable::Bond, 14, 2, MmffParamParseCause::InvalidUnsigned{"x"}}));
  EXPECT_EQ(r.error().debug(),
            "MmffParamParseError { table: Bond, line: 14, column: 2, cause: InvalidUnsigned { cell: \"x\" } }");
  // A parse error ends the chain of sources, since its cause is part of its own value. The van der
  // Waals error above wraps a parse error and so does have a source.
  EXPECT_FALSE(r.error().source());
}

TEST(MmffParamReaders, IntegerFields) {
  struct IntegerField {
    std::string_view field;
    int byte;  // -1: the field fails
  };
  // Fields are read as 32-bit unsigned numbers and then cut to their low byte. A minus sign wraps,
  // so -1 becomes 4294967295 and ends as 255, as does that number written out; 4294967296 no
  // longer fits and fails. A sign needs digits after it, and spaces, hexadecimal, decimal points
  // and non-ASCII digits are refused.
  const IntegerField cases[] = {
      {"+5", 5}, {"05", 5}, {"-1", 255}, {"4294967295", 255}, {"4294967296", -1}, {"9999999999", -1}, {"+", -1},
      {"-", -1}, {"", -1},  {"5 ", -1},  {"0x5", -1},         {"5.0", -1},        {"٥", -1},
  };
  for (const IntegerField& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string line = std::string(c.field) + "\t6\t1.0\t2.0";
    auto r = read_mmff_bond_default_table(fixture_text({line}));
    if (c.byte < 0) {
      ASSERT_FALSE(r);
      // An empty field is no field: the line's first field is then "6", and the missing one is last.
      if (!c.field.empty()) {
        EXPECT_EQ(r.error().cause_, (MmffParamParseCause::InvalidUnsigned{std::string(c.field)}));
      }
    } else {
      ASSERT_TRUE(r) << outcome_of(r);
      EXPECT_EQ(r->i[0], c.byte);
    }
  }
}

TEST(MmffParamReaders, FloatFields) {
  struct FloatField {
    std::string_view field;
    double value;  // NaN: reads as a NaN
    bool ok;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Digits may be absent on one side of the point but not on both, and an exponent needs digits.
  // Infinity and NaN are read in either letter case. Range is treated unevenly: 1e-999 underflows
  // to zero and is accepted, while 1e999 overflows and fails, although a written inf is valid. For
  // failing fields the value column is not used.
  const FloatField cases[] = {
      {"12.", 12.0, true},       {".5", 0.5, true},       {"-0.25", -0.25, true}, {"+2", 2.0, true},
      {"1e3", 1000.0, true},     {"1E-2", 0.01, true},    {"1e+2", 100.0, true},  {"inf", inf, true},
      {"-Infinity", -inf, true}, {"INF", inf, true},      {"nan", nan, true},     {"-NaN(123)", nan, true},
      {"1e-999", 0.0, true},     {"1e999", 0.0, false},   {"-1e999", 0.0, false}, {"1.2.3", 0.0, false},
      {".", 0.0, false},         {"e5", 0.0, false},      {"1e", 0.0, false},     {"1e+", 0.0, false},
      {"nan(", 0.0, false},      {"infinit", 0.0, false}, {"0x1p3", 0.0, false},  {"1,5", 0.0, false},
      {"+-1", 0.0, false},
  };
  for (const FloatField& c : cases) {
    SCOPED_TRACE(c.field);
    // The field under test stands between two good ones, so a failure must name column 1.
    auto r = read_mmff_cov_rad_pau_ele_table(fixture_text({"1\t" + std::string(c.field) + "\t2.2"}));
    if (!c.ok) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().cause_, (MmffParamParseCause::InvalidFloat{std::string(c.field)}));
      EXPECT_EQ(r.error().column, 1u);
      continue;
    }
    ASSERT_TRUE(r) << outcome_of(r);
    // A NaN is unequal even to itself, so an equality check could not pass for it.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(r->params[0].cov_rad));
    } else {
      EXPECT_EQ(r->params[0].cov_rad, c.value);
    }
  }
}

TEST(MmffParamReaders, LinesEndAtLineFeedsAndTextAfterTheLastIsNotRead) {
  // A lone LF ends a line as well as CR LF; the unterminated tail would fail if it were read.
  auto r = read_mmff_cov_rad_pau_ele_table("*\n1\t0.33\t2.20\r\n6\t0.77\t2.50\nnot a row");
  ASSERT_TRUE(r) << outcome_of(r);
  EXPECT_EQ(r->size(), 2u);
  // A text of no characters has no lines at all, so it gives an empty table; a lone line feed
  // would be an empty line and an error.
  auto empty = read_mmff_cov_rad_pau_ele_table("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

// A loader that counts its runs and takes long enough for a second caller to arrive meanwhile.
std::atomic<int> g_mmff_cell_loads{0};

MmffTableOutcome<MmffBondTable> slow_counted_bond_load() {
  g_mmff_cell_loads.fetch_add(1);
  // The pause holds the first load open so that the second thread is likely to ask while it runs.
  // Without it the second request would often find the finished table and test only the caching.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto table = read_mmff_bond_table(fixture_text({"0\t1\t1\t4.258\t1.508"}));
  if (!table) return fail(MmffParamsError::Table{std::move(table).error()});
  return *std::move(table);
}

MmffTableOutcome<MmffBondTable> failing_counted_bond_load() {
  g_mmff_cell_loads.fetch_add(1);
  return fail(MmffParamsError::MissingDefaultData{"MMFFBOND.PAR (fixture)"});
}

TEST(MmffTableCell, FirstRequestFromTwoThreadsRunsTheReaderOnce) {
  // The counter is shared by the cell tests, so each one sets it back before making its cell.
  g_mmff_cell_loads = 0;
  MmffTableCell<MmffBondTable> cell(&slow_counted_bond_load);
  // Addresses are kept rather than copies: equal pointers show that both threads were given the
  // one outcome stored in the cell.
  const MmffTableOutcome<MmffBondTable>* seen[2] = {nullptr, nullptr};
  std::thread first([&] { seen[0] = &cell.get(); });
  std::thread second([&] { seen[1] = &cell.get(); });
  // Each thread writes its own element, so no lock is needed, and joining both makes the writes
  // visible before the checks read them.
  first.join();
  second.join();
  EXPECT_EQ(g_mmff_cell_loads.load(), 1);
  ASSERT_EQ(seen[0], seen[1]);
  ASSERT_TRUE(*seen[0]);
  EXPECT_EQ((*seen[0])->size(), 1u);
}

TEST(MmffTableCell, AnErrorIsKeptForGood) {
  g_mmff_cell_loads = 0;
  MmffTableCell<MmffBondTable> cell(&failing_counted_bond_load);
  ASSERT_FALSE(cell.get());
  // The second request must return the stored failure without running the loader again, so the
  // count stays at 1 and the message is still there on a third request.
  ASSERT_FALSE(cell.get());
  EXPECT_EQ(g_mmff_cell_loads.load(), 1);
  EXPECT_EQ(cell.get().error().message(), "missing MMFF default data: MMFFBOND.PAR (fixture)");
}

}  // namespace
}  // namespace quillmere::forcefields
