// The transform catalogue: the built-in tables, one transform's bond and charge strings, and the
// catalogue file format with its line rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "quillmere/tautomer/tautomer.hpp"

namespace quillmere::tautomer {
namespace {

using types::BondOrder;

// A catalogue file in the test's temporary folder, removed when the test ends. The name holds the
// process and a count, so that files a test keeps at once, and runs of the suite from other clones
// sharing the folder, never write over each other.
class CatalogFile {
 public:
  explicit CatalogFile(std::string_view text)
      : path_(testing::TempDir() + "tautomer_catalog_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
              "_" + std::to_string(::getpid()) + "_" + std::to_string(next_number_++) + ".txt") {
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  CatalogFile(const CatalogFile&) = delete;
  CatalogFile& operator=(const CatalogFile&) = delete;
  ~CatalogFile() { std::remove(path_.c_str()); }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  inline static int next_number_ = 0;
  std::string path_;
};

TEST(TautomerCatalog, BuiltInTablesKeepTheirNames) {
  const SharedTautomerCatalog builtin = builtin_tautomer_catalog();
  ASSERT_EQ(builtin->size(), 37u);
  EXPECT_EQ(builtin.get(), builtin_tautomer_catalog().get());  // built once, shared
  EXPECT_EQ((*builtin)[0].name(), "1,3 (thio)keto/enol f");
  EXPECT_EQ((*builtin)[10].name(), "1,3 aromatic heteroatom H shift ");
  EXPECT_EQ((*builtin)[13].name(), "1,5 aromatic heteroatom H shift ");
  EXPECT_EQ((*builtin)[33].charges, (std::vector<std::int32_t>{-1, 1}));
  auto v1 = build_tautomer_catalog(v1_tautomer_sources());
  ASSERT_TRUE(v1) << v1.error().message();
  EXPECT_EQ((*v1)->size(), 36u);
  auto fresh = read_tautomer_catalog_file("");
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)->size(), 37u);
  EXPECT_NE(fresh->get(), builtin.get());
}

TEST(TautomerCatalog, BondAndChargeStrings) {
  struct Case {
    std::string_view bonds;
    std::string_view charges;
    std::vector<BondOrder> want_bonds;
    std::vector<std::int32_t> want_charges;
  };
  const Case cases[] = {
      {"", "", {}, {}},
      {"#-", "", {BondOrder::Triple, BondOrder::Single}, {}},
      {"= -", "", {BondOrder::Double, BondOrder::Single}, {}},  // unknown symbols are skipped
      {"=x-", "", {BondOrder::Double, BondOrder::Single}, {}},
      {":", "-+0", {BondOrder::Aromatic}, {-1, 1, 0}},
  };
  for (const Case& c : cases) {
    auto t = make_tautomer_transform("t", "[C]=[O]", c.bonds, c.charges);
    ASSERT_TRUE(t) << c.bonds;
    EXPECT_EQ(t->bonds, c.want_bonds) << c.bonds;
    EXPECT_EQ(t->charges, c.want_charges) << c.charges;
    EXPECT_EQ(t->name(), "t");
  }
  // The charge string is read before the SMARTS, and a valid symbol before a bad one does not help.
  auto both_bad = make_tautomer_transform("t", "[C", "", "+a");
  ASSERT_FALSE(both_bad);
  EXPECT_EQ(both_bad.error().message(), "Charge symbol not recognised.");
  auto bad_smarts = make_tautomer_transform("t", "[C |", "", "");
  ASSERT_FALSE(bad_smarts);
  EXPECT_EQ(bad_smarts.error().message(), "cannot parse tautomer SMARTS: [C |");
  EXPECT_TRUE(bad_smarts.error().source());
  auto empty = make_tautomer_transform("empty", "", "", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->query.num_atoms, 0u);
}

TEST(TautomerCatalog, FileLines) {
  struct Case {
    std::string_view what;
    std::string_view text;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"name and SMARTS", "keto\t[CX4!H0]-[C]=[O]\n", 1},
      {"two tabs are one separator", "keto\t\t[CX4!H0]-[C]=[O]\t\n", 1},
      {"comments, blanks and one-field lines", "// comment\n\njust a name\n", 0},
      {"a single slash is no comment", "/x\t[C]=[O]\n", 1},
      {"five fields give an empty transform", "a\tb\tc\td\te\n", 1},
      {"no final line feed", "a\t[C]=[O]", 1},
      {"bytes after a NUL are ignored", std::string_view("a\t[C]=[O]\0\xff\xfe\n", 13), 1},
  };
  for (const Case& c : cases) {
    CatalogFile file(c.text);
    auto catalog = read_tautomer_catalog_file(file.path());
    ASSERT_TRUE(catalog) << c.what << ": " << catalog.error().message();
    EXPECT_EQ((*catalog)->size(), c.count) << c.what;
  }
  CatalogFile spaced("keto enol\t[CX4!H0]-[C]=[O]\t= -\n");
  auto catalog = read_tautomer_catalog_file(spaced.path());
  ASSERT_TRUE(catalog);
  EXPECT_EQ((**catalog)[0].name(), "ketoenol");  // blanks are removed inside fields too
  EXPECT_EQ((**catalog)[0].bonds, (std::vector<BondOrder>{BondOrder::Double, BondOrder::Single}));
  EXPECT_TRUE((**catalog)[0].charges.empty());
}

