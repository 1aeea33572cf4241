// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/dialog.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "platform/automation/control_classes.h"
#include "platform/dialog/console_host.h"
#include "platform/dialog/window_directory.h"

namespace dlg {
namespace {

// Keeps dialogs and their controls as objects in memory, behind the calls of an MFC program.
// Create builds the controls from a template, and each one's state lives in a Control record. The
// User... functions act as the person at the screen: they change that state, then send WM_COMMAND
// or WM_NOTIFY to the owning dialog, whose WindowProc calls its handlers before the action
// returns. State changes pass through NotifyChanged to the host. Host, open dialogs, timers and
// clock are globals without a lock, so all calls must come from one thread.
Host* g_host = nullptr;
// Innermost dialog last. DoModal pushes and Destroy erases, so the last entry is the active one.
std::vector<CDialog*> g_open;
// Entries hold plain window pointers. Destroy removes those of its dialog; otherwise AdvanceClock
// would send WM_TIMER to an object that is gone.
std::vector<TimerEntry> g_timers;
// The clock's time in milliseconds as far as AdvanceClock or SetNow has moved it. Now() reads it
// only while no real clock is set.
std::int64_t g_now = 0;
// Numbers timers as they are made, so that two due at the same moment fire in the order of their
// creation.
std::uint64_t g_timer_seq = 0;
CWinApp* g_app = nullptr;

// A tree item is a small number carried in a pointer type and must not be dereferenced. 0 stands
// for the invisible root, or for no selection.
HTREEITEM ToItem(int handle) {
  return reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(handle));
}
int FromItem(HTREEITEM item) { return static_cast<int>(reinterpret_cast<std::intptr_t>(item)); }

std::string Name(const Control& c) { return "control " + std::to_string(c.id); }

// Delivers at once: the owner's handler has run when this returns. The low word carries the
// control's id and the high word the code, so both are cut to 16 bits. A window without an owner
// sends nothing.
void SendCommand(Control& c, CWnd* wnd, UINT code) {
  CDialog* owner = wnd->owner();
  if (owner)
    owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.id), static_cast<WORD>(code)),
                       reinterpret_cast<LPARAM>(wnd->m_hWnd));
}

void SendNotify(Control& c, CWnd* wnd, UINT code) {
  CDialog* owner = wnd->owner();
  if (!owner) return;
  // The header lives on this stack frame; a handler may read it during the call but must not keep
  // the pointer.
  NMHDR hdr{wnd->m_hWnd, static_cast<UINT_PTR>(c.id), code};
  owner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(c.id), reinterpret_cast<LPARAM>(&hdr));
}

// The template-order range [first, last) of the group that holds control index i.
std::pair<std::size_t, std::size_t> GroupOf(const CDialog& dialog, std::size_t i) {
  const auto& cs = dialog.controls();
  // Goes back to the nearest control that starts a group, or to the first control of all. With
  // group starts at 2 and 5, index 3 gives [2, 5).
  std::size_t first = i;
  while (first > 0 && !(cs[first]->control().flags & kGroup)) --first;
  // Starts behind i, so that a control which itself starts a group does not end it.
  std::size_t last = i + 1;
  while (last < cs.size() && !(cs[last]->control().flags & kGroup)) ++last;
  return {first, last};
}

// Position in template order. An unknown id counts as a mistake in the program and throws
// logic_error, where UserControl throws UserError.
std::size_t IndexOf(const CDialog& dialog, int id) {
  const auto& cs = dialog.controls();
  for (std::size_t i = 0; i < cs.size(); ++i)
    if (cs[i]->control().id == id) return i;
  throw std::logic_error("dialog " + std::to_string(dialog.template_id()) + " has no control " +
                         std::to_string(id));
}

// The one way a tree's selection moves to another node. The state is complete before
// TVN_SELCHANGED goes out, so a handler that asks for the selected item gets the new one.
// Selecting the current node again does nothing, which also keeps a handler that reselects it from
// looping.
void TreeSelect(CWnd& wnd, int handle, bool notify) {
  Control& c = wnd.control();
  if (c.selected == handle) return;
  c.selected = handle;
  // Opens the ancestors so that the selected node can be seen; the node's own state stays.
  // Selecting 3 under 2 under 1 opens 2 and 1.
  for (int p = handle ? c.nodes[handle].parent : 0; p != 0; p = c.nodes[p].parent)
    c.nodes[p].expanded = true;
  if (wnd.owner()) wnd.owner()->NotifyChanged(&c);
  if (notify) SendNotify(c, &wnd, TVN_SELCHANGED);
}

}  // namespace

int ShowMessageBox(CWnd* owner, const std::string& text, const std::string& caption, UINT type) {
  Host& host = CurrentHost();
  // While it is open the box is a window other processes see; a console prints it and shows nothing.
  if (dynamic_cast<ConsoleHost*>(&host)) return host.MessageBox(owner, text, caption, type);
  const int box = windows::MessageBoxOpened(caption, text);
  // A guard object, so that the box is reported closed after the answer and also when the host
  // throws.
  struct Closed {
    int box;
    ~Closed() { windows::MessageBoxClosed(box); }
  } closed{box};
  return host.MessageBox(owner, text, caption, type);
}

// The host is not owned: it must stay alive until another one, or null, is set.
void SetHost(Host* host) { g_host = host; }
// The fallback console is not stored in g_host, so code that tests g_host directly still sees no
// host and skips its change and timer notices.
Host& CurrentHost() {
  if (!g_host) {
    // No window host runs (a program's command line): boxes print their text.
    static ConsoleHost console(std::cout);
    return console;
  }
  return *g_host;
}
const std::vector<CDialog*>& OpenDialogs() { return g_open; }
CDialog* ActiveDialog() { return g_open.empty() ? nullptr : g_open.back(); }

// A static inside the function, so it exists at first use whatever the order of static
// initialization. An empty function means that time is g_now.
std::function<std::int64_t()>& RealClock() {
  static std::function<std::int64_t()> clock;
  return clock;
}
std::int64_t Now() { return RealClock() ? RealClock()() : g_now; }
void SetNow(std::int64_t now) { g_now = now; }
void SetRealClock(std::function<std::int64_t()> clock) { RealClock() = std::move(clock); }

// The earliest time a timer is due, or nothing without timers. After a TimersChanged notice an
// earlier answer may be out of date.
std::optional<std::int64_t> NextDue() {
  std::optional<std::int64_t> due;
  for (const auto& t : g_timers)
    if (!due || t.due < *due) due = t.due;
  return due;
}

