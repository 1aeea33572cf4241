// SPDX-License-Identifier: Apache-2.0
// The transports on real parts: FIFOs and files as devices, loopback TCP printers, and a
// pseudo-terminal pair as a serial line. Failures become results; nothing hangs or dies of SIGPIPE.
#include "opos/transport/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "opos/transport/serial_line.h"
#include "platform/dos_devices.h"
#include "platform/testing/temp_prefix.h"

namespace opos::transport {
namespace {

using tillkit::testing::ReadFile;

class Transports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tillkit::DosDevicesDir());
    ::setenv("TILLKIT_DEVROOT", (prefix_.dir() + "/dev").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TILLKIT_DEVROOT");
    ::unsetenv("TILLKIT_NETPORT");
  }
  // Makes dosdevices/name a link to target.
  void Link(const std::string& name, const std::string& target) {
    std::filesystem::create_symlink(target, tillkit::DosDevicesDir() + "/" + name);
  }
  Status Open(const std::string& port, std::unique_ptr<Transport>& out, int timeout_ms = 300,
              int baud = 4, int parity = 0) {
    detail_.clear();
    return OpenTransport({port, baud, parity, timeout_ms}, out, detail_);
  }
  tillkit::testing::TempPrefix prefix_;
  std::string detail_;
};

TEST_F(Transports, FifoWithAndWithoutItsReader) {
  const std::string fifo = prefix_.dir() + "/printer.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Link("lpt1", fifo);
  std::unique_ptr<Transport> t;
  EXPECT_EQ(Open("LPT1", t).code, OPOS_E_NOHARDWARE);
  EXPECT_NE(detail_.find("no program reads this FIFO"), std::string::npos) << detail_;

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(Open("LPT1", t).ok()) << detail_;
  EXPECT_FALSE(t->TwoWay());
  ASSERT_TRUE(t->Write(std::string("\x1b@hello\n", 8)).ok());
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_EQ(std::string(got, 8), std::string("\x1b@hello\n", 8));

  // A reader that stops reading: the write runs out of time with the pipe full.
  const Status full = t->Write(std::string(1 << 20, 'x'));
  EXPECT_EQ(full.code, OPOS_E_TIMEOUT);
  EXPECT_NE(t->LastError().find("took no data"), std::string::npos) << t->LastError();
  // A reader that went away: the write fails, the process lives on.
  ::close(reader);
  EXPECT_EQ(t->Write("more").code, OPOS_E_OFFLINE);
}

TEST_F(Transports, FilesCollectWhatIsPrintedAndLinksToNothingStayNothing) {
  const std::string file = prefix_.dir() + "/paper.bin";
  tillkit::testing::WriteFile(file, "before;");
  Link("lpt2", file);
  std::unique_ptr<Transport> t;
  ASSERT_TRUE(Open("LPT2", t).ok()) << detail_;
  ASSERT_TRUE(t->Write("after").ok());
  t.reset();
  EXPECT_EQ(ReadFile(file), "before;after");

  const std::string unplugged = prefix_.dir() + "/dev/ttyUSB7";
  Link("com7", unplugged);
  EXPECT_EQ(Open("COM7", t).code, OPOS_E_NOHARDWARE);
  EXPECT_FALSE(std::filesystem::exists(unplugged))
      << "a link to an unplugged device must not become a file";
  EXPECT_EQ(Open("COM3", t).code,
            OPOS_E_NOHARDWARE);  // default mapping: no ttyS2 in the test's /dev
  EXPECT_NE(detail_.find("/dev/ttyS2"), std::string::npos) << detail_;
  EXPECT_EQ(Open("PRN", t).code, OPOS_E_NOHARDWARE);
  EXPECT_EQ(t, nullptr);
}

// A loopback listener on a free port, which TILLKIT_NETPORT names.
class Listener {
 public:
  explicit Listener(int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, backlog);
    ::setenv("TILLKIT_NETPORT", std::to_string(port_).c_str(), 1);
  }
  ~Listener() { ::close(fd_); }
  int Accept() { return ::accept(fd_, nullptr, nullptr); }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
};

TEST_F(Transports, TcpPrinterOnLoopback) {
  Listener printer;
  std::unique_ptr<Transport> t;
  ASSERT_TRUE(Open("IP_127.0.0.1", t).ok()) << detail_;
  EXPECT_TRUE(t->TwoWay());
  EXPECT_EQ(t->Name(), "127.0.0.1:" + std::to_string(printer.port()));
  const int peer = printer.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(t->Write(std::string("\x10\x04\x01", 3)).ok());
  char query[3];
  ASSERT_EQ(::recv(peer, query, 3, MSG_WAITALL), 3);
  std::string answer;
  ASSERT_TRUE(t->Read(answer, 1, 300).ok());
  EXPECT_EQ(answer, "") << "nothing answered yet";
  ASSERT_EQ(::send(peer, "\x12", 1, 0), 1);
  ASSERT_TRUE(t->Read(answer, 1, 1000).ok());
  EXPECT_EQ(answer, "\x12");

  // The printer hangs up: reads and then writes report it, without SIGPIPE.
  ::close(peer);
  answer.clear();
  EXPECT_EQ(t->Read(answer, 1, 1000).code, OPOS_E_OFFLINE);
  Status s;
  for (int i = 0; i < 100 && s.ok(); ++i) s = t->Write(std::string(4096, 'x'));
  EXPECT_EQ(s.code, OPOS_E_OFFLINE);
}

