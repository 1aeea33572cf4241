// SPDX-License-Identifier: Apache-2.0
// What the tray icon says about the print service, found without speaking its protocol and without
// touching a printer: whether something listens on the service's ports, and the printers the service
// offers pages with what is known of them for free.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "printd/desktop/tray_texts.h"
#include "printd/printer_device.h"

namespace printd::desktop {

// The service's ws:// ports, in the order it takes them (print_service.h).
inline const std::vector<unsigned short> kServicePorts = {8182, 8283, 8384, 8485};

// The first of `ports` with a listener on 127.0.0.1, or nothing. The probe connects and closes at
// once: the service takes a connection that never sends a request as nothing and logs nothing.
std::optional<unsigned short> ListeningPort(const std::vector<unsigned short>& ports);

struct PrinterRow {
  enum class Mark { Configured, Ready, Warning, Error };
  std::string name;   // UTF-8, as pages see it, with the default mark
  std::string state;  // in words
  Mark mark = Mark::Configured;
};

// The printers of printd/printer_directory.h in its order. An LDN says the port it is configured on:
// asking the printer would mean opening and claiming it, and the printer belongs to the service
// (and to whatever OPOS program uses it). A CUPS queue says its state as the scheduler keeps it.
std::vector<PrinterRow> PrinterRows(const TrayTexts& texts, bool chinese);

// A CUPS queue's conditions in words: the service's own sentence in English, the condition's word
// in Chinese (CUPS's messages are English).
PrinterRow::Mark MarkOf(const std::vector<PrinterStatus>& statuses);
std::string StateInWords(const std::vector<PrinterStatus>& statuses, const TrayTexts& texts,
                         bool chinese);

// The service's program that goes with the tray program at own_path: its name without "-tray"
// beside it ("tillkit-printd" beside "tillkit-printd-tray" once installed, "printd" beside
// "printd-tray" in a build's dist/), else "tillkit-printd" in a folder of path_env. Empty when
// neither is an executable file.
std::string FindServiceProgram(const std::string& own_path, const std::string& path_env);

}  // namespace printd::desktop
