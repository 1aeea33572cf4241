// SPDX-License-Identifier: Apache-2.0
// The virtual printer as a network printer over real loopback TCP: pages per cut with their raw bytes,
// real-time status answers in the middle of a job, and the program's own start and stop on a signal.
#include "opos/vprinter/escpos_builder.h"
#include "opos/vprinter/png_io.h"
#include "opos/vprinter/print_server.h"
#include "opos/vprinter/test_support.h"
#include "platform/testing/paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>
#include <thread>

namespace vprinter {
namespace {

using test::ConnectTo;

namespace fs = std::filesystem;

void SendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// Reads exactly n bytes from a socket or pipe, or what came within two seconds.
std::string Receive(int fd, size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    char buffer[64];
    const ssize_t r = ::read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r <= 0) break;
    got.append(buffer, size_t(r));
  }
  return got;
}

// Waits until `path` exists (the server writes after the connection closes).
bool Appears(const std::string& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return fs::exists(path);
}

class VprinterServer : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Listen("127.0.0.1", 0, error)) << error;
    thread_ = std::thread([this] { server_.Serve(stop_); });
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  test::TempDir dir_;
  PrintServer server_{dir_.path().string(), PrinterOptions{}};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(VprinterServer, CutsSplitAJobIntoPagesWithTheirBytesAndStatusIsAnsweredAtOnce) {
  const std::string first = EscPosBuilder().Initialize().Line("first page").Cut().str();
  const std::string status = "\x10\x04\x01\x10\x04\x02\x10\x04\x03\x10\x04\x04";
  const std::string second =
      EscPosBuilder().Size(2, 2).Line("second").Bytes({0x1D, 'V', 66, 20}).str();
  const std::string tail = "tail without cut\n";
  const int fd = ConnectTo(server_.port());
  ASSERT_GE(fd, 0);
  SendAll(fd, first + status);
  // Online, cover closed, paper present, no error: only the fixed bits of each answer are set.
  EXPECT_EQ(Receive(fd, 4), "\x12\x12\x12\x12");
  SendAll(fd, second + tail);
  ::close(fd);

  const std::string job = dir_ / "job-0001";
  ASSERT_TRUE(Appears(job + "-page-03.png"));
  EXPECT_EQ(test::ReadFile(job + "-page-01.bin"), first);
  EXPECT_EQ(test::ReadFile(job + "-page-02.bin"), status + second);
  EXPECT_EQ(test::ReadFile(job + "-page-03.bin"), tail);
  std::string error;
  for (const char* page : {"-page-01.png", "-page-02.png", "-page-03.png"}) {
    auto png = ReadPng(job + page, error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->width(), 576);
    EXPECT_FALSE(test::InkBoxOf(*png).empty()) << page;
  }
  // The second page: a 48-dot line and the 20 dots fed before the cut.
  EXPECT_EQ(ReadPng(job + "-page-02.png", error)->height(), 48 + 20);
  EXPECT_FALSE(fs::exists(job + ".txt"));  // nothing to note
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(VprinterServer, JobsAreNumberedOnAndNotesGoBesideThem) {
  test::WriteFile(dir_ / "job-0007-page-01.png", "an earlier job");
  const int fd = ConnectTo(server_.port());
  ASSERT_GE(fd, 0);
  SendAll(fd, std::string("x\x1B\x7F\n", 4));
  ::close(fd);
  ASSERT_TRUE(Appears(dir_ / "job-0008.txt"));
  EXPECT_TRUE(Appears(dir_ / "job-0008-page-01.png"));
  EXPECT_EQ(test::ReadFile(dir_ / "job-0008.txt"), "byte 1: unknown command ESC 0x7F skipped\n");
  EXPECT_EQ(test::ReadFile(dir_ / "job-0007-page-01.png"), "an earlier job");
}

// The first job is numbered above every job the folder holds, read once when the server starts
// printing; names that are not jobs, or numbers too large to be one, are passed over. Each case runs
// two jobs, with a file of a higher number put in the folder between them: the second job follows
// the first all the same.
TEST(vprinterJobNumbers, FollowTheFolderReadOnce) {
  const struct {
    std::vector<std::string> files;
    std::string first, second;
  } cases[] = {
      {{}, "job-0001", "job-0002"},
      {{"job-0007-page-01.png", "job-0003.txt", "job-0005-page-02.bin"}, "job-0008", "job-0009"},
      {{"job-2147483647.txt"}, "job-2147483648", "job-2147483649"},
      {{"job-99999999999999999999999999999.txt", "job-0002.txt"}, "job-0003", "job-0004"},
      {{"job-12abc", "jobs-0040.txt", "job-.txt", "job--5.txt", "job-+6.txt", "notes.txt"},
       "job-0001",
       "job-0002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    test::TempDir dir;
    for (const std::string& name : c.files) test::WriteFile(dir / name, "not this server's");
    PrintServer server(dir.path().string(), PrinterOptions{});
    std::string error;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0, error)) << error;
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.Serve(stop); });
    const auto print = [&](const std::string& job) {
      const int fd = ConnectTo(server.port());
      ASSERT_GE(fd, 0);
      SendAll(fd, EscPosBuilder().Line(job).Cut().str());
      ::close(fd);
      EXPECT_TRUE(Appears(dir / (job + "-page-01.png"))) << job;
    };
    print(c.first);
    test::WriteFile(dir / "job-9000.txt", "put there by hand meanwhile");
    print(c.second);
    stop = true;
    serving.join();
  }
}

