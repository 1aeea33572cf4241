// SPDX-License-Identifier: Apache-2.0
// Content printed turned by 90 degrees either way or by 180 degrees: collected as rows while the
// rotation lasts and printed in page mode (ESC L, area ESC W, direction ESC T, FF), where the printer
// turns text, barcodes and bit images itself with its own fonts.
//
// Rows run along the paper for the quarter turns, so a row may be as long as the printer's page and
// the rows of one page stack across the paper width; more rows continue on further pages, printed in
// the order in which the turned paper reads them. Alignment in a page is made with ESC $ (ESC a has
// no effect in page mode); pictures print as ESC * strips, which every page-mode printer takes; a
// barcode is followed by LF, so that the next row starts below it whatever the printer does after GS k.
// Every page starts in the plain style (ESC E 0, ESC - 0, GS ! 0, GS B 0), which is where every line
// ends, so pages printed out of order take no attribute over from each other.
#pragma once

#include <string>
#include <vector>

#include "opos/escpos/content_sink.h"
#include "opos/escpos/printer_layout.h"

namespace opos::escpos {

enum class Turn { Left90, Right90, Half };

class RotatedPages : public ContentSink {
  struct Row {
    std::string prefix;   // commands before the row's content
    std::string content;  // what prints, ending with the bytes that end the row
    int width = 0;        // along the row
    int advance = 0;      // across the rows
    int align = kAlignLeft;
    bool picture = false;
    RasterImage image;  // pictures are shifted into place when the page width is known
  };

 public:
  RotatedPages(const PrinterLayout& layout, Turn turn) : layout_(layout), turn_(turn) {}

  void Command(std::string_view bytes) override;
  void Align(int align) override;
  void Text(std::string_view bytes, int width) override;
  void EndLine(std::string_view bytes, int advance) override;
  void Picture(const RasterImage& image, int align) override;
  void Bars(const Barcode& barcode, int align) override;
  bool Cut(std::string_view) override { return false; }
  int LineLimit() const override;

  // A row that does not fit (too long, or too tall for a page) is refused: the first such fault.
  const std::string& fault() const { return fault_; }

  // Where a call starts; Rollback drops what was collected since (after a refused call).
  struct Mark {
    std::size_t rows;
    std::string pending;
    bool open;
    Row current;
  };
  Mark Checkpoint() const { return {rows_.size(), pending_, open_, current_}; }
  void Rollback(const Mark& mark);
  void ClearFault() { fault_.clear(); }

  bool empty() const { return rows_.empty() && !open_ && pending_.empty(); }
  // The page-mode bytes of everything collected; the collection is emptied.
  std::string Finish();
  // Drops everything collected.
  void Clear();

 private:
  void Open();
  void Close(int advance);
  void Check(const Row& row);
  int PageLimit() const;  // the most the rows of one page may advance
  std::string PageBytes(const std::vector<Row>& rows, std::size_t first, std::size_t last) const;

  const PrinterLayout& layout_;
  Turn turn_;
  std::vector<Row> rows_;
  Row current_;
  bool open_ = false;
  std::string pending_;  // commands that came between rows
  std::string fault_;
};

}  // namespace opos::escpos
