// The UFF parameter text and its reader: the embedded text as published, the damaged-text errors,
// and the shared cache.
#include "quillmere/forcefields/uff/parameters.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::forcefields {
namespace {

// Checks the UFF parameter text by size, line count and chosen rows, and then the reader that
// turns such text into a table keyed by atom label. The embedded text is examined first as raw
// characters and then through parse_uff_parameter_table, which separates a wrong number in the
// data from a wrong step in the reader. Small hand-written texts cover the refusals and the
// lenient rules. The last test loads the table from several threads and expects them to receive
// one and the same object.
TEST(UffParameters, EmbeddedTextAsPublished) {
  const std::string_view text = uff_parameter_text();
  EXPECT_EQ(text.size(), 7680u);
  EXPECT_TRUE(text.starts_with("#Atom\tr1\ttheta0\tx1\tD1\tzeta\tZ1\tVi\tUj\tXi\tHard\tRadius\r\n"));
  EXPECT_TRUE(text.ends_with("\r\n"));
  std::size_t lines = 0;
  // Stepping by 2 passes the pair just found; without it find would return the same place for
  // ever. The 128 line ends are one header and 127 rows.
  for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string_view::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 128u);
  // The telling rows, character for character.
  for (const std::string_view row : {
           "H_\t0.354\t180\t2.886\t0.044\t12\t0.712\t0\t0\t4.528\t6.9452\t0.371",
           "H_b\t0.46\t83.5\t2.886\t0.044\t12\t0.712\t0\t0\t4.528\t6.9452\t0.371",
           "C_3\t0.757\t109.47\t3.851\t0.105\t12.73\t1.912\t2.119\t2\t5.343\t5.063\t0.759",
           "C_R\t0.729\t120\t3.851\t0.105\t12.73\t1.912\t0\t2\t5.343\t5.063\t0.759",
           "N_R\t0.699\t120\t3.66\t0.069\t13.407\t2.544\t0\t2\t6.899\t5.88\t0.715",
           "O_3\t0.658\t104.51\t3.5\t0.06\t14.085\t2.3\t0.018\t2\t8.741\t6.682\t0.669",
           "O_3_z\t0.528\t146\t3.5\t0.06\t14.085\t2.3\t0.018\t2\t8.741\t6.682\t0.669",
           "P_3+q\t1.056\t109.47\t4.147\t0.305\t13.072\t2.863\t2.4\t1.25\t5.463\t4\t1.102",
           "S_R\t1.077\t92.2\t4.035\t0.274\t13.969\t2.703\t0\t1.25\t6.928\t4.486\t1.047",
           "Hg1+2\t1.34\t180\t2.705\t0.385\t12\t1.75\t0\t0.1\t6.27\t4.16\t1.6",
           "Re6+5\t1.372\t90\t2.954\t0.066\t12\t3.7\t0\t0.1\t3.96\t3.92\t1.6",
           "Re3+7\t1.314\t109.47\t2.954\t0.066\t12\t3.7\t0\t0.1\t3.96\t3.92\t1.6",
           "Lw6+3\t1.698\t90\t3.236\t0.011\t12\t3.9\t0\t0\t3.5\t3.2\t1.9",
       }) {
    // The line ends on both sides force a whole-row match, so a longer label or extra digits in
    // the last number cannot pass. A row directly under the header matches too, because the header
    // ends in the same pair.
    EXPECT_NE(text.find("\r\n" + std::string(row) + "\r\n"), std::string_view::npos) << row;
  }
  // The three labels beyond the published set are not carried.
  for (const std::string_view label : {"\nDu\t", "\nO_3_M\t", "\nMg6\t"}) {
    // The leading line feed and trailing tab tie the probe to a complete label: a row whose label
    // merely begins with Mg6 would not count.
    EXPECT_EQ(text.find(label), std::string_view::npos) << label;
  }
}

TEST(UffParameters, EmbeddedTableParses) {
  auto table = parse_uff_parameter_table(uff_parameter_text());
  ASSERT_TRUE(table) << table.error().message();
  // A repeated label would replace its row and lower this count, so 127 from 127 rows also shows
  // that the labels are distinct.
  EXPECT_EQ(table->size(), 127u);
  // The text gives this angle in degrees and the table holds radians: 109.47 * pi / 180 is about
  // 1.9106. The lengths checked below keep their written value.
  EXPECT_NEAR(table->at("C_3").theta0, 1.9106, 1e-4);
  EXPECT_DOUBLE_EQ(table->at("C_3").theta0, 109.47 * std::numbers::pi / 180.0);
  EXPECT_DOUBLE_EQ(table->at("Lw6+3").r1, 1.698);
  EXPECT_DOUBLE_EQ(table->at("Hg1+2").GMP_Radius, 1.6);
  EXPECT_EQ(table->count("Du"), 0u);
}

