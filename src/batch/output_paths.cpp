/*
 * Decides the output path of every record up front. A name is either given, and then checked and
 * perhaps completed by `checked_name`, or generated from the record's index; both kinds pass
 * through one set that catches repeats before they are joined to the directory. The first refusal
 * ends the call, so the caller gets either all paths or none.
 */
#include "quillmere/batch/output_paths.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quillmere::batch {
namespace {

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
    // `min` turns "not found" into the end of the name, so the last piece is the remainder and
    // `start` then passes the size, ending the loop.
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view piece = name.substr(start, slash - start);
    // A leading "." is kept so that "./a.sdf" has two parts and is refused, while "a.sdf/" has one
    // and passes.
    if (!piece.empty() && !(piece == "." && !parts.empty())) parts.push_back(piece);
    start = slash + 1;
  }
  if (parts.size() != 1 || parts[0] == "." || parts[0] == "..")
    return fail(refused(index, "filename must not include path separators or '..'"));
  const std::string_view file = parts[0];
  if (!is_valid_utf8(file)) return fail(refused(index, "filename must be valid UTF-8"));
  const std::size_t dot = file.rfind('.');
  // With extension "sdf", "x" becomes "x.sdf" and ".x" becomes ".x.sdf", since a dot at 0 starts
  // no extension. Otherwise the last dot decides: "a.b" is refused, not extended.
  if (dot == std::string_view::npos || dot == 0) return std::string(file).append(".").append(extension);
  const std::string_view given_extension = file.substr(dot + 1);
  // The given letter case is kept: "a.SDF" stays as it is.
  if (ascii_iequal(given_extension, extension)) return std::string(file);
  return fail(refused(index, "filename extension '." + std::string(given_extension) + "' does not match expected '." +
                                 std::string(extension) + "'"));
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept { return !platform::check_utf8(text).has_value(); }

Result<std::vector<std::filesystem::path>, BatchValidationError> output_paths(
    const std::filesystem::path& directory, std::size_t count, std::string_view extension,
    const std::optional<std::vector<std::optional<std::string>>>& filenames) {
  // Checked first because the loop indexes `filenames` up to `count`.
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
    // Generated names count too: "mol_1.sdf" given for record 0 clashes with an unnamed record 1.
    if (!used.insert(name).second)
      return fail(new_error_with_message(k_output_paths_operation, "duplicate output filename"));
    paths.push_back(directory / name);
  }
  return paths;
}

}  // namespace quillmere::batch
