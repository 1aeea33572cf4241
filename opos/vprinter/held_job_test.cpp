// SPDX-License-Identifier: Apache-2.0
// The served printer while it cannot print: status requests are answered at once from its condition,
// what arrives is held, and printed whole, once, when the operator clears the fault. Jobs side by side
// are one printer's: they are all held by one fault and see one cash drawer.
#include "opos/vprinter/line_reader.h"
#include "opos/vprinter/print_server.h"
#include "opos/vprinter/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace vprinter {
namespace {

using test::ConnectTo;

int PngCount(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    n += e.path().extension() == ".png";
  return n;
}

std::string Answer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c;
  if (::poll(&p, 1, 2000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return "";
  return std::string(1, c);
}

TEST(HeldJob, PrintsOnceTheFaultIsCleared) {
  test::TempDir dir;
  PrintServer server(dir.path().string(), PrinterOptions{});
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1", 0, error)) << error;
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Serve(stop); });

  for (const char* fault : {"paper out", "cover open", "offline"}) {
    SCOPED_TRACE(fault);
    server.state().HandleLine("normal");
    server.state().HandleLine(fault);
    const int fd = ConnectTo(server.port());
    ASSERT_GE(fd, 0);
    const std::string job =
        std::string("held ") + fault + std::string("\n\x1dV\x00\x10\x04\x01", 7);
    ASSERT_EQ(::send(fd, job.data(), job.size(), MSG_NOSIGNAL), ssize_t(job.size()));
    EXPECT_EQ(Answer(fd), "\x1a") << "off line, answered though the job waits";
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto pages = [&] {
      int n = 0;
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        n += e.path().extension() == ".png";
      return n;
    };
    const int before = pages();
    server.state().HandleLine("normal");
    for (int i = 0; i < 200 && pages() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pages(), before + 1) << "printed once cleared";
  }
  stop = true;
  serving.join();
  std::string printed;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().extension() == ".bin") printed += test::ReadFile(e.path().string());
  }
  for (const char* text : {"held paper out\n", "held cover open\n", "held offline\n"}) {
    EXPECT_NE(printed.find(text), std::string::npos) << text;
    EXPECT_EQ(printed.find(text), printed.rfind(text)) << text << " once";
  }
}

// Every worker holds a job while the paper is out; the senders go silent and their connections end at
// the idle timeout; the paper comes back and every held job prints once. Then a kick on one connection
// opens the drawer that a status request on another connection sees.
TEST(HeldJob, JobsSideBySideShareOneConditionAndOneDrawer) {
  test::TempDir dir;
  PrintServer server(dir.path().string(), PrinterOptions{});
  server.set_idle_timeout(std::chrono::milliseconds(300));
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1", 0, error)) << error;
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Serve(stop); });

  server.state().HandleLine("paper out");
  std::vector<int> senders;
  for (int i = 0; i < PrintServer::kWorkers; ++i) {
    senders.push_back(ConnectTo(server.port()));
    ASSERT_GE(senders.back(), 0);
    const std::string job = "side " + std::to_string(i) + std::string("\n\x1dV\x00\x10\x04\x01", 7);
    ASSERT_EQ(::send(senders.back(), job.data(), job.size(), MSG_NOSIGNAL), ssize_t(job.size()));
    EXPECT_EQ(Answer(senders.back()), "\x1a") << "sender " << i;
  }
  std::this_thread::sleep_for(
      std::chrono::milliseconds(600));  // past the idle timeout: the lines ended
  EXPECT_EQ(PngCount(dir.path()), 0) << "nothing prints while the paper is out";
  server.state().HandleLine("paper ok");
  for (int i = 0; i < 300 && PngCount(dir.path()) < PrintServer::kWorkers; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(PngCount(dir.path()), PrintServer::kWorkers);
  for (int fd : senders) ::close(fd);

  const int kicker = ConnectTo(server.port()), poller = ConnectTo(server.port());
  ASSERT_GE(kicker, 0);
  ASSERT_GE(poller, 0);
  const std::string kick("\x1bp\x00\x19\xfa", 5);
  ASSERT_EQ(::send(kicker, kick.data(), kick.size(), MSG_NOSIGNAL), ssize_t(kick.size()));
  std::string seen;
  for (int i = 0; i < 100 && seen != "\x16"; ++i) {
    ASSERT_EQ(::send(poller, "\x10\x04\x01", 3, MSG_NOSIGNAL), 3);
    seen = Answer(poller);
    if (seen != "\x16") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, "\x16") << "the other connection sees the drawer open";
  ::close(kicker);
  ::close(poller);
  stop = true;
  serving.join();
  std::string printed;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().extension() == ".bin") printed += test::ReadFile(e.path().string());
  }
  for (int i = 0; i < PrintServer::kWorkers; ++i) {
    const std::string text = "side " + std::to_string(i) + "\n";
    EXPECT_EQ(printed.find(text), printed.rfind(text)) << text << " once";
    EXPECT_NE(printed.find(text), std::string::npos) << text;
  }
}

// A stopped printer holds a bounded amount: past it the line is not read, so a host that keeps sending
// is held back by the connection instead of filling the printer's memory; nothing is lost.
TEST(HeldJob, AStoppedPrinterHoldsABoundedAmountAndLosesNothing) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  PrinterState state;
  state.HandleLine("paper out");
  std::atomic<bool> stop{false};
  std::atomic<size_t> taken{0};
  std::thread printer([&] {
    PrinterLineReader reader(fds[0], stop, state);
    while (reader.Get() >= 0) ++taken;
  });
  const std::string chunk(std::size_t{64} * 1024, '\x1b');
  const size_t sent_max = 4 * PrinterLineReader::kHeldLimit;
  size_t sent = 0;
  auto last_progress = std::chrono::steady_clock::now();
  while (sent < sent_max &&
         std::chrono::steady_clock::now() - last_progress < std::chrono::milliseconds(500)) {
    const ssize_t n = ::send(fds[1], chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      last_progress = std::chrono::steady_clock::now();
    } else {
      ::usleep(5000);
    }
  }
  EXPECT_LT(sent, sent_max) << "the line went on being read while the printer held its limit";
  EXPECT_EQ(taken.load(), 0u);
  state.HandleLine("paper ok");
  ::fcntl(fds[1], F_SETFL, 0);
  while (sent < sent_max) {
    const ssize_t n =
        ::send(fds[1], chunk.data(), std::min(chunk.size(), sent_max - sent), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += size_t(n);
  }
  ::close(fds[1]);
  printer.join();
  ::close(fds[0]);
  EXPECT_EQ(taken.load(), sent_max);
}

}  // namespace
}  // namespace vprinter
