// Test support for page and tree tests: a TPS file in a temporary directory, opened through the
// physical file, with helpers to make records, read the whole tree and verify it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/helpers/temp_dir.h"
#include "tps/page/physical_file.h"
#include "tps/record/stored_record.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A record with this key part and `dataLength` data bytes derived from the key.
tps::StoredRecord RecordOf(const Bytes& key, size_t dataLength);
// A key part of the given length made from a number, sorting by the number.
Bytes KeyOf(uint32_t n, size_t length = 8);

// Every record of the tree in key order, lead record left out: key -> data.
std::map<Bytes, Bytes> ReadAll(tps::PhysicalFile& file);

// The verifier's problems, joined for a failure message.
std::string VerifyProblems(tps::PhysicalFile& file);

class TreeFile : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.file("T.TPS"); }
    void TearDown() override { close(); }

    // Opens (creating an empty file when missing) for reading and writing, others may too.
    tps::PhysicalFile& open(uint32_t access = 0x42);
    void close();
    tps::PhysicalFile& reopen(uint32_t access = 0x42) {
        close();
        return open(access);
    }
    void commit();

    TempDir dir_;
    std::string path_;
    tps::PhysicalFile* file_ = nullptr;
};

}  // namespace testing_support
