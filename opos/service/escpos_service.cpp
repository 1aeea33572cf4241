#include "opos/service/escpos_service.h"

#include <cstdint>

#include "opos/escpos/bmp_picture.h"
#include "opos/escpos/printer_status.h"
#include "platform/win_path.h"

namespace opos {
namespace {

constexpr int kStateWaitMs = 10;  // how long a State query waits for busy output to end
constexpr Long kFirstBitmap = 1, kLastBitmap = 20;

escpos::PrinterLayout LayoutOf(const PrinterGeometry& g) {
  escpos::PrinterLayout layout;
  layout.paper_dots = g.paper_dots;
  layout.line_spacing = g.line_spacing;
  layout.cutter = g.cutter;
  layout.page_length_dots = g.page_length_dots;
  layout.font = g.font;
  return layout;
}

}  // namespace

EscPosService::~EscPosService() {
  if (open_) CloseService();
}

Long EscPosService::Finish(Status status, std::string error) {
  result_ = status;
  error_ = status.ok() ? std::string() : std::move(error);
  return result_.code;
}

bool EscPosService::Require(Need need) {
  if (!open_) {
    Refuse(OPOS_E_CLOSED, "the device is not open");
  } else if (need != Need::Open && !claim_.held()) {
    Refuse(OPOS_E_NOTCLAIMED, "the device is not claimed");
  } else if (need == Need::Enabled && !enabled_) {
    Refuse(OPOS_E_DISABLED, "the device is not enabled");
  } else {
    return true;
  }
  return false;
}

bool EscPosService::ReceiptStation(Long station) {
  if (station == PTR_S_RECEIPT) return true;
  Refuse(OPOS_E_ILLEGAL, "the printer has only the receipt station (2), not " + std::to_string(station));
  return false;
}

int EscPosService::AlignmentDots(Long alignment) const {
  if (alignment == escpos::kAlignLeft || alignment == escpos::kAlignCenter || alignment == escpos::kAlignRight) {
    return alignment;
  }
  return alignment >= 0 ? units_.ToDots(alignment) : INT32_MIN;
}

// ---- opening and claiming ----

Long EscPosService::OpenService(const std::string&, const std::string& key_path) {
  if (open_) return Refuse(OPOS_E_ILLEGAL, "the device is open already");
  std::string detail;
  DeviceConfig config;
  const Status s = ReadDeviceConfig(key_path, config, detail);
  if (!s.ok()) return Finish(s, detail);
  config_ = config;
  device_key_ = key_path;
  composer_ = std::make_unique<escpos::ReceiptComposer>(LayoutOf(config_.geometry));
  units_ = MapUnits();
  async_ = false;
  in_transaction_ = false;
  transaction_.clear();
  open_ = true;
  return Finish(Status::Ok());
}

Long EscPosService::CloseService() {
  if (!open_) return Refuse(OPOS_E_CLOSED, "the device is not open");
  DisableDevice();
  claim_.Release();
  composer_.reset();
  transaction_.clear();
  in_transaction_ = false;
  open_ = false;
  return Finish(Status::Ok());
}

Long EscPosService::ClaimDevice(Long timeout_ms) {
  if (!Require(Need::Open)) return result_.code;
  if (timeout_ms < OPOS_FOREVER) return Refuse(OPOS_E_ILLEGAL, "a time-out below -1");
  std::string detail;
  const Status s = claim_.Acquire(device_key_, timeout_ms, detail);
  return Finish(s, detail);
}

Long EscPosService::ReleaseDevice() {
  if (!Require(Need::Claimed)) return result_.code;
  DisableDevice();
  claim_.Release();
  return Finish(Status::Ok());
}

// ---- enabling ----

Status EscPosService::EnableDevice() {
  std::string detail;
  Status s = transport::OpenTransport(config_.port, transport_, detail);
  if (!s.ok()) {
    error_ = detail;
    return s;
  }
  if (transport_->TwoWay()) {
    // A printer that can answer must answer: DLE EOT 1.
    transport_->DiscardInput();
    s = transport_->Write(escpos::kPrinterStatusQuery);
    std::string answer;
    if (s.ok()) s = transport_->Read(answer, 1, config_.port.timeout_ms);
    if (!s.ok()) {
      error_ = transport_->Name() + ": " + transport_->LastError();
    } else if (answer.empty()) {
      s = Status::Error(OPOS_E_NOHARDWARE);
      error_ = transport_->Name() + ": the printer did not answer its status query within " +
               std::to_string(config_.port.timeout_ms) + " ms";
    } else {
      s = escpos::InterpretPrinterStatus(static_cast<unsigned char>(answer[0]));
      if (s.code == OPOS_E_OFFLINE) error_ = transport_->Name() + ": the printer is off line (cover open or paper out)";
      if (s.code == OPOS_E_NOHARDWARE) error_ = transport_->Name() + ": the answer to the status query is no printer status";
    }
    if (!s.ok()) {
      transport_.reset();
      return s;
    }
  }
  output_ = std::make_unique<OutputQueue>([this](const std::string& bytes) { return WriteToPrinter(bytes); });
  composer_->TakeOutput();  // what was set while disabled is part of the set-up below
  const auto outcome = output_->Submit(composer_->InitCommands(), true);
  if (!outcome.status.ok()) {
    output_.reset();
    transport_.reset();
    error_ = outcome.detail;
    return outcome.status;
  }
  enabled_ = true;
  return Status::Ok();
}

void EscPosService::DisableDevice() {
  if (!enabled_) return;
  output_.reset();  // writes what is queued first
  transport_.reset();
  enabled_ = false;
}

OutputQueue::Outcome EscPosService::WriteToPrinter(const std::string& bytes) {
  if (!transport_) {
    // The port failed before: open it again (a printer plugged back in, a connection the printer dropped).
    std::string detail;
    const Status s = transport::OpenTransport(config_.port, transport_, detail);
    if (!s.ok()) return {s, detail};
  }
  const Status s = transport_->Write(bytes);
  if (s.ok()) return {};
  OutputQueue::Outcome failed{s, transport_->Name() + ": " + transport_->LastError()};
  transport_.reset();
  return failed;
}

// ---- output ----

Status EscPosService::Emit() {
  std::string bytes = composer_->TakeOutput();
  if (bytes.empty()) return Status::Ok();
  if (in_transaction_) {
    transaction_ += bytes;
    return Status::Ok();
  }
  const auto outcome = output_->Submit(std::move(bytes), !async_);
  if (!outcome.status.ok()) error_ = outcome.detail;
  return outcome.status;
}

Long EscPosService::PrintNormal(Long station, const std::string& data) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  std::string error;
  const Status s = composer_->PrintNormal(data, [this](long units) { return units_.ToDots(units); }, error);
  if (!s.ok()) return Finish(s, error);
  const Status sent = Emit();
  return Finish(sent, error_);
}

