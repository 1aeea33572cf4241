// SPDX-License-Identifier: Apache-2.0
#include "opos/vprinter/render.h"

#include "opos/vprinter/byte_reader.h"
#include "opos/vprinter/escpos_interpreter.h"
#include "opos/vprinter/image_sink.h"
#include "opos/vprinter/png_io.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vprinter {

namespace {

// The spool of a single PNG with a dashed line where the paper is cut.
class CutLineSink : public RowSink {
 public:
  explicit CutLineSink(PageSpool& spool) : spool_(spool) {}
  void PutRows(const Bitmap& band) override { spool_.PutRows(band); }
  void PutBlank(int rows) override { spool_.PutBlank(rows); }
  void Cut(CutKind kind) override {
    const int width = spool_.width();
    Bitmap line(width, 2);
    // Dashes of 8 dots with gaps of 4, repeating every 12 dots.
    for (int x = 0; x < width; x += 12) line.Fill(x, 0, 8, 2);
    // The last argument 0 clears dots, wiping 32 of them around the middle: on a width of 576,
    // dots 272 to 303.
    if (kind == CutKind::Partial) line.Fill(width / 2 - 16, 0, 32, 2, 0);
    spool_.PutBlank(12);
    spool_.PutRows(line);
    spool_.PutBlank(12);
  }

 private:
  // Not owned: the spool must outlive this sink.
  PageSpool& spool_;
};

}  // namespace

RenderedJob RenderBytes(std::string_view bytes, const PrinterOptions& options) {
  RenderedJob job;
  ImageSink sink(options.PaperDots());
  MemoryReader reader(bytes);
  EscPosInterpreter printer(options, sink, job.report);
  printer.Run(reader);
  // Finish comes before TakePages, so that whatever the interpreter still holds is in the sink
  // when the pages are taken.
  printer.Finish();
  job.pages = sink.TakePages();
  job.cuts = sink.cuts();
  return job;
}

bool RenderFile(const std::string& input, const std::string& output_png,
                const PrinterOptions& options, RenderReport& report, std::string& error) {
  std::FILE* file = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
  if (!file) {
    error = "cannot read " + input + ": " + std::generic_category().message(errno);
    return false;
  }
  PageSpool spool(options.PaperDots());
  CutLineSink sink(spool);
  {
    // The inner block ends the reader and the interpreter before the file they read from is
    // closed.
    FileReader reader(file);
    EscPosInterpreter printer(options, sink, report);
    printer.Run(reader);
    printer.Finish();
  }
  // The error flag has to be read before fclose, after which the stream may no longer be used.
  const bool read_failed = std::ferror(file);
  if (file != stdin) std::fclose(file);
  // Returns before WritePng, so a failed read writes no picture, although report keeps the notes
  // made so far.
  if (read_failed) {
    error = "read error in " + input;
    return false;
  }
  if (spool.rows() == 0) report.Note(0, "nothing was printed; the picture is one blank row");
  return spool.WritePng(output_png, error);
}

}  // namespace vprinter
