// SPDX-License-Identifier: Apache-2.0
// Installation of a model's printer driver and of a printer that uses it.
//
// InstallPrinter (model_catalogue.h) picks the member of InstallDriverAndPrinter by the detected
// architecture: the x64 member for exactly "x64", the x86 member for everything else.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "harvo/driver_install/model_catalogue.h"

// One member of InstallDriverAndPrinter; the two differ only in these values.
struct InstallerMember {
  const char* environment;    // given to the spooler for the driver directory and the driver record
  const char* source_format;  // the source path of a staged file, relative to the current directory

  // Stages the model's files in the spooler's driver directory, registers the driver, adds the printer
  // under a unique name on port and removes the staged files. True on success; every failure has
  // shown its message.
  bool InstallDriverAndPrinter(ModelCatalogue& catalogue, int system_choice, int model_index,
                               const CString& port) const;
};

inline constexpr InstallerMember kX86Installer{"Windows NT x86", "Windows NT x86\\%s"};
inline constexpr InstallerMember kX64Installer{"Windows x64", "Windows x64\\%s"};

// The member InstallPrinter runs for an architecture text of DetectSystem.
const InstallerMember& InstallerFor(const CString& architecture);

// The eight files of a model in staging order: its driver file, its description file and the six
// Unidrv files.
std::array<CString, 8> StagedFiles(const ModelCatalogue& catalogue, int model_index);

// The dependent-files multi-string of the driver record, every byte of it: "TTFSUB.GPD",
// "STDNAMES.GPD", "UNIRES.DLL" and the driver file, each ending with a zero byte, then three more
// zero bytes and the text's own terminator.
std::string DependentFiles(const CString& driver_file);

// Rewrites the catalogue's printer name so that no enumerated printer bears it.
void MakeUniquePrinterName(ModelCatalogue& catalogue, LANGID language);

// The scan of MakeUniquePrinterName over the enumerated names (in enumeration order; a null name
// counts as empty), with its trace lines: the first free name of base, base (copy N) or base (副本 N),
// compared without regard to letter case (as the spoolers compare printer names).
CString UniquePrinterName(const CString& base, const std::vector<const char*>& names,
                          LANGID language);
