// SPDX-License-Identifier: Apache-2.0
// The printer itself: reads an ESC/POS byte stream and prints it, line by line, to a RowSink.
// Memory stays bounded whatever the stream: only the current line (or the page of page mode) and one
// band of an image are held; everything printed has already gone to the sink.
#pragma once

#include <functional>

#include "barcode_encoder.h"
#include "byte_reader.h"
#include "character_decoder.h"
#include "glyph_rasterizer.h"
#include "line_composer.h"
#include "printer_options.h"
#include "render_report.h"
#include "row_sink.h"
#include "symbol_commands.h"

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
  void run(ByteReader& in);
  // Prints what is still buffered (a last line without LF, an unprinted page), as a user expects to see it.
  void finish();
  // Who hears the drawer kick (ESC p): connector pin 2 (0) or 5 (1) and the pulse's on time in ms.
  // Unset: there is no drawer to open.
  void on_drawer_kick(std::function<void(int pin, int on_ms)> kick) { drawer_kick_ = std::move(kick); }

private:
  std::function<void(int pin, int on_ms)> drawer_kick_;
  struct Truncated {};
  struct PageMode;

  int arg();  // the next parameter byte; throws Truncated at the end of the job
  int arg16() { const int lo = arg(); return lo | arg() << 8; }
  void skip(long n);
  void note(std::string text);
  void note_at(uint64_t offset, std::string text);

  void initialize();
  void text_byte(int byte);
  void put_character(char32_t codepoint, bool wide);
  void put_picture(Bitmap picture);
  void start_line();
  void horizontal_tab();
  void print_line(int feed_dots);
  void feed(int dots);
  void emit_band(const Bitmap& band);
  void emit_blank(int rows);
  void emit_aligned(const Bitmap& picture);
  void cut(CutKind kind, int feed_first);

  void escape();
  void group_separator();
  void file_separator();
  void data_link_escape();

  void column_image(int mode);
  void raster_image();
  void graphics(long length);
  void barcode(int m);
  void two_dimensional(long length);
  void print_symbol(SymbolCommands::Outcome outcome);
  void stored_logo(int n, int mode);
  const Bitmap& logo();

  void enter_page_mode();
  void leave_page_mode(bool print);
  void print_page();
  void set_page_area(int x, int y, int w, int h);

  int area_left() const;
  int area_width() const;
  int line_spacing() const { return line_spacing_; }
  TextStyle text_style() const;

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
  int kanji_mode_ = 0;  // FS !: bit 2 double width, bit 3 double height, bit 7 underline
  int pending_lead_ = -1;  // first byte of a GBK pair
  uint64_t pending_lead_offset_ = 0;
  std::vector<int> tab_stops_;  // in dots from the left margin
  int barcode_height_ = 162, barcode_module_ = 3, hri_position_ = 0, hri_font_ = 0;
  SymbolCommands symbols_;  // 2D symbol settings and stored data
};

}  // namespace vprinter
