// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/check_usb_ports.h"

#include <string>

#include "harvo/usb/direct_usb_output.h"
#include "harvo/usb/port_banner.h"
#include "harvo/usb/usb_port_discovery.h"
#include "platform/debug.h"
#include "platform/dialog/dialog.h"
#include "platform/system_info.h"

namespace {
// Walks the present devices by index and turns each usable printer into a report line, an optional
// entry in found and an optional banner job. ListUsbPorts does the search and shows nothing;
// CheckUsbPorts asks it for banners and puts the resulting text in a message box. Once opened, the
// device set is released on both ways out of the search.
constexpr DWORD kMaxMembers = 255;
}  // namespace

UsbPortSearch ListUsbPorts(const GUID* interface_class, bool print_banners, std::string& report,
                           std::vector<UsbPrinterFound>* found) {
  report = ReportHeader(ReportLanguage);
  HDEVINFO set = SetupDiGetClassDevsA(interface_class, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return UsbPortSearch::Failed;
  // Skipped devices use up an index too, so only indexes 0 to 254 are looked at.
  for (DWORD index = 0; index < kMaxMembers; ++index) {
    std::string device_path;
    DWORD port_number = 0;
    // The class is dereferenced here, so interface_class must not be null.
    const UsbPrinterCheck check =
        CheckUsbPrinter(set, *interface_class, index, device_path, port_number);
    if (check == UsbPrinterCheck::EndOfSet) break;
    // This fails the whole search, yet banners already started and entries already in found
    // remain.
    if (check == UsbPrinterCheck::NoDevicePath) {
      SetupDiDestroyDeviceInfoList(set);
      return UsbPortSearch::Failed;
    }
    if (check == UsbPrinterCheck::Skip) continue;
    report = AppendReportLine(report, port_number);
    if (found) found->push_back({port_number, device_path});
    if (print_banners) {
      StartBannerWorker(new BannerJob{device_path, BannerBytes(ReportLanguage, port_number)});
      Sleep(10);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  if (ReportIsEmpty(report)) {
    OutputDebugStringA(kNoPrinterTrace);
    report = NoPrinterText(ReportLanguage);
    return UsbPortSearch::NoneFound;
  }
  OutputDebugStringA(report.c_str());
  return UsbPortSearch::Listed;
}

bool CheckUsbPorts(const GUID* interface_class) {
  std::string report;
  const UsbPortSearch search = ListUsbPorts(interface_class, true, report);
  if (search == UsbPortSearch::Failed) return false;
  AfxMessageBox(report.c_str(), MB_OK);
  // NoneFound gives false as well, but only after its text was shown.
  return search == UsbPortSearch::Listed;
}
