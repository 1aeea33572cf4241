// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/script_host.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/automation/events.h"
#include "platform/dialog/qt_view.h"
#include "platform/dialog/text.h"
#include "platform/dialog/window_directory.h"
#include "platform/dialog/window_messages.h"

namespace dlg {
namespace {

// Plays the user of a dialog program from a stream of commands and records what happens. RunScript
// installs a ScriptHost while the program runs; RunModal reads a command at a time and Execute
// turns it into an action on the open dialog, until that dialog has ended. Replies to message
// boxes and file boxes are only queued by their commands and taken when a box appears, so they
// must come before the command that opens it. All dialogs read on from the same stream and share
// both queues. A fault travels as a ScriptError out through the program to RunScript, which turns
// it into exit code 2.
struct Answer {
  const char* name;
  int id;
};
constexpr Answer kAnswers[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                               {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                               {"no", IDNO}};

// The order matters: MessageBox uses the default-button bits of the type as an index into this
// list. An unlisted type gets a single OK button.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

// The reverse of the table lookup. Every id that ButtonsOf returns is in the table, so the
// question mark is left for other ids.
const char* AnswerName(int id) {
  for (const auto& a : kAnswers)
    if (a.id == id) return a.name;
  return "?";
}

// Also drops the carriage return that getline leaves on CRLF input. A string of blanks only has to
// return early, as there is no last character to find.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The type packs buttons, icon and default button into one number, so the icon bits are masked out
// before they are compared.
const char* IconName(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    default: return "none";
  }
}

// Has the same cases as ButtonsOf; a button set added to one needs adding to the other, or the
// transcript names other buttons than those accepted.
const char* ButtonSetName(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return "okcancel";
    case MB_ABORTRETRYIGNORE: return "abortretryignore";
    case MB_YESNOCANCEL: return "yesnocancel";
    case MB_YESNO: return "yesno";
    case MB_RETRYCANCEL: return "retrycancel";
    default: return "ok";
  }
}

// Both streams are kept as references and must outlive the host.
ScriptHost::ScriptHost(std::istream& script, std::ostream& out, std::string script_name)
    : script_(script), out_(out), name_(std::move(script_name)) {}

// Flushed after each line, so a process reading the transcript sees it at once, and the lines
// written so far survive if the program dies.
void ScriptHost::Print(const std::string& line) { out_ << line << '\n' << std::flush; }

// The position is that of the last command read. When a box refuses a queued answer, this is the
// line that was running when the box opened, not the line of the answer command.
void ScriptHost::Fail(const std::string& what) const {
  throw ScriptError(name_ + ":" + std::to_string(line_no_) + ": " + what);
}

// Every raw line is counted, skipped ones too. Because the line is trimmed first, comments may be
// indented, and blanks at the end of a typed text are lost. On false, line is left unchanged.
bool ScriptHost::Next(std::string& line) {
  std::string raw;
  while (std::getline(script_, raw)) {
    ++line_no_;
    std::string t = Trim(raw);
    if (t.empty() || t[0] == '#') continue;
    line = t;
    return true;
  }
  return false;
}

// If a command makes the program open another dialog through this method, the inner loop takes the
// following commands until that dialog ends, and the outer loop then goes on after them.
void ScriptHost::RunModal(CDialog& dialog) {
  std::string line;
  while (!dialog.ended()) {
    if (!Next(line)) {
      // The script has ended: the close box, and if the window stays, it is ended as cancelled.
      UserClose(dialog);
      if (!dialog.ended()) dialog.EndDialog(IDCANCEL);
      break;
    }
    try {
      // Waiting messages and events go before the command, so that it acts on the state they leave
      // behind.
      messages::ServeWaiting();
      automation::DeliverPendingEvents();  // the controls' events, on this (the program's) thread
      Execute(dialog, line);
    } catch (const UserError& e) {
      // The user action knows nothing of the script, so its message gets the script name and line
      // here. Other exceptions pass through unchanged.
      Fail(e.what());
    }
  }
}

// Blank lines and comments after the last command are no error, as Next skips them. Replies still
// in the queues are not looked at.
void ScriptHost::Finish() {
  std::string line;
  if (Next(line)) Fail("no window is open for '" + line + "'");
}

namespace {
// The whole word must be a number: an empty word, 12a, +5 and a value beyond int all clear ok. The
// result counts only when ok is set.
int ParseInt(const std::string& word, bool& ok) {
  int v = 0;
  auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  ok = !word.empty() && ec == std::errc() && p == word.data() + word.size();
  return v;
}
}  // namespace

void ScriptHost::Execute(CDialog& dialog, const std::string& line) {
  windows::PublishHeldChanges();
  // Only the one blank after the command is removed, so commands that take free text get the rest
  // with its inner blanks. Without a blank the whole line is the command and rest is empty.
  std::size_t sp = line.find_first_of(" \t");
  std::string command = line.substr(0, sp);
  std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
  // Words of the rest, without a trailing comment.
  auto words = [&](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
      // A # opens a comment only at the start of a word: "5 #x" gives the word 5, while "5#x"
      // stays one word and is then refused as a number.
      if (w[0] == '#') break;
      out.push_back(w);
    }
    return out;
  };
  auto number = [&](const std::string& word, const char* what) {
    bool ok = false;
    int v = ParseInt(word, ok);
    if (!ok) Fail(std::string("expected ") + what + ", found '" + word + "'");
    return v;
  };
  // The count must match exactly, so surplus words are an error as well; close uses it with 0 for
  // just that.
  auto want = [&](std::size_t n, const char* usage) {
    auto w = words(rest);
    if (w.size() != n) Fail(std::string("usage: ") + usage);
    return w;
  };

