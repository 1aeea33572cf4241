// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/cups_spooler.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ansi_text.h"
#include "platform/spooler/cups/client.h"
#include "platform/spooler/cups/default_destination.h"
#include "platform/spooler/cups/device_uri.h"
#include "platform/spooler/cups/jobs.h"
#include "platform/spooler/cups/queue_name.h"
#include "platform/spooler/cups/queues.h"
#include "platform/spooler/spool_lock.h"
#include "platform/winspool.h"

namespace tillkit::spooler::cups {
namespace {

// Names that differ in case alone, such as lpt3: and LPT3:, count as one. It serves for queue,
// port, driver, data type and print processor names; SameSettings compares comments and locations
// exactly instead.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Forgets what an earlier operation of the thread noted.
void StartOperation() { NoteFailure(ERROR_SUCCESS, {}); }

// Checks port, driver, print processor and data type as the embedded spooler does, and finds the
// driver's description.
DWORD CheckSettings(SpoolerBackend& drivers, PrinterRecord& p, std::string& description) {
  // The first check that fails decides the code, so an unknown port with an unknown driver gives
  // ERROR_UNKNOWN_PORT. p is rewritten on the way, so callers pass a copy and must build the
  // request from that copy.
  const std::string port = KnownPort(p.port);
  if (port.empty()) return ERROR_UNKNOWN_PORT;
  // The spelling of KnownPort replaces the caller's: a port given as lpt3: is stored, and later
  // listed, as LPT3:.
  p.port = port;
  DriverRecord driver;
  std::string store;
  if (drivers.GetDriver(NativeEnvironment(), p.driver, driver, store) != ERROR_SUCCESS) {
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  p.driver = driver.name;
  description = store + "/" + driver.data_file;
  // The description is read before any change goes to CUPS, so one that cannot be read is refused
  // with CheckDescription's own code and no queue is touched.
  if (DWORD error = CheckDescription(description); error != ERROR_SUCCESS) return error;
  if (::strcasecmp(p.print_processor.c_str(), "WinPrint") != 0) return ERROR_UNKNOWN_PRINTPROCESSOR;
  // Filling in RAW here lets an empty data type pass the next check and records a real value with
  // the queue.
  if (p.datatype.empty()) p.datatype = "RAW";
  if (!IsWinPrintDatatype(p.datatype)) return ERROR_INVALID_DATATYPE;
  return ERROR_SUCCESS;
}

// The settings of a kit printer on a CUPS-Add-Modify-Printer request.
void AddSettings(ipp_t* request, const PrinterRecord& p, const std::string& device_uri) {
  // Without the attribute CUPS keeps the device the queue has. SetPrinter relies on this and
  // passes an empty URI when the port stays the same.
  if (!device_uri.empty())
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device_uri.c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr,
               AnsiToUtf8(p.name).c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr,
               AnsiToUtf8(p.location).c_str());
  ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared",
                static_cast<char>((p.attributes & PRINTER_ATTRIBUTE_SHARED) != 0));
  // The order must match kKitOptions entry by entry, since the loop pairs the two by index:
  // values[0], the driver, goes out under kKitOptions[0] plus "-default". A new option needs an
  // entry in both arrays.
  const std::string values[] = {p.driver, p.port, p.datatype, p.comment};
  for (std::size_t i = 0; i < std::size(kKitOptions); ++i) {
    // CUPS removes a default option whose value is "none".
    const std::string value = values[i].empty() ? "none" : AnsiToUtf8(values[i]);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME,
                 (std::string(kKitOptions[i]) + "-default").c_str(), nullptr, value.c_str());
  }
}

DWORD PauseOrResume(Connection& connection, const std::string& queue, bool pause) {
  return connection.Send(
      NewQueueRequest(pause ? IPP_OP_PAUSE_PRINTER : IPP_OP_RESUME_PRINTER, queue), "/admin/",
      (pause ? "stopping queue " : "starting queue ") + queue);
}