TEST_F(VprinterServer, AStatusPollAloneLeavesNoFiles) {
  const int fd = ConnectTo(server_.port());
  ASSERT_GE(fd, 0);
  SendAll(fd, "\x10\x04\x01");
  EXPECT_EQ(Receive(fd, 1), "\x12");
  ::close(fd);
  // A second job right after (job 1, or job 2 when it starts while the poll's job still ends): its
  // page and bytes are all the folder holds, so the poll wrote nothing.
  const int next = ConnectTo(server_.port());
  SendAll(next, "y\n");
  ::close(next);
  const auto printed = [&] {
    return fs::exists(dir_ / "job-0001-page-01.png") || fs::exists(dir_ / "job-0002-page-01.png");
  };
  for (int i = 0; i < 200 && !printed(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(printed());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 2);
}

// Under load: silent connections hold every worker first, then 100 clients connect at once, each
// sends a job of three receipts and closes. Every job is printed, page by page, as it was sent: the
// silent ones end at the idle timeout and hold up no one.
TEST_F(VprinterServer, EveryJobOfManyClientsAtOncePrints) {
  server_.set_idle_timeout(std::chrono::milliseconds(300));
  std::vector<int> silent;
  for (int i = 0; i < PrintServer::kWorkers; ++i) silent.push_back(ConnectTo(server_.port()));
  constexpr int kClients = 100, kPages = 3;
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(ConnectTo(server_.port()));
    ASSERT_GE(clients.back(), 0) << "client " << i;
  }
  std::multiset<std::string> sent;
  for (int i = 0; i < kClients; ++i) {
    std::string job;
    for (int page = 0; page < kPages; ++page) {
      const std::string receipt = EscPosBuilder()
                                      .Line("client " + std::to_string(i))
                                      .Line("receipt " + std::to_string(page))
                                      .Cut()
                                      .str();
      sent.insert(receipt);
      job += receipt;
    }
    SendAll(clients[i], job);
    ::close(clients[i]);
  }
  std::multiset<std::string> printed;
  for (int wait = 0; wait < 600 && printed.size() < sent.size(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    printed.clear();
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().extension() == ".bin") printed.insert(test::ReadFile(entry.path()));
  }
  EXPECT_EQ(printed, sent);
  int jobs = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename();
    if (name.size() > 12 && name.substr(8) == "-page-01.png") ++jobs;
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
  EXPECT_EQ(jobs, kClients);
  for (int fd : silent) ::close(fd);
}