  if (command == "click") {
    UserClick(dialog, number(want(1, "click ID")[0], "a control id"));
  } else if (command == "dblclick") {
    UserDoubleClick(dialog, number(want(1, "dblclick ID")[0], "a control id"));
  } else if (command == "type") {
    // Does not go through words, so the text keeps its blanks and any #: "type 5 a #b" types "a
    // #b". With no text after the id, an empty text is typed.
    std::size_t s = rest.find_first_of(" \t");
    std::string id = rest.substr(0, s);
    std::string text = s == std::string::npos ? std::string() : rest.substr(s + 1);
    UserType(dialog, number(id, "a control id"), Utf8ToGbk(text));
  } else if (command == "select") {
    auto w = want(2, "select ID N");
    UserSelect(dialog, number(w[0], "a control id"), number(w[1], "an item number"));
  } else if (command == "ip") {
    auto w = want(2, "ip ID A.B.C.D");
    int id = number(w[0], "a control id");
    std::array<BYTE, 4> address{};
    std::istringstream in(w[1]);
    std::string octet;
    int n = 0;
    while (std::getline(in, octet, '.')) {
      bool ok = false;
      int v = ParseInt(octet, ok);
      // An empty part, as in 1..2.3, fails as a number. The test of n comes before the store, so a
      // fifth part is refused instead of being written past the array.
      if (!ok || v < 0 || v > 255 || n >= 4) Fail("'" + w[1] + "' is no IPv4 address");
      address[n++] = static_cast<BYTE>(v);
    }
    // getline yields no empty part after a final dot, so "1.2.3.4." would pass as four octets
    // without the look at the last character.
    if (n != 4 || w[1].back() == '.') Fail("'" + w[1] + "' is no IPv4 address");
    UserAddress(dialog, id, address);
  } else if (command == "tree") {
    std::string text = Utf8ToGbk(rest);
    // Only the first tree view of the dialog is searched, and the first node in tree order with
    // exactly this text wins. The comparison is in GBK, which the node texts use.
    for (const auto& w : dialog.controls()) {
      const Control& c = w->control();
      if (c.kind != ControlKind::Tree) continue;
      for (int h : TreeOrder(c))
        if (c.nodes.at(h).text == text) {
          // Both loops are left right after the selection, so neither goes on over controls or
          // nodes that it may have changed.
          UserTreeSelect(dialog, c.id, h);
          return;
        }
      Fail("no tree node \"" + rest + "\" in window " + std::to_string(dialog.template_id()));
    }
    Fail("window " + std::to_string(dialog.template_id()) + " has no tree view");
  } else if (command == "key") {
    auto w = want(1, "key enter|esc");
    if (w[0] == "enter")
      UserEnter(dialog);
    else if (w[0] == "esc")
      UserEscape(dialog);
    else
      Fail("unknown key '" + w[0] + "' (enter or esc)");
  } else if (command == "close") {
    want(0, "close");
    UserClose(dialog);
  } else if (command == "syscmd") {
    UserSysCommand(dialog, static_cast<UINT>(number(want(1, "syscmd N")[0], "a command number")));
  } else if (command == "answer") {
    auto w = want(1, "answer ok|yes|no|cancel|abort|retry|ignore");
    bool known = false;
    // Checks only that the word is an answer at all. Whether the box offers that button is known,
    // and checked, when MessageBox takes it from the queue.
    for (const auto& a : kAnswers) known = known || w[0] == a.name;
    if (!known) Fail("unknown answer '" + w[0] + "'");
    answers_.push_back(w[0]);
  } else if (command == "file") {
    // Takes the rest of the line whole, so a path may contain blanks. The word cancel is queued
    // like a path and recognised by OpenFile.
    std::string path = Trim(rest);
    if (path.empty()) Fail("usage: file PATH | file cancel");
    files_.push_back(path);
  } else if (command == "wait") {
    int ms = number(want(1, "wait MS")[0], "milliseconds");
    if (ms < 0) Fail("wait needs a time of 0 or more");
    // Lives to the end of this branch and so spans the whole clock advance.
    windows::HeldChanges held;
    AdvanceClock(Now() + ms);
  } else if (command == "dump") {
    auto w = words(rest);
    if (w.size() > 1) Fail("usage: dump [ID]");
    // Without an id, controls with IDC_STATIC are left out, since that id is shared and cannot
    // address one of them.
    if (w.empty()) {
      for (const auto& c : dialog.controls())
        if (c->control().id != IDC_STATIC) Dump(dialog, c->control());
    } else {
      Dump(dialog, UserControl(dialog, number(w[0], "a control id")));
    }
  } else if (command == "shot") {
    std::string path = Trim(rest);
    if (path.empty()) Fail("usage: shot PATH");
    std::string error;
    if (!SaveWindowPng(dialog, path, &error)) Fail("cannot write " + path + ": " + error);
  } else {
    Fail("unknown command '" + command + "'");
  }
}

