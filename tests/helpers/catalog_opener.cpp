// Test helper: in the folder given, opens the catalog as a procedure does and reports on
// stdout; the ways the program ends on a catalog it cannot use are then seen from outside.
//   catalog_opener DIR          open (creating it when missing), report, close
//   catalog_opener DIR twice    a second procedure of the thread counts in and out again
//   catalog_opener DIR vanish   the folder is removed before the catalog is opened
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/catalog_declaration.h"
#include "app/catalog_use.h"
#include "runtime/bindings.h"
#include "runtime/error_state.h"
#include "runtime/fatal.h"
#include "runtime/run_token.h"
#include "tps/entry/file_statements.h"

int main(int argc, char** argv) {
    if (argc < 2 || ::chdir(argv[1]) != 0) return 99;
    const char* mode = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "vanish") == 0 && ::rmdir(argv[1]) != 0) return 98;
    // The procedure runs holding the run token, as on a thread of the program.
    rt::RunTokenHolder token;
    rt::AddExitProcedure([] { std::printf("exit procedures ran\n"); });
    rt::BindScope scope;
    cantabox::OpenCatalogForProcedure();
    std::printf("open count=%d records=%u\n", cantabox::CatalogUseCount,
                tps::files::Records(cantabox::Catalog().file()));
    if (std::strcmp(mode, "twice") == 0) {
        rt::BindScope inner;
        cantabox::OpenCatalogForProcedure();
        std::printf("again count=%d\n", cantabox::CatalogUseCount);
        cantabox::CloseCatalogForProcedure();
        std::printf("out count=%d records=%u\n", cantabox::CatalogUseCount,
                    tps::files::Records(cantabox::Catalog().file()));
    }
    cantabox::CloseCatalogForProcedure();
    tps::files::Records(cantabox::Catalog().file());
    std::printf("closed count=%d error=%d\n", cantabox::CatalogUseCount, rt::ErrorCode());
    return 0;
}
