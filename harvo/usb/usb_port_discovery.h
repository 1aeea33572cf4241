// SPDX-License-Identifier: Apache-2.0
// Discovery of the attached USB printers and their spooler ports (USB001 ...): the printers of the
// USB printing support interface class whose vendor is one of seven known chip vendors, with the port
// number the USB printing support keeps in the registry for each.
#pragma once

#include <string>

#include "platform/setupapi.h"
#include "platform/win_types.h"

// Once set (by the install dialog on newer systems and before each timer-driven search), a printer
// whose interface is not linked is taken all the same instead of counting as off-line. Clear at
// program start, never cleared again. Used on the user-interface thread only.
extern bool SkipLinkedCheck;

// The size of the buffer a device class value is read into.
inline constexpr DWORD kDeviceClassValueSize = 261;

// The port text a caller hands to FindUsbPrinterPort: 7 bytes, "USB00X" and its terminating zero.
inline constexpr char kUnknownUsbPort[] = "USB00X";
inline constexpr DWORD kUsbPortTextSize = sizeof kUnknownUsbPort;

// True when characters 9 to 16 of the device path (the "vid_xxxx" after \\?\usb#) name a known vendor,
// without regard to case. A shorter path names none.
bool IsKnownUsbVendor(const char* device_path);

// Reads a value of the interface's key under
// HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{28d78fad-...}\<path with \ as #>\#\<subkey>
// into buffer (kDeviceClassValueSize bytes); true when it was read.
bool ReadDeviceClassValue(const char* device_path, const char* subkey, const char* value_name,
                          BYTE* buffer);

// The port number of a value buffer holding "Port Number": its 32-bit value.
DWORD PortNumberOf(const BYTE* buffer);

// The first usable printer in enumeration order (active, known vendor, linked unless SkipLinkedCheck,
// with a port number): true, and port_text (kUsbPortTextSize bytes holding "USB00X") names its port,
// USB001 ... USB999. False with port_text unchanged when there is none.
bool FindUsbPrinterPort(char* port_text);

// The tests that decide whether member `index` of a device set is a usable printer, with their trace
// lines (shared by FindUsbPrinterPort and CheckUsbPorts).
enum class UsbPrinterCheck {
  Usable,        // device_path and port_number are set
  Skip,          // not active, unknown vendor, off-line or no port number: look at the next member
  EndOfSet,      // no member of that index: the search is over
  NoDevicePath,  // the path could not be had: the search ends
};
UsbPrinterCheck CheckUsbPrinter(HDEVINFO set, const GUID& interface_class, DWORD index,
                                std::string& device_path, DWORD& port_number);
