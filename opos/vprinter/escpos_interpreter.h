// SPDX-License-Identifier: Apache-2.0
// The printer itself: reads an ESC/POS byte stream and prints it, line by line, to a RowSink.
// Memory stays bounded whatever the stream: only the current line (or the page of page mode) and one
// band of an image are held; everything printed has already gone to the sink.
#pragma once

#include <functional>

#include "opos/vprinter/barcode_encoder.h"
#include "opos/vprinter/byte_reader.h"
#include "opos/vprinter/character_decoder.h"
#include "opos/vprinter/glyph_rasterizer.h"
#include "opos/vprinter/line_composer.h"
#include "opos/vprinter/printer_options.h"
#include "opos/vprinter/render_report.h"
#include "opos/vprinter/row_sink.h"
#include "opos/vprinter/symbol_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vprinter {

class EscPosInterpreter {
 public:
  EscPosInterpreter(const PrinterOptions& options, RowSink& sink, RenderReport& report);
  ~EscPosInterpreter();

  // Prints the whole job; returns at its end. Unknown or malformed commands are skipped and noted.
  void Run(ByteReader& in);
  // Prints what is still buffered (a last line without LF, an unprinted page), as a user expects to see it.
  void Finish();
  // Who hears the drawer kick (ESC p): connector pin 2 (0) or 5 (1) and the pulse's on time in ms.
  // Unset: there is no drawer to open.
  void OnDrawerKick(std::function<void(int pin, int on_ms)> kick) {
    drawer_kick_ = std::move(kick);
  }

 private:
  std::function<void(int pin, int on_ms)> drawer_kick_;
  struct Truncated {};
  struct PageMode;

  int Arg();  // the next parameter byte; throws Truncated at the end of the job
  int Arg16() {
    const int lo = Arg();
    return lo | Arg() << 8;
  }
  void Skip(long n);
  void Note(std::string text);
  void NoteAt(uint64_t offset, std::string text);

  void Initialize();
  void TextByte(int byte);
  void PutCharacter(char32_t codepoint, bool wide);
  void PutPicture(Bitmap picture);
  void StartLine();
  void HorizontalTab();
  void PrintLine(int feed_dots);
  void Feed(int dots);
  void EmitBand(const Bitmap& band);
  void EmitBlank(int rows);
  void EmitAligned(const Bitmap& picture);
  void Cut(CutKind kind, int feed_first);

  void Escape();
  void GroupSeparator();
  void FileSeparator();
  void DataLinkEscape();

  void ColumnImage(int mode);
  void RasterImage();
  void Graphics(long length);
  void Barcode(int m);
  void TwoDimensional(long length);
  void PrintSymbol(SymbolCommands::Outcome outcome);
  void StoredLogo(int n, int mode);
  const Bitmap& Logo();

  void EnterPageMode();
  void LeavePageMode(bool print);
  void PrintPage();
  void SetPageArea(int x, int y, int w, int h);

  int AreaLeft() const;
  int AreaWidth() const;
  int line_spacing() const { return line_spacing_; }
  TextStyle CurrentTextStyle() const;

  PrinterOptions options_;
  RowSink& sink_;
  RenderReport& report_;
  ByteReader* in_ = nullptr;
  uint64_t command_start_ = 0;
  std::shared_ptr<GlyphRasterizer> glyphs_;
  CharacterDecoder decoder_;
  LineComposer line_;
  std::unique_ptr<PageMode> page_;
  std::optional<Bitmap> logo_;
  std::optional<Bitmap> graphics_;  // stored by GS ( L function 112 until printed
  const int paper_dots_;

  // Settings of ESC @ state.
  int font_ = 0;
  bool emphasized_ = false;
  int underline_ = 0;
  int scale_x_ = 1, scale_y_ = 1;
  bool reverse_ = false, upside_down_ = false, rotated_ = false;
  int right_spacing_ = 0;
  int line_spacing_ = 30;
  int align_ = 0;
  int line_align_ = 0;
  bool line_upside_down_ = false;
  int left_margin_ = 0, print_width_ = 0;
  bool double_byte_ = false;
  int kanji_mode_ = 0;     // FS !: bit 2 double width, bit 3 double height, bit 7 underline
  int pending_lead_ = -1;  // first byte of a GBK pair
  uint64_t pending_lead_offset_ = 0;
  std::vector<int> tab_stops_;  // in dots from the left margin
  int barcode_height_ = 162, barcode_module_ = 3, hri_position_ = 0, hri_font_ = 0;
  SymbolCommands symbols_;  // 2D symbol settings and stored data
};

}  // namespace vprinter