// The installed program: it tells its port, prints a job, and stops cleanly on SIGTERM and SIGINT.
TEST(vprinterServeCommand, ServesOnLoopbackAndStopsOnASignal) {
  const std::string program = tillkit::testing::DistDir() + "/vprinter";
  for (int signal_number : {SIGTERM, SIGINT}) {
    test::TempDir dir;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl(program.c_str(), "vprinter", "serve", "--listen", "127.0.0.1:0", "--out",
              dir.path().c_str(), nullptr);
      _exit(127);
    }
    ::close(out[1]);
    struct KillOnFailure {  // a failed assertion must not leave the server running
      pid_t pid;
      ~KillOnFailure() {
        if (pid > 0) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, nullptr, 0);
        }
      }
    } guard{pid};
    std::string banner;  // "listening on 127.0.0.1:PORT\n"
    for (std::string c;
         banner.find('\n') == std::string::npos && !(c = Receive(out[0], 1)).empty();)
      banner += c;
    ASSERT_EQ(banner.rfind("listening on 127.0.0.1:", 0), 0u) << banner;
    const int port = std::atoi(banner.substr(23).c_str());
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    SendAll(fd, EscPosBuilder().Line("over the network").Cut().str());
    ::close(fd);
    EXPECT_TRUE(Appears(dir / "job-0001-page-01.png"));
    ::kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    guard.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(out[0]);
  }
}

// CPU time (user and system) a process has used so far, in clock ticks (/proc/PID/stat).
long long CpuTicks(pid_t pid) {
  const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // the name may hold spaces
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// The program with only 24 descriptors and 40 clients connected at once: once the descriptors run out
// it refuses further connections instead of going round poll and accept, says so once, and prints
// again once descriptors are free. The CPU time it uses while the clients stay is measured over two
// seconds of waiting; a server that spins uses much of them, one that waits next to nothing.
TEST(vprinterServeCommand, RunningOutOfDescriptorsNeitherSpinsNorFloodsTheLog) {
  const std::string program = tillkit::testing::DistDir() + "/vprinter";
  test::TempDir dir, logs;
  const std::string log = logs.path() / "stderr.txt";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit few{24, 24};
    ::setrlimit(RLIMIT_NOFILE, &few);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::close(err);
    ::execl(program.c_str(), "vprinter", "serve", "--listen", "127.0.0.1:0", "--out",
            dir.path().c_str(), nullptr);
    _exit(127);
  }
  ::close(out[1]);
  struct KillOnFailure {
    pid_t pid;
    ~KillOnFailure() {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } guard{pid};
  std::string banner;
  for (std::string c; banner.find('\n') == std::string::npos && !(c = Receive(out[0], 1)).empty();)
    banner += c;
  ASSERT_EQ(banner.rfind("listening on 127.0.0.1:", 0), 0u) << banner;
  const int port = std::atoi(banner.substr(23).c_str());
  // A job, sent again while the server refuses it (reset: it has no descriptor for it yet).
  const auto print = [&](const std::string& text) {
    const std::string job = EscPosBuilder().Line(text).Cut().str();
    bool printed = false;
    for (int attempt = 0; attempt < 10 && !printed; ++attempt) {
      const int fd = ConnectTo(port);
      if (fd >= 0) {
        (void)::send(fd, job.data(), job.size(), MSG_NOSIGNAL);
        ::close(fd);
      }
      for (int i = 0; i < 40 && !printed; ++i) {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
          printed = printed || (entry.path().extension() == ".bin" &&
                                test::ReadFile(entry.path()).find(text) != std::string::npos);
        }
        if (!printed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    EXPECT_TRUE(printed) << text;
  };
  // A first job loads the fonts while descriptors are free (a job that cannot load them fails).
  print("before the crowd");
  std::vector<int> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(ConnectTo(port));
    ASSERT_GE(clients.back(), 0) << "client " << i;
  }
  // The server has taken every connection it can (or refused it) once the last one is accepted or
  // reset; a little while later it waits, or spins.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long long used = CpuTicks(pid) - before;
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 5) << "CPU ticks used in two seconds of waiting";
  for (int fd : clients) ::close(fd);
  print(
      "after the crowd");  // descriptors free again (once the jobs of the crowd ended): jobs print
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  guard.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ::close(out[0]);
  const std::string said = test::ReadFile(log);
  size_t told = 0;
  for (size_t at = 0; (at = said.find("descriptors", at)) != std::string::npos; at += 11) ++told;
  EXPECT_EQ(told, 1u) << said;
}

}  // namespace
}  // namespace vprinter
