// SPDX-License-Identifier: Apache-2.0
// The print spooler behind the winspool operations (platform/winspool.h).
//
// winspool.cpp checks the arguments of each call (levels, names, structures and buffers) and hands
// plain records to the backend the layer chose; the backend keeps drivers and printers. The choice is
// made in one place, CurrentSpooler(): the embedded spooler now; a CUPS backend can take its place
// behind this same interface without any change to the programs.
//
// Every operation returns ERROR_SUCCESS or a Windows error code (winerror.h numbering).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/print/page_image.h"
#include "platform/print/printer_description.h"
#include "platform/win_types.h"

namespace tillkit::spooler {

// A processor environment the spooler keeps drivers for, and the folder name Windows gives it.
struct Environment {
  const char* name;       // "Windows NT x86"
  const char* directory;  // "W32X86"
};
// The environment of that name (without regard to case), or nullptr.
const Environment* FindEnvironment(std::string_view name);
// The machine's own environment: "Windows x64" on an x64 machine, "Windows NT x86" on any other.
const Environment& NativeEnvironment();

// A driver as registered (DRIVER_INFO_3): file names without folders, as the record named them.
struct DriverRecord {
  DWORD version = 3;
  std::string name;
  std::string environment;  // the canonical environment name
  std::string driver_path, data_file, config_file, help_file;
  std::vector<std::string> dependent_files;
  std::string monitor, default_datatype;
};

// A printer as kept (PRINTER_INFO_2 without server, device mode and security).
struct PrinterRecord {
  std::string name, share_name, port, driver, comment, location, sep_file, print_processor,
      datatype, parameters;
  DWORD attributes = 0, priority = 0, default_priority = 0, start_time = 0, until_time = 0,
        status = 0, jobs = 0;
};

// A document the GDI layer drew for a printer: its pages in printer dots, with the printer's geometry.
struct PrintedDocument {
  std::string printer;  // the printer's name
  std::string name;     // the document's name
  print::PrinterGeometry geometry;
  std::vector<print::PageImage> pages;
};

// What became of a job, for people: "printed", "not sent: why", "failed: why"; and the file of its
// first page where the spooler keeps one.
struct JobReport {
  DWORD job = 0;
  std::string status;
  std::string page_file;
};

class SpoolerBackend {
 public:
  virtual ~SpoolerBackend() = default;
  // "embedded", "cups" ...
  virtual const char* Name() const = 0;

  // The folder (a path the file operations take) where the driver files of env are staged; created
  // when missing.
  virtual DWORD DriverDirectory(const Environment& env, std::string& path) = 0;
  // Takes the record's files from the driver directory (or the paths they name) into the driver store
  // and registers the driver, replacing one of the same name and environment.
  virtual DWORD AddDriver(const DriverRecord& record) = 0;
  // A registered driver (ERROR_UNKNOWN_PRINTER_DRIVER when there is none) and the folder of the
  // driver store that holds its files.
  virtual DWORD GetDriver(const Environment& env, const std::string& name, DriverRecord& record,
                          std::string& store) = 0;

  // The printers in enumeration order.
  virtual DWORD EnumPrinters(std::vector<PrinterRecord>& printers) = 0;
  // One printer by name (without regard to case); ERROR_INVALID_PRINTER_NAME when there is none.
  virtual DWORD GetPrinter(const std::string& name, PrinterRecord& printer) = 0;
  // Adds a printer whose name is valid; the backend checks existence, port, driver, print processor
  // and data type.
  virtual DWORD AddPrinter(const PrinterRecord& printer) = 0;
  // Replaces the settings of printer name by those of printer (whose name is the same).
  virtual DWORD SetPrinter(const std::string& name, const PrinterRecord& printer) = 0;
  virtual DWORD DeletePrinter(const std::string& name) = 0;

  // ERROR_FILE_NOT_FOUND when there is no default printer.
  virtual DWORD GetDefaultPrinter(std::string& name) = 0;
  // An empty name: keep the default, or make the first printer the default when there is none.
  virtual DWORD SetDefaultPrinter(const std::string& name) = 0;

  // Takes a document as a job of its printer and has it printed on the printer's port; returns when
  // the job is kept (not when it has been printed), with its number.
  virtual DWORD PrintDocument(PrintedDocument document, DWORD& job) = 0;
  // The newest job of a printer (by name, without regard to case), and what became of it; with
  // wait_until_done, once the spooler is done with it (sent, or failed). job 0: the printer has none.
  virtual DWORD NewestJob(const std::string& printer, bool wait_until_done, JobReport& report) = 0;
};

// The spooler the layer uses. The one place where the backend is chosen (spooler_choice.cpp):
// TILLKIT_SPOOLER=cups or =embedded forces one; without it, CUPS when a CUPS scheduler answers
// (CUPS_SERVER, client.conf or the local default), else the embedded spooler. Any other value of
// TILLKIT_SPOOLER gives a spooler that refuses every operation with ERROR_BAD_ENVIRONMENT.
SpoolerBackend& CurrentSpooler();
// Which spooler CurrentSpooler() is and where it keeps its printers, in a line for people:
// "cups (/run/cups/cups.sock)", "embedded (/var/lib/tillkit/spool)".
std::string DescribeCurrentSpooler();

// Why the last operation of this thread failed, beyond its error code. A backend that meets an error
// outside the emulated system (a CUPS scheduler's answer) notes a sentence with the code it returns;
// the winspool operation that returns the code hands the sentence on with it (SetLastErrorWithDetail).
DWORD NoteFailure(DWORD code, std::string detail);  // returns code
// The sentence noted with code (empty when there is none, or it was noted with another code); the
// note is gone afterwards.
std::string TakeFailureNote(DWORD code);

// The port names the kit's spoolers know: "LPT1:"-"LPT3:", "COM1:"-"COM16:", "USB001"-"USB999",
// matched without regard to case. Returns the canonical spelling (upper case), or empty for an
// unknown port.
std::string KnownPort(std::string_view port);

// Whether a printer can be added on a driver whose description (its data file) is at path: a
// description the renderers cannot read would leave a printer that prints nothing. ERROR_SUCCESS, or
// ERROR_INVALID_DATA (noted with what is wrong), as every spooler of the kit refuses such a printer.
DWORD CheckDescription(const std::string& path);

// The data types the WinPrint print processor takes.
bool IsWinPrintDatatype(std::string_view datatype);

}  // namespace tillkit::spooler
