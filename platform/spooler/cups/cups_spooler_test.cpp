// SPDX-License-Identifier: Apache-2.0
// The winspool operations on the CUPS spooler, against a private scheduler.
#include "platform/spooler/cups/cups_spooler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ansi_text.h"
#include "platform/registry.h"
#include "platform/spooler/cups/cups_test_support.h"
#include "platform/spooler/spooler_backend.h"
#include "platform/testing/fake_usb_system.h"
#include "opos/vprinter/render.h"  // the virtual receipt printer reads the device's bytes back

namespace {

using tillkit::testing::CupsSpoolerTest;
using tillkit::testing::ListedPrinter;
using tillkit::testing::PrivateCupsd;
using tillkit::testing::ReadFile;
using tillkit::testing::ScopedEnv;
using tillkit::testing::WriteFile;

// A one-page PDF of 72 mm × 100 mm with a black bar 40 mm wide near its top.
std::string BarPdf() {
  // In points of 1/72 inch: 113 wide is about 40 mm, 30 high about 10.6 mm. The bar covers heights
  // 200 to 230 of a page 283 high, so 53 points stay blank above it.
  const std::string content = "0 0 0 rg 20 200 113 30 re f\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 204 283] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    // The cross-reference table needs the byte position of each object, taken just before the
    // object is appended. The first one is 9, the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Five entries: the free entry 0 that PDF requires, then the four objects. /Size in the trailer
  // has to agree.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes long: ten digits, a space, five digits, a
    // space, n, a space and the line end. Dropping the blank before the line end would break the
    // table.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Runs each test with two drivers registered, so that a test needs to set up just its ports before
// it adds printers.
class CupsSpooler : public CupsSpoolerTest {
 protected:
  void SetUp() override {
    CupsSpoolerTest::SetUp();
    // A skip or fatal failure in the base SetUp ends that function alone and not this one, so it
    // has to be looked for before the drivers are registered.
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterDriver("KT-27C", "KT27C.GPD", "KT27.DLL");
    RegisterDriver("LM440-D", "KT31C.GPD", "KT31.DLL");
  }
};

// Follows one added printer through to CUPS: what AddSettings sent is read back as queue
// attributes, then again as the kit lists it, and last through lpstat as another program sees it.
TEST_F(CupsSpooler, AddedPrinterIsAnEnabledQueueWithTheDescriptionAndThePortsDevice) {
  const std::string device = FilePort("lpt1");
  ASSERT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_SUCCESS)
      << LastErrorText() << cupsd_.Log();
  EXPECT_EQ(QueueAttribute("KT-27C", "device-uri"), "file:" + device);
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-info"), "KT-27C");
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-make-and-model"), "tillkit KT-27C, 80 mm, 203 dpi");
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-state"), "3");  // idle, not stopped
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-is-accepting-jobs"), "true");
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-is-shared"), "false");
  EXPECT_EQ(Printers(), (std::vector<ListedPrinter>{{"KT-27C", "KT-27C", "LPT1:", 0}}));
  // Differs from the existing printer in case alone, and must still be found as the same one.
  EXPECT_EQ(AddPrinter("kt-27c", "KT-27C", "LPT1:"), ERROR_PRINTER_ALREADY_EXISTS);
  // lpstat shows the queue with its device.
  const auto [status, out] = Shell("lpstat -v KT-27C");
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find(device), std::string::npos) << out;
}

