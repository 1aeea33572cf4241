// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/queues.h"

#include <strings.h>

#include <cstring>

#include "platform/ansi_text.h"
#include "platform/winspool.h"

namespace tillkit::spooler::cups {
namespace {

// Lists the scheduler's queues, turns them into Windows-style printer records and finds the queue
// behind a printer name. ListQueues asks for the attributes named here and passes those of a
// printer to Read, which fills one Queue at a time; RecordOf maps a Queue to a record, and
// FindQueue compares against those records. An attribute has to be both in this list and handled
// in Read to reach a Queue. Queue texts stay UTF-8 and are converted to ANSI in RecordOf.
constexpr const char* kRequested[] = {"printer-name",
                                      "printer-info",
                                      "printer-location",
                                      "device-uri",
                                      "printer-make-and-model",
                                      "printer-state",
                                      "printer-state-reasons",
                                      "printer-state-message",
                                      "printer-is-accepting-jobs",
                                      "printer-is-shared",
                                      "queued-job-count",
                                      "tillkit-driver-default",
                                      "tillkit-port-default",
                                      "tillkit-datatype-default",
                                      "tillkit-comment-default"};

// ippGetString gives null for a value that is no string, and a std::string must not be built from
// null.
std::string Text(ipp_attribute_t* attr) {
  const char* text = ippGetString(attr, 0, nullptr);
  return text ? text : "";
}

// The attribute must have a name, which ListQueues checks before calling. Attributes that are not
// in the answer leave the defaults of Queue in place.
void Read(ipp_attribute_t* attr, Queue& queue) {
  const std::string name = ippGetName(attr);
  if (name == "printer-name")
    queue.name = Text(attr);
  else if (name == "printer-info")
    queue.info = Text(attr);
  else if (name == "printer-location")
    queue.location = Text(attr);
  else if (name == "device-uri")
    queue.device_uri = Text(attr);
  else if (name == "printer-make-and-model")
    queue.make_and_model = Text(attr);
  else if (name == "printer-state-message")
    queue.state_message = Text(attr);
  else if (name == "printer-state")
    queue.state = ippGetInteger(attr, 0);
  else if (name == "printer-is-accepting-jobs")
    queue.accepting = ippGetBoolean(attr, 0);
  else if (name == "printer-is-shared")
    queue.shared = ippGetBoolean(attr, 0);
  else if (name == "queued-job-count")
    queue.jobs = ippGetInteger(attr, 0);
  else if (name == "printer-state-reasons") {
    // This attribute can hold several values, so it is read by index where the others take value
    // 0.
    for (int i = 0; i < ippGetCount(attr); ++i)
      queue.reasons.emplace_back(ippGetString(attr, i, nullptr));
  } else {
    // The scheduler reports a default option with "-default" added, and the map keeps the plain
    // option name: "tillkit-port-default" is stored under "tillkit-port".
    for (const char* option : kKitOptions) {
      if (name == std::string(option) + "-default") queue.kit[option] = Text(attr);
    }
  }
}

bool EndsWith(const std::string& text, const char* end) {
  const std::size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

}  // namespace

DWORD ListQueues(Connection& connection, std::vector<Queue>& queues) {
  queues.clear();
  ipp_t* request = NewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kRequested)), nullptr, kRequested);
  Ipp answer;
  if (DWORD error = connection.Send(request, "/", "listing printers", &answer);
      error != ERROR_SUCCESS) {
    // The status has to be read before another CUPS request replaces it. Other failures go to the
    // caller, with queues left empty.
    if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) return error;
    TakeFailureNote(error);  // a scheduler without any queue answers "not found"
    return ERROR_SUCCESS;
  }
  Queue queue;
  bool in_printer = false;
  for (ipp_attribute_t* attr = ippFirstAttribute(answer.get()); attr;
       attr = ippNextAttribute(answer.get())) {
    // A nameless separator or an attribute of another group, such as the operation attributes at
    // the start, ends the printer being read. Queues without a printer-name are dropped.
    if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || !ippGetName(attr)) {
      if (in_printer && !queue.name.empty()) queues.push_back(std::move(queue));
      // Gives the moved-from object defined contents again and keeps one printer's values from
      // showing up in the next.
      queue = {};
      in_printer = false;
      continue;
    }
    in_printer = true;
    Read(attr, queue);
  }
  // The answer ends without a separator after the last printer, so that one is added here.
  if (in_printer && !queue.name.empty()) queues.push_back(std::move(queue));
  return ERROR_SUCCESS;
}

