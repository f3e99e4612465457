// Debug forms: layouts, leaf forms, escapes, floats and sink failures.
#include "quillmere/errors/debug.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "quillmere/errors/display.hpp"

namespace quillmere::errors {
namespace {

// Renders a value in the spread-out layout, with decimal numbers unless another radix is given, so
// that a test can set it beside the compact default of debug_string. The tests use the pair on
// small local shapes, on the id, text and number types, and on empty values. The last test
// bypasses both and calls write_debug with a sink that fails on purpose.
std::string alternate(const auto& v, DebugRadix radix = DebugRadix::Decimal) {
  return debug_string(v, {DebugLayout::Alternate, radix});
}

// Small hand-made shapes, so layout cases do not depend on the catalogue.
struct Inner {
  int value;
  // The bool from finish() has to be returned, since it is how a failed write in a nested value
  // reaches the outer one.
  bool debug_fmt(DebugFormatter& f) const { return DebugTuple(f, "Inner").value(value).finish(); }
};
struct Outer {
  int a;
  Inner b;
  bool debug_fmt(DebugFormatter& f) const { return DebugRecord(f, "Outer").field("a", a).field("b", b).finish(); }
};
struct Holder {
  std::vector<std::uint8_t> items;
  bool debug_fmt(DebugFormatter& f) const { return DebugRecord(f, "Holder").field("items", items).finish(); }
};
struct Top {
  Holder holder;
  bool debug_fmt(DebugFormatter& f) const { return DebugRecord(f, "Top").field("holder", holder).finish(); }
};
// A record without fields prints its name alone, with no braces.
struct Bare {
  bool debug_fmt(DebugFormatter& f) const { return DebugRecord(f, "Bare").finish(); }
};

TEST(DebugForm, Layouts) {
  Outer outer{1, {2}};
  EXPECT_EQ(debug_string(outer), "Outer { a: 1, b: Inner(2) }");
  // In this layout each level indents by four more spaces, and the last item also gets a trailing
  // comma.
  EXPECT_EQ(alternate(outer), "Outer {\n    a: 1,\n    b: Inner(\n        2,\n    ),\n}");
  // Three levels: a list inside a record inside a record indents its elements by twelve spaces.
  Top top{{{7, 8}}};
  EXPECT_EQ(debug_string(top), "Top { holder: Holder { items: [7, 8] } }");
  EXPECT_EQ(alternate(top),
            "Top {\n    holder: Holder {\n        items: [\n            7,\n            8,\n        ],\n    },\n}");
  // The lookup returns an optional, which is why the element is wrapped in Some.
  EXPECT_EQ(debug_string(types::Element::from_atomic_number(6)), "Some(Element { atomic_number: 6 })");
}

TEST(DebugForm, EmptyShapesAreTheSameInBothLayouts) {
  struct Case {
    std::string compact;
    std::string alt;
    std::string expected;
  };
  // Typed but empty containers: the brackets must stay on one line, since there is no item to
  // spread.
  const std::vector<std::uint32_t> empty_list;
  const std::map<std::uint32_t, bool> empty_map;
  const std::optional<std::uint32_t> absent;
  const Case cases[] = {
      {debug_string(Bare{}), alternate(Bare{}), "Bare"},
      {debug_string(empty_list), alternate(empty_list), "[]"},
      {debug_string(empty_map), alternate(empty_map), "{}"},
      {debug_string(absent), alternate(absent), "None"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.compact, c.expected);
    EXPECT_EQ(c.alt, c.expected);
  }
}

TEST(DebugForm, Vocabulary) {
  EXPECT_EQ(debug_string(types::BondId{7}), "BondId(7)");
  EXPECT_EQ(debug_string(types::AtomId{3}), "AtomId(3)");
  EXPECT_EQ(debug_string(types::SubstanceGroupId{4}), "SubstanceGroupId(4)");
  // A property text prints as its bytes and not as a quoted string, so "_" becomes 95 and "N" 78.
  EXPECT_EQ(debug_string(types::PropertyText("_Name")), "PropertyText([95, 78, 97, 109, 101])");
  // One accented letter takes two bytes in UTF-8, 0xc3 and 0xa9, and so gives two numbers: 195 and
  // 169.
  EXPECT_EQ(debug_string(types::PropertyText("\xc3\xa9")), "PropertyText([195, 169])");
  EXPECT_EQ(debug_string(types::PropertyText("")), "PropertyText([])");
  // The wrapper still spreads because it has one item, the list; the empty list inside it stays
  // "[]".
  EXPECT_EQ(alternate(types::PropertyText("")), "PropertyText(\n    [],\n)");
  EXPECT_EQ(alternate(types::PropertyText("42")), "PropertyText(\n    [\n        52,\n        50,\n    ],\n)");
  EXPECT_EQ(alternate(types::AtomId{3}), "AtomId(\n    3,\n)");
  EXPECT_EQ(debug_string(types::BondOrder::DativeLeft), "DativeLeft");
  EXPECT_EQ(alternate(types::BondStereo::AtropCcw), "AtropCcw");
  EXPECT_EQ(debug_string(std::optional<std::uint16_t>(13)), "Some(13)");
  // Inserted as 4 and then 1, but std::map iterates in key order, so BondId(1) is printed first.
  std::map<types::BondId, bool> roles{{types::BondId{4}, true}, {types::BondId{1}, false}};
  EXPECT_EQ(debug_string(roles), "{BondId(1): false, BondId(4): true}");
  // Keys spread like values do, and the colon follows the closing parenthesis of the key.
  EXPECT_EQ(alternate(roles), "{\n    BondId(\n        1,\n    ): false,\n    BondId(\n        4,\n    ): true,\n}");
}

TEST(DebugForm, Integers) {
  struct Case {
    std::string actual;
    std::string_view expected;
  };
  // The hexadecimal rows show two rules. The alternate layout adds 0x and the compact one does
  // not, and a negative number prints as two's complement at its own width: -1 is ff in eight bits
  // and FFFFFFFF in 32.
  const Case cases[] = {
      {debug_string(-5), "-5"},
      {debug_string(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {debug_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {debug_string(std::uint8_t{255}, {DebugLayout::Compact, DebugRadix::LowerHex}), "ff"},
      {alternate(std::uint8_t{255}, DebugRadix::LowerHex), "0xff"},
      {debug_string(std::int8_t{-1}, {DebugLayout::Compact, DebugRadix::LowerHex}), "ff"},
      {debug_string(std::int32_t{-1}, {DebugLayout::Compact, DebugRadix::UpperHex}), "FFFFFFFF"},
      {debug_string(std::uint8_t{0}), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(DebugForm, Floats) {
  struct Case {
    double value;
    std::string_view debug;
    std::string_view message;
  };
  // The debug form keeps ".0" on whole numbers and changes to an exponent at the edges: 0.0001 is
  // written out but 0.00001 is 1e-5, and 1e15 is written out but 1e16 is not. The messages use
  // plain digits in both ranges. The sign of a NaN is dropped; those of zero and infinity are
  // kept.
  const Case cases[] = {
      {0.0, "0.0", "0"},
      {-0.0, "-0.0", "-0"},
      {1.0, "1.0", "1"},
      {0.1, "0.1", "0.1"},
      {0.25, "0.25", "0.25"},
      {-3.5, "-3.5", "-3.5"},
      {100.0, "100.0", "100"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-5", "0.00001"},
      {1.5e-7, "1.5e-7", "0.00000015"},
      {1e15, "1000000000000000.0", "1000000000000000"},
      {1e16, "1e16", "10000000000000000"},
      {2.5e16, "2.5e16", "25000000000000000"},
      {1.2345678901234568e20, "1.2345678901234568e20", "123456789012345680000"},
      {5e-324, "5e-324", ""},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(debug_string(c.value), c.debug);
    // An empty message column means that the message of this row is not checked, not that it
    // should be empty.
    if (c.message.empty()) continue;
    // Declared inside the loop because append_float_message adds to the string it is given; a
    // shared one would carry over earlier rows.
    std::string message;
    append_float_message(message, c.value);
    EXPECT_EQ(message, c.message);
  }
}

TEST(DebugForm, TextEscapes) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain 'quoted'", R"("plain 'quoted'")"},
      {"a\"b\\c\nd\te\rf", R"("a\"b\\c\nd\te\rf")"},
      {std::string_view("nul\0", 4), R"("nul\0")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\xc2\xa0", R"("\u{a0}")"},                           // no-break space: Zs other than the space
      {"e\xcc\x81", R"("e\u{301}")"},                        // combining acute accent
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},  // printable non-ASCII stays
      {"\xe2\x80\xa8", R"("\u{2028}")"},                     // line separator
      {"\xef\xbb\xbf", R"("\u{feff}")"},                     // format character
      {"bad\xff!", R"("bad\u{fffd}!")"},                     // not UTF-8: shown, never read past
      {"\xe2\x82", R"("\u{fffd}\u{fffd}")"},                 // truncated sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(debug_string(c.text), c.expected);
    EXPECT_EQ(alternate(c.text), c.expected);  // a text never spreads over lines
  }
  // A character escapes the single quote and leaves the double quote alone, the reverse of what a
  // text does.
  EXPECT_EQ(debug_string(U'\''), R"('\'')");
  EXPECT_EQ(debug_string(U'"'), R"('"')");
  EXPECT_EQ(debug_string(U'\n'), R"('\n')");
}

// Fails the n-th write and counts every attempt.
class FailingSink final : public DebugSink {
 public:
  // The position counts from one: 1 refuses the very first write.
  explicit FailingSink(int fail_at) : fail_at_(fail_at) {}
  // The attempt is counted before the test, so refused writes count too. Every write from the
  // chosen one onwards fails, and a caller that ignored the failure would push attempts past
  // fail_at_.
  bool write(std::string_view piece) override {
    ++attempts;
    if (attempts >= fail_at_) return false;
    text += piece;
    return true;
  }
  int attempts = 0;
  // Holds accepted pieces only; the refused piece is not added.
  std::string text;

 private:
  int fail_at_;
};

// After the first refused write the formatter must report failure and not call the sink again, in
// either layout.
TEST(DebugForm, SinkFailureStopsWriting) {
  for (DebugLayout layout : {DebugLayout::Compact, DebugLayout::Alternate}) {
    FailingSink sink(3);
    DebugFormatter f(sink, {layout, DebugRadix::Decimal});
    EXPECT_FALSE(write_debug(f, Outer{1, {2}}));
    // Exactly three attempts, two accepted and one refused, prove that nothing was tried after the
    // failure.
    EXPECT_EQ(sink.attempts, 3);
    if (layout == DebugLayout::Compact) {
      // These are the two pieces accepted before the third was refused. The text is compared for
      // the compact layout only.
      EXPECT_EQ(sink.text, "Outer { ");
    }
  }
  FailingSink first(1);
  DebugFormatter f(first);
  EXPECT_FALSE(write_debug(f, Outer{1, {2}}));
  EXPECT_EQ(first.attempts, 1);
  EXPECT_EQ(first.text, "");
}

}  // namespace
}  // namespace quillmere::errors
