// SPDX-License-Identifier: Apache-2.0
// Installations on the embedded spooler of a temporary machine.
#include <gtest/gtest.h>

#include <chrono>

#include "harvo/driver_install/engine_fixture.h"
#include "harvo/driver_install/installer.h"
#include "harvo/driver_install/model_catalogue.h"
#include "platform/error_text.h"
#include "platform/registry.h"
#include "platform/winspool.h"

namespace {

using harvo::testing::EngineFixture;
namespace fs = std::filesystem;

// Registry path of the spooler's records, relative to HKEY_LOCAL_MACHINE, which KeyExists and
// Value open as the root.
const std::string kPrint = "SYSTEM\\CurrentControlSet\\Control\\Print";

// Adds helpers that read results back through the spooler calls and the registry, so the tests
// check what was really recorded and not just what InstallPrinter returned or left in the
// catalogue.
class Install : public EngineFixture {
 protected:
  // Gives one line per local printer, in enumeration order: name, driver, port, print processor,
  // data type and attributes, joined by bars. The strings are copied out because the records point
  // into the local buffer.
  std::vector<std::string> Printers() {
    DWORD needed = 0, count = 0;
    // This sizing call passes no buffer and is expected to fail; what matters is the byte count it
    // leaves in needed.
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    // The extra byte keeps the vector non-empty when there are no printers, so data() is still a
    // real pointer for the second call.
    std::vector<BYTE> buffer(needed + 1);
    EXPECT_TRUE(
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed + 1, &needed, &count));
    std::vector<std::string> lines;
    const auto* p = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      lines.push_back(std::string(p[i].pPrinterName) + "|" + p[i].pDriverName + "|" +
                      p[i].pPortName + "|" + p[i].pPrintProcessor + "|" + p[i].pDatatype + "|" +
                      std::to_string(p[i].Attributes));
    }
    return lines;
  }
  std::string Default() {
    char name[300];
    DWORD size = sizeof name;
    return GetDefaultPrinterA(name, &size) ? name : "<none>";
  }
  bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }
  // Returns the raw bytes of the value, terminating zeros included, which is why expected texts
  // are built with an explicit length. A value longer than 512 bytes comes back as "<no value>".
  std::string Value(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "<no key>";
    char data[512];
    DWORD size = sizeof data;
    const LONG status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
  }
  // InstallPrinter writes the chosen printer name into this object, so a test can read
  // m_printerName after the call. Each call first resets it to the display name of its model.
  ModelCatalogue catalogue_;
};

