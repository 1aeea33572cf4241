// SPDX-License-Identifier: Apache-2.0
// The GDI operations: device contexts, documents and pages, text and picture drawing.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dialog/resources.h"
#include "platform/error_text.h"
#include "platform/gdi.h"
#include "platform/gdi/device_font.h"
#include "platform/print/printer_description.h"
#include "platform/spooler/spooler_backend.h"
#include "platform/win_path.h"

namespace {

using tillkit::gdi::DeviceFont;
using tillkit::print::PageImage;

// State behind an HDC. CreateDCA makes the printer kind and CreateCompatibleDC the memory kind,
// and the functions below check the kind before they use its half of the fields. A printer context
// goes through StartDocA, then StartPage, drawing and EndPage for each page, then EndDoc, which
// hands the collected pages to the spooler as one job. A memory context only lends its picture to
// BitBlt.
struct DeviceContext {
  enum Kind { Printer, Memory } kind = Memory;
  // A printer's: its name, geometry and font, the document and page being drawn.
  std::string printer;
  tillkit::print::PrinterGeometry geometry;
  std::shared_ptr<DeviceFont> font;
  // in_page implies in_document: StartPage needs an open document, and EndDoc closes an open page
  // before it ends the document.
  bool in_document = false, in_page = false;
  std::string document_name;
  // Finished pages in drawing order. They stay here until EndDoc, so nothing reaches the spooler
  // before the document ends.
  std::vector<PageImage> pages;
  PageImage page;
  // A memory context's: the picture selected into it (null: its own blank one).
  HBITMAP picture = nullptr;
};

std::mutex g_mutex;
// Each live context, owned through its raw pointer from Register until DeleteDC. An HDC is that
// pointer, and membership here is what makes it valid.
std::unordered_set<DeviceContext*> g_contexts;

// The picture a memory context holds before one is selected: one white dot.
dlg::Image g_default_picture{1, 1, {0xFFFFFFFFu}};

// Only compares the pointer with the set and never dereferences it, so a null, deleted or foreign
// handle gives nullptr. The callers set the error code.
DeviceContext* ContextOf(HDC hdc) {
  std::lock_guard lock(g_mutex);
  auto* dc = reinterpret_cast<DeviceContext*>(hdc);
  return g_contexts.count(dc) ? dc : nullptr;
}

HDC Register(std::unique_ptr<DeviceContext> dc) {
  std::lock_guard lock(g_mutex);
  g_contexts.insert(dc.get());
  // Ownership passes to the set only after the insert has succeeded; if the insert throws, the
  // unique_ptr still frees the context.
  return reinterpret_cast<HDC>(dc.release());
}

// The printer context that is drawing a page, or nullptr (ERROR_INVALID_HANDLE / _PARAMETER set).
DeviceContext* PageOf(HDC hdc) {
  DeviceContext* dc = ContextOf(hdc);
  if (!dc || dc->kind != DeviceContext::Printer) {
    SetLastError(dc ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!dc->in_page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return dc;
}

// A resource picture (HBITMAP is the dialog framework's picture).
const dlg::Image* PictureOf(HANDLE bitmap) { return static_cast<const dlg::Image*>(bitmap); }

// Ink is a pixel at least half opaque whose weighted brightness is below 128. Pure red gives 255 *
// 299 / 1000 = 76 and prints black, pure green gives 149 and stays white. Mostly transparent
// pixels count as white whatever their colour.
bool IsInk(std::uint32_t argb) {
  const unsigned a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return a >= 128 && (r * 299 + g * 587 + b * 114) / 1000 < 128;
}

bool IsTwoColour(const dlg::Image& image) {
  for (std::uint32_t p : image.pixels) {
    if (p != 0xFF000000u && p != 0xFFFFFFFFu) return false;
  }
  return true;
}

// One line of text on the page, with the opaque white background of the default context.
int DrawLine(DeviceContext& dc, int x, int y, std::string_view text, const RECT* clip) {
  const int width = dc.font->TextWidth(text);
  if (!clip) {
    // Whitens the cells first, so the text replaces what was drawn there instead of mixing with
    // it.
    dc.page.Fill(x, y, x + width, y + dc.font->line_height(), false);
    dc.font->Draw(dc.page, x, y, text);
    return width;
  }
  // Clipped: drawn apart, then the part inside the rectangle is copied.
  PageImage scratch(width, dc.font->line_height(), dc.geometry.dpi);
  dc.font->Draw(scratch, 0, 0, text);
  for (int sy = 0; sy < scratch.height(); ++sy) {
    for (int sx = 0; sx < scratch.width(); ++sx) {
      const int px = x + sx, py = y + sy;
      if (px < clip->left || px >= clip->right || py < clip->top || py >= clip->bottom ||
          !dc.page.Contains(px, py)) {
        continue;
      }
      // Blank dots are copied as well as inked ones, which gives clipped text the same opaque
      // background. The right and bottom edges of the rectangle are exclusive.
      dc.page.set(px, py, scratch.ink(sx, sy));
    }
  }
  return width;
}

// Splits at CR, LF or CRLF; the views point into the caller's text. Nothing is wrapped by width.
// With single_line the text stays whole, breaks included.
std::vector<std::string_view> Lines(std::string_view text, bool single_line) {
  std::vector<std::string_view> lines;
  if (single_line) return {text};
  std::size_t start = 0;
  // Runs one step past the end so that the last line is stored too: empty text gives one empty
  // line, and "a\n" gives "a" and an empty line, which counts in the height.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a CRLF pair, which would otherwise add an empty line.
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

}  // namespace

// Goes from the printer's name to its record, from there to its driver, and from the driver's data
// file to the geometry that sets page size and font. Only the device name is used; the other
// arguments are ignored. A failure at any step returns before a context is registered.
HDC CreateDCA(LPCSTR, LPCSTR lpszDevice, LPCSTR, const _devicemodeA*) {
  if (!lpszDevice || !*lpszDevice) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& spooler = tillkit::spooler::CurrentSpooler();
  tillkit::spooler::PrinterRecord printer;
  if (DWORD status = spooler.GetPrinter(lpszDevice, printer); status != ERROR_SUCCESS) {
    SetLastError(status);
    return nullptr;
  }
  tillkit::spooler::DriverRecord driver;
  std::string store;
  if (DWORD status =
          spooler.GetDriver(tillkit::spooler::NativeEnvironment(), printer.driver, driver, store);
      status != ERROR_SUCCESS) {
    SetLastError(status);
    return nullptr;
  }
  std::string error;
  const auto geometry = tillkit::print::ReadPrinterDescription(
      tillkit::TranslateWindowsPath(store + "/" + driver.data_file), error);
  if (!geometry) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto dc = std::make_unique<DeviceContext>();
  dc->kind = DeviceContext::Printer;
  dc->printer = printer.name;
  dc->geometry = *geometry;
  dc->font = DeviceFont::ForPrinter(geometry->dpi, geometry->dots_per_line);
  if (!dc->font) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // the printer fonts are not installed
    return nullptr;
  }
  return Register(std::move(dc));
}

HDC CreateCompatibleDC(HDC) { return Register(std::make_unique<DeviceContext>()); }

BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(g_mutex);
  auto* dc = reinterpret_cast<DeviceContext*>(hdc);
  if (!g_contexts.erase(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete dc;  // a document not ended is dropped, as when a job is aborted
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  DeviceContext* dc = ContextOf(hdc);
  if (!dc || !h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (dc->kind != DeviceContext::Memory) {
    SetLastError(ERROR_NOT_SUPPORTED);  // pictures are selected into memory contexts only
    return nullptr;
  }
  // With nothing selected the caller gets the default picture's address, so the usual select-back
  // of the previous object works. The context does not own its picture, and DeleteDC leaves it
  // alone.
  HBITMAP previous = dc->picture ? dc->picture : reinterpret_cast<HBITMAP>(&g_default_picture);
  dc->picture = static_cast<HBITMAP>(h);
  return previous;
}

int GetObjectA(HANDLE h, int c, LPVOID pv) {
  const dlg::Image* image = PictureOf(h);
  if (!image) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!pv) return sizeof(BITMAP);
  BITMAP info{};
  info.bmWidth = image->width;
  info.bmHeight = image->height;
  info.bmPlanes = 1;
  info.bmBitsPixel = IsTwoColour(*image) ? 1 : 32;
  // Row size rounded up to whole 16-bit words: 100 pixels at 1 bit give 115 / 16 * 2 = 14 bytes.
  info.bmWidthBytes = (image->width * info.bmBitsPixel + 15) / 16 * 2;
  // A smaller buffer receives just the leading bytes of the structure, and the return value is the
  // count copied.
  const int n = c < static_cast<int>(sizeof info) ? c : static_cast<int>(sizeof info);
  if (n <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(pv, &info, static_cast<std::size_t>(n));
  return n;
}

int StartDocA(HDC hdc, const DOCINFOA* lpdi) {
  DeviceContext* dc = ContextOf(hdc);
  if (!dc || dc->kind != DeviceContext::Printer) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  if (dc->in_document) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  dc->in_document = true;
  dc->document_name = lpdi && lpdi->lpszDocName ? lpdi->lpszDocName : "";
  dc->pages.clear();
  // Success only, not a job number; that comes from EndDoc.
  return 1;
}

int StartPage(HDC hdc) {
  DeviceContext* dc = ContextOf(hdc);
  if (!dc || dc->kind != DeviceContext::Printer || !dc->in_document || dc->in_page) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  dc->page = PageImage(dc->geometry.dots_per_line, dc->geometry.page_dots, dc->geometry.dpi);
  dc->in_page = true;
  return 1;
}

int EndPage(HDC hdc) {
  DeviceContext* dc = PageOf(hdc);
  if (!dc) return SP_ERROR;
  dc->pages.push_back(std::move(dc->page));
  // The moved-from page is replaced with an empty one, and StartPage builds the next at full size.
  dc->page = PageImage();
  dc->in_page = false;
  return 1;
}

int EndDoc(HDC hdc) {
  DeviceContext* dc = ContextOf(hdc);
  if (!dc || dc->kind != DeviceContext::Printer || !dc->in_document) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  if (dc->in_page) EndPage(hdc);
  // Cleared before the spooler is called, so the context can start a new document even when
  // printing fails.
  dc->in_document = false;
  tillkit::spooler::PrintedDocument document{dc->printer, dc->document_name, dc->geometry,
                                             std::move(dc->pages)};
  dc->pages.clear();
  DWORD job = 0;
  if (DWORD status = tillkit::spooler::CurrentSpooler().PrintDocument(std::move(document), job);
      status != ERROR_SUCCESS) {
    tillkit::SetLastErrorWithDetail(status, tillkit::spooler::TakeFailureNote(status));
    return SP_ERROR;
  }
  return static_cast<int>(job);
}

int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  DeviceContext* dc = ContextOf(hdc);
  if (!lpchText || !lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Measuring needs a font but no open page, so DT_CALCRECT works before StartPage. Drawing goes
  // through PageOf, which sets the error itself.
  if (!(format & DT_CALCRECT)) dc = PageOf(hdc);
  if (!dc || !dc->font) {
    if (dc) SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  const std::string_view text(
      lpchText, cchText < 0 ? std::strlen(lpchText) : static_cast<std::size_t>(cchText));
  const auto lines = Lines(text, format & DT_SINGLELINE);
  const int height = static_cast<int>(lines.size()) * dc->font->line_height();
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const auto line : lines) widest = std::max(widest, dc->font->TextWidth(line));
    // Only right and bottom change. With 20 × 34 cells, "ab\r\nabcd" measured at (5, 7) gives
    // right 5 + 4 * 20 = 85 and bottom 7 + 2 * 34 = 75.
    lprc->right = lprc->left + widest;
    lprc->bottom = lprc->top + height;
    return height;
  }
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : lprc;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DrawLine(*dc, lprc->left, lprc->top + static_cast<int>(i) * dc->font->line_height(), lines[i],
             clip);
  }
  return height;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  DeviceContext* dc = PageOf(hdc);
  if (!dc) return FALSE;
  if (!lpString || c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Text goes out as one unclipped line; unlike DrawTextA, line breaks in it do not start a new
  // one.
  DrawLine(*dc, x, y, std::string_view(lpString, static_cast<std::size_t>(c)), nullptr);
  return TRUE;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  DeviceContext* dc = PageOf(hdc);
  if (!dc) return FALSE;
  DeviceContext* source = ContextOf(hdcSrc);
  if (!source || source->kind != DeviceContext::Memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (rop != SRCCOPY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const dlg::Image& picture = source->picture ? *PictureOf(source->picture) : g_default_picture;
  for (int j = 0; j < cy; ++j) {
    for (int i = 0; i < cx; ++i) {
      const int sx = x1 + i, sy = y1 + j;
      if (!dc->page.Contains(x + i, y + j) || sx < 0 || sy < 0 || sx >= picture.width ||
          sy >= picture.height) {
        continue;  // clipped to the page and to the picture
      }
      // White source dots are written too, so the picture covers earlier ink. There is no scaling:
      // one picture pixel becomes one printer dot.
      dc->page.set(x + i, y + j,
                   IsInk(picture.pixels[static_cast<std::size_t>(sy) * picture.width + sx]));
    }
  }
  return TRUE;
}
