// Tests for the readers of the stored CIP properties.
#include "quillmere/core/graph/property_numeric.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillmere::core::CipDescriptor;
using quillmere::model::PropertyStore;
using quillmere::model::PropertyText;
using quillmere::model::PropertyValue;
namespace core = quillmere::core;
namespace errors = quillmere::errors;

// Wraps the characters as a property value of string kind, the form in which both readers accept
// text.
PropertyValue text(std::string_view s) { return PropertyValue::of_string(PropertyText(s)); }

// The array follows the order of the enum, so a letter's index must equal its numeric value.
// Inserting or reordering an enumerator breaks this test. Converting back to a letter must return
// the original, with case kept: R and r are different descriptors.
TEST(StoredCip, ParsesTheTwelveLettersOnly) {
  const std::string_view letters[] = {"R", "S", "r", "s", "E", "Z", "e", "z", "M", "P", "m", "p"};
  for (std::size_t i = 0; i < std::size(letters); ++i) {
    auto d = core::parse_stored_cip_descriptor(letters[i]);
    ASSERT_TRUE(d);
    EXPECT_EQ(static_cast<std::size_t>(*d), i);
    EXPECT_EQ(core::cip_descriptor_letter(*d), letters[i]);
  }
  // The messages list the text as decimal byte values, so \"RS\" appears as 82, 83. The whole text
  // has to be a single known letter; a valid first letter is not enough.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"RS", "invalid stored modern CIP descriptor PropertyText([82, 83])"},
      {"", "invalid stored modern CIP descriptor PropertyText([])"},
      {"x", "invalid stored modern CIP descriptor PropertyText([120])"},
  };
  for (const auto& [t, message] : bad) {
    auto d = core::parse_stored_cip_descriptor(t);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), message);
  }
}

TEST(StoredCip, ReadsTheDescriptorFromTheStore) {
  PropertyStore props;
  auto none = core::read_stored_cip_descriptor(props);
  ASSERT_TRUE(none);
  // A missing property is a success without a value, which callers can tell apart from a stored
  // value that is wrong.
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(props.insert(PropertyText("_CIPCode"), text("R")));
  auto r = core::read_stored_cip_descriptor(props);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, CipDescriptor::R);
  // Inserting under the same key replaces the string, so the next read meets an integer and fails
  // on its kind before any parsing.
  ASSERT_TRUE(props.insert(PropertyText("_CIPCode"), PropertyValue::of_int(1)));
  auto wrong = core::read_stored_cip_descriptor(props);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "property value has kind Int, expected String");
}

TEST(StoredCip, ReadsTheNeighbourOrder) {
  struct Case {
    const char* name;
    PropertyValue value;
    // No order means that the read must fail with a message beginning with message_start.
    std::optional<std::vector<std::uint32_t>> order;
    std::string message_start;  // the JSON reader's wording is its own; the frame is fixed
  };
  // The order is accepted as JSON text or as an integer vector, and entries must fit 32 unsigned
  // bits: 4294967295 passes and 4294967296 fails. A fraction or exponent is refused even when the
  // value is whole, as in 1.0. For a bad vector element the message quotes that element alone, so
  // 45, 50 are the bytes of \"-2\".
  const std::vector<Case> cases = {
      {"written form", text("[2,0,1,3]"), std::vector<std::uint32_t>{2, 0, 1, 3}, ""},
      {"spaces", text(" [ 3 , 0 ]\n"), std::vector<std::uint32_t>{3, 0}, ""},
      {"empty", text("[]"), std::vector<std::uint32_t>{}, ""},
      {"largest", text("[4294967295]"), std::vector<std::uint32_t>{4294967295U}, ""},
      {"list", PropertyValue::of_int_vector({1, 0}), std::vector<std::uint32_t>{1, 0}, ""},
      {"trailing comma", text("[3,0,]"), std::nullopt,
       "invalid stored CIP neighbor order PropertyText([91, 51, 44, 48, 44, 93]): "},
      {"negative", text("[3,-1]"), std::nullopt,
       "invalid stored CIP neighbor order PropertyText([91, 51, 44, 45, 49, 93]): "},
      {"fraction", text("[1.0]"), std::nullopt,
       "invalid stored CIP neighbor order PropertyText([91, 49, 46, 48, 93]): "},
      {"exponent", text("[1e2]"), std::nullopt,
       "invalid stored CIP neighbor order PropertyText([91, 49, 101, 50, 93]): "},
      {"too large", text("[4294967296]"), std::nullopt, "invalid stored CIP neighbor order PropertyText("},
      {"leading zero", text("[01]"), std::nullopt, "invalid stored CIP neighbor order PropertyText("},
      {"string element", text("[\"1\"]"), std::nullopt, "invalid stored CIP neighbor order PropertyText("},
      {"nested", text("[[1]]"), std::nullopt, "invalid stored CIP neighbor order PropertyText("},
      {"object", text("{}"), std::nullopt, "invalid stored CIP neighbor order PropertyText("},
      {"unclosed", text("[1"), std::nullopt, "invalid stored CIP neighbor order PropertyText("},
      {"trailing text", text("[1]x"), std::nullopt, "invalid stored CIP neighbor order PropertyText("},
      {"empty text", text(""), std::nullopt, "invalid stored CIP neighbor order PropertyText([]): "},
      {"negative element", PropertyValue::of_int_vector({1, -2}), std::nullopt,
       "invalid stored CIP neighbor order PropertyText([45, 50]): out of range integral type conversion attempted"},
      {"double", PropertyValue::of_double(1.0), std::nullopt, "property value has kind Double, expected IntVector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = core::read_stored_cip_neighbor_order(&c.value);
    if (c.order) {
      ASSERT_TRUE(r) << r.error().message();
      // An empty list is still a present order, so \"[]\" must give a value of length 0 and not an
      // absent one.
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ(**r, *c.order);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().message().starts_with(c.message_start)) << r.error().message();
    }
  }
  // A null pointer stands for a property that is not there and reads as success without a value.
  auto absent = core::read_stored_cip_neighbor_order(nullptr);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(StoredCip, JsonDetailEndsWithLineAndColumn) {
  const PropertyValue v = text("[1,\n 2,]");
  auto r = core::read_stored_cip_neighbor_order(&v);
  ASSERT_FALSE(r);
  const auto* e = r.error().get_if<errors::CipDescriptorError::InvalidNeighborOrder>();
  // get_if gives null when the error is of another kind, so this must hold before e is used.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, PropertyText("[1,\n 2,]"));
  // The second line is a space, 2, a comma and the bracket, so the bracket that cannot follow the
  // comma is at column 4. Lines and columns both count from 1.
  EXPECT_TRUE(e->detail.ends_with(" at line 2 column 4")) << e->detail;
}

}  // namespace
