// SPDX-License-Identifier: Apache-2.0
// Rendering pictures and PDF pages to printer dots. Every size is checked before anything is decoded
// or rendered, so that a file that claims a huge picture costs nothing but the refusal.
#include "printd/picture/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QTransform>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "opos/escpos/bmp_picture.h"
#include "opos/escpos/raster.h"

namespace printd {
namespace {

using opos::escpos::GrayImage;
using opos::escpos::kMaxBmpSide;
using opos::escpos::kMaxPictureHeightDots;
using opos::escpos::RasterImage;

// Qt decodes a picture at four bytes a pixel; it may take as much memory as the largest BMP the OPOS
// service reads, a kMaxBmpSide square at a byte a pixel (256 MB).
constexpr long long kMaxDecodedBytes = static_cast<long long>(kMaxBmpSide) * kMaxBmpSide;

// A page ready to print: its content's dots and where they go on the paper.
struct PlacedPage {
  RasterImage content;
  int rows = 0;             // rows of content printed (a document's blank tail is left out)
  int left = 0;             // blank dots before the content
  int top = 0, bottom = 0;  // blank rows above and below
};

// The space the content may take on the paper, in dots.
struct Frame {
  int width = 0;   // across
  int height = 0;  // down; 0 = as long as the content
  int left = 0, top = 0, bottom = 0;
};

int Dots(double mm, int dpi) {
  // Lengths past any receipt are refused later; keep them within int meanwhile.
  return static_cast<int>(std::lround(std::clamp(mm * dpi / 25.4, 0.0, 1e8)));
}

std::string Millimetres(long long dots, int dpi) {
  return std::to_string(static_cast<long long>(std::ceil(static_cast<double>(dots) * 25.4 / dpi))) +
         " mm";
}

bool FrameOf(const PictureOptions& o, Frame& frame, std::string& error) {
  if (o.paper_dots <= 0 || o.paper_dots > 0xFFFF * 8 || o.dpi <= 0) {
    error = "The printer's paper width is unknown";
    return false;
  }
  if (!o.document) {  // printer commands: the whole width, no margins
    frame = {o.paper_dots, 0, 0, 0, 0};
    return true;
  }
  const int width = o.width_mm > 0 ? std::min(Dots(o.width_mm, o.dpi), o.paper_dots) : o.paper_dots;
  const int left = Dots(o.margin_left_mm, o.dpi), right = Dots(o.margin_right_mm, o.dpi);
  frame.left = left;
  frame.top = Dots(o.margin_top_mm, o.dpi);
  frame.bottom = Dots(o.margin_bottom_mm, o.dpi);
  frame.width = width - std::min(left, width) - std::min(right, width);
  if (frame.width <= 0) {
    error = "The margins leave no room on the paper: " + std::to_string(left) + " and " +
            std::to_string(right) + " dots of a width of " + std::to_string(width);
    return false;
  }
  if (o.height_mm > 0) {
    frame.height = Dots(o.height_mm, o.dpi) - frame.top - frame.bottom;
    if (frame.height <= 0) {
      error =
          "The margins leave no room on the page: the top and bottom margins are as long as options.size.height";
      return false;
    }
  }
  return true;
}

// The printed size in dots of content `width` x `height` (in any unit) whose own size is
// natural_width dots across: scaled to the frame's width, or at its own size, and in either case
// shrunk to fit the frame, proportions kept.
std::pair<int, long long> Fit(double width, double height, double natural_width, const Frame& frame,
                              bool scale) {
  double w = scale ? frame.width : natural_width;
  double h = height * w / width;
  if (w > frame.width) {
    h = h * frame.width / w;
    w = frame.width;
  }
  if (frame.height > 0 && h > frame.height) {
    w = w * frame.height / h;
    h = frame.height;
  }
  return {std::max(1, static_cast<int>(std::lround(w))),
          std::max(1LL, std::llround(std::min(h, 1e12)))};
}

// The paper the pages take must stay within the tallest picture the OPOS service prints.
bool WithinLength(long long dots, const PictureOptions& o, const std::string& what,
                  std::string& error) {
  if (dots <= kMaxPictureHeightDots) return true;
  error = what + " would take " + std::to_string(dots) + " dots (" + Millimetres(dots, o.dpi) +
          ") of paper; a picture prints at most " + std::to_string(kMaxPictureHeightDots) +
          " dots (" + Millimetres(kMaxPictureHeightDots, o.dpi) + ")";
  return false;
}

long long PaperOf(long long content_rows, const Frame& frame, const PictureOptions& o) {
  return frame.top + content_rows + frame.bottom + (o.document ? o.feed_before_cut : 0);
}

RasterImage Threshold(const GrayImage& image, int level) {
  RasterImage out(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) < level) out.set(x, y);
    }
  }
  return out;
}

