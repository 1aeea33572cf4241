// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/resources.h"

#include <charconv>

#include "platform/dialog/text.h"

namespace dlg {

// Turns a resource script into lookup maps keyed by id and keeps the set the running program uses.
// Parse hands the maps of a new ResourceSet to a Parser, whose Run pulls one line of tokens at a
// time from NextLine and reads each block through its own END. Reading position and line number
// are shared by these methods, so Fail can name the line last read. A fault leaves Parse as an
// exception, so a set is returned only when the whole script was accepted. The lookup methods then
// hand out pointers into that set, or null for an unknown id.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton: return "button";
    case ControlKind::RadioButton: return "radio";
    case ControlKind::CheckBox: return "checkbox";
    case ControlKind::Static: return "static";
    case ControlKind::Edit: return "edit";
    case ControlKind::List: return "list";
    case ControlKind::Tree: return "tree";
    case ControlKind::IpAddress: return "ip";
    case ControlKind::GroupBox: return "groupbox";
    case ControlKind::Picture: return "picture";
    case ControlKind::Tab: return "tab";
    case ControlKind::Custom: return "custom";
    case ControlKind::Page: return "page";
  }
  return "?";
}

namespace {

// A word or a quoted text of a line, with the quotes removed and the escapes resolved. The quoted
// mark has to be kept because the text alone is ambiguous: a picture row "END" is three pixels,
// while a bare END closes the block.
struct Token {
  std::string text;
  bool quoted = false;
};

// Reads one script from front to back, once; the position never moves back. Script and name are
// held as views, so the caller's text must outlive the parser.
class Parser {
 public:
  Parser(std::string_view script, std::string_view name) : script_(script), name_(name) {}

  ResourceSet Run(std::map<int, DialogTemplate>& dialogs, std::map<int, std::string>& strings,
                  std::map<int, std::shared_ptr<Image>>& icons,
                  std::map<int, std::shared_ptr<Image>>& bitmaps);

  // The position is that of the line NextLine last took. A missing END is therefore reported at
  // the last line of the script, and a wrong row count at the END line.
  [[noreturn]] void Fail(const std::string& what) const {
    throw ResourceError(std::string(name_) + ":" + std::to_string(line_no_) + ": " + what);
  }
  // The next non-empty line as tokens; false at the end.
  bool NextLine(std::vector<Token>& tokens);
  // The whole token must be a decimal integer: -1 passes, while 12x stops before the end of the
  // text and a value too large for int sets ec. Both are refused, as is a number in quotes.
  int Number(const Token& t) const {
    int v = 0;
    auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    if (t.quoted || ec != std::errc() || p != t.text.data() + t.text.size())
      Fail("expected a number, found '" + t.text + "'");
    return v;
  }

 private:
  std::string_view script_, name_;
  std::size_t pos_ = 0;
  // Counts blank and comment lines too, so that the number matches the one an editor shows; the
  // first line is 1.
  int line_no_ = 0;
};

// On true there is at least one token, which is why callers read t[0] without a check. Tokens of
// the previous line are dropped, so nothing may keep a reference into them across a call.
bool Parser::NextLine(std::vector<Token>& tokens) {
  while (pos_ < script_.size()) {
    std::size_t end = script_.find('\n', pos_);
    // A last line without a line break ends at the end of the script; pos_ then lands one past the
    // size, which ends the outer loop on the next call.
    if (end == std::string_view::npos) end = script_.size();
    std::string_view line = script_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++line_no_;
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      // Counting the carriage return as a blank lets scripts with CRLF line ends give the same
      // tokens.
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      // Only a # at the start of the first word makes a comment. Later in a line it belongs to the
      // word, as the colour in PALETTE does.
      if (c == '#' && tokens.empty()) break;
      Token t;
      if (c == '"') {
        t.quoted = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char d = line[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          if (d == '\\' && i < line.size()) {
            char e = line[i++];
            d = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
          }
          t.text += d;
        }
        // A text cannot run on to the next line, because the search for the closing quote stays
        // within this one.
        if (!closed) Fail("unterminated text");
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
          t.text += line[i++];
      }
      tokens.push_back(std::move(t));
    }
    if (!tokens.empty()) return true;
  }
  return false;
}