// Fires each timer due up to `until`, one at a time, with the clock set to that timer's moment.
// From 0 to 30, periods of 10 and 25 fire at 10, 20, 25 and 30.
void AdvanceClock(std::int64_t until) {
  for (;;) {
    // Searched anew in each round, because the handler just run may have set or killed timers and
    // so moved the entries.
    auto it = std::min_element(g_timers.begin(), g_timers.end(),
                               [](const TimerEntry& a, const TimerEntry& b) {
                                 return a.due != b.due ? a.due < b.due : a.seq < b.seq;
                               });
    if (it == g_timers.end() || it->due > until) break;
    // The clock does not run backwards for a timer that is already overdue.
    if (it->due > g_now) g_now = it->due;
    // Counts from the due time and not from now, so the rhythm does not drift and missed periods
    // are made up. It is done before the message, so a handler that kills or restarts the timer
    // has the last word.
    it->due += it->period;
    // Copied out, since after the handler has run the iterator may point nowhere.
    CWnd* window = it->window;
    UINT_PTR id = it->id;
    if (g_host) g_host->TimersChanged();
    window->SendMessage(WM_TIMER, id, 0);
  }
  if (until > g_now) g_now = until;
}

// Depth first, each parent before its children, collapsed branches included. With 1 and 4 at the
// top and 2 and 3 under 1, the result is 1, 2, 3, 4.
std::vector<int> TreeOrder(const Control& tree) {
  std::vector<int> out;
  std::function<void(int)> walk = [&](int parent) {
    auto it = tree.children.find(parent);
    if (it == tree.children.end()) return;
    for (int h : it->second) {
      out.push_back(h);
      walk(h);
    }
  };
  walk(0);
  return out;
}

// A top-level node has depth 0. An unknown handle makes at() throw out_of_range.
int Depth(const Control& tree, int handle) {
  int depth = 0;
  for (int p = tree.nodes.at(handle).parent; p != 0; p = tree.nodes.at(p).parent) ++depth;
  return depth;
}

// Rounds to the nearest whole number, halves away from zero: 7 * 6 / 4 is 10.5 and gives 11, and
// -7 gives -11. The product is formed in 64 bits, so it cannot overflow. A zero denominator gives
// -1, which a caller cannot tell from a true -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  long long half = std::llabs(static_cast<long long>(denominator)) / 2;
  long long q = (product >= 0) == (denominator > 0)
                    ? (std::llabs(product) + half) / std::llabs(denominator)
                    : -((std::llabs(product) + half) / std::llabs(denominator));
  return static_cast<int>(q);
}

// In effect letters_width / 52, rounded: a width of 300 gives 11 after the first division, then 12
// / 2 = 6.
BaseUnits BaseUnitsFromFont(int letters_width, int char_height) {
  return {(letters_width / 26 + 1) / 2, char_height};
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. With a base of 6 by 13, x = 7 becomes 11 and a height of 14 becomes 23.
Rect DialogUnitsToPixels(const Rect& u, BaseUnits b) {
  return {MulDiv(u.x, b.x, 4), MulDiv(u.y, b.y, 8), MulDiv(u.cx, b.x, 4), MulDiv(u.cy, b.y, 8)};
}

// ---- user actions ----

Control& UserControl(CDialog& dialog, int id) {
  // An unknown id is reported as the user's error, with the dialog's template number in the text.
  CWnd* w = dialog.FindControl(id);
  if (!w)
    throw UserError("window " + std::to_string(dialog.template_id()) + " has no control " +
                    std::to_string(id));
  return w->control();
}

namespace {
// The gate in front of the user actions: the control must exist, be of an accepted kind, be
// visible and be enabled, tested in that order. An empty list accepts every kind. `action` only
// ends the error text.
CWnd& Usable(CDialog& dialog, int id, std::initializer_list<ControlKind> kinds,
             const char* action) {
  Control& c = UserControl(dialog, id);
  if (kinds.size() && std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end())
    throw UserError(Name(c) + " is a " + KindName(c.kind) + "; " + action);
  if (!c.visible) throw UserError(Name(c) + " is hidden");
  if (!c.enabled) throw UserError(Name(c) + " is disabled");
  return *dialog.FindControl(id);
}
}  // namespace

// Changes the button's own state first and sends the command last, so a BN_CLICKED handler reads
// the state after the click.
void UserClick(CDialog& dialog, int id) {
  CWnd& w = Usable(dialog, id,
                   {ControlKind::PushButton, ControlKind::RadioButton, ControlKind::CheckBox,
                    ControlKind::Static, ControlKind::Picture},
                   "click acts on buttons, radio buttons, check boxes and statics");
  Control& c = w.control();
  switch (c.kind) {
    case ControlKind::RadioButton:
      // Without kAuto the check marks are left to the program's handler, and only the command is
      // sent.
      if (c.flags & kAuto) {
        // Just the automatic radio buttons of the same group are cleared; other controls between
        // them are passed over.
        auto [first, last] = GroupOf(dialog, IndexOf(dialog, id));
        for (std::size_t i = first; i < last; ++i) {
          CWnd& o = *dialog.controls()[i];
          if (o.control().kind == ControlKind::RadioButton && (o.control().flags & kAuto) &&
              &o != &w)
            static_cast<CButton&>(o).SetCheck(BST_UNCHECKED);
        }
        static_cast<CButton&>(w).SetCheck(BST_CHECKED);
      }
      SendCommand(c, &w, BN_CLICKED);
      break;
    case ControlKind::CheckBox:
      // An automatic box has two states here: any state other than BST_CHECKED becomes checked.
      if (c.flags & kAuto)
        static_cast<CButton&>(w).SetCheck(c.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      SendCommand(c, &w, BN_CLICKED);
      break;
    case ControlKind::Static:
    case ControlKind::Picture:
      // A static without kNotify accepts the click silently.
      if (c.flags & kNotify) SendCommand(c, &w, STN_CLICKED);
      break;
    default: SendCommand(c, &w, BN_CLICKED);
  }
}

// Sends what a double click brings, first click included. The checks of Usable run in each branch,
// for buttons inside UserClick.
void UserDoubleClick(CDialog& dialog, int id) {
  Control& c = UserControl(dialog, id);
  CWnd& w = *dialog.FindControl(id);
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
      UserClick(dialog, id);
      // Radio buttons report the double click in any case, the other buttons only with kNotify.
      // The command follows the complete first click.
      if (c.kind == ControlKind::RadioButton || (c.flags & kNotify))
        SendCommand(c, &w, BN_DOUBLECLICKED);
      break;
    case ControlKind::Static:
    case ControlKind::Picture:
      // Called for its checks alone; the kind is known already, hence the empty list.
      Usable(dialog, id, {}, "");
      if (c.flags & kNotify) {
        SendCommand(c, &w, STN_CLICKED);
        SendCommand(c, &w, STN_DBLCLK);
      }
      break;
    case ControlKind::Tree:
      Usable(dialog, id, {}, "");
      SendNotify(c, &w, NM_DBLCLK);
      break;
    // Other kinds get the checks but no message.
    default: Usable(dialog, id, {}, "");
  }
}

// Replaces the whole text instead of inserting into it. SetWindowText sends no EN_CHANGE of its
// own, so only typing by the user reaches the program's change handler.
void UserType(CDialog& dialog, int id, const std::string& gbk) {
  CWnd& w = Usable(dialog, id, {ControlKind::Edit}, "type acts on edit controls");
  if (w.control().flags & kReadOnly) throw UserError(Name(w.control()) + " is read-only");
  w.SetWindowText(gbk.c_str());
  SendCommand(w.control(), &w, EN_CHANGE);
}

void UserSelect(CDialog& dialog, int id, int index) {
  CWnd& w = Usable(dialog, id, {ControlKind::List, ControlKind::Tab},
                   "select acts on lists and tab controls");
  Control& c = w.control();
  // Checked here because a list's SetCurSel quietly turns a bad index into no selection. For a
  // list, -1 is allowed and clears the selection.
  if (index < -1 || index >= static_cast<int>(c.items.size()))
    throw UserError(Name(c) + " has no item " + std::to_string(index) + " (it has " +
                    std::to_string(c.items.size()) + ")");
  // Tabs report by WM_NOTIFY and not by WM_COMMAND, and the cast below would name the wrong class
  // for them.
  if (c.kind == ControlKind::Tab) {
    UserTabSelect(dialog, id, index);
    return;
  }
  static_cast<CComboBox&>(w).SetCurSel(index);
  // Sent even when the index is the one already selected, unlike for a tab control.
  SendCommand(c, &w, CBN_SELCHANGE);
}

void UserTabSelect(CDialog& dialog, int id, int index) {
  CWnd& w = Usable(dialog, id, {ControlKind::Tab}, "acts on tab controls");
  if (w.control().sel == index) return;
  static_cast<CTabCtrl&>(w).SetCurSel(index);
  SendNotify(w.control(), &w, TCN_SELCHANGE);
}

// No value clears the field. One notification covers the whole address and carries only the common
// header, so a handler must read the fields from the control.
void UserAddress(CDialog& dialog, int id, std::optional<std::array<BYTE, 4>> address) {
  CWnd& w = Usable(dialog, id, {ControlKind::IpAddress}, "ip acts on IPv4 address fields");
  auto& ip = static_cast<CIPAddressCtrl&>(w);
  if (address)
    ip.SetAddress((*address)[0], (*address)[1], (*address)[2], (*address)[3]);
  else
    ip.ClearAddress();
  SendNotify(w.control(), &w, IPN_FIELDCHANGED);
}

// 0 is accepted and clears the selection; any other handle must name an existing node.
void UserTreeSelect(CDialog& dialog, int id, int handle) {
  CWnd& w = Usable(dialog, id, {ControlKind::Tree}, "acts on tree views");
  if (handle != 0 && !w.control().nodes.count(handle))
    throw UserError(Name(w.control()) + " has no such node");
  TreeSelect(w, handle, true);
}

// Only sets how the node is displayed: no message goes to the program, and an unknown handle is
// ignored.
void UserTreeExpand(CDialog& dialog, int id, int handle, bool expanded) {
  Control& c = UserControl(dialog, id);
  auto it = c.nodes.find(handle);
  if (it != c.nodes.end()) it->second.expanded = expanded;
}

// Enter presses the first push button marked as default in template order, or IDOK when none is
// marked.
void UserEnter(CDialog& dialog) {
  int id = IDOK;
  for (const auto& w : dialog.controls())
    if (w->control().kind == ControlKind::PushButton && (w->control().flags & kDefault)) {
      id = w->control().id;
      break;
    }
  CWnd* w = dialog.FindControl(id);
  // A disabled or hidden button swallows the key. When the dialog has no such control, the command
  // is still sent, with a null window, so OnOK can run without an OK button.
  if (w && (!w->control().enabled || !w->control().visible)) return;
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                     reinterpret_cast<LPARAM>(w));
}

