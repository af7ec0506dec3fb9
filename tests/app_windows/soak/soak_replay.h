// The window soak's check of the catalog against what was written: the copies' logs and the
// engine station's logs replayed by file number. Every song written carries a file number never
// used before, so a record's history is a chain of file numbers from its add. A change or delete
// by the station names the file number it replaced; one by the form names the file number the
// form or the row showed, which may lie earlier in the record's chain when another program
// changed the song since (a save anyway, or a delete of the song as it stands then).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace soak {

struct Write {
    enum Kind { kAdd, kChange, kDelete } kind = kAdd;
    bool exact = true;       // `before` is the file number replaced, not an earlier one
    std::string before;      // change and delete
    std::string fileNumber;  // add and change: the song's new file number
    std::string title;
    std::string where;  // log and line, for messages
};

struct Outcome {
    std::map<std::string, std::string> songs;  // file number -> title
    std::string problem;
};

inline Outcome ReplayWrites(const std::vector<Write>& writes) {
    Outcome out;
    std::map<std::string, const Write*> exact;         // before -> the write that replaced it
    std::multimap<std::string, const Write*> earlier;  // before -> writes naming it from afar
    std::vector<const Write*> adds;
    for (const Write& w : writes) {
        if (w.kind == Write::kAdd) {
            adds.push_back(&w);
        } else if (w.exact) {
            if (!exact.emplace(w.before, &w).second) {
                out.problem = "two writes replace file number " + w.before + ": " + w.where +
                              " and " + exact[w.before]->where;
                return out;
            }
        } else {
            earlier.emplace(w.before, &w);
        }
    }
    std::set<const Write*> used;
    std::set<std::string> seen;
    for (const Write* add : adds) {
        if (!seen.insert(add->fileNumber).second) {
            out.problem = "file number " + add->fileNumber + " added twice: " + add->where;
            return out;
        }
        std::vector<std::string> chain = {add->fileNumber};
        std::string title = add->title;
        bool deleted = false;
        for (;;) {
            const Write* next = nullptr;
            auto found = exact.find(chain.back());
            if (found != exact.end() && used.count(found->second) == 0) next = found->second;
            // A write naming an earlier state comes after the exact ones (a program that changes
            // a song read it as it stood); changes before deletes.
            for (int pass = 0; pass < 2 && next == nullptr; ++pass) {
                for (const std::string& state : chain) {
                    auto [from, to] = earlier.equal_range(state);
                    for (auto it = from; it != to && next == nullptr; ++it) {
                        const bool isDelete = it->second->kind == Write::kDelete;
                        if (used.count(it->second) == 0 && isDelete == (pass == 1))
                            next = it->second;
                    }
                    if (next != nullptr) break;
                }
            }
            if (next == nullptr) break;
            used.insert(next);
            if (next->kind == Write::kDelete) {
                deleted = true;
                break;
            }
            chain.push_back(next->fileNumber);
            title = next->title;
        }
        if (!deleted) out.songs[chain.back()] = title;
    }
    for (const Write& w : writes) {
        if (w.kind != Write::kAdd && used.count(&w) == 0) {
            out.problem = "a write that no song's history reaches: " + w.where;
            return out;
        }
    }
    return out;
}

}  // namespace soak