// The cases build on each other, since every queue added is taken for the next one. Their order
// therefore decides the suffixes _2 and _3.
TEST_F(CupsSpooler, PrinterNamesCupsRefusesBecomeCleanUniqueQueueNames) {
  FilePort("lpt1");
  // A queue the kit did not make, whose name differs from one the kit would make only in case.
  ASSERT_EQ(Shell("lpadmin -p kt-21_copy_1 -v file:/dev/null -E").first, 0);
  // The printer name is given in GBK, while the queue name expected below is the same text in
  // UTF-8, with the blank turned into an underscore and the parentheses gone.
  const std::string chinese = "KT-21 (\xB8\xB1\xB1\xBE 1)";  // KT-21 (副本 1) in GBK
  struct Case {
    std::string printer;
    std::string queue;
  } cases[] = {
      {"KT-27C", "KT-27C"},
      {"KT-21 (copy 1)", "KT-21_copy_1_2"},  // KT-21_copy_1 is taken, without regard to case
      {"KT-21 copy 1", "KT-21_copy_1_3"},
      {chinese, "KT-21_\xE5\x89\xAF\xE6\x9C\xAC_1"},
      {"#?/'\"", "printer"},
      {std::string(200, 'x'), std::string(127, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    ASSERT_EQ(AddPrinter(c.printer, "KT-27C", "LPT1:"), ERROR_SUCCESS) << LastErrorText();
    EXPECT_TRUE(QueueExists(c.queue));
    EXPECT_EQ(QueueAttribute(c.queue, "printer-info"), tillkit::AnsiToUtf8(c.printer));
  }
  // The byte FF starts no GBK character, so the name does not survive the way to UTF-8 and back,
  // and AddPrinter refuses it before a queue is made.
  EXPECT_EQ(AddPrinter("KT-21 \xFF", "KT-27C", "LPT1:"),
            ERROR_INVALID_PRINTER_NAME);  // no GBK text
  // Every printer comes back under its own name; the other queue under its queue name.
  std::vector<std::string> names;
  for (const ListedPrinter& p : Printers()) names.push_back(p.name);
  // The order is that of strcasecmp. After "KT-21" a blank sorts before the underscore, so the
  // three names with a blank precede kt-21_copy_1; among them "(" comes before "c", and "c" before
  // the first GBK byte, B8.
  std::vector<std::string> expected = {
      "#?/'\"", "KT-21 (copy 1)",     chinese, "KT-21 copy 1", "kt-21_copy_1",
      "KT-27C", std::string(200, 'x')};
  EXPECT_EQ(names, expected);
  // Index 4 is the queue lpadmin made. It has no settings of the kit, so its model stands in as
  // driver and its device URI as port.
  EXPECT_EQ(Printers()[4],
            (ListedPrinter{"kt-21_copy_1", "Local Raw Printer", "file:/dev/null", 0}));
}

TEST_F(CupsSpooler, DefaultPrinterIsTheServerDefaultWithoutAUserDefaultOverridingIt) {
  FilePort("lpt1");
  ASSERT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_SUCCESS);
  ASSERT_EQ(AddPrinter("LM440-D (copy 1)", "LM440-D", "LPT1:"), ERROR_SUCCESS);
  // The user once chose another default with lpoptions.
  WriteFile(cupsd_.home() + "/.cups/lpoptions", "Default KT-27C\nDest KT-27C CutMedia=Job\n");
  // size goes in as the room in the buffer and comes back changed by the call, which is why it is
  // set anew before the next one.
  char name[64] = {};
  DWORD size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size)) << LastErrorText();
  // No server default has been set by the test so far; the name comes from the user's lpoptions.
  EXPECT_STREQ(name, "KT-27C");

  ASSERT_TRUE(SetDefaultPrinterA("LM440-D (copy 1)")) << LastErrorText();
  size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, "LM440-D (copy 1)");
  // With a home directory that does not exist, lpstat finds no lpoptions of the user, so its
  // answer is the server default. It names the queue, where GetDefaultPrinterA names the printer.
  EXPECT_EQ(Shell("env HOME=/nonexistent lpstat -d").second,
            "system default destination: LM440-D_copy_1\n");
  const std::string lpoptions = ReadFile(cupsd_.home() + "/.cups/lpoptions");
  // The Default line must be gone, or it would go on overriding the server default. The file
  // itself is not thrown away, as the next check shows.
  EXPECT_EQ(lpoptions.find("Default"), std::string::npos) << lpoptions;
  EXPECT_NE(lpoptions.find("CutMedia=Job"), std::string::npos)
      << lpoptions;  // the user's options stay
  ASSERT_EQ(Printers(PRINTER_ENUM_DEFAULT).size(), 1u);
  EXPECT_EQ(Printers(PRINTER_ENUM_DEFAULT)[0].name, "LM440-D (copy 1)");

  // A default named in the environment cannot be taken away: the caller learns so.
  ScopedEnv lpdest("LPDEST", "KT-27C");
  // LPDEST names KT-27C, so the default read back after the change is not LM440-D_copy_1 and
  // SetDefaultPrinter reports ERROR_NOT_SUPPORTED.
  EXPECT_FALSE(SetDefaultPrinterA("LM440-D (copy 1)"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_NE(LastErrorText().find("LPDEST"), std::string::npos) << LastErrorText();
  // LPDEST is still set here, but a name without a queue is refused before the default is touched,
  // hence the other code.
  EXPECT_FALSE(SetDefaultPrinterA("KT-99"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// Covers the kinds of device a port can lead to: a regular file gives a file: URI, a device node
// behind an LPT port parallel:, and one behind a COM port serial: with its line settings.
TEST_F(CupsSpooler, PortChangesChangeTheDeviceUri) {
  FilePort("lpt1");
  const std::string lpt2 = FilePort("lpt2");
  LinkPort("lpt3", "/dev/null");  // a device node
  LinkPort("com2", "/dev/null");
  LinkPort("com9", prefix_.dir() + "/unplugged");
  HKEY ports = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports",
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ports, nullptr),
      ERROR_SUCCESS);
  // Windows' form of port settings: baud rate, parity, data bits, stop bits and handshake. In the
  // URI expected below they become baud=19200, parity=even, bits=8 and flow=soft; the single stop
  // bit does not appear there.
  const char settings[] = "19200,e,8,1,x";
  // sizeof counts the closing NUL, as a REG_SZ value should: 13 characters make 14 bytes.
  ASSERT_EQ(RegSetValueExA(ports, "COM2:", 0, REG_SZ, reinterpret_cast<const BYTE*>(settings),
                           sizeof settings),
            ERROR_SUCCESS);
  RegCloseKey(ports);
  ASSERT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_SUCCESS);

  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("KT-27C"), &printer, nullptr));
  struct Case {
    const char* port;
    std::string uri;
    const char* listed;
  } cases[] = {
      {"LPT2:", "file:" + lpt2, "LPT2:"},
      {"lpt3:", "parallel:/dev/null", "LPT3:"},
      {"COM2:", "serial:/dev/null?baud=19200+bits=8+parity=even+flow=soft", "COM2:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    DWORD needed = 0;
    // Called without a buffer to learn the size needed, so its failure is expected and the result
    // is not checked.
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    // Everything but the port stays as it was read, so SetPrinter sees the same driver and sends a
    // new device without attaching the description again.
    info->pPortName = const_cast<LPSTR>(c.port);
    ASSERT_TRUE(SetPrinterA(printer, 2, buffer.data(), 0)) << LastErrorText();
    EXPECT_EQ(QueueAttribute("KT-27C", "device-uri"), c.uri);
    // The port given as lpt3: comes back as LPT3:, because the kit records the known spelling and
    // not the caller's.
    EXPECT_EQ(Printers()[0].port, c.listed);
  }
  // A port that reaches no device is refused, and the queue keeps its device.
  PRINTER_INFO_2A info{};
  info.pPortName = const_cast<LPSTR>("COM9:");
  info.pDriverName = const_cast<LPSTR>("KT-27C");
  info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  // com9 is linked to a path that does not exist. The refusal comes before a request to change the
  // queue is sent, so the device of the last case, COM2:, must still be there afterwards.
  EXPECT_FALSE(SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  EXPECT_NE(LastErrorText().find("Port COM9: opens " + prefix_.dir() +
                                 "/dosdevices/com9, which does not exist"),
            std::string::npos)
      << LastErrorText();
  EXPECT_EQ(QueueAttribute("KT-27C", "device-uri"), cases[2].uri);
  ClosePrinter(printer);
}

// The fake USB system and the fake backend have just serial B2 in common, and the queue must get
// the URI with that serial. A1 is listed first, so taking the first printer of the model would
// fail the test.
TEST_F(CupsSpooler, UsbPortIsThePrinterAsTheUsbBackendOfCupsListsIt) {
  // CUPS's usb backend lists two printers of one model, told apart by serial number, taking a moment
  // as a real one does; it prints what it is given into a file of the test.
  const std::string printed = cupsd_.OutputDir() + "/usb-printed";
  const std::string id = "MFG:Test;CMD:ESC/POS;MDL:Receipt;CLS:PRINTER;";
  // CUPS runs a backend without arguments to list devices and with five or six to print. The sixth
  // is a file to print; when it is missing, cat reads the job from standard input.
  cupsd_.ReplaceBackend(
      "usb",
      "#!/bin/sh\nif [ $# -eq 0 ]; then\n"
      "  echo 'direct usb://Test/Receipt?serial=A1 \"Test Receipt\" \"Test Receipt\" \"" +
          id +
          "\" \"\"'\n"
          "  echo 'direct usb://Test/Receipt?serial=B2 \"Test Receipt\" \"Test Receipt\" \"" +
          id +
          "\" \"\"'\n"
          "  sleep 0.3\n  exit 0\nfi\ncat ${6:-} > " +
          printed + "\n");
  tillkit::testing::FakeUsbSystem usb;
  usb.Add({.port = "1-1", .serial = "B2", .lp = 0});
  usb.Add({.port = "1-2", .serial = "C3", .lp = 1});

  ASSERT_EQ(AddPrinter("KT-27C", "KT-27C", "USB001"), ERROR_SUCCESS)
      << LastErrorText() << cupsd_.Log();
  EXPECT_EQ(QueueAttribute("KT-27C", "device-uri"), "usb://Test/Receipt?serial=B2");
  EXPECT_EQ(Printers()[0].port, "USB001");
  WriteFile(prefix_.dir() + "/bar.pdf", BarPdf());
  ASSERT_EQ(Shell("lp -d KT-27C '" + prefix_.dir() + "/bar.pdf'").first, 0);
  ASSERT_TRUE(WaitForJobs("KT-27C"));
  const std::string bytes = ReadFile(printed);
  // ESC @ resets an ESC/POS printer and GS v 0, looked for next, prints a raster image. Finding
  // both shows that the job went through the kit's filter and did not arrive as PDF.
  EXPECT_EQ(bytes.substr(0, 2), "\x1b@") << cupsd_.Log();
  EXPECT_NE(bytes.find("\x1dv0"), std::string::npos);

  struct Case {
    const char* port;
    const char* note;
  } refused[] = {
      {"USB002", "is the printer on USB002"},  // attached, but CUPS does not list it
      {"USB003", "No USB printer that holds port USB003 is attached now"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.port);
    // The port is made part of the name, so that the add is not refused earlier as a printer that
    // already exists.
    EXPECT_EQ(AddPrinter(std::string("KT-27C ") + c.port, "KT-27C", c.port), ERROR_UNKNOWN_PORT);
    EXPECT_NE(LastErrorText().find(c.note), std::string::npos) << LastErrorText();
  }
}

// Goes beyond the bytes sent: the virtual receipt printer draws them again, so position, height
// and cut can be measured on the paper a user would get.
TEST_F(CupsSpooler, LpPrintsADocumentThroughTheQueueAsEscPosRaster) {
  const std::string device = FilePort("lpt1");
  ASSERT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_SUCCESS);
  WriteFile(prefix_.dir() + "/bar.pdf", BarPdf());
  const auto [status, out] = Shell("lp -d KT-27C '" + prefix_.dir() + "/bar.pdf'");
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(WaitForJobs("KT-27C")) << cupsd_.Log();
  const std::string bytes = ReadFile(device);
  ASSERT_EQ(bytes.substr(0, 2), "\x1b@") << cupsd_.Log();
  EXPECT_NE(bytes.find("\x1dv0"), std::string::npos);
  const auto job = vprinter::RenderBytes(bytes);
  ASSERT_EQ(job.cuts.size(), 1u);  // KT-27C has a cutter, and cuts after each page by default
  // The bar, 30 points high; the page's blank paper was left out but for the 16 dots kept below.
  int first_ink = -1, last_ink = -1;
  // Finds the first and last row with a black dot. One dot is enough to settle a row, so the
  // search leaves it there.
  for (int y = 0; y < job.pages[0].height(); ++y) {
    for (int x = 0; x < job.pages[0].width(); ++x) {
      if (job.pages[0].at(x, y)) {
        if (first_ink < 0) first_ink = y;
        last_ink = y;
        break;
      }
    }
  }
  // 30 points at 203 dots per inch make 30 * 203 / 72 = 84.6 rows; four rows either way allow for
  // rounding.
  EXPECT_NEAR(last_ink - first_ink + 1, 30 * 203 / 72.0, 4);
  // The 53 blank points above the bar must not be fed, so the ink starts in the very first row.
  EXPECT_EQ(first_ink, 0);
  // If the last inked row were 84, the page would be 84 + 1 + 16 + 96 = 197 rows high.
  EXPECT_EQ(job.pages[0].height(), last_ink + 1 + 16 + 96);  // then the feed to the cutter
}

