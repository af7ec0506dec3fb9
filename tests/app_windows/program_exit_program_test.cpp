// The whole program in a child process: the program body with Main on the real Qt backend
// (offscreen), driven from its own GUI thread by a short story of keys and clicks: the notice,
// a browse, a song saved through the form, a second form left open, then Exit. The program must
// end by itself with exit code 0, every window having finished as usual.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/main_frame.h"
#include "runtime/fatal.h"
#include "runtime/gui_thread.h"
#include "runtime/profile_file.h"
#include "runtime/qt/message_boxes.h"
#include "runtime/qt/qt_runtime.h"
#include "tests/helpers/temp_dir.h"
#include "tests/support/catalog_songs.h"

extern char** environ;

namespace {

constexpr char kStoryVariable[] = "CANTABOX_PROGRAM_STORY";  // the child's folder

// ---- The child: the program and its story --------------------------------------------------

bool gStoryFailed = false;

void StoryFails(const char* what) {
    std::fprintf(stderr, "story: %s\n", what);
    gStoryFailed = true;
}

bool Settle() {
    if (rt::qt::WaitUntilIdle(20000)) return true;
    StoryFails("the program did not come to rest");
    return false;
}

void KeyTo(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeWindow();
    if (target == nullptr) return StoryFails("nothing takes keys");
    QTest::keyClick(target, key, modifiers);
    Settle();
}

int Children() {
    QWidget* frame = rt::qt::FrameWidget();
    QMdiArea* area = frame != nullptr ? frame->findChild<QMdiArea*>() : nullptr;
    return area != nullptr ? static_cast<int>(area->subWindowList().size()) : -1;
}

// What a user does, from the first window to Exit. Each step waits until the program rests.
void Story() {
    if (!Settle()) return;
    const QList<QMessageBox*> boxes = rt::qt::OpenMessageBoxes();
    if (boxes.size() != 1 || boxes.front()->windowTitle() != "About Cantabox")
        return StoryFails("no start-up notice");
    QTest::keyClick(boxes.front(), Qt::Key_Return);
    Settle();
    auto* frame = qobject_cast<QMainWindow*>(rt::qt::FrameWidget());
    if (frame == nullptr) return StoryFails("no frame");
    frame->activateWindow();
    Settle();
    KeyTo(Qt::Key_F, Qt::AltModifier);
    KeyTo(Qt::Key_B);
    if (Children() != 1) return StoryFails("Alt+F, B opened no browse");
    KeyTo(Qt::Key_Insert);
    if (Children() != 2) return StoryFails("Insert opened no form");
    QTest::keyClicks(QApplication::focusWidget(), "Saved Before Exit");
    KeyTo(Qt::Key_Return);
    if (Children() != 1) return StoryFails("the form did not close on Return");
    KeyTo(Qt::Key_Insert);
    if (Children() != 2) return StoryFails("the second form did not open");
    QTest::keyClicks(QApplication::focusWidget(), "Left Open");
    Settle();
    // Exit from the menu with the mouse: the form's own Alt+F is its File Number field.
    QMenuBar* bar = frame->menuBar();
    QAction* file = bar->actions().value(0);
    if (file == nullptr || file->menu() == nullptr) return StoryFails("no File menu");
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file).center());
    Settle();
    QAction* exitItem = nullptr;
    for (QAction* a : file->menu()->actions())
        if (a->text() == "E&xit") exitItem = a;
    if (exitItem == nullptr) return StoryFails("no Exit item");
    QTest::mouseClick(file->menu(), Qt::LeftButton, Qt::NoModifier,
                      file->menu()->actionGeometry(exitItem).center());
}

int RunChildProgram(int argc, char** argv, const char* folder) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (::chdir(folder) != 0) return 90;
    const int code = rt::qt::RunProgram(argc, argv, [] {
        rt::PostToGui([] { QTimer::singleShot(0, Story); });
        cantabox::Main();
    });
    if (gStoryFailed) return 91;
    rt::ExitProgram(code);
}

// ---- The test: runs the child and looks at what it left -----------------------------------

struct Ended {
    int exitCode = -1;  // 128 + the signal for a child killed by one
    std::string err;
};

// Runs this program as the child in `folder`; kills it when it has not ended within a minute.
Ended RunStory(const std::string& folder) {
    testing_support::TempDir logs;
    const std::string errPath = logs.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<std::string> env = {std::string(kStoryVariable) + "=" + folder,
                                    "XDG_CONFIG_HOME=" + folder + "/config"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    Ended ended;
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    const std::vector<uint8_t> err = testing_support::ReadRaw(errPath);
    ended.err.assign(err.begin(), err.end());
    return ended;
}

TEST(ProgramExitTest, ExitWithABrowseAndAFormOpenEndsTheProgramWithCodeZero) {
    testing_support::TempDir folder;
    const Ended ended = RunStory(folder.path());
    EXPECT_EQ(ended.err.find("story:"), std::string::npos) << ended.err;
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    // The song saved before Exit is there; the one left in the open form is not.
    int error = 0;
    EXPECT_EQ(testing_support::SongsInFile(folder.file("CANTABOX.TPS"), &error),
              (std::vector<testing_support::Song>{
                  testing_support::MakeSong("Saved Before Exit", "", "", "", "", 0)}));
    EXPECT_EQ(error, 0);
    // Every window saved its place as it finished.
    const std::string ini = folder.path() + "/config/cantabox/CANTAB95.INI";
    for (const char* section : {"Main", "BrowseCantabox", "UpdateCantabox"}) {
        SCOPED_TRACE(section);
        EXPECT_NE(rt::ReadProfileEntry(section, "Width", "", ini), "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* folder = std::getenv(kStoryVariable))
        return RunChildProgram(argc, argv, folder);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