TEST(TautomerCatalog, FileFailures) {
  auto missing = read_tautomer_catalog_file("/nonexistent/tautomer/catalog.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), "BadInputFile");
  EXPECT_EQ(missing.error().message(), "Bad input file /nonexistent/tautomer/catalog.txt");
  EXPECT_TRUE(missing.error().source());

  CatalogFile not_utf8("a\t[C]=[O]\xff\n");
  auto utf8 = read_tautomer_catalog_file(not_utf8.path());
  ASSERT_FALSE(utf8);
  EXPECT_EQ(utf8.error().kind(), "InvalidUtf8");

  CatalogFile star("a\t[C]=[O]\t-\t*\n");
  auto charge = read_tautomer_catalog_file(star.path());
  ASSERT_FALSE(charge);
  EXPECT_EQ(charge.error().kind(), "Transform");
  EXPECT_EQ(charge.error().message(), "Charge symbol not recognised.");
  EXPECT_FALSE(charge.error().source());
}

// A carriage return before the line feed stays in the line's last field: after a SMARTS or a bond
// string it changes nothing, and it makes a charge string fail.
TEST(TautomerCatalog, CarriageReturnStaysInTheLastField) {
  CatalogFile kept("keto\t[CX4!H0]-[C]=[O]\r\nimine\t[CX4!H0]-[C]=[N]\t=-\r\n");
  auto catalog = read_tautomer_catalog_file(kept.path());
  ASSERT_TRUE(catalog) << catalog.error().message();
  ASSERT_EQ((*catalog)->size(), 2u);
  EXPECT_EQ((**catalog)[0].name(), "keto");
  EXPECT_EQ((**catalog)[1].bonds, (std::vector<BondOrder>{BondOrder::Double, BondOrder::Single}));

  CatalogFile charged("isocyanide f\t[C-0!H0]#[N+0]\t#\t-+\r\n");
  auto refused = read_tautomer_catalog_file(charged.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), "Transform");
  EXPECT_EQ(refused.error().message(), "Charge symbol not recognised.");
}

// A line longer than the reader keeps is refused; it used to end the catalogue silently after
// its first 511 bytes, dropping every later transform.
TEST(TautomerCatalog, OverlongLineIsAnError) {
  const std::string fits = "a\t[C]=[O]" + std::string(511 - 9, ' ') + "\nb\t[C]=[N]\n";
  CatalogFile ok(fits);
  auto read = read_tautomer_catalog_file(ok.path());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ((*read)->size(), 2u);

  const std::string too_long =
      "a\t[C]=[O]\n" + std::string("b\t[C]=[N]") + std::string(512 - 9, ' ') + "\nc\t[C]=[S]\n";
  CatalogFile bad(too_long);
  auto refused = read_tautomer_catalog_file(bad.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), "LineTooLong");
  EXPECT_EQ(refused.error().message(), "tautomer catalog line 2 is longer than 511 bytes");
}

}  // namespace
}  // namespace quillmere::tautomer
