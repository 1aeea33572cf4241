// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/window_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/dialog/window_messages.h"
#include "platform/environment.h"
#include "platform/shell/process_start.h"

namespace dlg::windows {
namespace {

// Keeps the numbers of this process's windows and mirrors its shown dialogs and message boxes in
// one file, and reads the files of other processes. The hooks change the lists and end in Publish,
// which has Content compose the text and WriteWhole store it when it differs from the last one
// written. In the other direction OtherProcesses passes each file name to Read, which parses the
// lines Content writes. The lists are plain globals without a lock, so the hooks and lookups must
// run on one thread.
constexpr const char* kHeader = "tillkit windows 1";

// These two maps are inverses: Serial adds to both and Content removes from both.
std::map<const CWnd*, int> g_serial_of;
std::map<int, CWnd*> g_window_of;
// Only grows, so a number another process still holds never comes to mean a different window.
// Message boxes draw from it too.
int g_next_serial = 0;
std::set<const CDialog*> g_shown;
// The open message boxes, the newest last: number, caption, text.
struct OpenBox {
  int serial, text_serial;
  std::string caption, text;
};
std::vector<OpenBox> g_boxes;
// What this process last wrote, and where.
std::string g_written_path, g_written_content;
int g_holders = 0;    // HeldChanges alive
bool g_held = false;  // a change waits to be published

struct Self {
  int pid = static_cast<int>(::getpid());
  unsigned long long start = tillkit::ProcessStartTime(::getpid());
  std::string Name() const { return std::to_string(pid) + "-" + std::to_string(start); }
};
const Self& Me() {
  static Self self;
  return self;
}

// Fields are tab-separated; a field's own tabs, line breaks and backslashes are escaped.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept. Below, an unknown escape
    // yields its own character, which also covers the doubled backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
  }
  return out;
}
// Splits before unescaping, so an escaped tab cannot divide a field. Empty fields count: a child
// line ending in a tab after its class still has five. An empty line gives one empty field, so the
// first field can be read without a check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Gives a number on first use. Content asks for the dialog and then its controls, so the first
// dialog with two controls gets 1, 2 and 3.
int Serial(const CWnd* wnd) {
  auto it = g_serial_of.find(wnd);
  if (it != g_serial_of.end()) return it->second;
  const int serial = ++g_next_serial;
  g_serial_of[wnd] = serial;
  g_window_of[serial] = const_cast<CWnd*>(wnd);
  return serial;
}

// The text of this process's file: the shown open dialogs, the newest first. Windows no longer open
// lose their handle numbers.
std::string Content() {
  std::set<const CWnd*> live;
  std::ostringstream out;
  // Message boxes are above the windows that opened them.
  for (auto it = g_boxes.rbegin(); it != g_boxes.rend(); ++it) {
    out << "window\t" << it->serial << "\t#32770\t" << Escape(it->caption) << '\n';
    out << "child\t" << it->text_serial << "\t65535\tStatic\t" << Escape(it->text) << '\n';
  }
  const auto& open = OpenDialogs();
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    const CDialog* dialog = *it;
    // An open dialog is left out until WindowShown has reported it.
    if (!g_shown.count(dialog) || !dialog->is_open()) continue;
    live.insert(dialog);
    out << "window\t" << Serial(dialog) << '\t' << ClassNameOf(*dialog) << '\t'
        << Escape(dialog->caption()) << '\n';
    for (const auto& child : dialog->controls()) {
      live.insert(child.get());
      const Control& c = child->control();
      out << "child\t" << Serial(child.get()) << '\t' << c.id << '\t' << ClassNameOf(*child) << '\t'
          << Escape(c.text) << '\n';
    }
  }
  std::erase_if(g_shown, [](const CDialog* d) { return !d->is_open(); });
  // The maps are keyed by address, so a stale entry would hand its number to a new window created
  // at the same place.
  for (auto it = g_serial_of.begin(); it != g_serial_of.end();) {
    if (live.count(it->first)) {
      ++it;
    } else {
      g_window_of.erase(it->second);
      it = g_serial_of.erase(it);
    }
  }
  // An empty result tells Publish to remove the file instead of writing a bare header.
  return live.empty() && g_boxes.empty() ? std::string() : std::string(kHeader) + "\n" + out.str();
}

