// SPDX-License-Identifier: Apache-2.0
// The tray icon's words, in English and in Simplified Chinese (UTF-8). "%1" stands for what the
// text is about (a port, a printer's port, a program).
#pragma once

#include <string>

namespace printd::desktop {

struct TrayTexts {
  const char* running;  // %1: the port
  const char* not_running;
  const char* printers;
  const char* no_printers;
  const char* printers_unknown;  // before the first look
  const char* default_mark;
  const char* configured_on;  // an LDN, %1: its port
  const char* no_port;        // an LDN whose entry names no port
  const char* open_log;
  const char* trusted_sites;
  const char* stop_service;
  const char* start_service;
  const char* quit;
  const char* log_title;
  const char* trust_title;
  const char* sites_heading;
  const char* certificates_heading;
  const char* trust_hint;
  const char* none;
  const char* cannot_run;  // %1: the program, %2: why
  const char* no_program;  // %1: the program looked for
  const char* refresh;
  const char* close;
  const char* stop_question;
  const char* service_failed;  // %1: the command
  // The conditions of a CUPS queue, by the status keywords of printd/printer_device.h.
  const char* ready;
  const char* paper_out;
  const char* paper_near_end;
  const char* paper_jam;
  const char* cover_open;
  const char* offline;
  const char* paused;
  const char* not_available;
};

const TrayTexts& EnglishTrayTexts();
const TrayTexts& ChineseTrayTexts();

// "%1" (and "%2") replaced.
std::string Format(const char* text, const std::string& first, const std::string& second = {});

}  // namespace printd::desktop
