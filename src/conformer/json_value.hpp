// A JSON document for the embedding parameters: one value with only white space around it, at
// most 128 levels deep, object members in byte order of their keys with a later duplicate winning.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/result.hpp"

namespace quillmere::conformer::detail {

inline constexpr std::uint32_t k_embed_json_max_depth = 128;

struct JsonValue {
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  /// A number as written, or a string's unescaped text.
  std::string text;
  /// A number written without fraction or exponent.
  bool integral = false;
  std::vector<JsonValue> elements;
  std::map<std::string, JsonValue> members;

  [[nodiscard]] const JsonValue* find(std::string_view key) const {
    auto it = members.find(std::string(key));
    return it == members.end() ? nullptr : &it->second;
  }
};

/// The document, or the reader's description of the fault followed by " at line L column C".
[[nodiscard]] Result<JsonValue, std::string> read_embed_json(std::string_view text);

}  // namespace quillmere::conformer::detail