TEST_F(Transports, TcpFailuresAreResults) {
  std::unique_ptr<Transport> t;
  {
    Listener gone;  // a port nobody listens on once it closes
  }
  EXPECT_EQ(Open("IP_127.0.0.1", t).code, OPOS_E_NOHARDWARE);
  EXPECT_NE(detail_.find("refused"), std::string::npos) << detail_;
  EXPECT_EQ(Open("IP_127.0.0", t).code, OPOS_E_NOHARDWARE);
  ::setenv("TILLKIT_NETPORT", "91OO", 1);
  EXPECT_EQ(Open("IP_127.0.0.1", t).code, OPOS_E_NOHARDWARE);
  EXPECT_NE(detail_.find("TILLKIT_NETPORT"), std::string::npos) << detail_;
}

TEST_F(Transports, TcpConnectGivesUpAtTheTimeOut) {
  // A listener that accepts nobody: once its queue is full, further connections wait unanswered.
  Listener busy(0);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(busy.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Not waited for: the connection sits in the listener's queue, or waits unanswered once it is full.
    static_cast<void>(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    queued.push_back(fd);
  }
  std::unique_ptr<Transport> t;
  EXPECT_EQ(Open("IP_127.0.0.1", t, 200).code, OPOS_E_NOHARDWARE);
  EXPECT_EQ(detail_, "no answer from 127.0.0.1:" + std::to_string(busy.port()) + " within 0.2 s");
  for (int fd : queued) ::close(fd);
}

// A pseudo-terminal pair: the transport gets the terminal side, the test plays the printer.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    terminal_ = ::ptsname(master_);
  }
  ~PseudoTerminal() { ::close(master_); }
  int master() const { return master_; }
  const std::string& terminal() const { return terminal_; }

 private:
  int master_ = -1;
  std::string terminal_;
};

// The pseudo-terminal keeps what the line is set to, except that its driver always clears PARENB
// (it has no parity to generate): the parity shows in PARODD and in input parity checking (INPCK),
// and PARENB is checked on the settings the transport asks for.
TEST_F(Transports, SerialLineTakesEveryRateAndParity) {
  PseudoTerminal pty;
  Link("com1", pty.terminal());
  const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (int baud = 0; baud < 8; ++baud) {
    for (int parity = 0; parity < 3; ++parity) {
      std::unique_ptr<Transport> t;
      ASSERT_TRUE(Open("COM1", t, 300, baud, parity).ok()) << detail_;
      EXPECT_TRUE(t->TwoWay());
      const int look = ::open(pty.terminal().c_str(), O_RDWR | O_NOCTTY);
      termios line{};
      ASSERT_EQ(::tcgetattr(look, &line), 0);
      ::close(look);
      const std::string where = std::to_string(rates[baud]) + " parity " + std::to_string(parity);
      EXPECT_EQ(::cfgetospeed(&line), SpeedOf(rates[baud])) << where;
      EXPECT_EQ(::cfgetispeed(&line), SpeedOf(rates[baud])) << where;
      EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << where;
      EXPECT_EQ(line.c_cflag & CSTOPB, 0u) << where << ": one stop bit";
      EXPECT_EQ((line.c_cflag & PARODD) != 0, parity == 2) << where;
      EXPECT_EQ((line.c_iflag & INPCK) != 0, parity != 0) << where;
      const termios asked = SerialTermios(termios{}, *SerialLineFromPositions(baud, parity));
      EXPECT_EQ((asked.c_cflag & PARENB) != 0, parity != 0) << where;
      EXPECT_EQ((asked.c_cflag & PARODD) != 0, parity == 2) << where;
      EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u) << where << ": raw bytes";
      EXPECT_EQ(line.c_oflag & OPOST, 0u) << where << ": no output processing";
    }
  }
}

TEST_F(Transports, SerialLineCarriesBytesBothWays) {
  PseudoTerminal pty;
  Link("com2", pty.terminal());
  std::unique_ptr<Transport> t;
  ASSERT_TRUE(Open("COM2", t, 500, 3, 1).ok()) << detail_;
  ASSERT_TRUE(t->Write(std::string("\x10\x04\x01\n\r", 5)).ok());
  char got[8] = {};
  ASSERT_EQ(::read(pty.master(), got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), std::string("\x10\x04\x01\n\r", 5)) << "no LF to CR LF";
  ASSERT_EQ(::write(pty.master(), "\x12", 1), 1);
  std::string answer;
  ASSERT_TRUE(t->Read(answer, 1, 500).ok());
  EXPECT_EQ(answer, "\x12");
  // Positions outside the rate or parity list set up no line.
  EXPECT_EQ(Open("COM2", t, 300, 8, 0).code, OPOS_E_NOHARDWARE);
  EXPECT_NE(detail_.find("BaudRate (8)"), std::string::npos) << detail_;
  EXPECT_EQ(Open("COM2", t, 300, -1, -1).code, OPOS_E_NOHARDWARE);
}

}  // namespace
}  // namespace opos::transport
