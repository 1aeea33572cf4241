// SPDX-License-Identifier: Apache-2.0
#include "opos/escpos/receipt_composer.h"

#include "opos/escpos/symbol_2d.h"

namespace opos::escpos {

// Checks each request against the layout and the rotation, then has the encoder or its current
// sink write it. Upright, that sink is stream_, which fills out_; in rotated printing it is
// pages_, whose rows reach out_ only when RotatePrint gets PTR_RP_NORMAL. A non-null pages_ is
// what marks a rotation, so it and the encoder's sink must change together. Requests are refused
// before anything is written, except that PrintNormal may find a row too big for its page while
// encoding and then undoes the call.
ReceiptComposer::ReceiptComposer(const PrinterLayout& layout)
    : layout_(layout), stream_(layout_, out_), encoder_(layout_) {
  encoder_.set_sink(&stream_);
}

std::string ReceiptComposer::InitCommands() {
  encoder_.ForgetStyle();
  stream_.Reset();
  std::string init = "\x1b@";
  init += "\x1b\x33";
  init += static_cast<char>(layout_.line_spacing);
  // ESC @ has already selected font A, so only another font needs a command.
  if (layout_.font != 0) init += "\x1bM\x01";
  return init;
}

// at() throws for a number that is not stored; PrintNormal checks every |#B before encoding
// starts.
void ReceiptComposer::PrintBitmap(long number) {
  const Bitmap& b = bitmaps_.at(number);
  encoder_.sink()->Picture(b.image, b.align);
}

namespace {

// The longest feed one sequence may ask for, some two metres of paper: |#lF and |#rF in lines,
// |#uF in dots. A longer one is a mistake in the data, not paper to spend: it would send thousands
// of feed commands, or hold as many rows in rotated printing.
constexpr long kMaxFeedLines = 500;
constexpr long kMaxFeedDots = 16384;

bool FeedFitsThePaper(const Token& t, const std::function<int(long)>& to_dots, std::string& error) {
  const long n = *t.number;
  if ((t.name == "lF" || t.name == "rF") && n > kMaxFeedLines) {
    error =
        "a feed of " + std::to_string(n) + " lines is more than " + std::to_string(kMaxFeedLines);
    return false;
  }
  // The plain comparison comes first so that to_dots never has to fit a huge number into an int.
  // In units of 0.01 mm at 203 dpi, 204800 makes 16368 dots and passes, while 205100 makes 16392
  // and is refused.
  if (t.name == "uF" && (n > kMaxFeedDots * 100 || to_dots(n) > kMaxFeedDots)) {
    error = "a feed of " + std::to_string(n) + " units is longer than " +
            std::to_string(kMaxFeedDots) + " dots";
    return false;
  }
  return true;
}

}  // namespace

Status ReceiptComposer::PrintNormal(std::string_view data, const std::function<int(long)>& to_dots,
                                    std::string& error) {
  TokenizeResult parsed = Tokenize(data);
  if (!parsed.error.empty()) {
    error = parsed.error;
    return Status::Error(OPOS_E_ILLEGAL);
  }
  // All tokens are checked before the first is encoded, so an unset bitmap at the end of the data
  // also keeps the text before it from printing.
  for (const Token& t : parsed.tokens) {
    if (t.kind == Token::Kind::Sequence && t.number && !FeedFitsThePaper(t, to_dots, error)) {
      return Status::Error(OPOS_E_ILLEGAL);
    }
    if (t.kind != Token::Kind::Sequence || t.name != "B" || !t.number) continue;
    if (!HasBitmap(*t.number)) {
      error = "bitmap " + std::to_string(*t.number) + " was not set";
      return Status::Error(OPOS_E_ILLEGAL);
    }
    if (pages_ && !rotate_bitmaps_) {
      error = "a bitmap in rotated printing needs PTR_RP_BITMAP in the rotation";
      return Status::Error(OPOS_E_ILLEGAL);
    }
  }
  // A row's final width is known only once it is encoded, so the state to return to is saved
  // first.
  const auto before = encoder_.state();
  const std::size_t out_size = out_.size();
  RotatedPages::Mark mark{};
  if (pages_) mark = pages_->Checkpoint();
  encoder_.Encode(parsed.tokens, to_dots, [this](long n) { PrintBitmap(n); });
  if (pages_ && !pages_->fault().empty()) {
    error = pages_->fault();
    pages_->Rollback(mark);
    // Rollback leaves the fault in place, and a fault left standing would refuse every later call
    // in this rotation.
    pages_->ClearFault();
    encoder_.Restore(before);
    out_.resize(out_size);
    return Status::Error(OPOS_E_ILLEGAL);
  }
  return Status::Ok();
}

Status ReceiptComposer::PrintBarCode(BarcodeRequest request, int align, std::string& error) {
  if (pages_ && !rotate_barcodes_) {
    error = "a barcode in rotated printing needs PTR_RP_BARCODE in the rotation";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  request.available_dots = encoder_.sink()->LineLimit();
  if (pages_ && request.available_dots > layout_.page_length_dots)
    request.available_dots = layout_.page_length_dots;
  const Barcode barcode =
      IsTwoDimensional(request.symbology)
          ? EncodeSymbol({request.symbology, request.data, request.height_dots, request.width_dots,
                          request.available_dots, request.qr_level})
          : EncodeBarcode(request);
  if (!barcode.status.ok()) {
    error = barcode.error;
    return barcode.status;
  }
  if (pages_ && barcode.height_dots > layout_.paper_dots) {
    error = "the barcode is taller than the paper is wide";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  // Waits until every check has passed, so a refused barcode leaves the open line open.
  encoder_.EndOpenLine();
  encoder_.sink()->Bars(barcode, align);
  return Status::Ok();
}

void ReceiptComposer::StoreBitmap(long number, RasterImage image, int align) {
  bitmaps_[number] = Bitmap{std::move(image), align};
}

Status ReceiptComposer::CutPaper(long percent, std::string& error) {
  if (!layout_.cutter) {
    error = "the printer has no cutter";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  if (percent <= 0 || percent > 100) {
    error = "a cut of " + std::to_string(percent) + " percent";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  if (pages_) {
    error = "paper is not cut during rotated printing";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  encoder_.EndOpenLine();
  // 100 percent sends 0, a full cut; 1 to 99 send 1, a partial one. Writing to stream_ directly is
  // right because a rotation was refused above.
  stream_.Cut(std::string{'\x1d', 'V', static_cast<char>(percent >= 100 ? 0 : 1)});
  return Status::Ok();
}

Status ReceiptComposer::RotatePrint(Long rotation, std::string& error) {
  // The flags are taken off first: PTR_RP_LEFT90 | PTR_RP_BARCODE leaves PTR_RP_LEFT90 to compare.
  const Long turn = rotation & ~(PTR_RP_BARCODE | PTR_RP_BITMAP);
  if (turn == PTR_RP_NORMAL) {
    if (!pages_) return Status::Ok();
    // The open line belongs to the last page, so it must end while pages_ is still the sink.
    encoder_.EndOpenLine();
    out_ += pages_->Finish();
    pages_.reset();
    // The encoder still points at the freed pages until this line; nothing may be encoded in
    // between.
    encoder_.set_sink(&stream_);
    // Pages may have printed in another order than they were written: state the style again.
    stream_.Reset();
    out_ += "\x1b\x61";
    out_ += '\0';
    encoder_.Resync();
    return Status::Ok();
  }
  if (turn != PTR_RP_RIGHT90 && turn != PTR_RP_LEFT90 && turn != PTR_RP_ROTATE180) {
    error = "rotation " + std::to_string(rotation) + " is unknown";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  if (pages_) {
    error = "rotated printing is already on; end it with PTR_RP_NORMAL first";
    return Status::Error(OPOS_E_ILLEGAL);
  }
  // Text begun upright ends upright, in stream_, before the sink changes.
  encoder_.EndOpenLine();
  pages_ = std::make_unique<RotatedPages>(layout_, turn == PTR_RP_LEFT90    ? Turn::Left90
                                                   : turn == PTR_RP_RIGHT90 ? Turn::Right90
                                                                            : Turn::Half);
  rotate_barcodes_ = (rotation & PTR_RP_BARCODE) != 0;
  rotate_bitmaps_ = (rotation & PTR_RP_BITMAP) != 0;
  encoder_.set_sink(pages_.get());
  return Status::Ok();
}

// pages_ stays set, so the sink and the rotation's flags remain; bytes already in out_ stay too.
void ReceiptComposer::ClearOutput() {
  if (pages_) pages_->Clear();
  encoder_.ForgetStyle();
  stream_.Reset();
}

}  // namespace opos::escpos
