// SPDX-License-Identifier: Apache-2.0
#include "harvo/driver_install/model_catalogue.h"

#include "platform/system_info.h"

// Copies the constant model and system tables into the catalogue's own strings, and turns the
// running Windows version and processor into display texts. DetectSystem passes the version
// numbers to SystemIndexOf and uses the result to pick from the names copied here, so the index
// values and the order of kSystemNames must stay in step.
ModelCatalogue::ModelCatalogue() {
  for (int i = 0; i < kModelCount; ++i) {
    m_driverFiles[static_cast<std::size_t>(i)] = kPrinterModels[i].driver_file;
    m_descriptionFiles[static_cast<std::size_t>(i)] = kPrinterModels[i].description_file;
    m_displayNames[static_cast<std::size_t>(i)] = kPrinterModels[i].display_name;
  }
  for (int i = 0; i < kSystemNameCount; ++i)
    m_systemNames[static_cast<std::size_t>(i)] = kSystemNames[i];
}

// For example, 6.1 gives 3 + 1 = 4, "Windows 7", and 6.3 gives 6, "Windows 8.1". A result of -1
// must be tested before it is used as an index.
int SystemIndexOf(DWORD major, DWORD minor) {
  switch (major) {
    case 5: return minor <= 2 ? static_cast<int>(minor) : -1;     // 2000, XP, 2003
    case 6: return minor <= 2 ? 3 + static_cast<int>(minor) : 6;  // Vista, 7, 8; 8.1 and later 6.x
    case 10: return minor == 0 ? 7 : 8;                           // 10 (Windows 11 too), "10.1"
    default: return -1;
  }
}

const char* ArchitectureTextOf(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_IA64: return "Intel Itanium-based";
    case PROCESSOR_ARCHITECTURE_AMD64: return "x64";
    // Only the system's own "unknown" value lands here; a number without a case, such as 12, gives
    // plain "Unknown".
    case PROCESSOR_ARCHITECTURE_UNKNOWN: return "Unknown architecture";
    default: return "Unknown";
  }
}

BOOL ModelCatalogue::DetectSystem(CString& architecture, CString& system_name) const {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;  // 148, the ANSI version structure
  // Returns before either output is assigned, so a caller's strings survive a failed query.
  if (!GetVersionExA(&version)) return FALSE;
  const int index = SystemIndexOf(version.dwMajorVersion, version.dwMinorVersion);
  system_name =
      index < 0 ? CString(kUnknownSystem) : m_systemNames[static_cast<std::size_t>(index)];
  // The machine's own architecture, not the one the 32-bit program is emulated under.
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  architecture = ArchitectureTextOf(info.wProcessorArchitecture);
  return TRUE;
}
