// The JSON form of the parameter records: the reader's tree and its faults, the typed member reads,
// the writers, and records read back from what they wrote.
#include "quillmere/fingerprints/generator_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmere::fingerprints {
namespace {

// Tells the two failure kinds apart: Parse for text that is not JSON, Invalid for well-formed JSON
// whose member has a value the record cannot take.
std::string kind_of(const FingerprintJsonError& e) { return std::string(e.kind()); }

TEST(GeneratorJson, TreeKeepsLiteralTextAndFirstKey) {
  auto root = read_generator_json(R"( {"a": 2, "b": "2", "c": -0, "a": 7, "d": [1, "x\/y\u00e9", null], "e": 1.5e3} )");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_TRUE(root->is_object);
  // Both "a" members stay in the tree, so the count is six; find() is what settles on the first.
  EXPECT_EQ(root->children.size(), 6u);
  EXPECT_EQ(root->find("a")->value, "2");  // the first of the repeated key
  // The string "2" and the number 2 hold the same value text, which is why the typed reads below
  // can accept a count in quotes.
  EXPECT_EQ(root->find("b")->value, "2");
  EXPECT_EQ(root->find("c")->value, "-0");
  EXPECT_EQ(root->find("e")->value, "1.5e3");
  const JsonNode* d = root->find("d");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->children.size(), 3u);
  EXPECT_EQ(d->children[1].value.value, "x/y\xc3\xa9");
  EXPECT_EQ(d->children[2].value.value, "null");
  EXPECT_EQ(root->find("z"), nullptr);
}

