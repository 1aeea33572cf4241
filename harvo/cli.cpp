// SPDX-License-Identifier: Apache-2.0
#include "harvo/cli.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ostream>

#include <nlohmann/json.hpp>

#include "harvo/driver_install/installer.h"
#include "harvo/driver_install/message_table.h"
#include "harvo/driver_install/model_catalogue.h"
#include "harvo/driver_install/text_format.h"
#include "harvo/resources/harvo_resources.h"
#include "harvo/usb/check_usb_ports.h"
#include "harvo/usb/port_banner.h"
#include "harvo/usb/test_page.h"
#include "harvo/usb/usb_port_discovery.h"
#include "platform/ansi_text.h"
#include "platform/dialog/console_host.h"
#include "platform/dialog/dialog.h"
#include "platform/error_text.h"
#include "platform/gdi.h"
#include "platform/setupapi.h"
#include "platform/spooler/print_jobs.h"
#include "platform/spooler/spooler_backend.h"
#include "platform/system_info.h"
#include "platform/threads.h"
#include "platform/winspool.h"

namespace harvo {
namespace {

// Exit codes. kRefused means the command line was understood but the work failed or found nothing
// to report as done; kUsage comes only from the catch in RunCommand.
constexpr int kOk = 0, kRefused = 1, kUsage = 2;

// Thrown wherever a command finds its arguments wrong, and turned by RunCommand into the message,
// the usage text and kUsage. It has no base class, so a handler for std::exception would not catch
// it.
struct UsageError {
  std::string message;
};

// The install dialog's recommendation, with system name, architecture and system name.
constexpr const char* kRecommendationChinese =
    "\xC4\xFA\xD5\xFD\xCA\xB9\xD3\xC3\xB5\xC4\xCA\xC7%s %s\xCF\xB5\xCD\xB3\xA1\xA3\n\xCD\xC6\xBC\xF6\xD1\xA1\xD4\xF1%s"
    "\xBD\xF8\xD0\xD0\xB0\xB2\xD7\xB0\xA1\xA3";  // 您正使用的是%s %s系统。\n推荐选择%s进行安装。
// Takes the same three strings in the same order as the Chinese text, since Detect formats either
// one with a single argument list.
constexpr const char* kRecommendationEnglish =
    "You are using %s %s OS.\nPlease select %s to install.";
// The dialog's outcome texts: "Install Failed ! " (with its blank) / 安装失败！, and the
// first line of its success questions, Succeed ! / 安装成功！.
constexpr const char* kFailedChinese = "\xB0\xB2\xD7\xB0\xCA\xA7\xB0\xDC\xA3\xA1";
constexpr const char* kFailedEnglish = "Install Failed ! ";
constexpr const char* kSucceedChinese = "\xB0\xB2\xD7\xB0\xB3\xC9\xB9\xA6\xA3\xA1";
constexpr const char* kSucceedEnglish = "Succeed !";

// An exact comparison: every language identifier other than kChineseLanguage gets the English
// texts.
bool Chinese(LANGID language) { return language == kChineseLanguage; }

// The install dialog's port poll skips the link-state test from its first tick on, whatever the
// system, so by the time the user presses Install or Check USB Port it is skipped: the commands choose
// USB printers the same way.
void FollowThePortPoll() { SkipLinkedCheck = true; }

// For the texts kept as GBK bytes above: they are converted here, at the last step, because
// everything the commands print is UTF-8.
void Show(std::ostream& out, const std::string& gbk) { out << tillkit::AnsiToUtf8(gbk) << '\n'; }

// `--json` after a command that takes no other argument: one JSON document (docs/fleet.md).
bool JsonOption(const std::vector<std::string>& args) {
  // args[0] is the command itself, so "detect --json" has size 2. "detect x" and "detect --json
  // --json" both end in the UsageError below.
  if (args.size() == 2 && args[1] == "--json") return true;
  if (args.size() != 1) throw UsageError{args[0] + " takes no argument but --json"};
  return false;
}

// Indent -1 keeps the document on one line. The replace handler puts U+FFFD in place of bytes that
// are not valid UTF-8, where the default handler would throw and end the command without output.
void PrintJson(std::ostream& out, const nlohmann::ordered_json& document) {
  out << document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

int Detect(const std::vector<std::string>& args, std::ostream& out) {
  const bool json = JsonOption(args);
  const LANGID language = GetUserDefaultUILanguage();
  ModelCatalogue catalogue;
  CString architecture, system_name;
  // A failed detection does not stop the report: the strings are printed as they stand, and the
  // failure shows in the exit code and in the JSON member "detected".
  const BOOL detected = catalogue.DetectSystem(architecture, system_name);
  const std::string recommendation =
      FormatText(Chinese(language) ? kRecommendationChinese : kRecommendationEnglish,
                 system_name.c_str(), architecture.c_str(), system_name.c_str());
  if (json) {
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    // Pushed in row order, so a name's position in the array is the number that install takes as
    // MODEL.
    for (int i = 0; i < kModelCount; ++i) models.push_back(kPrinterModels[i].display_name);
    // BOOL is an integer type; the comparison makes the member true or false instead of a number.
    // The language is written as four hexadecimal digits, so 1033 becomes 0x0409, and
    // system_choice is the number --system accepts.
    PrintJson(out, {{"detected", detected != FALSE},
                    {"system", tillkit::AnsiToUtf8(system_name)},
                    {"architecture", tillkit::AnsiToUtf8(architecture)},
                    {"language", FormatText("0x%04X", language)},
                    {"system_choice", SystemChoiceFor(system_name)},
                    {"recommendation", tillkit::AnsiToUtf8(recommendation)},
                    {"models", models}});
    return detected ? kOk : kRefused;
  }
  out << "system: " << tillkit::AnsiToUtf8(system_name) << '\n';
  out << "architecture: " << tillkit::AnsiToUtf8(architecture) << '\n';
  out << FormatText("language: 0x%04X", language) << '\n';
  Show(out, recommendation);
  return detected ? kOk : kRefused;
}

// Turns a row digit or a display name in any letter case into a row of kPrinterModels. Only text
// of one character is tried as a row, so "10" is looked up as a name and refused. The digit test
// holds for at most ten models.
int ParseModel(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kModelCount) return text[0] - '0';
  for (int i = 0; i < kModelCount; ++i) {
    if (::strcasecmp(text.c_str(), kPrinterModels[i].display_name) == 0) return i;
  }
  throw UsageError{"unknown model \"" + text + "\""};
}

int Install(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() < 2) throw UsageError{"install needs a model"};
  const int model = ParseModel(args[1]);
  // -1 stands for "not given", since 0 is itself a valid choice.
  int system_choice = -1;
  bool set_default = false;
  std::string port;
  bool port_given = false;
  // All arguments are checked before detection or installation begins, so a mistake in the last
  // one leaves nothing half done. When an option is repeated the last value wins, and an option
  // that lacks its value falls through to "unknown argument".
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--default") {
      set_default = true;
    } else if (args[i] == "--system" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      if (n.size() != 1 || n[0] < '0' || n[0] > '5')
        throw UsageError{"bad system choice \"" + n + "\": expected 0-5"};
      system_choice = n[0] - '0';
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      // The index moves on here, so args[i] in the message below is the port text and no longer
      // "--port". Text that has no GBK form is refused along with empty text.
      const auto gbk = tillkit::Utf8ToAnsi(args[++i]);
      if (!gbk || gbk->empty()) throw UsageError{"bad port \"" + args[i] + "\""};
      port = *gbk;
      port_given = true;
    } else {
      throw UsageError{"unknown argument \"" + args[i] + "\""};
    }
  }
  // The program's start-up as the install dialog does it: language, catalogue, detection.
  const LANGID language = GetUserDefaultUILanguage();
  ModelCatalogue catalogue;
  // Detection has its own object, so nothing it keeps there is carried into the catalogue that
  // installs.
  ModelCatalogue detection;
  CString architecture, system_name;
  // The result is not tested: SystemChoiceFor gives 0 for a name it does not know, so there is
  // always a choice to install with.
  detection.DetectSystem(architecture, system_name);
  if (system_choice < 0) system_choice = SystemChoiceFor(system_name);
  // The attached printers are searched only when no port was named, so --port also works with none
  // connected.
  if (!port_given) port = ChooseInstallPort();
  // The system choice comes before the model; both are int, so the compiler would accept them
  // swapped.
  if (!catalogue.InstallPrinter(system_choice, model, set_default, port)) {
    Show(out, Chinese(language) ? kFailedChinese : kFailedEnglish);
    return kRefused;
  }
  Show(out, Chinese(language) ? kSucceedChinese : kSucceedEnglish);
  out << "printer: " << tillkit::AnsiToUtf8(catalogue.m_printerName) << '\n';
  return kOk;
}

