// The one-file transaction that frames every write of a change or a delete to the catalog:
// LOGOUT of the thread's catalog instance with a two-second wait for other users' locks.
#pragma once

#include <string_view>

namespace cantabox {

// Seconds LOGOUT waits for the catalog's lock.
inline constexpr int kCatalogLogoutSeconds = 2;

// Begins the transaction. When it cannot begin, shows the Transaction Framing Error warning
// naming `operation` ("Delete", "Update") and the catalog, rolls back and answers false.
bool BeginCatalogTransaction(std::string_view operation);

}  // namespace cantabox
