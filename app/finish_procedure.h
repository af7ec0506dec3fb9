// The closing step that every window procedure of the catalog shares.
#pragma once

#include <cstdint>
#include <string_view>

namespace cantabox {

struct ProcedureFinish {
    bool usesCatalog = true;           // the procedure counted itself into the catalog
    std::string_view positionSection;  // the window's section in the INI file; empty: none
    bool windowOpen = true;            // the procedure's window is open and is closed now
    std::int32_t response = 0;         // left in CallResponse; 0 stands for ResponseCancelled
};

// Counts out of the catalog (closing it at 0), then saves the window's position and closes the
// window, and leaves the response in CallResponse.
void FinishProcedure(const ProcedureFinish& finish);

}  // namespace cantabox
