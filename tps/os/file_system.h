// The engine's one seam to the operating system's files and folders: every OS call of the engine
// goes through a FileSystem, so that a test can put another one (such as FaultFileSystem) in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tps {

// Every answer of type int below is 0 or one of the engine's system error numbers (os_error.h),
// never an errno value.

enum class LockMode { kShared, kExclusive };

// An open file of a FileSystem. Destroying it closes it, giving up every lock it holds. Calls on
// one SystemFile from several threads must not overlap, except lock, unlock and heldElsewhere.
class SystemFile {
  public:
    virtual ~SystemFile() = default;

    // Reads up to `length` bytes at `offset` into `buffer`; `done` the bytes read, fewer only at
    // the end of the file. An error leaves `done` unspecified.
    [[nodiscard]] virtual int read(int64_t offset, void* buffer, uint32_t length,
                                   uint32_t& done) = 0;

    // Writes all `length` bytes at `offset`; 5 when the system stops writing early.
    // REQUIRES: the file was opened writable.
    [[nodiscard]] virtual int write(int64_t offset, const void* bytes, uint32_t length) = 0;

    // Puts the system's buffers of the file on the disk.
    [[nodiscard]] virtual int flush() = 0;

    // Makes `offset` (not negative) the end of the file.
    // REQUIRES: the file was opened writable.
    [[nodiscard]] virtual int setEnd(int64_t offset) = 0;

    // Takes a byte-range lock on [offset, offset + length) that excludes other open files (of
    // this or another process); a shared lock excludes only exclusive ones. A second lock on the
    // same range through this same file is granted: callers keep their own table. 33 when
    // another holder refuses it and `wait` is false; with `wait`, waits until it is granted.
    // REQUIRES: an exclusive lock needs a file opened writable.
    [[nodiscard]] virtual int lock(int64_t offset, int64_t length, LockMode mode, bool wait) = 0;

    // Gives up the lock on exactly [offset, offset + length).
    // REQUIRES: this file holds a lock there.
    [[nodiscard]] virtual int unlock(int64_t offset, int64_t length) = 0;

    // Whether another open file holds any lock on a byte of [offset, offset + length).
    [[nodiscard]] virtual int heldElsewhere(int64_t offset, int64_t length, bool& held) = 0;
};

// What a path names.
enum class PathKind { kMissing, kFolder, kOther, kUnknown };

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens the regular file at `path` (made empty when missing and `create`) for reading and
    // writing; when that is refused and `readOnlyAllowed`, for reading only. `writable` says
    // which. A missing file answers 2, or 3 when its folder is missing too; anything but a
    // regular file answers 5. On an error `file` stays empty.
    [[nodiscard]] virtual int open(const std::string& path, bool create, bool readOnlyAllowed,
                                   std::unique_ptr<SystemFile>& file, bool& writable) = 0;

    // Deletes the file name `path` (open files keep their data).
    [[nodiscard]] virtual int removeFile(const std::string& path) = 0;

    // Renames `from` to `to`, replacing a file there.
    [[nodiscard]] virtual int renameFile(const std::string& from, const std::string& to) = 0;

    // Copies the file `from` to the new file `to` (an existing `to` is refused, 80); a partial
    // copy may be left behind on an error.
    [[nodiscard]] virtual int copyFile(const std::string& from, const std::string& to) = 0;

    // What `path` names, following symbolic links; kUnknown when the system cannot tell.
    virtual PathKind probe(const std::string& path) = 0;

    // Makes the folder `path` and every missing folder above it.
    [[nodiscard]] virtual int createFolders(const std::string& path) = 0;

    // Makes a new empty file with a unique name `prefix` + some letters + `suffix` in the
    // system's temporary folder, and answers its path.
    [[nodiscard]] virtual int makeTemporaryFile(const std::string& prefix,
                                                const std::string& suffix, std::string& path) = 0;

    // The canonical path of an existing file (links and dot segments resolved); false when the
    // path does not resolve.
    virtual bool realPath(const std::string& path, std::string& real) = 0;

    // The process's current folder, as an absolute path.
    [[nodiscard]] virtual int currentFolder(std::string& folder) = 0;
};

// The operating system's own file system (POSIX); lives as long as the program.
FileSystem& DefaultFileSystem();

// How the engine reaches the file system:
// - A file keeps the FileSystem it was opened through for as long as it is open: OsFile holds
//   the SystemFile that FileSystem made, and every transfer and lock goes through it.
// - Everything else (opening, deleting, renaming, copying, temporary files, real paths, folders)
//   goes through the current file system, which is DefaultFileSystem() unless a
//   ScopedFileSystem has put another one in.
// - The current file system is one for the whole process (every thread's engine calls see it).
//   A FileSystem must outlive every file opened through it.
FileSystem& CurrentFileSystem();

// Makes `fileSystem` the current file system while it lives and restores the one before when
// it goes. Installers nest; each must go in the reverse order of its making. Other threads see
// the change from their next call on; files they hold open keep their own file system.
class ScopedFileSystem {
  public:
    explicit ScopedFileSystem(FileSystem& fileSystem);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

  private:
    FileSystem* previous_;
};

}  // namespace tps