// Works like Enter, with IDCANCEL: a dialog without a cancel button can still be cancelled, but
// one whose button is disabled or hidden cannot be left this way.
void UserEscape(CDialog& dialog) {
  CWnd* w = dialog.FindControl(IDCANCEL);
  if (w && (!w->control().enabled || !w->control().visible)) return;
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(w));
}

void UserClose(CDialog& dialog) { dialog.SendMessage(WM_CLOSE, 0, 0); }

// Accepts only commands the menu offers at this moment. Separators are passed over by their flag,
// since their id of 0 could match.
void UserSysCommand(CDialog& dialog, UINT command) {
  for (const auto& item : dialog.SystemMenuItems())
    if (!(item.flags & MF_SEPARATOR) && item.id == command) {
      dialog.SendMessage(WM_SYSCOMMAND, command, 0);
      return;
    }
  throw UserError("window " + std::to_string(dialog.template_id()) +
                  " has no system menu command " + std::to_string(command));
}

// Icon and bitmap handles are pointers to Image objects under another type. Nothing is copied or
// owned, so the image must outlive its handle.
const Image* ImageOf(HICON icon) { return reinterpret_cast<const Image*>(icon); }
const Image* ImageOf(HBITMAP bitmap) { return reinterpret_cast<const Image*>(bitmap); }

}  // namespace dlg

using dlg::Control;
using dlg::ControlKind;

// ---- CFont, CMenu, CImageList ----

BOOL CFont::CreateFont(int nHeight, int, int, int, int nWeight, BYTE bItalic, BYTE bUnderline, BYTE,
                       BYTE, BYTE, BYTE, BYTE, BYTE, LPCSTR lpszFacename) {
  height = nHeight;
  // A weight of 0 asks for the default and is stored as normal weight, 400.
  weight = nWeight == 0 ? 400 : nWeight;
  italic = bItalic != 0;
  underline = bUnderline != 0;
  face = lpszFacename ? lpszFacename : "";
  created = true;
  return TRUE;
}

// A null text is stored as an empty one, as for a separator.
BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem) {
  items_.push_back({nFlags, static_cast<UINT>(nIDNewItem), lpszNewItem ? lpszNewItem : ""});
  return TRUE;
}

// Starts the list afresh: images added before are dropped, and the arguments after the size are
// ignored.
BOOL CImageList::Create(int cx, int cy, UINT, int, int) {
  cx_ = cx;
  cy_ = cy;
  images_.clear();
  return TRUE;
}
// Stores only the pointer, so the image must outlive the list. The result is its index, from 0.
int CImageList::Add(HICON hIcon) {
  images_.push_back(dlg::ImageOf(hIcon));
  return static_cast<int>(images_.size()) - 1;
}

// ---- CWnd ----

CWnd::~CWnd() = default;

