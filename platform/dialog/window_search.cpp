// SPDX-License-Identifier: Apache-2.0
// FindWindowA and FindWindowExA over the windows of this process and those other processes of the
// kit have published (window_directory.h). A window of another process is represented here by a
// stand-in whose messages travel to its process (window_messages.h); the same window always gives the
// same stand-in.
#include <strings.h>

#include <map>
#include <memory>
#include <tuple>

#include "platform/dialog/dialog.h"
#include "platform/dialog/window_directory.h"
#include "platform/dialog/window_messages.h"

namespace dlg::windows {
namespace {

// Answers window searches in two steps: TopLevel or ChildrenOf lists the candidates in search
// order, and First picks the first match after a given handle. Windows of this process are listed
// as themselves; one of another process is listed as a RemoteWindow, whose WindowProc passes
// messages to messages::Send. StandIns keeps these objects and never drops one, so a handle stays
// usable after its window has gone and its messages then give 0.
class RemoteWindow : public CWnd {
 public:
  RemoteWindow(int pid, unsigned long long start, int serial, std::string socket_path)
      : pid_(pid), start_(start), serial_(serial), socket_path_(std::move(socket_path)) {
    m_hWnd = this;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    return messages::Send(socket_path_, serial_, message, wParam, lParam);
  }
  int pid_;
  unsigned long long start_;
  int serial_;
  std::string socket_path_;
};

std::map<std::tuple<int, unsigned long long, int>, std::unique_ptr<RemoteWindow>>& StandIns() {
  static std::map<std::tuple<int, unsigned long long, int>, std::unique_ptr<RemoteWindow>>
      stand_ins;
  return stand_ins;
}

HWND StandIn(const ProcessEntry& process, int serial) {
  // Indexing creates an empty slot for a window not met before. The map holds pointers, so handles
  // do not move as it grows.
  auto& slot = StandIns()[{process.pid, process.start, serial}];
  if (!slot)
    slot = std::make_unique<RemoteWindow>(process.pid, process.start, serial, process.socket_path);
  return slot.get();
}

bool Matches(const std::string& class_name, const std::string& text, LPCSTR want_class,
             LPCSTR want_text) {
  // A null class or text matches anything. Classes are compared without regard to case, texts byte
  // for byte.
  if (want_class && ::strcasecmp(class_name.c_str(), want_class) != 0) return false;
  return !want_text || text == want_text;
}

// A candidate of a search, in search order.
struct Candidate {
  HWND hwnd;
  // Windows that do not match are listed too, since First may need one as its starting point.
  bool matches;
};

std::vector<Candidate> TopLevel(LPCSTR cls, LPCSTR title) {
  std::vector<Candidate> out;
  const auto& open = OpenDialogs();
  // Walked backwards for the newest first. This process's dialogs come before those of all other
  // processes.
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    out.push_back({*it, Matches(ClassNameOf(**it), (*it)->caption(), cls, title)});
  for (const auto& process : OtherProcesses())
    for (const auto& window : process.windows)
      out.push_back(
          {StandIn(process, window.serial), Matches(window.class_name, window.title, cls, title)});
  return out;
}

std::vector<Candidate> ChildrenOf(HWND parent, LPCSTR cls, LPCSTR title) {
  std::vector<Candidate> out;
  if (auto* remote = dynamic_cast<RemoteWindow*>(parent)) {
    // The file is read again at each search, so the children are current. A process that has ended
    // or has no windows gives an empty list.
    auto process = PublishedBy(remote->pid_);
    if (!process || process->start != remote->start_) return out;
    for (const auto& window : process->windows) {
      if (window.serial != remote->serial_) continue;
      for (const auto& child : window.children)
        out.push_back(
            {StandIn(*process, child.serial), Matches(child.class_name, child.text, cls, title)});
    }
    return out;
  }
  if (auto* dialog = dynamic_cast<CDialog*>(parent)) {
    if (!dialog->is_open()) return out;
    for (const auto& child : dialog->controls())
      out.push_back({child.get(), Matches(ClassNameOf(*child), child->control().text, cls, title)});
  }
  // Empty for a local parent that is not a dialog, such as a control.
  return out;
}

HWND First(const std::vector<Candidate>& candidates, HWND after) {
  bool searching = after == nullptr;
  for (const auto& c : candidates) {
    // Tested before the comparison with after, so that window itself is not returned. With
    // candidates tabs and OK and after = tabs, tabs only starts the search and OK can be found. If
    // after is not in the list, the result is null.
    if (searching && c.matches) return c.hwnd;
    if (c.hwnd == after) searching = true;
  }
  return nullptr;
}

}  // namespace
}  // namespace dlg::windows

HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  return dlg::windows::First(dlg::windows::TopLevel(lpClassName, lpWindowName), nullptr);
}

HWND FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow) {
  // Without a parent the search covers the top-level windows, continuing behind hWndChildAfter
  // when one is given.
  if (!hWndParent)
    return dlg::windows::First(dlg::windows::TopLevel(lpszClass, lpszWindow), hWndChildAfter);
  return dlg::windows::First(dlg::windows::ChildrenOf(hWndParent, lpszClass, lpszWindow),
                             hWndChildAfter);
}