Long EscPosService::PrintBarCode(Long station, const std::string& data, Long symbology, Long height, Long width,
                                 Long alignment, Long text_position) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  const int align = AlignmentDots(alignment);
  if (align == INT32_MIN) return Refuse(OPOS_E_ILLEGAL, "alignment " + std::to_string(alignment) + " is unknown");
  escpos::BarcodeRequest request;
  request.symbology = symbology;
  request.data = data;
  request.height_dots = units_.ToDots(height);
  request.width_dots = units_.ToDots(width);
  request.text_position = text_position;
  std::string error;
  const Status s = composer_->PrintBarCode(request, align, error);
  if (!s.ok()) return Finish(s, error);
  const Status sent = Emit();
  return Finish(sent, error_);
}

Long EscPosService::SetBitmap(Long number, Long station, const std::string& file_name, Long width, Long alignment) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  if (number < kFirstBitmap || number > kLastBitmap) {
    return Refuse(OPOS_E_ILLEGAL, "bitmap number " + std::to_string(number) + " is not 1-20");
  }
  const int align = AlignmentDots(alignment);
  if (align == INT32_MIN) return Refuse(OPOS_E_ILLEGAL, "alignment " + std::to_string(alignment) + " is unknown");
  if (file_name.empty()) {  // an empty name unsets the bitmap
    composer_->ForgetBitmap(number);
    return Finish(Status::Ok());
  }
  if (width != PTR_BM_ASIS && units_.ToDots(width) <= 0) {
    return Refuse(OPOS_E_ILLEGAL, "bitmap width " + std::to_string(width) + " is no width");
  }
  const std::string path = tillkit::TranslateWindowsPath(file_name);
  const escpos::BmpResult bmp = escpos::ReadBmpFile(path);
  if (bmp.outcome == escpos::BmpResult::Outcome::Missing) return Refuse(OPOS_E_NOEXIST, bmp.error);
  if (bmp.outcome == escpos::BmpResult::Outcome::BadFormat) {
    return Finish(Status::Extended(OPOS_EPTR_BADFORMAT), bmp.error);
  }
  const int dots = width == PTR_BM_ASIS ? bmp.image.width : units_.ToDots(width);
  if (dots > composer_->layout().paper_dots) {
    return Finish(Status::Extended(OPOS_EPTR_TOOBIG), "a bitmap " + std::to_string(dots) + " dots wide on " +
                                                           std::to_string(composer_->layout().paper_dots) + " dots of paper");
  }
  // The height follows from the width: a thin picture scaled to the paper's width can need metres.
  const long long height = escpos::ScaledHeight(bmp.image, dots);
  if (height > escpos::kMaxPictureHeightDots) {
    return Finish(Status::Extended(OPOS_EPTR_TOOBIG), "a bitmap " + std::to_string(dots) + " dots wide is " +
                                                           std::to_string(height) + " dots tall; pictures end at " +
                                                           std::to_string(escpos::kMaxPictureHeightDots) + " dots");
  }
  composer_->StoreBitmap(number, escpos::Dither(escpos::ScaleToWidth(bmp.image, dots)), align);
  return Finish(Status::Ok());
}

