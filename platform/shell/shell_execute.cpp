// SPDX-License-Identifier: Apache-2.0
// ShellExecuteA (platform/shellapi.h): finds the program, splits the parameters, asks the dialog
// framework's host how to start, and starts the program detached.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/window_directory.h"
#include "platform/environment.h"
#include "platform/error_text.h"
#include "platform/shell/command_line.h"
#include "platform/shell/process_start.h"
#include "platform/shellapi.h"
#include "platform/win_path.h"

namespace {

// How long a host that waits for a started program's window waits at most.
constexpr auto kWindowWait = std::chrono::seconds(10);
// The value returned for a started program (any value above 32 means success).
constexpr std::intptr_t kStarted = 42;

// Error 0 leaves the last error untouched, which is how the success returns use it.
HINSTANCE Result(std::intptr_t code, DWORD error = 0) {
  if (error) SetLastError(error);
  return reinterpret_cast<HINSTANCE>(code);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// readlink writes no terminating zero, so the length it returns bounds the text. Empty on failure,
// and FindProgram skips empty folders.
std::string OwnFolder() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The folders a bare program name is looked for in.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders{OwnFolder(), "."};
  const std::string path = tillkit::EnvOr("PATH", "");
  std::size_t start = 0;
  // With <= an empty PATH takes one round that adds nothing; empty entries, as in "a::b", are
  // dropped.
  while (start <= path.size()) {
    const std::size_t colon = std::min(path.find(':', start), path.size());
    if (colon > start) folders.push_back(path.substr(start, colon - start));
    start = colon + 1;
  }
  return folders;
}

// The Linux path of the program lpFile names, or an SE_ERR code.
std::intptr_t FindProgram(const std::string& file, std::string& program) {
  if (file.empty()) return SE_ERR_FNF;
  const bool has_folder =
      file.find_first_of("\\/") != std::string::npos || (file.size() > 1 && file[1] == ':');
  std::vector<std::string> names{file};
  const std::size_t base = file.find_last_of("\\/");
  // The dot is looked for from the last separator on, so "C:\kit.d\tool" still gets the .exe name,
  // while "tool.exe" is tried only as it stands.
  if (file.find('.', base == std::string::npos ? 0 : base) == std::string::npos)
    names.push_back(file + ".exe");
  if (has_folder) {
    for (const auto& name : names) {
      const std::string path = tillkit::TranslateWindowsPath(name);
      if (IsFile(path)) {
        program = path;
        return 0;
      }
      // A folder by that name exists but cannot be started, so the search ends here as not a
      // program.
      if (IsFolder(path)) return SE_ERR_NOASSOC;
    }
    // Tells a missing file from a missing folder. The separator stays on, so "\tool" checks "\"
    // and not an empty path; a name such as "C:tool" has none and checks ".".
    const std::string parent =
        tillkit::TranslateWindowsPath(base == std::string::npos ? "." : file.substr(0, base + 1));
    return IsFolder(parent) ? SE_ERR_FNF : SE_ERR_PNF;
  }
  // Both names are tried in one folder before the next, so "tool.exe" in the program's own folder
  // wins over "tool" in PATH.
  for (const auto& folder : SearchFolders()) {
    if (folder.empty()) continue;
    for (const auto& name : names) {
      const std::string path = tillkit::TranslateWindowsPath(folder + "/" + name);
      if (IsFile(path)) {
        program = path;
        return 0;
      }
    }
  }
  return SE_ERR_FNF;
}

std::string ToUtf8(const std::string& gbk) { return tillkit::AnsiToUtf8(gbk); }

// Polls every 20 ms until the process has ended, its window is published or kWindowWait is over.
// The outcome is not passed back: the start counts as a success in each case.
void AwaitWindow(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + kWindowWait;
  while (std::chrono::steady_clock::now() < until) {
    if (!tillkit::ProcessExists(pid) || dlg::windows::PublishedBy(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT) {
  const std::string file = lpFile ? lpFile : "";
  const std::string parameters = lpParameters ? lpParameters : "";
  const std::string directory = lpDirectory ? lpDirectory : "";
  // Asked before the checks below, so the host also hears of requests that are then refused.
  const auto mode = dlg::CurrentHost().Spawning(file, parameters, directory);

  if (lpOperation && *lpOperation && ::strcasecmp(lpOperation, "open") != 0) {
    return Result(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
  }
  std::string program;
  // FindProgram gives 0 on success, so a nonzero value is the SE_ERR code to return.
  if (const std::intptr_t error = FindProgram(file, program)) {
    return Result(error, error == SE_ERR_PNF   ? ERROR_PATH_NOT_FOUND
                         : error == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND
                                               : ERROR_NO_ASSOCIATION);
  }
  std::string folder;
  if (!directory.empty()) {
    folder = tillkit::TranslateWindowsPath(directory);
    if (!IsFolder(folder)) return Result(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
  }
  if (::access(program.c_str(), X_OK) != 0) return Result(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
  // A recorded start passes the same checks as a real one up to here, so it fails alike for a
  // missing program or folder.
  if (mode == dlg::Host::SpawnMode::Record) return Result(kStarted);

  // argv[0] is the program's path, as StartDetachedProcess adds none itself.
  std::vector<std::string> argv{program};
  for (const auto& arg : tillkit::SplitCommandLine(parameters)) argv.push_back(ToUtf8(arg));
  const tillkit::StartedProcess started = tillkit::StartDetachedProcess(program, argv, folder);
  if (started.pid < 0) {
    switch (started.error) {
      case ENOENT: return Result(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
      case ENOTDIR: return Result(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
      case ENOEXEC: return Result(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
      case ENOMEM:
      case EAGAIN: return Result(SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
      // EACCES lands here, as does the ECHILD set when no process id was reported.
      default: return Result(SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED);
    }
  }
  if (mode == dlg::Host::SpawnMode::StartAndAwaitWindow) AwaitWindow(started.pid);
  return Result(kStarted);
}