// A queue whose description names a filter CUPS does not have cannot print: a queue just added is
// taken away again; a queue that was there stays (nothing of the user's is removed).
DWORD CheckFilter(Connection& connection, const std::string& queue, const std::string& description,
                  bool just_added) {
  // CUPS reports a missing filter among the queue's state reasons, which can tell something only
  // once the queue has its description. The queues are therefore listed afresh, after the add or
  // change was accepted.
  std::vector<Queue> queues;
  if (DWORD error = ListQueues(connection, queues); error != ERROR_SUCCESS) return error;
  const auto it =
      std::find_if(queues.begin(), queues.end(), [&](const Queue& q) { return q.name == queue; });
  // A queue that is gone by now has no reasons to look at and counts as success.
  if (it == queues.end()) return ERROR_SUCCESS;
  for (const std::string& reason : it->reasons) {
    // Only the start is compared, because CUPS puts a severity after the keyword:
    // cups-missing-filter-warning matches too.
    if (reason.rfind("cups-missing-filter", 0) != 0) continue;
    if (just_added) {
      // The removal goes before the Note below, so that the sentence about the filter is the last
      // one noted even when the removal is refused.
      connection.Send(NewQueueRequest(IPP_OP_CUPS_DELETE_PRINTER, queue), "/admin/",
                      "removing queue " + queue);
    }
    return Note(
        ERROR_UNKNOWN_PRINTER_DRIVER,
        "CUPS at " + ServerName() + " lacks a filter that " + description +
            " names (rastertotill, texttotill): install them where CUPS looks for filters, e.g. "
            "sudo install -m 0755 rastertotill texttotill /usr/lib/cups/filter/ (see README.md).");
  }
  return ERROR_SUCCESS;
}

// Tells SetPrinter whether a modify request is needed. Name and status are left out, and of the
// attributes just the shared bit counts, so a record that differs only in PRINTER_STATUS_PAUSED
// gives true and leads straight to pausing or resuming.
bool SameSettings(const PrinterRecord& a, const PrinterRecord& b) {
  return EqualsIgnoringCase(a.port, b.port) && EqualsIgnoringCase(a.driver, b.driver) &&
         a.comment == b.comment && a.location == b.location &&
         EqualsIgnoringCase(a.datatype, b.datatype) &&
         EqualsIgnoringCase(a.print_processor, b.print_processor) &&
         (a.attributes & PRINTER_ATTRIBUTE_SHARED) == (b.attributes & PRINTER_ATTRIBUTE_SHARED);
}

}  // namespace

DWORD CupsSpooler::EnumPrinters(std::vector<PrinterRecord>& printers) {
  StartOperation();
  // Emptied before CUPS is asked, so a failure leaves an empty list and not the caller's old
  // entries.
  printers.clear();
  Connection connection;
  std::vector<Queue> queues;
  if (DWORD error = ListQueues(connection, queues); error != ERROR_SUCCESS) return error;
  for (const Queue& queue : queues) printers.push_back(RecordOf(queue));
  // SetDefaultPrinter picks its first printer by this same comparison; a change to the order here
  // has to be made there as well.
  std::stable_sort(printers.begin(), printers.end(),
                   [](const PrinterRecord& a, const PrinterRecord& b) {
                     return ::strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
                   });
  return ERROR_SUCCESS;
}

DWORD CupsSpooler::GetPrinter(const std::string& name, PrinterRecord& printer) {
  StartOperation();
  Connection connection;
  Queue queue;
  if (DWORD error = QueueOfPrinter(connection, name, queue); error != ERROR_SUCCESS) return error;
  printer = RecordOf(queue);
  return ERROR_SUCCESS;
}

DWORD CupsSpooler::AddPrinter(const PrinterRecord& printer) {
  StartOperation();
  // Held until the method returns, so that the list of queues, the free name chosen from it and
  // the request using that name belong together. Otherwise two programs adding printers could
  // choose the same name.
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  Connection connection;
  std::vector<Queue> queues;
  if (DWORD error = ListQueues(connection, queues); error != ERROR_SUCCESS) return error;
  // Comes before the check of the settings, so a name in use is reported as such whatever port or
  // driver comes with it.
  if (FindQueue(queues, printer.name)) return ERROR_PRINTER_ALREADY_EXISTS;
  // CUPS keeps names as UTF-8: a name that is no GBK text would come back as another name.
  if (Utf8ToAnsi(AnsiToUtf8(printer.name)) != printer.name) {
    return Note(ERROR_INVALID_PRINTER_NAME,
                "The printer name is not GBK text, so CUPS cannot keep it as it is.");
  }
  PrinterRecord p = printer;
  std::string description;
  if (DWORD error = CheckSettings(drivers_, p, description); error != ERROR_SUCCESS) return error;

  std::vector<std::string> taken;
  // Queues the kit did not make count as taken too: CUPS-Add-Modify-Printer on an existing name
  // changes that queue instead of making a new one.
  for (const Queue& queue : queues) taken.push_back(queue.name);
  const std::string queue = QueueNameFor(AnsiToUtf8(p.name), taken);
  std::string device_uri;
  // Resolved before the request is built, so a port that reaches no device ends the call with no
  // queue made.
  if (DWORD error = DeviceUriForPort(connection, p.port, device_uri); error != ERROR_SUCCESS)
    return error;

  ipp_t* request = NewQueueRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, queue);
  AddSettings(request, p, device_uri);
  // CUPS makes a new queue stopped and refusing jobs unless told otherwise by this attribute and
  // the next. SetPrinter sends neither, so changing settings does not ask CUPS to start a paused
  // queue.
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  if (DWORD error = connection.Send(request, "/admin/", "adding queue " + queue, nullptr,
                                    description.c_str());
      error != ERROR_SUCCESS) {
    return error;
  }
  return CheckFilter(connection, queue, description, true);
}

