// Output file names: defaults, the refusals in their order, extensions and duplicates.
#include <gtest/gtest.h>

#include "quillmere/batch/output_paths.hpp"

namespace quillmere::batch {
namespace {

using Names = std::vector<std::optional<std::string>>;

// A record without a name gets mol_ and its own zero-based index. In the mixed list the second
// record becomes mol_1 although it is the first one unnamed, so the number is the position in the
// batch and not a count of defaults.
TEST(OutputPaths, DefaultNamesInTheDirectory) {
  auto paths = output_paths("out", 3, "sdf", std::nullopt);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, (std::vector<std::filesystem::path>{"out/mol_0.sdf", "out/mol_1.sdf", "out/mol_2.sdf"}));
  auto mixed = output_paths("out", 2, "png", Names{"first", std::nullopt});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, (std::vector<std::filesystem::path>{"out/first.png", "out/mol_1.png"}));
}

TEST(OutputPaths, GivenNames) {
  struct Case {
    std::string given;
    std::string final_name;  // empty: refused with `message`
    std::string message;
  };
  // The extension is matched without regard to letter case but kept as written, so "A.SDF" stays
  // as it is. A name with no extension gets ".sdf" added, and a bare ".sdf" counts as such a name,
  // hence ".sdf.sdf".
  const Case cases[] = {
      {"  a.sdf\t", "a.sdf", ""},
      {"\u00a0a\u3000", "a.sdf", ""},  // Unicode white space, not only ASCII
      {"a", "a.sdf", ""},
      {"A.SDF", "A.SDF", ""},
      {".sdf", ".sdf.sdf", ""},
      {"dir/", "dir.sdf", ""},  // trailing separators are ignored
      {"a.", "", "filename extension '.' does not match expected '.sdf'"},
      {"a.mol", "", "filename extension '.mol' does not match expected '.sdf'"},
      {"   ", "", "filename must not be empty"},
      {"/etc/passwd", "", "filename must be relative to the output directory"},
      {"sub/x.sdf", "", "filename must not include path separators or '..'"},
      {"..", "", "filename must not include path separators or '..'"},
      {".", "", "filename must not include path separators or '..'"},
      {"../x.sdf", "", "filename must not include path separators or '..'"},
      {"./x.sdf", "", "filename must not include path separators or '..'"},
      {"a\xff.sdf", "", "filename must be valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // The name under test sits at record 1 behind an unnamed record 0, so the index checked below
    // shows that the position of the bad name is reported.
    auto paths = output_paths("d", 2, "sdf", Names{std::nullopt, c.given});
    if (c.final_name.empty()) {
      ASSERT_FALSE(paths);
      ASSERT_EQ(paths.error().record_errors.size(), 1U);
      const auto& e = paths.error().record_errors[0];
      EXPECT_EQ(e.index, 1U);
      EXPECT_EQ(e.operation, "batch.output_paths");
      EXPECT_EQ(e.message_, c.message);
    } else {
      ASSERT_TRUE(paths);
      EXPECT_EQ((*paths)[1], std::filesystem::path("d") / c.final_name);
    }
  }
}

// These two faults concern the list as a whole, so they are reported at index 0 instead of at a
// particular record.
TEST(OutputPaths, LengthAndDuplicatesFailAtIndexZero) {
  auto short_list = output_paths("d", 2, "sdf", Names{"a"});
  ASSERT_FALSE(short_list);
  EXPECT_EQ(short_list.error().record_errors[0].message_, "filenames length must match batch length");
  // The name given to record 0 equals the default of record 1, so the clash is found only if
  // duplicates are looked for among the final names, after defaults are filled in.
  auto clash = output_paths("d", 3, "sdf", Names{"mol_1.sdf", std::nullopt, "b"});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().record_errors[0].index, 0U);
  EXPECT_EQ(clash.error().record_errors[0].message_, "duplicate output filename");
  EXPECT_TRUE(output_paths("d", 2, "sdf", Names{"a.sdf", "A.sdf"}));  // letter case counts
  // The first refused record ends the call: record 2's own fault is not reached.
  auto first = output_paths("d", 3, "sdf", Names{"x", "", "/abs"});
  // Record 0 is fine and record 1 is empty, so index 1 is expected even though record 2 holds an
  // absolute path.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().record_errors[0].index, 1U);
}

TEST(OutputPaths, Utf8Checks) {
  EXPECT_TRUE(is_valid_utf8("h\xc3\xa9"));
  // One kind of malformed input each: an overlong form, a surrogate, a value beyond the Unicode
  // range and a sequence cut short.
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) EXPECT_FALSE(is_valid_utf8(bad));
  // The line separator and the next-line control go together with the ordinary spaces beside them,
  // so trimming repeats until a character that is not white space is met.
  EXPECT_EQ(trim_unicode_white_space("\u2028 x \u0085"), "x");
  EXPECT_EQ(trim_unicode_white_space("\x1c"
                                     "x"),
            "\x1c"
            "x");  // not White_Space, though Python strips it
}

}  // namespace
}  // namespace quillmere::batch
