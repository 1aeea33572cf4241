// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/regedit_format.h"

#include <cstdint>
#include <optional>

#include "platform/registry/reg_name.h"
#include "platform/registry/reg_text.h"
#include "platform/win_types.h"

namespace tillkit::registry {
namespace {

// A GBK lead byte with no second byte (the last byte of a name or text, or one followed by 0x7F, which
// is never a second byte) is written followed by the marker 0x7F: otherwise the reader, which takes a
// lead byte and the next byte as one character, would join it with the closing quote or the backslash
// after it.
constexpr char kLoneLeadMarker = '\x7f';

// Appends the lead byte text[i] and what goes with it; returns how many bytes of text it took.
std::size_t AppendLeadByte(std::string& out, std::string_view text, std::size_t i) {
  if (i + 1 < text.size() && text[i + 1] != kLoneLeadMarker) {
    out.append(text.substr(i, 2));
    return 2;
  }
  out.push_back(text[i]);
  out.push_back(kLoneLeadMarker);
  return 1;
}

// Reads the lead byte s[i] and what goes with it into out; returns how many bytes of s it took. The
// writer puts the marker only where the name or text ends (at `end`) or a 0x7F byte follows, so only
// there is a 0x7F after a lead byte the marker. Elsewhere the lead byte stands alone and the 0x7F is a
// byte of the text: read as a marker, the lead byte would join the byte after it when written back,
// and the bytes after would pair up differently (a second byte 0x5C becoming a backslash that splits
// the key).
std::size_t ReadLeadByte(std::string_view s, std::size_t i, std::string& out, char end) {
  if (i + 1 >= s.size()) {
    out.push_back(s[i]);
    return 1;
  }
  if (s[i + 1] != kLoneLeadMarker) {
    out.append(s.substr(i, 2));
    return 2;
  }
  out.push_back(s[i]);
  const bool marker = i + 2 == s.size() || s[i + 2] == kLoneLeadMarker || s[i + 2] == end;
  return marker ? 2 : 1;
}

// A GBK character is taken whole, in quoted texts and key paths, so a second byte that happens to be
// a backslash or a quote escapes or splits nothing.
std::size_t ReadGbkCharacterInText(std::string_view s, std::size_t i, std::string& out) {
  return IsGbkLeadByte(static_cast<unsigned char>(s[i])) ? ReadLeadByte(s, i, out, '"') : 0;
}

std::size_t ReadGbkCharacterInPath(std::string_view s, std::size_t i, std::string& out) {
  return IsGbkLeadByte(static_cast<unsigned char>(s[i])) ? ReadLeadByte(s, i, out, '\\') : 0;
}

std::size_t WriteGbkCharacter(std::string_view text, std::size_t i, std::string& out) {
  return IsGbkLeadByte(static_cast<unsigned char>(text[i])) ? AppendLeadByte(out, text, i) : 0;
}

bool ReadQuoted(std::string_view s, std::size_t& i, std::string& out) {
  return registry::ReadQuoted(s, i, out, ReadGbkCharacterInText);
}

void AppendQuoted(std::string& out, std::string_view text) {
  registry::AppendQuoted(out, text, WriteGbkCharacter);
}

bool HasLoneLeadByte(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsGbkLeadByte(static_cast<unsigned char>(text[i]))) continue;
    if (i + 1 == text.size() || text[i + 1] == kLoneLeadMarker) return true;
    ++i;
  }
  return false;
}

// A text is written in quotes only where that is exact REGEDIT4: a text with a lone lead byte is
// written as hex(1) bytes, the form every reader takes as it is (names have no such form and are marked).
bool IsShortText(std::string_view data) {
  return IsTextWithOneNul(data) && !HasLoneLeadByte(data.substr(0, data.size() - 1));
}

void AppendKeyLine(std::string& out, std::string_view root, const KeyPath& path, bool remove) {
  out.append(remove ? "[-" : "[");
  out.append(root);
  for (const auto& element : path) {
    out.push_back('\\');
    for (std::size_t i = 0; i < element.size();) {
      const std::size_t taken = WriteGbkCharacter(element, i, out);
      if (taken > 0) {
        i += taken;
      } else {
        out.push_back(element[i++]);
      }
    }
  }
  out.append("]\n");
}

void AppendValueName(std::string& out, std::string_view name) {
  if (name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(out, name);
  }
  out.push_back('=');
}

