// One committed state of a TPS file in use: a copy taken while other programs' writers wait,
// for a moment only, and removed again when done.
#pragma once

#include <string>

namespace tpstool {

class Snapshot {
  public:
    Snapshot() = default;
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Copies the file at `fullPath` into a temporary directory while holding a reader slot of
    // it: a writer that is committing (or inside a transaction) is waited for, and writers wait
    // only for the copy. False with the reason in `problem`.
    bool Take(const std::string& fullPath, std::string& problem);
    // The copy, under the file's own name.
    const std::string& path() const { return path_; }

  private:
    std::string directory_, path_;
};

// Removes every snapshot still there (the fatal report calls it before the program ends).
void RemoveSnapshots();

}  // namespace tpstool
