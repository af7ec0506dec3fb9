// The operating system's file system: POSIX descriptors, open file description locks, and the
// standard library's file operations, with errno translated into system error numbers.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include "tps/os/file_system.h"
#include "tps/os/os_error.h"

namespace tps {
namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// errno values for which a read-only open is still worth trying when read and write failed.
bool RetryReadOnly(int errnum) {
    return errnum == EACCES || errnum == EPERM || errnum == EROFS || errnum == ETXTBSY;
}

// The error of a failed open or unlink: a missing file whose directory is missing too is
// Path Not Found, as the system distinguishes them elsewhere.
[[nodiscard]] int PathError(int errnum, const std::string& path) {
    if (errnum == ENOENT) {
        std::string::size_type slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st {};
            std::string dir = path.substr(0, slash);
            if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
        }
        return kErrorFileNotFound;
    }
    return SystemErrorFromErrno(errnum);
}

[[nodiscard]] int ErrorOf(const std::error_code& error) {
    return error ? SystemErrorFromErrno(error.value()) : 0;
}

// Keeps a descriptor until released: closes it on every early way out.
class DescriptorGuard {
  public:
    explicit DescriptorGuard(int fd) : fd_(fd) {}
    ~DescriptorGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

struct flock Range(short type, int64_t offset, int64_t length) {
    struct flock f {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = static_cast<off_t>(offset);
    f.l_len = static_cast<off_t>(length);
    return f;
}

class PosixFile final : public SystemFile {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    int read(int64_t offset, void* buffer, uint32_t length, uint32_t& done) override {
        uint8_t* bytes = static_cast<uint8_t*>(buffer);
        done = 0;
        while (done < length) {
            ssize_t n =
                ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return SystemErrorFromErrno(errno);
            }
            if (n == 0) break;
            done += static_cast<uint32_t>(n);
        }
        return 0;
    }

    int write(int64_t offset, const void* buffer, uint32_t length) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        uint32_t done = 0;
        while (done < length) {
            ssize_t n =
                ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return SystemErrorFromErrno(errno);
            }
            if (n == 0) return kErrorAccessDenied;
            done += static_cast<uint32_t>(n);
        }
        return 0;
    }

    int flush() override { return ::fsync(fd_) != 0 ? SystemErrorFromErrno(errno) : 0; }

    int setEnd(int64_t offset) override {
        while (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) {
            if (errno != EINTR) return SystemErrorFromErrno(errno);
        }
        return 0;
    }

    int lock(int64_t offset, int64_t length, LockMode mode, bool wait) override {
        struct flock f = Range(mode == LockMode::kExclusive ? F_WRLCK : F_RDLCK, offset, length);
        while (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &f) != 0) {
            if (errno != EINTR) return LockErrorFromErrno(errno);
        }
        return 0;
    }

    int unlock(int64_t offset, int64_t length) override {
        struct flock f = Range(F_UNLCK, offset, length);
        while (::fcntl(fd_, F_OFD_SETLK, &f) != 0) {
            if (errno != EINTR) return SystemErrorFromErrno(errno);
        }
        return 0;
    }

    int heldElsewhere(int64_t offset, int64_t length, bool& held) override {
        struct flock f = Range(F_WRLCK, offset, length);
        held = false;
        if (::fcntl(fd_, F_OFD_GETLK, &f) != 0) return SystemErrorFromErrno(errno);
        held = f.l_type != F_UNLCK;
        return 0;
    }

  private:
    int fd_;
};

class PosixFileSystem final : public FileSystem {
  public:
    int open(const std::string& path, bool create, bool readOnlyAllowed,
             std::unique_ptr<SystemFile>& file, bool& writable) override {
        const int extra = create ? O_CREAT : 0;
        int fd = ::open(path.c_str(), O_RDWR | kOpenFlags | extra, 0666);
        writable = fd >= 0;
        if (fd < 0 && readOnlyAllowed && RetryReadOnly(errno)) {
            fd = ::open(path.c_str(), O_RDONLY | kOpenFlags | extra, 0666);
        }
        if (fd < 0) return PathError(errno, path);
        DescriptorGuard guard(fd);

        // Opened without blocking (a FIFO would wait for its other end); only a regular file
        // goes on, and then transfers block as usual.
        struct stat st {};
        if (::fstat(fd, &st) != 0) return SystemErrorFromErrno(errno);
        if (!S_ISREG(st.st_mode)) return kErrorAccessDenied;
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return SystemErrorFromErrno(errno);
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        file = std::make_unique<PosixFile>(guard.release());
        return 0;
    }

    int removeFile(const std::string& path) override {
        return ::unlink(path.c_str()) != 0 ? PathError(errno, path) : 0;
    }

    int renameFile(const std::string& from, const std::string& to) override {
        std::error_code error;
        std::filesystem::rename(from, to, error);
        return ErrorOf(error);
    }

    int copyFile(const std::string& from, const std::string& to) override {
        std::error_code error;
        if (std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error)) {
            return 0;
        }
        return error ? ErrorOf(error) : kErrorFileExists;
    }

    PathKind probe(const std::string& path) override {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (!std::filesystem::status_known(status)) return PathKind::kUnknown;
        if (status.type() == std::filesystem::file_type::not_found) return PathKind::kMissing;
        if (status.type() == std::filesystem::file_type::directory) return PathKind::kFolder;
        return PathKind::kOther;
    }

    int createFolders(const std::string& path) override {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        return ErrorOf(error);
    }

    int makeTemporaryFile(const std::string& prefix, const std::string& suffix,
                          std::string& path) override {
        std::error_code error;
        std::filesystem::path dir = std::filesystem::temp_directory_path(error);
        if (error) dir = "/tmp";
        std::string pattern = (dir / (prefix + "XXXXXX" + suffix)).string();
        int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
        if (fd < 0) return SystemErrorFromErrno(errno);
        ::close(fd);
        path = pattern;
        return 0;
    }

    bool realPath(const std::string& path, std::string& real) override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return false;
        real = resolved;
        ::free(resolved);
        return true;
    }

    int currentFolder(std::string& folder) override {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return SystemErrorFromErrno(errno);
        folder = cwd;
        return 0;
    }
};

}  // namespace

FileSystem& DefaultFileSystem() {
    static PosixFileSystem system;
    return system;
}

}  // namespace tps
