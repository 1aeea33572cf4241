// SPDX-License-Identifier: Apache-2.0
// The dialog framework through its real hosts: templates, radio groups, trees, timers on the virtual
// clock, nested modal loops, script errors, dialog units and screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/automation/control_classes.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/qt_view.h"
#include "platform/dialog/script_host.h"
#include "platform/dialog/text.h"

namespace {

using namespace dlg;

// Templates shared by the fixture's tests. Control order matters: a `group` flag starts a new
// group, so 20 to 22 are one radio group, 30 and 31 another, and the flag on 40 closes the second.
// The text is written in UTF-8, while the tests expect GBK bytes from the parsed resources. Dialog
// 203 names a class that no test registers, and control 11 is disabled so that clicking it can be
// an error.
constexpr const char* kResources = R"(
STRING 7 "关于 Test(&A)..."
ICON 5 2 2
  PALETTE . none
  PALETTE k #102030
  "k."
  ".k"
END
DIALOG 200 120 80 caption sysmenu
  CAPTION "Outer 外"
  FONT 9 "宋体"
  PUSHBUTTON 10 "Open" 5 5 40 14 tabstop
  AUTORADIOBUTTON 20 "A" 5 25 30 10 group
  AUTORADIOBUTTON 21 "B" 5 35 30 10
  AUTORADIOBUTTON 22 "C" 5 45 30 10
  AUTORADIOBUTTON 30 "X" 60 25 30 10 group
  AUTORADIOBUTTON 31 "Y" 60 35 30 10
  LTEXT 40 "ticks" 60 50 50 8 group
  TREEVIEW 50 "" 60 5 50 18
  PUSHBUTTON 11 "Off" 5 60 40 14 disabled
END
DIALOG 201 80 40 caption sysmenu
  CAPTION "Inner"
  EDITTEXT 60 "" 5 5 60 12
  DEFPUSHBUTTON 1 "OK" 5 20 30 14
  PUSHBUTTON 2 "Cancel" 40 20 30 14
END
DIALOG 202 80 40 caption sysmenu
  CAPTION "Hosting"
  CONTROL 70 "" 5 5 10 10 CLASS "{0F0F0F0F-1111-2222-3333-444455556666}"
END
DIALOG 204 120 80 caption sysmenu
  CAPTION "Every kind"
  PUSHBUTTON 81 "P" 5 5 30 10
  AUTORADIOBUTTON 82 "R" 5 15 30 10
  AUTOCHECKBOX 83 "C" 5 25 30 10
  GROUPBOX 84 "G" 5 35 30 10
  LTEXT 85 "S" 5 45 30 10
  PICTURE 86 "" 5 55 30 10
  EDITTEXT 87 "" 40 5 30 10
  COMBOBOX 88 "" 40 15 30 30 ITEMS "a" "b"
  TREEVIEW 89 "" 40 25 30 10
  IPADDRESS 90 "" 40 35 30 10
  TAB 91 "" 40 45 30 10 ITEMS "x" "y"
END
DIALOG 203 80 40 caption sysmenu
  CAPTION "Unknown control"
  CONTROL 70 "" 5 5 10 10 CLASS "{99999999-1111-2222-3333-444455556666}"
END
)";

// A control that records what reaches it, in the order it happens.
std::vector<std::string> g_control_events;
// Writes to a namespace-level vector instead of a member, because the object is already gone when
// the test reads the events.
class RecordingControl : public IDispatch {
 public:
  ~RecordingControl() override { g_control_events.push_back("destroyed"); }
  // Arguments are recorded in the order of the vector given to `Call`. The result is twice the id
  // so that a test can tell that the return value came back through the window: 37 gives 74.
  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) override {
    std::string event = "invoke " + std::to_string(id) + " flags " + std::to_string(flags);
    for (const VARIANT& v : params.args)
      event +=
          v.vt == VT_BSTR ? " \"" + BstrToAnsi(v.bstrVal) + "\"" : " " + std::to_string(v.lVal);
    g_control_events.push_back(event);
    if (result) *result = VARIANT::Long(id * 2);
    return S_OK;
  }
};