void ShowError(std::ostream& err, DWORD error) {
  LPSTR text = nullptr;
  // With ALLOCATE_BUFFER the function stores a new buffer's address in text, hence the cast of
  // &text and the LocalFree below. MAX_WIDTH_MASK drops the line breaks of the system message,
  // which keeps the error on one line. An error without a text is shown by its number.
  if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr)) {
    err << "harvo: " << tillkit::AnsiToUtf8(text) << '\n';
  } else {
    err << "harvo: error " << error << '\n';
  }
  if (text) LocalFree(text);
}

int Printers(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const bool json = JsonOption(args);
  const std::string spooler = tillkit::AnsiToUtf8(tillkit::spooler::DescribeCurrentSpooler());
  // Which spooler holds the printers (on standard error: the list stays one printer a line).
  if (!json) err << "spooler: " << spooler << '\n';
  constexpr DWORD kFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer;
  // The first call passes an empty buffer and learns the size from needed. It is a loop because
  // the list may grow between two calls. With no printers the first call can succeed at once,
  // leaving count 0 and the loops below without work.
  while (!EnumPrintersA(kFlags, nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()),
                        &needed, &count)) {
    if (GetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) {
      ShowError(err, GetLastError());
      return kRefused;
    }
    buffer.resize(needed);
  }
  std::string default_name;
  char name[MAX_PRINTER_NAME + 1] = {};
  DWORD size = sizeof name;
  // Without a default printer default_name stays empty, and the tests below then mark no printer.
  if (GetDefaultPrinterA(name, &size)) default_name = name;
  // The name, driver and port pointers of these records point into buffer, so it must not be
  // resized or released while they are read.
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (DWORD i = 0; i < count; ++i) {
      const PRINTER_INFO_2A& p = printers[i];
      // A null pointer becomes empty text here, as a std::string must not be built from null.
      const std::string printer_name = p.pPrinterName ? p.pPrinterName : "";
      list.push_back(
          {{"name", tillkit::AnsiToUtf8(printer_name)},
           {"driver", tillkit::AnsiToUtf8(p.pDriverName ? p.pDriverName : "")},
           {"port", tillkit::AnsiToUtf8(p.pPortName ? p.pPortName : "")},
           {"default", !default_name.empty() &&
                           ::strcasecmp(printer_name.c_str(), default_name.c_str()) == 0}});
    }
    PrintJson(out, {{"spooler", spooler}, {"printers", list}});
    return kOk;
  }
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2A& p = printers[i];
    const std::string printer_name = p.pPrinterName ? p.pPrinterName : "";
    out << tillkit::AnsiToUtf8(printer_name) << '\t'
        << tillkit::AnsiToUtf8(p.pDriverName ? p.pDriverName : "") << '\t'
        << tillkit::AnsiToUtf8(p.pPortName ? p.pPortName : "");
    // Letter case is ignored, as the two names may differ in it. The default printer's line gets a
    // fourth column; the other lines end after the port.
    if (!default_name.empty() && ::strcasecmp(printer_name.c_str(), default_name.c_str()) == 0)
      out << "\tdefault";
    out << '\n';
  }
  return kOk;
}

