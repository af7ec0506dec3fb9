// The temporary folder of one report's page images: made under TMPDIR when the report opens,
// removed with everything in it when the report closes, and also by the exit procedures when
// the program ends before that.
#pragma once

#include <cstddef>
#include <string>

namespace rt {

class PageImageFolder {
  public:
    PageImageFolder() = default;
    ~PageImageFolder();
    PageImageFolder(const PageImageFolder&) = delete;
    PageImageFolder& operator=(const PageImageFolder&) = delete;

    // Makes a new folder of its own under TMPDIR (else /tmp); where the page names there would
    // not fit `name_size` characters, under /tmp. False, with `error`, when none can be made.
    bool Create(std::size_t name_size, std::string& error);

    // The file of page `page` (from 1).
    std::string PageFile(std::size_t page) const;

    // Deletes the folder and everything in it; nothing when there is none.
    void Remove();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace rt
