// SD output format names as batch export reads them.
#include "quillmere/io/sdf_format_name.hpp"

#include <gtest/gtest.h>

namespace quillmere::io {
namespace {

// Feeds optional text to parse_sdf_format and checks either the format it gives or its error.
// Absent text means V2000, while empty text is refused like an unknown name. Letter case is
// ignored, but blanks are not trimmed.
TEST(SdfFormatName, NamesInAnyLetterCase) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<SdfFormat> format;  // unset: refused
    // Compared only when format is unset. It quotes the refused text in lower case, so "V4000"
    // comes back as 'v4000'.
    const char* message;
  };
  const Case cases[] = {
      {std::nullopt, SdfFormat::V2000, ""},
      {"v2000", SdfFormat::V2000, ""},
      {"V2K", SdfFormat::V2000, ""},
      {"V3K", SdfFormat::V3000, ""},
      {"v3000", SdfFormat::V3000, ""},
      {"V4000", std::nullopt, "unsupported SDF format 'v4000', expected one of: v2000, v3000"},
      {"", std::nullopt, "unsupported SDF format '', expected one of: v2000, v3000"},
      {" v2000", std::nullopt, "unsupported SDF format ' v2000', expected one of: v2000, v3000"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_sdf_format(c.text);
    SCOPED_TRACE(std::string(c.text.value_or("(absent)")));
    if (c.format) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, *c.format);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.message);
    }
  }
}

}  // namespace
}  // namespace quillmere::io