// The report of the attached USB printers' ports, as Check USB Port shows it; with banners printed on
// each printer when asked (and waited for, so that none is cut short when the program ends).
int UsbPorts(const std::vector<std::string>& args, bool banners, std::ostream& out) {
  // For banner the left side is false and JsonOption is not called, so "banner --json" is refused
  // by the next line instead of being taken as a request for JSON.
  const bool json = !banners && JsonOption(args);
  if (banners && args.size() != 1) throw UsageError{args[0] + " takes no arguments"};
  // This and the link-state switch are globals that the port search works with, so both are set
  // before either search below.
  ReportLanguage = GetUserDefaultUILanguage();
  FollowThePortPoll();
  if (banners) {
    const bool listed = CheckUsbPorts(&GUID_DEVINTERFACE_USBPRINT);
    tillkit::WaitForLayerThreads();
    return listed ? kOk : kRefused;
  }
  std::string report;
  std::vector<UsbPrinterFound> found;
  const UsbPortSearch search = ListUsbPorts(&GUID_DEVINTERFACE_USBPRINT, false, report, &found);
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const UsbPrinterFound& printer : found) {
      // At least three digits, so port 7 is given as USB007, the form that install takes after
      // --port.
      list.push_back({{"port", FormatText("USB%03u", static_cast<unsigned>(printer.port_number))},
                      {"port_number", printer.port_number},
                      {"device_path", tillkit::AnsiToUtf8(printer.device_path)}});
    }
    // "searched" tells an empty list from a search that failed. It is true for every outcome but
    // Failed, whereas the exit code is kOk for Listed alone, so the two can differ.
    PrintJson(out, {{"searched", search != UsbPortSearch::Failed}, {"printers", list}});
  } else if (search != UsbPortSearch::Failed) {
    // Goes through the console host that RunCommand has set, which prints the text on out.
    AfxMessageBox(report.c_str(), MB_OK);
  }
  return search == UsbPortSearch::Listed ? kOk : kRefused;
}

