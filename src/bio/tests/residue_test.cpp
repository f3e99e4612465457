// The residue vocabulary: name lookup by length and case, row predicates and sequence expansion.
#include "quillmere/bio/residue.hpp"

#include <gtest/gtest.h>

namespace quillmere::bio {
namespace {

TEST(ResidueVocabulary, LookupByName) {
  struct Case {
    std::string_view name;
    std::uint16_t row;
  };
  // Row 367 is the answer for a name that is not found. Three-letter names match in any case,
  // two-letter names only in upper case: ZN is 366 but Zn and zn are 367. Blanks are not trimmed,
  // so "ALA " is not found. Several names can share a row, as DA and +A do.
  const Case cases[] = {
      {"ALA", 0},    {"ala", 0},   {"Ala", 0},  {"TRY", 23}, {"WAT", 154}, {"wat", 154}, {"H2O", 154}, {"ZN", 366},
      {"Zn", 367},   {"zn", 367},  {"+A", 335}, {"DA", 335}, {"Da", 367},  {"a", 327},   {"X", 367},   {"", 367},
      {"ALA ", 367}, {"HOH", 154}, {"0TD", 67}, {"NO", 361}, {"K", 334},   {"MSE", 17},  {"DT", 339},  {"Y1", 365},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_residue_identity(c.name), c.row) << '"' << c.name << '"';
}

TEST(ResidueVocabulary, TableInvariants) {
  int unknown = 0;
  for (std::size_t i = 0; i < k_residue_count; ++i) {
    const ResidueInfo& r = residue_info(i);
    EXPECT_EQ(r.code, i);
    // Adds 1 for each row of unknown kind. Exactly one may exist, since it is the row for names
    // that are not found.
    unknown += r.kind == ResidueInfoKind::Unknown;
    // Every tabulated name finds its own row (two-letter names in upper case as stored).
    if (!r.name.empty()) {
      EXPECT_EQ(lookup_residue_identity(r.name), i) << r.name;
    }
  }
  EXPECT_EQ(unknown, 1);
  EXPECT_EQ(residue_info(367).name, "");
}

TEST(ResidueVocabulary, RowPredicates) {
  const ResidueInfo& mse = residue_info(17);
  EXPECT_FALSE(mse.is_standard());
  // The two codes differ for a modified residue: the FASTA code is X because MSE is not standard,
  // while the canonical code is the M of its parent, MET in row 16.
  EXPECT_EQ(mse.fasta_code(), U'X');
  EXPECT_EQ(mse.canonical_one_letter_code(), 'M');
  EXPECT_EQ(mse.parent_standard_code(), 16);  // MET
  EXPECT_TRUE(mse.is_modified_amino_acid());
  const ResidueInfo& hoh = residue_info(154);
  EXPECT_FALSE(hoh.is_standard());
  EXPECT_EQ(hoh.canonical_one_letter_code(), std::nullopt);
  const ResidueInfo& rna_a = residue_info(327);
  EXPECT_TRUE(rna_a.is_standard());
  EXPECT_EQ(rna_a.canonical_one_letter_code(), std::nullopt);
  EXPECT_EQ(residue_info(25).parent_standard_code(), 25);  // UNK stands for itself
  // A residue can lack a single standard parent, so callers must handle an empty result.
  EXPECT_EQ(residue_info(lookup_residue_identity("3FG")).parent_standard_code(), std::nullopt);
  // A name that starts with a digit gets an R in front, and the row with the empty name is called
  // UNKNOWN.
  EXPECT_EQ(residue_code_name(67), "R0TD");
  EXPECT_EQ(residue_code_name(367), "UNKNOWN");
  EXPECT_EQ(residue_code_name(0), "ALA");
}

TEST(ResidueVocabulary, OneLetterNames) {
  struct Case {
    char32_t letter;
    std::uint8_t kind;
    std::optional<std::string_view> name;
  };
  // The kind is a number: 1 is peptide, 2 unknown, 5 RNA and 6 DNA. The same letter depends on it:
  // T has no name in RNA and is DT in DNA. Lower case is accepted.
  const Case cases[] = {{U'a', 1, "ALA"}, {U'T', 5, std::nullopt}, {U'T', 6, "DT"}, {U'J', 1, std::nullopt},
                        {U'u', 5, "U"},   {U'A', 2, std::nullopt}, {U'O', 1, "PYL"}};
  for (const auto& c : cases)
    EXPECT_EQ(residue_name_for_one_letter(c.letter, c.kind), c.name) << static_cast<char>(c.letter);
}

TEST(ResidueVocabulary, ExpandSequence) {
  auto ok = expand_one_letter_sequence("AC D (MSE)g", 1);
  ASSERT_TRUE(ok);
  // Blanks are skipped, and a name in parentheses is taken whole, so (MSE) gives one residue.
  // Empty parentheses give an empty name and no error.
  EXPECT_EQ(*ok, (std::vector<std::string>{"ALA", "CYS", "ASP", "MSE", "GLY"}));
  EXPECT_EQ(*expand_one_letter_sequence("a()\tc", 6), (std::vector<std::string>{"DA", "", "DC"}));
  EXPECT_TRUE(expand_one_letter_sequence("", 6)->empty());
  struct Bad {
    std::string_view seq;
    std::uint8_t kind;
    std::string_view message;
  };
  // In the last case the byte 0xC3 is shown as the character U+00C3, two bytes in UTF-8, and its
  // number as a signed char: 195 - 256 = -61.
  const Bad bad[] = {
      {"ACJ", 1, "unexpected letter in peptide sequence: J (74)"},
      {"AC(MSE", 1, "unmatched '(' in sequence"},
      {"A", 2, "unexpected letter in unknown sequence: A (65)"},
      {"T", 5, "unexpected letter in RNA sequence: T (84)"},
      {"\xC3", 6, "unexpected letter in DNA sequence: \xC3\x83 (-61)"},
  };
  for (const auto& b : bad) {
    auto r = expand_one_letter_sequence(b.seq, b.kind);
    ASSERT_FALSE(r) << b.seq;
    EXPECT_EQ(r.error().message(), b.message);
  }
}

}  // namespace
}  // namespace quillmere::bio
