// SPDX-License-Identifier: Apache-2.0
// A CUPS scheduler of a test's own: cupsd started as a child process, with its configuration, state,
// logs and socket in a temporary folder, file: device URIs allowed (FileDevice Yes), the built
// rastertotill and texttotill filters beside the machine's filters in its own ServerBin, and the kit's
// printer descriptions in the model folder of its own DataDir. While it lives, the test
// process talks to it (CUPS_SERVER is its socket), uses the CUPS spooler (TILLKIT_SPOOLER=cups),
// and keeps its lpoptions and client.conf in a folder of the test process (HOME, CUPS_SERVERROOT),
// never the machine's. (libcups reads HOME and CUPS_SERVERROOT once per process, so that folder is one
// for the whole process, emptied for each scheduler.)
// The scheduler is stopped when the object goes; the kernel kills it should the test process die
// first (PR_SET_PDEATHSIG), so no cupsd outlives a test.
//
// cupsd runs filters as an unprivileged user: as root it is told to use lp, and the folders the
// filters need are open to lp. When cupsd is not installed, available() is false (a test skips);
// when it is installed but does not answer, error() says why (a test fails).
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_prefix.h"

namespace tillkit::testing {

struct PrivateCupsdOptions {
  bool admin_allowed = true;  // false: the scheduler refuses every administration request
};

class PrivateCupsd {
 public:
  using Options = PrivateCupsdOptions;

  explicit PrivateCupsd(Options options = {}) : options_(options) {
    if (cupsd_.empty()) return;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tillkit-cupsd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      error_ = "cannot make a folder for cupsd";
      return;
    }
    dir_ = pattern;
    Configure();
    Start();
    if (error_.empty()) {
      env_.push_back(std::make_unique<ScopedEnv>("CUPS_SERVER", socket().c_str()));
      env_.push_back(std::make_unique<ScopedEnv>("CUPS_SERVERROOT", client().c_str()));
      env_.push_back(std::make_unique<ScopedEnv>("HOME", home().c_str()));
      env_.push_back(std::make_unique<ScopedEnv>("TILLKIT_SPOOLER", "cups"));
      env_.push_back(std::make_unique<ScopedEnv>("LPDEST", nullptr));
      env_.push_back(std::make_unique<ScopedEnv>("PRINTER", nullptr));
    }
  }