TEST_F(CupsSpooler, StoppedQueueShowsAsPausedUntilResumed) {
  FilePort("lpt1");
  ASSERT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_SUCCESS);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("KT-27C"), &printer, nullptr));
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE)) << LastErrorText();
  EXPECT_EQ(Printers()[0].status, static_cast<DWORD>(PRINTER_STATUS_PAUSED));
  // 5 is the IPP state "stopped", where an idle queue has 3.
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-state"), "5");
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_RESUME)) << LastErrorText();
  EXPECT_EQ(Printers()[0].status, 0u);

  // A device that fails stops the queue, as a printer that went away while CUPS printed does.
  LinkPort("lpt3", "/dev/null");
  PRINTER_INFO_2A info{};
  info.pPortName = const_cast<LPSTR>("LPT3:");
  info.pDriverName = const_cast<LPSTR>("KT-27C");
  info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  // Moves the queue from a file to a device node, because a parallel: URI makes CUPS run the
  // parallel backend, which the test then replaces. A file: URI would not use it.
  ASSERT_TRUE(SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&info), 0)) << LastErrorText();
  // Exit status 4 tells the scheduler to stop the queue, where 1 would stand for a failed job. The
  // script first reads all its input, so the filters before it can finish writing.
  cupsd_.ReplaceBackend("parallel",
                        "#!/bin/sh\n[ $# -eq 0 ] && exit 0\ncat >/dev/null\n"
                        "echo 'ERROR: The printer is not connected.' >&2\nexit 4\n");
  WriteFile(prefix_.dir() + "/bar.pdf", BarPdf());
  ASSERT_EQ(Shell("lp -d KT-27C '" + prefix_.dir() + "/bar.pdf'").first, 0);
  // CUPS prints in the background, so the status is asked for up to 300 times, 100 ms apart: at
  // least 30 seconds before the test gives up.
  for (int i = 0; i < 300 && Printers()[0].status == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Compared for equality, so PRINTER_STATUS_ERROR or another flag beside the pause would fail the
  // test.
  EXPECT_EQ(Printers()[0].status, static_cast<DWORD>(PRINTER_STATUS_PAUSED)) << cupsd_.Log();
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-state"), "5");
  ClosePrinter(printer);
}