// Binds the template's control 70 to `m_control` and calls it at both ends of the window's life.
// The id parameter lets the same class open template 203, whose control cannot be made.
class Hosting : public CDialog {
 public:
  explicit Hosting(UINT id = 202) : CDialog(id) {}
  CWnd m_control;
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 70, m_control); }
  // Returns the control's long result, or -1 if the call fails. DISPATCH_METHOD is 1, which is the
  // "flags 1" seen in the recorded events.
  LONG Call(DISPID id, std::vector<VARIANT> args) {
    DISPPARAMS params{std::move(args)};
    VARIANT result;
    return SUCCEEDED(m_control.InvokeHelper(id, DISPATCH_METHOD, params, &result)) ? result.lVal
                                                                                   : -1;
  }
  // The base call has to come first: it runs the data exchange that binds `m_control`, and `Call`
  // needs that binding.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    answer = Call(37, {VARIANT::String(AnsiToBstr("\xc7\xae")), VARIANT::Long(5)});
    return TRUE;
  }
  // Makes a call during destruction to show that the control still answers then; the test expects
  // this event before "destroyed".
  void OnDestroy() override { Call(35, {}); }
  LONG answer = 0;
};

class Inner : public CDialog {
 public:
  Inner() : CDialog(201) {}
  CString m_strName;
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 60, m_strName); }
  // The 250 ms timer starts when the dialog opens, so its ticks count from that moment and not
  // from the start of the script.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetTimer(9, 250);
    return TRUE;
  }
  // The box opens a further modal loop inside the timer handler. Any answer but "no" leaves the
  // timer running, so the box comes back at the next tick.
  void OnTimer(UINT_PTR id) override {
    if (MessageBox("inner tick", nullptr, MB_YESNO | MB_ICONQUESTION) == IDNO) KillTimer(9);
  }
};

class Outer : public CDialog {
 public:
  Outer() : CDialog(200) {}
  // Radio values are zero-based positions within a group, with -1 for none checked. The starting 1
  // therefore checks control 21, and -1 leaves both 30 and 31 clear.
  int m_nFirst = 1, m_nSecond = -1, ticks = 0;
  std::string inner_name;
  CTreeCtrl m_tree;
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Radio(pDX, 20, m_nFirst);
    DDX_Radio(pDX, 30, m_nSecond);
    DDX_Control(pDX, 50, m_tree);
  }
  // The base call binds `m_tree` before nodes are inserted. Command 16 must be in the system menu
  // because the script's `syscmd` rejects ids the menu lacks, as the fault test shows with 99.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    GetSystemMenu(FALSE)->AppendMenu(MF_SEPARATOR);
    GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 16, "about");
    HTREEITEM root = m_tree.InsertItem("root");
    for (const char* n : {"a", "b", "c"}) m_tree.InsertItem(n, 0, 0, root);
    SetTimer(1, 100);
    return TRUE;
  }
  // `DoModal` runs the inner dialog's loop inside this handler, so `OnTimer` of this dialog is
  // entered while `OnCommand` is still on the stack. `m_strName` is a plain member of `inner`, so
  // it can be read after the window has closed. It is taken on IDOK alone, since cancelling does
  // not copy the edit text back.
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    if (LOWORD(w) == 10 && HIWORD(w) == BN_CLICKED) {
      Inner inner;
      if (inner.DoModal() == IDOK) inner_name = inner.m_strName;
      return TRUE;
    }
    return CDialog::OnCommand(w, l);
  }
  // Records the text of the newly selected node at each selection change, including changes that
  // follow from deleting a node.
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT*) override {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    if (hdr->code == TVN_SELCHANGED) notes.push_back(m_tree.GetItemText(m_tree.GetSelectedItem()));
    return TRUE;
  }
  void OnTimer(UINT_PTR id) override {
    ++ticks;
    SetDlgItemText(40, std::to_string(ticks).c_str());
  }
  // Commands other than 16 must reach the base class, or the system menu could no longer close the
  // dialog.
  void OnSysCommand(UINT id, LPARAM l) override {
    if (id == 16)
      AfxMessageBox("about box", MB_ICONINFORMATION);
    else
      CDialog::OnSysCommand(id, l);
  }
  std::vector<std::string> notes;
};

