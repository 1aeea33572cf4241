// SPDX-License-Identifier: Apache-2.0
// The user's default CUPS destination, as every CUPS program finds it: LPDEST or PRINTER in the
// environment, the user's ~/.cups/lpoptions, the machine's lpoptions, then the server default.
#pragma once

#include <string>

#include "platform/spooler/cups/client.h"

namespace tillkit::spooler::cups {

// The queue CUPS gives this user by default, or empty.
std::string UserDefaultQueue(Connection& connection);

// Takes the default out of the user's lpoptions (their options for each queue stay), unless it names
// the queue.
void ClearUserDefault(Connection& connection, const std::string& queue);

}  // namespace tillkit::spooler::cups
