// SPDX-License-Identifier: Apache-2.0
#include "printd/desktop/tray_status.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "printd/cups_device.h"
#include "printd/printer_directory.h"

namespace printd::desktop {
namespace {

// Finds what the tray can say about the service from a loopback connection, the printer list and
// CUPS's status. ListeningPort tries the ports in order. PrinterRows makes a row for each listed
// printer and hands a CUPS queue's conditions to MarkOf for the colour and to StateInWords for the
// text. FindServiceProgram stands apart and only checks files. Nothing is remembered between
// calls.
bool Listening(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On loopback a connection is accepted or refused at once: no timeout is needed.
  const bool open = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return open;
}

bool Executable(const std::string& path) {
  struct stat info {};
  // Folders usually carry the execute permission as well, so the test for a regular file is what
  // rules them out.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<unsigned short> ListeningPort(const std::vector<unsigned short>& ports) {
  for (unsigned short port : ports) {
    if (Listening(port)) return port;
  }
  return std::nullopt;
}

// The worst severity wins, whatever the order: WARN then ERROR gives Error, OK then WARN gives
// Warning. No conditions at all gives Ready.
PrinterRow::Mark MarkOf(const std::vector<PrinterStatus>& statuses) {
  PrinterRow::Mark mark = PrinterRow::Mark::Ready;
  for (const PrinterStatus& status : statuses) {
    if (status.severity == "ERROR") return PrinterRow::Mark::Error;
    if (status.severity == "WARN") mark = PrinterRow::Mark::Warning;
  }
  return mark;
}

std::string StateInWords(const std::vector<PrinterStatus>& statuses, const TrayTexts& texts,
                         bool chinese) {
  struct Word {
    const char* status;
    const char* TrayTexts::*text;
  };
  static const Word kWords[] = {
      {"OK", &TrayTexts::ready},
      {"PAPER_OUT", &TrayTexts::paper_out},
      {"PAPER_NEAR_END", &TrayTexts::paper_near_end},
      {"PAPER_JAM", &TrayTexts::paper_jam},
      {"DOOR_OPEN", &TrayTexts::cover_open},
      {"OFFLINE", &TrayTexts::offline},
      {"PAUSED", &TrayTexts::paused},
      {"NOT_AVAILABLE", &TrayTexts::not_available},
  };
  std::string words;
  for (const PrinterStatus& status : statuses) {
    // Left empty for Chinese, which sends every condition to the table. In English the table
    // serves only conditions without a message.
    std::string word = chinese ? std::string() : status.message;
    if (word.empty()) {
      for (const Word& known : kWords) {
        if (status.text == known.status) word = texts.*known.text;
      }
    }
    // A condition the table doesn't know is shown by its raw name rather than left out.
    if (word.empty()) word = status.text;
    if (!words.empty()) words += chinese ? "，" : ", ";
    words += word;
  }
  return words;
}

std::vector<PrinterRow> PrinterRows(const TrayTexts& texts, bool chinese) {
  std::vector<PrinterRow> rows;
  for (const PrinterEntry& printer : ListPrinters()) {
    PrinterRow row;
    row.name = printer.name + (printer.is_default ? texts.default_mark : "");
    if (printer.kind == PrinterEntry::Kind::Ldn) {
      row.state = printer.connection.empty() ? texts.no_port
                                             : Format(texts.configured_on, printer.connection);
      row.mark = PrinterRow::Mark::Configured;
    } else {
      const std::vector<PrinterStatus> statuses = CupsDevice(printer.target).Status();
      row.state = StateInWords(statuses, texts, chinese);
      row.mark = MarkOf(statuses);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string FindServiceProgram(const std::string& own_path, const std::string& path_env) {
  const std::filesystem::path own(own_path);
  std::string name = own.filename().string();
  const std::string suffix = "-tray";
  // The name must be longer than the suffix, or nothing would be left to look for. "printd-tray"
  // has 11 characters, and dropping 5 leaves "printd".
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    const std::string beside =
        (own.parent_path() / name.substr(0, name.size() - suffix.size())).string();
    if (Executable(beside)) return beside;
  }
  std::size_t start = 0;
  // With `<=` the last folder needs no special case: `end` becomes the size and `start` then
  // passes it. An empty path_env gives one empty folder, which is skipped.
  while (start <= path_env.size()) {
    std::size_t end = path_env.find(':', start);
    if (end == std::string::npos) end = path_env.size();
    const std::string folder = path_env.substr(start, end - start);
    // An empty entry, as in "/a::/b", would otherwise become "/tillkit-printd" in the root folder.
    if (!folder.empty() && Executable(folder + "/tillkit-printd"))
      return folder + "/tillkit-printd";
    start = end + 1;
  }
  return {};
}

}  // namespace printd::desktop