TEST(UffParameters, DamagedTexts) {
  const std::string header = "#Atom\tr1\ttheta0\r\n";
  // A complete row is a label and eleven numbers, twelve fields in all.
  const std::string row = "X_\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n";
  struct Case {
    std::string text;
    std::string message;
  };
  // Line numbers start at 1 and count the header and comment lines. Fields are not trimmed, so a
  // space beside a digit is an error, and nan, inf and hexadecimal are refused.
  const Case cases[] = {
      {header + row + "\n" + row, "empty UFF parameter line 3"},
      {header + "# a comment\r\n\r\n", "empty UFF parameter line 3"},
      {header + "X_\t1\t2\t3\t4\t5\r\n", "malformed UFF parameter line 2: found 6 tokens before the required field"},
      {header + "X_\t1\t2\t3\r\n", "malformed UFF parameter line 2: found 4 tokens before the required field"},
      {header + "\t\t\r\n", "malformed UFF parameter line 2: found 0 tokens before the required field"},
      {header + "X_\t1\tabc\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n",
       "invalid UFF parameter float at line 2, column theta0: abc"},
      {header + "X_\t1\t2 \t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n",
       "invalid UFF parameter float at line 2, column theta0: 2 "},
      {header + "X_\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t 11\r\n",
       "invalid UFF parameter float at line 2, column GMP_Radius:  11"},
      {header + "X_\tnan\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n", "invalid UFF parameter float at line 2, column r1: nan"},
      {header + "X_\t1\t2\t-inf\t4\t5\t6\t7\t8\t9\t10\t11\r\n",
       "invalid UFF parameter float at line 2, column x1: -inf"},
      {header + "X_\t1\t2\t3\t4\t5\t6\t7\t8\t0x1\t10\t11\r\n",
       "invalid UFF parameter float at line 2, column GMP_Xi: 0x1"},
  };
  for (const Case& c : cases) {
    auto table = parse_uff_parameter_table(c.text);
    ASSERT_FALSE(table) << c.text;
    EXPECT_EQ(table.error().message(), c.message);
  }
  // Picks the abc row by position, so a case inserted before it would shift the index.
  auto abc = parse_uff_parameter_table(cases[5].text);
  EXPECT_EQ(abc.error().debug(), R"(ParseFloat { line_number: 2, column_name: "theta0", value: "abc" })");
}

TEST(UffParameters, ReaderRules) {
  // Two tabs read as one, fields after the twelfth ignored, a repeated label replaces the row, a
  // last piece without a line feed is not read.
  auto table = parse_uff_parameter_table(
      "#c\nA_\t+1\t\t90\t3\t4\t5\t6\t7\t8\t9\t10\t11\textra\r\nA_\t2\t180\t3.0e0\t-4.\t.5\t6\t7\t8\t9\t10\t11\nB_\t1");
  // B_ has only two fields, so reading that last piece would already fail here as a malformed
  // line.
  ASSERT_TRUE(table) << table.error().message();
  ASSERT_EQ(table->size(), 1u);
  EXPECT_DOUBLE_EQ(table->at("A_").r1, 2.0);
  EXPECT_DOUBLE_EQ(table->at("A_").x1, 3.0);
  EXPECT_DOUBLE_EQ(table->at("A_").theta0, std::numbers::pi);
}

TEST(UffParameters, SharedTableFromManyThreads) {
  std::vector<const UffParameterTable*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&seen, t] {
      auto table = load_uff_parameter_table();
      // Each thread writes only its own slot of a vector already at full size, so no lock is
      // needed. A failed load leaves the slot null.
      if (table) seen[t] = table->get();
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const UffParameterTable* p : seen) EXPECT_EQ(p, seen[0]);
  // The handles local to the threads are gone by now, so this read relies on the cache still
  // owning the table.
  EXPECT_EQ(seen[0]->size(), 127u);
}

}  // namespace
}  // namespace quillmere::forcefields