void AppendValue(std::string& out, const RegValue& value) {
  const std::size_t line_start = out.size();
  AppendValueName(out, value.name);
  switch (FormOfValue(value.type, value.data, IsShortText(value.data))) {
    case ValueForm::kText:
      AppendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
      out.push_back('\n');
      break;
    case ValueForm::kDword: AppendDword(out, value.data, "\n"); break;
    case ValueForm::kHex:
      AppendHexValue(out, out.size() - line_start, value.type, value.data, "\n");
      break;
  }
}

void AppendKeyTree(std::string& out, std::string_view root, const RegKey& key, KeyPath& path) {
  if (!path.empty() || !key.values().empty()) {
    AppendKeyLine(out, root, path, false);
    for (const auto& value : key.values()) AppendValue(out, value);
    out.push_back('\n');
  }
  for (const auto& sub : key.subkeys()) {
    path.push_back(sub->name());
    AppendKeyTree(out, root, *sub, path);
    path.pop_back();
  }
}

// The line-by-line reader behind ParseRegedit.
class Parser {
 public:
  Parser(std::string_view text, std::size_t offset, std::size_t first_line, std::string_view root,
         Hive& hive)
      : text_(text), offset_(offset), line_no_(first_line - 1), root_(root), hive_(hive) {
    out_.consumed = offset;
    out_.lines_consumed = first_line - 1;
  }

  ParseOutcome Run() {
    bool need_header = offset_ == 0;
    if (need_header && text_.empty()) {
      // Hive files are replaced whole (never written in place from the start): an empty one was
      // damaged, e.g. by a full disk or an interrupted copy.
      ++line_no_;
      Fail("the file is empty (it must begin with the line REGEDIT4)");
      return out_;
    }
    while (pos_ < text_.size()) {
      std::string_view line;
      bool terminated = NextLine(line);
      if (need_header) {
        if (!terminated) {
          Fail("the file ends within its first line (it must begin with the line REGEDIT4)");
          return out_;
        }
        if (line != "REGEDIT4") {
          Fail("the first line must be REGEDIT4");
          return out_;
        }
        need_header = false;
        Commit();
        continue;
      }
      if (!line.empty() && line.front() == ';') {
        if (!terminated) break;  // a marker line still being written
        if (!Comment(line)) return out_;
        continue;
      }
      if (in_change_ && !terminated) break;  // a record cut short
      if (TrimRight(line).empty()) {
        if (!in_change_) Commit();
        continue;
      }
      if (!Content(line)) {
        if (torn_) break;
        return out_;
      }
      if (!in_change_) Commit();
    }
    return out_;
  }

 private:
  // The next physical line without its line end; false when it has no line feed (end of the text).
  bool NextLine(std::string_view& line) {
    std::size_t eol = text_.find('\n', pos_);
    const bool terminated = eol != std::string_view::npos;
    if (!terminated) eol = text_.size();
    line_start_ = pos_;
    line = text_.substr(pos_, eol - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = terminated ? eol + 1 : eol;
    ++line_no_;
    return terminated;
  }

  void Commit() {
    out_.consumed = offset_ + pos_;
    out_.lines_consumed = line_no_;
  }

  bool Fail(std::string message) {
    out_.ok = false;
    out_.error = std::move(message);
    out_.line = line_no_;
    return false;
  }

  bool Comment(std::string_view line) {
    line = TrimRight(line);
    if (line == kChangeBegin) {
      if (in_change_) return Fail("a change record begins inside another");
      if (out_.first_change == std::string_view::npos) out_.first_change = offset_ + line_start_;
      in_change_ = true;
      pending_.clear();
      key_.reset();
    } else if (line == kChangeEnd) {
      if (!in_change_) return Fail("\"; end\" without \"; change\"");
      for (const auto& op : pending_) hive_.Apply(op);
      pending_.clear();
      in_change_ = false;
      key_.reset();
      Commit();
    } else if (!in_change_) {
      Commit();
    }
    return true;
  }

  void Emit(HiveOp op) {
    if (in_change_) {
      pending_.push_back(std::move(op));
    } else {
      hive_.Apply(op);
    }
  }

  bool Content(std::string_view line) {
    if (line.front() == '[') return KeyLine(line);
    if (line.front() == '@' || line.front() == '"') return ValueLine(line);
    return Fail("a line must be a [key], a value or a ; comment");
  }

  bool KeyLine(std::string_view line) {
    line = TrimRight(line);
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close + 1 != line.size())
      return Fail("a key line must end with ]");
    std::string_view inner = line.substr(1, close - 1);
    const bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    auto elements = SplitKeyLinePath(inner, ReadGbkCharacterInPath);
    if (!NamesEqual(elements.front(), root_)) {
      return Fail("the key is not under " + std::string(root_));
    }
    KeyPath path;
    for (std::size_t i = 1; i < elements.size(); ++i) {
      if (elements[i].empty()) return Fail("a key name is empty");
      path.push_back(std::move(elements[i]));
    }
    if (remove) {
      Emit(HiveOp{HiveOp::DeleteKey, std::move(path), {}});
      key_.reset();
    } else {
      if (in_change_) {
        Emit(HiveOp{HiveOp::CreateKey, path, {}});
      } else {
        open_key_ = hive_.Ensure(path);
      }
      key_ = std::move(path);
    }
    return true;
  }