// The test page on a spooler printer, as the install dialog prints it after an installation; then
// what became of the job.
int TestPage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) throw UsageError{"testpage needs a printer name"};
  const auto name = tillkit::Utf8ToAnsi(args[1]);
  if (!name || name->empty()) throw UsageError{"bad printer name \"" + args[1] + "\""};
  HANDLE printer = nullptr;
  if (!OpenPrinterA(const_cast<LPSTR>(name->c_str()), &printer, nullptr)) {
    ShowError(err, GetLastError());
    return kRefused;
  }
  // The name as the spooler keeps it (the one given may differ in letter case).
  DWORD needed = 0;
  // Meant to fail: without a buffer it only reports the size in needed. If the second call fails
  // too, the name as given is used.
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  std::string stored_name = *name;
  if (GetPrinterA(printer, 2, buffer.data(), needed, &needed)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    if (info->pPrinterName) stored_name = info->pPrinterName;
  }
  ClosePrinter(printer);

  // The page itself reports nothing, and when the printer cannot be opened for drawing its later
  // calls fail on the missing context: the first cause is the one the user needs.
  HDC probe = CreateDCA(nullptr, stored_name.c_str(), nullptr, nullptr);
  if (!probe) {
    ShowError(err, GetLastError());
    err << "harvo: the test page cannot be drawn for " << tillkit::AnsiToUtf8(stored_name) << '\n';
    return kRefused;
  }
  // The context served only to find out whether one can be made; PrintTestPage is given the
  // printer's name, not this context.
  DeleteDC(probe);

  UseHarvoResources();
  MessageTable messages;
  FillMessageTable(messages, GetUserDefaultUILanguage());
  tillkit::spooler::SpoolerBackend& spooler = tillkit::spooler::CurrentSpooler();
  tillkit::spooler::JobReport before, after;
  // The newest job before printing is the mark to compare with: if it was 12 and is still 12
  // afterwards, the page made no job, while 13 is the test page's.
  spooler.NewestJob(stored_name, false, before);
  // Clears what earlier calls left behind, so that an error read after PrintTestPage is not an old
  // one. It is read before the wait for the threads, as later calls may set it anew.
  SetLastError(ERROR_SUCCESS);
  PrintTestPage(stored_name, LoadBitmapResource(IDB_TEST_PAGE_TITLE), messages[kMsgTestPageBody]);
  const DWORD print_error =
      GetLastError();  // the page itself reports nothing; the spooler may have said why
  // The job is looked up only after the layer's threads are done; asked earlier, the spooler might
  // not have it yet.
  tillkit::WaitForLayerThreads();
  if (DWORD error = spooler.NewestJob(stored_name, true, after); error != ERROR_SUCCESS) {
    tillkit::SetLastErrorWithDetail(error, tillkit::spooler::TakeFailureNote(error));
    ShowError(err, error);
    return kRefused;
  }
  // No new job: the error saved right after printing is shown first, if there was one, as the
  // likelier cause.
  if (after.job == before.job) {
    if (print_error != ERROR_SUCCESS) ShowError(err, print_error);
    err << "harvo: the test page did not reach the spooler\n";
    return kRefused;
  }
  out << "job " << after.job << ": " << tillkit::AnsiToUtf8(after.status) << '\n';
  if (!after.page_file.empty()) out << "page: " << after.page_file << '\n';
  // Only a printed page is a success: a job that waits, was not sent or failed says why, above.
  return after.status == "printed" ? kOk : kRefused;
}

// Makes a spooler printer the default printer, or removes it from the spooler.
int DefaultOrRemove(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) throw UsageError{args[0] + " needs a printer name"};
  const auto name = tillkit::Utf8ToAnsi(args[1]);
  if (!name || name->empty()) throw UsageError{"bad printer name \"" + args[1] + "\""};
  // RunCommand sends only "default" and "remove" here, so whatever passes this branch is a
  // removal.
  if (args[0] == "default") {
    if (!SetDefaultPrinterA(name->c_str())) {
      ShowError(err, GetLastError());
      return kRefused;
    }
    // args[1] is printed as it came, already in UTF-8; the converted name is for the spooler
    // calls.
    out << "default: " << args[1] << '\n';
    return kOk;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterA(const_cast<LPSTR>(name->c_str()), &printer, nullptr)) {
    ShowError(err, GetLastError());
    return kRefused;
  }
  const BOOL removed = DeletePrinterA(printer);
  // Read before ClosePrinter, which may change the last error. It means something only when
  // removed is false.
  const DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!removed) {
    ShowError(err, error);
    return kRefused;
  }
  out << "removed: " << args[1] << '\n';
  return kOk;
}

}  // namespace

