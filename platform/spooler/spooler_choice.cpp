// SPDX-License-Identifier: Apache-2.0
// The one place where the spooler backend is chosen (spooler_backend.h).
#include <string>

#include "platform/environment.h"
#include "platform/spooler/cups/client.h"
#include "platform/spooler/cups/cups_spooler.h"
#include "platform/spooler/embedded_spooler.h"
#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler {
namespace {

// Turns the TILLKIT_SPOOLER setting, or a probe for a CUPS scheduler when it is unset, into one of
// three backend objects. The decision is made afresh on each request, so a changed environment
// takes effect at the next call and nothing has to be reset. DescribeCurrentSpooler makes the same
// decision again to put it into words. A value outside the known ones leads to a backend that
// refuses work, not to a fallback.
enum class Choice { Embedded, Cups, Unknown };

Choice Chosen() {
  const std::string forced = EnvOr("TILLKIT_SPOOLER", "");
  if (forced == "embedded") return Choice::Embedded;
  if (forced == "cups") return Choice::Cups;
  // The comparisons are exact, so "CUPS" ends up here, while an unset and an empty variable both
  // read as "" and go on to the probe.
  if (!forced.empty()) return Choice::Unknown;
  return cups::SchedulerAnswers() ? Choice::Cups : Choice::Embedded;
}

std::string UnknownChoiceText() {
  return "TILLKIT_SPOOLER is \"" + EnvOr("TILLKIT_SPOOLER", "") + "\"; it takes cups or embedded.";
}

// The spooler of a TILLKIT_SPOOLER value the kit does not know: every operation is refused, so that
// a mistyped setting never lands printers in a spooler nobody meant.
class RefusingSpooler : public SpoolerBackend {
 public:
  const char* Name() const override { return "none"; }
  DWORD DriverDirectory(const Environment&, std::string&) override { return Refuse(); }
  DWORD AddDriver(const DriverRecord&) override { return Refuse(); }
  DWORD GetDriver(const Environment&, const std::string&, DriverRecord&, std::string&) override {
    return Refuse();
  }
  DWORD EnumPrinters(std::vector<PrinterRecord>&) override { return Refuse(); }
  DWORD GetPrinter(const std::string&, PrinterRecord&) override { return Refuse(); }
  DWORD AddPrinter(const PrinterRecord&) override { return Refuse(); }
  DWORD SetPrinter(const std::string&, const PrinterRecord&) override { return Refuse(); }
  DWORD DeletePrinter(const std::string&) override { return Refuse(); }
  DWORD GetDefaultPrinter(std::string&) override { return Refuse(); }
  DWORD SetDefaultPrinter(const std::string&) override { return Refuse(); }
  DWORD PrintDocument(PrintedDocument, DWORD&) override { return Refuse(); }
  DWORD NewestJob(const std::string&, bool, JobReport&) override { return Refuse(); }

 private:
  // The text quotes the setting as it stands at the moment of the refusal.
  static DWORD Refuse() { return NoteFailure(ERROR_BAD_ENVIRONMENT, UnknownChoiceText()); }
};

}  // namespace

SpoolerBackend& CurrentSpooler() {
  // All three are built on the first call, whichever is chosen, and live until the program ends,
  // so a returned reference stays valid after the choice changes.
  static EmbeddedSpooler embedded;
  static cups::CupsSpooler cups_spooler;
  static RefusingSpooler refusing;
  switch (Chosen()) {
    case Choice::Embedded: return embedded;
    case Choice::Cups: return cups_spooler;
    case Choice::Unknown: break;
  }
  return refusing;
}

std::string DescribeCurrentSpooler() {
  switch (Chosen()) {
    case Choice::Embedded: return "embedded (" + SpoolDir() + ")";
    case Choice::Cups: return "cups (" + cups::ServerName() + ")";
    case Choice::Unknown: break;
  }
  return "none: " + UnknownChoiceText();
}

}  // namespace tillkit::spooler