// Goes through m_hWnd and not through this object, so a member bound by DDX_Control works on the
// state of the dialog's real control. Dialogs and unbound windows throw; test is_control() first
// where they can occur.
dlg::Control& CWnd::control() const {
  if (!m_hWnd || !m_hWnd->control_) throw std::logic_error("the window is no control");
  return *m_hWnd->control_;
}
bool CWnd::is_control() const { return m_hWnd && m_hWnd->control_; }
CDialog* CWnd::owner() const { return m_hWnd ? m_hWnd->owner_ : nullptr; }

namespace {
// Reports a change of the control's state to its dialog, which passes it on only while it is open.
void Changed(const CWnd& w) {
  if (CDialog* o = w.owner()) o->NotifyChanged(&w.control());
}
}  // namespace

// The result tells whether the control was disabled before, not whether the call worked. A window
// that is no control gives FALSE and keeps its state.
BOOL CWnd::EnableWindow(BOOL bEnable) {
  if (!is_control()) return FALSE;
  BOOL was_disabled = !control().enabled;
  control().enabled = bEnable != FALSE;
  Changed(*this);
  return was_disabled;
}
BOOL CWnd::IsWindowEnabled() const { return is_control() ? control().enabled : TRUE; }
BOOL CWnd::ShowWindow(int nCmdShow) {
  if (!is_control()) {
    auto* d = dynamic_cast<CDialog*>(m_hWnd);
    if (!d) return FALSE;
    BOOL was = TRUE;
    // A dialog knows only minimized or not: every command other than SW_MINIMIZE, SW_HIDE
    // included, restores it.
    d->minimized_ = nCmdShow == SW_MINIMIZE;
    d->NotifyChanged(nullptr);
    return was;
  }
  BOOL was = control().visible;
  control().visible = nCmdShow != SW_HIDE;
  Changed(*this);
  return was;
}
BOOL CWnd::IsWindowVisible() const { return is_control() ? control().visible : TRUE; }

// For a dialog the text is its caption. Null counts as empty, and no command is sent to the
// program.
void CWnd::SetWindowText(LPCSTR text) {
  if (!is_control()) {
    if (auto* d = dynamic_cast<CDialog*>(m_hWnd)) {
      d->caption_ = text ? text : "";
      d->NotifyChanged(nullptr);
    }
    return;
  }
  control().text = text ? text : "";
  Changed(*this);
}
// A list answers with its selected item, or empty text without a selection. When the window is
// neither a control nor a dialog, `text` keeps its old value.
void CWnd::GetWindowText(CString& text) const {
  if (is_control()) {
    Control& c = control();
    if (c.kind == ControlKind::List)
      text = c.sel >= 0 ? c.items[c.sel] : "";
    else
      text = c.text;
  } else if (auto* d = dynamic_cast<CDialog*>(m_hWnd)) {
    text = d->caption_;
  }
}
int CWnd::GetDlgCtrlID() const { return is_control() ? control().id : 0; }
// Only the pointer is kept, so the font must live as long as the control uses it.
void CWnd::SetFont(CFont* font, BOOL) {
  if (!is_control()) return;
  control().font = font;
  Changed(*this);
}
// Runs the receiver's WindowProc directly and returns its answer. Going through m_hWnd lets a
// bound member reach the real window; an unbound one gives 0.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hWnd ? m_hWnd->WindowProc(message, wParam, lParam) : 0;
}
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM) {
  if (!is_control() || control().kind != ControlKind::Tab) return 0;
  // The tab control's own messages.
  auto& tab = static_cast<CTabCtrl&>(*this);
  switch (message) {
    case TCM_GETITEMCOUNT: return tab.GetItemCount();
    case TCM_GETCURSEL: return tab.GetCurSel();
    case TCM_SETCURSEL: return tab.SetCurSel(static_cast<int>(wParam));
    // Unlike TCM_SETCURSEL, this one tells the owner, as a click on the tab would. A bad index or
    // the current tab changes nothing and sends nothing.
    case TCM_SETCURFOCUS: {
      const int index = static_cast<int>(wParam);
      if (index < 0 || index >= tab.GetItemCount() || index == tab.GetCurSel()) return 0;
      tab.SetCurSel(index);
      dlg::SendNotify(control(), this, TCN_SELCHANGE);
      return 0;
    }
  }
  return 0;
}

// Of all styles only SS_NOTIFY on statics and pictures has an effect. Removal comes before adding,
// so a bit named in both ends up set. Other styles are accepted without effect.
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) {
  if (!is_control()) return FALSE;
  if (control().kind == ControlKind::Static || control().kind == ControlKind::Picture) {
    if (dwRemove & SS_NOTIFY) control().flags &= ~dlg::kNotify;
    if (dwAdd & SS_NOTIFY) control().flags |= dlg::kNotify;
  }
  Changed(*this);
  return TRUE;
}

// Fails when the control has no automation object, which is also the case after Destroy has
// released it.
HRESULT CWnd::InvokeHelper(DISPID dispid, WORD wFlags, DISPPARAMS& params, VARIANT* pvarResult) {
  if (!is_control() || !control().automation) return E_FAIL;
  return control().automation->Invoke(dispid, wFlags, params, pvarResult);
}

// Without a caption the program's name is used, where MessageBoxA takes "Error".
int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType) {
  return dlg::ShowMessageBox(m_hWnd, lpszText ? lpszText : "",
                             lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

// ---- controls ----

int CButton::GetCheck() const { return control().check; }
// Sets this button alone and sends no command; clearing the rest of a group is the caller's work.
void CButton::SetCheck(int nCheck) {
  control().check = nCheck;
  Changed(*this);
}

BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
  if (bReadOnly)
    control().flags |= dlg::kReadOnly;
  else
    control().flags &= ~dlg::kReadOnly;
  Changed(*this);
  return TRUE;
}

// Bitmap and icon share one image slot, so each call replaces whichever was set before and returns
// it as its own handle type.
HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
  auto old = reinterpret_cast<HBITMAP>(const_cast<dlg::Image*>(control().image));
  control().image = dlg::ImageOf(hBitmap);
  Changed(*this);
  return old;
}
HICON CStatic::SetIcon(HICON hIcon) {
  auto old = reinterpret_cast<HICON>(const_cast<dlg::Image*>(control().image));
  control().image = dlg::ImageOf(hIcon);
  Changed(*this);
  return old;
}

// Appends without sorting, so the index returned is the last one and earlier indexes stay as they
// are.
int CComboBox::AddString(LPCSTR text) {
  control().items.push_back(text ? text : "");
  Changed(*this);
  return static_cast<int>(control().items.size()) - 1;
}
int CComboBox::GetCount() const { return static_cast<int>(control().items.size()); }
int CComboBox::GetCurSel() const { return control().sel; }
// Any index out of range clears the selection. SetCurSel(-1) therefore does its work and still
// returns CB_ERR.
int CComboBox::SetCurSel(int nSelect) {
  Control& c = control();
  bool ok = nSelect >= 0 && nSelect < static_cast<int>(c.items.size());
  c.sel = ok ? nSelect : -1;
  Changed(*this);
  return ok ? nSelect : CB_ERR;
}
void CComboBox::ResetContent() {
  control().items.clear();
  control().sel = -1;
  Changed(*this);
}
// An index out of range gives empty text instead of an error.
void CComboBox::GetLBText(int nIndex, CString& text) const {
  const Control& c = control();
  text = nIndex >= 0 && nIndex < static_cast<int>(c.items.size()) ? c.items[nIndex] : "";
}

