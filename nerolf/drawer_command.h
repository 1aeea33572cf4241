// SPDX-License-Identifier: Apache-2.0
// `nerolf drawer LDN open|status|wait [SECONDS]`: the CashDrawer control run as an application runs
// it. Opens the LDN, claims it (500 ms) and enables it, then kicks the drawer open, says whether it is
// open, or waits until it is shut (SECONDS, default 30); each step prints its ResultCode.
#pragma once

#include <iosfwd>
#include <string>

namespace nerolf {

struct DrawerRequest {
  std::string ldn;     // GBK
  std::string action;  // open, status, wait
  int wait_seconds = 30;
};

// 0 when every step succeeded (for wait: the drawer was shut in time), 1 otherwise.
int RunDrawerRequest(const DrawerRequest& request, std::ostream& out);

}  // namespace nerolf
