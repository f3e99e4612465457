// The per-record output paths of the exports that write one file per record: decided before any
// record is processed, refusing names that would leave the directory, clash or have the wrong
// extension.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/batch/errors.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::batch {

inline constexpr std::string_view k_output_paths_operation = "batch.output_paths";

/// One path per record, in record order: `directory` joined with the given name of record i (trimmed
/// of white space, a single plain component, its extension `extension` in any letter case or
/// added when it has none) or, where no name is given, "mol_{i}.{extension}". The first refused
/// name ends the call with a one-record error naming it (duplicates name index 0); no file is
/// touched.
[[nodiscard]] Result<std::vector<std::filesystem::path>, BatchValidationError> output_paths(
    const std::filesystem::path& directory, std::size_t count, std::string_view extension,
    const std::optional<std::vector<std::optional<std::string>>>& filenames);

using platform::trim_unicode_white_space;

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace quillmere::batch