Long EscPosService::CutPaper(Long percentage) {
  if (!Require(Need::Enabled)) return result_.code;
  std::string error;
  const Status s = composer_->CutPaper(percentage, error);
  if (!s.ok()) return Finish(s, error);
  const Status sent = Emit();
  return Finish(sent, error_);
}

Long EscPosService::RotatePrint(Long station, Long rotation) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  const Long turn = rotation & ~(PTR_RP_BARCODE | PTR_RP_BITMAP);
  if (turn != PTR_RP_NORMAL && !config_.geometry.rotation) {
    return Refuse(OPOS_E_ILLEGAL, "the printer cannot print turned");
  }
  std::string error;
  const Status s = composer_->RotatePrint(rotation, error);
  if (!s.ok()) return Finish(s, error);
  const Status sent = Emit();
  return Finish(sent, error_);
}

Long EscPosService::TransactionPrint(Long station, Long control) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  if (control == PTR_TP_TRANSACTION) {
    if (in_transaction_) return Refuse(OPOS_E_ILLEGAL, "a transaction is open already");
    in_transaction_ = true;
    transaction_.clear();
    return Finish(Status::Ok());
  }
  if (control != PTR_TP_NORMAL) return Refuse(OPOS_E_ILLEGAL, "transaction control " + std::to_string(control));
  // Ending a transaction that was never begun prints nothing and is no fault.
  if (!in_transaction_) return Finish(Status::Ok());
  in_transaction_ = false;
  std::string bytes = std::move(transaction_);
  transaction_.clear();
  if (bytes.empty()) return Finish(Status::Ok());
  const auto outcome = output_->Submit(std::move(bytes), !async_);
  return Finish(outcome.status, outcome.detail);
}