// Writes one line for the control, whose text field depends on the kind: the chosen item, the
// address, the selected node or the plain text. A tree view adds a line per node.
void ScriptHost::Dump(const CDialog& dialog, const Control& c) {
  std::ostringstream o;
  o << "control " << c.id << ' ' << KindName(c.kind) << " enabled=" << c.enabled
    << " visible=" << c.visible;
  std::string text = c.text;
  switch (c.kind) {
    case ControlKind::RadioButton:
    case ControlKind::CheckBox: o << " checked=" << c.check; break;
    case ControlKind::List:
    case ControlKind::Tab:
      o << " sel=" << c.sel;
      // With nothing selected, sel is outside the list and the text is empty; the range check also
      // keeps a stale index from reading past the items.
      text = c.sel >= 0 && c.sel < static_cast<int>(c.items.size()) ? c.items[c.sel] : "";
      break;
    case ControlKind::IpAddress:
      // A blank field prints an empty text, which keeps it apart from the address 0.0.0.0.
      text = c.address_blank
                 ? ""
                 : std::to_string(c.address[0]) + "." + std::to_string(c.address[1]) + "." +
                       std::to_string(c.address[2]) + "." + std::to_string(c.address[3]);
      break;
    // The value 0 stands for no selected node, so it is not looked up.
    case ControlKind::Tree: text = c.selected ? c.nodes.at(c.selected).text : ""; break;
    default: break;
  }
  o << " text=" << Quoted(GbkToUtf8(text));
  Print(o.str());
  if (c.kind == ControlKind::Tree) {
    for (int h : TreeOrder(c)) {
      const TreeNode& n = c.nodes.at(h);
      std::ostringstream l;
      // Indents by two blanks per level plus two: a node of depth 0 gets two and one of depth 2
      // gets six, so no node starts in the column of the control line.
      l << std::string(static_cast<std::size_t>(2 * (Depth(c, h) + 1)), ' ')
        << Quoted(GbkToUtf8(n.text)) << " image=" << n.image << ',' << n.selected_image
        << " expanded=" << n.expanded;
      if (h == c.selected) l << " selected=1";
      Print(l.str());
    }
  }
}