// The printer is opened by its own name, but the queue to disappear is KT-21_copy_1, so deletion
// has to translate the one into the other.
TEST_F(CupsSpooler, DeletedPrinterLeavesNoQueue) {
  FilePort("lpt1");
  ASSERT_EQ(AddPrinter("KT-21 (copy 1)", "KT-27C", "LPT1:"), ERROR_SUCCESS);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("KT-21 (copy 1)"), &printer, nullptr));
  ASSERT_TRUE(DeletePrinter(printer)) << LastErrorText();
  // DeletePrinter leaves the handle open; it still has to be closed.
  ClosePrinter(printer);
  EXPECT_FALSE(QueueExists("KT-21_copy_1"));
  EXPECT_TRUE(Printers().empty());
}

TEST_F(CupsSpooler, Lpt1WithoutAnyDeviceIsAQueueWhoseJobsWaitForTheParallelPort) {
  // No dosdevices entry and no device under the device root: a machine without a parallel port. (The
  // device root is one CUPS's backends may look into, as they may into /dev.)
  const std::string dev = cupsd_.OutputDir() + "/dev";
  std::filesystem::create_directories(dev);
  // The scheduler may run its backends as another user, who has to be able to enter the directory
  // whatever the umask of the test is.
  std::filesystem::permissions(dev, std::filesystem::perms(0755));
  ScopedEnv devroot("TILLKIT_DEVROOT", dev.c_str());
  ASSERT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_SUCCESS)
      << LastErrorText() << cupsd_.Log();
  // With no entry for the port, LPT1: falls back to lp0 under the device root, and the queue is
  // made although nothing is there.
  EXPECT_EQ(QueueAttribute("KT-27C", "device-uri"), "parallel:" + dev + "/lp0");
  EXPECT_EQ(QueueAttribute("KT-27C", "printer-is-accepting-jobs"), "true");
  EXPECT_EQ(Printers(), (std::vector<ListedPrinter>{{"KT-27C", "KT-27C", "LPT1:", 0}}));

  // A job waits in the queue while CUPS's parallel backend retries the absent device.
  WriteFile(prefix_.dir() + "/hello.txt", "Hello\n");
  ASSERT_EQ(Shell("lp -d KT-27C '" + prefix_.dir() + "/hello.txt'").first, 0);
  std::string reasons;
  // The backend starts some time after lp returns, so the reasons are read up to 100 times, 100 ms
  // apart, until it reports its attempt to connect.
  for (int i = 0; i < 100 && reasons.find("connecting-to-device") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reasons = QueueAttribute("KT-27C", "printer-state-reasons");
  }
  EXPECT_NE(reasons.find("connecting-to-device"), std::string::npos) << reasons;
  EXPECT_NE(cupsd_.Log().find("Printer not connected; will retry in 30 seconds."),
            std::string::npos);
  tillkit::spooler::JobReport report;
  // false asks for one look at the job. Waiting would take the full minute here, as the device
  // never appears.
  ASSERT_EQ(tillkit::spooler::CurrentSpooler().NewestJob("KT-27C", false, report), ERROR_SUCCESS);
  EXPECT_EQ(
      report.status,
      "not sent: waiting in the CUPS queue KT-27C: CUPS cannot reach the printer's device now and keeps trying");

  // An entry that names a path which is not there stays refused: someone chose that device.
  LinkPort("lpt2", prefix_.dir() + "/unplugged");
  EXPECT_EQ(AddPrinter("Second", "KT-27C", "LPT2:"), ERROR_UNKNOWN_PORT);
}

