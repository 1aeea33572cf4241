// SPDX-License-Identifier: Apache-2.0
#include "render.h"

#include "byte_reader.h"
#include "escpos_interpreter.h"
#include "image_sink.h"
#include "png_io.h"

#include <cerrno>
#include <cstring>

namespace vprinter {

namespace {

// The spool of a single PNG with a dashed line where the paper is cut.
class CutLineSink : public RowSink {
public:
  explicit CutLineSink(PageSpool& spool) : spool_(spool) {}
  void put_rows(const Bitmap& band) override { spool_.put_rows(band); }
  void put_blank(int rows) override { spool_.put_blank(rows); }
  void cut(CutKind kind) override {
    const int width = spool_.width();
    Bitmap line(width, 2);
    for (int x = 0; x < width; x += 12) line.fill(x, 0, 8, 2);
    if (kind == CutKind::Partial) line.fill(width / 2 - 16, 0, 32, 2, 0);
    spool_.put_blank(12);
    spool_.put_rows(line);
    spool_.put_blank(12);
  }

private:
  PageSpool& spool_;
};

}  // namespace

RenderedJob render_bytes(std::string_view bytes, const PrinterOptions& options) {
  RenderedJob job;
  ImageSink sink(options.paper_dots());
  MemoryReader reader(bytes);
  EscPosInterpreter printer(options, sink, job.report);
  printer.run(reader);
  printer.finish();
  job.pages = sink.take_pages();
  job.cuts = sink.cuts();
  return job;
}

bool render_file(const std::string& input, const std::string& output_png, const PrinterOptions& options,
                 RenderReport& report, std::string& error) {
  std::FILE* file = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
  if (!file) {
    error = "cannot read " + input + ": " + std::strerror(errno);
    return false;
  }
  PageSpool spool(options.paper_dots());
  CutLineSink sink(spool);
  {
    FileReader reader(file);
    EscPosInterpreter printer(options, sink, report);
    printer.run(reader);
    printer.finish();
  }
  const bool read_failed = std::ferror(file);
  if (file != stdin) std::fclose(file);
  if (read_failed) {
    error = "read error in " + input;
    return false;
  }
  if (spool.rows() == 0) report.note(0, "nothing was printed; the picture is one blank row");
  return spool.write_png(output_png, error);
}

}  // namespace vprinter