  ~PrivateCupsd() {
    env_.clear();
    Stop();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  bool available() const { return !cupsd_.empty(); }
  // Empty when the scheduler answers.
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  std::string socket() const { return dir_ + "/cups.sock"; }
  // The scheduler's log, for messages of failed tests.
  std::string Log() const { return ReadFile(dir_ + "/log/error_log"); }
  // The user's home folder and the client's settings folder while the scheduler runs.
  static std::string home() { return ProcessFolder() + "/home"; }
  static std::string client() { return ProcessFolder() + "/client"; }
  // A folder the scheduler may write to, for file devices.
  std::string OutputDir() const { return dir_ + "/out"; }

  // Puts a shell script in place of one of the scheduler's backends (a device that fails).
  void ReplaceBackend(const std::string& scheme, const std::string& script) {
    const std::string path = dir_ + "/bin/backend/" + scheme;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    WriteFile(path, script);
    ::chmod(path.c_str(), 0755);
  }

  // Stops the scheduler now (a test of a scheduler that went away).
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // A temporary folder for the life of the process, removed at its end.
  static const std::string& ProcessFolder() {
    static const std::string folder = [] {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "tillkit-cups-client-XXXXXX").string();
      std::string made = ::mkdtemp(pattern.data()) ? pattern : std::string("/nonexistent");
      static std::string removed_at_exit;
      removed_at_exit = made;
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removed_at_exit, ignored);
      });
      return made;
    }();
    return folder;
  }

  static std::string FindCupsd() {
    for (const char* path : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"}) {
      if (::access(path, X_OK) == 0) return path;
    }
    return {};
  }

  // Links every entry of a folder of the machine into one of ours. A scheduler that does not run as
  // root cannot run programs only root may run (the serial backend): it gets copies it may run.
  static void LinkEach(const std::string& from, const std::string& to) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
      const auto target = std::filesystem::path(to) / entry.path().filename();
      if (::geteuid() != 0 && ::access(entry.path().c_str(), X_OK) != 0 &&
          ::access(entry.path().c_str(), R_OK) == 0) {
        std::filesystem::copy_file(entry.path(), target, ec);
        ::chmod(target.c_str(), 0755);
      } else {
        std::filesystem::create_symlink(entry.path(), target, ec);
      }
    }
  }

  void Configure() {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    for (const char* sub :
         {"root", "state", "cache", "spool", "tmp", "log", "bin/filter", "bin/backend", "out"}) {
      fs::create_directories(dir_ + "/" + sub);
    }
    std::error_code ignored;
    for (const std::string& folder : {home(), client()}) {
      fs::remove_all(folder, ignored);
      fs::create_directories(folder, ignored);
    }
    // The filters run as lp: they pass through the folder, and write their temporary files in tmp.
    ::chmod(dir_.c_str(), 0755);
    ::chmod((dir_ + "/bin").c_str(), 0755);
    ::chmod((dir_ + "/bin/filter").c_str(), 0755);
    ::chmod((dir_ + "/bin/backend").c_str(), 0755);
    ::chmod((dir_ + "/out").c_str(), 01777);  // backends write there as lp
    if (const group* lp = root ? ::getgrnam("lp") : nullptr) {
      if (::chown((dir_ + "/tmp").c_str(), 0, lp->gr_gid) == 0)
        ::chmod((dir_ + "/tmp").c_str(), 01770);
    }
    LinkEach("/usr/lib/cups/filter", dir_ + "/bin/filter");
    LinkEach("/usr/lib/cups/backend", dir_ + "/bin/backend");
    std::error_code ec;
    fs::create_symlink("/usr/lib/cups/daemon", dir_ + "/bin/daemon", ec);
    // The filter just built, in place of one the machine may have installed; a copy, not a link:
    // cupsd checks that a filter and its folder belong to root.
    for (const char* filter : {"rastertotill", "texttotill"}) {
      const std::string target = dir_ + "/bin/filter/" + filter;
      fs::remove(target, ec);
      fs::copy_file(DistDir() + "/" + filter, target, ec);
      ::chmod(target.c_str(), 0755);
    }
    // Its own DataDir: the machine's, but for a model folder that holds the kit's descriptions, as
    // setup installs them, so that the scheduler lists them (lpinfo -m) and makes queues of them
    // (lpadmin -m tillkit/KT27C.ppd).
    fs::create_directories(dir_ + "/data/model/tillkit");
    ::chmod((dir_ + "/data").c_str(), 0755);
    for (const auto& entry : fs::directory_iterator("/usr/share/cups", ec)) {
      if (entry.path().filename() != "model")
        fs::create_symlink(entry.path(), fs::path(dir_ + "/data") / entry.path().filename(), ec);
    }
    for (const auto& entry : fs::directory_iterator(DistDir() + "/Windows x64", ec)) {
      const std::string name = entry.path().stem().string();
      if (entry.path().extension() == ".GPD" && name.rfind("KT", 0) == 0) {
        fs::copy_file(entry.path(), dir_ + "/data/model/tillkit/" + name + ".ppd", ec);
      }
    }

    std::string conf = "Listen " + socket() +
                       "\nBrowsing Off\nWebInterface No\nLogLevel debug\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    // Local clients pass any address rule, so refusing administration takes a user rule: only
    // members of a group nobody of the test is in (the system group) may administer.
    if (!options_.admin_allowed) {
      conf +=
          "<Policy default>\n  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Set-Default "
          "CUPS-Get-Devices Pause-Printer Resume-Printer>\n    AuthType Default\n    Require user @SYSTEM\n"
          "  </Limit>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    }
    WriteFile(dir_ + "/cupsd.conf", conf);
    std::string files = "ServerRoot " + dir_ + "/root\nStateDir " + dir_ + "/state\nCacheDir " +
                        dir_ + "/cache\nRequestRoot " + dir_ + "/spool\nTempDir " + dir_ +
                        "/tmp\nServerBin " + dir_ + "/bin\nAccessLog " + dir_ +
                        "/log/access_log\nErrorLog " + dir_ + "/log/error_log\nPageLog " + dir_ +
                        "/log/page_log\nDataDir " + dir_ +
                        "/data\nFileDevice Yes\nSandboxing Relaxed\n";
    if (root) files += "User lp\nGroup lp\n";
    // Administering takes membership of the system group: a group of the user running the test when
    // it may administer, one it is not in when not.
    std::string system_group = root ? "root" : "";
    if (!root) {
      const group* own = ::getgrgid(::getegid());
      system_group = own ? own->gr_name : "root";
    }
    if (!options_.admin_allowed) system_group = root ? "nogroup" : "root";
    files += "SystemGroup " + system_group + "\n";
    WriteFile(dir_ + "/cups-files.conf", files);
  }

  void Start() {
    const std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
    const std::string output = dir_ + "/log/cupsd.out";
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
      error_ = "cannot start cupsd";
      return;
    }
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      if (FILE* out = std::freopen(output.c_str(), "w", stdout))
        ::dup2(::fileno(out), STDERR_FILENO);
      ::execl(cupsd_.c_str(), "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // It answers when its socket takes a connection.
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "cupsd stopped at start: " + ReadFile(output) + ReadFile(dir_ + "/log/error_log");
        return;
      }
      if (Answers()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "cupsd does not answer on " + socket();
  }

  bool Answers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket();
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    path.copy(address.sun_path, path.size());
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  Options options_;
  std::string cupsd_ = FindCupsd();
  std::string dir_;
  std::string error_;
  pid_t pid_ = -1;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace tillkit::testing