struct Outcome {
  int code;
  std::string out, err;
};

class DialogFramework : public ::testing::Test {
 protected:
  // Each test parses the templates afresh; they must be installed before any dialog is opened,
  // since dialogs are made by id.
  void SetUp() override { SetProgramResources(ResourceSet::Parse(kResources, "test.rc")); }

  // Runs the outer dialog under the script host with `script`; `after` inspects the dialog.
  Outcome RunOuter(const std::string& script, const std::function<void(Outer&)>& after = {}) {
    CWinApp app("tester");
    std::istringstream in(script);
    std::ostringstream out, err;
    Outer outer;
    // One file per test process: CTest runs tests side by side.
    std::string path = ::testing::TempDir() + "/script-" + std::to_string(::getpid()) + ".txt";
    { std::ofstream(path) << script; }
    // The script file was closed by the inner braces above, so its text is on disk before the host
    // reads it. `after` is called once the dialog has ended but while `outer` is still alive, so
    // it sees the final member values.
    int code = RunScript([&] { return static_cast<int>(outer.DoModal()); }, path, out, err);
    if (after) after(outer);
    return {code, out.str(), err.str()};
  }
};

TEST_F(DialogFramework, TemplatesCarryGbkTextAndPictures) {
  const auto& res = ProgramResources();
  ASSERT_NE(res.String(7), nullptr);
  EXPECT_EQ(*res.String(7), "\xb9\xd8\xd3\xda Test(&A)...");
  EXPECT_EQ(res.Dialog(200)->caption, "Outer \xcd\xe2");
  EXPECT_EQ(res.Dialog(200)->font_face, "\xcb\xce\xcc\xe5");
  const Image* icon = res.Icon(5);
  ASSERT_NE(icon, nullptr);
  // Pixels run row by row as opaque ARGB, with `none` as 0. The rows "k." and ".k" therefore give
  // colour, 0, 0, colour.
  EXPECT_EQ(icon->pixels, (std::vector<std::uint32_t>{0xFF102030u, 0, 0, 0xFF102030u}));
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk("Add success！")), "Add success！");
}

