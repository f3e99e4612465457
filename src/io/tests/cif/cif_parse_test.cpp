// CIF reading: the document built from text, and the exact kind, line, column and message of each
// failure.
#include "quillmere/io/cif/cif_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmere::io {
namespace {

using namespace std::string_view_literals;

CifDoc parse_or_die(std::string_view text) {
  // The caller gets a document in either case, as a failed read is only recorded here and replaced
  // by an empty one. ASSERT cannot be used in a function with a return value.
  auto doc = parse_cif(text, "<string>");
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
  return doc ? *std::move(doc) : CifDoc{};
}

TEST(CifParse, PairsKeepRawTextAndPositions) {
  // A quote closes a value only when the token ends there, so the one inside O'Brien is content.
  // The stored text keeps its outer quotes and cif_value_as_string takes them off.
  const CifDoc doc = parse_or_die("data_x _a 1 _b 'O'Brien'");
  ASSERT_EQ(doc.blocks.size(), 1u);
  const CifBlock& block = doc.blocks[0];
  EXPECT_EQ(block.name, "x");
  ASSERT_EQ(block.items.size(), 2u);
  EXPECT_EQ(block.find_value("_a")->text, "1");
  const CifValue* b = block.find_value("_B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text, "'O'Brien'");
  EXPECT_EQ(cif_value_as_string(b->text), "O'Brien");
  EXPECT_EQ(b->line, 1u);
  // Columns of values count from 1: the fifteen characters up to and including the space after _b
  // come first.
  EXPECT_EQ(b->column, 16u);
}

TEST(CifParse, KeywordsInAnyCase) {
  // The keywords match in any case, but the block name keeps its own. Four values under two tags
  // make two rows.
  const CifDoc doc = parse_or_die("DATA_X\nLOOP_\n_a.x\n_a.y\n1 2 3 4");
  EXPECT_EQ(doc.blocks[0].name, "X");
  const CifLoop* loop = doc.blocks[0].items[0].loop();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->row_count(), 2u);
  EXPECT_EQ(loop->line, 2u);
  EXPECT_EQ(loop->values[3].text, "4");
  EXPECT_EQ(loop->values[3].line, 5u);
}

TEST(CifParse, BlockNamesOfBareHeaders) {
  // A bare data_ is named with one space, a bare global_ with nothing. Two global_ blocks may
  // stand in one document, while k_bad_cif has a second bare data_ refused as a duplicate.
  const CifDoc doc = parse_or_die("data_\n_a 1\nglobal_\n_a 2\nGLOBAL_\n_a 3");
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[0].name, " ");
  EXPECT_EQ(doc.blocks[1].name, "");
  EXPECT_EQ(doc.blocks[2].name, "");
}

TEST(CifParse, TokensCommentsAndTextFields) {
  // A number sign opens a comment only where a token could start: inside abc#def it is content,
  // right after a closing quote it is not. A keyword must fill the whole token, so loop_x is a
  // plain value. A semicolon at the start of a line opens a text field, and the next one at a line
  // start closes it; the field _d holds nothing between the two.
  const CifDoc doc = parse_or_die(
      "data_x\n_a abc#def\n_b 'abc'#x\n_c\n;line1\nline2\n;\n_d\n;\n;\n_e loop_x\n_f \"a\"b\" # c\n"
      "_g 'caf\xc3\xa9' _h 2\n");
  const CifBlock& block = doc.blocks[0];
  EXPECT_EQ(block.find_value("_a")->text, "abc#def");
  EXPECT_EQ(block.find_value("_b")->text, "'abc'");
  EXPECT_EQ(block.find_value("_c")->text, ";line1\nline2\n;");
  EXPECT_EQ(cif_value_as_string(block.find_value("_c")->text), "line1\nline2");
  EXPECT_EQ(block.find_value("_c")->column, 1u);
  EXPECT_EQ(cif_value_as_string(block.find_value("_d")->text), "");
  EXPECT_EQ(block.find_value("_e")->text, "loop_x");
  EXPECT_EQ(cif_value_as_string(block.find_value("_f")->text), "a\"b");
  // A multi-byte character counts as one column.
  EXPECT_EQ(block.find_value("_h")->column, 14u);
  // Thirteen, because each line inside the text fields of _c and _d counts as well.
  EXPECT_EQ(block.find_value("_h")->line, 13u);
}

