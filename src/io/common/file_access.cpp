// Path expansion and whole-file reads and writes for the molecule formats.
#include "quillmere/io/file_access.hpp"

#include "quillmere/errors/io_error.hpp"

namespace quillmere::io {

// Only "~" and a leading "~/" are expanded; a form such as "~name/x" comes back unchanged. HOME is
// looked up only when needed, so other paths succeed without it.
Result<std::string, MolecularIoError> expand_home_path(std::string_view path) {
  const bool alone = path == "~";
  if (!alone && !path.starts_with("~/")) return std::string(path);
  const std::optional<std::string> home = platform::env("HOME");
  if (!home) return fail(MolecularIoError::Parameter{.name = "path", .detail = "cannot expand '~': HOME is not set"});
  if (alone) return *home;
  return platform::join_path(*home, path.substr(2));
}

// Shared by the read and the write below, so both report the failing path and its cause in the
// same form.
MolecularIoError molecular_io_error(const platform::IoFailure& failure) {
  return MolecularIoError::Io{.path = failure.path, .source = errors::io_error_from(failure)};
}

Result<std::string, MolecularIoError> read_text_file(std::string_view path) {
  QM_TRY(std::string expanded, expand_home_path(path));
  auto text = platform::read_utf8_file(expanded, true);
  if (!text) return fail(molecular_io_error(text.error()));
  return std::move(*text);
}

// Unlike read_text_file, this does not expand '~'; a caller that wants it must run
// expand_home_path first.
Result<void, MolecularIoError> write_whole_file(const std::string& path, std::string_view data) {
  if (auto w = platform::replace_file(path, data); !w) return fail(molecular_io_error(w.error()));
  return {};
}

}  // namespace quillmere::io