LONG CTabCtrl::InsertItem(int nItem, LPCSTR lpszItem) {
  auto& items = control().items;
  // A position outside the list means the end: 9 with two tabs present becomes 2.
  if (nItem < 0 || nItem > static_cast<int>(items.size())) nItem = static_cast<int>(items.size());
  items.insert(items.begin() + nItem, lpszItem ? lpszItem : "");
  // The first tab inserted becomes the current one, without a notification.
  if (control().sel < 0) control().sel = 0;
  Changed(*this);
  return nItem;
}
int CTabCtrl::GetItemCount() const { return static_cast<int>(control().items.size()); }
int CTabCtrl::GetCurSel() const { return control().sel; }
// Returns the tab that was current before. Unlike in a list, a bad index leaves the selection
// alone and gives -1.
int CTabCtrl::SetCurSel(int nItem) {
  Control& c = control();
  if (nItem < 0 || nItem >= static_cast<int>(c.items.size())) return -1;
  int old = c.sel;
  c.sel = nItem;
  Changed(*this);
  return old;
}

void CIPAddressCtrl::SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3) {
  control().address = {f0, f1, f2, f3};
  // Blank is a state of its own: four zero fields set here still count as an address.
  control().address_blank = false;
  Changed(*this);
}
// The highest byte is the first field: 0x01020304 gives the fields 1, 2, 3 and 4.
void CIPAddressCtrl::SetAddress(DWORD a) {
  SetAddress(static_cast<BYTE>(a >> 24), static_cast<BYTE>(a >> 16), static_cast<BYTE>(a >> 8),
             static_cast<BYTE>(a));
}
// Returns how many fields are filled, here 0 or 4, so a caller can tell a blank control from four
// zeros.
int CIPAddressCtrl::GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const {
  const Control& c = control();
  if (c.address_blank) {
    f0 = f1 = f2 = f3 = 0;
    return 0;
  }
  f0 = c.address[0];
  f1 = c.address[1];
  f2 = c.address[2];
  f3 = c.address[3];
  return 4;
}
void CIPAddressCtrl::ClearAddress() {
  control().address = {};
  control().address_blank = true;
  Changed(*this);
}
BOOL CIPAddressCtrl::IsBlank() const { return control().address_blank; }

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hAfter) {
  Control& c = control();
  // Null and TVI_ROOT both mean the top level, kept as the children of 0.
  int parent = hParent == TVI_ROOT || hParent == nullptr ? 0 : dlg::FromItem(hParent);
  if (parent != 0 && !c.nodes.count(parent)) return nullptr;
  dlg::TreeNode node;
  // Handles only count up, even after DeleteAllItems, so an old handle finds no node instead of a
  // newer one.
  node.handle = c.next_handle++;
  node.parent = parent;
  node.text = text ? text : "";
  node.image = nImage;
  node.selected_image = nSelectedImage;
  c.nodes[node.handle] = node;
  auto& siblings = c.children[parent];
  if (hAfter == TVI_FIRST) {
    siblings.insert(siblings.begin(), node.handle);
  } else {
    // Placed right behind hAfter: 4 after 1 in {1, 3} gives {1, 4, 3}. TVI_LAST, or a node that is
    // no sibling, puts it at the end.
    auto it = std::find(siblings.begin(), siblings.end(), dlg::FromItem(hAfter));
    if (hAfter == TVI_LAST || it == siblings.end())
      siblings.push_back(node.handle);
    else
      siblings.insert(it + 1, node.handle);
  }
  Changed(*this);
  return dlg::ToItem(node.handle);
}

// Removes the node with everything under it. An unknown handle gives FALSE and changes nothing.
BOOL CTreeCtrl::DeleteItem(HTREEITEM hItem) {
  Control& c = control();
  if (hItem == TVI_ROOT) return DeleteAllItems();
  int h = dlg::FromItem(hItem);
  auto node = c.nodes.find(h);
  if (node == c.nodes.end()) return FALSE;
  int parent = node->second.parent;
  auto& siblings = c.children[parent];
  auto pos = std::find(siblings.begin(), siblings.end(), h);
  // Whether the selection lies in the deleted subtree, and which node takes it over.
  bool selection_goes = false;
  // Walks from the selected node up to the top: meeting h on the way means the selection is h or
  // lies below it.
  for (int s = c.selected; s != 0; s = c.nodes[s].parent)
    if (s == h) selection_goes = true;
  // The next sibling, else the previous one, else the parent. This must be settled before the
  // erase below, which makes `pos` invalid.
  int successor = pos + 1 != siblings.end() ? *(pos + 1)
                  : pos != siblings.begin() ? *(pos - 1)
                                            : parent;
  siblings.erase(pos);
  std::function<void(int)> erase = [&](int n) {
    // Children go before their parent. Each inner call removes only its own subtree's entries, so
    // the list walked here stays whole.
    for (int child : c.children[n]) erase(child);
    c.children.erase(n);
    c.nodes.erase(n);
  };
  erase(h);
  // The heir is selected only after the subtree is gone, so a handler called from here already
  // sees the smaller tree.
  if (selection_goes) {
    c.selected = 0;
    dlg::TreeSelect(*this, successor, true);
  }
  Changed(*this);
  return TRUE;
}

// Notifies only if something was selected, and after the clearing, so the handler finds an empty
// tree.
BOOL CTreeCtrl::DeleteAllItems() {
  Control& c = control();
  bool had_selection = c.selected != 0;
  c.nodes.clear();
  c.children.clear();
  c.selected = 0;
  Changed(*this);
  if (had_selection) dlg::SendNotify(c, this, TVN_SELCHANGED);
  return TRUE;
}