// Several words share one kind. What sets them apart, such as the default button or the text
// alignment, is added as a flag in Run, which looks at the word again.
const std::map<std::string, ControlKind>& Kinds() {
  static const std::map<std::string, ControlKind> kinds = {
      {"PUSHBUTTON", ControlKind::PushButton},
      {"DEFPUSHBUTTON", ControlKind::PushButton},
      {"RADIOBUTTON", ControlKind::RadioButton},
      {"AUTORADIOBUTTON", ControlKind::RadioButton},
      {"CHECKBOX", ControlKind::CheckBox},
      {"AUTOCHECKBOX", ControlKind::CheckBox},
      {"LTEXT", ControlKind::Static},
      {"CTEXT", ControlKind::Static},
      {"RTEXT", ControlKind::Static},
      {"EDITTEXT", ControlKind::Edit},
      {"COMBOBOX", ControlKind::List},
      {"TREEVIEW", ControlKind::Tree},
      {"IPADDRESS", ControlKind::IpAddress},
      {"GROUPBOX", ControlKind::GroupBox},
      {"PICTURE", ControlKind::Picture},
      {"TAB", ControlKind::Tab},
      {"CONTROL", ControlKind::Custom},
      {"PAGE", ControlKind::Page}};
  return kinds;
}

// Holds the flags a script may name. kDefault, kAuto, kAlignCenter and kAlignRight are absent
// because they follow from the control word itself.
const std::map<std::string, std::uint32_t>& Flags() {
  static const std::map<std::string, std::uint32_t> flags = {{"group", kGroup},
                                                             {"tabstop", kTabStop},
                                                             {"disabled", kDisabled},
                                                             {"hidden", kHidden},
                                                             {"readonly", kReadOnly},
                                                             {"notify", kNotify},
                                                             {"transparent", kTransparent},
                                                             {"border", kBorder},
                                                             {"hasbuttons", kHasButtons},
                                                             {"haslines", kHasLines},
                                                             {"linesatroot", kLinesAtRoot},
                                                             {"showselalways", kShowSelAlways},
                                                             {"fullrowselect", kFullRowSelect},
                                                             {"centerimage", kCenterImage}};
  return flags;
}

const std::map<std::string, std::uint32_t>& Styles() {
  static const std::map<std::string, std::uint32_t> styles = {
      {"caption", kCaption},       {"sysmenu", kSysMenu},     {"minimizebox", kMinimizeBox},
      {"modalframe", kModalFrame}, {"appwindow", kAppWindow}, {"popup", kPopup}};
  return styles;
}

