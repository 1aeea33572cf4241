// SPDX-License-Identifier: Apache-2.0
// The texts of the USB port check: the report that lists the port of every attached printer, and the
// banner printed on each printer. Texts are in the ANSI code page; the Chinese ones are GBK bytes.
#pragma once

#include <string>

#include "platform/win_types.h"

// The language of the report and banners (0x0804 Chinese, anything else English). The install dialog
// sets it to its interface language before each check. Used on the user-interface thread only.
extern LANGID ReportLanguage;

// "Your USB printer's Port is :\r\n" / "当前USB打印机的打印端口是：\r\n".
std::string ReportHeader(LANGID language);
// The report with one more printer's line appended: "<report>\tUSB%03d ;\r\n".
std::string AppendReportLine(const std::string& report, DWORD port_number);
// True when the report lists no printer: it still equals one of the two headers.
bool ReportIsEmpty(const std::string& report);
// "Have not found a USB printer device !" / "USB打印机没有接入设备".
std::string NoPrinterText(LANGID language);
// The trace line when no printer was found: "USB打印机没有接入设备" in both languages.
extern const char* const kNoPrinterTrace;

// The bytes sent to a printer: the framed banner naming USB%03d, then 20 line feeds and GS V 1 (cut).
std::string BannerBytes(LANGID language, DWORD port_number);
