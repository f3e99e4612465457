// The file steps the molecule formats share: "~" expansion, whole-file UTF-8 reads and whole-file
// writes, each failing as a `MolecularIoError` that names the path actually used.
#pragma once

#include <string>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::io {

using errors::MolecularIoError;

/// `path` with a leading "~" taken from `HOME`: exactly "~" gives `HOME`, "~/rest" gives `HOME`
/// joined with "rest"; every other text ("~x", "~\x", "") is used unchanged. With `HOME` unset the
/// two expanding forms fail with `Parameter` "path: cannot expand '~': HOME is not set".
[[nodiscard]] Result<std::string, MolecularIoError> expand_home_path(std::string_view path);

/// `Io` carrying `failure` and the path it concerns.
[[nodiscard]] MolecularIoError molecular_io_error(const platform::IoFailure& failure);

/// The whole file at the expanded `path` as UTF-8 text; bytes that are not UTF-8 fail as `Io`
/// ("stream did not contain valid UTF-8"), not as a format error, and so does a line past
/// `platform::k_text_line_limit`, as soon as that much of it is read.
[[nodiscard]] Result<std::string, MolecularIoError> read_text_file(std::string_view path);

/// Writes `data` as the whole file at the already expanded `path` (created or replaced as a whole,
/// parent directories never created); a failure is `Io` with that path.
[[nodiscard]] Result<void, MolecularIoError> write_whole_file(const std::string& path, std::string_view data);

}  // namespace quillmere::io
