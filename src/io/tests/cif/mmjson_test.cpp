// mmJSON reading: JSON syntax errors with their byte offsets, shape errors, and the document built.
#include "quillmere/io/cif/mmjson.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::io {
namespace {

using errors::JsonErrorKind;

// Feeds small JSON texts to parse_mmjson and checks either the error or the document that comes
// back. Failures fall into two alternatives of MmjsonReadError: Parse for broken JSON, with kind,
// byte offset, line and column, and Structure for valid JSON that does not have the mmJSON shape.
// The success tests follow the data inwards, from data_ keys to blocks, from categories to pairs
// or loops, and from single cells to the quoted text stored in a CifValue. Most checks are driven
// by tables, so a new case is usually one more row.
struct BadJson {
  std::string_view text;
  JsonErrorKind kind;
  // Counted in bytes from zero over the whole text, not per line: in "[1,]" the closing bracket is
  // at 3.
  std::uint64_t offset;
  std::uint64_t line = 1;
  std::uint64_t column = 0;  // 0: offset + 1
  // The refused codepoint for IllegalCodepoint: 9 for a tab, 0 for a NUL. It is optional so that a
  // reported 0 differs from no argument, and the other kinds must report none.
  std::optional<std::int32_t> argument = std::nullopt;
};

using std::string_view_literals::operator""sv;

const BadJson k_bad_json[] = {
    {"", JsonErrorKind::MissingRootElement, 0},
    {"   ", JsonErrorKind::MissingRootElement, 3},
    {"1", JsonErrorKind::BadRoot, 0},
    {"[1,]", JsonErrorKind::ExpectedValue, 3},
    {"[1,,2]", JsonErrorKind::UnexpectedComma, 3},
    {"[,1]", JsonErrorKind::UnexpectedComma, 1},
    {"[1 2]", JsonErrorKind::ExpectedComma, 3},
    {"[1}", JsonErrorKind::ExpectedComma, 2},
    {"{\"a\":1]", JsonErrorKind::ExpectedComma, 6},
    {"[01]", JsonErrorKind::ExpectedComma, 2},
    {"{\"a\" 1}", JsonErrorKind::ExpectedColon, 5},
    {"{\"a\"", JsonErrorKind::ExpectedColon, 4},
    {"{1:2}", JsonErrorKind::MissingObjectKey, 1},
    {"{\"a\":1,}", JsonErrorKind::MissingObjectKey, 7},
    {"[1.]", JsonErrorKind::InvalidNumber, 3},
    {"[-]", JsonErrorKind::InvalidNumber, 2},
    {"[1e]", JsonErrorKind::MissingExponent, 3},
    {"[1e+]", JsonErrorKind::MissingExponent, 4},
    {"[1", JsonErrorKind::UnexpectedEnd, 2},
    {"[1,", JsonErrorKind::UnexpectedEnd, 3},
    {"[1,\0]"sv, JsonErrorKind::UnexpectedEnd, 3},
    {"[1] x", JsonErrorKind::ExpectedEndOfInput, 4},
    {"[nul", JsonErrorKind::UnexpectedEnd, 1},
    {"[nulx]", JsonErrorKind::ExpectedNull, 1},
    {"[tru]", JsonErrorKind::ExpectedTrue, 1},
    {"[fals", JsonErrorKind::UnexpectedEnd, 1},
    {"[falsy]", JsonErrorKind::ExpectedFalse, 1},
    {"[}", JsonErrorKind::ExpectedValue, 1},
    {"[\"\\x\"]", JsonErrorKind::UnknownEscape, 3},
    {"[\"a\tb\"]", JsonErrorKind::IllegalCodepoint, 3, 1, 0, 9},
    {"[\"a\\n\tb\"]", JsonErrorKind::IllegalCodepoint, 5, 1, 0, 9},
    // A NUL is refused escaped as it is raw, at the escape's backslash.
    {"[\"a\0b\"]"sv, JsonErrorKind::IllegalCodepoint, 3, 1, 0, 0},
    {"[\"a\\u0000b\"]", JsonErrorKind::IllegalCodepoint, 3, 1, 0, 0},
    {"[\"\\n\\u0000\"]", JsonErrorKind::IllegalCodepoint, 4, 1, 0, 0},
    {"[\"abc", JsonErrorKind::UnexpectedEnd, 5},
    {"[\"ab\\", JsonErrorKind::UnexpectedEnd, 5},
    {"[\"\\u12", JsonErrorKind::UnexpectedEnd, 4},
    {"[\"\\u12g4\"]", JsonErrorKind::InvalidUnicodeEscape, 7},
    {"[\"\\ud83d\"]", JsonErrorKind::UnexpectedEndOfUtf16, 8},
    {"[\"\\ud83d\", 1, 2, 3]", JsonErrorKind::ExpectedU, 8},
    {"[\"\\ud83d\\u0041\"]", JsonErrorKind::InvalidUtf16TrailSurrogate, 14},
    {"[\"\xff\"]", JsonErrorKind::InvalidUtf8, 2},
    {"[\"\xc3(\"]", JsonErrorKind::InvalidUtf8, 3},
    {"[\"\xe2\x82", JsonErrorKind::UnexpectedEnd, 4},
    // CR, LF and CR LF each end one line.
    {"[\r\n}", JsonErrorKind::ExpectedValue, 3, 2, 1},
    {"[\n\r\n1 2]", JsonErrorKind::ExpectedComma, 6, 3, 3},
    {"[\r\r1 2]", JsonErrorKind::ExpectedComma, 5, 3, 3},
};

TEST(MmjsonRead, ReportsJsonSyntax) {
  for (const BadJson& c : k_bad_json) {
    SCOPED_TRACE(std::string(c.text));
    auto doc = parse_mmjson(c.text, "<string>");
    ASSERT_FALSE(doc);
    // Null when the failure is of the other alternative, so a shape error cannot pass for a syntax
    // error.
    const auto* parse = std::get_if<MmjsonReadError::Parse>(&doc.error().value());
    ASSERT_NE(parse, nullptr) << doc.error().message();
    EXPECT_EQ(parse->error.kind_, c.kind);
    EXPECT_EQ(parse->error.byte_offset, c.offset);
    EXPECT_EQ(parse->error.line, c.line);
    // The shorthand works only on the first line, where offset 3 is column 4. A row with a later
    // line must give its column.
    EXPECT_EQ(parse->error.column, c.column == 0 ? c.offset + 1 : c.column);
    EXPECT_EQ(parse->error.argument, c.argument);
  }
}

TEST(MmjsonRead, ErrorTexts) {
  EXPECT_EQ(parse_mmjson("[1,]", "<string>").error().message(), "<string>:1 error: expected value");
  EXPECT_EQ(parse_mmjson("\n[\"\t\"]", "in.json").error().message(),
            "in.json:2 error: illegal unprintable codepoint in string: 9");
  EXPECT_EQ(parse_mmjson("[\"\\u", "<string>").error().message(), "<string>:1 error: unexpected end of input");
  EXPECT_EQ(parse_mmjson("[\"\\ud800\\x0000\"]", "s").error().message(), "s:1 error: expected \\u");
  // A shape error names the source but no line.
  EXPECT_EQ(parse_mmjson("[]", "<string>").error().message(), "<string>: not mmJSON - the root is not of type object");
}

// Containers live on an explicit stack: nesting depth is bounded only by the input.
TEST(MmjsonRead, DeepNestingDoesNotRecurse) {
  // Balanced brackets are valid JSON, so the reader has to get through all million levels before
  // it can object to the root being an array. The unclosed half must instead end as a syntax
  // error.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  auto doc = parse_mmjson(deep, "<string>");
  ASSERT_FALSE(doc);
  EXPECT_TRUE(std::holds_alternative<MmjsonReadError::Structure>(doc.error().value()));
  const std::string open = std::string(1'000'000, '[');
  EXPECT_TRUE(std::holds_alternative<MmjsonReadError::Parse>(parse_mmjson(open, "<string>").error().value()));
}

// The message leaves out the "<string>: " prefix, which the test adds.
struct BadShape {
  std::string_view text;
  std::string_view message;
};

// Keys, blocks, categories and columns are numbered from zero, so a bad second key is "key 1". The
// first column sets the row count: after [1,2], a column of three values gives "length 2 not 3".
// In the first UTF-8 row the string's content starts at byte 22, and after "ab" the escape begins
// at 24, the offset reported.
const BadShape k_bad_shapes[] = {
    {"[]", "not mmJSON - the root is not of type object"},
    {"{\"x_1\":{}}", "top-level key 0 should start with data_"},
    {"{\"data_a\":{},\"dat\":{}}", "top-level key 1 should start with data_"},
    {"{\"data_x\":[]}", "block 0 is not an object"},
    {"{\"data_x\":{\"cell\":{}}}", "invalid category 0 in block 0"},
    {"{\"data_x\":{\"a\":{\"b\":[1]},\"cell\":1}}", "invalid category 1 in block 0"},
    {"{\"data_x\":{\"cell\":{\"a\":1}}}", "invalid category 0 in block 0"},
    {"{\"data_x\":{\"c\":{\"a\":[1,2],\"b\":1}}}", "column 1: Expected array, got <double>"},
    {"{\"data_x\":{\"c\":{\"a\":[1,2],\"b\":\"s\"}}}", "column 1: Expected array, got <string>"},
    {"{\"data_x\":{\"c\":{\"a\":[1,2],\"b\":null}}}", "column 1: Expected array, got <null>"},
    {"{\"data_x\":{\"c\":{\"a\":[1,2],\"b\":[1,2,3]}}}", "column 1: Expected array of length 2 not 3"},
    {"{\"data_x\":{\"c\":{\"a\":[{\"a\":1}]}}}", "Unexpected <object> as value in JSON."},
    {"{\"data_x\":{\"c\":{\"a\":[[null]]}}}", "array element <null> has no source-defined as_string value"},
    {"{\"data_x\":{\"c\":{\"a\":[[1,true]]}}}", "array element <true> has no source-defined as_string value"},
    {"{\"data_x\":{\"c\":{\"a\":[[[1]]]}}}", "array element <array> has no source-defined as_string value"},
    // A lone trail surrogate decodes to three bytes that are not UTF-8; the offset is absolute.
    {"{\"data_x\":{\"c\":{\"a\":[\"ab\\udc00\"]}}}", "invalid UTF-8 in mmJSON value at byte 24"},
    {"{\"data_\\udc00\":{}}", "invalid UTF-8 in mmJSON value at byte 7"},
};

TEST(MmjsonRead, ReportsShape) {
  for (const BadShape& c : k_bad_shapes) {
    SCOPED_TRACE(std::string(c.text));
    auto doc = parse_mmjson(c.text, "<string>");
    ASSERT_FALSE(doc);
    ASSERT_TRUE(std::holds_alternative<MmjsonReadError::Structure>(doc.error().value())) << doc.error().message();
    EXPECT_EQ(doc.error().message(), "<string>: " + std::string(c.message));
  }
}

TEST(MmjsonRead, CategoriesBecomePairsAndLoops) {
  // Three shapes of category: one row, which becomes pairs, two rows, which become a loop, and no
  // rows. The second key is the bare prefix, which gives a block with an empty name.
  auto doc = parse_mmjson(
      "{\"data_x\":{\"cell\":{\"length_a\":[10.5]},"
      "\"atom_site\":{\"id\":[1,2],\"type_symbol\":[\"C\",null]},"
      "\"empty\":{\"a\":[],\"b\":[]}},\n \"data_\":{}}",
      "in.json");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->source, "in.json");
  ASSERT_EQ(doc->blocks.size(), 2u);
  const CifBlock& block = doc->blocks[0];
  EXPECT_EQ(block.name, "x");
  EXPECT_EQ(doc->blocks[1].name, "");
  // Two items from three categories: the one with empty columns leaves nothing behind.
  ASSERT_EQ(block.items.size(), 2u);
  const CifPair* pair = block.items[0].pair();
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->tag, "_cell.length_a");
  EXPECT_EQ(*pair->value, (CifValue{"10.5", 0, 0}));
  const CifLoop* loop = block.items[1].loop();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->tags, (std::vector<std::string>{"_atom_site.id", "_atom_site.type_symbol"}));
  std::vector<std::string> values;
  for (const CifValue& v : loop->values) values.push_back(v.text);
  // The JSON holds columns and the loop holds rows, so [1,2] and ["C",null] come out interleaved
  // as 1, C, 2, ?.
  EXPECT_EQ(values, (std::vector<std::string>{"1", "C", "2", "?"}));
  EXPECT_EQ(parse_mmjson("{}", "<string>")->blocks.size(), 0u);
}

