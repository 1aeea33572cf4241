// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/default_destination.h"

#include <strings.h>

namespace tillkit::spooler::cups {

// Looks up and clears the default destination through libcups: one function asks for the
// destination with no name given and copies its name before freeing it, the other saves the list
// again only when some other destination is marked default.
std::string UserDefaultQueue(Connection& connection) {
  cups_dest_t* dest = cupsGetNamedDest(connection.http(), nullptr, nullptr);
  if (!dest) return {};
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

void ClearUserDefault(Connection& connection, const std::string& queue) {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(connection.http(), &dests);
  bool other_default = false;
  for (int i = 0; i < count; ++i) {
    // An instance of the queue, such as q/draft, counts as another default.
    const bool the_queue = ::strcasecmp(dests[i].name, queue.c_str()) == 0 && !dests[i].instance;
    if (dests[i].is_default && !the_queue) other_default = true;
  }
  if (other_default) {
    for (int i = 0; i < count; ++i) dests[i].is_default = 0;
    cupsSetDests2(connection.http(), count, dests);
  }
  cupsFreeDests(count, dests);
}

}  // namespace tillkit::spooler::cups
