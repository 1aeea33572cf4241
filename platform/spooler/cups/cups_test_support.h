// SPDX-License-Identifier: Apache-2.0
// What the tests of the CUPS spooler share: a temporary prefix, a private scheduler, the kit's drivers
// registered from the driver folders, ports that are files, and ways to look at the scheduler that do
// not go through the code under test (libcups's own calls, the cups-client programs).
#pragma once

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_text.h"
#include "platform/testing/run_command.h"
#include "platform/testing/paths.h"
#include "platform/testing/private_cupsd.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_prefix.h"
#include "platform/winspool.h"

namespace tillkit::testing {

struct ListedPrinter {
  std::string name, driver, port;
  DWORD status;
  bool operator==(const ListedPrinter&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ListedPrinter& p) {
  return out << "{" << p.name << ", " << p.driver << ", " << p.port << ", " << p.status << "}";
}

class CupsSpoolerTest : public ::testing::Test {
 protected:
  explicit CupsSpoolerTest(PrivateCupsd::Options options = {}) : cupsd_(options) {}

  void SetUp() override {
    if (!cupsd_.available()) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_EQ(cupsd_.error(), "");
    cupsSetServer(nullptr);  // libcups reads CUPS_SERVER again: this test's scheduler
  }

  // Stages a model's files from the x64 driver folder and registers its driver.
  void RegisterDriver(const char* name, const char* description, const char* driver_file) {
    char directory[1024];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory),
                                           sizeof directory, &needed));
    const std::string source = SourceDir() + "/drivers/Windows x64/";
    for (const char* file : {description, driver_file, "UNIDRV.DLL", "UNIDRVUI.DLL", "UNIRES.DLL",
                             "UNIDRV.HLP", "TTFSUB.GPD", "STDNAMES.GPD"}) {
      std::filesystem::copy_file(source + file, std::string(directory) + "/" + file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::string dependent = std::string("TTFSUB.GPD") + '\0' + "STDNAMES.GPD" + '\0' +
                            "UNIRES.DLL" + '\0' + driver_file + '\0' + '\0';
    DRIVER_INFO_3A info{};
    info.cVersion = 3;
    info.pName = const_cast<LPSTR>(name);
    info.pDriverPath = const_cast<LPSTR>("UNIDRV.DLL");
    info.pDataFile = const_cast<LPSTR>(description);
    info.pConfigFile = const_cast<LPSTR>("UNIDRVUI.DLL");
    info.pHelpFile = const_cast<LPSTR>("UNIDRV.HLP");
    info.pDependentFiles = dependent.data();
    info.pDefaultDataType = const_cast<LPSTR>("RAW");
    ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  }

  // Makes a port a file of its own (dosdevices/lptN, comN as a regular file); returns its path.
  std::string FilePort(const char* entry) {
    const std::string path = prefix_.dir() + "/dosdevices/" + entry;
    WriteFile(path, "");
    return path;
  }
  // Makes a port open another path (dosdevices entry as a link).
  void LinkPort(const char* entry, const std::string& target) {
    std::filesystem::create_directories(prefix_.dir() + "/dosdevices");
    std::filesystem::create_symlink(target, prefix_.dir() + "/dosdevices/" + entry);
  }

  // AddPrinterA level 2 as the setup program calls it; ERROR_SUCCESS or the error.
  DWORD AddPrinter(const std::string& name, const char* driver, const char* port,
                   DWORD attributes = PRINTER_ATTRIBUTE_LOCAL) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name.c_str());
    info.pPortName = const_cast<LPSTR>(port);
    info.pDriverName = const_cast<LPSTR>(driver);
    info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    info.pDatatype = const_cast<LPSTR>("RAW");
    info.Attributes = attributes;
    HANDLE handle = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!handle) return GetLastError();
    ClosePrinter(handle);
    return ERROR_SUCCESS;
  }

  std::vector<ListedPrinter> Printers(DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS) {
    DWORD needed = 0, count = 0;
    std::vector<BYTE> buffer;
    while (!EnumPrintersA(flags, nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &needed, &count)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      if (GetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) return {};
      buffer.resize(needed);
    }
    std::vector<ListedPrinter> printers;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      printers.push_back(
          {info[i].pPrinterName, info[i].pDriverName, info[i].pPortName, info[i].Status});
    }
    return printers;
  }

  // The text a program shows for its last error (the system's text and the spooler's note).
  static std::string LastErrorText() {
    char text[1024] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                   GetLastError(), 0, text, sizeof text, nullptr);
    return text;
  }

  // An attribute of a queue as libcups reports it, or empty.
  static std::string QueueAttribute(const std::string& queue, const char* name) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (!dest) return {};
    const char* value = cupsGetOption(name, dest->num_options, dest->options);
    std::string text = value ? value : "";
    cupsFreeDests(1, dest);
    return text;
  }
  static bool QueueExists(const std::string& queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    cupsFreeDests(dest ? 1 : 0, dest);
    return dest != nullptr;
  }

  // Runs a command of the cups-client programs (with this test's scheduler); its output and status.
  static std::pair<int, std::string> Shell(const std::string& command) {
    auto run = tillkit::testing::RunCommandLine(command + " 2>&1");
    return {run.status, std::move(run.out)};
  }

  // Waits until the queue has no job left to do (at most 60 s).
  static bool WaitForJobs(const std::string& queue) {
    for (int i = 0; i < 600; ++i) {
      cups_job_t* jobs = nullptr;
      const int count =
          cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
      cupsFreeJobs(count, jobs);
      if (count == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  TempPrefix prefix_;
  ScopedEnv arch_{"TILLKIT_ARCH", "9"};  // an x64 machine: drivers of "Windows x64"
  PrivateCupsd cupsd_;
};

}  // namespace tillkit::testing
