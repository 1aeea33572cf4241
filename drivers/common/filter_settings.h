// SPDX-License-Identifier: Apache-2.0
// What the kit's CUPS filters (rastertotill, texttotill) take from the printer's description (the
// queue's PPD, named by the PPD environment variable) and from the job's options.
//
//   *TillDotsPerLine: "576"        the printer's dots across: wider pages are cut off at the right
//   *TillCutter: True              a model with a paper cutter; any other model is never cut, only fed
//   *TillTextColumns: "48 64"      characters a line in font A and font B
//   *DefaultCutMedia: Page         when a cutter model cuts (None, Job, Page)
//   *DefaultTrimBlank: True        leave out the blank paper above and below each page's content ...
//   *DefaultTopMargin: 0           ... but for this many blank dots above it
//   *DefaultBottomMargin: 16       ... and below it
//   *DefaultCashDrawer: None       None, Drawer1Before, Drawer1After, Drawer2Before, Drawer2After
//   *DefaultTextPrinting: PrinterFont   plain text in the printer's font, or Raster (as a picture)
//   *DefaultTextFont: A            A or B
//   *DefaultTextColumns: Auto      Auto (as the font fits) or a number
//   *DefaultTextEncoding: Auto     Auto (UTF-8 when the text is valid UTF-8, else GBK), UTF-8, GBK
//
// The job's options of the same names (without Default) come first; for the cut, the CutMedia the
// raster page header carries comes next; then the description. Without a description (no PPD
// variable, or a file that cannot be read) the filters follow the job's options and their defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tillfilter {

enum class CutWhen { None, Job, Page };
enum class DrawerKick { None, Drawer1Before, Drawer1After, Drawer2Before, Drawer2After };
enum class TextFont { A, B };
enum class TextEncoding { Auto, Utf8, Gbk };

struct FilterSettings {
  int dots_per_line = 0;                   // 0: as wide as each page
  std::optional<bool> cutter;              // nothing: the description did not say
  std::optional<CutWhen> description_cut;  // *DefaultCutMedia
  std::optional<CutWhen> job_cut;          // the job's CutMedia option

  bool trim_blank = true;
  int top_margin = 0;      // dots of blank kept above the first inked row when trimming
  int bottom_margin = 16;  // dots of blank kept below the last one
  DrawerKick drawer = DrawerKick::None;

  bool text_as_raster = false;
  TextFont text_font = TextFont::A;
  int text_columns = 0;          // 0: as many as the font fits
  int font_columns[2] = {0, 0};  // *TillTextColumns: what fonts A and B fit
  TextEncoding text_encoding = TextEncoding::Auto;
};

// The largest margin taken (10 cm at 203 dpi); larger values are refused as unreadable.
constexpr int kMaxMarginDots = 800;

// The settings a description text gives (keywords it lacks stay unset).
void ReadDescription(std::string_view ppd, FilterSettings& settings);
// Reads the description file the PPD variable names; false (settings unchanged) when it cannot be read.
bool ReadDescriptionFile(const char* path, FilterSettings& settings);
// The job's options as CUPS passes them to filters ("name=value name2='a b' ...").
void ReadJobOptions(const char* options, FilterSettings& settings);

// CutMedia text: None, Job, Page (without regard to case; File and Set count as Job); or the number
// of the raster header's CutMedia field (0 none, 1 file, 2 job, 3 set, 4 page).
std::optional<CutWhen> ParseCutWhen(std::string_view text);
std::optional<CutWhen> CutWhenOfHeader(unsigned cut_media);
// When a job's pages are cut, given the CutMedia of its first page's header: never on a model without
// a cutter.
CutWhen DecideCut(const FilterSettings& settings, unsigned header_cut_media);

// ESC p m t1 t2 for the drawer the setting names (nothing for None): pin 2 for drawer 1, pin 5 for
// drawer 2, a 100 ms pulse and 500 ms rest, long enough for the drawers' solenoids.
std::string DrawerKickBytes(DrawerKick kick);
bool KicksBefore(DrawerKick kick);

// Characters a line the text filter prints with.
int TextColumns(const FilterSettings& settings);

}  // namespace tillfilter
