// SPDX-License-Identifier: Apache-2.0
// The script host: the user is a script of actions, the screen a transcript on standard output, and
// time a virtual clock that moves only on `wait`.
//
// Commands, one a line (a line whose first non-blank character is `#` is a comment; so is the rest of
// a line after ` #`, except for `type` and `tree`, which take the rest of the line as it is):
//   click ID | dblclick ID | type ID TEXT | select ID N | ip ID A.B.C.D | tree TEXT
//   key enter | key esc | close | syscmd N | answer B | file PATH | file cancel | wait MS
//   dump | dump ID | shot PATH
// Transcript lines: open ID "CAPTION", end ID CODE, msgbox "CAPTION" ICON BUTTONS "TEXT",
// answer B [(default)], filebox "FILTER" "TITLE" (then answer file "PATH" or answer cancel), control ...,
// spawn "FILE" "PARAMS" "DIR", exit CODE.
//
// Programs the program starts (ShellExecuteA) give the spawn line. They are not started unless the
// environment variable TILLKIT_SCRIPT_SPAWN is "run": then each is started for real and the start
// returns once the started program shows a window (or has ended, or 10 s have passed), so that the
// next command finds its windows whatever the speed of the machine. Messages from other processes'
// windows (window_messages.h) are served before each command.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include "platform/dialog/dialog.h"

namespace dlg {

struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ScriptHost : public Host {
 public:
  ScriptHost(std::istream& script, std::ostream& out, std::string script_name);

  void RunModal(CDialog& dialog) override;
  int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                 UINT type) override;
  std::optional<std::string> OpenFile(CWnd* owner, const std::string& filter,
                                      const std::string& title) override;
  void Shown(CDialog& dialog) override;
  void Ended(CDialog& dialog, INT_PTR result) override;
  SpawnMode Spawning(const std::string& file, const std::string& params,
                     const std::string& dir) override;

  // After the program ended: any command still in the script is an error (no window is open).
  void Finish();
  void Print(const std::string& line);

 private:
  // Reads the next command line; false at the end of the script.
  bool Next(std::string& line);
  void Execute(CDialog& dialog, const std::string& line);
  [[noreturn]] void Fail(const std::string& what) const;
  void Dump(const CDialog& dialog, const Control& c);

  std::istream& script_;
  std::ostream& out_;
  std::string name_;
  int line_no_ = 0;
  std::deque<std::string> answers_;
  std::deque<std::string> files_;
};

// Runs `program` (the program's start-up, returning its exit code) under the script host reading
// `path` ("-": standard input). Prints `exit CODE` and returns CODE; a script error prints a message
// to `err` and returns 2.
int RunScript(const std::function<int()>& program, const std::string& path, std::ostream& out,
              std::ostream& err);

// Helpers shared with tests.
const char* IconName(UINT type);
const char* ButtonSetName(UINT type);

}  // namespace dlg
