// Platform failures as catalogue values.
#include "quillmere/errors/io_error.hpp"

#include <cstring>

namespace quillmere::errors {

namespace {
// Turns platform failure records into the catalogue's error values. An I/O failure with a nonzero
// code gets its kind and text from that code, while code 0 falls back on the record's fixed kind
// and message.
static_assert(static_cast<int>(platform::IoErrorKind::Uncategorized) == static_cast<int>(IoErrorKind::Uncategorized),
              "platform::IoErrorKind and the catalogue's IoErrorKind list the kinds in the same order");
static_assert(static_cast<int>(platform::IoErrorKind::InvalidData) == static_cast<int>(IoErrorKind::InvalidData));

// Converts by number, not by name, so a kind inserted in one enumeration must go in at the same
// position in the other.
IoErrorKind catalogue_kind(platform::IoErrorKind kind) noexcept { return static_cast<IoErrorKind>(kind); }
}  // namespace

IoError io_error_from(const platform::IoFailure& failure) {
  if (failure.code != 0) return io_error_from_code(failure.code);
  return IoError::Error{.kind = catalogue_kind(failure.fixed_kind), .message = failure.fixed_message};
}

IoError io_error_from_code(int code) {
  return IoError::Os{
      .code = code, .kind = catalogue_kind(platform::io_error_kind(code)), .message = std::strerror(code)};
}

Utf8Error utf8_error_from(const platform::Utf8Failure& failure) noexcept {
  return Utf8Error{.valid_up_to = failure.valid_up_to, .error_len = failure.error_len};
}

std::optional<FromUtf8Error> check_utf8_bytes(std::string_view bytes) {
  const auto failure = platform::check_utf8(bytes);
  if (!failure) return std::nullopt;
  // The bytes are copied into the error, so it does not depend on the caller's view staying alive.
  return FromUtf8Error{.bytes = std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                       .error = utf8_error_from(*failure)};
}

}  // namespace quillmere::errors
