// A second process for the transaction tests: opens tables through the engine entry, locks them,
// runs transactions over them and, on command, dies at a chosen step of a commit over several
// files. Reads one command per line on stdin, answers one line on stdout.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/error_state.h"
#include "runtime/fatal.h"
#include "runtime/run_token.h"
#include "tps/entry/driver_entry.h"
#include "tps/entry/file_statements.h"
#include "tps/entry/transaction_list.h"
#include "tps/entry/transaction_statements.h"
#include "tps/page/physical_file.h"
#include "tps/table/open_file.h"
#include "tps/table/statistics.h"
#include "tps/tree/record_tree.h"

// Commands, one a line (SLOT is 0 or 1; answers are error codes unless said otherwise):
//
//   tcf PATH                  -> SEND "TCF=PATH" (the control file's name); 0
//   open SLOT NAME            -> OPEN of table NAME (read/write, deny none) in SLOT
//   close SLOT                -> CLOSE
//   lock SLOT                 -> LOCK, waiting until granted
//   lockfor SLOT SECONDS      -> LOCK (seconds)
//   unlock SLOT               -> UNLOCK
//   records SLOT              -> the record count
//   logout SECONDS SLOT...    -> LOGOUT of the slots' files
//   add SLOT COUNT            -> inserts COUNT data records into the slot's file; 0
//   commit / rollback         -> COMMIT / ROLLBACK
//   dieat N STAGE             -> the process ends with exit code 3 when the commit reaches
//                                STAGE (the rest of the line) for the N-th time; 0
//   quit                      -> "bye", then the process ends
//
// The tables are declared as in tests/transaction_test.cpp: NAME STRING(20), COUNT LONG.

namespace {

constexpr uint32_t kNameSize = 20;
constexpr uint32_t kRecordLength = kNameSize + 4;

struct Table {
    Table() {
        fieldTable = tps::FieldTableBuilder()
                         .Text(0, "T:NAME", tps::field_type::kString, kNameSize, "@s20")
                         .Field(kNameSize, "T:COUNT", tps::field_type::kLong)
                         .Build();
        buffer.assign(kRecordLength, ' ');
        declaration.attributes = tps::file_attribute::kCreate;
        declaration.recordLength = kRecordLength;
        declaration.fieldTable = fieldTable;
        declaration.recordBuffer = buffer;
    }
    ~Table() { tps::DiscardOpenFile(declaration); }

    std::string name;
    std::vector<uint8_t> fieldTable;
    std::vector<uint8_t> buffer;
    tps::FileDeclaration declaration;
};

Table* tables = nullptr;  // main's two slots

std::string stageToDie;
int stageCount = 0;

void Answer(const std::string& line) {
    std::cout << line << std::endl;  // flushed: the test waits for each line
}

void AnswerError() {
    Answer(std::to_string(rt::ErrorCode()));
}

void DieAtStage(const char* stage) {
    if (stage == stageToDie && --stageCount == 0) ::_exit(3);
}

Table* Slot(std::istringstream& in) {
    int slot = -1;
    in >> slot;
    return slot == 0 || slot == 1 ? &tables[slot] : nullptr;
}

// A data record made from the record buffer, as ADD would store it (without index entries).
void AddRecord(Table& table, uint32_t count) {
    tps::OpenFile& file = *table.declaration.engine;
    tps::PhysicalFile& physical = *file.physical;
    std::memcpy(table.buffer.data(), "STATION", 7);
    std::memcpy(table.buffer.data() + kNameSize, &count, 4);
    tps::StoredRecord record =
        tps::MakeDataRecord(file.table, physical.issueNumber(), file.recordLength());
    std::memcpy(record.Data() + tps::kDataKeyLength, table.buffer.data(), kRecordLength);
    tps::tree::insert(physical, std::move(record));
    tps::AddToCount(*file.keys, tps::kStatisticsOfData, 1);
}

}  // namespace

int main() {
    rt::SetFatalObserver([](const std::string&, const std::string& text) {
        Answer("fatal " + text);
        std::_Exit(2);
    });
    // The station runs engine code as a procedure thread does: holding the run token.
    rt::RunTokenHolder token;
    namespace f = tps::files;
    Table slots[2];
    tables = slots;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "tcf") {
            std::string path;
            in >> path;
            Table sender;  // any declaration carries SEND; its state goes with it
            sender.name = "SENDER";
            sender.declaration.name = sender.name;
            f::Send(sender.declaration, "TCF=" + path);
            AnswerError();
        } else if (command == "open") {
            Table* t = Slot(in);
            if (t == nullptr) {
                Answer("? " + line);
                continue;
            }
            in >> t->name;
            t->declaration.name = t->name;
            f::Open(t->declaration);
            AnswerError();
        } else if (command == "close" || command == "lock" || command == "unlock" ||
                   command == "records" || command == "lockfor" || command == "add") {
            Table* t = Slot(in);
            if (t == nullptr) {
                Answer("? " + line);
                continue;
            }
            if (command == "close") {
                f::Close(t->declaration);
            } else if (command == "lock") {
                f::Lock(t->declaration);
            } else if (command == "unlock") {
                f::Unlock(t->declaration);
            } else if (command == "lockfor") {
                int seconds = 0;
                in >> seconds;
                f::Lock(t->declaration, seconds);
            } else if (command == "records") {
                Answer(std::to_string(f::Records(t->declaration)));
                continue;
            } else {
                uint32_t count = 0;
                in >> count;
                if (t->declaration.engine == nullptr ||
                    t->declaration.engine->physical == nullptr) {
                    Answer("? not open");
                    continue;
                }
                for (uint32_t i = 0; i < count; ++i) AddRecord(*t, i);
                Answer("0");
                continue;
            }
            AnswerError();
        } else if (command == "logout") {
            int seconds = 0;
            in >> seconds;
            std::vector<tps::FileDeclaration*> files;
            int slot;
            while (in >> slot) {
                if (slot == 0 || slot == 1) files.push_back(&tables[slot].declaration);
            }
            if (files.size() == 1) {
                f::Logout(seconds, {files[0]});
            } else if (files.size() == 2) {
                f::Logout(seconds, {files[0], files[1]});
            } else {
                f::Logout(seconds, {});
            }
            AnswerError();
        } else if (command == "commit") {
            f::Commit();
            AnswerError();
        } else if (command == "rollback") {
            f::Rollback();
            AnswerError();
        } else if (command == "dieat") {
            in >> stageCount;
            std::getline(in >> std::ws, stageToDie);
            tps::SetCommitStageHook(DieAtStage);
            Answer("0");
        } else if (command == "quit") {
            Answer("bye");
            return 0;
        } else {
            Answer("? " + line);
        }
    }
    return 0;
}