TEST_F(CupsSpooler,
       PrinterOnADriverWhoseDescriptionCannotBeReadIsRefusedAsTheEmbeddedSpoolerRefusesIt) {
  FilePort("lpt1");
  char directory[1024];
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory),
                                         sizeof directory, &needed));
  // Overwrites the description the fixture registered for LM440-D with little more than a PPD's
  // first line. The driver stays known to the store, so it is the check of the description that
  // must refuse it.
  WriteFile(std::string(directory) + "/3/KT31C.GPD", "*PPD-Adobe: \"4.3\"\n");
  EXPECT_EQ(AddPrinter("LM440-D", "LM440-D", "LPT1:"), ERROR_INVALID_DATA);
  const std::string text = LastErrorText();
  // The text starts with Windows' sentence for the code, and the kit's note follows it.
  EXPECT_EQ(text.rfind("The data is invalid. The printer description ", 0), 0u) << text;
  EXPECT_NE(text.find("KT31C.GPD cannot be read"), std::string::npos) << text;
  // The description is checked before the add request, so not even a short-lived queue should have
  // come about.
  EXPECT_FALSE(QueueExists("LM440-D"));
}

// Starts the private scheduler with a policy that refuses administration, so that listing queues
// works while adding one does not.
class CupsSpoolerWithoutAdministration : public CupsSpoolerTest {
 protected:
  CupsSpoolerWithoutAdministration() : CupsSpoolerTest({.admin_allowed = false}) {}
};