TEST_F(Install, DriverAndPrinterUnderUniqueNamesAcrossRestarts) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 3, false, "LPT1:"));
  // The installer sleeps 111 ms after registering the driver, again before choosing the name, and
  // again after adding the printer: 3 * 111 = 333. A failed installation would skip some of these.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(333));  // three pauses
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_EQ(catalogue_.m_printerName, "LM440-D");
  EXPECT_EQ(Printers(), std::vector<std::string>{"LM440-D|LM440-D|LPT1:|WinPrint|RAW|64"});
  const std::string driver = kPrint + "\\Environments\\Windows x64\\Drivers\\Version-3\\LM440-D";
  // The length counts the terminator: ten characters of uniDRV.DLL and one zero byte make 11.
  // Without it the string constructor would stop at the zero.
  EXPECT_EQ(Value(driver, "Driver"), std::string("uniDRV.DLL\0", 11));
  EXPECT_EQ(Value(driver, "Data File"), std::string("KT31C.GPD\0", 10));
  // The four names with their zeros take 11 + 13 + 11 + 9 = 44 bytes, and one more zero closes the
  // list, giving 45. DependentFiles passes 48 bytes, but the stored list ends at the first empty
  // string.
  EXPECT_EQ(Value(driver, "Dependent Files"),
            std::string("TTFSUB.GPD\0STDNAMES.GPD\0UNIRES.DLL\0KT31.DLL\0\0", 45));
  // The installer passes a null monitor name, which is stored as an empty string, a single zero
  // byte.
  EXPECT_EQ(Value(driver, "Monitor"), std::string("\0", 1));
  EXPECT_EQ(Value(driver, "Datatype"), std::string("RAW\0", 4));
  // The staged files are removed; the driver store keeps the driver's.
  EXPECT_TRUE(FilesIn(DriverDirectory("x64")).empty());
  EXPECT_EQ(FilesIn(DriverDirectory("x64") + "/3"),
            (std::vector<std::string>{"KT31.DLL", "KT31C.GPD", "STDNAMES.GPD", "TTFSUB.GPD",
                                      "UNIDRV.DLL", "UNIDRV.HLP", "UNIDRVUI.DLL", "UNIRES.DLL"}));
  EXPECT_EQ(Default(), "<none>");

  // A new process: the spooler's records are read anew.
  tillkit::registry::ForgetAllHives();
  ModelCatalogue second;
  ASSERT_TRUE(second.InstallPrinter(0, 3, false, "LPT1:"));
  EXPECT_EQ(second.m_printerName, "LM440-D (copy 1)");
  tillkit::registry::ForgetAllHives();
  ModelCatalogue third;
  ASSERT_TRUE(third.InstallPrinter(0, 3, false, "USB001"));
  // The scan meets LM440-D and tries copy 1, starts over, meets copy 1 at index 1 and tries copy
  // 2, then starts over again and finds no match.
  EXPECT_EQ(third.m_printerName, "LM440-D (copy 2)");
  EXPECT_EQ(Printers(),
            (std::vector<std::string>{"LM440-D|LM440-D|LPT1:|WinPrint|RAW|64",
                                      "LM440-D (copy 1)|LM440-D|LPT1:|WinPrint|RAW|64",
                                      "LM440-D (copy 2)|LM440-D|USB001|WinPrint|RAW|64"}));
  // Every installation starts again from the display name.
  ASSERT_TRUE(third.InstallPrinter(0, 2, false, "LPT2:"));
  EXPECT_EQ(third.m_printerName, "LM220-D");
  // This line comes from the last pass, where index 1 no longer matches. On the pass that did
  // match, the index had already been set to -1 before the trace was written, so it would read
  // i=-1.
  EXPECT_NE(
      Trace().find("name=LM440-D (copy 1),i=1,n=3.temStr=LM440-D (copy 2),userLanguage=1033\r\n"),
      std::string::npos);
}

TEST_F(Install, X64MemberOnAnX64Machine) {
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 0, false, "LPT1:"));
  EXPECT_TRUE(KeyExists(kPrint + "\\Environments\\Windows x64\\Drivers\\Version-3\\KT-21"));
  EXPECT_FALSE(KeyExists(kPrint + "\\Environments\\Windows NT x86"));
  EXPECT_FALSE(FilesIn(DriverDirectory("x64") + "/3").empty());
}

// The four rounds share one spooler, so each adds a printer under a further copy name, while the
// driver is the same one and its store still holds eight files.
TEST_F(Install, X86MemberForEveryOtherArchitecture) {
  for (const char* arch : {"0", "6", "12", "0xFFFF"}) {
    Set("TILLKIT_ARCH", arch);
    ModelCatalogue catalogue;
    ASSERT_TRUE(catalogue.InstallPrinter(0, 0, false, "LPT1:")) << arch;
    EXPECT_TRUE(KeyExists(kPrint + "\\Environments\\Windows NT x86\\Drivers\\Version-3\\KT-21"))
        << arch;
    EXPECT_FALSE(KeyExists(kPrint + "\\Environments\\Windows x64")) << arch;
  }
  EXPECT_EQ(Printers().size(), 4u);
  EXPECT_EQ(FilesIn(DriverDirectory("W32X86") + "/3").size(), 8u);
}

TEST_F(Install, FailedDetectionTakesTheX86Member) {
  // Detection fails on this version text, and the installer ignores that result and goes by the
  // architecture text alone, which is then not "x64".
  Set("TILLKIT_WINVER", "garbage");
  Set("TILLKIT_ARCH", "0");
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 1, false, "COM1:"));
  EXPECT_TRUE(KeyExists(kPrint + "\\Environments\\Windows NT x86\\Drivers\\Version-3\\KT-21C"));
  // On an x64 machine the x86 driver serves no printer: the spooler refuses it, and so the installation.
  Set("TILLKIT_ARCH", "9");
  ModelCatalogue catalogue;
  EXPECT_FALSE(catalogue.InstallPrinter(0, 1, false, "COM2:"));
  // There is one box because the driver itself was registered and AddPrinterA refused the printer.
  // A refused driver would add a second box with the text of kMsgDriverFailed.
  EXPECT_EQ(host_.boxes, std::vector<std::string>{"The printer driver is unknown.\r\n"});
}

