// SPDX-License-Identifier: Apache-2.0
#include "harvo/driver_install/installer.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "harvo/driver_install/message_table.h"
#include "harvo/driver_install/text_format.h"
#include "platform/debug.h"
#include "platform/dialog/dialog.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "platform/winspool.h"

using harvo::FormatText;

namespace {

constexpr DWORD kPauseMs = 111;
constexpr std::size_t kDriverDirectorySize = 256;

// "%s (副本 %d)" in GBK.
constexpr const char* kCopyFormatChinese = "%s (\xB8\xB1\xB1\xBE %d)";
constexpr const char* kCopyFormatEnglish = "%s (copy %d)";

// A message box with the text, one OK button and the application's title.
void ShowMessage(const CString& text) { AfxMessageBox(text.c_str(), MB_OK); }

// The system's text for an error code, in the user's default language, when the system has one.
void ShowSystemError(DWORD error) {
  LPSTR text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
      nullptr);
  if (length > 0 && text) ShowMessage(text);
  if (text) LocalFree(text);
}

}  // namespace

const InstallerMember& InstallerFor(const CString& architecture) {
  return architecture == "x64" ? kX64Installer : kX86Installer;
}

std::array<CString, 8> StagedFiles(const ModelCatalogue& catalogue, int model_index) {
  const auto model = static_cast<std::size_t>(model_index);
  return {catalogue.m_driverFiles[model],
          catalogue.m_descriptionFiles[model],
          "UNIDRV.DLL",
          "UNIDRVUI.DLL",
          "UNIRES.DLL",
          "UNIDRV.HLP",
          "TTFSUB.GPD",
          "STDNAMES.GPD"};
}

std::string DependentFiles(const CString& driver_file) {
  std::string text =
      FormatText("TTFSUB.GPD\nSTDNAMES.GPD\nUNIRES.DLL\n%s\n\n\n\n", driver_file.c_str());
  text.push_back('\0');  // the text's own terminator
  for (char& c : text) {
    if (c == '\n') c = '\0';
  }
  return text;
}

CString UniquePrinterName(const CString& base, const std::vector<const char*>& names,
                          LANGID language) {
  CString candidate = base;
  int copy = 1;
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    const char* name = names[static_cast<std::size_t>(i)] ? names[static_cast<std::size_t>(i)] : "";
    // Without regard to letter case, as both spoolers compare printer names: a name that differs
    // only in case is taken all the same.
    if (::strcasecmp(name, candidate.c_str()) == 0) {
      candidate = FormatText(language == kChineseLanguage ? kCopyFormatChinese : kCopyFormatEnglish,
                             base.c_str(), copy);
      ++copy;
      i = -1;  // the scan restarts at the first printer
    }
    OutputDebugStringA(FormatText("name=%s,i=%d,n=%d.temStr=%s,userLanguage=%d\r\n", name, i, copy,
                                  candidate.c_str(), static_cast<int>(language))
                           .c_str());
  }
  return candidate;
}

void MakeUniquePrinterName(ModelCatalogue& catalogue, LANGID language) {
  constexpr DWORD kFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  EnumPrintersA(kFlags, const_cast<LPSTR>(""), 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(needed) + 4);
  } catch (const std::bad_alloc&) {
    return;  // the printer keeps the display name
  }
  if (!EnumPrintersA(kFlags, const_cast<LPSTR>(""), 2, buffer.data(), needed + 4, &needed, &count))
    return;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  std::vector<const char*> names;
  for (DWORD i = 0; i < count; ++i) names.push_back(printers[i].pPrinterName);
  catalogue.m_printerName = UniquePrinterName(catalogue.m_printerName, names, language);
}