// Driver and port are in order, so the add gets as far as the request to CUPS, and the refusal
// there must arrive as ERROR_ACCESS_DENIED.
TEST_F(CupsSpoolerWithoutAdministration, AddingAPrinterSaysWhoMayAdministerCups) {
  RegisterDriver("KT-27C", "KT27C.GPD", "KT27.DLL");
  FilePort("lpt1");
  EXPECT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_ACCESS_DENIED);
  const std::string text = LastErrorText();
  EXPECT_EQ(text.rfind("Access is denied. CUPS at " + cupsd_.socket() + " does not let user ", 0),
            0u)
      << text;
  // The advice depends on who runs the test: membership of lpadmin helps an ordinary user but
  // would mean nothing to root.
  EXPECT_NE(text.find(::geteuid() == 0 ? "forbid it even to root" : "lpadmin"), std::string::npos)
      << text;
  EXPECT_FALSE(QueueExists("KT-27C"));
}

// Takes one filter away from the private scheduler's own directory, so filters installed on the
// machine are not touched. The base SetUp has to come first, as it provides that directory.
class CupsSpoolerWithoutFilter : public CupsSpoolerTest {
 protected:
  void SetUp() override {
    CupsSpoolerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::remove(cupsd_.dir() + "/bin/filter/rastertotill");
  }
};

// CUPS accepts the queue at first and then names the missing filter among its state reasons. The
// last check proves that CheckFilter took the new queue away again.
TEST_F(CupsSpoolerWithoutFilter, PrinterIsRefusedWithWhereTheFilterBelongs) {
  RegisterDriver("KT-27C", "KT27C.GPD", "KT27.DLL");
  FilePort("lpt1");
  EXPECT_EQ(AddPrinter("KT-27C", "KT-27C", "LPT1:"), ERROR_UNKNOWN_PRINTER_DRIVER);
  EXPECT_NE(LastErrorText().find("/usr/lib/cups/filter"), std::string::npos) << LastErrorText();
  EXPECT_FALSE(QueueExists("KT-27C"));
}

}  // namespace
