// SPDX-License-Identifier: Apache-2.0
// The script host's script reader: any script drives a small dialog (with a nested dialog, message
// boxes, a file box and a timer) or stops with a script error; never a crash or a hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/dialog/dialog.h"
#include "platform/dialog/resources.h"
#include "platform/dialog/script_host.h"

namespace {

// The numbers tie this text to the classes below: 200 and 201 are the dialogs that Outer and Inner
// pass to CDialog, and the control numbers are those in their DDX calls and OnCommand. 60 is a
// combo box in one dialog and an edit field in the other, as control numbers count within a
// dialog.
constexpr const char* kResources = R"(
STRING 7 "关于(&A)..."
DIALOG 200 160 100 caption sysmenu
  CAPTION "Fuzz 外"
  PUSHBUTTON 10 "Open" 5 5 40 14 tabstop
  PUSHBUTTON 12 "Ask" 5 20 40 14
  PUSHBUTTON 13 "File" 5 35 40 14
  AUTORADIOBUTTON 20 "A" 5 50 30 10 group
  AUTORADIOBUTTON 21 "B" 5 60 30 10
  AUTOCHECKBOX 22 "C" 5 70 30 10 group
  LTEXT 40 "ticks" 60 50 50 8 group notify
  TREEVIEW 50 "" 60 5 50 18
  COMBOBOX 60 "" 60 25 50 40 ITEMS "one" "two" "three"
  IPADDRESS 61 "" 60 65 50 12
  TAB 62 "" 115 5 40 30 ITEMS "x" "y"
  EDITTEXT 63 "" 115 40 40 12
  PUSHBUTTON 11 "Off" 5 85 40 14 disabled
END
DIALOG 201 80 40 caption sysmenu
  CAPTION "Inner"
  EDITTEXT 60 "" 5 5 60 12
  DEFPUSHBUTTON 1 "OK" 5 20 30 14
  PUSHBUTTON 2 "Cancel" 40 20 30 14
END
)";

// Opened by button 10 of Outer, so that a script meets a second modal loop inside the first. Each
// opening builds a new Inner, so the text starts empty.
class Inner : public CDialog {
 public:
  Inner() : CDialog(201) {}
  CString m_strName;
  void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 60, m_strName); }
};

class Outer : public CDialog {
 public:
  Outer() : CDialog(200) {}
  // Positions counted from 0: m_nChoice is 0 for radio button 20 and 1 for 21, m_nCombo is 0 for
  // "one".
  int m_nChoice = 0, m_nCombo = 0;
  CTreeCtrl m_tree;
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Radio(pDX, 20, m_nChoice);
    DDX_CBIndex(pDX, 60, m_nCombo);
    DDX_Control(pDX, 50, m_tree);
  }
  BOOL OnInitDialog() override {
    // Runs first because it calls DoDataExchange, which attaches m_tree to control 50; the
    // InsertItem calls below need that attached control.
    CDialog::OnInitDialog();
    GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 16, "about");
    HTREEITEM root = m_tree.InsertItem("root");
    for (const char* n : {"a", "b", "c"}) m_tree.InsertItem(n, 0, 0, root);
    SetTimer(1, 60000);  // a minute: the longest wait (2^31 ms) ticks some 36,000 times
    return TRUE;
  }
  // Handles the three buttons that open something; any other command, OK and Cancel among them,
  // goes on to CDialog.
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    switch (LOWORD(w)) {
      case 10: {
        Inner inner;
        inner.DoModal();
        return TRUE;
      }
      case 12: MessageBox("go on?", nullptr, MB_YESNOCANCEL | MB_ICONQUESTION); return TRUE;
      case 13: {
        CFileDialog box(TRUE, nullptr, nullptr, 0, "Bin Files(*.bin)|*.bin||", this);
        box.DoModal();
        return TRUE;
      }
    }
    return CDialog::OnCommand(w, l);
  }
  void OnTimer(UINT_PTR) override { SetDlgItemText(40, std::to_string(++ticks).c_str()); }
  int ticks = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A static initialiser, so the resources are parsed once per process and not again for each
  // input.
  static const bool ready = [] {
    dlg::SetProgramResources(dlg::ResourceSet::Parse(kResources, "fuzz.rc"));
    return true;
  }();
  (void)ready;
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  // Screenshots write files where the script says: left out.
  if (script.find("shot") != std::string_view::npos) return 0;
  // The process number keeps fuzzers running side by side from overwriting each other's script;
  // within one process the same file is rewritten for each input.
  static const std::string path = "/tmp/tillkit-script-fuzz-" + std::to_string(::getpid());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CWinApp app("fuzz");
  std::ostringstream out, err;
  Outer outer;
  // The dialog is started from within RunScript, which takes the script by path; both streams
  // collect text in memory.
  dlg::RunScript([&] { return static_cast<int>(outer.DoModal()); }, path, out, err);
  return 0;
}
