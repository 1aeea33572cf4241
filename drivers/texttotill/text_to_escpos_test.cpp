// SPDX-License-Identifier: Apache-2.0
#include "text_to_escpos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opos/vprinter/render.h"  // the virtual receipt printer reads the bytes back

namespace {

using texttotill::ConvertText;
using tillfilter::FilterSettings;
using tillfilter::TextFont;

// The default of a cut after each page is what the tests rely on when they give no CutMedia
// option.
const char* const k80mm =
    "*TillDotsPerLine: \"576\"\n*TillCutter: True\n*TillTextColumns: \"48 64\"\n*DefaultCutMedia: Page\n";
const char* const k58mm =
    "*TillDotsPerLine: \"384\"\n*TillCutter: False\n*TillTextColumns: \"32 42\"\n";

// The description is read first and the job's options second, into the same settings, so an option
// such as CutMedia=Job overrides the queue's default.
FilterSettings Settings(const char* ppd, const char* options = "") {
  FilterSettings settings;
  tillfilter::ReadDescription(ppd, settings);
  tillfilter::ReadJobOptions(options, settings);
  return settings;
}

// Runs of inked rows of a rendered page: one per line of text.
int PrintedLines(const vprinter::Bitmap& page) {
  int lines = 0;
  bool in_line = false;
  for (int y = 0; y < page.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < page.width() && !ink; ++x) ink = page.at(x, y);
    // A line counts where ink follows a blank row, so two lines of text need at least one blank
    // row of dots between them to count as two. Empty lines of text add nothing.
    if (ink && !in_line) ++lines;
    in_line = ink;
  }
  return lines;
}

// Column x0 itself counts, and an x0 at or beyond the page's width gives false.
bool InkRightOf(const vprinter::Bitmap& page, int x0) {
  for (int y = 0; y < page.height(); ++y)
    for (int x = x0; x < page.width(); ++x)
      if (page.at(x, y)) return true;
  return false;
}

TEST(TextToEscPos, ColumnsFollowThePaperTheFontAndTheOption) {
  struct Case {
    const char* ppd;
    const char* options;
    TextFont font;
    // The widths follow from cells of 12 dots for font A and 9 for font B: 576 dots hold 48 or 64
    // columns, 384 hold 32 or 42, with 6 dots left over.
    int columns;
  } cases[] = {
      {k80mm, "", TextFont::A, 48},
      {k80mm, "TextFont=B", TextFont::B, 64},
      {k80mm, "TextColumns=40", TextFont::A, 40},
      {k80mm, "TextColumns=64", TextFont::B, 64},  // more than font A fits: the smaller font
      {k80mm, "TextFont=B TextColumns=100", TextFont::B, 64},
      {k58mm, "", TextFont::A, 32},
      {k58mm, "TextFont=B", TextFont::B, 42},
      {k58mm, "TextColumns=64", TextFont::B, 42},
      {"", "", TextFont::A, 48},  // without a description: an 80 mm printer
  };
  for (const Case& c : cases) {
    // 24 characters are just the first line of the description, which tells the two papers apart;
    // an empty description gives an empty piece.
    SCOPED_TRACE(std::string(c.ppd).substr(0, 24) + c.options);
    const auto layout = texttotill::LayoutOf(Settings(c.ppd, c.options));
    EXPECT_EQ(layout.font, c.font);
    EXPECT_EQ(layout.columns, c.columns);
  }
}