// Grey, 0 black to 255 white, with transparent parts on white paper.
GrayImage GreyOf(const QImage& source) {
  GrayImage grey;
  grey.width = source.width();
  grey.height = source.height();
  grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
  if (source.format() == QImage::Format_Grayscale8) {
    for (int y = 0; y < grey.height; ++y) {
      std::memcpy(grey.pixels.data() + static_cast<std::size_t>(y) * grey.width,
                  source.constScanLine(y), static_cast<std::size_t>(grey.width));
    }
    return grey;
  }
  // RGB32 is ARGB32 with every pixel opaque, the common case (photos, canvas pictures without
  // transparency): no blending with the paper.
  const bool opaque = source.format() == QImage::Format_RGB32;
  const QImage argb = opaque ? source : source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    std::uint8_t* out = grey.pixels.data() + static_cast<std::size_t>(y) * grey.width;
    if (opaque) {
      for (int x = 0; x < grey.width; ++x) out[x] = static_cast<std::uint8_t>(qGray(line[x]));
      continue;
    }
    for (int x = 0; x < grey.width; ++x) {
      const int alpha = qAlpha(line[x]);
      out[x] =
          static_cast<std::uint8_t>((qGray(line[x]) * alpha + 255 * (255 - alpha) + 127) / 255);
    }
  }
  return grey;
}

// The content's dots, placed in the frame (centred across it: a narrow logo sits in the middle of the
// receipt, as CUPS places a picture on a page).
PlacedPage Place(const GrayImage& grey, const Frame& frame, const PictureOptions& o) {
  PlacedPage page;
  page.content =
      o.tone == PictureTone::Threshold ? Threshold(grey, o.threshold) : opos::escpos::Dither(grey);
  page.rows = page.content.height();
  if (o.document) {
    // A receipt is as long as its content.
    const int row_bytes = page.content.row_bytes();
    const std::vector<std::uint8_t>& bytes = page.content.bytes();
    while (page.rows > 0 &&
           std::all_of(bytes.begin() + static_cast<long>(page.rows - 1) * row_bytes,
                       bytes.begin() + static_cast<long>(page.rows) * row_bytes,
                       [](std::uint8_t b) { return b == 0; })) {
      --page.rows;
    }
    page.left = frame.left + (frame.width - page.content.width()) / 2;
    page.top = frame.top;
    page.bottom = frame.bottom;
  }
  return page;
}

// --- Pictures ---