// Null clears the selection. A selection made by the program notifies just like one by the user,
// unlike in lists and tab controls.
BOOL CTreeCtrl::SelectItem(HTREEITEM hItem) {
  int h = hItem ? dlg::FromItem(hItem) : 0;
  if (h != 0 && !control().nodes.count(h)) return FALSE;
  dlg::TreeSelect(*this, h, true);
  return TRUE;
}
HTREEITEM CTreeCtrl::GetSelectedItem() const {
  return control().selected ? dlg::ToItem(control().selected) : nullptr;
}
HTREEITEM CTreeCtrl::GetRootItem() const {
  auto it = control().children.find(0);
  // The list can be missing, or present but empty after its last node was deleted; both mean an
  // empty tree.
  return it == control().children.end() || it->second.empty() ? nullptr
                                                              : dlg::ToItem(it->second.front());
}
// TVI_ROOT and null both ask for the first top-level node.
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const {
  auto it = control().children.find(hItem == TVI_ROOT || !hItem ? 0 : dlg::FromItem(hItem));
  return it == control().children.end() || it->second.empty() ? nullptr
                                                              : dlg::ToItem(it->second.front());
}
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const {
  const Control& c = control();
  auto node = c.nodes.find(dlg::FromItem(hItem));
  if (node == c.nodes.end()) return nullptr;
  // at() holds because InsertItem enters each node in its parent's list, and deletion takes it out
  // of both.
  const auto& siblings = c.children.at(node->second.parent);
  auto pos = std::find(siblings.begin(), siblings.end(), node->first);
  return pos + 1 == siblings.end() ? nullptr : dlg::ToItem(*(pos + 1));
}
// A top-level node has no parent to show: the answer is null and not TVI_ROOT.
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const {
  auto node = control().nodes.find(dlg::FromItem(hItem));
  return node == control().nodes.end() || node->second.parent == 0
             ? nullptr
             : dlg::ToItem(node->second.parent);
}
CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
  auto node = control().nodes.find(dlg::FromItem(hItem));
  return node == control().nodes.end() ? CString() : node->second.text;
}
BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCSTR text) {
  auto node = control().nodes.find(dlg::FromItem(hItem));
  if (node == control().nodes.end()) return FALSE;
  node->second.text = text ? text : "";
  Changed(*this);
  return TRUE;
}
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const { return GetChildItem(hItem) != nullptr; }
BOOL CTreeCtrl::Expand(HTREEITEM hItem, UINT nCode) {
  auto node = control().nodes.find(dlg::FromItem(hItem));
  if (node == control().nodes.end()) return FALSE;
  node->second.expanded = nCode == TVE_EXPAND;
  Changed(*this);
  return TRUE;
}
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
  auto node = control().nodes.find(dlg::FromItem(hItem));
  return node == control().nodes.end() ? 0 : static_cast<DWORD_PTR>(node->second.data);
}
// The value belongs to the program and is not shown, so no change is reported.
BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR data) {
  auto node = control().nodes.find(dlg::FromItem(hItem));
  if (node == control().nodes.end()) return FALSE;
  node->second.data = static_cast<LPARAM>(data);
  return TRUE;
}
UINT CTreeCtrl::GetCount() const { return static_cast<UINT>(control().nodes.size()); }
// Takes over the pictures the list holds now; ones added to the list later do not appear until it
// is set again. The earlier list is not remembered, so the result is null.
CImageList* CTreeCtrl::SetImageList(CImageList* pImageList, int) {
  control().image_list = pImageList ? pImageList->Images() : std::vector<const dlg::Image*>{};
  Changed(*this);
  return nullptr;
}
// The swap stores the new colour and leaves the old one in `clr` as the answer.
COLORREF CTreeCtrl::SetBkColor(COLORREF clr) {
  std::swap(clr, control().back_color);
  Changed(*this);
  return clr;
}
COLORREF CTreeCtrl::SetTextColor(COLORREF clr) {
  std::swap(clr, control().text_color);
  Changed(*this);
  return clr;
}

// ---- data exchange ----

namespace {
// The exchange functions need their control: a missing one is a mistake in the program and throws,
// unlike in SetDlgItemText.
CWnd& Item(CDataExchange* pDX, int nIDC) {
  CWnd* w = pDX->m_pDlgWnd->GetDlgItem(nIDC);
  if (!w)
    throw std::logic_error("dialog " + std::to_string(pDX->m_pDlgWnd->template_id()) +
                           " has no control " + std::to_string(nIDC));
  return *w;
}
}  // namespace

// Makes the member a second handle on the dialog's control and not its owner. The binding holds
// until the controls are rebuilt or destroyed; the exchange run by OnInitDialog renews it.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  rControl.m_hWnd = Item(pDX, nIDC).m_hWnd;
}
// m_bSaveAndValidate gives the direction in all these functions: true reads the control into the
// variable, false writes the variable to the control.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  CWnd& w = Item(pDX, nIDC);
  if (pDX->m_bSaveAndValidate)
    w.GetWindowText(value);
  else
    w.SetWindowText(value.c_str());
}
void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  CWnd& w = Item(pDX, nIDC);
  if (pDX->m_bSaveAndValidate) {
    CString text;
    w.GetWindowText(text);
    // Reads leading digits and reports no error: "12ab" gives 12, and empty text or letters give
    // 0.
    value = std::atoi(text.c_str());
  } else {
    w.SetWindowText(std::to_string(value).c_str());
  }
}
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  auto& b = static_cast<CButton&>(Item(pDX, nIDC));
  if (pDX->m_bSaveAndValidate)
    value = b.GetCheck();
  else
    b.SetCheck(value);
}
// `value` is the position among the radio buttons from nIDC to the end of its group, or -1 for
// none. In the order radio, static, radio, a check on the last gives 1, since the static is not
// counted.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  CDialog& d = *pDX->m_pDlgWnd;
  std::size_t first = dlg::IndexOf(d, nIDC);
  auto [start, last] = dlg::GroupOf(d, first);
  (void)start;
  int position = 0;
  if (pDX->m_bSaveAndValidate) value = -1;
  for (std::size_t i = first; i < last; ++i) {
    auto& b = static_cast<CButton&>(*d.controls()[i]);
    if (b.control().kind != ControlKind::RadioButton) continue;
    if (pDX->m_bSaveAndValidate) {
      // Only the first checked button counts, should several be checked.
      if (value == -1 && b.GetCheck() == BST_CHECKED) value = position;
    } else {
      b.SetCheck(position == value ? BST_CHECKED : BST_UNCHECKED);
    }
    ++position;
  }
}
// -1 stands for no selection in both directions; writing an index out of range clears the list's
// selection too.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  auto& box = static_cast<CComboBox&>(Item(pDX, nIDC));
  if (pDX->m_bSaveAndValidate)
    index = box.GetCurSel();
  else
    box.SetCurSel(index);
}

// ---- CDialog ----