Long EscPosService::DirectIO(Long command, Long&, std::u16string& text) {
  if (!Require(Need::Enabled)) return result_.code;
  if (command != kDirectIoRawBytes) return Refuse(OPOS_E_ILLEGAL, "DirectIO command " + std::to_string(command));
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF);
  composer_->Raw(bytes);
  const Status sent = Emit();
  return Finish(sent, error_);
}

Long EscPosService::ClearOutput() {
  if (!Require(Need::Claimed)) return result_.code;
  transaction_.clear();
  composer_->ClearOutput();
  composer_->TakeOutput();
  if (!enabled_) return Finish(Status::Ok());
  output_->Drop();
  // ESC @ drops what the printer holds unprinted and brings it to the plain state the composer now
  // believes in.
  const auto outcome = output_->Submit(composer_->InitCommands(), true);
  return Finish(outcome.status, outcome.detail);
}

// ---- properties ----

Long EscPosService::GetProperty(Property property) {
  if (!open_) return 0;
  const escpos::PrinterLayout& layout = composer_->layout();
  const PrinterGeometry& g = config_.geometry;
  switch (property) {
    case Property::DeviceEnabled: return enabled_;
    case Property::AsyncMode: return async_;
    case Property::MapMode: return units_.mode();
    case Property::State: return output_ ? output_->State(kStateWaitMs) : OPOS_S_IDLE;
    case Property::Claimed: return claim_.held();
    case Property::ResultCodeExtended: return result_.extended;
    case Property::RecLineSpacing: return units_.FromDots(layout.line_spacing);
    case Property::RecLineChars: return g.line_chars;
    case Property::RecLineHeight: return units_.FromDots(escpos::CellHeight(layout.font));
    case Property::RecLinesToPaper: return g.lines_to_paper;
    case Property::RecLineWidth: return units_.FromDots(layout.paper_dots);
    case Property::CapRecPresent: return 1;
    case Property::CapRecPapercut: return g.cutter;
    case Property::CapRecLeft90:
    case Property::CapRecRight90:
    case Property::CapRecRotate180: return g.rotation;
    case Property::CapRecBarCode:
    case Property::CapRecBitmap: return 1;
  }
  return 0;
}

void EscPosService::SetProperty(Property property, Long value) {
  switch (property) {
    case Property::DeviceEnabled:
      if (value) {
        if (!Require(Need::Claimed)) return;
        if (enabled_) {
          Finish(Status::Ok());
          return;
        }
        const Status s = EnableDevice();
        Finish(s, error_);
      } else {
        if (!Require(Need::Open)) return;
        DisableDevice();
        Finish(Status::Ok());
      }
      return;
    case Property::AsyncMode:
      if (!Require(Need::Open)) return;
      async_ = value != 0;
      Finish(Status::Ok());
      return;
    case Property::MapMode:
      if (!Require(Need::Open)) return;
      if (!MapUnits::Valid(value)) {
        Refuse(OPOS_E_ILLEGAL, "map mode " + std::to_string(value) + " is unknown");
        return;
      }
      units_.set_mode(value);
      Finish(Status::Ok());
      return;
    case Property::RecLineSpacing: {
      if (!Require(Need::Open)) return;
      const int dots = units_.ToDots(value);
      if (dots < 1 || dots > 255) {
        Refuse(OPOS_E_ILLEGAL, "a line spacing of " + std::to_string(dots) + " dots (1-255 are possible)");
        return;
      }
      composer_->SetLineSpacing(dots);
      Finish(enabled_ ? Emit() : Status::Ok(), error_);
      return;
    }
    case Property::RecLineChars: {
      if (!Require(Need::Open)) return;
      const int font = FontForLineChars(value, composer_->layout().paper_dots);
      if (font < 0) {
        Refuse(OPOS_E_ILLEGAL, std::to_string(value) + " characters do not fit on a line");
        return;
      }
      config_.geometry.line_chars = value;
      composer_->SetFont(font);
      Finish(enabled_ ? Emit() : Status::Ok(), error_);
      return;
    }
    default:
      Refuse(OPOS_E_ILLEGAL, "the property cannot be set");
      return;
  }
}

}  // namespace opos