TEST(TextToEscPos, ALineThatFitsIsNeverBrokenALongerOneWrapsAtItsLastBlank) {
  const std::string full48(48, 'M');
  struct Case {
    const char* ppd;
    const char* options;
    std::string text;
    int lines;
    int paper;
    // One dot into the last cell: column 48 of font A starts at 47 * 12 = 564, column 64 of font B
    // at 63 * 9 = 567, and column 32 on the narrow paper at 31 * 12 = 372.
    int ink_right_of;  // a dot of the last character cell, or -1
  } cases[] = {
      {k80mm, "", full48 + "\n" + full48 + "\n", 2, 80, 565},
      {k80mm, "", full48 + "M\n", 2, 80, 565},
      {k80mm, "TextFont=B", std::string(64, 'M') + "\n", 1, 80, 568},
      {k58mm, "", std::string(32, 'M') + "\n", 1, 58, 373},
      {k58mm, "", "Total amount due today " + std::string(20, 'x') + "\n", 2, 58, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    const std::string bytes = ConvertText(c.text, Settings(c.ppd, c.options));
    vprinter::PrinterOptions printer;
    // The virtual paper must match the description, or the lines and the ink would be measured
    // against another width.
    printer.paper_mm = c.paper;
    const auto job = vprinter::RenderBytes(bytes, printer);
    // Asserted, not just expected, because pages[0] is read next.
    ASSERT_FALSE(job.pages.empty());
    EXPECT_EQ(PrintedLines(job.pages[0]), c.lines);
    if (c.ink_right_of >= 0) {
      EXPECT_TRUE(InkRightOf(job.pages[0], c.ink_right_of));
    }
    EXPECT_TRUE(job.report.notes().empty()) << job.report.Text();
  }
  // The break is after the last blank: the word that did not fit starts the next line.
  const std::string text = std::string(44, 'a') + " word\n";
  // 44 letters, a blank and 4 letters make 49 columns, one more than font A's 48.
  const std::string bytes = ConvertText(text, Settings(k80mm));
  // The blank at the break is dropped: the line feed comes straight after the last letter.
  EXPECT_NE(bytes.find(std::string(44, 'a') + "\nword\n"), std::string::npos);
}

TEST(TextToEscPos, ChineseInUtf8OrGbkPrintsInDoubleByteModeTwoColumnsACharacter) {
  // 收据 (receipt), 合计 (total) in UTF-8 and in GBK.
  const std::string utf8 = "\xE6\x94\xB6\xE6\x8D\xAE \xE5\x90\x88\xE8\xAE\xA1: 12.50\n";
  const std::string gbk = "\xCA\xD5\xBE\xDD \xBA\xCF\xBC\xC6: 12.50\n";
  // FS & enters double-byte mode and FS . leaves it, so the ASCII blank between the two words is
  // sent in single-byte mode and the mode is entered again after it.
  const std::string expected = "\x1c&\xCA\xD5\xBE\xDD\x1c. \x1c&\xBA\xCF\xBC\xC6\x1c.: 12.50\n";
  for (const auto& [text, options] :
       {std::pair{utf8, ""}, std::pair{gbk, ""}, std::pair{gbk, "TextEncoding=GBK"},
        std::pair{"\xEF\xBB\xBF" + utf8, "TextEncoding=UTF-8"}}) {
    SCOPED_TRACE(options);
    const std::string bytes = ConvertText(text, Settings(k80mm, options));
    EXPECT_NE(bytes.find(expected), std::string::npos);
    const auto job = vprinter::RenderBytes(bytes);
    EXPECT_TRUE(job.report.notes().empty()) << job.report.Text();
    EXPECT_EQ(PrintedLines(job.pages[0]), 1);
  }
  // 24 Chinese characters fill 48 columns; a 25th goes to the next line.
  std::string line;
  // Two columns each: 25 characters need 50 columns, two more than the line has.
  for (int i = 0; i < 25; ++i) line += "\xCA\xD5";
  const auto job =
      vprinter::RenderBytes(ConvertText(line + "\n", Settings(k80mm, "TextEncoding=GBK")));
  EXPECT_EQ(PrintedLines(job.pages[0]), 2);
  // The 24th character covers dots 552 to 575, so ink from 560 on shows that the first line was
  // filled to its end.
  EXPECT_TRUE(InkRightOf(job.pages[0], 560));
}

TEST(TextToEscPos, InputItCannotReadPrintsAsQuestionMarksAndPiecesMayBeCutAnywhere) {
  // Bytes that are no character of the encoding, a character GBK lacks, control characters.
  EXPECT_NE(ConvertText("a\xFF"
                        "b\n",
                        Settings(k80mm, "TextEncoding=UTF-8"))
                .find("a?b\n"),
            std::string::npos);
  // The literal is split because a hex escape takes in every hex digit after it, and b is one.
  EXPECT_NE(ConvertText("a\xFF"
                        "b\n",
                        Settings(k80mm, "TextEncoding=GBK"))
                .find("a?b\n"),
            std::string::npos);
  EXPECT_NE(ConvertText("\xF0\x9F\x98\x80!\n", Settings(k80mm)).find("?!\n"),
            std::string::npos);  // an emoji
  // ESC must not get through from the text, or the printer would take it and the next byte as a
  // command. The carriage return is dropped too, leaving one line end.
  EXPECT_NE(ConvertText("a\x01\x1b"
                        "b\r\n",
                        Settings(k80mm))
                .find("ab\n"),
            std::string::npos);
  // Tab stops are 8 columns apart: after one letter the tab becomes 7 blanks.
  EXPECT_NE(ConvertText("a\tb\n", Settings(k80mm)).find("a       b\n"), std::string::npos);
  // The same text in pieces of one byte converts as a whole.
  const std::string text =
      "Caf\xC3\xA9 \xE6\x94\xB6\xE6\x8D\xAE\n\f" + std::string(100, 'z') + "\n";
  std::string out;
  texttotill::TextToEscPos converter(Settings(k80mm), out);
  // Pieces of one byte cut through the two- and three-byte characters, so the converter has to
  // keep an unfinished character from one Add to the next.
  for (char c : text) converter.Add(std::string_view(&c, 1));
  // Finish completes the last page, so the output and the page count are compared only after it.
  converter.Finish();
  EXPECT_EQ(out, ConvertText(text, Settings(k80mm)));
  EXPECT_EQ(converter.pages(), 2);
  // Even the drawer stays shut for an empty job.
  EXPECT_EQ(ConvertText("", Settings(k80mm, "CashDrawer=Drawer1After")),
            "");  // no text, nothing printed
}

TEST(TextToEscPos, PagesAreCutFedAndTrimmedAsTheQueueSays) {
  const std::string text = "\n\nfirst\n\n\nfirst again\n\n\n\fsecond\n\n";
  struct Case {
    const char* ppd;
    const char* options;
    int cuts;
    // A rendered page ends at a cut. Without one between the pages, "second" falls on the first
    // page too and makes 3 lines instead of 2.
    int first_page_lines;
  } cases[] = {
      {k80mm, "", 2, 2},
      {k80mm, "CutMedia=Job", 1, 3},
      {k80mm, "CutMedia=None", 0, 3},
      {k58mm, "CutMedia=Page", 0, 3},  // no cutter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string bytes = ConvertText(text, Settings(c.ppd, c.options));
    const auto job = vprinter::RenderBytes(bytes);
    EXPECT_EQ(static_cast<int>(job.cuts.size()), c.cuts);
    ASSERT_FALSE(job.pages.empty());
    EXPECT_EQ(PrintedLines(job.pages[0]), c.first_page_lines);
    // The paper is fed past the cutter at the end either way.
    EXPECT_TRUE(bytes.ends_with(std::string("\x1dV\x42\x60", 4)) ||
                bytes.ends_with(std::string("\x1bJ\x60", 3)));
  }
  // Blank lines above and below each page's text are left out, those between kept.
  const std::string trimmed = ConvertText(text, Settings(k80mm));
  // The length is given because the command ends in a zero byte, at which a plain literal would
  // stop. Text right after the font command and a cut right after the last line show that both
  // ends were trimmed.
  EXPECT_NE(trimmed.find(std::string("\x1bM\x00", 3) + "first\n\n\nfirst again\n\x1dV"),
            std::string::npos);
  const std::string kept = ConvertText(text, Settings(k80mm, "TrimBlank=False"));
  EXPECT_NE(kept.find(std::string("\x1bM\x00", 3) + "\n\nfirst\n\n\nfirst again\n\n\n\x1dV"),
            std::string::npos);
}

TEST(TextToEscPos, KicksTheDrawerOnceBeforeOrAfterTheJob) {
  const std::string text = "one\n\ftwo\n";
  const std::string before = ConvertText(text, Settings(k80mm, "CashDrawer=Drawer2Before"));
  // Searching backwards from position 0 can match only at the start, so the kick has to come
  // before any other command.
  EXPECT_EQ(before.rfind(std::string("\x1bp\x01\x32\xfa", 5), 0), 0u);
  const std::string after = ConvertText(text, Settings(k80mm, "CashDrawer=Drawer1After"));
  // The drawer opens after the last cut, as the very last bytes of the job.
  EXPECT_TRUE(after.ends_with(std::string("\x1dV\x42\x60\x1bp\x00\x32\xfa", 9)));
  // The first and last kick are the same one, though the job has two pages.
  EXPECT_EQ(after.find("\x1bp"), after.rfind("\x1bp"));
}

}  // namespace
