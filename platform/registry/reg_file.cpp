// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/reg_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/ansi_text.h"
#include "platform/utf16_text.h"
#include "platform/registry/reg_name.h"
#include "platform/registry/reg_text.h"
#include "platform/win_types.h"

namespace tillkit::registry {
namespace {

// Turns the bytes of a registry script into a list of operations, and a list of keys back into
// such a script. A Unicode script is handled as UTF-8 in between and a REGEDIT4 script as raw GBK,
// while names and string data in operations and keys are in the ANSI code page. The parser goes
// line by line: a key line sets the current key and the value lines after it apply to that key.
// The first error ends parsing and drops the operations gathered so far.
constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRegedit4Header = "REGEDIT4";
constexpr std::string_view kRoots[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                       "HKEY_CLASSES_ROOT"};

// The types whose hex bytes are UTF-16LE text in a Unicode script and so need converting both
// ways; other types pass through byte for byte.
bool IsStringType(std::uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Reads one script: the position, line number and current key are not reset, so each script needs
// a new Parser.
class Parser {
 public:
  RegFileContent Run(std::string_view bytes) {
    // The byte order mark alone decides the encoding. UTF-16 text without it is taken as REGEDIT4
    // and then fails the header check.
    if (bytes.starts_with("\xFF\xFE")) {
      std::size_t bad = 0;
      auto text = Utf16leToUtf8(bytes.substr(2), &bad);
      if (!text) {
        // The line of the bad code unit: line feeds before it, counted in the part that decodes.
        auto before = Utf16leToUtf8(bytes.substr(2, bad * 2));
        line_no_ =
            1 + (before ? static_cast<std::size_t>(std::count(before->begin(), before->end(), '\n'))
                        : 0);
        Fail("the file is not valid UTF-16LE text");
        return out_;
      }
      text_ = std::move(*text);
      out_.format = RegFileFormat::kUnicode;
    } else {
      text_ = std::string(bytes);
      out_.format = RegFileFormat::kRegedit4;
    }
    gbk_ = out_.format == RegFileFormat::kRegedit4;
    std::string_view header;
    // The comparison is exact apart from a trailing carriage return, and the header must suit the
    // encoding: REGEDIT4 in a UTF-16LE file is refused.
    if (!NextLine(header) || header != (gbk_ ? kRegedit4Header : kUnicodeHeader)) {
      out_.not_a_script = true;
      line_no_ = 1;
      Fail("the file does not begin with \"" + std::string(kUnicodeHeader) + "\" (UTF-16LE) or \"" +
           std::string(kRegedit4Header) + "\"");
      return out_;
    }
    std::string_view line;
    // Continuation lines of a hex value are consumed inside ValueLine, so this loop sees just the
    // lines that begin something.
    while (NextLine(line)) {
      const std::string_view trimmed = TrimRight(TrimLeft(line));
      if (trimmed.empty() || trimmed.front() == ';') continue;
      bool ok = false;
      if (trimmed.front() == '[') {
        ok = KeyLine(trimmed);
      } else if (trimmed.front() == '@' || trimmed.front() == '"') {
        ok = ValueLine(trimmed);
      } else {
        ok = Fail("a line must be a [key], a value (\"name\"=... or @=...) or a ; comment");
      }
      if (!ok) return out_;
    }
    return out_;
  }

 private:
  // Hands out a view into text_, which must therefore stay unchanged while parsing. A last line
  // without a line feed is still returned; pos_ then lies one past the end, and the >= test stops
  // the next call.
  bool NextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t eol = text_.find('\n', pos_);
    if (eol == std::string::npos) eol = text_.size();
    line = std::string_view(text_).substr(pos_, eol - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = eol + 1;
    ++line_no_;
    return true;
  }

  // Returns false so that callers can write return Fail(...). Clearing the operations keeps a
  // caller from applying half a script. The line reported is the last one read, which for a hex
  // value may be a continuation line.
  bool Fail(std::string message) {
    out_.ok = false;
    out_.error = std::move(message);
    out_.line = line_no_;
    out_.ops.clear();
    return false;
  }

  // A name or text of the file in GBK: as it is in a REGEDIT4 file, converted from Unicode otherwise.
  bool ToAnsi(std::string_view text, std::string& out) {
    if (gbk_) {
      out.assign(text);
      return true;
    }
    auto converted = Utf8ToAnsi(text);
    if (!converted)
      return Fail("\"" + std::string(text) +
                  "\" holds a character the ANSI code page (GBK) cannot hold");
    out = std::move(*converted);
    return true;
  }

  bool KeyLine(std::string_view line) {
    // This also rejects a lone "[", so the line has at least two characters when the brackets are
    // cut off below.
    if (line.back() != ']') return Fail("a key line must end with ]");
    std::string_view inner = line.substr(1, line.size() - 2);
    const bool remove = inner.starts_with('-');
    if (remove) inner.remove_prefix(1);
    const std::vector<std::string> elements = SplitKeyLinePath(inner, Characters());
    RegFileOp op{remove ? HiveOp::DeleteKey : HiveOp::CreateKey, {}, {}, {}, line_no_};
    // The root is matched without regard to case but recorded in the spelling of kRoots:
    // hkey_local_machine becomes HKEY_LOCAL_MACHINE.
    for (std::string_view root : kRoots) {
      if (NamesEqual(elements.front(), root)) op.root = root;
    }
    if (op.root.empty()) {
      return Fail("the key \"" + std::string(inner) +
                  "\" is not under HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT");
    }
    for (std::size_t i = 1; i < elements.size(); ++i) {
      if (elements[i].empty()) return Fail("a key name in \"" + std::string(inner) + "\" is empty");
      std::string name;
      if (!ToAnsi(elements[i], name)) return false;
      // The limit applies to the converted name: 128 two-byte GBK characters make 256 bytes and
      // are refused.
      if (name.size() > 255) return Fail("a key name is longer than 255 bytes");
      op.path.push_back(std::move(name));
    }
    // An operation with an empty path would delete the whole tree under the root.
    if (remove && op.path.empty()) return Fail("a root key cannot be deleted");
    // The copy must be taken before op is moved into the list. After a deletion there is no
    // current key, so a value line that follows is an error.
    key_ = remove ? std::nullopt : std::optional<RegFileOp>(op);
    key_deleted_ = remove;
    out_.ops.push_back(std::move(op));
    return true;
  }

  // In a REGEDIT4 file a GBK character is taken whole, so a second byte that is a backslash escapes
  // nothing; UTF-8 needs no such care (no byte of a multi-byte character is ASCII).
  TakeCharacter Characters() const { return gbk_ ? TakeGbkPair : nullptr; }

  bool ValueLine(std::string_view line) {
    if (!key_)
      return Fail(key_deleted_ ? "a value follows a key deletion" : "a value comes before any key");
    // Reading continuation lines advances line_no_, so the operation's own line is saved first.
    const std::size_t first_line = line_no_;
    RegFileOp op{HiveOp::SetValue, key_->root, key_->path, {}, first_line};
    std::size_t i = 0;
    std::string name;
    // The default value has an empty name, so name stays empty and only the @ is skipped.
    if (line[0] == '@') {
      i = 1;
    } else if (!ReadQuoted(line, i, name, Characters())) {
      return Fail("the value name has no closing quote");
    }
    if (!ToAnsi(name, op.value.name)) return false;
    std::string_view rest = TrimLeft(line.substr(i));
    if (!rest.starts_with('=')) return Fail("= expected after the value name");
    ValueData data;
    std::string error;
    // Lets ReadValueData pull further lines from the same cursor, so the main loop resumes after
    // them.
    const ContinuationLine next_line = [this](std::string_view& next) {
      if (NextLine(next)) return true;
      Fail("a hex value continues past the end of the file");
      return false;
    };
    if (!ReadValueData(TrimLeft(rest.substr(1)), Characters(), next_line, data, error)) {
      // An empty error means the failure was already recorded by the callback; a second Fail would
      // replace its message with an empty one.
      return error.empty() ? false : Fail(error);
    }
    switch (data.form) {
      case ValueData::kText:
        op.value.type = REG_SZ;
        if (!ToAnsi(data.text, op.value.data)) return false;
        // Stored string data includes its terminator: "COM1" becomes 5 bytes.
        op.value.data.push_back('\0');
        break;
      case ValueData::kDelete: op.kind = HiveOp::DeleteValue; break;
      case ValueData::kDword:
        op.value.type = data.type;
        op.value.data = std::move(data.bytes);
        break;
      case ValueData::kHex:
        op.value.type = data.type;
        // May fail after the type is set, but op is still local then and nothing reaches the list.
        if (!StringData(data.bytes, op.value)) return false;
        break;
    }
    out_.ops.push_back(std::move(op));
    return true;
  }

  // The bytes of a hex value: as written, or for a string type of a Unicode file, its UTF-16LE text
  // stored in the ANSI code page, as the "A" operations return it.
  bool StringData(std::string& bytes, RegValue& value) {
    if (gbk_ || !IsStringType(value.type)) {
      value.data = std::move(bytes);
      return true;
    }
    // Each UTF-16 code unit takes two bytes, so 3 bytes cannot be text. The type is printed in hex
    // as the script writes it, for example hex(7) for REG_MULTI_SZ.
    if (bytes.size() % 2) {
      char type[16];
      std::snprintf(type, sizeof type, "%x", value.type);
      return Fail("the data of a hex(" + std::string(type) +
                  ") value must be UTF-16LE: an even number of bytes");
    }
    auto utf8 = Utf16leToUtf8(bytes);
    if (!utf8) return Fail("the data of a string value is not valid UTF-16LE");
    // No terminator is added, unlike for quoted text: the bytes bring their own, so 41 00 00 00 is
    // stored as 41 00.
    return ToAnsi(*utf8, value.data);
  }

  RegFileContent out_;
  std::string text_;
  bool gbk_ = false;
  std::size_t pos_ = 0;
  // Number of the line last returned, counted from 1; 0 before the first.
  std::size_t line_no_ = 0;
  std::optional<RegFileOp> key_;  // the key the value lines belong to
  // Serves the error message alone: it tells a value after a deleted key from one before any key.
  bool key_deleted_ = false;
};

// Whether GBK text ends in a lead byte with no byte after it. In quotes, a REGEDIT4 reader takes the
// closing quote as that character's second byte, so such a text is written as hex(1) bytes instead.
bool EndsInLoneLeadByte(std::string_view gbk) {
  // The walk starts at the front because a second byte can look like a lead byte. D6 D0 is one
  // pair, so last is 2 and the answer is false; a final D6 on its own gives true. Empty text
  // leaves last at 0, so back() is not reached.
  std::size_t i = 0, last = 0;
  while (i < gbk.size()) {
    last = GbkCharacterLength(gbk, i);
    i += last;
  }
  return last == 1 && IsGbkLeadByte(static_cast<unsigned char>(gbk.back()));
}

// Characters of out after line_start: code points of UTF-8, bytes of GBK.
std::size_t Column(const std::string& out, std::size_t line_start, bool unicode) {
  if (!unicode) return out.size() - line_start;
  std::size_t n = 0;
  for (std::size_t i = line_start; i < out.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are skipped, so a three-byte Chinese
    // character counts as one column.
    if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void AppendHex(std::string& out, std::size_t line_start, bool unicode, std::uint32_t type,
               std::string_view data) {
  AppendHexValue(out, Column(out, line_start, unicode), type, data, "\r\n");
}

void AppendValue(std::string& out, const RegValue& value, bool unicode) {
  // Taken before the name is written, so that the column of hex data includes the name and the
  // equals sign.
  const std::size_t line_start = out.size();
  auto text = [&](std::string_view gbk) { return unicode ? AnsiToUtf8(gbk) : std::string(gbk); };
  const TakeCharacter characters = unicode ? nullptr : TakeGbkPair;
  if (value.name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(out, text(value.name), characters);
  }
  out.push_back('=');
  // The order of the tests matters: IsTextWithOneNul rules out empty data before size() - 1 is
  // computed. A lone lead byte is a concern for REGEDIT4 alone, where the closing quote would be
  // read as its second byte.
  const bool text_fits =
      IsTextWithOneNul(value.data) &&
      (unicode ||
       !EndsInLoneLeadByte(std::string_view(value.data).substr(0, value.data.size() - 1)));
  switch (FormOfValue(value.type, value.data, text_fits)) {
    case ValueForm::kText:
      AppendQuoted(out, text(std::string_view(value.data).substr(0, value.data.size() - 1)),
                   characters);
      out.append("\r\n");
      break;
    case ValueForm::kDword: AppendDword(out, value.data, "\r\n"); break;
    case ValueForm::kHex:
      // A string type of a Unicode file holds UTF-16LE bytes.
      AppendHex(
          out, line_start, unicode, value.type,
          unicode && IsStringType(value.type) ? Utf8ToUtf16le(AnsiToUtf8(value.data)) : value.data);
      break;
  }
}

}  // namespace

RegFileContent ParseRegFile(std::string_view bytes) { return Parser().Run(bytes); }

std::string WriteRegFile(const std::vector<RegFileKey>& keys, RegFileFormat format) {
  const bool unicode = format == RegFileFormat::kUnicode;
  std::string out(unicode ? kUnicodeHeader : kRegedit4Header);
  out.append("\r\n\r\n");
  for (const auto& key : keys) {
    out.push_back('[');
    out.append(unicode ? AnsiToUtf8(key.name) : key.name);
    out.append("]\r\n");
    for (const auto& value : key.values) AppendValue(out, value, unicode);
    out.append("\r\n");
  }
  // The mark is put in front after the conversion because it is already two raw bytes; placed in
  // out earlier, it would be converted as if it were text.
  return unicode ? "\xFF\xFE" + Utf8ToUtf16le(out) : out;
}

}  // namespace tillkit::registry