struct CellCase {
  std::string_view json;  // one cell
  std::string_view raw;
};

// The raw side is the stored text with its quotes. Numbers keep their spelling, so 1.50 does not
// become 1.5. The string "?" is quoted to stay distinct from null, which is a bare ?. An array is
// joined first and quoted after, so ["ab"] needs no quotes while an empty array becomes ''. The
// literal with \xa9 is split in two because the b after it would be read as another hex digit.
const CellCase k_cells[] = {
    {"true", "YES"},
    {"false", "NO"},
    {"null", "?"},
    {"1.50", "1.50"},
    {"-2e+05", "-2e+05"},
    {"\"A B\"", "'A B'"},
    {"\"?\"", "'?'"},
    {"\"\"", "''"},
    {"\"ALA\"", "ALA"},
    {"\"a\\u00e9b\"",
     "'a\xc3\xa9"
     "b'"},
    {"\"\\ud83d\\ude00\"", "'\xf0\x9f\x98\x80'"},
    {"\"x\\\"y\\\\z\\/\\b\\f\\r\\t\"", "'x\"y\\z/\b\f\r\t'"},
    {"\"l1\\nl2\"", ";l1\nl2\n;"},
    {"\"caf\xc3\xa9\"", "'caf\xc3\xa9'"},
    {"[]", "''"},
    // Each element's own text, joined by single spaces: no element is lost or repeated.
    {"[\"A\",\"B\"]", "'A B'"},
    {"[1,2.5]", "'1 2.5'"},
    {"[\"ab\"]", "ab"},
};

TEST(MmjsonRead, CellTexts) {
  for (const CellCase& c : k_cells) {
    SCOPED_TRACE(std::string(c.json));
    // One category, one column and one row, so the cell arrives as a single pair and the first
    // item of the first block is the one to check.
    const std::string text = "{\"data_x\":{\"c\":{\"v\":[" + std::string(c.json) + "]}}}";
    auto doc = parse_mmjson(text, "<string>");
    ASSERT_TRUE(doc) << doc.error().message();
    const CifPair* pair = doc->blocks[0].items[0].pair();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->value->text, c.raw);
  }
}

TEST(MmjsonRead, DuplicateKeysAreKept) {
  auto doc = parse_mmjson("{\"data_x\":{\"c\":{\"a\":[1],\"a\":[2]}},\"data_x\":{}}", "<string>");
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->blocks.size(), 2u);
  // One row with a repeated column name gives two pairs with the same tag. Neither replaces the
  // other, and they stay in input order, so the second holds 2.
  ASSERT_EQ(doc->blocks[0].items.size(), 2u);
  EXPECT_EQ(doc->blocks[0].items[1].pair()->value->text, "2");
}

}  // namespace
}  // namespace quillmere::io