DWORD CupsSpooler::SetPrinter(const std::string& name, const PrinterRecord& printer) {
  StartOperation();
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  Connection connection;
  Queue queue;
  if (DWORD error = QueueOfPrinter(connection, name, queue); error != ERROR_SUCCESS) return error;
  const PrinterRecord current = RecordOf(queue);
  const bool pause = (printer.status & PRINTER_STATUS_PAUSED) != 0;
  // Pausing a queue that is already paused, or resuming one that runs, leaves this false and sends
  // nothing.
  const bool pause_changes = pause != ((current.status & PRINTER_STATUS_PAUSED) != 0);

  // Pausing and resuming alone works on any queue; other changes make the queue one of the kit.
  if (!SameSettings(printer, current)) {
    PrinterRecord p = printer;
    // AddSettings writes p.name as printer-info, by which a kit printer is known. Taking it from
    // the queue means a different name in the caller's record does not rename the printer.
    p.name = current.name;
    std::string description;
    if (DWORD error = CheckSettings(drivers_, p, description); error != ERROR_SUCCESS) return error;
    std::string device_uri;
    // Otherwise device_uri stays empty and CUPS keeps its own: a new comment for a printer on
    // LPT1: sends no device-uri.
    if (!queue.of_kit() || !EqualsIgnoringCase(p.port, current.port)) {
      if (DWORD error = DeviceUriForPort(connection, p.port, device_uri); error != ERROR_SUCCESS)
        return error;
    }
    // The description goes along when the driver changes, and also when the queue was not the
    // kit's, since its PPD then came from elsewhere.
    const bool new_description = !queue.of_kit() || !EqualsIgnoringCase(p.driver, current.driver);
    ipp_t* request = NewQueueRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, queue.name);
    AddSettings(request, p, device_uri);
    if (DWORD error = connection.Send(request, "/admin/", "changing queue " + queue.name, nullptr,
                                      new_description ? description.c_str() : nullptr);
        error != ERROR_SUCCESS) {
      return error;
    }
    if (new_description) {
      if (DWORD error = CheckFilter(connection, queue.name, description, false);
          error != ERROR_SUCCESS)
        return error;
    }
  }
  // Comes last, so a refused change of settings or a missing filter returns before the queue is
  // paused or resumed.
  return pause_changes ? PauseOrResume(connection, queue.name, pause) : ERROR_SUCCESS;
}

DWORD CupsSpooler::DeletePrinter(const std::string& name) {
  StartOperation();
  SpoolLock lock;
  if (lock.error() != ERROR_SUCCESS) return lock.error();
  Connection connection;
  Queue queue;
  if (DWORD error = QueueOfPrinter(connection, name, queue); error != ERROR_SUCCESS) return error;
  return connection.Send(NewQueueRequest(IPP_OP_CUPS_DELETE_PRINTER, queue.name), "/admin/",
                         "removing queue " + queue.name);
}

