// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/port_banner.h"

#include <cstdio>

// Builds the report and banner texts as byte strings, in Chinese for 0x0804 and in English
// otherwise. A report starts as ReportHeader and grows by AppendReportLine; ReportIsEmpty
// recognises one that never grew. The functions take the language as a parameter and do not read
// ReportLanguage themselves.
LANGID ReportLanguage = 0;

namespace {

constexpr LANGID kChinese = 0x0804;

// 当前USB打印机的打印端口是：\r\n
constexpr const char* kHeaderChinese =
    "\xB5\xB1\xC7\xB0USB\xB4\xF2\xD3\xA1\xBB\xFA\xB5\xC4\xB4\xF2\xD3\xA1\xB6\xCB\xBF\xDA\xCA\xC7\xA3\xBA\r\n";
constexpr const char* kHeaderEnglish = "Your USB printer's Port is :\r\n";

// USB打印机没有接入设备
constexpr const char* kNoPrinterChinese =
    "USB\xB4\xF2\xD3\xA1\xBB\xFA\xC3\xBB\xD3\xD0\xBD\xD3\xC8\xEB\xC9\xE8\xB1\xB8";
constexpr const char* kNoPrinterEnglish = "Have not found a USB printer device !";

// Six lines 25 characters wide and a last line of 20 asterisks.
constexpr const char* kBannerEnglish =
    "*************************\r\n"
    "*%24c\r\n"
    "* The current printer's *\r\n"
    "*  USBPrinter port is   *\r\n"
    "*        USB%03d         *\r\n"
    "*%24c\r\n"
    "********************\r\n";
// Seven lines 20 bytes wide: 您使用的当前打印 / 机USB打印端口是.
constexpr const char* kBannerChinese =
    "********************\r\n"
    "*%19c\r\n"
    "* \xC4\xFA\xCA\xB9\xD3\xC3\xB5\xC4\xB5\xB1\xC7\xB0\xB4\xF2\xD3\xA1 *\r\n"
    "* \xBB\xFAUSB\xB4\xF2\xD3\xA1\xB6\xCB\xBF\xDA\xCA\xC7  *\r\n"
    "*      USB%03d      *\r\n"
    "*%19c\r\n"
    "********************\r\n";

// 20 line feeds, then GS V 1: a partial cut.
const std::string kBannerTail = std::string(20, '\n') + "\x1dV\x01";

}  // namespace

const char* const kNoPrinterTrace = kNoPrinterChinese;

std::string ReportHeader(LANGID language) {
  return language == kChinese ? kHeaderChinese : kHeaderEnglish;
}

std::string AppendReportLine(const std::string& report, DWORD port_number) {
  char line[32];
  // Pads to at least three digits: 1 gives USB001 and 10 gives USB010. Even a ten-digit number
  // needs only 19 of the 32 bytes.
  std::snprintf(line, sizeof line, "\tUSB%03u ;\r\n", static_cast<unsigned>(port_number));
  return report + line;
}

bool ReportIsEmpty(const std::string& report) {
  // Compares the whole text, so a header that was trimmed or altered would count as a report with
  // printers.
  return report == kHeaderChinese || report == kHeaderEnglish;
}

std::string NoPrinterText(LANGID language) {
  return language == kChinese ? kNoPrinterChinese : kNoPrinterEnglish;
}

std::string BannerBytes(LANGID language, DWORD port_number) {
  const char* format = language == kChinese ? kBannerChinese : kBannerEnglish;
  char banner[512];
  // Both formats take these arguments in this order. The asterisks are right-aligned, so %24c
  // gives 23 spaces and the closing frame character.
  const int n =
      std::snprintf(banner, sizeof banner, format, '*', static_cast<int>(port_number), '*');
  return std::string(banner, static_cast<std::size_t>(n)) + kBannerTail;
}
