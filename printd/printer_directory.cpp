// SPDX-License-Identifier: Apache-2.0
#include "printd/printer_directory.h"

#include <algorithm>
#include <cctype>

#include "opos/control/device_lookup.h"
#include "opos/service/device_config.h"
#include "platform/ansi_text.h"
#include "platform/registry/reg_name.h"
#include "platform/spooler/cups/client.h"
#include "platform/spooler/cups/default_destination.h"
#include "platform/spooler/cups/queues.h"
#include "printd/json_text.h"

namespace printd {
namespace {

namespace cups = tillkit::spooler::cups;

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return LowerAscii(a) == LowerAscii(b);
}

// The entry keeps the LDN twice: `target` holds the bytes as stored, and `name` the UTF-8 text
// that pages see and that lookups compare. Key() is built on `target`, so it does not depend on
// the conversion.
PrinterEntry LdnEntry(const opos::DeviceAlias& alias) {
  PrinterEntry entry;
  entry.kind = PrinterEntry::Kind::Ldn;
  entry.target = alias.ldn;
  entry.name = tillkit::AnsiToUtf8(alias.ldn);
  opos::DeviceConfig config;
  std::string detail;
  // A configuration that cannot be read does not drop the printer. It stays listed without a
  // connection and with the default paper_dots of 576.
  if (opos::ReadDeviceConfig(alias.key_path, config, detail).ok()) {
    entry.driver = config.geometry.model;
    entry.connection = config.port.port;
    entry.paper_dots = config.geometry.paper_dots;
  }
  // The last component of the key path stands in for the model: a path ending in "\KT-31" passes
  // "KT-31". Without a backslash, rfind gives npos, adding 1 wraps to 0 and the whole path is
  // passed.
  if (entry.driver.empty())
    entry.driver = opos::ModelOfKeyName(alias.key_path.substr(alias.key_path.rfind('\\') + 1));
  return entry;
}

std::vector<PrinterEntry> Ldns() {
  std::vector<PrinterEntry> out;
  for (const opos::DeviceAlias& alias : opos::ListDevices("POSPrinter"))
    out.push_back(LdnEntry(alias));
  return out;
}

// The kit's queues, named so that none takes an LDN's name; nothing when no scheduler answers.
std::vector<PrinterEntry> KitQueues(const std::vector<PrinterEntry>& ldns,
                                    std::string* default_queue) {
  std::vector<PrinterEntry> out;
  cups::Connection connection;
  // Failure to reach the scheduler or to list its queues gives an empty result and no error, so
  // LDNs remain usable without CUPS.
  if (connection.error() != 0) return out;
  std::vector<cups::Queue> queues;
  if (cups::ListQueues(connection, queues) != 0) return out;
  // FindPrinter passes nullptr because it has no use for the default, which saves that lookup.
  if (default_queue) *default_queue = cups::UserDefaultQueue(connection);
  for (const cups::Queue& queue : queues) {
    if (!queue.of_kit()) continue;
    PrinterEntry entry;
    entry.kind = PrinterEntry::Kind::CupsQueue;
    entry.target = queue.name;
    entry.name = queue.name;
    // Only `name` gets the suffix. With an LDN "Front", the queue "front" is listed as "front
    // (CUPS)" while its target stays "front", which ListPrinters still needs to recognise the
    // default queue.
    const bool clash = std::any_of(ldns.begin(), ldns.end(), [&](const PrinterEntry& ldn) {
      return EqualIgnoringCase(ldn.name, queue.name);
    });
    if (clash) entry.name += " (CUPS)";
    entry.driver = queue.make_and_model;
    entry.connection = queue.device_uri;
    // "tillkit KT-27C, 80 mm, 203 dpi": the make and model says the paper.
    if (queue.make_and_model.find("58 mm") != std::string::npos) entry.paper_dots = 384;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::vector<PrinterEntry> ListPrinters() {
  std::vector<PrinterEntry> printers = Ldns();
  std::string default_queue;
  std::vector<PrinterEntry> queues = KitQueues(printers, &default_queue);
  bool have_default = false;
  for (PrinterEntry& queue : queues) {
    if (!default_queue.empty() && queue.target == default_queue)
      have_default = queue.is_default = true;
  }
  // `printers` holds only LDNs at this point, so front() is the first LDN. The queues must be
  // appended after this step. With no LDN and no matching default queue, no entry is marked as
  // default.
  if (!have_default && !printers.empty()) printers.front().is_default = true;
  printers.insert(printers.end(), queues.begin(), queues.end());
  return printers;
}

std::optional<PrinterEntry> FindPrinter(const std::string& name) {
  std::vector<PrinterEntry> ldns = Ldns();
  // The exact pass runs over all LDNs before the pass without case, so two LDNs that differ only
  // in case can both be reached by their own spelling.
  for (const PrinterEntry& ldn : ldns) {
    if (ldn.name == name) return ldn;
  }
  for (const PrinterEntry& ldn : ldns) {
    if (EqualIgnoringCase(ldn.name, name)) return ldn;
  }
  // The same LDN list goes in as for a full listing, so clashing queues carry the same " (CUPS)"
  // names here as pages were shown.
  const std::vector<PrinterEntry> queues = KitQueues(ldns, nullptr);
  for (const PrinterEntry& queue : queues) {
    if (queue.name == name) return queue;
  }
  for (const PrinterEntry& queue : queues) {
    if (EqualIgnoringCase(queue.name, name)) return queue;
  }
  return std::nullopt;
}

std::optional<PrinterEntry> MatchPrinter(const std::vector<PrinterEntry>& printers,
                                         const std::string& query) {
  const std::string wanted = LowerAscii(query);
  // The rules form the outer loop, so a stronger match on a later printer beats a weaker one on an
  // earlier printer: "bar" picks "Bar" even when "Bar 2" is listed first. An empty query starts
  // every name and so gives the first printer. The unary plus turns each lambda into a plain
  // function pointer, giving the list one element type.
  for (const auto& rule :
       {+[](const std::string&name, const std::string&q) { return name == q; },
        +[](const std::string&name, const std::string&q) { return name.rfind(q, 0) == 0; },
        +[](const std::string&name, const std::string&q) {
          return name.find(q) != std::string::npos;
        }}) {
    for (const PrinterEntry& printer : printers) {
      if (rule(LowerAscii(printer.name), wanted)) return printer;
    }
  }
  return std::nullopt;
}

}  // namespace printd
