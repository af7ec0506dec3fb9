// Translation of POSIX errno values into the Windows-style system error numbers that the engine
// reports (2 File Not Found, 3 Path Not Found, 5 Access Denied, ...).
#pragma once

namespace tps {

// System error numbers used by the file layer.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorNotEnoughMemory = 8;
inline constexpr int kErrorInvalidAccess = 12;
inline constexpr int kErrorGeneralFailure = 31;
inline constexpr int kErrorLockViolation = 33;
inline constexpr int kErrorFileExists = 80;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorDiskFull = 112;
inline constexpr int kErrorInvalidName = 123;
inline constexpr int kErrorNotLocked = 158;
inline constexpr int kErrorFileNameTooLong = 206;

// The system error number for an errno value of a failed file operation. Values without an
// entry of their own answer kErrorGeneralFailure (31); 0 answers 0.
[[nodiscard]] int SystemErrorFromErrno(int errnum);

// The same for a refused byte-range lock request: a conflict with another holder (EAGAIN,
// EACCES) is kErrorLockViolation (33); anything else as SystemErrorFromErrno.
[[nodiscard]] int LockErrorFromErrno(int errnum);

}  // namespace tps