TEST_F(DialogFramework, BadResourceScriptsNameTheLine) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"DIALOG 1 10 10\n  BUTTONX 1 \"a\" 1 1 1 1\nEND\n",
       "x.rc:2: unknown control kind 'BUTTONX'"},
      {"DIALOG 1 10 10\n  PUSHBUTTON 1 \"a\" 1 1 1\nEND\n",
       "x.rc:2: PUSHBUTTON needs an id, a text and a place"},
      {"DIALOG 1 10 10\n", "x.rc:1: DIALOG without END"},
      {"STRING x \"a\"\n", "x.rc:1: expected a number, found 'x'"},
      {"ICON 1 2 1\n PALETTE a #000000\n \"ab\"\nEND\n",
       "x.rc:3: colour 'b' is not in the palette"},
      {"ICON 1 2 2\n PALETTE a #000000\n \"aa\"\nEND\n", "x.rc:4: ICON 1 has 1 rows, not 2"},
      {"STRING 1 \"open\n", "x.rc:1: unterminated text"},
  };
  for (const auto& c : cases) {
    try {
      ResourceSet::Parse(c.script, "x.rc");
      ADD_FAILURE() << c.script;
    } catch (const ResourceError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Horizontal units are quarters of the base width and vertical ones eighths of the base height.
// For the first case x is 7*6/4 = 10.5, giving 11, and the height is 14*13/8 = 22.75, giving 23.
TEST(DialogUnits, PixelsFollowTheFontBaseUnits) {
  // An 8-point dialog font of 6 x 13 base units: the classic 50 x 14 button is 75 x 23 pixels.
  EXPECT_EQ(DialogUnitsToPixels({7, 7, 50, 14}, {6, 13}), (Rect{11, 11, 75, 23}));
  // Rounding is MulDiv's: halves away from zero.
  EXPECT_EQ(DialogUnitsToPixels({1, 1, 2, 4}, {7, 15}), (Rect{2, 2, 4, 8}));
  EXPECT_EQ(BaseUnitsFromFont(286, 13).x, 6);  // 52 letters 286 px wide: 11 per pair -> 6
  EXPECT_EQ(BaseUnitsFromFont(364, 15).x, 7);  // 14 per pair -> 7
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
}

// Control 20 is clicked after 22, so the first group ends at position 0; 31 is position 1 of its
// own group and is unaffected. Enter ends the dialog with IDOK, which stores these positions in
// the members.
TEST_F(DialogFramework, RadioGroupsFollowTemplateOrder) {
  Outcome r = RunOuter("click 22\nclick 31\nclick 20\nkey enter\n", [](Outer& o) {
    EXPECT_EQ(o.m_nFirst, 0);
    EXPECT_EQ(o.m_nSecond, 1);
  });
  // The second run sends no closing command. When the script runs out the open dialog is
  // cancelled, hence "end 200 2" here and in other expected outputs.
  EXPECT_EQ(r.code, IDOK) << r.err;
  // The constructed values reach the controls; the second group starts with none checked.
  r = RunOuter("dump 21\ndump 30\ndump 31\nclick 22\ndump 20\ndump 21\ndump 22\n");
  EXPECT_EQ(r.out,
            "open 200 \"Outer 外\"\n"
            "control 21 radio enabled=1 visible=1 checked=1 text=\"B\"\n"
            "control 30 radio enabled=1 visible=1 checked=0 text=\"X\"\n"
            "control 31 radio enabled=1 visible=1 checked=0 text=\"Y\"\n"
            "control 20 radio enabled=1 visible=1 checked=0 text=\"A\"\n"
            "control 21 radio enabled=1 visible=1 checked=0 text=\"B\"\n"
            "control 22 radio enabled=1 visible=1 checked=1 text=\"C\"\n"
            "end 200 2\n"
            "exit 2\n");
}

// The inner dialog opens at 250 ms, so its boxes appear at 500 and 750. The answers are queued
// before the wait that brings the boxes up. The clock ends at 250 + 600 + 100 = 950 ms, which is 9
// outer ticks.
TEST_F(DialogFramework, NestedModalLoopsServeEveryWindowsTimers) {
  // The outer timer (100 ms) keeps running while the inner dialog is open; the inner one (250 ms)
  // shows a box on each tick, and "no" stops it.
  Outcome r = RunOuter(
      "wait 250\n"
      "click 10\n"
      "answer yes\n"
      "answer no\n"
      "wait 600\n"
      "type 60 Zoë\n"
      "key enter\n"
      "wait 100\n"
      "dump 40\n",
      [](Outer& o) {
        EXPECT_EQ(o.inner_name, Utf8ToGbk("Zoë"));
        EXPECT_EQ(o.ticks, 9);
      });
  EXPECT_EQ(r.out,
            "open 200 \"Outer 外\"\n"
            "open 201 \"Inner\"\n"
            "msgbox \"tester\" question yesno \"inner tick\"\n"
            "answer yes\n"
            "msgbox \"tester\" question yesno \"inner tick\"\n"
            "answer no\n"
            "end 201 1\n"
            "control 40 static enabled=1 visible=1 text=\"9\"\n"
            "end 200 2\n"
            "exit 2\n");
  EXPECT_EQ(r.err, "");
}

// The box has no scripted answer, so the host takes its default button and marks the line
// "(default)". 61536 is not 16 and goes to `CDialog::OnSysCommand`.
TEST_F(DialogFramework, SystemMenuAndUnansweredBoxes) {
  Outcome r = RunOuter("syscmd 16\nsyscmd 61536\n");
  EXPECT_EQ(r.out,
            "open 200 \"Outer 外\"\n"
            "msgbox \"tester\" information ok \"about box\"\n"
            "answer ok (default)\n"
            "end 200 2\n"
            "exit 2\n");
}

// The checks run after the dialog has ended, so they rely on `m_tree` keeping its nodes and still
// sending notifications to `o`. Selection falls to the next sibling, then the previous one, then
// the parent. `notes` proves that each automatic move is notified like a scripted selection.
TEST_F(DialogFramework, DeletingTheSelectedNodeSelectsANeighbour) {
  RunOuter("tree b\ndump 50\n", [](Outer& o) {
    CTreeCtrl& t = o.m_tree;
    HTREEITEM b = t.GetSelectedItem();
    HTREEITEM c = t.GetNextSiblingItem(b);
    t.DeleteItem(b);  // next sibling
    EXPECT_EQ(t.GetItemText(t.GetSelectedItem()), "c");
    t.DeleteItem(c);  // previous sibling
    EXPECT_EQ(t.GetItemText(t.GetSelectedItem()), "a");
    t.DeleteItem(t.GetSelectedItem());  // the parent
    EXPECT_EQ(t.GetItemText(t.GetSelectedItem()), "root");
    EXPECT_EQ(o.notes, (std::vector<std::string>{"b", "c", "a", "root"}));
  });
}

// Children follow their parent in insertion order, indented two more spaces, and the control's own
// text is that of the selected node. `Outer` does not expand the root itself, yet it must show as
// expanded once its child is selected.
TEST_F(DialogFramework, TreeDumpShowsNodesInDisplayOrder) {
  Outcome r = RunOuter("tree c\ndump 50\n");
  EXPECT_EQ(r.out,
            "open 200 \"Outer 外\"\n"
            "control 50 tree enabled=1 visible=1 text=\"c\"\n"
            "  \"root\" image=0,0 expanded=1\n"
            "    \"a\" image=0,0 expanded=0\n"
            "    \"b\" image=0,0 expanded=0\n"
            "    \"c\" image=0,0 expanded=0 selected=1\n"
            "end 200 2\n"
            "exit 2\n");
}

TEST_F(DialogFramework, ScriptFaultsStopTheRunWithAClearError) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"jump 10\n", ":1: unknown command 'jump'\n"},
      {"# comment\nclick 999\n", ":2: window 200 has no control 999\n"},
      {"click 11\n", ":1: control 11 is disabled\n"},
      {"select 10 1\n", ":1: control 10 is a button; select acts on lists and tab controls\n"},
      {"tree zz\n", ":1: no tree node \"zz\" in window 200\n"},
      {"syscmd 99\n", ":1: window 200 has no system menu command 99\n"},
      {"click 10\nanswer maybe\n", ":2: unknown answer 'maybe'\n"},
      {"wait soon\n", ":1: expected milliseconds, found 'soon'\n"},
      {"key enter\nclick 10\n", ":2: no window is open for 'click 10'\n"},
  };
  // A fault's exit code equals IDCANCEL, so the code alone would not tell a fault from a cancelled
  // dialog. The error text is searched for as a part because the script's path, which varies by
  // process, comes before it.
  for (const auto& c : cases) {
    Outcome r = RunOuter(c.script);
    EXPECT_EQ(r.code, 2) << c.script;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.script << " gave " << r.err;
  }
}