bool IsPdf(std::string_view bytes) {
  return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

const char* SniffFormat(std::string_view b) {
  const auto starts = [&](std::string_view head) { return b.substr(0, head.size()) == head; };
  if (starts("\x89PNG\r\n\x1a\n")) return "png";
  if (starts("\xFF\xD8\xFF")) return "jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("BM")) return "bmp";
  if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return nullptr;
}

bool RenderImage(std::string_view bytes, const PictureOptions& o, const Frame& frame,
                 std::vector<PlacedPage>& pages, std::string& error) {
  static std::once_flag limit_once;
  std::call_once(limit_once, [] {
    QImageReader::setAllocationLimit(static_cast<int>(kMaxDecodedBytes >> 20));
  });

  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "The picture is larger than 2 GB";
    return false;
  }
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The format is told by the file's signature, and only the formats pages send receipts in are read:
  // every further reader Qt has (TIFF, TGA, ...) would be more code reading hostile data.
  const char* format = SniffFormat(bytes);
  if (!format) {
    error = IsPdf(bytes) ? "The picture is a PDF: send it with format \"pdf\""
                         : "The picture is not a PNG, JPEG, GIF, BMP or WebP file";
    return false;
  }
  if (!QImageReader::supportedImageFormats().contains(format)) {
    error = std::string("This machine cannot read ") + format +
            " pictures (Qt's image format plugins are missing)";
    return false;
  }
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(true);  // a photo's own orientation (EXIF)
  QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty()) {
    error = "The picture is damaged: its size cannot be read";
    return false;
  }
  // A GIF's frames are drawn on its "screen", which Qt's reader allocates whole: that is its size.
  if (std::string_view(format) == "gif" && bytes.size() >= 10) {
    const auto u16 = [&](std::size_t at) {
      return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    };
    stored = stored.expandedTo(QSize(u16(6), u16(8)));
  }
  const std::string pixels =
      std::to_string(stored.width()) + " x " + std::to_string(stored.height()) + " pixels";

  // Its size as shown (the photo's own turn, then the page's), and as printed.
  const bool exif_turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  const bool page_turned = o.rotation % 180 != 0;
  const QSize shown = exif_turned != page_turned ? stored.transposed() : stored;
  const double natural =
      o.source_dpi > 0 ? shown.width() * static_cast<double>(o.dpi) / o.source_dpi : shown.width();
  const auto [width, height] = Fit(shown.width(), shown.height(), natural, frame, o.scale_content);
  if (!WithinLength(PaperOf(height, frame, o), o,
                    "The picture (" + pixels + ", printed " + std::to_string(width) + " dots wide)",
                    error)) {
    return false;
  }
  if (stored.width() > kMaxBmpSide || stored.height() > kMaxBmpSide ||
      4LL * stored.width() * stored.height() > kMaxDecodedBytes) {
    error = "The picture is " + pixels + "; pictures are read up to " +
            std::to_string(kMaxBmpSide) + " pixels a side and " +
            std::to_string(kMaxDecodedBytes / 4) + " pixels in all";
    return false;
  }

  // A JPEG shrinks while it is read (its blocks are decoded at a fraction of their size), so a large
  // photo never lies in memory whole; the size asked for is before the page's turn, which comes after.
  // (Qt's PNG reader can shrink too, but through a full-size copy, slower than reading whole.)
  const bool shrinking = width < shown.width();
  const QSize before_page_turn =
      page_turned ? QSize(static_cast<int>(height), width) : QSize(width, static_cast<int>(height));
  if (o.smooth && shrinking && std::string_view(format) == "jpeg") {
    reader.setScaledSize(exif_turned ? before_page_turn.transposed() : before_page_turn);
  }
  QImage image;
  if (!reader.read(&image)) {
    error = "The picture is damaged: " + reader.errorString().toStdString();
    return false;
  }
  // Qt's smooth scaling is bilinear when it enlarges and the mean of the area each dot covers when it
  // shrinks (as the OPOS service's ScaleToWidth, at half its time on a receipt); nearest-neighbour
  // keeps the pixels' edges sharp. The turn comes after, on the smaller picture.
  if (image.size() != before_page_turn) {
    image = image.scaled(before_page_turn, Qt::IgnoreAspectRatio,
                         o.smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
  }
  if (o.rotation != 0) image = image.transformed(QTransform().rotate(o.rotation));
  if (image.size() != QSize(width, static_cast<int>(height))) {
    error = "The picture could not be scaled to " + std::to_string(width) + " x " +
            std::to_string(height) + " dots";
    return false;
  }
  const GrayImage grey = GreyOf(image);
  pages.push_back(Place(grey, frame, o));
  return true;
}

// --- PDF ---

