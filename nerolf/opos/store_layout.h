// SPDX-License-Identifier: Apache-2.0
// Where the OPOS store lies: the standard or the WOW64 key layout, the key chain, the two classes.
#pragma once

#include <string>

// The device classes of the store; the value is the class flag kept with every listed entry.
enum class DeviceClass : int { CashDrawer = 0, PosPrinter = 1 };

// The layout of this run: true under WOW64 (every path goes through "Wow6432Node"). Set once at
// start-up by the main window (or the command line), before any entry is read.
extern bool g_bWow64;

// Whether the process runs under WOW64, as the platform reports it.
bool IsWow64();

// The class key path of a class in the current layout (below HKEY_LOCAL_MACHINE).
std::string ClassKeyPath(DeviceClass device_class);

// The class key name ("POSPrinter", "CashDrawer") and its label in the device tree.
const char* ClassKeyName(DeviceClass device_class);
const char* ClassLabel(DeviceClass device_class);

// Creates the missing keys of the store's chain for the current layout; existing keys stay as they are.
void EnsureOposKeys();
