// The closing step of the window procedures.
#include "app/finish_procedure.h"

#include "app/call_parameters.h"
#include "app/catalog_use.h"
#include "app/window_position.h"
#include "runtime/window.h"

namespace cantabox {

void FinishProcedure(const ProcedureFinish& finish) {
    if (finish.usesCatalog) CloseCatalogForProcedure();
    if (finish.windowOpen) {
        // The position is saved while the window is still open, so this must stay ahead of
        // CloseWindow.
        if (!finish.positionSection.empty()) {
            SaveWindowPosition(finish.positionSection, kPositionFile);
        }
        rt::CloseWindow();
    }
    // A response of 0 is replaced, so the caller does not find 0 here unless ResponseCancelled is
    // itself 0.
    CallResponse = finish.response != 0 ? finish.response : ResponseCancelled;
}

}  // namespace cantabox
