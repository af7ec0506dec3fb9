// The engine's open file: open with access and sharing, positioned transfers in units of 64
// bytes (enciphered for an owner text), flush, set end, delete, and exclusive byte-range locks,
// all through the FileSystem the file was opened with.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tps/os/cipher.h"
#include "tps/os/file_system.h"

namespace tps {

// Reader slot numbers run from 0 to kReaderSlotCount - 1, all inside the update lock's range.
inline constexpr uint32_t kReaderSlotCount = 1023;

class OsFile {
  public:
    // Closed, no key block; the slot number comes from the runtime's clock.
    OsFile();
    ~OsFile();
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    // Opens the file exactly as named through the current file system (closing any file open
    // before); the file keeps that file system until it is closed. `access`: low two bits
    // 0 read, 1 write, 2 read and write; bits 0x70 the sharing (0x10 deny all, 0x20 deny write,
    // 0x30 deny read, 0x40 or 0 deny none); 0x100 create: read and write, deny all, made when
    // missing. The file must otherwise exist. A non-empty owner text (up to its first zero byte)
    // makes the key block. Answers 0, 5 for a sharing conflict, 12 for an invalid access code,
    // or the system error number; on failure the file stays closed.
    [[nodiscard]] int open(const std::string& path, uint32_t access, const std::string& owner);
    [[nodiscard]] int open(FileSystem& fileSystem, const std::string& path, uint32_t access,
                           const std::string& owner);

    // Reads up to `length` bytes (a multiple of 64, else internal error 2271) at `offset`. Answers
    // the bytes read: fewer at the end of the file, 0 on a closed file. A read the system refuses
    // is internal error 2276. Only a complete read is deciphered.
    uint32_t read(int64_t offset, void* buffer, uint32_t length);

    // read, where fewer bytes than asked is internal error 2174.
    void readExact(int64_t offset, void* buffer, uint32_t length);

    // Writes `length` bytes (a multiple of 64, else internal error 2285), enciphered when there is
    // a key block; `buffer` is never changed. Nothing happens on a closed file or while the sticky
    // error is set. A refused write sets the sticky error to the system error number, a short
    // write to 5, a write on an open without write access to 5.
    void write(int64_t offset, const void* buffer, uint32_t length);

    // Asks the system to put its buffers on the disk: 0, or the error, which also becomes the
    // sticky error when none is set (written data may not have reached the disk).
    [[nodiscard]] int flush();

    // Makes `offset` the end of the file: 0 or the system error number (5 without write access).
    [[nodiscard]] int setEnd(int64_t offset);

    // Closes this file if open, then deletes the file at `path` through the current file
    // system: 0, 5 while the file is open anywhere (in this or another process), or the system
    // error number.
    [[nodiscard]] int remove(const std::string& path);

    // Closes the handle (giving up every lock) and drops the key block.
    void close();

    bool isOpen() const { return file_ != nullptr; }
    bool enciphered() const { return keyBlock_.has_value(); }
    const std::string& path() const { return path_; }

    int stickyError() const { return stickyError_; }
    void clearStickyError() { stickyError_ = 0; }

    // The reader slot number, and the move to the next one (wrapping inside 0..1022).
    uint32_t slotNumber() const { return slotNumber_; }
    void advanceSlot() { slotNumber_ = (slotNumber_ + 1) % kReaderSlotCount; }

    // Takes an exclusive lock on [offset, offset + length): refused to every other holder, also
    // to a second request through this same file for any overlapping range. Answers 0, 33 when
    // refused, 6 on a closed file, 87 for an empty, negative or out-of-region range.
    [[nodiscard]] int lockRange(int64_t offset, int64_t length);

    // Gives up a lock named exactly as it was taken: 0, 158 when no such lock is held, 6 on a
    // closed file, or the system error number.
    [[nodiscard]] int unlockRange(int64_t offset, int64_t length);

  private:
    int stickyError_ = 0;
    uint32_t slotNumber_;
    std::unique_ptr<SystemFile> file_;  // null while closed
    std::optional<KeyBlock> keyBlock_;

    std::string path_;
    bool mayWrite_ = false;        // the access code allows writing
    bool handleWritable_ = false;  // the handle was opened with write access
    std::mutex rangesMutex_;
    std::map<int64_t, int64_t> heldRanges_;  // offset -> length of the locks held through us
};

}  // namespace tps
