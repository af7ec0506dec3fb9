// Translation of POSIX errno values into Windows-style system error numbers.
#include "tps/os/os_error.h"

#include <cerrno>

namespace tps {
namespace {

struct ErrnoEntry {
    int errnum;
    int system;
};

constexpr ErrnoEntry kErrnoTable[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ELOOP, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {ETXTBSY, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {ENOLCK, kErrorNotEnoughMemory},
    {EEXIST, kErrorFileExists},
    {EINVAL, kErrorInvalidParameter},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {EFBIG, kErrorDiskFull},
    {ENAMETOOLONG, kErrorFileNameTooLong},
};

}  // namespace

int SystemErrorFromErrno(int errnum) {
    if (errnum == 0) return 0;
    for (const ErrnoEntry& e : kErrnoTable) {
        if (e.errnum == errnum) return e.system;
    }
    return kErrorGeneralFailure;
}

int LockErrorFromErrno(int errnum) {
    if (errnum == EAGAIN || errnum == EACCES) return kErrorLockViolation;
    return SystemErrorFromErrno(errnum);
}

}  // namespace tps
