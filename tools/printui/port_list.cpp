// SPDX-License-Identifier: Apache-2.0
#include "tools/printui/port_list.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/registry.h"

namespace {

// Builds the port list in a fixed order: parallel, serial, USB printer ports from the registry,
// then the current port if no entry matches it. PrinterPorts picks one set of descriptions by
// language and gives each entry its text from there. UsbPortNumbers supplies the USB numbers
// sorted and without duplicates, or an empty set when the registry key cannot be opened.
constexpr const char* kUsbPrinterInterfaces =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct Descriptions {
  const char* parallel;
  const char* serial;
  const char* usb;
  const char* other;
};
constexpr Descriptions kEnglish{"Printer Port", "Serial Port", "Virtual printer port for USB",
                                "Local Port"};
// 打印机端口, 串行端口, USB 虚拟打印机端口, 本地端口
constexpr Descriptions kChinese{"\xB4\xF2\xD3\xA1\xBB\xFA\xB6\xCB\xBF\xDA",
                                "\xB4\xAE\xD0\xD0\xB6\xCB\xBF\xDA",
                                "USB \xD0\xE9\xC4\xE2\xB4\xF2\xD3\xA1\xBB\xFA\xB6\xCB\xBF\xDA",
                                "\xB1\xBE\xB5\xD8\xB6\xCB\xBF\xDA"};

// The port numbers of the USB printer interfaces the registry holds.
std::set<DWORD> UsbPortNumbers() {
  std::set<DWORD> numbers;
  HKEY interfaces = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUsbPrinterInterfaces, 0, KEY_READ, &interfaces) !=
      ERROR_SUCCESS)
    return numbers;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(interfaces, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    HKEY parameters = nullptr;
    const std::string path = std::string(name) + "\\#\\Device Parameters";
    // An interface without this key is skipped; nothing was opened, so there is nothing to close.
    if (RegOpenKeyExA(interfaces, path.c_str(), 0, KEY_READ, &parameters) != ERROR_SUCCESS)
      continue;
    DWORD number = 0, type = 0, size = sizeof number;
    // The type is checked as well as the result, since a short value of another type would also
    // fit in four bytes. The range keeps the name at three digits: 7 becomes USB007.
    if (RegQueryValueExA(parameters, "Port Number", nullptr, &type,
                         reinterpret_cast<LPBYTE>(&number), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && number >= 1 && number <= 999) {
      numbers.insert(number);
    }
    RegCloseKey(parameters);
  }
  RegCloseKey(interfaces);
  return numbers;
}

}  // namespace

std::vector<PortChoice> PrinterPorts(const std::string& current_port, LANGID language) {
  const Descriptions& text = language == 0x0804 ? kChinese : kEnglish;
  std::vector<PortChoice> ports;
  for (int n = 1; n <= 3; ++n) ports.push_back({"LPT" + std::to_string(n) + ":", text.parallel});
  for (int n = 1; n <= 4; ++n) ports.push_back({"COM" + std::to_string(n) + ":", text.serial});
  for (DWORD n : UsbPortNumbers()) {
    // The longest name, USB999, takes seven of the eight bytes with its terminator.
    char name[8];
    std::snprintf(name, sizeof name, "USB%03u", static_cast<unsigned>(n));
    ports.push_back({name, text.usb});
  }
  // Compared without regard to case, so a current port of lpt1: is not added a second time.
  const bool listed = std::any_of(ports.begin(), ports.end(), [&](const PortChoice& p) {
    return ::strcasecmp(p.name.c_str(), current_port.c_str()) == 0;
  });
  if (!listed && !current_port.empty()) ports.push_back({current_port, text.other});
  return ports;
}