void QuietPoppler() {
  // poppler reports damage in a PDF on standard error; the refusal says it to the page instead.
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

struct PlannedPage {
  int index;  // 0-based
  int width;
  long long height;
  double shown_width_pt, shown_height_pt;
};

bool RenderPdf(std::string_view bytes, const PictureOptions& o, const Frame& frame,
               std::vector<PlacedPage>& pages, std::string& error) {
  QuietPoppler();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "The PDF is larger than 2 GB";
    return false;
  }
  // poppler reads the bytes in place; they outlive the document.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) {
    error = IsPdf(bytes) ? "The PDF is damaged and cannot be read" : "The data is not a PDF";
    return false;
  }
  if (document->is_locked()) {
    error = "The PDF is protected by a password; send it without one";
    return false;
  }
  const int count = document->pages();
  if (count <= 0) {
    error = "The PDF has no pages";
    return false;
  }

  std::vector<std::pair<int, int>> ranges = o.pdf_pages;
  if (ranges.empty()) ranges.emplace_back(1, count);
  std::vector<PlannedPage> plan;
  long long paper = 0;
  for (const auto& [first, last] : ranges) {
    for (int number = std::max(first, 1); number <= std::min(last, count); ++number) {
      std::unique_ptr<poppler::page> page(document->create_page(number - 1));
      if (!page) {
        error = "Page " + std::to_string(number) + " of the PDF is damaged";
        return false;
      }
      const poppler::rectf box = page->page_rect(poppler::crop_box);
      double w = box.width(), h = box.height();
      if (!(w >= 1 && h >= 1 && w < 1e6 && h < 1e6)) {
        error = "Page " + std::to_string(number) + " of the PDF has no size";
        return false;
      }
      // The page's own turn (/Rotate), then the page's option.
      const bool own_turn = page->orientation() == poppler::page::landscape ||
                            page->orientation() == poppler::page::seascape;
      if (own_turn != (o.rotation % 180 != 0)) std::swap(w, h);
      const auto [width, height] = Fit(w, h, w * o.dpi / 72, frame, o.scale_content);
      paper += PaperOf(height, frame, o);
      // Checked as the pages add up, so that a PDF of countless pages is refused at the first too many.
      if (!WithinLength(paper, o, "The PDF's pages", error)) return false;
      plan.push_back({number - 1, width, height, w, h});
    }
  }
  if (plan.empty()) {
    error = "options.pageRanges selects none of the PDF's " + std::to_string(count) + " pages";
    return false;
  }

  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_paper_color(0xFFFFFFFF);
  renderer.set_render_hints(poppler::page_renderer::antialiasing |
                            poppler::page_renderer::text_antialiasing);
  const auto turn = static_cast<poppler::rotation_enum>(o.rotation / 90);
  for (const PlannedPage& p : plan) {
    std::unique_ptr<poppler::page> page(document->create_page(p.index));
    const double xres = p.width * 72.0 / p.shown_width_pt,
                 yres = static_cast<double>(p.height) * 72.0 / p.shown_height_pt;
    const poppler::image image = renderer.render_page(page.get(), xres, yres, 0, 0, p.width,
                                                      static_cast<int>(p.height), turn);
    if (!image.is_valid() || image.width() != p.width || image.height() != p.height ||
        image.format() != poppler::image::format_gray8) {
      error = "Page " + std::to_string(p.index + 1) + " of the PDF could not be rendered";
      return false;
    }
    GrayImage grey;
    grey.width = image.width();
    grey.height = image.height();
    grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
    for (int y = 0; y < grey.height; ++y) {
      std::memcpy(grey.pixels.data() + static_cast<std::size_t>(y) * grey.width,
                  image.const_data() + static_cast<std::size_t>(y) * image.bytes_per_row(),
                  static_cast<std::size_t>(grey.width));
    }
    pages.push_back(Place(grey, frame, o));
  }
  return true;
}

bool Render(std::string_view bytes, PictureKind kind, const PictureOptions& o,
            std::vector<PlacedPage>& pages, std::string& error) {
  if (bytes.empty()) {
    error = kind == PictureKind::Pdf ? "The PDF is empty" : "The picture is empty";
    return false;
  }
  if (o.rotation % 90 != 0 || o.rotation < 0 || o.rotation >= 360) {
    error = "options.rotation must be 0, 90, 180 or 270 on a receipt printer";
    return false;
  }
  Frame frame;
  if (!FrameOf(o, frame, error)) return false;
  return kind == PictureKind::Pdf ? RenderPdf(bytes, o, frame, pages, error)
                                  : RenderImage(bytes, o, frame, pages, error);
}