// Results go straight into the four maps, and the ResourceSet returned is empty. An id defined
// twice within one map keeps the later definition.
ResourceSet Parser::Run(std::map<int, DialogTemplate>& dialogs, std::map<int, std::string>& strings,
                        std::map<int, std::shared_ptr<Image>>& icons,
                        std::map<int, std::shared_ptr<Image>>& bitmaps) {
  std::vector<Token> t;
  while (NextLine(t)) {
    // A copy, since reading the lines of a block overwrites t while the word is still needed for
    // messages and for choosing the target map.
    const std::string word = t[0].text;
    if (t[0].quoted) Fail("expected a statement, found text");
    if (word == "STRING") {
      if (t.size() != 3 || !t[2].quoted) Fail("STRING needs an id and a text");
      strings[Number(t[1])] = Utf8ToGbk(t[2].text);
    } else if (word == "ICON" || word == "BITMAP") {
      if (t.size() != 4 && !(t.size() == 6 && t[4].text == "SCALE"))
        Fail(word + " needs an id, a width and a height");
      int id = Number(t[1]), w = Number(t[2]), h = Number(t[3]);
      int scale = t.size() == 6 ? Number(t[5]) : 1;
      // The limit holds for the scaled size: a width of 1024 passes with SCALE 4 (4096) and fails
      // with SCALE 5 (5120).
      if (w <= 0 || h <= 0 || scale <= 0 || w * scale > 4096 || h * scale > 4096)
        Fail("bad picture size");
      // Rows are checked against the entries read so far, so a character needs its PALETTE line
      // before the first row that uses it. Colours are looked up only after END, so a later entry
      // for the same character also recolours earlier rows.
      std::map<char, std::uint32_t> palette;
      std::vector<std::string> rows;
      for (;;) {
        if (!NextLine(t)) Fail(word + " without END");
        if (!t[0].quoted && t[0].text == "END") break;
        if (!t[0].quoted && t[0].text == "PALETTE") {
          if (t.size() != 3 || t[1].text.size() != 1)
            Fail("PALETTE needs a character and a colour");
          std::uint32_t argb = 0;
          if (t[2].text != "none") {
            if (t[2].text.size() != 7 || t[2].text[0] != '#')
              Fail("colour must be #rrggbb or none");
            unsigned v = 0;
            // Exactly six hex digits must be consumed. With full alpha put in front, #ff8000
            // becomes 0xFFFF8000; none leaves 0, which is fully transparent.
            auto [p, ec] = std::from_chars(t[2].text.data() + 1, t[2].text.data() + 7, v, 16);
            if (ec != std::errc() || p != t[2].text.data() + 7)
              Fail("colour must be #rrggbb or none");
            argb = 0xFF000000u | v;
          }
          palette[t[1].text[0]] = argb;
          continue;
        }
        if (!t[0].quoted || t.size() != 1) Fail("expected a row of the picture");
        // Width is counted in bytes, one per pixel, as palette keys are single chars. A UTF-8
        // character of several bytes would count as several pixels.
        if (static_cast<int>(t[0].text.size()) != w)
          Fail("row has " + std::to_string(t[0].text.size()) + " pixels, not " + std::to_string(w));
        for (char ch : t[0].text)
          if (!palette.count(ch)) Fail(std::string("colour '") + ch + "' is not in the palette");
        rows.push_back(t[0].text);
      }
      // Together with the width check on each row, this keeps rows[y][x] below within bounds.
      if (static_cast<int>(rows.size()) != h)
        Fail(word + " " + std::to_string(id) + " has " + std::to_string(rows.size()) +
             " rows, not " + std::to_string(h));
      auto image = std::make_shared<Image>();
      image->width = w * scale;
      image->height = h * scale;
      image->pixels.resize(static_cast<std::size_t>(image->width) * image->height);
      // Each script pixel fills a square of scale by scale. With w = 3 and SCALE 2 the image is 6
      // wide, and the pixel x = 1, y = 1 goes to the indexes 14, 15, 20 and 21.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The search cannot miss, because every character was checked against the palette when
          // its row was read.
          auto it = palette.find(rows[y][x]);
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
              image->pixels[static_cast<std::size_t>(y * scale + dy) * image->width +
                            static_cast<std::size_t>(x * scale + dx)] = it->second;
        }
      (word == "ICON" ? icons : bitmaps)[id] = image;
    } else if (word == "DIALOG") {
      if (t.size() < 4) Fail("DIALOG needs an id, a width and a height");
      // Starts with the defaults of DialogTemplate, so a dialog without a FONT line keeps 9 points
      // and its default face, and one without CAPTION has an empty title.
      DialogTemplate d;
      d.id = Number(t[1]);
      d.cx = Number(t[2]);
      d.cy = Number(t[3]);
      for (std::size_t i = 4; i < t.size(); ++i) {
        auto it = Styles().find(t[i].text);
        if (it == Styles().end()) Fail("unknown dialog style '" + t[i].text + "'");
        d.style |= it->second;
      }
      for (;;) {
        if (!NextLine(t)) Fail("DIALOG without END");
        const std::string& w = t[0].text;
        if (w == "END") break;
        if (w == "CAPTION") {
          if (t.size() != 2 || !t[1].quoted) Fail("CAPTION needs a text");
          d.caption = Utf8ToGbk(t[1].text);
          continue;
        }
        if (w == "FONT") {
          if (t.size() != 3 || !t[2].quoted) Fail("FONT needs points and a face");
          d.font_points = Number(t[1]);
          d.font_face = Utf8ToGbk(t[2].text);
          continue;
        }
        auto kind = Kinds().find(w);
        if (kind == Kinds().end()) Fail("unknown control kind '" + w + "'");
        // Seven tokens are the kind, the id, the text and the four numbers of the place; options
        // start at index 7.
        if (t.size() < 7 || !t[2].quoted) Fail(w + " needs an id, a text and a place");
        ControlTemplate c;
        c.kind = kind->second;
        c.id = Number(t[1]);
        c.text = Utf8ToGbk(t[2].text);
        c.place = {Number(t[3]), Number(t[4]), Number(t[5]), Number(t[6])};
        if (w == "DEFPUSHBUTTON") c.flags |= kDefault;
        if (w == "AUTORADIOBUTTON" || w == "AUTOCHECKBOX") c.flags |= kAuto;
        if (w == "CTEXT") c.flags |= kAlignCenter;
        if (w == "RTEXT") c.flags |= kAlignRight;
        for (std::size_t i = 7; i < t.size(); ++i) {
          if (t[i].text == "ITEMS" && !t[i].quoted) {
            // Takes every quoted token after ITEMS and stops at the first bare one. With ITEMS at
            // index 7 and two texts, i stops at 10, is set back to 9, and the outer loop moves it
            // to 10 again; without the step back an option would be skipped.
            for (++i; i < t.size() && t[i].quoted; ++i) c.items.push_back(Utf8ToGbk(t[i].text));
            --i;
            continue;
          }
          // An IMAGE with nothing after it does not match here and falls through to the flag
          // lookup, where it is reported as an unknown flag. CLASS without a quoted text ends the
          // same way.
          if (t[i].text == "IMAGE" && !t[i].quoted && i + 1 < t.size()) {
            c.image = Number(t[++i]);
            continue;
          }
          if (t[i].text == "CLASS" && !t[i].quoted && i + 1 < t.size() && t[i + 1].quoted) {
            if (c.kind != ControlKind::Custom) Fail("CLASS belongs to a CONTROL");
            c.class_id = t[++i].text;
            continue;
          }
          auto f = Flags().find(t[i].text);
          if (f == Flags().end() || t[i].quoted) Fail("unknown control flag '" + t[i].text + "'");
          c.flags |= f->second;
        }
        // Controls are kept in a list and not by id, so several of them may carry the id -1.
        d.controls.push_back(std::move(c));
      }
      // Stored only once END was reached. Reading d.id next to the move is fine, since std::move
      // is just a cast and the key is an int.
      dialogs[d.id] = std::move(d);
    } else {
      Fail("unknown statement '" + word + "'");
    }
  }
  return {};
}

