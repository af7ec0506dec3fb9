// The beep counter and the installed sound.
#include "runtime/beep.h"

#include <atomic>
#include <mutex>

namespace rt {
namespace {

std::atomic<int> gBeeps{0};

std::mutex& SoundLock() {
    static std::mutex m;
    return m;
}
std::function<void()>& Sound() {
    static std::function<void()> s;
    return s;
}

}  // namespace

void Beep() {
    // Counted before the sound is looked up, so a beep with none installed still counts.
    ++gBeeps;
    std::function<void()> sound;
    {
        std::lock_guard<std::mutex> g(SoundLock());
        // Copied under the lock but called after its release, so a sound may itself call
        // SetBeepSound or Beep without deadlock.
        sound = Sound();
    }
    if (sound) sound();
}

int BeepCount() {
    return gBeeps.load();
}

void SetBeepSound(std::function<void()> sound) {
    std::lock_guard<std::mutex> g(SoundLock());
    Sound() = std::move(sound);
}

}  // namespace rt
