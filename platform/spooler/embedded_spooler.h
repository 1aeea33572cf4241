// SPDX-License-Identifier: Apache-2.0
// The kit's embedded print spooler: the default spooler of the platform layer, persistent under the
// prefix and in the registry, where Windows keeps the same records:
//
//   $TILLKIT_PREFIX/spool/drivers/W32X86, .../x64     the driver directory of each environment, where
//                                                     setup programs stage a driver's files
//   $TILLKIT_PREFIX/spool/drivers/W32X86/3, .../x64/3 the driver store: the files of registered
//                                                     version-3 drivers
//   HKLM\SYSTEM\CurrentControlSet\Control\Print\Environments\<env>       "Directory"
//        ...\Environments\<env>\Drivers\Version-3\<driver>               "Driver", "Data File",
//            "Configuration File", "Help File", "Dependent Files" (REG_MULTI_SZ), "Monitor",
//            "Datatype", "Version"
//   HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<printer>       "Name", "Share Name", "Port",
//            "Printer Driver", "Description", "Location", "Separator File", "Print Processor",
//            "Datatype", "Parameters", "Attributes", "Priority", "Default Priority", "StartTime",
//            "UntilTime", "Status"
//   HKCU\Software\Microsoft\Windows NT\CurrentVersion\Windows           "Device" = "NAME,winspool,PORT"
//
// Changes are made under an exclusive lock of the spooler (spool/spooler.lock), so processes sharing a
// prefix do not add the same printer twice. A printer key is written with its "Name" value last: a key
// without it (a creation cut short) is no printer and is replaced by the next AddPrinter of that name;
// the same holds for a driver key without "Driver".
//
// Printers are added on the machine's own environment: a printer needs its driver registered for
// "Windows x64" on an x64 machine and for "Windows NT x86" on any other, as on Windows.
#pragma once

#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler {

class EmbeddedSpooler : public SpoolerBackend {
 public:
  const char* Name() const override { return "embedded"; }
  DWORD DriverDirectory(const Environment& env, std::string& path) override;
  DWORD AddDriver(const DriverRecord& record) override;
  DWORD GetDriver(const Environment& env, const std::string& name, DriverRecord& record,
                  std::string& store) override;
  DWORD EnumPrinters(std::vector<PrinterRecord>& printers) override;
  DWORD GetPrinter(const std::string& name, PrinterRecord& printer) override;
  DWORD AddPrinter(const PrinterRecord& printer) override;
  DWORD SetPrinter(const std::string& name, const PrinterRecord& printer) override;
  DWORD DeletePrinter(const std::string& name) override;
  DWORD GetDefaultPrinter(std::string& name) override;
  DWORD SetDefaultPrinter(const std::string& name) override;
  // Jobs are kept under spool/jobs and sent to the port's device (print_jobs.h).
  DWORD PrintDocument(PrintedDocument document, DWORD& job) override;
  DWORD NewestJob(const std::string& printer, bool wait_until_done, JobReport& report) override;
};

// The spool folder of the prefix: $TILLKIT_PREFIX/spool.
std::string SpoolDir();

}  // namespace tillkit::spooler
