// SPDX-License-Identifier: Apache-2.0
// The headless commands of harvo (run from its own folder, as the window is): detect, install,
// printers (which also names the spooler in use, on standard error), ports, banner and testpage.
// Every message the window would show in a box is printed on a line of its own (UTF-8); the exit
// status is 0 on success, 1 when the operation was refused or failed, 2 for a usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace harvo {

// True when args[0] names a command of RunCommand.
bool IsCommand(const std::string& word);

// Runs one command (args without the program name).
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage text.
const char* UsageText();

// The port an installation uses when none is given, as the install dialog chooses it for the USB
// interface: the port of the attached USB printer (FindUsbPrinterPort), else "LPT1:". As after the
// dialog's first port poll, a printer counts whatever its link state (SkipLinkedCheck is set).
std::string ChooseInstallPort();

// The install dialog's system choice (0 Windows 10, 1 XP, 2 2003, 3 Vista, 4 7, 5 8/8.1) for a
// detected system name: 2000 and 10 give 0, an unknown or empty name 0.
int SystemChoiceFor(const std::string& system_name);

}  // namespace harvo
