// SPDX-License-Identifier: Apache-2.0
// The USB port check: lists the port of every usable attached printer in a message box and prints a
// banner naming its port on each, straight to the device, one worker thread per printer.
#pragma once

#include <string>
#include <vector>

#include "platform/setupapi.h"

// Searches the present devices of interface_class with the tests of FindUsbPrinterPort (and its trace
// lines); for each usable printer appends its port to the report (in ReportLanguage) and starts a
// banner worker, pausing 10 ms after each. Shows the report, or that no printer was found, in a
// message box and returns after it was closed, without waiting for the workers. True when at least one
// printer was listed; false, showing nothing, when the device search itself failed.
bool CheckUsbPorts(const GUID* interface_class);

// The search of CheckUsbPorts: the report (or the "not found" text) in `report`, the banner workers
// started only when print_banners is set; nothing is shown.
// With `found`, each usable printer is also appended there, in the report's order.
enum class UsbPortSearch { Listed, NoneFound, Failed };
struct UsbPrinterFound {
  DWORD port_number;        // 1 for USB001
  std::string device_path;  // the interface's device path
};
UsbPortSearch ListUsbPorts(const GUID* interface_class, bool print_banners, std::string& report,
                           std::vector<UsbPrinterFound>* found = nullptr);
