// Joining texts with a one-character separator.
#pragma once

#include <span>
#include <string>

namespace quillmere::types {

/// The texts joined with `separator` between them; an empty list gives the empty text.
[[nodiscard]] inline std::string join_strings(std::span<const std::string> parts, char separator) {
  std::size_t size = parts.empty() ? 0 : parts.size() - 1;
  for (const std::string& p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace quillmere::types