// The copy loop carries on after a failure. UNIDRV.HLP is sixth in staging order, so the two GPD
// files behind it are still copied, and the early return leaves all seven in place.
TEST_F(Install, MissingHelpFileFailsAtStagingAndLeavesSevenCopies) {
  fs::remove(program_dir_ + "/Windows x64/UNIDRV.HLP");
  EXPECT_FALSE(catalogue_.InstallPrinter(0, 3, false, "LPT1:"));
  EXPECT_EQ(host_.boxes, std::vector<std::string>{"Malfunction !"});
  EXPECT_EQ(host_.captions, std::vector<std::string>{"harvo"});
  EXPECT_EQ(FilesIn(DriverDirectory("x64")),
            (std::vector<std::string>{"KT31.DLL", "KT31C.GPD", "STDNAMES.GPD", "TTFSUB.GPD",
                                      "UNIDRV.DLL", "UNIDRVUI.DLL", "UNIRES.DLL"}));
  EXPECT_FALSE(KeyExists(kPrint + "\\Environments\\Windows x64\\Drivers\\Version-3\\LM440-D"));
  EXPECT_TRUE(Printers().empty());
}

// The text depends on the system choice: 0 to 2 give the short one, 3 and above the one about
// administrator rights. A missing source file makes each round stop at staging.
TEST_F(Install, StagingTextBySystemChoice) {
  fs::remove(program_dir_ + "/Windows x64/TTFSUB.GPD");
  const std::string long_text = "Malfunction !\nPls try using <Run as administrator>open this App";
  for (int choice = 0; choice <= 5; ++choice) {
    // The host keeps collecting boxes across calls, so each round has to start from an empty list.
    host_.boxes.clear();
    EXPECT_FALSE(catalogue_.InstallPrinter(choice, 0, false, "LPT1:"));
    EXPECT_EQ(host_.boxes, std::vector<std::string>{choice <= 2 ? "Malfunction !" : long_text})
        << choice;
  }
  // The installer asks for the interface language on every call, so the change takes effect
  // without a new catalogue.
  Set("TILLKIT_UILANG", "0x0804");
  host_.boxes.clear();
  EXPECT_FALSE(catalogue_.InstallPrinter(3, 0, false, "LPT1:"));
  EXPECT_EQ(
      host_.boxes,
      std::vector<std::string>{
          "\xB0\xB2\xD7\xB0\xB9\xFD\xB3\xCC\xB7\xA2\xC9\xFA\xB4\xED\xCE\xF3\xA3\xA1\n\xC7\xEB\xB3"
          "\xA2\xCA\xD4<\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC9\xED\xB7\xDD\xD4\xCB\xD0\xD0>\xB0\xB2"
          "\xD7\xB0\xCE\xC4\xBC\xFE\xA1\xA3"});
}

TEST_F(Install, ModelFilesAreStagedFresh) {
  // An old copy of the model's description in the driver directory is replaced by the source's.
  fs::create_directories(DriverDirectory("x64"));
  tillkit::testing::WriteFile(DriverDirectory("x64") + "/kt31c.gpd", "stale");
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 2, false, "LPT1:"));
  // The comparison uses the driver store in folder 3, since the staged copy one level up has been
  // deleted by the time InstallPrinter returns.
  EXPECT_EQ(tillkit::testing::ReadFile(DriverDirectory("x64") + "/3/KT31C.GPD"),
            tillkit::testing::ReadFile(program_dir_ + "/Windows x64/KT31C.GPD"));
}

TEST_F(Install, NoDriverDirectoryCopiesAndDeletesNothing) {
  // A driver directory longer than the 256 bytes the engine offers cannot be had.
  const std::string prefix = prefix_.dir() + "/" + std::string(240, 'p');
  Set("TILLKIT_PREFIX", prefix.c_str());
  EXPECT_FALSE(catalogue_.InstallPrinter(0, 0, false, "LPT1:"));
  EXPECT_EQ(host_.boxes, std::vector<std::string>{"Malfunction !"});
  EXPECT_TRUE(FilesIn(prefix + "/spool/drivers/x64").empty());
  // With an empty directory text the destination would become a path at the root, such as
  // \KT21.DLL, so this checks that the early return came before any copying.
  EXPECT_FALSE(fs::exists("/KT21.DLL"));
  EXPECT_EQ(FilesIn(program_dir_ + "/Windows x64").size(), 16u);
  EXPECT_EQ(Printers().size(), 0u);
}