// The box is printed before a reply is sought, so the transcript shows it even when the reply
// turns out to be wrong.
int ScriptHost::MessageBox(CWnd*, const std::string& text, const std::string& caption, UINT type) {
  Print("msgbox " + Quoted(GbkToUtf8(caption)) + " " + IconName(type) + " " + ButtonSetName(type) +
        " " + Quoted(GbkToUtf8(text)));
  std::vector<int> buttons = ButtonsOf(type);
  if (answers_.empty()) {
    // Shifting the mask's bits down gives the index of the default button: MB_YESNO with
    // MB_DEFBUTTON2 gives 1, hence IDNO. An index beyond the list, such as MB_OK with
    // MB_DEFBUTTON2, falls back to the first button.
    std::size_t def = ((type & MB_DEFMASK) >> 8);
    int id = buttons[def < buttons.size() ? def : 0];
    Print(std::string("answer ") + AnswerName(id) + " (default)");
    return id;
  }
  // Copied and removed before the check, so each queued answer serves one box.
  std::string answer = answers_.front();
  answers_.pop_front();
  for (int id : buttons)
    if (answer == AnswerName(id)) {
      Print("answer " + answer);
      return id;
    }
  // Fail does not return, so no value is needed after it.
  Fail("the message box has no button '" + answer + "'");
}

// Uses its own queue, so an answer command has no effect on a file box. The path is printed in the
// script's UTF-8 and returned in GBK; whether the file exists is not checked here.
std::optional<std::string> ScriptHost::OpenFile(CWnd*, const std::string& filter,
                                                const std::string& title) {
  Print("filebox " + Quoted(GbkToUtf8(filter)) + " " + Quoted(GbkToUtf8(title)));
  if (files_.empty()) {
    Print("answer cancel (default)");
    return std::nullopt;
  }
  std::string path = files_.front();
  files_.pop_front();
  if (path == "cancel") {
    Print("answer cancel");
    return std::nullopt;
  }
  Print("answer file " + Quoted(path));
  return Utf8ToGbk(path);
}

void ScriptHost::Shown(CDialog& dialog) {
  Print("open " + std::to_string(dialog.template_id()) + " " + Quoted(GbkToUtf8(dialog.caption())));
}

void ScriptHost::Ended(CDialog& dialog, INT_PTR result) {
  Print("end " + std::to_string(dialog.template_id()) + " " + std::to_string(result));
}

Host::SpawnMode ScriptHost::Spawning(const std::string& file, const std::string& params,
                                     const std::string& dir) {
  Print("spawn " + Quoted(GbkToUtf8(file)) + " " + Quoted(GbkToUtf8(params)) + " " +
        Quoted(GbkToUtf8(dir)));
  // Looked up at each start; an unset variable gives null, which must be tested before the
  // comparison. Any value other than run means the start is only recorded.
  const char* policy = std::getenv("TILLKIT_SCRIPT_SPAWN");
  return policy && std::string(policy) == "run" ? SpawnMode::StartAndAwaitWindow
                                                : SpawnMode::Record;
}

int RunScript(const std::function<int()>& program, const std::string& path, std::ostream& out,
              std::ostream& err) {
  // Declared outside the branch because the host keeps a reference to the stream until the end of
  // the function.
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) {
      err << "cannot read the script " << path << "\n";
      return 2;
    }
    in = &file;
  }
  ScriptHost host(*in, out, path == "-" ? "stdin" : path);
  // The host and the clock are set before the program starts. Setting the time to 0 makes several
  // runs within one process begin at the same moment.
  SetHost(&host);
  SetRealClock(nullptr);
  SetNow(0);
  int code = 0;
  try {
    code = program();
    // Inside the try block, so that a leftover command is reported like any other script error.
    host.Finish();
  } catch (const ScriptError& e) {
    // ScriptError is also a std::exception, so its handler has to come first, or its message would
    // get the "error: " prefix. The host is a local object, so each way out after SetHost(&host)
    // clears the pointer before it dangles.
    SetHost(nullptr);
    err << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    SetHost(nullptr);
    err << "error: " << e.what() << "\n";
    return 2;
  }
  SetHost(nullptr);
  // The host is no longer installed but still exists, so the last transcript line can be written
  // through it. After an error this line is missing.
  host.Print("exit " + std::to_string(code));
  return code;
}

}  // namespace dlg
