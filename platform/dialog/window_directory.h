// SPDX-License-Identifier: Apache-2.0
// The top-level windows of the kit's processes, visible to each other as windows on one desktop are.
//
// Each process that shows windows publishes them in a file of the prefix's folder `windows/`, named
// after the process (`PID-STARTTIME.txt`: a process id alone is used again, with its start time it
// names one process for good). The file lists each open window (its handle number in the process,
// window class and title) and below it its child windows (handle number, control id, class, text). It
// is replaced whole (written beside and renamed) whenever what it says changes, and removed when the
// process has no window left or ends. A file whose process no longer runs is ignored and removed.
// Messages to another process's windows go through the socket beside the file (window_messages.h).
//
// A window is published once it is shown (after its initialisation), so a process that finds it sees
// it as the user does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"

namespace dlg::windows {

struct ChildEntry {
  int serial = 0;
  int id = 0;
  std::string class_name, text;  // text in GBK
};
struct WindowEntry {
  int serial = 0;
  std::string class_name, title;  // title in GBK
  std::vector<ChildEntry> children;
};
struct ProcessEntry {
  int pid = 0;
  unsigned long long start = 0;
  std::string socket_path;
  std::vector<WindowEntry> windows;  // the newest first
};

// The window class of a framework window: "#32770" for dialogs and property pages, "Button" for
// buttons, check boxes, radio buttons and group boxes, "Static", "Edit", "ComboBox", "SysTreeView32",
// "SysIPAddress32", "SysTabControl32".
std::string ClassNameOf(const CWnd& wnd);

// The folder of the published windows of the current prefix and user.
std::string DirectoryPath();

// Framework hooks: a dialog is shown; a shown window or one of its controls changed, or it closed; a
// message box opens (its number is returned) and closes. A message box is published as a window of
// class "#32770" titled with its caption, its text a "Static" child.
void WindowShown(CDialog& dialog);
void WindowsChanged();
int MessageBoxOpened(const std::string& caption, const std::string& text);
void MessageBoxClosed(int box);

// While one lives, changes of windows are held and published once, when the last one ends or at
// PublishHeldChanges. A script's wait holds them while it fires the timers of the time it jumps: a
// window whose timer changes its text would otherwise rewrite its file at every tick (some 36,000
// files for the longest wait on a one-minute timer). Shown windows and message boxes are published at
// once all the same, with what was held.
class HeldChanges {
 public:
  HeldChanges();
  ~HeldChanges();
  HeldChanges(const HeldChanges&) = delete;
  HeldChanges& operator=(const HeldChanges&) = delete;
};
// Publishes the changes held so far (the script host does before each command, so a command run
// from inside a wait, in a dialog a timer opened, sees the windows as they are).
void PublishHeldChanges();

// The handle number of a window of this process (0 when it is not published), and the published window
// of this process with that number (nullptr when there is none).
int SerialOf(const CWnd* wnd);
CWnd* LocalWindow(int serial);

// What the other running processes of this prefix have published, the most recently started first.
std::vector<ProcessEntry> OtherProcesses();
// What process pid has published (nothing when it has no window or does not run).
std::optional<ProcessEntry> PublishedBy(int pid);

}  // namespace dlg::windows
