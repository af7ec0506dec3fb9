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

// Rolls the transaction back and puts the error that made it fail back in the error state, so
// that its warning comes after the roll back: other programs are not kept waiting for the catalog
// while the warning is open.
void RollBackKeepingTheError();

}  // namespace cantabox