// One set for the whole process, created on first use. Until SetProgramResources is called it is
// empty and its lookups return null.
ResourceSet& Current() {
  static ResourceSet set;
  return set;
}

}  // namespace

// As a static member it can reach the private maps and pass them on, so Parser needs no access of
// its own to ResourceSet.
ResourceSet ResourceSet::Parse(std::string_view script, std::string_view name) {
  ResourceSet set;
  Parser(script, name).Run(set.dialogs_, set.strings_, set.icons_, set.bitmaps_);
  return set;
}

// The pointer refers into the map and stays the set's property; it is valid while the set lives
// and is not assigned over. The same goes for String.
const DialogTemplate* ResourceSet::Dialog(int id) const {
  auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : &it->second;
}
const std::string* ResourceSet::String(int id) const {
  auto it = strings_.find(id);
  return it == strings_.end() ? nullptr : &it->second;
}
// Copies of a ResourceSet share the pixels through the shared_ptr; the plain pointer returned here
// does not keep them alive.
const Image* ResourceSet::Icon(int id) const {
  auto it = icons_.find(id);
  return it == icons_.end() ? nullptr : it->second.get();
}
const Image* ResourceSet::Bitmap(int id) const {
  auto it = bitmaps_.find(id);
  return it == bitmaps_.end() ? nullptr : it->second.get();
}

// Replaces the whole set, so pointers looked up in the previous one must not be used afterwards.
// The reference from ProgramResources still names the same object, now with the new content.
void SetProgramResources(ResourceSet resources) { Current() = std::move(resources); }
const ResourceSet& ProgramResources() { return Current(); }

}  // namespace dlg
