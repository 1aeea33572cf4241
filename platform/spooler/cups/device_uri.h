// SPDX-License-Identifier: Apache-2.0
// The CUPS device URI of a spooler port: where a CUPS queue of the kit sends its jobs.
//
//   USB00n  the usb:// URI under which CUPS's usb backend lists the attached USB printer that holds
//           port number n (platform/devices/usb_port_numbers.h), asked with CUPS-Get-Devices and
//           matched on the printer's IEEE 1284 device ID (manufacturer, model) and serial number. That
//           backend finds the printer by this identity at every job, whatever /dev/usb/lpN the kernel
//           gave it and after it was plugged in again, and reads its status back; a file:/dev/usb/lpN
//           URI would follow the kernel's probe order and would need FileDevice in cupsd's settings.
//           While it prints, CUPS's usb backend takes the printer from usblp, so /dev/usb/lpN is gone.
//   LPTn:   what the port opens (platform/dos_devices.h), links followed: a device node as
//           parallel:PATH, a regular file or FIFO as file:PATH (CUPS writes each job over it). A port
//           without a dosdevices entry whose default device is absent (no parallel port) is
//           parallel:$TILLKIT_DEVROOT/lp<n-1> all the same, as Windows keeps printers on LPT1: without
//           hardware: CUPS keeps the queue, and its parallel backend holds each job, retrying, until
//           the device is there.
//   COMn:   the same, a device node as serial:PATH?baud=B+bits=D+parity=P+flow=F[+stop=2] with the
//           port's settings as Windows keeps them: the value "COMn:" = "baud,parity,bits,stop[,x|p]" of
//           HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Ports (x: XON/XOFF, p: hardware handshake,
//           sent as DTR/DSR, which receipt printers use); "9600,n,8,1" when the value is missing.
//
// Failures are noted (NoteFailure): ERROR_UNKNOWN_PORT when the port reaches no device now (apart
// from that LPTn: case),
// ERROR_INVALID_PARAMETER for serial settings that cannot be read, or the error of asking CUPS.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/spooler/cups/client.h"

namespace tillkit::spooler::cups {

DWORD DeviceUriForPort(Connection& connection, const std::string& port, std::string& uri);

// A device as CUPS-Get-Devices lists it.
struct ListedDevice {
  std::string uri;
  std::string device_id;  // IEEE 1284 device ID
};

// The URI of the listed usb:// device that is the printer with that device ID and USB serial number
// (empty when it has none): same manufacturer and model (MFG/MANUFACTURER, MDL/MODEL, without regard
// to case); among several, the one whose URI names the serial. Nothing when none fits.
std::optional<std::string> MatchUsbDevice(const std::string& device_id, const std::string& serial,
                                          const std::vector<ListedDevice>& devices);

// The serial: URI of a device node with Windows port settings ("9600,n,8,1[,x|p]"), or nothing when
// the settings cannot be read.
std::optional<std::string> SerialUri(const std::string& path, const std::string& settings);

}  // namespace tillkit::spooler::cups
