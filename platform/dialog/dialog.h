// SPDX-License-Identifier: Apache-2.0
// The dialog framework of the platform layer: windows built from numbered templates, controls
// addressed by id, member binding, radio groups, window timers, message boxes, the system menu,
// window icons, synchronous messages and modal loops that nest.
//
// The framework keeps every window's state itself (a model); a host shows it and feeds the user's
// actions in: the Qt host (the real GUI), the script host (a transcript and a virtual clock) and the
// screenshot renderer. Program code uses only the classes below and never a host directly. Texts are
// GBK bytes throughout.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/dialog/resources.h"
#include "platform/win_user.h"

using CString = std::string;

class CDialog;
class CWnd;
class CFont;

namespace dlg {

struct TreeNode {
  int handle = 0;
  int parent = 0;  // 0: a root node
  std::string text;
  int image = 0, selected_image = 0;
  bool expanded = false;
  LPARAM data = 0;
};

// The state of one control window.
struct Control {
  const ControlTemplate* tmpl = nullptr;
  int id = -1;
  ControlKind kind = ControlKind::Static;
  std::uint32_t flags = 0;
  std::string text;
  bool enabled = true, visible = true;
  int check = BST_UNCHECKED;       // radio button, check box
  std::vector<std::string> items;  // list, tab
  int sel = -1;                    // list, tab
  std::array<BYTE, 4> address{};   // IPv4 field
  bool address_blank = true;
  // tree
  std::map<int, TreeNode> nodes;
  std::map<int, std::vector<int>> children;  // parent handle (0 = root) -> children in order
  int selected = 0;
  int next_handle = 1;
  std::vector<const Image*> image_list;
  COLORREF text_color = CLR_DEFAULT, back_color = CLR_DEFAULT;
  // picture
  const Image* image = nullptr;
  const CFont* font = nullptr;
  // ActiveX control: the object created by its class id; it lives as long as the dialog's window
  std::shared_ptr<IDispatch> automation;
};

// One entry of a window's system menu.
struct MenuItem {
  UINT flags = MF_STRING;
  UINT id = 0;
  std::string text;
};

// What a host does for the framework.
class Host {
 public:
  virtual ~Host() = default;
  // The dialog has been created and initialised and is now shown; run its modal loop until it ends.
  virtual void RunModal(CDialog& dialog) = 0;
  // A modal message box; returns the answer (IDOK, IDYES ...).
  virtual int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                         UINT type) = 0;
  // The file-open dialog with the program's title (empty: the system's own); the chosen path, or
  // nothing when cancelled.
  virtual std::optional<std::string> OpenFile(CWnd* owner, const std::string& filter,
                                              const std::string& title) = 0;
  // Notices: a dialog opened (before its initialisation) and ended; a control or window changed.
  virtual void Created(CDialog&) {}
  virtual void Shown(CDialog&) {}
  virtual void Ended(CDialog&, INT_PTR result) {}
  virtual void Changed(CDialog&, const Control*) {}
  // The earliest timer due moved; the host arms its clock.
  virtual void TimersChanged() {}
  // A program is to be started on the program's behalf (ShellExecuteA), with the file, parameters and
  // working folder as the program gave them. The host says how: start it; start it and wait until it
  // shows a window or ends (so that what follows sees it, whatever the speed of the machine); or only
  // record the request.
  enum class SpawnMode { Start, StartAndAwaitWindow, Record };
  virtual SpawnMode Spawning(const std::string& file, const std::string& params,
                             const std::string& dir) {
    return SpawnMode::Start;
  }
};

void SetHost(Host* host);
Host& CurrentHost();

// A message box through the current host (every box of the framework goes through here).
int ShowMessageBox(CWnd* owner, const std::string& text, const std::string& caption, UINT type);

// The open dialogs, oldest first; the last is the active window.
const std::vector<CDialog*>& OpenDialogs();
CDialog* ActiveDialog();

// Window timers on the host's clock (milliseconds).
struct TimerEntry {
  CWnd* window;
  UINT_PTR id;
  UINT period;
  std::int64_t due;
  std::uint64_t seq;
};
std::int64_t Now();
// The virtual clock's time (used while no real clock is set).
void SetNow(std::int64_t now);
// A real clock (the Qt host's); nullptr returns to the virtual clock.
void SetRealClock(std::function<std::int64_t()> clock);
// The earliest due time of all timers, or nothing.
std::optional<std::int64_t> NextDue();
// Fires, in order of due time (then of setting), every timer due at or before `until`, moving the
// clock to each one's time; the clock ends at `until`.
void AdvanceClock(std::int64_t until);

