// SPDX-License-Identifier: Apache-2.0
// The winspool operations on the embedded spooler of a temporary prefix.
#include "platform/winspool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/error_text.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using tillkit::testing::ScopedEnv;

// Exercises the winspool calls from driver registration to printer removal, each test on a spooler
// of its own. The fixture's helpers form a chain: files are staged in the driver directory, the
// driver is registered from them, and printers are added on the driver. The order matters, since
// registration fails on missing files and a printer is refused without a registered driver whose
// description can be read. Results are checked through the API and in the raw registry values, and
// a failure by its last error, read before another call can replace it.
const char* const kFiles[] = {"KT21.DLL",   "KT21.GPD",   "UNIDRV.DLL", "UNIDRVUI.DLL",
                              "UNIRES.DLL", "UNIDRV.HLP", "TTFSUB.GPD", "STDNAMES.GPD"};

// GoogleTest builds a new fixture for each test, so no driver, printer or default is carried from
// one test to the next.
class Spooler : public ::testing::Test {
 protected:
  void SetUp() override { ScopedArch(); }
  // Pins the machine to x64 so that results do not depend on the host; a test that needs an x86
  // machine lays a second override over this one.
  void ScopedArch() { arch_ = std::make_unique<ScopedEnv>("TILLKIT_ARCH", "9"); }

