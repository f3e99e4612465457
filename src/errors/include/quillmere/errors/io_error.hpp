// The catalogue's form of a platform I/O failure, and of the platform's UTF-8 failure.
#pragma once

#include <string_view>

#include "quillmere/errors/platform.gen.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::errors {

/// `Os` for a failure with an errno value, else `Error` with its fixed message.
[[nodiscard]] IoError io_error_from(const platform::IoFailure& failure);
/// `Os` for the errno value `code` (a failed thread start, say).
[[nodiscard]] IoError io_error_from_code(int code);
/// Where `bytes` stop being UTF-8, as the catalogue's record.
[[nodiscard]] Utf8Error utf8_error_from(const platform::Utf8Failure& failure) noexcept;
/// `bytes` with the reason they are not UTF-8; nothing when they are.
[[nodiscard]] std::optional<FromUtf8Error> check_utf8_bytes(std::string_view bytes);

}  // namespace quillmere::errors
