// SPDX-License-Identifier: Apache-2.0
// The printer model catalogue and system detection of the setup program's installation
// engine, and the entry of the installation itself (installer.cpp).
#pragma once

#include <array>
#include <string>

#include "platform/win_types.h"

using CString = std::string;

// One row of the model table: the model's display name (also the driver name registered with the
// spooler), its driver file and its printer description file. A trailing C in a display name marks a
// model with a paper cutter.
struct PrinterModel {
  const char* display_name;
  const char* driver_file;
  const char* description_file;
};

inline constexpr int kModelCount = 7;
inline constexpr int kSystemNameCount = 9;

// The model table, by model index (the order of the install dialog's model buttons).
inline constexpr PrinterModel kPrinterModels[kModelCount] = {
    {"KT-21", "KT21.DLL", "KT21.GPD"},    {"KT-21C", "KT21.DLL", "KT21C.GPD"},
    {"LM220-D", "KT31.DLL", "KT31C.GPD"}, {"LM440-D", "KT31.DLL", "KT31C.GPD"},
    {"KT-35", "KT35.DLL", "KT35.GPD"},    {"KT-27", "KT27.DLL", "KT27.GPD"},
    {"KT-27C", "KT27.DLL", "KT27C.GPD"},
};

// The Windows versions the program recognises, by system index.
inline constexpr const char* kSystemNames[kSystemNameCount] = {
    "Windows 2000", "Windows XP",  "Windows 2003", "Windows Vista", "Windows 7",
    "Windows 8",    "Windows 8.1", "Windows 10",   "Windows 10.1"};

// What DetectSystem reports for a version outside the table (spelled so).
inline constexpr const char* kUnknownSystem = "Unknow";

class ModelCatalogue {
 public:
  // Fills the model table and the system names; cannot fail.
  ModelCatalogue();

  // Names the running Windows version and the machine's native processor architecture. True when the
  // version was obtained (both outputs set); false when the version query failed (both outputs left
  // as the caller set them).
  BOOL DetectSystem(CString& architecture, CString& system_name) const;

  // Installs the driver of model model_index and adds a printer for it on port; on request
  // makes the model's display name the default printer. True when driver and printer were installed.
  // system_choice (0-5, the install dialog's order) only selects the staging failure text.
  bool InstallPrinter(int system_choice, int model_index, bool set_default, const CString& port);

  // In this order: the driver files, the description files and the display names (by model index),
  // the printer name (set by every installation, read after it), the system names (by system index).
  std::array<CString, kModelCount> m_driverFiles;
  std::array<CString, kModelCount> m_descriptionFiles;
  std::array<CString, kModelCount> m_displayNames;
  CString m_printerName;
  std::array<CString, kSystemNameCount> m_systemNames;
};

// The tables of DetectSystem: the system index of a version (-1 for "Unknow"), and the architecture
// text of a processor architecture number.
int SystemIndexOf(DWORD major, DWORD minor);
const char* ArchitectureTextOf(WORD architecture);
