// SPDX-License-Identifier: Apache-2.0
// The tray icon's look at the print service: the probe of its ports, the printers with their state
// (LDNs of a temporary OPOS store, a kit queue of a CUPS scheduler of the test's own), the menu the
// built program shows, the trust lists' window with the service's own program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/paths.h"
#include "platform/testing/private_cupsd.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"
#include "printd/desktop/tray_menu.h"
#include "printd/desktop/tray_status.h"

namespace printd::desktop {
namespace {

using tillkit::testing::DistDir;
using tillkit::testing::ReadFile;
using tillkit::testing::RunCommandLine;
using tillkit::testing::WriteFile;

// A TCP listener on 127.0.0.1: on `wanted` when it is free, else on a port the system chose.
class Listener {
 public:
  explicit Listener(unsigned short wanted = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(wanted);
    socklen_t size = sizeof address;
    if (wanted != 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0)
      address.sin_port = 0;
    if ((address.sin_port == 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  unsigned short port() const { return port_; }
  // Whether anyone has connected (the connection is taken and closed).
  bool Connected() const {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// A port nobody listens on: one the system gave and took back.
unsigned short ClosedPort() {
  Listener gone;
  const unsigned short port = gone.port();
  gone.Close();
  return port;
}

void EnsureApplication() {
  if (QApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "tray_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

TEST(ServiceProbe, FirstPortWithAListener) {
  const unsigned short closed = ClosedPort();
  Listener first, second;
  EXPECT_EQ(ListeningPort({closed, first.port(), second.port()}), first.port());
  EXPECT_EQ(ListeningPort({closed}), std::nullopt);
  EXPECT_EQ(ListeningPort({}), std::nullopt);
  first.Close();
  EXPECT_EQ(ListeningPort({closed, first.port(), second.port()}), second.port());
}

// The service's program that goes with the tray: its sibling of the same naming, else the installed
// name on PATH; never the build's short name found elsewhere.
TEST(ServiceProgram, BesideThenOnPath) {
  tillkit::testing::TempPrefix temp;
  const std::string dir = temp.dir();
  const auto make = [](const std::string& path, mode_t mode) {
    WriteFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  };
  for (const char* folder : {"/dist", "/usr/bin", "/bare", "/path1", "/path2", "/path3"}) {
    std::filesystem::create_directories(dir + folder);
  }
  make(dir + "/dist/printd", 0755);
  make(dir + "/usr/bin/tillkit-printd", 0755);
  make(dir + "/bare/tillkit-printd", 0644);  // not executable
  make(dir + "/path1/printd", 0755);         // the build's name: not looked for on PATH
  std::filesystem::create_directories(dir + "/path2/tillkit-printd");  // a folder
  make(dir + "/path3/tillkit-printd", 0755);
  const std::string path = dir + "/path1:" + dir + "/path2::" + dir + "/path3";
  const struct {
    std::string own, path, found;
  } cases[] = {
      {dir + "/dist/printd-tray", path, dir + "/dist/printd"},
      {dir + "/usr/bin/tillkit-printd-tray", path, dir + "/usr/bin/tillkit-printd"},
      {dir + "/bare/tillkit-printd-tray", path, dir + "/path3/tillkit-printd"},
      {dir + "/usr/bin/renamed", path, dir + "/path3/tillkit-printd"},
      {dir + "/bare/tillkit-printd-tray", dir + "/path1:" + dir + "/path2", ""},
      {dir + "/bare/tillkit-printd-tray", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindServiceProgram(c.own, c.path), c.found) << c.own << " " << c.path;
}

// The built program's menu on a till with two LDNs and a kit queue whose printer's cover is open.
class TrayMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cupsd_.available()) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_EQ(cupsd_.error(), "");
    const std::string nerolf = "'" + DistDir() + "/nerolf' ";
    ::setenv("TILLKIT_NETPORT", std::to_string(printer_.port()).c_str(), 1);
    for (const char* add : {"add posprinter Front COM1", "add posprinter Kitchen 127.0.0.1"}) {
      const auto run = RunCommandLine(nerolf + add + " 2>&1");
      ASSERT_EQ(run.status, 0) << add << ": " << run.out;
    }
    const std::string device = cupsd_.OutputDir() + "/kt27c";
    WriteFile(device, "");
    // A queue of the kit, as setup makes it: its model's description and the kit's driver option.
    auto run = RunCommandLine("lpadmin -p kt27c -E -v file://" + device +
                              " -m tillkit/KT27C.ppd -o tillkit-driver-default=KT-27C 2>&1");
    ASSERT_EQ(run.status, 0) << run.out << cupsd_.Log();
    run = RunCommandLine("cupsdisable -r 'cover open' kt27c 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
  }
  void TearDown() override { ::unsetenv("TILLKIT_NETPORT"); }

  tillkit::testing::CommandRun Tray(const std::string& args,
                                    const std::string& language = "0x0409") {
    return RunCommandLine("TILLKIT_UILANG=" + language + " '" + DistDir() +
                          "/printd-tray' --port " + std::to_string(ClosedPort()) + " --port " +
                          std::to_string(service_.port()) + " " + args + " 2>&1");
  }

  tillkit::testing::TempPrefix prefix_;
  tillkit::testing::PrivateCupsd cupsd_;
  // Where the service would listen: for the documentation's picture its own first port, when free.
  Listener service_{std::getenv("TILLKIT_PRINTD_PNGS") ? kServicePorts.front()
                                                       : static_cast<unsigned short>(0)};
  Listener printer_;  // the network printer of the LDN Kitchen
};

TEST_F(TrayMenu, ServicePrintersAndTheirState) {
  auto run = Tray("--print-menu");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "tillkit print service: running on ws://localhost:" + std::to_string(service_.port()) +
                "\n-\nPrinters\n"
                "Front (default)\tconfigured on COM1\n"
                "Kitchen\tconfigured on IP_127.0.0.1\n"
                "kt27c\tthe queue is stopped: cover open\n"
                "-\nOpen the log…\nTrusted sites…\nStop the print service\n-\nQuit\n");
  // Looking never reached a printer: the service may hold it at this very moment.
  EXPECT_FALSE(printer_.Connected());

  run = Tray("--print-menu", "0x0804");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "tillkit 打印服务：正在运行（ws://localhost:" + std::to_string(service_.port()) +
                "）\n-\n打印机\n"
                "Front（默认）\t已配置在 COM1\n"
                "Kitchen\t已配置在 IP_127.0.0.1\n"
                "kt27c\t已停止\n"
                "-\n查看日志…\n受信任的网站…\n停止打印服务\n-\n退出\n");

  service_.Close();
  ASSERT_EQ(RunCommandLine("cupsenable kt27c 2>&1").status, 0);
  run = Tray("--print-menu");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("tillkit print service: not running\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("kt27c\tready\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nStart the print service\n"), std::string::npos) << run.out;
}

// The menu drawn for the documentation (TILLKIT_PRINTD_PNGS names the folder; docs/make-printd-pngs.sh).
TEST_F(TrayMenu, ShotOfTheMenu) {
  const char* folder = std::getenv("TILLKIT_PRINTD_PNGS");
  for (const auto& [language, name] : {std::pair{"0x0409", "printd-tray-menu.png"},
                                       std::pair{"0x0804", "printd-tray-menu-zh.png"}}) {
    const std::string png = (folder ? std::string(folder) : prefix_.dir()) + "/" + name;
    const auto run = Tray("--shot-menu '" + png + "'", language);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string bytes = ReadFile(png);
    ASSERT_GT(bytes.size(), 24u);
    ASSERT_EQ(bytes.substr(1, 3), "PNG");
    // IHDR: the whole menu, laid out (a menu grabbed before its layout is a small empty box).
    const auto number = [&](std::size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) |
             (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) |
             static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_GT(number(16), 250) << name;
    EXPECT_GT(number(20), 150) << name;
  }
}

TEST(TrayCommandLine, BadArgumentsExitWithTwo) {
  for (const char* args :
       {"--port", "--port 0", "--port 70000", "--port x", "--shot-menu", "--bogus", "extra"}) {
    const auto run = RunCommandLine("'" + DistDir() + "/printd-tray' " + args + " 2>&1");
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.out.find("usage:"), std::string::npos) << run.out;
  }
  const auto run =
      RunCommandLine("env -u DISPLAY -u WAYLAND_DISPLAY '" + DistDir() + "/printd-tray' 2>&1");
  EXPECT_EQ(run.status, 3) << run.out;
}

// Waits, serving Qt's events, until the window has what its commands printed.
void AwaitLoaded(CommandWindow& window) {
  QElapsedTimer clock;
  clock.start();
  while (window.Busy() && clock.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(window.Busy());
}

// The trust lists' window runs the service's own program on the machine's state.
TEST(TrustWindow, ListsWhatTheServiceTrusts) {
  EnsureApplication();
  tillkit::testing::TempPrefix prefix;
  const std::string printd = DistDir() + "/printd";
  for (const char* change : {"allow https://shop.example", "deny https://ads.example"}) {
    ASSERT_EQ(RunCommandLine("'" + printd + "' " + change + " 2>&1").status, 0) << change;
  }
  const TrayTexts& texts = EnglishTrayTexts();
  CommandWindow window("Trusted sites", TrustCommands(printd, texts), texts.trust_hint, texts,
                       false);
  window.Refresh();
  AwaitLoaded(window);
  EXPECT_EQ(window.Text().toStdString(),
            std::string("Sites allowed and blocked (tillkit-printd list):\n"
                        "allow\thttps://shop.example\n"
                        "deny\thttps://ads.example\n\n"
                        "Trusted certificates (tillkit-printd trust list):\n"
                        "(none)\n\n") +
                texts.trust_hint + "\n");

  // Without the program the window says what is missing, instead of staying empty.
  CommandWindow missing("Trusted sites", TrustCommands("", texts), "", texts, false);
  missing.Refresh();
  AwaitLoaded(missing);
  EXPECT_NE(missing.Text().indexOf("tillkit-printd was not found beside this program nor on PATH"),
            -1)
      << missing.Text().toStdString();
  const std::string bare = prefix.dir() + "/not-a-program";
  WriteFile(bare, "");
  CommandWindow failing("Trusted sites", TrustCommands(bare, texts), "", texts, false);
  failing.Refresh();
  AwaitLoaded(failing);
  EXPECT_NE(failing.Text().indexOf(QString::fromStdString(bare + " could not be run: ")), -1)
      << failing.Text().toStdString();
}

}  // namespace
}  // namespace printd::desktop
