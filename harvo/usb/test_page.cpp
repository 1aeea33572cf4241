// SPDX-License-Identifier: Apache-2.0
#include "harvo/usb/test_page.h"

#include <cstdio>
#include <cstring>

#include "platform/gdi.h"
#include "platform/system_info.h"

// Draws one page on the printer's device context between StartDocA and EndDoc. The picture is
// selected into a memory context first, because BitBlt copies from one context to another.
void PrintTestPage(const std::string& printer_name, HBITMAP title_picture,
                   const std::string& body) {
  BITMAP picture{};
  GetObjectA(title_picture, sizeof picture, &picture);
  HDC memory = CreateCompatibleDC(nullptr);
  SelectObject(memory, title_picture);

  HDC printer = CreateDCA(nullptr, printer_name.c_str(), nullptr, nullptr);
  DOCINFOA document{};
  document.cbSize = 20;  // the size of the structure in the 32-bit program
  document.lpszDocName = printer_name.c_str();
  StartDocA(printer, &document);
  StartPage(printer);

  RECT body_area{10, 10, 400, 500};
  DrawTextA(printer, body.c_str(), static_cast<int>(body.size()), &body_area, DT_NOCLIP);
  // Comes after the body text because SRCCOPY replaces whatever is already drawn in its rectangle.
  BitBlt(printer, 30, 20, picture.bmWidth, picture.bmHeight, memory, 0, 0, SRCCOPY);
  TextOutA(printer, 10, 430, printer_name.c_str(), static_cast<int>(printer_name.size()));

  SYSTEMTIME now{};
  GetLocalTime(&now);
  char date[64];
  std::snprintf(date, sizeof date, "  %d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  // Two leading spaces bring the date back onto the paper: with 13-dot cells, -20 + 26 puts the
  // first digit at 6.
  TextOutA(printer, -20, 500, date, static_cast<int>(std::strlen(date)));

  EndPage(printer);
  EndDoc(printer);
  DeleteDC(memory);
  DeleteDC(printer);
}