// An ActiveX control of a template is made by its class id with the window, takes calls through the
// window bound to it, still answers while the window is destroyed, and goes with the window.
TEST_F(DialogFramework, HostedControlLivesWithItsWindow) {
  // The id is in lower case here and in upper case in the template, so the match must ignore case.
  // Registration has to precede `DoModal`, which creates the control.
  RegisterControlClass("{0f0f0f0f-1111-2222-3333-444455556666}",
                       [] { return std::make_unique<RecordingControl>(); });
  g_control_events.clear();
  std::ostringstream out, err;
  std::string path = ::testing::TempDir() + "/hosting.txt";
  std::ofstream(path) << "dump 70\n";
  Hosting hosting;
  const int code = RunScript([&] { return static_cast<int>(hosting.DoModal()); }, path, out, err);
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(hosting.answer, 74);
  EXPECT_EQ(
      out.str(),
      "open 202 \"Hosting\"\ncontrol 70 custom enabled=1 visible=1 text=\"\"\nend 202 2\nexit 2\n");
  // `hosting` is still in scope here, so "destroyed" shows that the control was released with the
  // window and not by the destructor of the dialog object.
  EXPECT_EQ(g_control_events, (std::vector<std::string>{"invoke 37 flags 1 \"\xc7\xae\" 5",
                                                        "invoke 35 flags 1", "destroyed"}));
}