// The numbers and names here repeat what ParseModel, Install, SystemChoiceFor and IsCommand
// accept, so a change to one of those has to be made here as well.
const char* UsageText() {
  return "usage: harvo detect [--json]\n"
         "       harvo install MODEL [--system N] [--default] [--port PORT]\n"
         "       harvo printers [--json]\n"
         "       harvo ports [--json]\n"
         "       harvo banner\n"
         "       harvo testpage PRINTER\n"
         "       harvo default PRINTER\n"
         "       harvo remove PRINTER\n"
         "MODEL is a row 0-6 or a display name: KT-21 KT-21C LM220-D LM440-D KT-35 KT-27 KT-27C.\n"
         "N is the system choice 0-5 (0 Windows 10, 1 Windows XP, 2 Windows 2003, 3 Windows Vista, 4 Windows 7,\n"
         "5 Windows 8/8.1; default: the detected system). PORT is a spooler port: LPT1:-LPT3:, COM1:-COM16:,\n"
         "USB001-USB999 (default: the attached USB printer's port, else LPT1:).\n"
         "Run harvo from its own folder: it finds the driver folders \"Windows NT x86\" and \"Windows x64\" there.\n";
}

// Gives the port of an attached USB printer, or LPT1: when the search finds none. The link-state
// switch is set first, so that install and ports choose among the same printers.
std::string ChooseInstallPort() {
  FollowThePortPoll();
  char port[kUsbPortTextSize];
  // Copies the whole array, so kUnknownUsbPort must hold at least kUsbPortTextSize bytes, its
  // ending zero among them. FindUsbPrinterPort then works on this text in place.
  std::memcpy(port, kUnknownUsbPort, sizeof port);
  return FindUsbPrinterPort(port) ? port : "LPT1:";
}

// Compares whole names with letter case: "Windows 8.1" gives 5, but "windows 7" gives 0. A result
// of 0 therefore does not prove that Windows 10 was detected.
int SystemChoiceFor(const std::string& system_name) {
  if (system_name == "Windows XP") return 1;
  if (system_name == "Windows 2003") return 2;
  if (system_name == "Windows Vista") return 3;
  if (system_name == "Windows 7") return 4;
  if (system_name == "Windows 8" || system_name == "Windows 8.1") return 5;
  return 0;  // Windows 2000, 10, 10.1, and anything else
}

// Must agree with the branches in RunCommand: a word added here without a branch there would run
// Printers, the last case.
bool IsCommand(const std::string& word) {
  return word == "detect" || word == "install" || word == "printers" || word == "ports" ||
         word == "banner" || word == "testpage" || word == "default" || word == "remove";
}

// Sets up the message box host, hands args to the command named by args[0] and returns its exit
// code. The commands write results to out; UsageError is handled here, and any other exception
// passes on to the caller.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Message boxes of the engine print their texts on out; their caption is the program's name.
  CWinApp app("harvo");
  dlg::ConsoleHost console(out);
  dlg::SetHost(&console);
  // Takes the host away on every return and on an exception. It is declared after console and so
  // destroyed before it, which means the host pointer never outlives the object.
  struct HostReset {
    ~HostReset() { dlg::SetHost(nullptr); }
  } reset;
  try {
    // The test for an empty list comes first, as args[0] does not exist without it.
    if (args.empty() || !IsCommand(args[0])) throw UsageError{"unknown command"};
    if (args[0] == "detect") return Detect(args, out);
    if (args[0] == "install") return Install(args, out);
    if (args[0] == "ports") return UsbPorts(args, false, out);
    if (args[0] == "banner") return UsbPorts(args, true, out);
    if (args[0] == "default" || args[0] == "remove") return DefaultOrRemove(args, out, err);
    if (args[0] == "testpage") return TestPage(args, out, err);
    return Printers(args, out, err);
  } catch (const UsageError& e) {
    err << "harvo: " << e.message << '\n' << UsageText();
    return kUsage;
  }
}

}  // namespace harvo
