// Tests of Box: deep copies and value equality, also for a type only declared where it is copied.
#include "quillmere/model/box.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::model {
namespace {

struct Later;  // defined at the end of this file, after every copy below

struct Holder {
  Box<Later> part;
  friend bool operator==(const Holder&, const Holder&) = default;
};

Holder make_holder(std::string text);
std::string& text_of(Holder& h);

TEST(Box, EmptyBoxesAreEqualAndCopyEmpty) {
  const Box<std::string> a;
  const Box<std::string> b = a;
  EXPECT_FALSE(b.has_value());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, Box<std::string>("x"));
}

TEST(Box, CopiesAreDeepAndCompareByValue) {
  Box<std::string> a("left");
  Box<std::string> b = a;
  EXPECT_EQ(a, b);
  *b = "right";
  EXPECT_EQ(*a, "left");
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(*b, "left");
  Box<std::string> moved = std::move(b);
  EXPECT_EQ(*moved, "left");
  EXPECT_FALSE(b.has_value());  // NOLINT: a moved-from box is empty
}

TEST(Box, CopiesAndComparesAnIncompleteType) {
  Holder h = make_holder("query");
  Holder copy = h;  // Later is incomplete here
  EXPECT_EQ(copy, h);
  text_of(copy) = "other";
  EXPECT_NE(copy, h);
  EXPECT_EQ(text_of(h), "query");
}

struct Later {
  std::string text;
  friend bool operator==(const Later&, const Later&) = default;
};

Holder make_holder(std::string text) { return Holder{Box<Later>(Later{std::move(text)})}; }
std::string& text_of(Holder& h) { return h.part->text; }

}  // namespace
}  // namespace quillmere::model
