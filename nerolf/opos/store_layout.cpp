// SPDX-License-Identifier: Apache-2.0
#include "nerolf/opos/store_layout.h"

#include "nerolf/opos/registry_key.h"
#include "platform/system.h"

// ClassKeyPath and EnsureOposKeys read this flag afresh on every call, so it must be settled
// before either runs; a later change would point the paths at a chain that was never created.
bool g_bWow64 = false;

bool IsWow64() {
  // Looked up at run time, so a system without the function yields a null pointer to test here.
  auto is_wow64_process = reinterpret_cast<LPFN_ISWOW64PROCESS>(
      GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process"));
  if (!is_wow64_process) return false;  // an older system: the standard layout
  BOOL flag = FALSE;
  // A failed query counts as the standard layout; flag is trusted only after a success.
  if (!is_wow64_process(GetCurrentProcess(), &flag)) return false;
  return flag != FALSE;
}

std::string ClassKeyPath(DeviceClass device_class) {
  if (device_class == DeviceClass::PosPrinter) {
    return g_bWow64 ? "Software\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter"
                    : "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";
  }
  return g_bWow64 ? "SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\CashDrawer"
                  : "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer";
}

const char* ClassKeyName(DeviceClass device_class) {
  return device_class == DeviceClass::PosPrinter ? "POSPrinter" : "CashDrawer";
}

const char* ClassLabel(DeviceClass device_class) {
  return device_class == DeviceClass::PosPrinter ? "PosPrinter" : "CashDrawer";
}

// Steps run from parent to child because Open needs the parent to exist. Under WOW64 all five
// apply; otherwise the first is skipped and four remain.
void EnsureOposKeys() {
  const std::string top = g_bWow64 ? "SOFTWARE\\Wow6432Node" : "SOFTWARE";
  const struct {
    std::string parent;
    const char* child;
  } steps[] = {
      {"SOFTWARE", "Wow6432Node"},
      {top, "OLEforRetail"},
      {top + "\\OLEforRetail", "ServiceOPOS"},
      {top + "\\OLEforRetail\\ServiceOPOS", "POSPrinter"},
      {top + "\\OLEforRetail\\ServiceOPOS", "CashDrawer"},
  };
  // The standard layout has no "Wow6432Node" step. Results are not examined: without write access the
  // store simply stays as it is.
  for (const auto& step : steps) {
    if (!g_bWow64 && std::string(step.child) == "Wow6432Node") continue;
    // Open works below the held key, so each step takes a new wrapper that starts at the root
    // again.
    CRegistry key(HKEY_LOCAL_MACHINE);
    if (key.Open(step.parent)) key.CreateKey(step.child);
    key.Close();
  }
}