// The user's actions, as both hosts feed them in. Each checks that a user could do it (the control
// exists, is visible and enabled) and throws UserError otherwise.
struct UserError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
Control& UserControl(CDialog& dialog, int id);
void UserClick(CDialog& dialog, int id);
void UserDoubleClick(CDialog& dialog, int id);
void UserType(CDialog& dialog, int id, const std::string& gbk);
void UserSelect(CDialog& dialog, int id, int index);
void UserAddress(CDialog& dialog, int id, std::optional<std::array<BYTE, 4>> address);
void UserTreeSelect(CDialog& dialog, int id, int handle);
void UserTreeExpand(CDialog& dialog, int id, int handle, bool expanded);
void UserTabSelect(CDialog& dialog, int id, int index);
void UserEnter(CDialog& dialog);
void UserEscape(CDialog& dialog);
void UserClose(CDialog& dialog);
void UserSysCommand(CDialog& dialog, UINT command);

// Display order of a tree: every node, parents before children (as if every node were expanded).
std::vector<int> TreeOrder(const Control& tree);
int Depth(const Control& tree, int handle);

// Dialog units to pixels as the window manager computes them from the dialog font: the horizontal
// base unit is the average width of the 52 Latin letters, rounded ((width / 26 + 1) / 2), the vertical
// one the font's character height.
struct BaseUnits {
  int x = 0, y = 0;
};
BaseUnits BaseUnitsFromFont(int letters_width, int char_height);
Rect DialogUnitsToPixels(const Rect& units, BaseUnits base);
int MulDiv(int number, int numerator, int denominator);

}  // namespace dlg

// ----------------------------------------------------------------------------------------------
// MFC-shaped classes used by program code.

class CFont {
 public:
  // height in logical units (negative: character height), weight 400 normal, 700 bold.
  BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight,
                  BYTE bItalic, BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision,
                  BYTE nClipPrecision, BYTE nQuality, BYTE nPitchAndFamily, LPCSTR lpszFacename);
  int height = 0, weight = 400;
  bool italic = false, underline = false, created = false;
  std::string face;
};

struct CBrushData {
  COLORREF color = 0;
};
using HBRUSH = const CBrushData*;
class CBrush {
 public:
  BOOL CreateSolidBrush(COLORREF color) {
    data_.color = color;
    created_ = true;
    return TRUE;
  }
  operator HBRUSH() const { return created_ ? &data_ : nullptr; }

 private:
  CBrushData data_;
  bool created_ = false;
};

// The device context handed to a colour query: the answer's text and background colours.
class CDC {
 public:
  COLORREF SetTextColor(COLORREF c) {
    std::swap(c, text_color);
    return c;
  }
  COLORREF SetBkColor(COLORREF c) {
    std::swap(c, back_color);
    return c;
  }
  int SetBkMode(int mode) {
    std::swap(mode, bk_mode);
    return mode;
  }
  COLORREF text_color = CLR_DEFAULT, back_color = CLR_DEFAULT;
  int bk_mode = 2;  // OPAQUE; TRANSPARENT is 1
};
constexpr UINT CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3, CTLCOLOR_DLG = 4,
               CTLCOLOR_STATIC = 6;
constexpr int TRANSPARENT = 1, OPAQUE = 2;

class CMenu {
 public:
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);
  const std::vector<dlg::MenuItem>& Items() const { return items_; }

 private:
  std::vector<dlg::MenuItem> items_;
};

class CImageList {
 public:
  BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
  int Add(HICON hIcon);
  int GetImageCount() const { return static_cast<int>(images_.size()); }
  const std::vector<const dlg::Image*>& Images() const { return images_; }

