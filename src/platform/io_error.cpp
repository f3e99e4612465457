// errno values to I/O error kinds: one table, searched linearly (it is short and rarely used).
#include "quillmere/platform/io_error.hpp"

#include <cerrno>
#include <utility>

namespace quillmere::platform {

namespace {

using K = IoErrorKind;

// Turns an errno value into an I/O error kind by walking a constant table and returning the kind
// of the first row whose number matches. Several codes can share a kind, as EACCES and EPERM both
// give PermissionDenied. A value without a row, 0 among them, ends as Uncategorized, so callers
// get a kind for whatever number they pass.
constexpr std::pair<int, IoErrorKind> k_errno_kinds[] = {
    {E2BIG, K::ArgumentListTooLong},
    {EACCES, K::PermissionDenied},
    {EPERM, K::PermissionDenied},
    {EADDRINUSE, K::AddrInUse},
    {EADDRNOTAVAIL, K::AddrNotAvailable},
    {EBUSY, K::ResourceBusy},
    {ECONNABORTED, K::ConnectionAborted},
    {ECONNREFUSED, K::ConnectionRefused},
    {ECONNRESET, K::ConnectionReset},
    {EDEADLK, K::Deadlock},
    {EDQUOT, K::QuotaExceeded},
    {EEXIST, K::AlreadyExists},
    {EFBIG, K::FileTooLarge},
    {EHOSTUNREACH, K::HostUnreachable},
    {EINTR, K::Interrupted},
    {EINVAL, K::InvalidInput},
    {EISDIR, K::IsADirectory},
    {ELOOP, K::FilesystemLoop},
    {ENOENT, K::NotFound},
    {ENOMEM, K::OutOfMemory},
    {ENOSPC, K::StorageFull},
    {ENOSYS, K::Unsupported},
    {EMLINK, K::TooManyLinks},
    {ENAMETOOLONG, K::InvalidFilename},
    {ENETDOWN, K::NetworkDown},
    {ENETUNREACH, K::NetworkUnreachable},
    {ENOTCONN, K::NotConnected},
    {ENOTDIR, K::NotADirectory},
    {ENOTEMPTY, K::DirectoryNotEmpty},
    {EPIPE, K::BrokenPipe},
    {EROFS, K::ReadOnlyFilesystem},
    {ESPIPE, K::NotSeekable},
    {ESTALE, K::StaleNetworkFileHandle},
    {ETIMEDOUT, K::TimedOut},
    {ETXTBSY, K::ExecutableFileBusy},
    {EXDEV, K::CrossesDevices},
    {EINPROGRESS, K::InProgress},
    {EAGAIN, K::WouldBlock},
    {EWOULDBLOCK, K::WouldBlock},
    {EMFILE, K::TooManyOpenFiles},
    {ENFILE, K::TooManyOpenFiles},
    {EOPNOTSUPP, K::Unsupported},
};

}  // namespace

IoErrorKind io_error_kind(int code) noexcept {
  for (const auto& [value, kind] : k_errno_kinds) {
    // Where EAGAIN and EWOULDBLOCK are the same number, as on Linux, the earlier row answers and
    // the later one is not reached; a switch would reject such a repeated label.
    if (value == code) return kind;
  }
  return K::Uncategorized;
}

}  // namespace quillmere::platform