namespace {

// A control's window is an object of its control class, so that the casts the programs make of
// GetDlgItem's answer (and the framework's own) name the object's true class.
std::unique_ptr<CWnd> NewControlWindow(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::GroupBox: return std::make_unique<CButton>();
    case ControlKind::Static:
    case ControlKind::Picture: return std::make_unique<CStatic>();
    case ControlKind::Edit: return std::make_unique<CEdit>();
    case ControlKind::List: return std::make_unique<CComboBox>();
    case ControlKind::Tree: return std::make_unique<CTreeCtrl>();
    case ControlKind::IpAddress: return std::make_unique<CIPAddressCtrl>();
    case ControlKind::Tab: return std::make_unique<CTabCtrl>();
    // These have no class of their own and get a plain CWnd; a custom control is driven through
    // InvokeHelper.
    case ControlKind::Custom:
    case ControlKind::Page: break;
  }
  return std::make_unique<CWnd>();
}

}  // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd), template_id_(nIDTemplate) {
  // A dialog is its own window handle, so messages sent to it arrive at the WindowProc of its true
  // class.
  m_hWnd = this;
}
// Takes the dialog out of the timers and the open list if it dies while open, since both hold
// plain pointers to it.
CDialog::~CDialog() {
  if (open_) Destroy();
}

// Builds everything anew from the template, so one object can be shown several times. Pointers to
// the controls of an earlier run become invalid here.
bool CDialog::Create() {
  tmpl_ = dlg::ProgramResources().Dialog(static_cast<int>(template_id_));
  if (!tmpl_)
    throw std::runtime_error("dialog template " + std::to_string(template_id_) + " is missing");
  controls_.clear();
  caption_ = tmpl_->caption;
  ended_ = false;
  minimized_ = false;
  // The answer if the host's loop returns without a call to EndDialog.
  result_ = IDCANCEL;
  system_menu_ = CMenu();
  for (const auto& t : tmpl_->controls) {
    auto w = NewControlWindow(t.kind);
    // A control, too, is its own handle; the owner set next is where its commands and
    // notifications go.
    w->m_hWnd = w.get();
    w->owner_ = this;
    w->control_ = std::make_unique<Control>();
    Control& c = *w->control_;
    // Points into the template, which must therefore outlive the controls.
    c.tmpl = &t;
    c.id = t.id;
    c.kind = t.kind;
    c.flags = t.flags;
    c.text = t.text;
    c.items = t.items;
    if (c.kind == ControlKind::Tab && !c.items.empty())
      c.sel = 0;  // a tab control shows its first tab
    c.enabled = !(t.flags & dlg::kDisabled);
    c.visible = !(t.flags & dlg::kHidden);
    if (c.kind == ControlKind::Picture && t.image) {
      // The number may name either type of resource; when both exist the bitmap wins.
      c.image = dlg::ProgramResources().Bitmap(t.image);
      if (!c.image) c.image = dlg::ProgramResources().Icon(t.image);
    }
    if (c.kind == ControlKind::Custom && !t.class_id.empty()) {
      std::unique_ptr<IDispatch> object;
      // Gives up the whole dialog when an automation object cannot be made; DoModal then returns
      // -1 before the host hears of the dialog.
      if (FAILED(CreateControlInstance(t.class_id, object))) {
        controls_.clear();
        return false;
      }
      c.automation = std::move(object);
    }
    controls_.push_back(std::move(w));
  }
  return true;
}

// Ends the dialog's life on screen. The control records stay until the next Create or the
// destructor, so their values can still be read after DoModal.
void CDialog::Destroy() {
  // The controls' objects go with the window.
  for (const auto& w : controls_) w->control_->automation.reset();
  std::erase_if(dlg::g_timers, [this](const dlg::TimerEntry& t) { return t.window == this; });
  std::erase(dlg::g_open, this);
  open_ = false;
  dlg::windows::WindowsChanged();
  if (dlg::g_host) dlg::g_host->TimersChanged();
}

INT_PTR CDialog::DoModal() {
  // Taken once, so the same host gets Created through to Ended even if another is set meanwhile.
  dlg::Host& host = dlg::CurrentHost();
  if (!Create()) return -1;
  // Set before OnInitDialog, because NotifyChanged drops every change while the dialog is not
  // open.
  open_ = true;
  dlg::g_open.push_back(this);
  try {
    host.Created(*this);
    OnInitDialog();
    // A dialog that ends itself in OnInitDialog is not shown, but the closing steps below still
    // run.
    if (!ended_) {
      dlg::windows::WindowShown(*this);
      host.Shown(*this);
      host.RunModal(*this);
    }
  } catch (...) {
    // Removes timers and the open entry before the exception goes on. WM_DESTROY and Ended are
    // left out on this path.
    Destroy();
    throw;
  }
  // Sent while the controls and their automation objects still work, so OnDestroy can use them.
  SendMessage(WM_DESTROY, 0, 0);
  Destroy();
  host.Ended(*this, result_);
  return result_;
}

// Only records the result. The code after DoModal goes on once the host's RunModal has returned,
// so a handler keeps running after this call.
void CDialog::EndDialog(int nResult) {
  result_ = nResult;
  ended_ = true;
  NotifyChanged(nullptr);
}

// The first exchange binds the DDX_Control members and fills the controls. An override must call
// this, or UpdateData itself, before it uses those members.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::OnOK() {
  // A FALSE here keeps the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Hands each message to its handler. Commands and notifications that no handler takes go on to
// DefWindowProc; the other messages listed end here.
LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (OnNotify(wParam, lParam, &result)) return result;
      break;
    }
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_SYSCOMMAND: OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(OnQueryDragIcon());
  }
  return DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
  // Other codes from the same ids, such as a double click, must not close the dialog.
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
  }
  return FALSE;
}

