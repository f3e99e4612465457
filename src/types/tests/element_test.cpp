/*
 * Checks how an Element is made from symbol text or an atomic number and how it prints. Both
 * factories return an optional, so refused input is tested as an empty result. A loop then ties
 * the two together by sending each number below k_element_count through its symbol and back.
 */
#include "quillmere/types/element.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmere::types {
namespace {

struct SymbolCase {
  std::string_view text;
  int expected;  // -1: no element
};

// Case, spaces and trailing bytes all count. The explicit length 2 keeps the NUL in the text;
// built from the literal alone, the view would end at "C" and read as carbon.
constexpr SymbolCase k_symbol_cases[] = {
    {"*", 0},    {"H", 1},   {"C", 6},   {"Cl", 17},  {"Og", 118},     {"Uut", 113}, {"Uup", 115},
    {"cl", -1},  {"CL", -1}, {"", -1},   {"X", -1},   {"Xx", -1},      {"Hee", -1},  {"Uuu", -1},
    {"uut", -1}, {"C ", -1}, {" C", -1}, {"**", -1},  {"Nh ", -1},     {"Ccl", -1},  {std::string_view("C\0", 2), -1},
    {"Q", -1},   {"Zz", -1}, {"J", -1},  {"[C]", -1}, {"\xc3\x89", -1}};

TEST(ElementFromSymbol, ExactSymbolsOnly) {
  for (const SymbolCase& c : k_symbol_cases) {
    SCOPED_TRACE(std::string(c.text));
    auto e = Element::from_symbol(c.text);
    if (c.expected < 0) {
      EXPECT_FALSE(e.has_value());
    } else {
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->atomic_number(), c.expected);
    }
  }
}

TEST(ElementFromSymbol, EverySymbolReadsBack) {
  for (unsigned z = 0; z < k_element_count; ++z) {
    auto e = Element::from_atomic_number(z);
    ASSERT_TRUE(e.has_value()) << z;
    // Compares two optionals; e is known to hold a value, so a failed lookup counts as a mismatch.
    EXPECT_EQ(Element::from_symbol(e->symbol()), e) << z;
  }
}

TEST(ElementSymbol, CurrentNamesForRenamedElements) {
  // The old symbols are accepted on input only: "Uut" reads as 113, which prints "Nh".
  EXPECT_EQ(Element::from_symbol("Uut")->symbol(), "Nh");
  EXPECT_EQ(Element::from_symbol("Uup")->symbol(), "Mc");
}

TEST(ElementFromAtomicNumber, RejectsAbove118) {
  EXPECT_EQ(Element::from_atomic_number(118)->symbol(), "Og");
  EXPECT_FALSE(Element::from_atomic_number(119));
  EXPECT_FALSE(Element::from_atomic_number(255));
  EXPECT_FALSE(Element::from_atomic_number(256));  // must not wrap to the dummy element
  EXPECT_FALSE(Element::from_atomic_number(~std::uint64_t{0}));
  // This is 2^32 + 6, which would turn into 6, carbon, if the argument were cut to 32 bits before
  // the range check.
  EXPECT_FALSE(Element::from_atomic_number(std::uint64_t{1} << 32 | 6));
}

TEST(ElementText, DisplayAndDebugForms) {
  struct Case {
    unsigned z;
    std::string_view display;
    std::string_view debug;
  };
  constexpr Case k_cases[] = {{0, "*", "Element { atomic_number: 0 }"},
                              {8, "O", "Element { atomic_number: 8 }"},
                              {17, "Cl", "Element { atomic_number: 17 }"},
                              {118, "Og", "Element { atomic_number: 118 }"}};
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.z);
    Element e = *Element::from_atomic_number(c.z);
    // The text already in the string must survive, which shows that display_fmt appends.
    std::string shown = "element ";
    e.display_fmt(shown);
    EXPECT_EQ(shown, "element " + std::string(c.display));
    EXPECT_EQ(e.debug(), c.debug);
  }
  EXPECT_EQ(Element(), Element::from_symbol("*"));
}

}  // namespace
}  // namespace quillmere::types