bool InstallerMember::InstallDriverAndPrinter(ModelCatalogue& catalogue, int system_choice,
                                              int model_index, const CString& port) const {
  const auto model = static_cast<std::size_t>(model_index);
  const LANGID language = GetUserDefaultUILanguage();
  MessageTable messages;
  FillMessageTable(messages, language);
  const CString& staging_failed =
      messages[system_choice >= 3 ? kMsgMalfunctionAdmin : kMsgMalfunction];

  // The spooler's driver directory for this environment. Without it nothing may be copied or deleted
  // (the files would land outside the driver directory): the installation stops here.
  char directory[kDriverDirectorySize] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>(environment), 1,
                                  reinterpret_cast<LPBYTE>(directory), sizeof directory, &needed)) {
    ShowMessage(staging_failed);
    return false;
  }
  const std::array<CString, 8> files = StagedFiles(catalogue, model_index);
  auto destination = [&](const CString& file) {
    return FormatText("%s\\%s", directory, file.c_str());
  };

  // Staging: the model's own two files are removed first, then all eight are copied, each attempted.
  DeleteFileA(destination(files[0]).c_str());
  DeleteFileA(destination(files[1]).c_str());
  bool staged = true;
  for (const CString& file : files) {
    const CString source = FormatText(source_format, file.c_str());
    if (!CopyFileA(source.c_str(), destination(file).c_str(), FALSE)) staged = false;
  }
  if (!staged) {
    ShowMessage(staging_failed);
    return false;  // the files already copied stay
  }

  // Registration of the driver under the model's display name.
  std::string dependent = DependentFiles(catalogue.m_driverFiles[model]);
  DRIVER_INFO_3A driver{};
  driver.cVersion = 3;
  driver.pName = catalogue.m_displayNames[model].data();
  driver.pEnvironment = const_cast<LPSTR>(environment);
  driver.pDriverPath = const_cast<LPSTR>("uniDRV.DLL");
  driver.pDataFile = catalogue.m_descriptionFiles[model].data();
  driver.pConfigFile = const_cast<LPSTR>("uniDRVUI.DLL");
  driver.pHelpFile = const_cast<LPSTR>("uniDRV.HLP");
  driver.pDependentFiles = dependent.data();
  driver.pMonitorName = nullptr;
  driver.pDefaultDataType = const_cast<LPSTR>("RAW");
  const BOOL registered = AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));
  const DWORD driver_error = GetLastError();
  Sleep(kPauseMs);
  if (!registered) {
    ShowSystemError(driver_error);
    ShowMessage(messages[kMsgDriverFailed]);
    return false;  // the staged files stay
  }

  Sleep(kPauseMs);
  MakeUniquePrinterName(catalogue, language);

  PRINTER_INFO_2A printer{};
  printer.pPrinterName = catalogue.m_printerName.data();
  printer.pShareName = nullptr;
  CString port_text = port;
  printer.pPortName = port_text.data();
  printer.pDriverName = catalogue.m_displayNames[model].data();
  printer.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  printer.pDatatype = const_cast<LPSTR>("RAW");
  printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE handle = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
  const DWORD printer_error = GetLastError();
  Sleep(kPauseMs);
  if (handle) {
    ClosePrinter(handle);
  } else {
    // A printer that could not be added fails the installation, with the system's reason.
    ShowSystemError(printer_error);
  }

  for (const CString& file : files) DeleteFileA(destination(file).c_str());
  return handle != nullptr;
}

bool ModelCatalogue::InstallPrinter(int system_choice, int model_index, bool set_default,
                                    const CString& port) {
  const auto model = static_cast<std::size_t>(model_index);
  m_printerName = m_displayNames[model];
  CString architecture, system_name;
  DetectSystem(architecture, system_name);  // its result is not consulted
  const bool installed =
      InstallerFor(architecture).InstallDriverAndPrinter(*this, system_choice, model_index, port);
  // The set-default-printer entry (winspool.drv ordinal 202) names the display name, not the printer
  // name a copy suffix may have changed; its result is ignored.
  if (installed && set_default) SetDefaultPrinterA(m_displayNames[model].c_str());
  return installed;
}