TEST(CifParse, ControlBytesOtherThanNulAreQuotedContent) {
  const CifDoc doc = parse_or_die("data_x _a 'a\x01b' _b \"\x7f\" _c\n;\x0b\n;\n");
  const CifBlock& block = doc.blocks[0];
  EXPECT_EQ(cif_value_as_string(block.find_value("_a")->text), "a\x01b");
  EXPECT_EQ(cif_value_as_string(block.find_value("_b")->text), "\x7f");
  EXPECT_EQ(cif_value_as_string(block.find_value("_c")->text), "\x0b");
}

TEST(CifParse, LoopsFramesAndStop) {
  // The stop_ ends a loop that has tags but no values, which gives zero rows and no error. The
  // frame, from save_frame to the bare save_, is one item of the outer block with two items of its
  // own, so the outer block has four: loop, pair, frame, pair.
  const CifDoc doc =
      parse_or_die("data_x\nloop_ _a.id _a.v stop_\n_b 1\nsave_frame\n_c 2\nloop_ _d 1 2\nsave_\n_e 3\n");
  const CifBlock& block = doc.blocks[0];
  ASSERT_EQ(block.items.size(), 4u);
  EXPECT_EQ(block.items[0].loop()->row_count(), 0u);
  const CifFrame* frame = block.items[2].frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->block.name, "frame");
  EXPECT_EQ(frame->block.line, 4u);
  EXPECT_EQ(frame->block.items.size(), 2u);
  EXPECT_EQ(block.find_value("_c"), nullptr);  // frames are not searched
  EXPECT_EQ(block.find_value("_e")->text, "3");
}

// Loop values are held as offsets into the text; asked for by reference they get the line and
// column of the token, as pairs do, whatever their kind and length.
TEST(CifParse, LoopValuesKeepTextAndPositions) {
  const std::string long_word(300, 'w');
  const std::string long_quoted = "'" + std::string(280, 'q') + "'";
  const std::string long_field = ";" + std::string(270, 'f') + "\n;";
  // Comments, text fields and quoted values are mixed so that the values do not follow the line
  // breaks. Two values start right behind the closing semicolon of a text field, on that same
  // line.
  const std::string text = "data_x\nloop_\n_a.v\n_a.w\n# note\n  plain 'caf\xc3\xa9 x'\n;one\ntwo\n; next\n" +
                           long_word + " " + long_quoted + "\n" + long_field + " \t 'a'b'";
  auto parsed = parse_cif(text, "<string>");
  ASSERT_TRUE(parsed) << parsed.error().message();
  // The document holds its own copy of the text.
  const CifDoc doc = *std::move(parsed);
  const CifValues& values = doc.blocks[0].items[0].loop()->values;
  struct Expected {
    std::string text;
    std::uint64_t line, column;
  };
  // Columns count from 1 and in characters. The 300 characters of the long word and a space put
  // the long quoted value at 302. A tab counts as one column: after the closing semicolon come
  // space, tab and space, so the last value is at 5.
  const Expected expected[] = {{"plain", 6, 3},    {"'caf\xc3\xa9 x'", 6, 9}, {";one\ntwo\n;", 7, 1}, {"next", 9, 3},
                               {long_word, 10, 1}, {long_quoted, 10, 302},    {long_field, 11, 1},    {"'a'b'", 12, 5}};
  ASSERT_EQ(values.size(), std::size(expected));
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    // Text and value are read in two ways, text(i) for the characters alone and the index operator
    // for the value with its position; both must agree.
    EXPECT_EQ(values.text(i), expected[i].text);
    EXPECT_EQ(values[i].text, expected[i].text);
    EXPECT_EQ(values[i].line, expected[i].line);
    EXPECT_EQ(values[i].column, expected[i].column);
  }

  // Reading without the copy gives the same document; changing a loop keeps what it held.
  auto borrowed = parse_cif_borrowing(text, "<string>");
  ASSERT_TRUE(borrowed);
  // The comparison goes by content, so it holds although the two documents keep the text
  // differently. The string must live as long as the borrowing document, and here both last to the
  // end of the test.
  EXPECT_EQ(*borrowed, doc);
  // A copy, so that the changes below leave the document and the values it is compared with
  // untouched.
  CifLoop changed = *doc.blocks[0].items[0].loop();
  changed.values.push_back(CifValue{"z", 0, 0});
  ASSERT_EQ(changed.values.size(), values.size() + 1);
  // After the added value, the earlier ones must still give text, line and column as before, not
  // the text alone.
  EXPECT_EQ(changed.values[3], values[3]);
  EXPECT_EQ(changed.values.text(values.size()), "z");
  changed.values.clear();
  EXPECT_TRUE(changed.values.empty());
}