DWORD CupsSpooler::GetDefaultPrinter(std::string& name) {
  StartOperation();
  Connection connection;
  // UserDefaultQueue returns a name and no code. Without this check a failed connection could pass
  // for a user without a default and give ERROR_FILE_NOT_FOUND.
  if (connection.error() != ERROR_SUCCESS) return connection.error();
  const std::string queue_name = UserDefaultQueue(connection);
  if (queue_name.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<Queue> queues;
  if (DWORD error = ListQueues(connection, queues); error != ERROR_SUCCESS) return error;
  for (const Queue& queue : queues) {
    if (EqualsIgnoringCase(queue.name, queue_name)) {
      name = RecordOf(queue).name;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;  // a default that names no queue
}

DWORD CupsSpooler::SetDefaultPrinter(const std::string& name) {
  StartOperation();
  Connection connection;
  std::vector<Queue> queues;
  if (DWORD error = ListQueues(connection, queues); error != ERROR_SUCCESS) return error;
  std::string queue;
  if (name.empty()) {
    const std::string current = UserDefaultQueue(connection);
    for (const Queue& q : queues) {
      if (EqualsIgnoringCase(q.name, current))
        return ERROR_SUCCESS;  // there is a default: it stays
    }
    // None: the first printer in enumeration order.
    const Queue* first = nullptr;
    for (const Queue& q : queues) {
      // Compares printer names and not queue names, as EnumPrinters does; the strict "less than"
      // keeps the earlier of two equal names, like its stable sort.
      if (!first || ::strcasecmp(RecordOf(q).name.c_str(), RecordOf(*first).name.c_str()) < 0)
        first = &q;
    }
    if (!first) return ERROR_INVALID_PRINTER_NAME;
    queue = first->name;
  } else {
    const Queue* found = FindQueue(queues, name);
    if (!found) return ERROR_INVALID_PRINTER_NAME;
    queue = found->name;
  }
  // The server default is set first and the user's own entry is cleared only once CUPS has
  // accepted, so a refusal leaves the user's choice as it was.
  if (DWORD error = connection.Send(NewQueueRequest(IPP_OP_CUPS_SET_DEFAULT, queue), "/admin/",
                                    "making " + queue + " the default");
      error != ERROR_SUCCESS) {
    return error;
  }
  ClearUserDefault(connection, queue);
  // Reads the default back to see what really applies. With LPDEST=KT-27C and LM440-D_copy_1 asked
  // for, effective is KT-27C, and the call fails although the server default has changed.
  const std::string effective = UserDefaultQueue(connection);
  if (!EqualsIgnoringCase(effective, queue)) {
    return Note(ERROR_NOT_SUPPORTED,
                "CUPS's server default is now " + queue + ", but " + effective +
                    " stays this user's default: LPDEST or PRINTER in the environment, or "
                    "the machine's lpoptions file, names it.");
  }
  return ERROR_SUCCESS;
}

DWORD CupsSpooler::PrintDocument(PrintedDocument document, DWORD& job) {
  StartOperation();
  Connection connection;
  Queue queue;
  if (DWORD error = QueueOfPrinter(connection, document.printer, queue); error != ERROR_SUCCESS)
    return error;
  // Unready gives a sentence when the queue cannot take the job and an empty string when it can.
  // Asking before the submission means no job is left in a stopped queue by this call.
  if (const std::string unready = Unready(queue); !unready.empty())
    return Note(ERROR_NOT_READY, unready);
  return SubmitDocument(connection, queue.name, document, job);
}

DWORD CupsSpooler::NewestJob(const std::string& printer, bool wait_until_done, JobReport& report) {
  StartOperation();
  report = {};
  Connection connection;
  constexpr auto kLongest = std::chrono::seconds(60);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    Queue queue;
    if (DWORD error = QueueOfPrinter(connection, printer, queue); error != ERROR_SUCCESS)
      return error;
    JobState newest;
    if (DWORD error = NewestJobState(connection, queue.name, newest); error != ERROR_SUCCESS)
      return error;
    report.job = static_cast<DWORD>(newest.id);
    const std::string why = newest.message.empty() ? "" : ": " + newest.message;
    // The job's own end is judged before the state of its queue, so a job that completed counts as
    // printed even if the queue has stopped since. Jobs that are pending, held or being processed
    // take the default branch and go on below.
    switch (newest.state) {
      case 0: return ERROR_SUCCESS;  // no job
      case IPP_JSTATE_COMPLETED: report.status = "printed"; return ERROR_SUCCESS;
      case IPP_JSTATE_CANCELED: report.status = "failed: cancelled" + why; return ERROR_SUCCESS;
      case IPP_JSTATE_ABORTED: report.status = "failed: aborted" + why; return ERROR_SUCCESS;
      case IPP_JSTATE_STOPPED: report.status = "failed: stopped" + why; return ERROR_SUCCESS;
      default: break;
    }
    if (const std::string unready = Unready(queue); !unready.empty()) {
      report.status = "failed: " + unready;  // the queue stopped under the job
      return ERROR_SUCCESS;
    }
    // Tested after a full look at queue and job: without wait_until_done there is one look, and
    // with it the call can run somewhat past 60 seconds.
    if (!wait_until_done || std::chrono::steady_clock::now() - start > kLongest) {
      // A backend that cannot open its device keeps retrying (a parallel port that is not there);
      // the filters' later messages would hide that.
      const bool retrying =
          std::any_of(queue.reasons.begin(), queue.reasons.end(),
                      [](const std::string& r) { return r.rfind("connecting-to-device", 0) == 0; });
      report.status =
          "not sent: waiting in the CUPS queue " + queue.name +
          (retrying ? ": CUPS cannot reach the printer's device now and keeps trying" : why);
      return ERROR_SUCCESS;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace tillkit::spooler::cups
