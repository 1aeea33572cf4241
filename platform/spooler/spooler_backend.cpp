// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/spooler_backend.h"

#include <strings.h>

#include "platform/print/printer_description.h"
#include "platform/system_info.h"
#include "platform/win_path.h"

namespace tillkit::spooler {
namespace {

// Helpers for spooler backends: the known processor environments, a failure note for each thread,
// and checks of port names, printer descriptions and data types. Names match without regard to
// case, and lookups answer with the canonical entry or spelling. NoteFailure and TakeFailureNote
// must run on the same thread to meet.
constexpr Environment kEnvironments[] = {{"Windows NT x86", "W32X86"}, {"Windows x64", "x64"}};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because strncasecmp alone would accept a mere prefix.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Digits only, of the given count, with a value in [low, high].
bool Number(std::string_view text, std::size_t min_digits, std::size_t max_digits, int low,
            int high, int& value) {
  // The length limit also keeps the sum below from overflowing, as callers allow three digits at
  // most.
  if (text.size() < min_digits || text.size() > max_digits) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high;
}

}  // namespace

const Environment* FindEnvironment(std::string_view name) {
  for (const Environment& env : kEnvironments) {
    if (EqualsIgnoringCase(name, env.name)) return &env;
  }
  return nullptr;
}

const Environment& NativeEnvironment() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  // The indexes rely on the order of kEnvironments.
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? kEnvironments[1]
                                                                     : kEnvironments[0];
}

namespace {
struct FailureNote {
  DWORD code = ERROR_SUCCESS;
  std::string detail;
};
thread_local FailureNote t_note;
}  // namespace

DWORD NoteFailure(DWORD code, std::string detail) {
  t_note = {code, std::move(detail)};
  return code;
}

std::string TakeFailureNote(DWORD code) {
  std::string detail = t_note.code == code ? std::move(t_note.detail) : std::string();
  // Cleared even when the codes differ, so an old sentence cannot attach itself to a later
  // failure.
  t_note = {};
  return detail;
}

std::string KnownPort(std::string_view port) {
  int n = 0;
  // Size minus 4 leaves what stands between the three letters and the colon: "lpt2:" yields "2"
  // and returns "LPT2:".
  if (port.size() >= 4 && EqualsIgnoringCase(port.substr(0, 3), "LPT") && port.back() == ':' &&
      Number(port.substr(3, port.size() - 4), 1, 1, 1, 3, n)) {
    return "LPT" + std::to_string(n) + ":";
  }
  // A leading zero is refused, so "COM01:" is unknown while "com16:" gives "COM16:".
  if (port.size() >= 5 && EqualsIgnoringCase(port.substr(0, 3), "COM") && port.back() == ':' &&
      port[3] != '0' && Number(port.substr(3, port.size() - 4), 1, 2, 1, 16, n)) {
    return "COM" + std::to_string(n) + ":";
  }
  // Exactly three digits and no colon; the zeros are kept, so "usb007" gives "USB007", while
  // "USB000" is out of range.
  if (port.size() == 6 && EqualsIgnoringCase(port.substr(0, 3), "USB") &&
      Number(port.substr(3), 3, 3, 1, 999, n)) {
    return "USB" + std::string(port.substr(3));
  }
  return {};
}

DWORD CheckDescription(const std::string& path) {
  std::string error;
  if (print::ReadPrinterDescription(TranslateWindowsPath(path), error)) return ERROR_SUCCESS;
  return NoteFailure(ERROR_INVALID_DATA,
                     "The printer description " + path + " cannot be read: " + error);
}

bool IsWinPrintDatatype(std::string_view datatype) {
  constexpr const char* kTypes[] = {"RAW",          "RAW [FF appended]", "RAW [FF auto]",
                                    "TEXT",         "NT EMF 1.003",      "NT EMF 1.006",
                                    "NT EMF 1.007", "NT EMF 1.008"};
  for (const char* type : kTypes) {
    if (EqualsIgnoringCase(datatype, type)) return true;
  }
  return false;
}

}  // namespace tillkit::spooler
