// One copy of the program in the window soak: the program body with Main on the real Qt
// backend and the watchdog, driven from its GUI thread by a seeded story of keys and clicks.
#pragma once

namespace soak {

// The environment variable whose presence makes the test program this copy; it names the
// catalog's folder. The others: CANTABOX_WINSOAK_COPY (the copy's number), _LIFE (how many
// times it ran before), _SEED, _WINDOWS (browse windows to keep open), _UNTIL (the end, in
// milliseconds since the epoch) and _LOG (the log's path).
inline constexpr char kFolderVariable[] = "CANTABOX_WINSOAK_FOLDER";

// Runs the copy; answers the process's exit code.
int RunCopy(int argc, char** argv);

// Exit codes of a copy besides 0 (and the watchdog's): its story found a fault.
inline constexpr int kStoryFault = 91;

}  // namespace soak
