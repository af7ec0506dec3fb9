// The frame procedure: the program's first and last procedure. It opens the application frame,
// starts the browse and the reports from its menus on threads of their own, and when the frame
// closes ends every other procedure and returns, which ends the program.
#pragma once

namespace cantabox {

void Main();

}  // namespace cantabox
