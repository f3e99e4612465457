#include "quillmere/batch/output_paths.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quillmere::batch {
namespace {

// The code points of Unicode's White_Space property (Python's str.strip() set differs: it adds the
// separators U+001C to U+001F).
constexpr char32_t k_white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) noexcept {
  return std::find(std::begin(k_white_space), std::end(k_white_space), c) != std::end(k_white_space);
}

// The code point starting at `i` and its length in bytes, or length 0 when the bytes do not decode.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (i + len > s.size()) return {0, 0};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, len};
}

// The start of the last code point ending at `end`, or npos.
std::size_t last_start(std::string_view s, std::size_t end) noexcept {
  std::size_t i = end;
  for (int k = 0; k < 4 && i > 0; ++k) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
  }
  return std::string_view::npos;
}

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

BatchValidationError refused(std::size_t index, std::string message) {
  std::vector<BatchRecordError> one;
  one.push_back(BatchRecordError{
      .index = index, .operation = k_output_paths_operation, .message_ = std::move(message), .source_ = std::nullopt});
  return validation_error(std::move(one));
}

// The final name of a given name, or the refusal of record `index`.
Result<std::string, BatchValidationError> checked_name(std::size_t index, std::string_view given,
                                                       std::string_view extension) {
  const std::string_view name = trim_unicode_white_space(given);
  if (name.empty()) return fail(refused(index, "filename must not be empty"));
  if (name.front() == '/') return fail(refused(index, "filename must be relative to the output directory"));
  // The components as the host's path syntax splits them: empty pieces (repeated or trailing
  // separators) vanish, and so does "." anywhere but at the start.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view piece = name.substr(start, slash - start);
    if (!piece.empty() && !(piece == "." && !parts.empty())) parts.push_back(piece);
    start = slash + 1;
  }
  if (parts.size() != 1 || parts[0] == "." || parts[0] == "..")
    return fail(refused(index, "filename must not include path separators or '..'"));
  const std::string_view file = parts[0];
  if (!is_valid_utf8(file)) return fail(refused(index, "filename must be valid UTF-8"));
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file).append(".").append(extension);
  const std::string_view given_extension = file.substr(dot + 1);
  if (ascii_iequal(given_extension, extension)) return std::string(file);
  return fail(refused(index, "filename extension '." + std::string(given_extension) + "' does not match expected '." +
                                 std::string(extension) + "'"));
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, len] = decode_at(text, begin);
    if (len == 0 || !is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t at = last_start(text, end);
    if (at == std::string_view::npos || at < begin) break;
    const auto [c, len] = decode_at(text, at);
    if (len == 0 || at + len != end || !is_white_space(c)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = decode_at(text, i).second;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Result<std::vector<std::filesystem::path>, BatchValidationError> output_paths(
    const std::filesystem::path& directory, std::size_t count, std::string_view extension,
    const std::optional<std::vector<std::optional<std::string>>>& filenames) {
  if (filenames && filenames->size() != count)
    return fail(new_error_with_message(k_output_paths_operation, "filenames length must match batch length"));
  std::vector<std::filesystem::path> paths;
  paths.reserve(count);
  std::unordered_set<std::string> used;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name;
    if (!filenames || !(*filenames)[i]) {
      name = "mol_" + std::to_string(i) + "." + std::string(extension);
    } else {
      QM_TRY(name, checked_name(i, *(*filenames)[i], extension));
    }
    if (!used.insert(name).second)
      return fail(new_error_with_message(k_output_paths_operation, "duplicate output filename"));
    paths.push_back(directory / name);
  }
  return paths;
}

}  // namespace quillmere::batch
