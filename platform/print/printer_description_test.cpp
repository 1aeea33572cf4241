// SPDX-License-Identifier: Apache-2.0
#include "platform/print/printer_description.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using tillkit::print::ParsePrinterDescription;
using tillkit::print::ReadPrinterDescription;

// Both folders must give the same geometry for a file name. KT21 and KT21C, like KT27 and KT27C,
// differ in the cutter alone, so a mix-up of the two descriptions shows there.
TEST(PrinterDescription, TheDescriptionsOfTheDriverFolders) {
  struct Case {
    const char* file;
    int dots, page_dots;
    bool cutter;
  } cases[] = {
      {"KT21.GPD", 384, 1678, false},  {"KT21C.GPD", 384, 1678, true},
      {"KT31C.GPD", 576, 1678, false}, {"KT35.GPD", 576, 1678, false},
      {"KT27.GPD", 576, 1678, false},  {"KT27C.GPD", 576, 1678, true},
  };
  for (const char* folder : {"Windows NT x86", "Windows x64"}) {
    for (const Case& c : cases) {
      std::string error;
      const auto geometry = ReadPrinterDescription(
          tillkit::testing::SourceDir() + "/drivers/" + folder + "/" + c.file, error);
      // Ends the test here, since the lines below dereference the geometry.
      ASSERT_TRUE(geometry) << error;
      EXPECT_EQ(geometry->dots_per_line, c.dots) << c.file;
      EXPECT_EQ(geometry->dpi, 203) << c.file;
      EXPECT_EQ(geometry->page_dots, c.page_dots) << c.file;  // 210 mm
      EXPECT_EQ(geometry->cutter, c.cutter) << c.file;
    }
  }
}

// CUPS renders a page as wide as its imageable area: for every page size of every description that
// must be the printer's dots exactly, or a full-width picture is resampled, cut or turned.
TEST(PrinterDescription, EveryImageableAreaIsExactlyThePrintersDots) {
  for (const char* file :
       {"KT21.GPD", "KT21C.GPD", "KT31C.GPD", "KT35.GPD", "KT27.GPD", "KT27C.GPD"}) {
    SCOPED_TRACE(file);
    const std::string ppd =
        tillkit::testing::ReadFile(tillkit::testing::SourceDir() + "/drivers/Windows x64/" + file);
    std::string error;
    const auto geometry = ParsePrinterDescription(ppd, error);
    ASSERT_TRUE(geometry) << error;
    int areas = 0;
    // The leading line break pins the keyword to the start of a line, and the step of one moves
    // the search past the match just handled.
    for (std::size_t at = 0; (at = ppd.find("\n*ImageableArea ", at)) != std::string::npos; ++at) {
      const std::size_t quote = ppd.find('"', at);
      double left = 0, bottom = 0, right = 0, top = 0;
      // Reading starts just after the opening quote; all four numbers must be there for the width
      // to mean anything.
      ASSERT_EQ(
          std::sscanf(ppd.c_str() + quote + 1, "%lf %lf %lf %lf", &left, &bottom, &right, &top), 4);
      const double dots = (right - left) * geometry->dpi / 72;
      // Together with the next check this allows 576 up to but not including 576.5 for a 576-dot
      // printer, so rounding down and rounding to the nearest both give 576.
      EXPECT_GE(dots, geometry->dots_per_line)
          << ppd.substr(at + 1, ppd.find('\n', at + 1) - at - 1);
      EXPECT_LT(dots, geometry->dots_per_line + 0.5)
          << ppd.substr(at + 1, ppd.find('\n', at + 1) - at - 1);
      ++areas;
    }
    // Without a minimum count the test would pass when the search finds no area at all.
    EXPECT_GE(areas, 8);
    // A custom length keeps the roll's width: the same margins.
    EXPECT_NE(ppd.find("*CustomPageSize True:"), std::string::npos);
  }
}

// None of the *Till keywords is given, so each fallback is used. "180dpi" reads as 180; the area
// is 204.09 points wide, 510.2 dots, cut to 504; the length of 283.46 points is 708.65 dots,
// rounded to 709; and no cutter line means no cutter.
TEST(PrinterDescription, StandardKeywordsServeWhenTheKitsAreMissing) {
  const char* ppd =
      "*PPD-Adobe: \"4.3\"\n"
      "*DefaultResolution: 180dpi\n"
      "*DefaultPageSize: X80MMY100MM\n"
      "*ImageableArea X80MMY100MM/80 x 100 mm: \"11.34 0 215.43 283.46\"\n"
      "*PaperDimension X80MMY100MM/80 x 100 mm: \"226.77 283.46\"\n";
  std::string error;
  const auto geometry = ParsePrinterDescription(ppd, error);
  ASSERT_TRUE(geometry) << error;
  EXPECT_EQ(geometry->dpi, 180);
  EXPECT_EQ(geometry->dots_per_line, 504);  // 72 mm at 180 dpi, whole bytes
  EXPECT_EQ(geometry->page_dots, 709);
  EXPECT_FALSE(geometry->cutter);
}

// Each case leaves out what one check needs and supplies what the checks before it read, so the
// error must come from that check. The second names a page size without its dimension; the third
// has neither a dot count nor an imageable area to derive one from.
TEST(PrinterDescription, WhatIsMissingIsSaid) {
  struct Case {
    const char* ppd;
    const char* error;
  } cases[] = {
      {"*DefaultPageSize: A\n*PaperDimension A: \"100 200\"\n*TillDotsPerLine: \"384\"\n",
       "no resolution"},
      {"*TillResolution: \"203\"\n*TillDotsPerLine: \"384\"\n*DefaultPageSize: A\n",
       "no page size"},
      {"*TillResolution: \"203\"\n*DefaultPageSize: A\n*PaperDimension A: \"100 200\"\n",
       "no printable width"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParsePrinterDescription(c.ppd, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A file that cannot be opened must fail with its path in the message, as that failure comes
  // before any parsing.
  std::string error;
  EXPECT_FALSE(ReadPrinterDescription("/nonexistent/KT99.GPD", error));
  EXPECT_NE(error.find("/nonexistent/KT99.GPD"), std::string::npos);
}

}  // namespace
