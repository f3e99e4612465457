// SD output format names.
#include "quillmere/io/sdf_format_name.hpp"

namespace quillmere::io {

// Matches a lowercased copy of the name against two spellings per format; no name gives V2000, but
// an empty one fails.
Result<SdfFormat, std::string> parse_sdf_format(std::optional<std::string_view> text) {
  if (!text) return SdfFormat::V2000;
  std::string lower(*text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "v2000" || lower == "v2k") return SdfFormat::V2000;
  if (lower == "v3000" || lower == "v3k") return SdfFormat::V3000;
  // The message quotes the lowercased copy, so "V4000" is reported as 'v4000'.
  return fail("unsupported SDF format '" + lower + "', expected one of: v2000, v3000");
}

}  // namespace quillmere::io
