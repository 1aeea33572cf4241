// SPDX-License-Identifier: Apache-2.0
// The test page printed after an installation on a USB port: one page through the graphics device
// interface and the spooler, which also proves that the new driver works.
#pragma once

#include <string>

#include "platform/win_user.h"

// Prints on printer `printer_name` (the name the installation gave it, a copy suffix included), as a
// job of that name: the body text (the message table's test page body) from (10, 10) in a 390 × 490
// rectangle, unclipped; the title picture at (30, 20) at its own size, over the body; the printer name
// at (10, 430); the local date and time at (-20, 500). Printer dots, the printer's default font. No
// result: whatever fails, the remaining steps are tried and the function ends normally.
void PrintTestPage(const std::string& printer_name, HBITMAP title_picture, const std::string& body);