  // A null env asks for the machine's own environment. The API takes non-const strings even for
  // input, hence the casts here and in the helpers below.
  std::string DriverDirectory(const char* env) {
    char buffer[1024];
    DWORD needed = 0;
    EXPECT_TRUE(GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>(env), 1,
                                           reinterpret_cast<LPBYTE>(buffer), sizeof buffer,
                                           &needed));
    return buffer;
  }
  // Staging registers nothing by itself. Naming a file in except leaves it out, which gives an
  // incomplete driver for the refusal tests.
  void Stage(const char* env, const char* except = nullptr) {
    const std::string dir = DriverDirectory(env);
    for (const char* f : kFiles) {
      if (except && std::string(f) == except) continue;
      // The description is a real one (the spooler reads it when a printer is added); the rest are
      // placeholders.
      tillkit::testing::WriteFile(dir + "/" + f, std::string(f) == "KT21.GPD"
                                                     ? Description("KT21.GPD")
                                                     : std::string("file ") + f);
    }
  }
  // Read from the x64 folder of the source tree whatever environment is being staged, so the x86
  // tests work with the same description.
  static std::string Description(const char* file) {
    return tillkit::testing::ReadFile(tillkit::testing::SourceDir() + "/drivers/Windows x64/" +
                                      file);
  }
  // The file names are spelled "uniDRV" while the staged files are "UNIDRV": lookup has to ignore
  // case even on a case-sensitive file system. The defaults make a valid request, so a test
  // changes just the argument it is about.
  BOOL AddDriver(const char* name, const char* env, DWORD version = 3, LPSTR monitor = nullptr) {
    // A list of null-terminated names that ends at the first empty one; the nulls after that are
    // surplus and must not reach the record.
    static char dependent[] = "TTFSUB.GPD\0STDNAMES.GPD\0UNIRES.DLL\0KT21.DLL\0\0\0\0";
    DRIVER_INFO_3A info{};
    info.cVersion = version;
    info.pName = const_cast<LPSTR>(name);
    info.pEnvironment = const_cast<LPSTR>(env);
    info.pDriverPath = const_cast<LPSTR>("uniDRV.DLL");
    info.pDataFile = const_cast<LPSTR>("KT21.GPD");
    info.pConfigFile = const_cast<LPSTR>("uniDRVUI.DLL");
    info.pHelpFile = const_cast<LPSTR>("uniDRV.HLP");
    info.pDependentFiles = dependent;
    info.pMonitorName = monitor;
    info.pDefaultDataType = const_cast<LPSTR>("RAW");
    return AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info));
  }
  // A failed ASSERT leaves this helper but not the test that called it, so the later steps of the
  // test still run and fail in turn.
  void InstallDriver(const char* name = "KT-21") {
    Stage("Windows x64");
    ASSERT_TRUE(AddDriver(name, "Windows x64")) << GetLastError();
  }
  // Returns the open handle, which the caller has to close, or null with the last error set. The
  // defaults are accepted once KT-21 is installed, so a refusal points at the argument a test has
  // changed.
  HANDLE Add(const char* name, const char* port = "LPT1:", const char* driver = "KT-21",
             const char* processor = "WinPrint", const char* datatype = "RAW") {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name);
    info.pPortName = const_cast<LPSTR>(port);
    info.pDriverName = const_cast<LPSTR>(driver);
    info.pPrintProcessor = const_cast<LPSTR>(processor);
    info.pDatatype = const_cast<LPSTR>(datatype);
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    return AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }
  // Closing the handle leaves the printer in place. On failure the last error is that of
  // AddPrinterA.
  bool AddAndClose(const char* name, const char* port = "LPT1:") {
    HANDLE h = Add(name, port);
    if (!h) return false;
    EXPECT_TRUE(ClosePrinter(h));
    return true;
  }
  // The returned structures hold pointers into buffer, so the caller must keep it alive and must
  // not reuse it while still reading an earlier result.
  std::vector<PRINTER_INFO_2A> Enum(std::vector<BYTE>& buffer,
                                    DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS) {
    DWORD needed = 0, count = 0;
    BOOL ok = EnumPrintersA(flags, const_cast<LPSTR>(""), 2, nullptr, 0, &needed, &count);
    // Without printers the size query succeeds with needed at 0; otherwise it has to fail for want
    // of space and nothing else.
    if (!ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
    // The four spare bytes give the second call a real buffer even when there is nothing to list.
    buffer.assign(needed + 4, 0);
    EXPECT_TRUE(
        EnumPrintersA(flags, const_cast<LPSTR>(""), 2, buffer.data(), needed + 4, &needed, &count));
    auto* infos = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    return std::vector<PRINTER_INFO_2A>(infos, infos + count);
  }
  std::vector<std::string> Names() {
    std::vector<BYTE> buffer;
    std::vector<std::string> names;
    // The names are copied out here because the buffer they point into ends with this function.
    for (const auto& p : Enum(buffer)) names.emplace_back(p.pPrinterName);
    return names;
  }
  std::string Default() {
    char name[300];
    DWORD size = sizeof name;
    if (!GetDefaultPrinterA(name, &size)) return "<none>";
    return name;
  }
  // Returns the stored bytes as they are, terminating null included, which is why expected values
  // are built with an explicit length: "RAW" is 4 bytes. A missing key and a missing value give
  // different marks.
  std::string RegString(HKEY root, const std::string& key, const char* value) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    char data[512] = {};
    DWORD size = sizeof data;
    const LONG status =
        RegQueryValueExA(h, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(h);
    return status == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
  }

  tillkit::testing::TempPrefix prefix_;
  // Declared after prefix_, so it is destroyed first and the override ends while the prefix still
  // exists.
  std::unique_ptr<ScopedEnv> arch_;
};

const std::string kPrint = "SYSTEM\\CurrentControlSet\\Control\\Print";

