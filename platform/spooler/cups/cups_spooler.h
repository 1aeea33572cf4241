// SPDX-License-Identifier: Apache-2.0
// The CUPS backend of the spooler: printers are the queues of a CUPS scheduler, so that every program
// on the machine can print to what the kit installs.
//
// Drivers stay in the kit's driver store (as the embedded spooler keeps them, embedded_spooler.h);
// a driver's data file is its printer description, a PPD, which becomes the queue's PPD.
//
// A printer the kit adds is a queue made with CUPS-Add-Modify-Printer (the description attached,
// enabled and accepting jobs):
//
//   queue name          made from the printer name (cups/queue_name.h): "KT-21 (copy 1)" -> KT-21_copy_1
//   printer-info        the printer name itself
//   device-uri          the port's device (cups/device_uri.h)
//   printer-location    the location; printer-is-shared: PRINTER_ATTRIBUTE_SHARED
//   tillkit-driver, tillkit-port, tillkit-datatype, tillkit-comment
//                       what CUPS has no place for, kept as the queue's default options (as
//                       "lpadmin -o name=value" keeps them); tillkit-driver marks a queue of the kit
//
// EnumPrintersA lists every queue: a queue of the kit by its printer-info, driver and port; any other
// queue by its queue name, its make and model as driver, its device URI as port and its printer-info
// as comment. A stopped queue is PRINTER_STATUS_PAUSED, a queue whose state reasons end in "-error"
// also PRINTER_STATUS_ERROR, one that reports itself offline PRINTER_STATUS_OFFLINE.
//
// The default printer is the user's CUPS default: LPDEST or PRINTER in the environment, the user's
// lpoptions, the machine's lpoptions, then the server default. Setting it sets the server default
// (CUPS-Set-Default) and takes the default out of the user's lpoptions, which would override it.
//
// Documents of the GDI layer go to the queue as CUPS raster, dot for dot as drawn.
//
// A queue is added only when CUPS finds the filters its description names (rastertotill,
// texttotill): otherwise it is removed again and the driver is refused, with a note saying where the
// filters belong.
#pragma once

#include "platform/spooler/embedded_spooler.h"
#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler::cups {

class CupsSpooler : public SpoolerBackend {
 public:
  const char* Name() const override { return "cups"; }
  DWORD DriverDirectory(const Environment& env, std::string& path) override {
    return drivers_.DriverDirectory(env, path);
  }
  DWORD AddDriver(const DriverRecord& record) override { return drivers_.AddDriver(record); }
  DWORD GetDriver(const Environment& env, const std::string& name, DriverRecord& record,
                  std::string& store) override {
    return drivers_.GetDriver(env, name, record, store);
  }
  DWORD EnumPrinters(std::vector<PrinterRecord>& printers) override;
  DWORD GetPrinter(const std::string& name, PrinterRecord& printer) override;
  DWORD AddPrinter(const PrinterRecord& printer) override;
  DWORD SetPrinter(const std::string& name, const PrinterRecord& printer) override;
  DWORD DeletePrinter(const std::string& name) override;
  DWORD GetDefaultPrinter(std::string& name) override;
  DWORD SetDefaultPrinter(const std::string& name) override;
  // The document goes to the printer's queue as CUPS raster (cups/raster_document.h). A queue that is
  // stopped or does not accept jobs refuses it with ERROR_NOT_READY and CUPS's reason.
  DWORD PrintDocument(PrintedDocument document, DWORD& job) override;
  // The newest job of the queue (waiting at most a minute for CUPS to be done with it): "printed"
  // when it completed, "failed: ..." when it was aborted or cancelled or its queue stopped, "not
  // sent: ..." while it still waits.
  DWORD NewestJob(const std::string& printer, bool wait_until_done, JobReport& report) override;

 private:
  EmbeddedSpooler drivers_;  // only its driver store is used
};

}  // namespace tillkit::spooler::cups
