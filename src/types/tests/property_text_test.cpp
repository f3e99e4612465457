// Tests for PropertyText: byte order and the debug form used in messages.
#include "quillmere/types/property_text.hpp"

#include <gtest/gtest.h>

namespace {

using quillmere::types::PropertyText;

TEST(PropertyText, OrdersByUnsignedBytesWithPrefixFirst) {
  // A byte above 127 must sort after ASCII even where char is signed.
  EXPECT_LT(PropertyText("ab"), PropertyText("abc"));
  EXPECT_LT(PropertyText("abc"), PropertyText("b"));
  EXPECT_LT(PropertyText("z"), PropertyText("\xc3\xa9"));
  EXPECT_LT(PropertyText("B"), PropertyText("a"));
  EXPECT_NE(PropertyText("a"), PropertyText("A"));
  EXPECT_LT(PropertyText(""), PropertyText(std::string_view("\0", 1)));
}

TEST(PropertyText, DebugFormListsBytesInDecimal) {
  struct Case {
    std::string_view text;
    std::string_view debug;
  };
  const Case cases[] = {
      {"CO", "PropertyText([67, 79])"},
      {"", "PropertyText([])"},
      {"\xc3\xa9", "PropertyText([195, 169])"},
      {std::string_view("\0\x09\xff", 3), "PropertyText([0, 9, 255])"},
      {"_CIPCode", "PropertyText([95, 67, 73, 80, 67, 111, 100, 101])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(PropertyText(c.text).debug(), c.debug);
  }
}

}  // namespace
