// SPDX-License-Identifier: Apache-2.0
// rundll32.exe of the kit: runs the one entry of a system library the kit's programs start through
// it, the printer user interface (printui.dll,PrintUIEntry /p /n "PRINTER"), which opens the printer's
// property sheet. Any other library or entry is refused with a message, as a missing one is.
//
//   rundll32.exe [--script FILE] printui.dll,PrintUIEntry /p /n "PRINTER"
//
// The arguments arrive as UTF-8 (ShellExecuteA passes them so) and are taken into the ANSI code page.
// With --script the windows run under the script host (platform/dialog/script_host.h).
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/dialog/program.h"
#include "platform/error_text.h"
#include "platform/system_info.h"
#include "tools/printui/printui_entry.h"
#include "tools/printui/property_sheet.h"

extern const unsigned char kPrintUIResources[];
extern const unsigned kPrintUIResources_size;

namespace {

constexpr const char* kUsage =
    "The arguments are invalid.\n\nUse: rundll32.exe printui.dll,PrintUIEntry /p /n \"printer name\"";

class Rundll32App : public CWinApp {
 public:
  explicit Rundll32App(std::vector<std::string> args) : args_(std::move(args)) {}

  BOOL InitInstance() override {
    exit_code_ = Run();
    return FALSE;
  }
  int ExitInstance() override { return exit_code_; }

 private:
  int Run() {
    if (args_.empty() || !IsPrintUIEntry(args_[0])) {
      const std::string what =
          args_.empty() ? std::string() : args_[0].substr(0, args_[0].find(','));
      MessageBoxA(
          nullptr,
          ("There was a problem starting " + what + "\n\nThe specified module could not be found.")
              .c_str(),
          "RunDLL", MB_OK | MB_ICONERROR);
      return 1;
    }
    const auto request = ParsePrintUIEntry({args_.begin() + 1, args_.end()});
    if (!request) {
      MessageBoxA(nullptr, kUsage, "Printer User Interface", MB_OK | MB_ICONERROR);
      return 1;
    }
    const LANGID language = GetUserDefaultUILanguage();
    PrinterPropertySheet sheet(request->printer, language);
    if (!sheet.Load()) {
      const auto text = tillkit::SystemMessageText(GetLastError(), language);
      MessageBoxA(nullptr, text ? text->c_str() : "The printer could not be opened.", "Printers",
                  MB_OK | MB_ICONERROR);
      return 1;
    }
    m_pMainWnd = &sheet;
    sheet.DoModal();
    m_pMainWnd = nullptr;
    return 0;
  }

  std::vector<std::string> args_;
  int exit_code_ = 0;
};

// An argument in the ANSI code page: UTF-8 converted, anything else kept as it is.
std::string Ansi(const std::string& arg) { return tillkit::Utf8ToAnsi(arg).value_or(arg); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> script;
  if (!args.empty() && args[0] == "--script") {
    if (args.size() < 2) {
      std::cerr
          << "usage: rundll32.exe [--script FILE] printui.dll,PrintUIEntry /p /n \"PRINTER\"\n";
      return 2;
    }
    script = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  for (auto& arg : args) arg = Ansi(arg);
  dlg::SetProgramResources(dlg::ResourceSet::Parse(
      std::string_view(reinterpret_cast<const char*>(kPrintUIResources), kPrintUIResources_size),
      "printui.rc"));
  Rundll32App app(std::move(args));
  return dlg::RunApplication(app, argv[0], script);
}