 private:
  std::vector<const dlg::Image*> images_;
  int cx_ = 16, cy_ = 16;
};

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;  // the window this object stands for (itself for a window it owns)
  HWND GetSafeHwnd() const { return m_hWnd; }

  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  void SetWindowText(LPCSTR text);
  void SetWindowText(const CString& text) { SetWindowText(text.c_str()); }
  void GetWindowText(CString& text) const;
  int GetDlgCtrlID() const;
  void SetFont(CFont* font, BOOL bRedraw = TRUE);
  // Of the styles a control takes after creation, the framework knows SS_NOTIFY (a static reports
  // clicks and double-clicks).
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // A box owned by this window, caption the program's name when none is given.
  int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);

  // For a window that is an ActiveX control: one call of its automation interface (IDispatch::Invoke);
  // E_FAIL when the window hosts no control object.
  HRESULT InvokeHelper(DISPID dispid, WORD wFlags, DISPPARAMS& params, VARIANT* pvarResult);

  // For windows that are controls: their state (framework and hosts only).
  dlg::Control& control() const;
  bool is_control() const;
  CDialog* owner() const;

 protected:
  friend class CDialog;
  std::unique_ptr<dlg::Control> control_;
  CDialog* owner_ = nullptr;
};

class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int nCheck);
};
class CEdit : public CWnd {
 public:
  BOOL SetReadOnly(BOOL bReadOnly = TRUE);
};
class CStatic : public CWnd {
 public:
  HBITMAP SetBitmap(HBITMAP hBitmap);
  HICON SetIcon(HICON hIcon);
};
class CComboBox : public CWnd {
 public:
  int AddString(LPCSTR text);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int nSelect);
  void ResetContent();
  void GetLBText(int nIndex, CString& text) const;
};
class CTabCtrl : public CWnd {
 public:
  LONG InsertItem(int nItem, LPCSTR lpszItem);
  int GetItemCount() const;
  int GetCurSel() const;
  int SetCurSel(int nItem);
};
class CIPAddressCtrl : public CWnd {
 public:
  void SetAddress(BYTE f0, BYTE f1, BYTE f2, BYTE f3);
  void SetAddress(DWORD address);  // f0 in the highest byte
  // The number of fields that are not blank (0 or 4).
  int GetAddress(BYTE& f0, BYTE& f1, BYTE& f2, BYTE& f3) const;
  void ClearAddress();
  BOOL IsBlank() const;
};
class CTreeCtrl : public CWnd {
 public:
  HTREEITEM InsertItem(LPCSTR lpszItem, int nImage, int nSelectedImage,
                       HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
  HTREEITEM InsertItem(LPCSTR lpszItem, HTREEITEM hParent = TVI_ROOT,
                       HTREEITEM hInsertAfter = TVI_LAST) {
    return InsertItem(lpszItem, 0, 0, hParent, hInsertAfter);
  }
  // Deleting the selected node selects its next sibling, else its previous sibling, else its parent.
  BOOL DeleteItem(HTREEITEM hItem);
  BOOL DeleteAllItems();
  BOOL SelectItem(HTREEITEM hItem);
  HTREEITEM GetSelectedItem() const;
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM hItem) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const;
  HTREEITEM GetParentItem(HTREEITEM hItem) const;
  CString GetItemText(HTREEITEM hItem) const;
  BOOL SetItemText(HTREEITEM hItem, LPCSTR text);
  BOOL ItemHasChildren(HTREEITEM hItem) const;
  BOOL Expand(HTREEITEM hItem, UINT nCode);
  DWORD_PTR GetItemData(HTREEITEM hItem) const;
  BOOL SetItemData(HTREEITEM hItem, DWORD_PTR data);
  UINT GetCount() const;
  CImageList* SetImageList(CImageList* pImageList, int nImageListType);
  COLORREF SetBkColor(COLORREF clr);
  COLORREF SetTextColor(COLORREF clr);
};

