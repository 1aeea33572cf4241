// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/rotated_pages.h"

#include <algorithm>

namespace opos::escpos {
namespace {

void Put16(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

int RotatedPages::LineLimit() const {
  return turn_ == Turn::Half ? layout_.paper_dots : layout_.page_length_dots;
}

int RotatedPages::PageLimit() const {
  return turn_ == Turn::Half ? layout_.page_length_dots : layout_.paper_dots;
}

void RotatedPages::Check(const Row& row) {
  if (!fault_.empty()) return;
  if (row.width > LineLimit()) {
    fault_ = "a turned line is " + std::to_string(row.width) + " dots long; a page holds " +
             std::to_string(LineLimit());
  } else if (row.advance > PageLimit()) {
    fault_ = "a turned block is " + std::to_string(row.advance) + " dots tall; a page holds " +
             std::to_string(PageLimit());
  }
}

void RotatedPages::Open() {
  if (open_) return;
  current_ = Row{};
  current_.prefix = std::move(pending_);
  pending_.clear();
  open_ = true;
}

void RotatedPages::Close(int advance) {
  current_.advance = advance;
  Check(current_);
  rows_.push_back(std::move(current_));
  current_ = Row{};
  open_ = false;
}

void RotatedPages::Command(std::string_view bytes) {
  if (open_)
    current_.content += bytes;
  else
    pending_ += bytes;
}

void RotatedPages::Align(int align) {
  Open();
  current_.align = align;
}

void RotatedPages::Text(std::string_view bytes, int width) {
  Open();
  current_.content += bytes;
  current_.width += width;
}

void RotatedPages::EndLine(std::string_view bytes, int advance) {
  Open();
  current_.content += bytes;
  Close(advance);
}

void RotatedPages::Picture(const RasterImage& image, int align) {
  Open();
  current_.picture = true;
  current_.image = image;
  current_.width = image.width();
  current_.align = align;
  Close((image.height() + 23) / 24 * 24);
}

void RotatedPages::Bars(const Barcode& barcode, int align) {
  // Printers differ in where GS k leaves the print position in page mode (the start of the next
  // line, or beside the bars on the same line); the LF after it makes both start a line below.
  Open();
  current_.content = barcode.command + "\n";
  current_.width = barcode.width_dots;
  current_.align = align;
  Close(barcode.height_dots + layout_.line_spacing);
}

void RotatedPages::Rollback(const Mark& mark) {
  rows_.resize(std::min(rows_.size(), mark.rows));
  pending_ = mark.pending;
  open_ = mark.open;
  current_ = mark.current;
}

void RotatedPages::Clear() {
  rows_.clear();
  current_ = Row{};
  open_ = false;
  pending_.clear();
  fault_.clear();
}

std::string RotatedPages::PageBytes(const std::vector<Row>& rows, std::size_t first,
                                    std::size_t last) const {
  int along = 1, across = 0;
  for (std::size_t i = first; i < last; ++i) {
    along = std::max(along, rows[i].width);
    across += rows[i].advance;
  }
  across = std::max(across, 1);
  std::string out = "\x1bL";
  // The area in the paper's own frame: x across the paper, y along it.
  out += "\x1bW";
  Put16(out, 0);
  Put16(out, 0);
  if (turn_ == Turn::Half) {
    Put16(out, layout_.paper_dots);
    Put16(out, across);
  } else {
    Put16(out, across);
    Put16(out, along);
  }
  out += "\x1bT";
  out += static_cast<char>(turn_ == Turn::Left90 ? 1 : turn_ == Turn::Right90 ? 3 : 2);
  // Page mode keeps a line spacing of its own. Each page starts from the plain style, so that pages
  // printed out of order take no attribute over from each other (every line ends in the plain style).
  out += "\x1b\x33";
  out += static_cast<char>(std::clamp(layout_.line_spacing, 0, 255));
  out += "\x1bM";
  out += static_cast<char>(layout_.font);
  out += std::string("\x1b\x45\x00\x1b\x2d\x00\x1d\x21\x00\x1d\x42\x00", 12);
  const int line = turn_ == Turn::Half ? layout_.paper_dots : along;
  for (std::size_t i = first; i < last; ++i) {
    const Row& row = rows[i];
    out += row.prefix;
    if (row.picture) {
      out += ColumnStrips(row.image.ShiftedRight(AlignedOffset(row.align, row.width, line)),
                          layout_.line_spacing);
      continue;
    }
    const int offset = AlignedOffset(row.align, row.width, line);
    if (offset > 0) {
      out += "\x1b$";
      Put16(out, offset);
    }
    out += row.content;
  }
  out += '\x0c';
  return out;
}

std::string RotatedPages::Finish() {
  if (open_) EndLine("\n", std::max(layout_.line_spacing, CellHeight(layout_.font)));
  std::vector<std::string> pages;
  std::size_t first = 0;
  int used = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i > first && used + rows_[i].advance > PageLimit()) {
      pages.push_back(PageBytes(rows_, first, i));
      first = i;
      used = 0;
    }
    used += rows_[i].advance;
  }
  if (first < rows_.size()) pages.push_back(PageBytes(rows_, first, rows_.size()));
  // Turned left or by half a turn, the paper reads from its end: the last page prints first.
  if (turn_ != Turn::Right90) std::reverse(pages.begin(), pages.end());
  std::string out;
  for (const auto& page : pages) out += page;
  // Commands after the last row (the resets of its end) take effect in standard mode.
  out += pending_;
  Clear();
  return out;
}

}  // namespace opos::escpos
