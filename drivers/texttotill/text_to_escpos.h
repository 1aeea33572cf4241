// SPDX-License-Identifier: Apache-2.0
// Plain text to ESC/POS text in the printer's own fonts: the work of the texttotill filter, apart from
// its command line.
//
// The text is UTF-8 or GBK (TextEncoding; Auto takes UTF-8 when the first piece of the text is valid
// UTF-8, else GBK). Printable ASCII goes as it is; every other character is sent as GBK in the
// printer's double-byte mode (FS & ... FS .), two columns wide, or as "?" when GBK has no such
// character. Lines are wrapped at the column count of the font (48 or 64 on 80 mm paper, 32 or 42 on
// 58 mm; fewer when TextColumns asks), at the last blank when the line has one, else where it is
// full; a line that fits is never broken. Tabs stop every 8 columns; other control characters are
// dropped. A form feed ends a page: with CutMedia Page each page is cut, with Job only the end of the
// job; without a cut (or a cutter) the paper is fed out. With TrimBlank the blank lines at the top and
// bottom of each page are left out. The drawer is kicked before or after the job as CashDrawer says.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/common/filter_settings.h"

namespace texttotill {

// What the text's layout comes to: the font and the characters a line.
struct TextLayout {
  tillfilter::TextFont font;
  int columns;
};
TextLayout LayoutOf(const tillfilter::FilterSettings& settings);

class TextToEscPos {
 public:
  // Bytes are appended to `out`; the caller sends and empties it as it likes. `on_page` is told each
  // page number as its output is complete.
  TextToEscPos(const tillfilter::FilterSettings& settings, std::string& out,
               std::function<void(int)> on_page = {});
  ~TextToEscPos();
  TextToEscPos(const TextToEscPos&) = delete;
  TextToEscPos& operator=(const TextToEscPos&) = delete;

  // The next piece of the text, cut anywhere (inside a line or a character).
  void Add(std::string_view text);
  // Ends the text: the last page, the cut or feed, the drawer kick after the job.
  void Finish();

  int pages() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole conversion of a text held in memory: the entry point of the fuzzing harness.
std::string ConvertText(std::string_view text, const tillfilter::FilterSettings& settings);

}  // namespace texttotill
