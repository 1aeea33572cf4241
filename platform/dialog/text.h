// SPDX-License-Identifier: Apache-2.0
// Text at the edge of the dialog framework: the layer keeps GBK (code page 936) bytes, people and
// transcripts see UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/ansi_text.h"

namespace dlg {

// GBK bytes to UTF-8 and back (platform/ansi_text.h); a character GBK cannot hold becomes '?'.
inline std::string GbkToUtf8(std::string_view gbk) { return tillkit::AnsiToUtf8(gbk); }
inline std::string Utf8ToGbk(std::string_view utf8) { return tillkit::Utf8ToAnsiLossy(utf8); }
// A UTF-8 text in double quotes, with \n \r \t \" \\ escaped (the transcript's form).
std::string Quoted(std::string_view utf8);
// The text of a control label without its mnemonic marks: "&Add" -> "Add", "&&" -> "&".
std::string WithoutMnemonics(std::string_view text);

}  // namespace dlg
