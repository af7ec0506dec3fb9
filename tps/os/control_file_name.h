// The name of the transaction control file, one for the whole process: by default "tps.tcf" in
// the user's data directory, changed by SEND "TCF=".
#pragma once

#include <string>

namespace tps {

// The current name (the default until SetControlFileName is called).
std::string ControlFileName();
void SetControlFileName(const std::string& name);

// "$XDG_DATA_HOME/cantabox/tps.tcf", else "~/.local/share/cantabox/tps.tcf".
std::string DefaultControlFileName();

}  // namespace tps