TEST_F(Install, RefusedDriverShowsTheSystemTextThenEntry9) {
  // A registry that cannot be read refuses the driver's record.
  tillkit::testing::WriteFile(prefix_.dir() + "/registry/HKLM.reg", "this is no hive\n");
  // The hive must be forgotten after the file is overwritten; otherwise records already in memory
  // could be used in place of the damaged file.
  tillkit::registry::ForgetAllHives();
  EXPECT_FALSE(catalogue_.InstallPrinter(0, 4, false, "LPT1:"));
  ASSERT_EQ(host_.boxes.size(), 2u);
  EXPECT_EQ(host_.boxes[0].rfind("The registry is corrupted.", 0), 0u);
  EXPECT_EQ(host_.boxes[1], "Install printer driver failed !");
  // The staged files stay.
  EXPECT_EQ(FilesIn(DriverDirectory("x64")).size(), 8u);
}

TEST_F(Install, APrinterWhoseNameDiffersOnlyInCaseGetsACopyName) {
  // A printer kt-21 (on another driver) blocks the name KT-21 at the spooler: the scan takes the
  // first copy name instead of failing every later installation with "The printer already exists.".
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 1, false, "LPT1:"));
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("kt-21");
  info.pPortName = const_cast<LPSTR>("COM1:");
  info.pDriverName = const_cast<LPSTR>("KT-21C");
  info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
  // Clears the trace of the first installation, so the search below can match only lines written
  // by the next one.
  fs::remove(trace_file_);

  ModelCatalogue catalogue;
  ASSERT_TRUE(catalogue.InstallPrinter(0, 0, true, "LPT1:"))
      << ::testing::PrintToString(host_.boxes);
  EXPECT_EQ(catalogue.m_printerName, "KT-21 (copy 1)");
  // A match sets the index to -1 and raises the counter from 1 to 2 before the trace line is
  // written, hence i=-1 and n=2 next to the newly formed name.
  EXPECT_NE(Trace().find("name=kt-21,i=-1,n=2.temStr=KT-21 (copy 1),userLanguage=1033\r\n"),
            std::string::npos)
      << Trace();
  EXPECT_TRUE(host_.boxes.empty());
  // The default-printer request names the display name, which the spooler finds as kt-21.
  EXPECT_EQ(Default(), "kt-21");
}

// The driver is registered before the port is looked at, so the failure comes from AddPrinterA.
// That path shows the system's text alone and still runs the clean-up loop.
TEST_F(Install, RefusedPrinterFailsTheInstallationWithTheSystemText) {
  EXPECT_FALSE(
      catalogue_.InstallPrinter(0, 1, true, "USB00X"));  // no USB printer found: port unknown
  EXPECT_EQ(host_.boxes, std::vector<std::string>{"The specified port is unknown.\r\n"});
  EXPECT_TRUE(FilesIn(DriverDirectory("x64")).empty());  // staged files removed all the same
  EXPECT_EQ(Default(), "<none>");                        // no default after a failure
}

TEST_F(Install, ChineseTextsAndCopyName) {
  Set("TILLKIT_UILANG", "0x0804");
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 0, false, "LPT1:"));
  // Reusing the catalogue is deliberate: the name restarts from KT-21, so a suffix is not added to
  // an earlier suffix.
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 0, false, "LPT1:"));
  EXPECT_EQ(catalogue_.m_printerName, "KT-21 (\xB8\xB1\xB1\xBE 1)");
  host_.boxes.clear();
  EXPECT_FALSE(catalogue_.InstallPrinter(0, 0, false, "LPT9:"));
  EXPECT_EQ(host_.boxes,
            std::vector<std::string>{
                "\xD6\xB8\xB6\xA8\xB5\xC4\xB6\xCB\xBF\xDA\xCE\xB4\xD6\xAA\xA1\xA3\r\n"});
}

TEST_F(Install, DefaultPrinterRequestNamesTheDisplayName) {
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 3, false, "LPT1:"));
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 2, false, "LPT2:"));
  // Another printer is made the default first, so that the final check can tell a real change from
  // a default that was already LM440-D.
  ASSERT_TRUE(SetDefaultPrinterA("LM220-D"));
  ASSERT_TRUE(catalogue_.InstallPrinter(0, 3, true, "LPT3:"));
  EXPECT_EQ(catalogue_.m_printerName, "LM440-D (copy 1)");
  // The earlier printer of the display name becomes the default, not the one just added.
  EXPECT_EQ(Default(), "LM440-D");
}

}  // namespace
