// Test support for the report procedures on the real Qt backend: a folder of the test's own as
// the current directory, TMPDIR, home (whose Documents receives the PDFs) and configuration
// folder; a catalog of invented songs; the report started on a thread of its own; waits for
// its windows, and the preview's menu items.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/catalog_declaration.h"
#include "runtime/error_state.h"
#include "runtime/qt/qt_runtime.h"
#include "runtime/run_token.h"
#include "runtime/threads.h"
#include "runtime/window_backend.h"
#include "tests/app_windows/support/spy_window_backend.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/scripted_message_boxes.h"
#include "tps/entry/file_statements.h"

namespace testing_support {

struct CatalogSong {
    std::string artist, title, album, media, fileNumber;
    std::int32_t date = 0;
    std::string notes;
};

// Adds the songs to the catalog in the current directory, creating it when missing, through an
// instance of the catalog's declaration of its own (as another program would). Answers the
// first error, 0 for none.
inline int AddCatalogSongs(const std::vector<CatalogSong>& songs) {
    rt::RunTokenHolder token;  // the GUI thread of a window test holds none
    cantabox::CatalogDeclaration catalog;
    if (!std::filesystem::exists("CANTABOX.TPS")) {
        tps::files::Create(catalog.file());
        if (rt::ErrorCode() != 0) return rt::ErrorCode();
    }
    tps::files::Open(catalog.file(), 0x42);
    if (rt::ErrorCode() != 0) return rt::ErrorCode();
    tps::files::Stream(catalog.file());  // one flush for all, at the end
    int first = 0;
    for (const CatalogSong& s : songs) {
        cantabox::CatalogRecord record(catalog.record());
        record.SetArtist(s.artist);
        record.SetTitle(s.title);
        record.SetAlbum(s.album);
        record.SetMedia(s.media);
        record.SetFileNumber(s.fileNumber);
        record.SetReleaseDate(s.date);
        std::span<std::uint8_t> notes = catalog.notesBuffer();
        std::fill(notes.begin(), notes.end(), std::uint8_t{' '});
        std::copy_n(s.notes.begin(), std::min(s.notes.size(), notes.size()), notes.begin());
        tps::files::Add(catalog.file());
        if (first == 0) first = rt::ErrorCode();
    }
    tps::files::Flush(catalog.file());
    tps::files::Close(catalog.file());
    return first;
}

// `count` songs whose artists sort in the order of their numbers.
inline std::vector<CatalogSong> NumberedSongs(int count, const std::string& prefix = "Artist") {
    std::vector<CatalogSong> songs;
    for (int i = 1; i <= count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%06d", i);
        songs.push_back({prefix + " " + number, std::string("Title ") + number, "Album", "CD",
                         number, 72687 + i, "Notes of " + std::string(number)});
    }
    return songs;
}

class ReportFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ = std::make_unique<TempDir>();
        std::filesystem::current_path(dir_->path());
        for (const char* sub : {"tmp", "home", "config"})
            std::filesystem::create_directory(dir_->file(sub));
        Set("TMPDIR", dir_->file("tmp"));
        Set("HOME", dir_->file("home"));
        Set("XDG_CONFIG_HOME", dir_->file("config"));
        Set("CANTABOX_PRINT_TO_PDF", "1");
        scope_ = std::make_unique<rt::qt::BackendScope>();
        spy_ = std::make_unique<SpyWindowBackend>(*rt::TheWindowBackend());
        inner_ = rt::TheWindowBackend();
        rt::SetWindowBackend(spy_.get());
        boxes_ = std::make_unique<ScriptedMessageBoxScope>();
    }

    void TearDown() override {
        scope_.reset();
        spy_.reset();
        boxes_.reset();
        std::filesystem::current_path(previous_);
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        dir_.reset();
    }

    void Set(const std::string& name, const std::string& value) {
        if (saved_.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

    // Runs Qt's events until `done` holds; false when it does not within `milliseconds`.
    static bool WaitFor(const std::function<bool()>& done, int milliseconds = 60000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            rt::qt::WaitUntilIdle(100);
        }
        return done();
    }

    static bool WaitForAllEnded() {
        return WaitFor([] { return rt::ThreadCount() == 0; });
    }

    // The free window that procedure thread `thread` has open now with this title; null for none.
    static QMainWindow* WindowTitled(int thread, const QString& title) {
        auto* top = qobject_cast<QMainWindow*>(rt::qt::WindowWidget(rt::CurrentWindowOf(thread)));
        return top != nullptr && top->windowTitle() == title ? top : nullptr;
    }

    static bool WaitForPreview(int thread) {
        return WaitFor([thread] {
            return WindowTitled(thread, "Print Preview") != nullptr && rt::qt::WaitUntilIdle(500);
        });
    }

    // The menu bar item of a window whose text (without "&" and "!") is `text`.
    static QAction* MenuItem(QMainWindow* window, const QString& text) {
        if (window == nullptr) return nullptr;
        for (QAction* action : window->menuBar()->actions()) {
            QString shown = action->text();
            shown.remove('&');
            if (shown == text) return action;
        }
        return nullptr;
    }

    // Chooses a menu item of the preview of `thread` and waits until the program is idle.
    static void Choose(int thread, const QString& text) {
        QAction* action = MenuItem(WindowTitled(thread, "Print Preview"), text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        action->trigger();
        rt::qt::WaitUntilIdle();
    }

    // Names of the files in a folder of the test's own.
    std::vector<std::string> FilesIn(const char* sub) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_->file(sub)))
            names.push_back(entry.path().string());
        return names;
    }

    std::string Documents() const { return dir_->file("home") + "/Documents"; }

    SpyWindowBackend& spy() { return *spy_; }
    ScriptedMessageBoxes& boxes() { return boxes_->boxes(); }

    std::filesystem::path previous_;
    std::unique_ptr<TempDir> dir_;
    std::map<std::string, std::optional<std::string>> saved_;
    std::unique_ptr<rt::qt::BackendScope> scope_;
    std::unique_ptr<SpyWindowBackend> spy_;
    rt::WindowBackend* inner_ = nullptr;
    std::unique_ptr<ScriptedMessageBoxScope> boxes_;
};

}  // namespace testing_support