// If a control cannot be made, `DoModal` returns -1 and no "open" line is written. The second
// check is separate: the parser refuses CLASS on a control kind such as PUSHBUTTON.
TEST_F(DialogFramework, ControlOfAnUnknownClassFailsTheWindow) {
  std::ostringstream out, err;
  std::string path = ::testing::TempDir() + "/unknown.txt";
  std::ofstream(path) << "";
  Hosting hosting(203);
  const int code = RunScript([&] { return static_cast<int>(hosting.DoModal()); }, path, out, err);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(out.str(), "exit -1\n");
  EXPECT_THROW(
      ResourceSet::Parse("DIALOG 1 10 10\n  PUSHBUTTON 3 \"x\" 0 0 5 5 CLASS \"{1}\"\nEND\n"),
      ResourceError);
}

// Programs cast GetDlgItem's window to its control class (a combo box to CComboBox, a tab control to
// CTabCtrl): each control's window must be an object of that class.
class EveryKind : public CDialog {
 public:
  EveryKind() : CDialog(204) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The second argument is a null pointer that serves to pass a type; its value is not used.
    // `dynamic_cast` tests the real class of the window, which a plain cast would accept
    // unchecked.
    auto is = [&](int id, auto* as) {
      return dynamic_cast<decltype(as)>(GetDlgItem(id)) != nullptr;
    };
    classes_right =
        is(81, (CButton*)nullptr) && is(82, (CButton*)nullptr) && is(83, (CButton*)nullptr) &&
        is(84, (CButton*)nullptr) && is(85, (CStatic*)nullptr) && is(86, (CStatic*)nullptr) &&
        is(87, (CEdit*)nullptr) && is(88, (CComboBox*)nullptr) && is(89, (CTreeCtrl*)nullptr) &&
        is(90, (CIPAddressCtrl*)nullptr) && is(91, (CTabCtrl*)nullptr);
    static_cast<CComboBox*>(GetDlgItem(88))->SetCurSel(1);
    static_cast<CTabCtrl*>(GetDlgItem(91))->SetCurSel(1);
    // Ending the dialog during its own initialisation closes it without script input, so the
    // test's script is empty and IDOK is expected instead of the cancel that follows when a script
    // runs out.
    EndDialog(IDOK);
    return TRUE;
  }
  // Starts false, so a dialog that did not get as far as the check also fails the test.
  bool classes_right = false;
};

TEST_F(DialogFramework, ControlWindowsAreObjectsOfTheirClass) {
  CWinApp app("tester");
  std::ostringstream out, err;
  const std::string path = ::testing::TempDir() + "/kinds-" + std::to_string(::getpid()) + ".txt";
  std::ofstream(path) << "";
  EveryKind dialog;
  EXPECT_EQ(RunScript([&] { return static_cast<int>(dialog.DoModal()); }, path, out, err), IDOK)
      << err.str();
  EXPECT_TRUE(dialog.classes_right);
}

TEST_F(DialogFramework, ShotDrawsTheWindowWithItsFrame) {
  std::string png = ::testing::TempDir() + "/outer-" + std::to_string(::getpid()) + ".png";
  // Removes an image left by an earlier run, which could otherwise pass for the new one.
  std::filesystem::remove(png);
  Outcome r = RunOuter("shot " + png + "\n");
  ASSERT_EQ(r.err, "");
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  // The expected size is computed from the template instead of written as constants, because the
  // layout depends on the font's base units. The picture must be 6 pixels wider and 30 higher than
  // the layout.
  Layout layout = LayoutOf(*ProgramResources().Dialog(200));
  EXPECT_GT(layout.base.x, 3);
  EXPECT_EQ(image.width(), layout.width + 6);
  EXPECT_EQ(image.height(), layout.height + 6 + 24);
}

}  // namespace