// Lines and columns count from 1, and a newline restarts the column. The position is usually that
// of the offending character: in {"a" 1} the blank is skipped and the 1 stands at column 6. A bad
// literal is reported at its start, and a lone surrogate just past its escape, at column 8. In
// "01" the 0 is a complete number, so the 1 is trailing text.
TEST(GeneratorJson, SyntaxFaultsAreParseWithPosition) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"{", "unexpected end of input, expected a member name at line 1 column 2"},
      {"", "unexpected end of input, expected a value at line 1 column 1"},
      {"{\"a\":1}\nx", "unexpected text after the JSON value at line 2 column 1"},
      {"[1,]", "unexpected character, expected a value at line 1 column 4"},
      {"{\"a\" 1}", "expected ':' after a member name at line 1 column 6"},
      {"01", "unexpected text after the JSON value at line 1 column 2"},
      {"\"a\tb\"", "control character in a string at line 1 column 3"},
      {"\"\\ud800\"", "unpaired surrogate in a \\u escape at line 1 column 8"},
      {"tru", "invalid literal at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_generator_json(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(kind_of(r.error()), "Parse");
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(GeneratorJson, NestingDepthIsBounded) {
  // Exactly the limit must still parse; both halves are built from the constant, so the case
  // follows it when it changes.
  const std::string ok = std::string(k_json_max_depth, '[') + std::string(k_json_max_depth, ']');
  EXPECT_TRUE(read_generator_json(ok));
  const std::string deep(1'000'000, '[');  // would overflow the stack without the limit
  auto r = read_generator_json(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Parse");
  EXPECT_NE(r.error().message().find("nesting is too deep"), std::string::npos);
}

// Each value is read both as a count and as a flag. Quoted numbers follow the same rules as bare
// ones, with blanks, a plus sign and leading zeros allowed inside the quotes. 4294967296 is 2^32,
// one more than fits. As a flag only the numbers 0 and 1 count, so 2 is a valid count but no
// boolean.
TEST(GeneratorJson, ScalarReads) {
  struct Case {
    std::string_view value;  // the member's JSON text
    // An empty optional means that the read has to fail with its message, not that it yields the
    // default.
    std::optional<std::uint32_t> u32;
    std::optional<bool> flag;
  };
  const Case cases[] = {
      {"6", 6, std::nullopt},
      {"\"6\"", 6, std::nullopt},
      {"\" 6 \"", 6, std::nullopt},
      // A negative count is refused, where it once wrapped round to 4294967290 for -6.
      {"-1", std::nullopt, std::nullopt},
      {"-6", std::nullopt, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"6.5", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"\"x\"", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
      {"1", 1, true},
      {"0", 0, false},
      {"\"001\"", 1, true},
      {"\"-0\"", 0, false},
      {"\"+1\"", 1, true},
      {"true", std::nullopt, true},
      {"false", std::nullopt, false},
      {"2", 2, std::nullopt},
      {"\"True\"", std::nullopt, std::nullopt},
      {"\"1true\"", std::nullopt, std::nullopt},
      {"\"2true\"", std::nullopt, true},
      {"\"+true\"", std::nullopt, true},
      {"\"-1\"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto root = read_generator_json("{\"k\":" + std::string(c.value) + "}");
    ASSERT_TRUE(root);
    // The default 99 matches no expected count, so a bad value that quietly fell back to the
    // default would show up.
    auto u = read_json_u32(*root, "k", 99);
    ASSERT_EQ(u.has_value(), c.u32.has_value());
    if (u)
      EXPECT_EQ(*u, *c.u32);
    else
      EXPECT_EQ(u.error().message(), "k must be a 32-bit integer");
    auto b = read_json_bool(*root, "k", false);
    ASSERT_EQ(b.has_value(), c.flag.has_value());
    if (b)
      EXPECT_EQ(*b, *c.flag);
    else
      EXPECT_EQ(b.error().message(), "k must be a boolean");
    // The default is for a missing member alone; a member that is present but unreadable is an
    // error, null included.
    EXPECT_EQ(*read_json_u32(*root, "absent", 99), 99u);
  }
}

TEST(GeneratorJson, WriterEscapes) {
  std::string out;
  // The explicit length covers all 17 bytes, the last two being the UTF-8 form of one character.
  write_json_string(out, std::string_view("a\"b\\c/d\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 17));
  EXPECT_EQ(out, "a\\\"b\\\\c\\/d\\b\\t\\n\\f\\r\\u0001\\u001F\x7f\xc3\xa9");
}

TEST(GeneratorJson, RecordsReadBackWhatTheyWrite) {
  AtomPairParams pair;
  pair.min_distance = 2;
  pair.use_2d = false;
  pair.count_bounds = {};
  TopologicalTorsionParams torsion;
  torsion.torsion_atom_count = 6;
  torsion.count_bounds = {3, 9};
  MorganParams morgan;
  morgan.radius = 2;
  morgan.count_bounds = {};
  morgan.use_bond_types = false;  // no JSON member: taken from the receiver
  // The receiver is a default record, so the changed fields of the second one can only come from
  // the JSON text.
  for (const auto& p : {AtomPairParams{}, pair})
    EXPECT_EQ(*atom_pair_params_with_json(AtomPairParams{}, atom_pair_params_json(p)), p);
  for (const auto& p : {TopologicalTorsionParams{}, torsion})
    EXPECT_EQ(*torsion_params_with_json(TopologicalTorsionParams{}, torsion_params_json(p)), p);
  // The receiver has to be the record itself here: a default one would bring back use_bond_types
  // as true, and the comparison would fail.
  EXPECT_EQ(*morgan_params_with_json(morgan, morgan_params_json(morgan)), morgan);

  // Any object starts the bound list empty.
  TopologicalTorsionParams no_bounds = torsion;
  no_bounds.count_bounds.clear();
  // Members are looked up at the top level only: the torsionAtomCount inside "x" is ignored and
  // the receiver's 6 stays.
  for (std::string_view doc : {"{}", "{\"x\":{\"torsionAtomCount\":2}}"})
    EXPECT_EQ(*torsion_params_with_json(torsion, doc), no_bounds) << doc;
}

// Blank text, Unicode white space included, leaves the receiver as it is; a document that is no
// object has no members and reads as "{}". Both were refused.
TEST(GeneratorJson, BlankTextAndDocumentsWithoutMembers) {
  TopologicalTorsionParams torsion;
  torsion.torsion_atom_count = 6;
  torsion.fp_size = 512;
  // Bounds are set on all three receivers so that the two outcomes differ: blank text keeps {3,
  // 9}, a document without members clears it.
  torsion.count_bounds = {3, 9};
  AtomPairParams pair;
  pair.max_distance = 7;
  pair.count_bounds = {3, 9};
  MorganParams morgan;
  morgan.radius = 1;
  morgan.count_bounds = {3, 9};
  // The last entry is U+3000 followed by U+00A0, white space in Unicode but not in JSON.
  for (std::string_view blank : {"", " \t\n", "\xe3\x80\x80\xc2\xa0"}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(*torsion_params_with_json(torsion, blank), torsion);
    EXPECT_EQ(*atom_pair_params_with_json(pair, blank), pair);
    EXPECT_EQ(*morgan_params_with_json(morgan, blank), morgan);
  }
  for (std::string_view no_members : {"[1, 2]", "3", "null", "\"x\""}) {
    SCOPED_TRACE(no_members);
    auto t = torsion_params_with_json(torsion, no_members);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->torsion_atom_count, 6u);
    EXPECT_EQ(t->fp_size, 512u);
    EXPECT_TRUE(t->count_bounds.empty());
    EXPECT_EQ(atom_pair_params_with_json(pair, no_members)->max_distance, 7u);
    EXPECT_EQ(morgan_params_with_json(morgan, no_members)->radius, 1u);
  }
  // White space beyond JSON's own is no JSON around a document.
  auto spaced = torsion_params_with_json(torsion, "\xe3\x80\x80{}");
  ASSERT_FALSE(spaced);
  // With {} behind it the text is no longer blank, so it goes to the JSON reader, which does not
  // skip U+3000.
  EXPECT_EQ(kind_of(spaced.error()), "Parse");
}

// A negative count is refused, where it once wrapped round to 4294967290 for -6; a countBounds that
// is neither an array nor the empty string written for none read as no bounds at all.
TEST(GeneratorJson, ValuesNoRecordCanHoldAreRefused) {
  // A wrong countBounds has two messages: a value of the wrong shape is reported as the list, a
  // bad element inside an array as the entry. The string "1,2" is not split into numbers.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {R"({"torsionAtomCount": -6})", "torsionAtomCount must be a 32-bit integer"},
      {R"({"countBounds": ["-1"]})", "countBounds entry must be a 32-bit integer"},
      {R"({"countBounds": "1,2"})", "countBounds must be an array of 32-bit integers"},
      {R"({"countBounds": 4})", "countBounds must be an array of 32-bit integers"},
      {R"({"countBounds": {"a": "1"}})", "countBounds must be an array of 32-bit integers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto torsion = torsion_params_with_json({}, c.text);
    ASSERT_FALSE(torsion);
    EXPECT_EQ(kind_of(torsion.error()), "Invalid");
    EXPECT_EQ(torsion.error().message(), c.message);
  }
  for (std::string_view none : {R"({"countBounds": ""})", R"({"countBounds": []})"})
    EXPECT_TRUE(torsion_params_with_json({}, none)->count_bounds.empty()) << none;
}

// One bad member refuses the whole record: the 1 in [1, "x"] does not survive as a partial list.
// The kind is Invalid, not Parse, since each text is well-formed JSON.
TEST(GeneratorJson, MistypedMembersFail) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"countBounds": [1, "x"]})", "countBounds entry must be a 32-bit integer"},
      {R"({"torsionAtomCount": 6.5})", "torsionAtomCount must be a 32-bit integer"},
      {R"({"onlyShortestPaths": 2})", "onlyShortestPaths must be a boolean"},
      {R"({"fpSize": 4294967296})", "fpSize must be a 32-bit integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = torsion_params_with_json({}, c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(kind_of(r.error()), "Invalid");
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace quillmere::fingerprints