struct BadCif {
  std::string_view text;
  CifErrorKind kind;
  std::uint64_t line;
  // Syntax errors count the characters before the spot, from 0: in data_x _a $ref the dollar sign
  // is at 10. An unterminated quote is reported where the line or text ends. A wrong number of
  // loop values gives the line of loop_ and column 0. Missing values and repeated names give 1,
  // even for _B in the middle of its line.
  std::uint64_t column;
  std::string_view message;
};

// The loop message names what the tags have in common, ignoring case: _a.x and _a.y give _a.,
// while _ab.x, _AB.y and _ac give _a. A tag with no value before the line ends is MissingValue,
// but another tag behind it on the same line is a Syntax error. Names are compared without regard
// to case and reported in the spelling of the later one. The sv suffix keeps the length of texts
// with a NUL, which would otherwise end there.
const BadCif k_bad_cif[] = {
    {"", CifErrorKind::Syntax, 1, 0, "expected block header (data_)"},
    {"# only a comment\n", CifErrorKind::Syntax, 1, 0, "expected block header (data_)"},
    {"\n  _a 1", CifErrorKind::Syntax, 2, 2, "expected block header (data_)"},
    {"data_x\nloop_\n_a.x\n_a.y\n1 2 3", CifErrorKind::Syntax, 2, 0, "Wrong number of values in loop _a.*"},
    {"data_x\nloop_ _ab.x _AB.y _ac 1", CifErrorKind::Syntax, 2, 0, "Wrong number of values in loop _a*"},
    {"data_x\n_a\n_b 1", CifErrorKind::MissingValue, 2, 1, "_a has no value"},
    {"data_x\r\n_a\r\n_b 1", CifErrorKind::MissingValue, 2, 1, "_a has no value"},
    {"data_x\n_a _b 1", CifErrorKind::Syntax, 2, 3, "parse error after tag"},
    {"data_x\n_a", CifErrorKind::MissingValue, 2, 1, "_a has no value"},
    {"data_A data_a", CifErrorKind::DuplicateName, 1, 1, "duplicate block name: a"},
    {"data_x _a $ref", CifErrorKind::Syntax, 1, 10, "invalid unquoted CIF token $ref"},
    {"data_x _a _", CifErrorKind::Syntax, 1, 10, "invalid unquoted CIF token _"},
    {"data_x\n_a 'abc\n", CifErrorKind::Syntax, 2, 7, "unterminated 'string'"},
    {"data_x _a \"abc", CifErrorKind::Syntax, 1, 14, "unterminated \"string\""},
    {"data_x\n;abc\n", CifErrorKind::Syntax, 2, 0, "unterminated text field"},
    {"data_x _a \x01", CifErrorKind::Syntax, 1, 10, "unexpected non-ASCII byte outside a quoted/text value"},
    {"data_x _a b\xc3\xa9", CifErrorKind::Syntax, 1, 11, "unexpected non-ASCII byte in unquoted value"},
    {"data_x _a b\x0b", CifErrorKind::Syntax, 1, 11, "unexpected non-ASCII byte in unquoted value"},
    // A NUL is refused inside quotes and text fields too, where other control bytes are content;
    // the column is that of the NUL, counted in characters, on its own line.
    {"data_x _a b\0c"sv, CifErrorKind::Syntax, 1, 11, "unexpected non-ASCII byte in unquoted value"},
    {"data_x _a 'a\0b'"sv, CifErrorKind::Syntax, 1, 12, "unexpected NUL byte in quoted value"},
    {"data_x _a \"\xc3\xa9\0\""sv, CifErrorKind::Syntax, 1, 12, "unexpected NUL byte in quoted value"},
    {"data_x\n_a\n;a\nb\0c\n;"sv, CifErrorKind::Syntax, 4, 1, "unexpected NUL byte in text field"},
    {"data_x\n_a\n;\0\n;"sv, CifErrorKind::Syntax, 3, 1, "unexpected NUL byte in text field"},
    {"data_x 1 _a 'a\0'"sv, CifErrorKind::Syntax, 1, 14, "unexpected NUL byte in quoted value"},
    {"data_x\nsave_f\n_a 1\n", CifErrorKind::Syntax, 3, 0, "unterminated save_ frame"},
    {"data_x\nsave_f\nsave_g\n", CifErrorKind::Syntax, 3, 0, "nested or unnamed save_ frame"},
    {"data_x\nsave_f\ndata_y\n", CifErrorKind::Syntax, 3, 0, "parse error"},
    {"data_x save_", CifErrorKind::Syntax, 1, 7, "parse error"},
    {"data_x stop_", CifErrorKind::Syntax, 1, 7, "parse error"},
    {"data_x 1", CifErrorKind::Syntax, 1, 7, "parse error"},
    {"data_x loop_", CifErrorKind::Syntax, 1, 0, "loop_ without tags"},
    {"data_x loop_ 1", CifErrorKind::Syntax, 1, 13, "loop_ without tags"},
    {"data_x\n_a 1\n_A 2", CifErrorKind::DuplicateName, 3, 1, "duplicate tag _A"},
    {"data_x\nloop_ _a _b 1 2\n_b 3", CifErrorKind::DuplicateName, 3, 1, "duplicate tag _b"},
    {"data_x\n_b 3\nloop_ _a _B 1 2", CifErrorKind::DuplicateName, 3, 1, "duplicate tag _B"},
    {"data_x\nsave_f\nsave_\nsave_F\nsave_", CifErrorKind::DuplicateName, 4, 1, "duplicate save_F"},
    {"data_\n_a 1\ndata_\n_a 1", CifErrorKind::DuplicateName, 3, 1, "duplicate block name:  "},
    // Tokenizing runs over the whole text first, so its errors come before those of the parser,
    // and missing values before repeated names.
    {"data_x 1 'abc", CifErrorKind::Syntax, 1, 13, "unterminated 'string'"},
    {"data_a\n_x\ndata_a\n_y 1", CifErrorKind::MissingValue, 2, 1, "_x has no value"},
};

TEST(CifParse, ReportsFailures) {
  for (const BadCif& c : k_bad_cif) {
    SCOPED_TRACE(c.text);
    auto doc = parse_cif(c.text, "<string>");
    // Ends the test at the first text that reads without error, since there is then no error to
    // look at.
    ASSERT_FALSE(doc);
    const CifReadError& e = doc.error();
    EXPECT_EQ(e.kind_, c.kind);
    EXPECT_EQ(e.source_, "<string>");
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);
    // The bare message, without the source and position that message() puts in front.
    EXPECT_EQ(e.message_, c.message);
  }
}

TEST(CifParse, ErrorTexts) {
  auto doc = parse_cif("data_x\nloop_\n_a.x\n_a.y\n1 2 3", "in.cif");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "in.cif:2:0: Wrong number of values in loop _a.*");
  // The debug text names each field and puts quotes around source and message, unlike message(),
  // which joins them with colons.
  EXPECT_EQ(doc.error().debug(),
            "CifReadError { kind: Syntax, source: \"in.cif\", line: 2, column: 0, message: \"Wrong number of values "
            "in loop _a.*\" }");
}

}  // namespace
}  // namespace quillmere::io
