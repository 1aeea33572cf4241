// SPDX-License-Identifier: Apache-2.0
#include "platform/system.h"

#include <strings.h>
#include <sys/utsname.h>

#include <cstring>
#include <string>

#include "platform/environment.h"

namespace {

// The one module the layer knows; its handle is the address of this marker.
char g_kernel32;

// A machine name containing "64" counts, as x86_64 and aarch64 do; s390x is 64-bit without saying
// so. If uname fails, the pointer size of this build decides.
bool HostIs64Bit() {
  struct utsname name {};
  if (::uname(&name) != 0) return sizeof(void*) == 8;
  const std::string machine = name.machine;
  return machine.find("64") != std::string::npos || machine == "s390x";
}

std::string Wow64Setting() { return tillkit::EnvOr("TILLKIT_WOW64", HostIs64Bit() ? "1" : "0"); }

}  // namespace

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return reinterpret_cast<HMODULE>(&g_kernel32);
  if (::strcasecmp(lpModuleName, "kernel32") == 0 ||
      ::strcasecmp(lpModuleName, "kernel32.dll") == 0) {
    return reinterpret_cast<HMODULE>(&g_kernel32);
  }
  return nullptr;
}

// Names match exactly, case included. With the setting at "none" the look-up returns null, as a
// program would find on a Windows without the function.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (hModule != reinterpret_cast<HMODULE>(&g_kernel32) || !lpProcName) return nullptr;
  if (std::strcmp(lpProcName, "IsWow64Process") == 0 && Wow64Setting() != "none") {
    return reinterpret_cast<FARPROC>(&IsWow64Process);
  }
  return nullptr;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

// The handle is ignored. Any setting but "1" reports FALSE, and so does "none" when the function
// is called directly instead of looked up.
BOOL IsWow64Process(HANDLE, PBOOL Wow64Process) {
  if (!Wow64Process) return FALSE;
  *Wow64Process = Wow64Setting() == "1" ? TRUE : FALSE;
  return TRUE;
}
