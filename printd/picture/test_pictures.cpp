// SPDX-License-Identifier: Apache-2.0
#include "printd/picture/test_pictures.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <zint.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace printd::test {

// Encodes text at level M and unpacks zint's packed rows into one flag per module, row by row.
// Results below ZINT_ERROR are warnings and are accepted; from there on zint's message is thrown,
// copied before the symbol is freed.
QrModules QrCode(const std::string& text) {
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = BARCODE_QRCODE;
  symbol->input_mode = DATA_MODE;
  symbol->option_1 = 2;  // level M
  if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size())) >= ZINT_ERROR) {
    throw std::runtime_error(symbol->errtxt);
  }
  QrModules qr;
  qr.size = symbol->width;
  qr.dark.resize(static_cast<std::size_t>(qr.size) * qr.size);
  // zint packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1.
  for (int r = 0; r < symbol->rows; ++r)
    for (int c = 0; c < symbol->width; ++c)
      qr.dark[static_cast<std::size_t>(r) * qr.size + c] =
          (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
  return qr;
}

// Draws the code black on white with its top left corner at (x, y), each module a square of
// `module` pixels. The image must have room for it: 21 modules of 8 pixels take 168 pixels each
// way.
QImage QrPicture(int width, int height, const std::string& text, int module, int x, int y) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(0xFFFFFFFF);
  const QrModules qr = QrCode(text);
  for (int r = 0; r < qr.size; ++r)
    for (int c = 0; c < qr.size; ++c)
      if (qr.at(c, r))
        for (int dy = 0; dy < module; ++dy)
          for (int dx = 0; dx < module; ++dx)
            image.setPixel(x + c * module + dx, y + r * module + dy, 0xFF000000);
  return image;
}

namespace {

// GIF's LZW without compression: a clear code after every second pixel keeps the codes 3 bits wide,
// so each pixel is its own code.
std::string GifOf(const QImage& image) {
  const int w = image.width(), h = image.height();
  std::string out = "GIF89a";
  // Each value in two bytes, little-endian.
  const auto u16 = [&](auto... values) {
    // 576 is 0x0240 and goes out as 40 02.
    for (const int v : {values...}) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>(v >> 8);
    }
  };
  u16(w, h);
  out += static_cast<char>(0x81);  // global colour table of 4 entries
  out += std::string(2, '\0');     // background colour, aspect ratio
  // The length is given because the table holds zero bytes, at the first of which a plain literal
  // would end. Index 0 is white and index 1 black; the other two are never used by a pixel.
  out += std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
  out += ',';
  u16(0, 0, w, h);
  // No colour table of the image's own, and rows in plain order.
  out += '\0';
  // With size 2, codes 0 to 3 are colours, 4 clears the table, 5 ends the data, and codes start 3
  // bits wide.
  out += '\x02';  // minimum code size
  std::string data;
  unsigned bits = 0;
  int count = 0;
  const auto put = [&](unsigned code) {
    // Codes fill each byte from its lowest bit. Codes 4, 1, 0 give 4 + (1 << 3) = 12 in 9 bits:
    // byte 0x0C goes out and one bit waits for the next code.
    bits |= code << count;
    count += 3;
    while (count >= 8) {
      data += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  int run = 0;
  put(4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The decoder adds a table entry for each pixel after the first since a clear. Two pixels
      // add only code 6; going on would fill code 7 and widen the codes to 4 bits, which put()
      // does not write.
      if (run == 2) {
        put(4);
        run = 0;
      }
      put(qGray(image.pixel(x, y)) < 128 ? 1 : 0);
      ++run;
    }
  }
  put(5);
  // The last bits go out in a byte of their own, filled up with zeros.
  if (count > 0) data += static_cast<char>(bits & 0xFF);
  // GIF data comes in blocks of at most 255 bytes, each after its length, and an empty block ends
  // them: 600 bytes become 255, 255 and 90, then the zero.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out += static_cast<char>(n);
    out += data.substr(i, n);
  }
  out += '\0';
  out += ';';
  return out;
}

}  // namespace

