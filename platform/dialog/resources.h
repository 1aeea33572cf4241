// SPDX-License-Identifier: Apache-2.0
// Resources of a program: dialog templates, strings, icons and bitmaps, read from the program's
// resource script (text in UTF-8; the loaded resources carry GBK text, as the layer does everywhere).
//
// Script format, one statement a line; a line whose first word starts with `#` is a comment:
//
//   STRING id "text"
//   ICON id WIDTH HEIGHT [SCALE n]        a picture drawn as rows of palette characters,
//   BITMAP id WIDTH HEIGHT [SCALE n]      WIDTH x HEIGHT before scaling
//     PALETTE c #rrggbb | c none          one palette entry per line
//     "row of WIDTH characters"           HEIGHT rows
//   END
//   DIALOG id WIDTH HEIGHT [style...]     size in dialog units; styles: caption sysmenu minimizebox
//     CAPTION "text"                      modalframe appwindow popup
//     FONT points "face"
//     KIND id "text" X Y W H [flag...] [ITEMS "a" "b" ...] [IMAGE id] [CLASS "{class id}"]
//   END
//
// Control kinds: PUSHBUTTON DEFPUSHBUTTON RADIOBUTTON AUTORADIOBUTTON CHECKBOX AUTOCHECKBOX LTEXT
// CTEXT RTEXT EDITTEXT COMBOBOX (drop-down list) TREEVIEW IPADDRESS GROUPBOX PICTURE TAB CONTROL
// PAGE (a child dialog, window class "#32770", whose text is its title; the controls that follow it
// and lie inside it are drawn on it). A CONTROL with a CLASS is an ActiveX control, created by its
// class id when the dialog is created.
// Flags: group tabstop disabled hidden readonly notify transparent border hasbuttons haslines
// linesatroot showselalways fullrowselect centerimage. Id -1 is a control that is never addressed.
// Controls are kept in template order: it is the tab order and it forms the radio groups.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dlg {

enum class ControlKind {
  PushButton,
  RadioButton,
  CheckBox,
  Static,
  Edit,
  List,
  Tree,
  IpAddress,
  GroupBox,
  Picture,
  Tab,
  Custom,
  Page
};
const char* KindName(ControlKind kind);  // the transcript's word: button radio checkbox static ...

// Control flags.
enum : std::uint32_t {
  kGroup = 1u << 0,
  kTabStop = 1u << 1,
  kDisabled = 1u << 2,
  kHidden = 1u << 3,
  kDefault = 1u << 4,
  kReadOnly = 1u << 5,
  kAuto = 1u << 6,
  kNotify = 1u << 7,
  kTransparent = 1u << 8,
  kBorder = 1u << 9,
  kHasButtons = 1u << 10,
  kHasLines = 1u << 11,
  kLinesAtRoot = 1u << 12,
  kShowSelAlways = 1u << 13,
  kFullRowSelect = 1u << 14,
  kCenterImage = 1u << 15,
  kAlignCenter = 1u << 16,
  kAlignRight = 1u << 17,
};
// Dialog styles.
enum : std::uint32_t {
  kCaption = 1u << 0,
  kSysMenu = 1u << 1,
  kMinimizeBox = 1u << 2,
  kModalFrame = 1u << 3,
  kAppWindow = 1u << 4,
  kPopup = 1u << 5,
};

struct Rect {
  int x = 0, y = 0, cx = 0, cy = 0;
  bool operator==(const Rect&) const = default;
};

struct ControlTemplate {
  int id = -1;
  ControlKind kind = ControlKind::Static;
  std::string text;  // GBK
  Rect place;        // dialog units
  std::uint32_t flags = 0;
  std::vector<std::string> items;  // initial list items (GBK)
  int image = 0;                   // picture: bitmap or icon resource id
  std::string class_id;            // CONTROL: the class id of an ActiveX control
};

struct DialogTemplate {
  int id = 0;
  std::string caption;  // GBK
  int cx = 0, cy = 0;   // dialog units
  std::uint32_t style = 0;
  int font_points = 9;
  std::string font_face = "MS Shell Dlg";  // GBK
  std::vector<ControlTemplate> controls;
};

// A picture: ARGB pixels (0xAARRGGBB), row by row.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

struct ResourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ResourceSet {
 public:
  // Parses a resource script; throws ResourceError naming the line on any fault.
  static ResourceSet Parse(std::string_view script, std::string_view name = "resources");

  const DialogTemplate* Dialog(int id) const;
  const std::string* String(int id) const;  // GBK
  const Image* Icon(int id) const;
  const Image* Bitmap(int id) const;

 private:
  std::map<int, DialogTemplate> dialogs_;
  std::map<int, std::string> strings_;
  std::map<int, std::shared_ptr<Image>> icons_, bitmaps_;
};

// The resources of the running program (each program registers its own at start).
void SetProgramResources(ResourceSet resources);
const ResourceSet& ProgramResources();

}  // namespace dlg
