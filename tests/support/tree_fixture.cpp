// Test support for page and tree tests.
#include "tests/support/tree_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "tps/page/verifier.h"
#include "tps/tree/record_tree.h"

namespace testing_support {

tps::StoredRecord RecordOf(const Bytes& key, size_t dataLength) {
    tps::StoredRecord r = tps::MakeRecord(key.size(), dataLength);
    std::copy(key.begin(), key.end(), r.Data());
    for (size_t i = 0; i < dataLength; ++i) {
        // For a non-empty key the data repeats the key bytes, raised by one after every seven
        // bytes and cut to 8 bits: key {0x41, 0x42} gives 0x42 + 15 / 7 = 0x44 at i = 15. An empty
        // key takes the plain index, which also avoids a division by zero.
        r.Data()[key.size() + i] = static_cast<uint8_t>(key.empty() ? i : key[i % key.size()] + i / 7);
    }
    return r;
}

Bytes KeyOf(uint32_t n, size_t length) {
    Bytes key(length, 0x20);
    // The high byte goes first so that comparing bytes sorts like comparing numbers: 0x0102
    // becomes 00 00 01 02 followed by blanks. A length below 4 drops the low bytes, so 1 and 2
    // would share one key at length 2.
    for (int i = 0; i < 4 && i < static_cast<int>(length); ++i) key[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    return key;
}

std::map<Bytes, Bytes> ReadAll(tps::PhysicalFile& file) {
    std::map<Bytes, Bytes> all;
    Bytes key;
    for (;;) {
        tps::TreePosition at = tps::tree::next(file, key);
        if (!at) break;
        const tps::StoredRecord& r = at.record();
        // The copied key is where the next search starts; without this step the loop would find
        // the same record again.
        key.assign(r.Key().begin(), r.Key().end());
        all[key] = Bytes(r.DataPart().begin(), r.DataPart().end());
    }
    return all;
}

std::string VerifyProblems(tps::PhysicalFile& file) {
    tps::VerifyReport report = tps::VerifyFile(file);
    std::string text;
    for (const std::string& p : report.problems) text += p + "\n";
    return text;
}

tps::PhysicalFile& TreeFile::open(uint32_t access) {
    if (::access(path_.c_str(), F_OK) != 0) {
        int fd = ::open(path_.c_str(), O_CREAT | O_WRONLY, 0644);
        ::close(fd);
    }
    int error = tps::PhysicalFile::Open(path_, access, "", file_);
    if (error != 0) {
        ADD_FAILURE() << "open answered " << error;
        throw std::runtime_error("open failed");
    }
    return *file_;
}

void TreeFile::close() {
    if (file_ != nullptr && !file_->readerMode()) {
        // As the engine's close does: commit, then cut the file after its page area.
        EXPECT_EQ(file_->commit(), 0);
        file_->truncate();
        file_->giveUpHeaderLock();
    }
    if (file_ != nullptr) file_->release();
    file_ = nullptr;
}

void TreeFile::commit() {
    ASSERT_EQ(file_->commit(), 0);
    file_->giveUpHeaderLock();
}

}  // namespace testing_support