// GIF takes its own path because Qt reads the format but does not write it. The names are compared
// exactly, so only "jpeg" and "webp" get the high quality that keeps module edges sharp.
std::string FileOf(const QImage& image, const char* format) {
  if (std::string(format) == "gif") return GifOf(image);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (std::string(format) == "jpeg" || std::string(format) == "webp") writer.setQuality(95);
  if (!writer.write(image))
    throw std::runtime_error("cannot write " + std::string(format) + ": " +
                             writer.errorString().toStdString());
  return bytes.toStdString();
}

// Writes the objects in the order of their numbers, since references are worked out before their
// targets exist: catalogue 1, page tree 2, then each page followed by its content, the font, and
// the extra object. Two pages are 3 and 5 with contents 4 and 6, the font is 7 and the extra
// object 8. The trailer text goes inside the trailer dictionary.
std::string MakePdf(const std::vector<PdfPage>& pages, const std::string& trailer,
                    const std::string& extra_object) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& body) {
    // The offset is noted before the object is written, and the count of offsets then is the
    // object's number.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const int count = static_cast<int>(pages.size());
  const int font = 3 + 2 * count;
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  for (int i = 0; i < count; ++i) {
    const PdfPage& p = pages[static_cast<std::size_t>(i)];
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %.3f %.3f]", p.width_pt, p.height_pt);
    object("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Rotate " +
           std::to_string(p.rotate) + " /Contents " + std::to_string(4 + 2 * i) +
           " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
    object("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
           "\nendstream");
  }
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  if (!extra_object.empty()) object(extra_object);
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes, so the space before the newline has to stay.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R " + trailer +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// x and y are the code's top left corner, measured down from the top of the page, while PDF
// measures up from the bottom and places a rectangle by its lower left corner. On a page 300 high,
// with y 20 and module 2, the first row starts at 300 - 20 - 2 = 278 and reaches up to 280.
std::string QrOps(const std::string& text, double x, double y, double module, double page_height) {
  const QrModules qr = QrCode(text);
  std::string ops = "0 g\n";
  char op[96];
  for (int r = 0; r < qr.size; ++r)
    for (int c = 0; c < qr.size; ++c)
      if (qr.at(c, r)) {
        std::snprintf(op, sizeof op, "%.3f %.3f %.3f %.3f re f\n", x + c * module,
                      page_height - y - (r + 1) * module, module, module);
        ops += op;
      }
  return ops;
}

// y is the baseline's distance from the top of the page, and F1 is the font name MakePdf gives
// each page. The text goes in unescaped, so it must hold no backslash or unpaired parenthesis.
std::string TextOps(const std::string& text, double x, double y, double size, double page_height) {
  char op[64];
  std::snprintf(op, sizeof op, "BT /F1 %.2f Tf %.3f %.3f Td (", size, x, page_height - y);
  return op + text + ") Tj ET\n";
}

std::string LockedPdf() {
  // The standard security handler (40-bit RC4) with an owner and a user entry that no empty password
  // matches: the user password is needed to open it.
  const std::string o = "<" + std::string(64, 'A') + ">", u = "<" + std::string(64, '5') + ">";
  // Exactly one page: a second would make the security dictionary object 8, and /Encrypt below
  // names 6.
  std::vector<PdfPage> page{{226.8, 300, "BT /F1 12 Tf 10 200 Td (secret) Tj ET", 0}};
  const std::string encrypt = "<< /Filter /Standard /V 1 /R 2 /O " + o + " /U " + u + " /P -44 >>";
  // The security dictionary is the object after the font (the catalogue, the pages, the page and its
  // content, the font).
  return MakePdf(
      page,
      "/Encrypt 6 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]",
      encrypt);
}

// Does nothing when an application exists. The platform is chosen before the application is built,
// which reads it then; offscreen needs no display, and a value already set wins.
void EnsureGui() {
  if (QGuiApplication::instance()) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps references to argc and argv, so they must live as long as the application.
  static int argc = 1;
  static char name[] = "printd_picture";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);  // for the whole run
  (void)app;
}

