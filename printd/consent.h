// SPDX-License-Identifier: Apache-2.0
// Asking the cashier whether an unknown page may print: the consent program (a dialog on the user's
// desktop, printd/desktop) is started for a page's origin; its answer (allow or block, remembered or
// not) comes back to every page of that origin waiting for it. One dialog per origin at a time, on a
// thread of its own, so a dialog never holds up another page's calls or jobs. Remembered answers go
// to the allow and deny lists. Without a desktop (no DISPLAY or WAYLAND_DISPLAY) nothing is asked and
// pages stay refused.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "printd/trust/trust_store.h"

namespace printd {

class ConsentBroker {
 public:
  // program: the consent program; script: a script it runs under the script host instead of asking
  // (automation and tests: TILLKIT_PRINTD_CONSENT_SCRIPT).
  ConsentBroker(TrustStore& trust, std::string program, std::string script = {});
  // Waits for the dialogs still open.
  ~ConsentBroker();
  ConsentBroker(const ConsentBroker&) = delete;
  ConsentBroker& operator=(const ConsentBroker&) = delete;

  // Whether asking is possible here at all.
  bool CanAsk() const;
  // Asks for origin (or joins the question already open); answer(true) to allow. Called back on the
  // dialog's thread.
  void Ask(const std::string& origin, std::function<void(bool allowed)> answer);

  // The program beside this one (dist/printd-consent or /usr/bin/tillkit-printd-consent).
  static std::string ProgramBesideUs();

 private:
  void RunDialog(std::string origin);

  TrustStore& trust_;
  std::string program_, script_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::map<std::string, std::vector<std::function<void(bool)>>> waiting_;  // by origin
  int dialogs_ = 0;  // open now (each ends by itself: the program answers block after a minute)
};

}  // namespace printd