// Member binding: DoDataExchange runs in one direction per call.
class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL bSaveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(bSaveAndValidate) {}
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls -> members
};
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// The zero-based position of the checked radio button among the group that starts at nIDC, -1 none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // The result of EndDialog, or -1 when the window could not be created (a control of the template
  // whose class is not registered).
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX) {}
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  virtual void OnOK();
  virtual void OnCancel();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Handlers; each returns TRUE when it handled the message (the default handling is skipped).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) { return FALSE; }
  virtual void OnTimer(UINT_PTR nIDEvent) {}
  virtual void OnSysCommand(UINT nID, LPARAM lParam);
  virtual void OnClose();
  // The window is being destroyed (WM_DESTROY), its controls still alive; after the modal loop ended.
  virtual void OnDestroy() {}
  virtual HICON OnQueryDragIcon() { return icon_small_; }
  // The colour query of a control (or of the dialog, nCtlColor CTLCOLOR_DLG); the brush paints the
  // background, nullptr keeps the default.
  virtual HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) { return nullptr; }
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  CWnd* GetDlgItem(int nID) const;
  void SetDlgItemText(int nID, LPCSTR text);
  void GetDlgItemText(int nID, CString& text) const;
  void CheckDlgButton(int nIDButton, UINT nCheck);
  UINT IsDlgButtonChecked(int nIDButton) const;
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
  int GetCheckedRadioButton(int nIDFirstButton, int nIDLastButton) const;

  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr);
  BOOL KillTimer(UINT_PTR nIDEvent);

  CMenu* GetSystemMenu(BOOL bRevert);
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  HICON GetIcon(BOOL bBigIcon) const { return bBigIcon ? icon_big_ : icon_small_; }
  BOOL IsIconic() const { return minimized_; }

  // Framework and hosts.
  UINT template_id() const { return template_id_; }
  const dlg::DialogTemplate& tmpl() const { return *tmpl_; }
  const std::vector<std::unique_ptr<CWnd>>& controls() const { return controls_; }
  CWnd* FindControl(int id) const;
  CWnd* FindControlByState(const dlg::Control* state) const;
  const std::string& caption() const { return caption_; }
  bool ended() const { return ended_; }
  bool is_open() const { return open_; }
  INT_PTR result() const { return result_; }
  // The commands a user can choose from the system menu.
  std::vector<dlg::MenuItem> SystemMenuItems() const;
  // Tells the host that a control (nullptr: the window) changed.
  void NotifyChanged(const dlg::Control* control);
  CWnd* m_pParentWnd;

 private:
  friend class CWnd;
  // False when a control cannot be created.
  bool Create();
  void Destroy();

  UINT template_id_;
  const dlg::DialogTemplate* tmpl_ = nullptr;
  std::vector<std::unique_ptr<CWnd>> controls_;
  std::string caption_;
  bool open_ = false, ended_ = false, minimized_ = false;
  INT_PTR result_ = IDCANCEL;
  CMenu system_menu_;
  HICON icon_big_ = nullptr, icon_small_ = nullptr;
};

// What the program sets in a file dialog before it runs: its title (none: the system's own "Open").
struct OPENFILENAMEA {
  LPCSTR lpstrTitle = nullptr;
};

// The file-open dialog. The filter is "Name|pattern|Name|pattern||", the first entry shown first;
// m_ofn.lpstrTitle is the title. DoModal returns IDOK with the chosen path in GetPathName(), or
// IDCANCEL.
class CFileDialog {
 public:
  explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr,
                       LPCSTR lpszFileName = nullptr, DWORD dwFlags = 0,
                       LPCSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
  INT_PTR DoModal();
  CString GetPathName() const { return path_; }
  OPENFILENAMEA m_ofn;

 private:
  std::string filter_;
  CWnd* parent_;
  CString path_;
};

// The application object: one per program.
class CWinApp {
 public:
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  virtual ~CWinApp();
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  HICON LoadIcon(UINT nIDResource) const;
  CWnd* m_pMainWnd = nullptr;
  std::string m_pszAppName;  // the program file's name without extension
};
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCSTR AfxGetAppName();
void AfxEnableControlContainer();
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK);
HBITMAP LoadBitmapResource(UINT nIDResource);
BOOL LoadStringResource(UINT nID, CString& text);

// Window-manager calls. A window of another process of the kit (found by FindWindowA or FindWindowExA)
// takes the messages that can cross processes (platform/dialog/window_messages.h).
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The first top-level window, of this process or another process of the kit, with that class
// (nullptr: any; without regard to case) and exactly that title (nullptr: any).
HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
// The first child window of hWndParent after hWndChildAfter (nullptr: from the first) with that class
// and title; with no parent, the top-level windows.
HWND FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow);
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

namespace dlg {
const Image* ImageOf(HICON icon);
const Image* ImageOf(HBITMAP bitmap);
}  // namespace dlg