namespace {

// The receipt drawn on any paint device whose logical width is `width` units.
void DrawReceipt(QPainter& p, double width, double unit, const std::string& qr_text) {
  p.setPen(Qt::black);
  QFont title("DejaVu Sans");
  title.setPixelSize(static_cast<int>(34 * unit));
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRectF(0, 20 * unit, width, 50 * unit), Qt::AlignHCenter, "CORNER COFFEE");
  QFont body("DejaVu Sans Mono");
  body.setPixelSize(static_cast<int>(22 * unit));
  p.setFont(body);
  p.drawText(QRectF(0, 80 * unit, width, 30 * unit), Qt::AlignHCenter, "12 Market Street");
  const char* items[][2] = {{"Flat white", "3.20"},
                            {"Croissant", "2.40"},
                            {"Orange juice", "2.90"},
                            {"Muffin, blueberry", "2.60"},
                            {"Espresso x2", "4.00"}};
  // From here y runs down the receipt. In units, five items end at 320, the total stands at 344,
  // the grey band at 404 and the code at 474; with a code of 21 modules the last line's box ends
  // at 692, the least height that holds it all.
  double y = 150 * unit;
  for (const auto& item : items) {
    p.drawText(QRectF(10 * unit, y, width - 20 * unit, 30 * unit), Qt::AlignLeft, item[0]);
    p.drawText(QRectF(10 * unit, y, width - 20 * unit, 30 * unit), Qt::AlignRight, item[1]);
    y += 34 * unit;
  }
  p.fillRect(QRectF(10 * unit, y + 6 * unit, width - 20 * unit, 3 * unit), Qt::black);
  y += 24 * unit;
  QFont total = body;
  total.setBold(true);
  total.setPixelSize(static_cast<int>(30 * unit));
  p.setFont(total);
  p.drawText(QRectF(10 * unit, y, width - 20 * unit, 40 * unit), Qt::AlignLeft, "TOTAL");
  p.drawText(QRectF(10 * unit, y, width - 20 * unit, 40 * unit), Qt::AlignRight, "15.10");
  y += 60 * unit;
  // A grey band: the tone dithering keeps.
  QLinearGradient ramp(10 * unit, 0, width - 10 * unit, 0);
  ramp.setColorAt(0, Qt::white);
  ramp.setColorAt(1, Qt::black);
  p.fillRect(QRectF(10 * unit, y, width - 20 * unit, 40 * unit), ramp);
  y += 70 * unit;
  const QrModules qr = QrCode(qr_text);
  const double module = 8 * unit, left = (width - qr.size * module) / 2;
  for (int r = 0; r < qr.size; ++r)
    for (int c = 0; c < qr.size; ++c)
      if (qr.at(c, r))
        p.fillRect(QRectF(left + c * module, y + r * module, module, module), Qt::black);
  y += qr.size * module + 20 * unit;
  p.setFont(body);
  p.drawText(QRectF(0, y, width, 30 * unit), Qt::AlignHCenter, "Thank you!");
}

}  // namespace

// The layout scales with the width alone, at one pixel per unit for 576; whatever falls below
// `height` is cut off.
QImage ReceiptPicture(int width, int height, const std::string& qr) {
  EnsureGui();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawReceipt(p, width, width / 576.0, qr);
  return image;
}

// Draws the same receipt as vector PDF, scaled by the page width against 80 mm; the height only
// sets the page.
std::string ReceiptPdf(double width_mm, double height_mm, const std::string& qr) {
  EnsureGui();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The block ends the painter, then the writer, so the PDF is complete before its bytes are
    // read.
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(width_mm, height_mm), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 203 dots per inch the painter's units are dots, which the sizes below count on.
    writer.setResolution(203);
    QPainter p(&writer);
    // 576 units across 72 of the 80 mm: the picture receipt's layout, in the middle of the page.
    const double page_width = width_mm / 25.4 * 203;
    // For 80 mm the page is about 639.4 dots wide, so the 576 wide receipt moves right by about
    // 31.7.
    p.translate((page_width - 576 * width_mm / 80) / 2, 0);
    DrawReceipt(p, 576 * width_mm / 80, width_mm / 80, qr);
  }
  return bytes.toStdString();
}

}  // namespace printd::test