PrinterRecord RecordOf(const Queue& queue) {
  PrinterRecord p;
  // A kit queue shows the printer name kept in printer-info and the settings kept as options.
  // Another queue has no such options, so its queue name, model and device URI stand in for name,
  // driver and port.
  if (queue.of_kit()) {
    p.name = Utf8ToAnsiLossy(queue.info.empty() ? queue.name : queue.info);
    p.driver = Utf8ToAnsiLossy(queue.Kit("tillkit-driver"));
    p.port = Utf8ToAnsiLossy(queue.Kit("tillkit-port"));
    p.comment = Utf8ToAnsiLossy(queue.Kit("tillkit-comment"));
    p.datatype = queue.Kit("tillkit-datatype").empty()
                     ? "RAW"
                     : Utf8ToAnsiLossy(queue.Kit("tillkit-datatype"));
  } else {
    p.name = Utf8ToAnsiLossy(queue.name);
    p.driver = Utf8ToAnsiLossy(queue.make_and_model);
    p.port = Utf8ToAnsiLossy(queue.device_uri);
    p.comment = Utf8ToAnsiLossy(queue.info);
    p.datatype = "RAW";
  }
  p.location = Utf8ToAnsiLossy(queue.location);
  p.print_processor = "WinPrint";
  p.attributes = PRINTER_ATTRIBUTE_LOCAL | (queue.shared ? PRINTER_ATTRIBUTE_SHARED : 0);
  // A share goes by the queue name, which for a kit printer can differ from the name in the
  // record.
  if (queue.shared) p.share_name = Utf8ToAnsiLossy(queue.name);
  if (queue.state == IPP_PSTATE_STOPPED) p.status |= PRINTER_STATUS_PAUSED;
  for (const std::string& reason : queue.reasons) {
    // State reasons carry their severity as a suffix, so "media-empty-error" sets the error flag
    // and "media-low-warning" does not.
    if (EndsWith(reason, "-error")) p.status |= PRINTER_STATUS_ERROR;
    // rfind with position 0 tests the start of the text, so "offline-report" counts as well.
    if (reason.rfind("offline", 0) == 0) p.status |= PRINTER_STATUS_OFFLINE;
  }
  p.jobs = static_cast<DWORD>(queue.jobs);
  return p;
}

const Queue* FindQueue(const std::vector<Queue>& queues, const std::string& printer_name) {
  // The first pass goes through all queues before a bare queue name is tried, so a printer name
  // wins over an equal queue name of another printer. The result points into queues and is valid
  // as long as that vector is unchanged.
  for (const Queue& queue : queues) {
    if (::strcasecmp(RecordOf(queue).name.c_str(), printer_name.c_str()) == 0) return &queue;
  }
  // Queue names are compared as UTF-8, whereas the record names above are already ANSI like the
  // argument.
  const std::string utf8 = AnsiToUtf8(printer_name);
  for (const Queue& queue : queues) {
    if (::strcasecmp(queue.name.c_str(), utf8.c_str()) == 0) return &queue;
  }
  return nullptr;
}

DWORD QueueOfPrinter(Connection& connection, const std::string& printer_name, Queue& queue) {
  std::vector<Queue> queues;
  if (DWORD error = ListQueues(connection, queues); error != ERROR_SUCCESS) return error;
  const Queue* found = FindQueue(queues, printer_name);
  if (!found) return ERROR_INVALID_PRINTER_NAME;
  // Copied because found points into the local list. On failure the caller's queue is left as it
  // was.
  queue = *found;
  return ERROR_SUCCESS;
}

}  // namespace tillkit::spooler::cups