TEST_F(Spooler, DriverDirectoryPerEnvironmentUnderThePrefix) {
  DWORD needed = 0;
  // A size query: no buffer, so the call fails and reports the room it needs.
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>("Windows NT x86"), 1, nullptr,
                                          0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const std::string x86 = DriverDirectory("Windows NT x86");
  // DriverDirectory counts in a variable of its own, so needed still holds the answer of the size
  // query: the path plus its terminating null.
  EXPECT_EQ(needed, x86.size() + 1);
  EXPECT_EQ(x86, fs::weakly_canonical(prefix_.dir() + "/spool/drivers/W32X86").string());
  EXPECT_TRUE(fs::is_directory(x86));
  // Environment names are matched without regard to case.
  EXPECT_EQ(DriverDirectory("windows x64"),
            fs::weakly_canonical(prefix_.dir() + "/spool/drivers/x64").string());
  EXPECT_EQ(DriverDirectory(nullptr), DriverDirectory("Windows x64"));  // the machine's own
  char buffer[256];
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>("Windows IA64"), 1,
                                          reinterpret_cast<LPBYTE>(buffer), sizeof buffer,
                                          &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
  // From here one argument at a time is wrong: first the level, then a server other than this
  // machine.
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 2, reinterpret_cast<LPBYTE>(buffer),
                                          sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  EXPECT_FALSE(GetPrinterDriverDirectoryA(const_cast<LPSTR>("\\\\elsewhere"), nullptr, 1,
                                          reinterpret_cast<LPBYTE>(buffer), sizeof buffer,
                                          &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(Spooler, AddPrinterDriverKeepsTheRecordWhereWindowsDoes) {
  InstallDriver();
  const std::string key = kPrint + "\\Environments\\Windows x64\\Drivers\\Version-3\\KT-21";
  // The record keeps the spelling the caller gave, not that of the file on disk.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Driver"), std::string("uniDRV.DLL\0", 11));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Data File"), std::string("KT21.GPD\0", 9));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Configuration File"),
            std::string("uniDRVUI.DLL\0", 13));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Help File"), std::string("uniDRV.HLP\0", 11));
  // The names take 11 + 13 + 11 + 9 bytes with their nulls, and one more null ends the list: 45.
  // The surplus nulls passed in by AddDriver are gone.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Dependent Files"),
            std::string("TTFSUB.GPD\0STDNAMES.GPD\0UNIRES.DLL\0KT21.DLL\0\0", 45));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Datatype"), std::string("RAW\0", 4));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kPrint + "\\Environments\\Windows x64", "Directory"),
            std::string("x64\0", 4));
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD type = 0, version = 0, size = sizeof version;
  // With no data pointer the query still reports the type, and RegString does not return that.
  EXPECT_EQ(RegQueryValueExA(h, "Dependent Files", nullptr, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(
      RegQueryValueExA(h, "Version", nullptr, &type, reinterpret_cast<LPBYTE>(&version), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(version, 3u);
  RegCloseKey(h);
  // The driver store holds the files, under the names they have in the driver directory.
  const std::string store = DriverDirectory("Windows x64") + "/3";
  for (const char* f : kFiles) EXPECT_TRUE(fs::exists(store + "/" + f)) << f;
  // The staged files stay for the setup program to remove.
  EXPECT_TRUE(fs::exists(DriverDirectory("Windows x64") + "/KT21.DLL"));
  // Registering again replaces the record.
  ASSERT_TRUE(AddDriver("kt-21", "Windows x64"));
  // The second registration spelled the name "kt-21", yet the key is found under the first
  // spelling, as registry keys compare without regard to case.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Driver"), std::string("uniDRV.DLL\0", 11));
}

TEST_F(Spooler, AddPrinterDriverRefusals) {
  // Leaves out the help file, so even a file that does no drawing is required.
  Stage("Windows x64", "UNIDRV.HLP");
  EXPECT_FALSE(AddDriver("KT-21", "Windows x64"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // With the set complete, the refusals below for this environment come from the changed argument
  // and not from a missing file.
  Stage("Windows x64");
  EXPECT_FALSE(AddDriver("KT-21", "Windows x64", 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(AddDriver("KT-21", "Windows 4.0"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
  EXPECT_FALSE(AddDriver("KT-21", "Windows x64", 3, const_cast<LPSTR>("Some Monitor")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
  EXPECT_FALSE(AddDriver("", "Windows x64"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Files staged for one environment do not serve the other.
  EXPECT_FALSE(AddDriver("KT-21", "Windows NT x86"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(AddPrinterDriverA(nullptr, 4, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  // None of the refused attempts may leave a record behind, not even a partial one.
  HKEY h = nullptr;
  EXPECT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                    (kPrint + "\\Environments\\Windows x64\\Drivers\\Version-3\\KT-21").c_str(), 0,
                    KEY_READ, &h),
      ERROR_FILE_NOT_FOUND);
}

TEST_F(Spooler, AddPrinterRecordsAndRefusals) {
  InstallDriver();
  HANDLE h = Add("KT-21");
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_TRUE(ClosePrinter(h));
  // The first close ended the handle, so a second close must be refused and not reach some other
  // printer.
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  const std::string key = kPrint + "\\Printers\\KT-21";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Name"), std::string("KT-21\0", 6));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Port"), std::string("LPT1:\0", 6));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Printer Driver"), std::string("KT-21\0", 6));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Print Processor"), std::string("WinPrint\0", 9));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Datatype"), std::string("RAW\0", 4));
  // A DWORD in little-endian order: 40 00 00 00 is 0x40, PRINTER_ATTRIBUTE_LOCAL.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Attributes"), std::string("\x40\0\0\0", 4));

  EXPECT_EQ(Add("kt-21"), nullptr);  // names compare without regard to case
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
  EXPECT_EQ(Add("Other", "LPT1:", "KT-99"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  // The near misses around the accepted ports. USB takes exactly three digits from 001 to 999, LPT
  // runs from 1 to 3 and COM from 1 to 16, both with a closing colon and without leading zeros.
  for (const char* port :
       {"USB00X", "USB000", "USB1000", "LPT4:", "LPT1", "COM0:", "COM17:", "COM01:", "FILE:", ""}) {
    EXPECT_EQ(Add("Other", port), nullptr) << port;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT)) << port;
  }
  EXPECT_EQ(Add("Other", "LPT1:", "KT-21", "hpzpp"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTPROCESSOR));
  // The lower-case "winprint" passes the processor check, so what is refused here is the data
  // type.
  EXPECT_EQ(Add("Other", "LPT1:", "KT-21", "winprint", "PCL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));
  for (const char* name : {"", "a,b", "a\\b", "tab\there"}) {
    EXPECT_EQ(Add(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME)) << name;
  }
  // The second byte of a GBK character is no backslash or comma: "\xD8\x5C" is one character.
  EXPECT_TRUE(AddAndClose("GBK \xB8\xB1\xB1\xBE \xD8\x5C \x81\x2C"));
  const auto names = Names();
  EXPECT_NE(std::find(names.begin(), names.end(), "GBK \xB8\xB1\xB1\xBE \xD8\x5C \x81\x2C"),
            names.end());
  // The limit is 220 bytes, tested from both sides.
  EXPECT_EQ(Add(std::string(221, 'n').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_TRUE(AddAndClose(std::string(220, 'n').c_str()));
  // The ends of the accepted ranges, partly in lower case. Each printer has its port in its name
  // so that the listing below can be matched to it.
  for (const char* port : {"usb001", "USB999", "lpt3:", "COM16:", "com1:"}) {
    EXPECT_TRUE(AddAndClose((std::string("P ") + port).c_str(), port)) << port;
  }
  std::vector<BYTE> buffer;
  // Ports are kept in upper case: "usb001" reads back as "USB001".
  for (const auto& p : Enum(buffer)) {
    if (std::string(p.pPrinterName) == "P usb001") {
      EXPECT_STREQ(p.pPortName, "USB001");
    }
    if (std::string(p.pPrinterName) == "P lpt3:") {
      EXPECT_STREQ(p.pPortName, "LPT3:");
    }
  }
}

TEST_F(Spooler, PrinterOnADriverWhoseDescriptionCannotBeReadIsRefused) {
  // A description that names no page geometry, or none at all: nothing could be drawn for the printer.
  for (const char* description : {"*PPD-Adobe: \"4.3\"\n", ""}) {
    InstallDriver();
    // The copy in the store is spoiled and the staged one left good, so the refusal shows that
    // adding a printer reads the store.
    tillkit::testing::WriteFile(DriverDirectory("Windows x64") + "/3/KT21.GPD", description);
    EXPECT_EQ(Add("KT-21"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    LPSTR text = nullptr;
    // With ALLOCATE_BUFFER the text argument is the address of a pointer that the call fills in;
    // the buffer has to be released with LocalFree, after the text has been copied.
    ASSERT_TRUE(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                               GetLastError(), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr));
    const std::string said = text;
    LocalFree(text);
    // rfind from position 0 matches at the very start or not at all: the system message comes
    // first and the detail follows.
    EXPECT_EQ(said.rfind("The data is invalid.", 0), 0u) << said;
    EXPECT_NE(said.find("KT21.GPD cannot be read"), std::string::npos) << said;
    EXPECT_EQ(Names(), std::vector<std::string>{});
  }
  // A description that is missing altogether gives the same error as one that cannot be read.
  std::filesystem::remove(DriverDirectory("Windows x64") + "/3/KT21.GPD");
  EXPECT_EQ(Add("KT-21"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(Spooler, PrinterNeedsTheDriverOfTheMachinesEnvironment) {
  Stage("Windows NT x86");
  ASSERT_TRUE(AddDriver("KT-21", "Windows NT x86"));
  EXPECT_EQ(Add("KT-21"), nullptr);  // an x64 machine
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  // Nothing is registered anew; the machine now counts as x86, and the driver added above becomes
  // the matching one.
  ScopedEnv x86("TILLKIT_ARCH", "0");
  EXPECT_TRUE(AddAndClose("KT-21"));
}

TEST_F(Spooler, EnumerationProtocolAndLevels) {
  // Starting from 7 proves that the call writes zeros and does not merely leave the variables
  // alone.
  DWORD needed = 7, count = 7;
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0,
                            &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
  InstallDriver();
  // Added in the reverse of the order expected below, so the listing cannot pass by keeping the
  // order of insertion.
  ASSERT_TRUE(AddAndClose("KT-21 (copy 1)"));
  ASSERT_TRUE(AddAndClose("KT-21", "USB002"));
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(count, 0u);
  const DWORD full = needed;
  // One byte short must fail as a whole and still report the full size, so that a caller can
  // retry.
  std::vector<BYTE> small(full - 1);
  EXPECT_FALSE(
      EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, small.data(), full - 1, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, full);
  std::vector<BYTE> buffer;
  auto printers = Enum(buffer);
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_STREQ(printers[0].pPrinterName, "KT-21");  // registry order: names without regard to case
  EXPECT_STREQ(printers[0].pPortName, "USB002");
  EXPECT_STREQ(printers[0].pDriverName, "KT-21");
  EXPECT_STREQ(printers[0].pPrintProcessor, "WinPrint");
  EXPECT_EQ(printers[0].pServerName, nullptr);
  EXPECT_EQ(printers[0].Attributes, PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_STREQ(printers[1].pPrinterName, "KT-21 (copy 1)");
  // Texts lie inside the buffer, after the structures.
  for (const auto& p : printers) {
    EXPECT_GE(reinterpret_cast<BYTE*>(p.pPrinterName), buffer.data() + 2 * sizeof(PRINTER_INFO_2A));
    EXPECT_LT(reinterpret_cast<BYTE*>(p.pPrinterName), buffer.data() + buffer.size());
  }
  // Each level has its own structure and so its own size, hence a size query for each.
  for (DWORD level : {1u, 4u, 5u}) {
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &count));
    std::vector<BYTE> b(needed);
    ASSERT_TRUE(
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, b.data(), needed, &needed, &count))
        << level;
    EXPECT_EQ(count, 2u);
    if (level == 1) {
      EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_1A*>(b.data())[1].pName, "KT-21 (copy 1)");
    } else if (level == 4) {
      EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_4A*>(b.data())[0].pPrinterName, "KT-21");
    } else {
      EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_5A*>(b.data())[0].pPortName, "USB002");
    }
  }
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>("\\\\elsewhere"), 2, nullptr, 0,
                             &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  // There are no network printers to list, and that is an empty success, not an error.
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_NETWORK, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(Spooler, RecordsSurviveARestart) {
  InstallDriver();
  ASSERT_TRUE(AddAndClose("KT-21"));
  ASSERT_TRUE(SetDefaultPrinterA("KT-21"));
  tillkit::registry::ForgetAllHives();  // as a new process would start
  EXPECT_EQ(Names(), std::vector<std::string>{"KT-21"});
  EXPECT_EQ(Default(), "KT-21");
  // The duplicate check has to hold against the reloaded records too.
  EXPECT_EQ(Add("KT-21"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
}

TEST_F(Spooler, DefaultPrinter) {
  EXPECT_EQ(Default(), "<none>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Null asks for some printer to be chosen, and as yet there is none to choose.
  EXPECT_FALSE(SetDefaultPrinterA(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  InstallDriver();
  // B is added before A, so the choice of "A printer" at the end follows the listing and not the
  // order of insertion.
  ASSERT_TRUE(AddAndClose("B printer", "COM3:"));
  ASSERT_TRUE(AddAndClose("A printer", "USB001"));
  EXPECT_FALSE(SetDefaultPrinterA("Missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  ASSERT_TRUE(SetDefaultPrinterA("b PRINTER"));
  EXPECT_EQ(Default(), "B printer");
  // The value is name, "winspool" and port joined by commas, with the name as recorded and not as
  // typed in the request: 9 + 10 + 5 bytes and a null make 25.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
                      "Device"),
            std::string("B printer,winspool,COM3:\0", 25));
  char tiny[4];
  DWORD size = sizeof tiny;
  EXPECT_FALSE(GetDefaultPrinterA(tiny, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The size needed counts the terminating null: 9 + 1.
  EXPECT_EQ(size, 10u);
  ASSERT_TRUE(SetDefaultPrinterA(""));  // keeps the default
  EXPECT_EQ(Default(), "B printer");
  std::vector<BYTE> buffer;
  auto only = Enum(buffer, PRINTER_ENUM_DEFAULT);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_STREQ(only[0].pPrinterName, "B printer");
  // Removing the default printer leaves none; an empty request then takes the first printer.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("B PRINTER"), &h, nullptr));
  ASSERT_TRUE(DeletePrinterA(h));
  // The handle is still open but its printer is gone, so the error is about the printer, and
  // closing the handle afterwards must still succeed.
  EXPECT_FALSE(DeletePrinter(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  ASSERT_TRUE(ClosePrinter(h));
  EXPECT_EQ(Default(), "<none>");
  ASSERT_TRUE(SetDefaultPrinterA(nullptr));
  EXPECT_EQ(Default(), "A printer");
}

TEST_F(Spooler, OpenGetSetAndDelete) {
  InstallDriver();
  ASSERT_TRUE(AddAndClose("KT-21"));
  ASSERT_TRUE(SetDefaultPrinterA("KT-21"));
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("KT-22"), &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("kt-21"), &h, nullptr));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterA(h, 2, nullptr, 0, &needed));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterA(h, 2, buffer.data(), needed, &needed));
  // A shallow copy: its strings still lie in buffer, which has to outlive the SetPrinterA calls
  // below.
  PRINTER_INFO_2A info = *reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
  EXPECT_STREQ(info.pPrinterName, "KT-21");
  info.pPortName = const_cast<LPSTR>("USB003");
  ASSERT_TRUE(SetPrinterA(h, 2, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
  // The port is part of the default printer's entry, so changing it on the printer has to rewrite
  // the entry as well: 5 + 10 + 6 bytes and a null make 22.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows",
                      "Device"),
            std::string("KT-21,winspool,USB003\0", 22));
  info.pPortName = const_cast<LPSTR>("LPT9:");
  EXPECT_FALSE(SetPrinterA(h, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  // The new port is valid and the new name is not allowed. The request has to fail as a whole, so
  // the listing below must still show USB003.
  info.pPortName = const_cast<LPSTR>("COM2:");
  info.pPrinterName = const_cast<LPSTR>("Renamed");
  EXPECT_FALSE(SetPrinterA(h, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  std::vector<BYTE> listing;
  auto printers = Enum(listing);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_STREQ(printers[0].pPortName, "USB003");
  // At level 0 there is no structure to pass, and the last argument carries the command.
  ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  EXPECT_EQ(Enum(listing)[0].Status, PRINTER_STATUS_PAUSED);
  // The driver of the printer, with its files in the store.
  EXPECT_FALSE(GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &needed));
  std::vector<BYTE> driver(needed);
  ASSERT_TRUE(GetPrinterDriverA(h, nullptr, 3, driver.data(), needed, &needed));
  const auto* d = reinterpret_cast<DRIVER_INFO_3A*>(driver.data());
  EXPECT_STREQ(d->pName, "KT-21");
  EXPECT_TRUE(fs::exists(d->pDataFile)) << d->pDataFile;
  // A list of names read as a plain string ends at its first null, so this checks the first
  // dependent file.
  EXPECT_TRUE(fs::exists(d->pDependentFiles)) << d->pDependentFiles;
  ASSERT_TRUE(DeletePrinter(h));
  ASSERT_TRUE(ClosePrinter(h));
  EXPECT_TRUE(Names().empty());
  // The whole key goes, not just its values.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kPrint + "\\Printers\\KT-21", "Name"), "<no key>");
}

// A driver record edited to name files outside the driver store: the names lose their folders.
TEST_F(Spooler, DriverFilesReadBackLieInTheStore) {
  InstallDriver();
  ASSERT_TRUE(AddAndClose("KT-21"));
  const std::string key = kPrint + "\\Environments\\Windows x64\\Drivers\\Version-3\\KT-21";
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  // Backslashes here and slashes in the next line: both must count as separators.
  const char data_file[] = "..\\..\\..\\..\\..\\..\\etc\\KT21.GPD";
  // The entry ".." has no file name left once its folder is taken away and must drop out. In the
  // last name 0x5C is the second byte of a character, so cutting there would split it.
  const char dependent[] = "../../../UNIRES.DLL\0..\0\x81\x5C.GPD\0\0";  // 乗.GPD: GBK 81 5C
  ASSERT_EQ(RegSetValueExA(h, "Data File", 0, REG_SZ, reinterpret_cast<const BYTE*>(data_file),
                           sizeof data_file),
            ERROR_SUCCESS);
  // The literal already ends in two nulls, one for the last name and one for the list, so the null
  // that the language adds is left out.
  ASSERT_EQ(RegSetValueExA(h, "Dependent Files", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(dependent), sizeof dependent - 1),
            ERROR_SUCCESS);
  RegCloseKey(h);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("KT-21"), &printer, nullptr));
  DWORD needed = 0;
  GetPrinterDriverA(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterDriverA(printer, nullptr, 3, buffer.data(), needed, &needed));
  ClosePrinter(printer);
  const auto* d = reinterpret_cast<DRIVER_INFO_3A*>(buffer.data());
  const std::string store = DriverDirectory("Windows x64") + "/3/";
  EXPECT_EQ(std::string(d->pDataFile), store + "KT21.GPD");
  std::vector<std::string> files;
  // Steps from name to name, past each terminating null, until the empty name that ends the list.
  for (const char* f = d->pDependentFiles; *f; f += std::strlen(f) + 1) files.emplace_back(f);
  EXPECT_EQ(files, (std::vector<std::string>{store + "UNIRES.DLL", store + "\x81\x5C.GPD"}));
}

TEST_F(Spooler, PrinterKeyCutShortIsNoPrinter) {
  InstallDriver();
  HKEY h = nullptr;
  // Makes the key by hand with a port and nothing else, as if adding the printer had stopped
  // midway.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kPrint + "\\Printers\\KT-21").c_str(), 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(h, "Port", 0, REG_SZ, reinterpret_cast<const BYTE*>("LPT1:"), 6);
  RegCloseKey(h);
  EXPECT_TRUE(Names().empty());
  // The remnant must not count as an existing printer either: adding under the same name succeeds
  // and completes the key.
  ASSERT_TRUE(AddAndClose("KT-21", "COM1:"));
  EXPECT_EQ(Names(), std::vector<std::string>{"KT-21"});
}

TEST_F(Spooler, ProcessesSharingThePrefixAddAPrinterOnce) {
  InstallDriver();
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child ends through _exit, so the fixture is not destroyed in it and the prefix stays
      // for its siblings. Its exit status tells the outcome: 0 for added, 1 for already there, 2
      // for another error.
      HANDLE h = Add("Shared");
      ::_exit(h ? 0 : (GetLastError() == static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS) ? 1 : 2));
    }
    children.push_back(pid);
  }
  int added = 0, refused = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) ++added;
    if (WEXITSTATUS(status) == 1) ++refused;
  }
  // One and three account for all four children, so an exit status of 2 would show up here as a
  // missing count.
  EXPECT_EQ(added, 1);
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(Names(), std::vector<std::string>{"Shared"});
}

}  // namespace