void Remove(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

bool WriteWhole(const std::string& path, const std::string& content) {
  // Written beside the target and renamed over it, so a reader gets the old or the new text, never
  // half of one. The ending ".new" also makes Read pass over it.
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The rename comes last: after a short write or a failed close the previous file stays in place.
  const bool ok =
      ::close(fd) == 0 && done == content.size() && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Removes this process's file when it ends.
struct Cleanup {
  ~Cleanup() {
    Remove(g_written_path);
    messages::StopListening();
  }
};

void Publish() {
  // Built at the first Publish, so a process that never publishes has nothing to clean up. It runs
  // at a normal exit; after a kill the file stays until another process's Read finds the start
  // time no longer fits.
  static Cleanup cleanup;
  // What is written now includes the held changes, so the end of the hold need not publish them
  // again.
  g_held = false;
  const std::string dir = DirectoryPath();
  const std::string path = dir + "/" + Me().Name() + ".txt";
  const std::string content = Content();
  if (path == g_written_path && content == g_written_content) return;
  // The folder is worked out at each call; if the prefix has changed, the file in the old folder
  // must go, or it would keep listing these windows.
  if (path != g_written_path) {
    Remove(g_written_path);
    g_written_path.clear();
  }
  if (content.empty()) {
    Remove(path);
    g_written_path.clear();
    g_written_content.clear();
    return;
  }
  std::error_code ignored;
  // Creates only the parents, up to "windows". The user's own folder is left to mkdir, which gives
  // it mode 0700. Errors are ignored here because WriteWhole then fails.
  std::filesystem::create_directories(dir.substr(0, dir.rfind('/')), ignored);
  ::mkdir(dir.c_str(), 0700);
  // The socket comes before the file, so a process that finds the file can already connect.
  messages::Listen(dir + "/" + Me().Name() + ".sock");
  // After a failure the remembered text stays the old one, so the next Publish with different text
  // tries again.
  if (WriteWhole(path, content)) {
    g_written_path = path;
    g_written_content = content;
  }
}

std::optional<ProcessEntry> Read(const std::string& dir, const std::string& name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string::npos || !name.ends_with(".txt")) return std::nullopt;
  ProcessEntry entry;
  try {
    entry.pid = std::stoi(name.substr(0, dash));
    // For "812-99341.txt" the dash is at 3 and the length is 13, so the start time is the 13 - 4 -
    // 3 - 1 = 5 characters "99341".
    entry.start = std::stoull(name.substr(dash + 1, name.size() - 4 - dash - 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string base = dir + "/" + name.substr(0, name.size() - 4);
  // The start time also tells apart a later process that was given the same id.
  if (tillkit::ProcessStartTime(entry.pid) != entry.start) {
    // The process has ended without removing its file.
    Remove(base + ".txt");
    Remove(base + ".sock");
    return std::nullopt;
  }
  std::ifstream in(base + ".txt", std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  entry.socket_path = base + ".sock";
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    try {
      // Lines of another kind or field count are skipped, while a number that does not parse
      // rejects the whole file. A child belongs to the window line last read.
      if (f[0] == "window" && f.size() == 4) {
        entry.windows.push_back({std::stoi(f[1]), f[2], f[3], {}});
      } else if (f[0] == "child" && f.size() == 5 && !entry.windows.empty()) {
        entry.windows.back().children.push_back({std::stoi(f[1]), std::stoi(f[2]), f[3], f[4]});
      }
    } catch (const std::exception&) {
      return std::nullopt;  // a file that is not ours
    }
  }
  return entry;
}

}  // namespace

std::string ClassNameOf(const CWnd& wnd) {
  if (!wnd.is_control()) return "#32770";
  switch (wnd.control().kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox: return "Button";
    case ControlKind::Static:
    case ControlKind::Picture: return "Static";
    case ControlKind::Edit: return "Edit";
    case ControlKind::List: return "ComboBox";
    case ControlKind::Tree: return "SysTreeView32";
    case ControlKind::IpAddress: return "SysIPAddress32";
    case ControlKind::Tab: return "SysTabControl32";
    case ControlKind::Page: return "#32770";
    case ControlKind::Custom: return "Custom";
  }
  return "";
}

// One folder per user: each user of a shared prefix has a desktop of their own, as on Windows, and
// the folder stays private to its user.
std::string DirectoryPath() {
  return tillkit::PrefixDir() + "/windows/" + std::to_string(::getuid());
}

void WindowShown(CDialog& dialog) {
  g_shown.insert(&dialog);
  Publish();
}

int MessageBoxOpened(const std::string& caption, const std::string& text) {
  // Box numbers are not entered in g_window_of, so LocalWindow finds nothing for them and a
  // message sent to a box is not delivered.
  const int serial = ++g_next_serial;
  const int text_serial = ++g_next_serial;
  g_boxes.push_back({serial, text_serial, caption, text});
  Publish();
  return serial;
}

void MessageBoxClosed(int box) {
  std::erase_if(g_boxes, [box](const OpenBox& b) { return b.serial == box; });
  Publish();
}

void WindowsChanged() {
  // With no dialog shown there may still be a file to remove or rewrite, hence the test of the
  // path as well.
  if (g_shown.empty() && g_written_path.empty()) return;
  if (g_holders > 0)
    g_held = true;
  else
    Publish();
}

void PublishHeldChanges() {
  if (g_held) Publish();
}

HeldChanges::HeldChanges() { ++g_holders; }

HeldChanges::~HeldChanges() {
  // Holders may nest: only the last one to end publishes, and only if something changed meanwhile.
  if (--g_holders == 0) PublishHeldChanges();
}

int SerialOf(const CWnd* wnd) {
  auto it = g_serial_of.find(wnd);
  return it == g_serial_of.end() ? 0 : it->second;
}

CWnd* LocalWindow(int serial) {
  auto it = g_window_of.find(serial);
  return it == g_window_of.end() ? nullptr : it->second;
}

std::vector<ProcessEntry> OtherProcesses() {
  std::vector<ProcessEntry> found;
  const std::string dir = DirectoryPath();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  // The names are collected and the folder closed first, because Read may delete files and readdir
  // need not cope with that midway.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& name : names) {
    if (name == Me().Name() + ".txt") continue;
    if (auto entry = Read(dir, name)) found.push_back(std::move(*entry));
  }
  // readdir gives no useful order. The process id settles equal start times, so searches see a
  // stable order.
  std::sort(found.begin(), found.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
    return a.start != b.start ? a.start > b.start : a.pid > b.pid;
  });
  return found;
}

std::optional<ProcessEntry> PublishedBy(int pid) {
  // Reads every other process's file afresh on each call, and gives nothing for this process's own
  // id.
  for (auto& entry : OtherProcesses())
    if (entry.pid == pid && !entry.windows.empty()) return entry;
  return std::nullopt;
}

}  // namespace dlg::windows