  bool ValueLine(std::string_view line) {
    if (!key_) return Fail("a value comes before any key");
    std::size_t i = 0;
    RegValue value;
    if (line[0] == '@') {
      i = 1;
    } else if (!ReadQuoted(line, i, value.name)) {
      return Fail("the value name has no closing quote");
    }
    if (i >= line.size() || line[i] != '=') return Fail("= expected after the value name");
    ValueData data;
    std::string error;
    // A hex value continued past the end of a change record is a record cut short: torn, not wrong.
    const ContinuationLine next_line = [this](std::string_view& next) {
      if (pos_ >= text_.size()) {
        if (!in_change_) return Fail("a hex value continues past the end of the file");
        torn_ = true;
        return false;
      }
      const bool terminated = NextLine(next);
      if (!terminated && in_change_) {
        torn_ = true;
        return false;
      }
      return true;
    };
    if (!ReadValueData(line.substr(i + 1), ReadGbkCharacterInText, next_line, data, error)) {
      return error.empty() ? false : Fail(error);
    }
    if (data.form == ValueData::kDelete) {
      Emit(HiveOp{HiveOp::DeleteValue, *key_, std::move(value)});
      return true;
    }
    if (data.form == ValueData::kText) {
      value.type = REG_SZ;
      value.data = std::move(data.text);
      value.data.push_back('\0');
    } else {
      value.type = data.type;
      value.data = std::move(data.bytes);
    }
    if (in_change_) {
      Emit(HiveOp{HiveOp::SetValue, *key_, std::move(value)});
    } else {
      // Outside a change record the key of the last key line is still current: no path walk per value.
      open_key_->SetValue(value.name, value.type, std::move(value.data));
    }
    return true;
  }

  std::string_view text_;
  std::size_t offset_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  std::size_t line_no_;
  std::string_view root_;
  Hive& hive_;
  ParseOutcome out_;
  bool in_change_ = false;
  bool torn_ = false;
  std::vector<HiveOp> pending_;
  std::optional<KeyPath> key_;
  RegKey* open_key_ = nullptr;  // the tree's key for key_, outside change records
};

}  // namespace

ParseOutcome ParseRegedit(std::string_view text, std::size_t offset, std::size_t first_line,
                          std::string_view root_name, Hive& hive) {
  return Parser(text, offset, first_line, root_name, hive).Run();
}

std::string SerializeHive(const Hive& hive, std::string_view root_name) {
  std::string out(kRegeditHeader);
  KeyPath path;
  AppendKeyTree(out, root_name, hive.root(), path);
  return out;
}

std::string SerializeChange(const std::vector<HiveOp>& ops, std::string_view root_name) {
  std::string out(kChangeBegin);
  out.push_back('\n');
  const KeyPath* open_key = nullptr;  // the key the following value lines belong to
  for (const auto& op : ops) {
    if (op.kind == HiveOp::DeleteKey) {
      AppendKeyLine(out, root_name, op.path, true);
      open_key = nullptr;
      continue;
    }
    if (!open_key || *open_key != op.path || op.kind == HiveOp::CreateKey) {
      AppendKeyLine(out, root_name, op.path, false);
      open_key = &op.path;
    }
    if (op.kind == HiveOp::SetValue) {
      AppendValue(out, op.value);
    } else if (op.kind == HiveOp::DeleteValue) {
      AppendValueName(out, op.value.name);
      out.append("-\n");
    }
  }
  out.append(kChangeEnd);
  out.push_back('\n');
  return out;
}

}  // namespace tillkit::registry