// Bits of a content row laid into a paper row `left` dots in (the paper row starts blank).
void LayRow(const std::uint8_t* content, int content_bytes, int left, std::uint8_t* row,
            int row_bytes) {
  const int first = left / 8, shift = left % 8;
  for (int i = 0; i < content_bytes && first + i < row_bytes; ++i) {
    row[first + i] |= static_cast<std::uint8_t>(content[i] >> shift);
    if (shift != 0 && first + i + 1 < row_bytes)
      row[first + i + 1] |= static_cast<std::uint8_t>(content[i] << (8 - shift));
  }
}

bool HasInk(const PlacedPage& page) { return page.rows > 0; }

}  // namespace

bool PictureToEscPos(std::string_view bytes, PictureKind kind, const PictureOptions& options,
                     std::string& out, std::string& error) {
  std::vector<PlacedPage> pages;
  if (!Render(bytes, kind, options, pages, error)) return false;
  using tillkit::print::EscPosRasterEncoder;
  using tillkit::print::EscPosRasterOptions;
  if (!options.document) {
    // Printer commands: each page's raster alone, as wide as the picture, without the encoder's reset
    // (ESC @ would undo the code page, alignment and modes the page's commands set around it).
    for (const PlacedPage& page : pages) {
      std::string bands;
      EscPosRasterEncoder encoder(
          page.content.width(), bands,
          {.cut = tillkit::print::PaperCut::None, .feed_before_cut = 0, .keep_blank_tail = true});
      for (int y = 0; y < page.rows; ++y)
        encoder.AddRow(page.content.bytes().data() +
                       static_cast<std::size_t>(y) * page.content.row_bytes());
      encoder.EndPage();
      out.append(bands, 2, std::string::npos);
    }
    return true;
  }
  // A document: the content's blank tail is already left out, and the bottom margin is fed as blank.
  EscPosRasterEncoder encoder(
      options.paper_dots, out,
      {.cut = options.cut, .feed_before_cut = options.feed_before_cut, .keep_blank_tail = true});
  std::vector<std::uint8_t> row(static_cast<std::size_t>(encoder.row_bytes()));
  for (const PlacedPage& page : pages) {
    if (!HasInk(page)) continue;  // a blank page prints nothing, as in the raster filter
    std::fill(row.begin(), row.end(), 0);
    for (int y = 0; y < page.top; ++y) encoder.AddRow(row.data());
    for (int y = 0; y < page.rows; ++y) {
      std::fill(row.begin(), row.end(), 0);
      LayRow(page.content.bytes().data() + static_cast<std::size_t>(y) * page.content.row_bytes(),
             page.content.row_bytes(), page.left, row.data(), encoder.row_bytes());
      encoder.AddRow(row.data());
    }
    std::fill(row.begin(), row.end(), 0);
    for (int y = 0; y < page.bottom; ++y) encoder.AddRow(row.data());
    encoder.EndPage();
  }
  return true;
}

bool PictureToPages(std::string_view bytes, PictureKind kind, const PictureOptions& options,
                    std::vector<tillkit::print::PageImage>& pages, std::string& error) {
  PictureOptions document = options;
  document.document = true;
  std::vector<PlacedPage> placed;
  if (!Render(bytes, kind, document, placed, error)) return false;
  std::vector<tillkit::print::PageImage> result;
  for (const PlacedPage& page : placed) {
    if (!HasInk(page)) continue;
    tillkit::print::PageImage image(options.paper_dots, page.top + page.rows + page.bottom,
                                    options.dpi);
    for (int y = 0; y < page.rows; ++y) {
      for (int x = 0; x < page.content.width(); ++x) {
        if (page.content.at(x, y)) image.set(page.left + x, page.top + y, true);
      }
    }
    result.push_back(std::move(image));
  }
  pages = std::move(result);
  return true;
}

int PageLengthMm(const tillkit::print::PageImage& page) {
  const int dpi = page.dpi() > 0 ? page.dpi() : 203;
  return std::max(20, static_cast<int>(std::ceil(page.height() * 25.4 / dpi - 1e-9)));
}

}  // namespace printd
