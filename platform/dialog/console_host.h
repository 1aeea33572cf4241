// SPDX-License-Identifier: Apache-2.0
// The command-line host of the dialog framework: for programs run headless (their subcommands). A
// message box prints its text, converted to UTF-8, on lines of its own (a "\r\n" line break becomes a
// plain one, trailing line breaks are dropped) and takes its default button; no window can be shown,
// so a modal dialog ends at once as cancelled and a file-open dialog as cancelled.
//
// It is also the fallback host: message boxes raised while no other host runs go to standard output.
#pragma once

#include <iosfwd>

#include "platform/dialog/dialog.h"

namespace dlg {

class ConsoleHost : public Host {
 public:
  explicit ConsoleHost(std::ostream& out) : out_(out) {}
  void RunModal(CDialog& dialog) override;
  int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                 UINT type) override;
  std::optional<std::string> OpenFile(CWnd* owner, const std::string& filter,
                                      const std::string& title) override;

 private:
  std::ostream& out_;
};

// The answer a message box of this type gives when the user just confirms it: its default button.
int DefaultAnswer(UINT type);

}  // namespace dlg