void CDialog::OnSysCommand(UINT nID, LPARAM) {
  // The low four bits are reserved by Windows and masked off: 0xF062 still counts as SC_CLOSE,
  // 0xF060.
  switch (nID & 0xFFF0) {
    case SC_CLOSE: SendMessage(WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: ShowWindow(SW_MINIMIZE); break;
    case SC_RESTORE: ShowWindow(SW_RESTORE); break;
  }
}

// Closing becomes a cancel command, so an overridden OnCancel decides here as well. A disabled
// cancel button blocks it; a hidden or missing one does not.
void CDialog::OnClose() {
  CWnd* cancel = FindControl(IDCANCEL);
  if (cancel && !cancel->control().enabled) return;
  SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

// With duplicate ids the first control in template order is found.
CWnd* CDialog::FindControl(int id) const {
  for (const auto& w : controls_)
    if (w->control_->id == id) return w.get();
  return nullptr;
}
CWnd* CDialog::GetDlgItem(int nID) const { return FindControl(nID); }
// Compares addresses, not ids: the way back from the Control pointer given out by NotifyChanged to
// its window, even with duplicate ids.
CWnd* CDialog::FindControlByState(const dlg::Control* state) const {
  for (const auto& w : controls_)
    if (w->control_.get() == state) return w.get();
  return nullptr;
}

// An unknown id is ignored.
void CDialog::SetDlgItemText(int nID, LPCSTR text) {
  if (CWnd* w = FindControl(nID)) w->SetWindowText(text);
}
void CDialog::GetDlgItemText(int nID, CString& text) const {
  // Cleared first, so an unknown id gives empty text and not the caller's old value.
  text.clear();
  if (CWnd* w = FindControl(nID)) w->GetWindowText(text);
}
// The cast is not checked: the id must belong to a button.
void CDialog::CheckDlgButton(int nIDButton, UINT nCheck) {
  if (CWnd* w = FindControl(nIDButton))
    static_cast<CButton*>(w)->SetCheck(static_cast<int>(nCheck));
}
UINT CDialog::IsDlgButtonChecked(int nIDButton) const {
  CWnd* w = FindControl(nIDButton);
  return w ? static_cast<UINT>(w->control().check) : 0;
}
// Goes by the range of ids and not by groups, so each control in the range must be a button. A
// check id outside the range clears them all.
void CDialog::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  for (const auto& w : controls_) {
    int id = w->control_->id;
    if (id >= nIDFirstButton && id <= nIDLastButton)
      static_cast<CButton*>(w.get())->SetCheck(id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
  }
}
// The first checked control in template order whose id lies in the range, or 0.
int CDialog::GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const {
  for (const auto& w : controls_) {
    int id = w->control_->id;
    if (id >= nIDFirstButton && id <= nIDLastButton && w->control_->check == BST_CHECKED) return id;
  }
  return 0;
}

UINT_PTR CDialog::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
  // Shorter periods are raised to 10 ms; a period of 0 would keep AdvanceClock firing the same
  // timer without end.
  UINT period = std::max<UINT>(nElapse, 10);
  std::int64_t due = dlg::Now() + period;
  for (auto& t : dlg::g_timers)
    if (t.window == this && t.id == nIDEvent) {
      t.period = period;
      t.due = due;
      if (dlg::g_host) dlg::g_host->TimersChanged();
      return nIDEvent;
    }
  dlg::g_timers.push_back({this, nIDEvent, period, due, ++dlg::g_timer_seq});
  if (dlg::g_host) dlg::g_host->TimersChanged();
  return nIDEvent;
}

// TRUE only if such a timer existed; the host is told in either case.
BOOL CDialog::KillTimer(UINT_PTR nIDEvent) {
  auto n = std::erase_if(dlg::g_timers, [&](const dlg::TimerEntry& t) {
    return t.window == this && t.id == nIDEvent;
  });
  if (dlg::g_host) dlg::g_host->TimersChanged();
  return n ? TRUE : FALSE;
}

// The menu holds only what the program appended; bRevert throws that away. Null without a system
// menu in the template, and before the first Create.
CMenu* CDialog::GetSystemMenu(BOOL bRevert) {
  if (bRevert) system_menu_ = CMenu();
  return (tmpl_ && (tmpl_->style & dlg::kSysMenu)) ? &system_menu_ : nullptr;
}

// Puts the standard commands in front of the appended ones. Restore and Minimize appear only with
// a minimize box.
std::vector<dlg::MenuItem> CDialog::SystemMenuItems() const {
  std::vector<dlg::MenuItem> items;
  if (!tmpl_ || !(tmpl_->style & dlg::kSysMenu)) return items;
  bool min = tmpl_->style & dlg::kMinimizeBox;
  if (min) items.push_back({MF_STRING, SC_RESTORE, "Restore"});
  items.push_back({MF_STRING, SC_MOVE, "Move"});
  if (min) items.push_back({MF_STRING, SC_MINIMIZE, "Minimize"});
  items.push_back({MF_SEPARATOR, 0, ""});
  items.push_back({MF_STRING, SC_CLOSE, "Close"});
  for (const auto& item : system_menu_.Items()) items.push_back(item);
  return items;
}

// Returns the icon that was in the slot before, big and small being kept apart.
HICON CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
  HICON& slot = bBigIcon ? icon_big_ : icon_small_;
  std::swap(slot, hIcon);
  NotifyChanged(nullptr);
  return hIcon;
}

// Null means the dialog itself changed: caption, icon, result or minimized state. Nothing is
// reported while it is not open, which keeps Create and teardown quiet.
void CDialog::NotifyChanged(const dlg::Control* control) {
  if (!open_) return;
  dlg::windows::WindowsChanged();
  if (dlg::g_host) dlg::g_host->Changed(*this, control);
}

// ---- application ----

CWinApp::CWinApp(LPCSTR lpszAppName) {
  if (lpszAppName) m_pszAppName = lpszAppName;
  // The application object made last is the one the Afx functions see.
  dlg::g_app = this;
}
CWinApp::~CWinApp() {
  // Leaves the pointer alone when a newer application object has taken it over.
  if (dlg::g_app == this) dlg::g_app = nullptr;
}
HICON CWinApp::LoadIcon(UINT nIDResource) const {
  return reinterpret_cast<HICON>(
      const_cast<dlg::Image*>(dlg::ProgramResources().Icon(static_cast<int>(nIDResource))));
}
CWinApp* AfxGetApp() { return dlg::g_app; }
CWnd* AfxGetMainWnd() { return dlg::g_app ? dlg::g_app->m_pMainWnd : nullptr; }
// The text belongs to the application object and is valid only while that lives and keeps its
// name.
LPCSTR AfxGetAppName() { return dlg::g_app ? dlg::g_app->m_pszAppName.c_str() : ""; }
void AfxEnableControlContainer() {}
CFileDialog::CFileDialog(BOOL, LPCSTR, LPCSTR, DWORD, LPCSTR lpszFilter, CWnd* pParentWnd)
    : filter_(lpszFilter ? lpszFilter : ""), parent_(pParentWnd) {}

// The path is stored only on IDOK; after a cancel the earlier one stays.
INT_PTR CFileDialog::DoModal() {
  std::optional<std::string> chosen =
      dlg::CurrentHost().OpenFile(parent_, filter_, m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "");
  if (!chosen) return IDCANCEL;
  path_ = std::move(*chosen);
  return IDOK;
}

// The innermost open dialog becomes the owner, or null when none is open.
int AfxMessageBox(LPCSTR lpszText, UINT nType) {
  return dlg::ShowMessageBox(dlg::ActiveDialog(), lpszText ? lpszText : "", AfxGetAppName(), nType);
}
HBITMAP LoadBitmapResource(UINT nIDResource) {
  return reinterpret_cast<HBITMAP>(
      const_cast<dlg::Image*>(dlg::ProgramResources().Bitmap(static_cast<int>(nIDResource))));
}
// A missing string gives FALSE and empties `text`, so an old value is not taken for the resource.
BOOL LoadStringResource(UINT nID, CString& text) {
  const std::string* s = dlg::ProgramResources().String(static_cast<int>(nID));
  text = s ? *s : "";
  return s != nullptr;
}

// Runs the handler before returning; a null window gives 0.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return hWnd ? hWnd->WindowProc(Msg, wParam, lParam) : 0;
}
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  return dlg::ShowMessageBox(hWnd, lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType);
}
