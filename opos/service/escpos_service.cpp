// SPDX-License-Identifier: Apache-2.0
#include "opos/service/escpos_service.h"

#include <cstdint>

#include "opos/escpos/bmp_picture.h"
#include "opos/service/port_lock.h"
#include "opos/transport/fd_io.h"
#include "platform/win_path.h"

namespace opos {
namespace {

// Carries out the calls of an OPOS receipt printer on an ESC/POS device. A print call checks the
// device's state and its arguments, lets composer_ turn them into printer bytes, and Emit adds
// those to the open transaction or submits them to output_, which writes through WriteToPrinter.
// Beside that, monitor_ polls the printer, and Observe stores the condition and reports changes as
// events. port_mutex_ guards transport_ and is taken before the PortLock that keeps other programs
// off the line; condition_mutex_ guards the last condition. A device is opened, then claimed, then
// enabled.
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

// A service destroyed while open goes through the whole close, so the monitor and the queue, whose
// callbacks use this object, are taken down before its other members go.
EscPosService::~EscPosService() {
  if (open_) CloseService();
}

// On false Refuse has already recorded the result, so the caller only has to return result_.code.
bool EscPosService::ReceiptStation(Long station) {
  if (station == PTR_S_RECEIPT) return true;
  Refuse(OPOS_E_ILLEGAL,
         "the printer has only the receipt station (2), not " + std::to_string(station));
  return false;
}

// Gives the three named alignments back unchanged and takes another value from 0 up as a distance
// in the units of the map mode. INT32_MIN marks a negative value that is none of the names; the
// callers refuse it.
int EscPosService::AlignmentDots(Long alignment) const {
  if (alignment == escpos::kAlignLeft || alignment == escpos::kAlignCenter ||
      alignment == escpos::kAlignRight) {
    return alignment;
  }
  return alignment >= 0 ? units_.ToDots(alignment) : INT32_MIN;
}

// ---- opening and claiming ----

Long EscPosService::OpenService(const std::string&, const std::string& key_path) {
  if (open_) return Refuse(OPOS_E_ILLEGAL, "the device is open already");
  std::string detail;
  DeviceConfig config;
  // The entry is read into a local config, so a failed reading leaves config_ untouched even when
  // ReadDeviceConfig had filled in part of it.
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
  // Disabling comes first because it still writes the queued output, and that has to happen while
  // the claim is held.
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
  // Brings the device up in a fixed order: port, condition, set-up commands, then queue and
  // monitor. A failure leaves its text in error_, which SetProperty hands to Finish, and enabled_
  // stays false; a failure after the port was opened also drops transport_.
  std::string detail;
  std::unique_lock port(port_mutex_);
  PortLock shared_line(config_.port.port, config_.port_wait_ms);
  if (!shared_line.status().ok()) {
    error_ = shared_line.detail();
    return shared_line.status();
  }
  // A transport left from earlier use is dropped, so that EnsurePort opens the port anew and sets
  // sensing_ for what is attached now.
  transport_.reset();
  Status s = EnsurePort(detail);
  if (!s.ok()) {
    error_ = detail;
    return s;
  }
  {
    std::lock_guard lock(condition_mutex_);
    // The first Observe after this has nothing to compare with: it sends no cover or paper update,
    // though it does report the power state when PowerNotify is enabled.
    condition_known_ = false;
  }
  if (sensing_ == Sensing::StatusQueries) {
    // A printer that can answer must answer. Out of paper or open it is still a printer: enabled,
    // it refuses output until the fault is cleared. Off line for no reason it tells, it is refused.
    PrinterCondition c;
    if (!AskCondition(c, detail)) {
      transport_.reset();
      error_ = detail;
      return Status::Error(OPOS_E_NOHARDWARE);
    }
    if (!c.online && !c.paper_empty && !c.cover_open) {
      // The text is built before the reset, since PortName gives only the configured port once
      // transport_ is null.
      error_ = PortName() + ": " + c.Words();
      transport_.reset();
      return Status::Error(OPOS_E_OFFLINE);
    }
    Observe(c);
  } else if (sensing_ == Sensing::PortStatus) {
    PrinterCondition c;
    // A port status that cannot be read does not stop the enabling.
    if (AskCondition(c, detail)) Observe(c);
  }
  // The set-up goes out whatever the paper: the printer keeps it in its buffer.
  composer_->TakeOutput();  // what was set while disabled is part of the set-up below
  s = transport_->Write(composer_->InitCommands());
  if (!s.ok()) {
    error_ = transport_->Name() + ": " + transport_->LastError();
    transport_.reset();
    return s;
  }
  // Released before the queue and the monitor exist, as their callbacks lock port_mutex_
  // themselves. The PortLock stays held until the method returns.
  port.unlock();
  output_ = std::make_unique<OutputQueue>(
      [this](const std::string& bytes, bool setup) { return WriteToPrinter(bytes, setup); },
      [this](const OutputQueue::Outcome& failed) {
        if (events_)
          events_->Error(failed.status.code, failed.status.extended, OPOS_EL_OUTPUT, failed.detail);
      });
  // PollCondition reads output_, so the monitor is made after the queue, and DisableDevice ends
  // the two the other way round.
  if (sensing_ != Sensing::None)
    monitor_ = std::make_unique<StatusMonitor>(config_.status_poll_ms, [this] { PollCondition(); });
  enabled_ = true;
  return Status::Ok();
}

void EscPosService::DisableDevice() {
  if (!enabled_) return;
  monitor_.reset();
  output_.reset();  // writes what is queued first
  // Locked only now: the queue's last writes go through WriteToPrinter, which takes port_mutex_
  // itself.
  std::lock_guard port(port_mutex_);
  transport_.reset();
  enabled_ = false;
}

// Reads transport_, so it is called with port_mutex_ held.
std::string EscPosService::PortName() {
  return transport_ ? transport_->Name() : config_.port.port;
}

Status EscPosService::EnsurePort(std::string& detail) {
  // A port that is open stays as it is, and sensing_ with it. The callers hold port_mutex_ and a
  // PortLock.
  if (transport_) return Status::Ok();
  // The port failed before, or is opened for the first time: open it (a printer plugged back in, a
  // connection the printer dropped).
  const Status s = transport::OpenTransport(config_.port, transport_, detail);
  if (!s.ok()) return s;
  // Status queries are preferred, the port status is second best. The reading here only tries
  // whether the port has a status at all; its value is not used.
  int port_status = 0;
  if (transport_->TwoWay())
    sensing_ = Sensing::StatusQueries;
  else if (transport_->PortStatus(port_status))
    sensing_ = Sensing::PortStatus;
  else
    sensing_ = Sensing::None;
  return s;
}

// Fills out from the port status or from the answer to the status queries, and returns true only
// for a usable condition. A failed write or read drops transport_, so after false a caller must
// not rely on it. A silent printer or an answer that cannot be parsed leaves the port open.
bool EscPosService::AskCondition(PrinterCondition& out, std::string& detail) {
  if (!transport_) return false;
  if (sensing_ == Sensing::PortStatus) {
    int status = 0;
    if (!transport_->PortStatus(status)) {
      detail = transport_->Name() + ": the port status cannot be read";
      return false;
    }
    out = ConditionFromPortStatus(status);
    return true;
  }
  if (sensing_ != Sensing::StatusQueries) return false;
  // Bytes left over from an earlier query would otherwise count towards this answer and shift it.
  transport_->DiscardInput();
  Status s = transport_->Write(kConditionQueries);
  std::string answer;
  // One deadline covers the whole answer, not each read: with 5000 ms, if the first bytes take
  // 3000 ms, the rest have 2000 ms left.
  const transport::Deadline deadline(config_.port.timeout_ms);
  while (s.ok() && answer.size() < kConditionAnswerBytes) {
    const int left = deadline.Left();
    if (left == 0) break;
    s = transport_->Read(answer, kConditionAnswerBytes - answer.size(), left);
  }
  if (!s.ok()) {
    detail = transport_->Name() + ": " + transport_->LastError();
    transport_.reset();
    return false;
  }
  if (answer.size() < kConditionAnswerBytes) {
    detail = "no answer from " + transport_->Name() + " within " +
             transport::SecondsText(config_.port.timeout_ms);
    // Replaces what the caller passed in, which in ReadyForOutput is the condition last heard:
    // that one no longer holds for a printer that keeps silent.
    out = PrinterCondition{};
    return false;
  }
  if (!ParseConditionAnswers(answer, out)) {
    detail = transport_->Name() + ": the answer to the status query is no printer status";
    return false;
  }
  return true;
}

PrinterCondition EscPosService::Condition() {
  std::lock_guard lock(condition_mutex_);
  return condition_;
}

// Stores the new condition and works out which status updates follow from it. They are collected
// under condition_mutex_ and sent after its release, so that a handler reading a property, which
// locks the same mutex in Condition, is not blocked by this call.
void EscPosService::Observe(const PrinterCondition& c) {
  std::vector<std::pair<Long, std::string>> updates;
  {
    std::lock_guard lock(condition_mutex_);
    const PrinterCondition was = condition_;
    const bool known = condition_known_;
    condition_ = c;
    condition_known_ = true;
    // Without an answer the cover and paper fields tell nothing, so only two answered conditions
    // are compared.
    if (known && c.answered && was.answered) {
      if (c.cover_open != was.cover_open) {
        updates.push_back({c.cover_open ? PTR_SUE_COVER_OPEN : PTR_SUE_COVER_OK,
                           c.cover_open ? "cover open" : "cover closed"});
      }
      // Empty outranks near end: going from near end (1) to empty (2) sends the single update
      // "paper out", even if the near-end flag stays set.
      const int paper = c.paper_empty ? 2 : c.paper_near_end ? 1 : 0;
      const int paper_was = was.paper_empty ? 2 : was.paper_near_end ? 1 : 0;
      if (paper != paper_was) {
        const Long code[] = {PTR_SUE_REC_PAPEROK, PTR_SUE_REC_NEAREMPTY, PTR_SUE_REC_EMPTY};
        const char* words[] = {"paper ok", "paper near end", "paper out"};
        updates.push_back({code[paper], words[paper]});
      }
    }
    // Unlike cover and paper, power is also reported for the first condition, so the application
    // learns the state it starts from.
    if (power_notify_ == OPOS_PN_ENABLED && (!known || c.PowerState() != was.PowerState())) {
      const Long power = c.PowerState();
      updates.push_back({power == OPOS_PS_ONLINE    ? OPOS_SUE_POWER_ONLINE
                         : power == OPOS_PS_OFFLINE ? OPOS_SUE_POWER_OFFLINE
                                                    : OPOS_SUE_POWER_OFF,
                         c.Words()});
    }
  }
  if (!events_) return;
  for (const auto& [code, words] : updates) events_->StatusUpdate(code, words);
}

// One round of the monitor. The inner block ends both port locks before Observe runs the event
// handlers and Resume lets the queue write again, because those writes need port_mutex_
// themselves.
void EscPosService::PollCondition() {
  PrinterCondition c;
  std::string detail;
  {
    std::lock_guard port(port_mutex_);
    // A closed port is opened again only for output waiting to go.
    if (!transport_ && (!output_ || !output_->Holding())) return;
    PortLock shared_line(config_.port.port, config_.port_wait_ms);
    if (!shared_line.status().ok()) return;  // another program's use of the port: asked next round
    if (!EnsurePort(detail).ok()) return;
    if (!AskCondition(c, detail) && c.answered) return;  // a port that cannot be asked now
  }
  Observe(c);
  // This is how held output goes on without a call from the application, for instance once the
  // cover is closed.
  if (c.OutputFault().ok() && output_ && output_->Holding()) output_->Resume();
}

// Decides whether output may start; on false Finish has already recorded the reason. A last
// condition without a fault is taken as it stands. One with a fault is asked again, since the
// fault may have been cleared after the monitor's last round, which by default can lie 300 ms
// back.
bool EscPosService::ReadyForOutput() {
  if (sensing_ == Sensing::None) return true;
  PrinterCondition c = Condition();
  if (!c.OutputFault().ok()) {
    std::string detail;
    bool asked = false;
    {
      std::lock_guard port(port_mutex_);
      PortLock shared_line(config_.port.port, config_.port_wait_ms);
      if (!shared_line.status().ok()) {
        Finish(shared_line.status(), shared_line.detail());
        return false;
      }
      asked = EnsurePort(detail).ok() && AskCondition(c, detail);
    }
    if (asked || !c.answered) Observe(c);
    if (!asked && !detail.empty()) {
      Finish(c.answered ? Status::Error(OPOS_E_NOHARDWARE) : c.OutputFault(), detail);
      return false;
    }
  }
  const Status fault = c.OutputFault();
  if (fault.ok()) return true;
  // PortName reads transport_, so the mutex given up at the end of the block above is taken again.
  std::lock_guard port(port_mutex_);
  Finish(fault, PortName() + ": " + c.Words());
  return false;
}

bool EscPosService::ReadyForPrintCall() {
  // Inside a transaction print calls only check their arguments and buffer; whether the printer can
  // print is decided when the transaction ends, so that a fault never leaves holes in a receipt.
  return in_transaction_ || ReadyForOutput();
}

// A failure the queue met in asynchronous output goes before error_, which holds the text of a
// call's own failure.
std::string EscPosService::ErrorString() {
  if (output_) {
    const auto failed = output_->AsyncFailure();
    if (!failed.status.ok()) return failed.detail;
  }
  return error_;
}

// A response other than clear or retry leaves the queue as it is.
void EscPosService::ErrorResponse(Long response) {
  if (!output_) return;
  if (response == OPOS_ER_CLEAR)
    output_->Drop();
  else if (response == OPOS_ER_RETRY)
    output_->Resume();
}

// The queue writes through here. The port is opened again if it was dropped, the condition is
// asked, and bytes go out only when no fault was heard; a default Outcome means success. With
// setup set the condition is not asked, so the commands of ClearOutput go even to a printer that
// is out of paper.
OutputQueue::Outcome EscPosService::WriteToPrinter(const std::string& bytes, bool setup) {
  std::lock_guard port(port_mutex_);
  PortLock shared_line(config_.port.port,
                       config_.port_wait_ms);  // a drawer on the line waits for the job
  if (!shared_line.status().ok()) return {shared_line.status(), shared_line.detail()};
  std::string detail;
  const Status opened = EnsurePort(detail);
  if (!opened.ok()) return {opened, detail};
  if (!setup && sensing_ != Sensing::None) {
    // Asked before every output: what the printer cannot print now waits for it.
    PrinterCondition c;
    const bool asked = AskCondition(c, detail);
    if (asked || !c.answered) Observe(c);
    // With status queries a failed question ends the write, and transport_ may be null by now.
    // With a mere port status the port is still open after a failed reading, and the write is
    // tried all the same.
    if (!asked && sensing_ == Sensing::StatusQueries) {
      return {c.answered ? Status::Error(OPOS_E_NOHARDWARE) : c.OutputFault(), detail};
    }
    const Status fault = c.OutputFault();
    if (asked && !fault.ok()) return {fault, transport_->Name() + ": " + c.Words()};
  }
  if (bytes.empty()) return {};
  const Status s = transport_->Write(bytes);
  if (s.ok()) return {};
  // Put together before the reset, which takes the name and the error text with it. The next
  // EnsurePort opens the port again.
  OutputQueue::Outcome failed{s, transport_->Name() + ": " + transport_->LastError()};
  transport_.reset();
  return failed;
}

// ---- output ----

Status EscPosService::Emit() {
  // Takes the composer's bytes in each case, so none are left over to go out with a later call.
  // Outside a transaction output_ must exist, so Emit is called only while the device is enabled.
  // The second argument of Submit asks it to wait for the write, unless AsyncMode is on.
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
  // The checks that need no port come first; ReadyForPrintCall may have to ask the printer. Each
  // records its own refusal, hence the plain return of result_.code.
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  if (!ReadyForPrintCall()) return result_.code;
  std::string error;
  // The numbers of escape sequences have at most 9 digits (escape_sequence.cpp): they fit a Long.
  const Status s = composer_->PrintNormal(
      data, [this](long units) { return units_.ToDots(static_cast<Long>(units)); }, error);
  if (!s.ok()) return Finish(s, error);
  const Status sent = Emit();
  return Finish(sent, error_);
}

Long EscPosService::PrintBarCode(Long station, const std::string& data, Long symbology, Long height,
                                 Long width, Long alignment, Long text_position) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  if (!ReadyForPrintCall()) return result_.code;
  const int align = AlignmentDots(alignment);
  if (align == INT32_MIN)
    return Refuse(OPOS_E_ILLEGAL, "alignment " + std::to_string(alignment) + " is unknown");
  escpos::BarcodeRequest request;
  request.symbology = symbology;
  request.data = data;
  // The composer counts in dots, so height and width leave the units of the map mode here.
  request.height_dots = units_.ToDots(height);
  request.width_dots = units_.ToDots(width);
  request.text_position = text_position;
  request.qr_level = config_.qr_level;
  std::string error;
  const Status s = composer_->PrintBarCode(request, align, error);
  if (!s.ok()) return Finish(s, error);
  const Status sent = Emit();
  return Finish(sent, error_);
}

// Prepares a picture and stores it in the composer under its number. Nothing is sent, so the
// printer's condition is not asked. The refusals come before StoreBitmap, so a bitmap set earlier
// under that number stays when the new one fails.
Long EscPosService::SetBitmap(Long number, Long station, const std::string& file_name, Long width,
                              Long alignment) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  if (number < kFirstBitmap || number > kLastBitmap) {
    return Refuse(OPOS_E_ILLEGAL, "bitmap number " + std::to_string(number) + " is not 1-20");
  }
  const int align = AlignmentDots(alignment);
  if (align == INT32_MIN)
    return Refuse(OPOS_E_ILLEGAL, "alignment " + std::to_string(alignment) + " is unknown");
  if (file_name.empty()) {  // an empty name unsets the bitmap
    composer_->ForgetBitmap(number);
    return Finish(Status::Ok());
  }
  // Tested after the conversion, because the scaling below works in dots.
  if (width != PTR_BM_ASIS && units_.ToDots(width) <= 0) {
    return Refuse(OPOS_E_ILLEGAL, "bitmap width " + std::to_string(width) + " is no width");
  }
  const std::string path = tillkit::TranslateWindowsPath(file_name);
  const escpos::BmpResult bmp = escpos::ReadBmpFile(path);
  if (bmp.outcome == escpos::BmpResult::Outcome::Missing) return Refuse(OPOS_E_NOEXIST, bmp.error);
  if (bmp.outcome == escpos::BmpResult::Outcome::BadFormat) {
    return Finish(Status::Extended(OPOS_EPTR_BADFORMAT), bmp.error);
  }
  // As is means one dot for each pixel: a picture 600 pixels wide is refused on 576 dots of paper,
  // though a smaller width given by the caller would bring it on.
  const int dots = width == PTR_BM_ASIS ? bmp.image.width : units_.ToDots(width);
  if (dots > composer_->layout().paper_dots) {
    return Finish(Status::Extended(OPOS_EPTR_TOOBIG),
                  "a bitmap " + std::to_string(dots) + " dots wide on " +
                      std::to_string(composer_->layout().paper_dots) + " dots of paper");
  }
  // The height follows from the width: a thin picture scaled to the paper's width can need metres.
  const long long height = escpos::ScaledHeight(bmp.image, dots);
  if (height > escpos::kMaxPictureHeightDots) {
    return Finish(Status::Extended(OPOS_EPTR_TOOBIG),
                  "a bitmap " + std::to_string(dots) + " dots wide is " + std::to_string(height) +
                      " dots tall; pictures end at " +
                      std::to_string(escpos::kMaxPictureHeightDots) + " dots");
  }
  // Scaling comes before dithering, as resizing a finished dot pattern would break it up. The
  // composer gets the prepared picture, so a later change of the file shows only after another
  // SetBitmap.
  composer_->StoreBitmap(number, escpos::Dither(escpos::ScaleToWidth(bmp.image, dots)), align);
  return Finish(Status::Ok());
}

Long EscPosService::CutPaper(Long percentage) {
  if (!Require(Need::Enabled)) return result_.code;
  if (!ReadyForPrintCall()) return result_.code;
  std::string error;
  const Status s = composer_->CutPaper(percentage, error);
  if (!s.ok()) return Finish(s, error);
  const Status sent = Emit();
  return Finish(sent, error_);
}

Long EscPosService::RotatePrint(Long station, Long rotation) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  // The bar code and bitmap flags are masked off to judge the turn alone; the composer still gets
  // them. Normal is accepted without rotation support too.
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

// PTR_TP_TRANSACTION begins a transaction and PTR_TP_NORMAL ends it. In between Emit collects the
// bytes in transaction_, and the end hands them to the queue as one piece.
Long EscPosService::TransactionPrint(Long station, Long control) {
  if (!Require(Need::Enabled) || !ReceiptStation(station)) return result_.code;
  if (control == PTR_TP_TRANSACTION) {
    if (in_transaction_) return Refuse(OPOS_E_ILLEGAL, "a transaction is open already");
    in_transaction_ = true;
    transaction_.clear();
    return Finish(Status::Ok());
  }
  if (control != PTR_TP_NORMAL)
    return Refuse(OPOS_E_ILLEGAL, "transaction control " + std::to_string(control));
  // Ending a transaction that was never begun prints nothing and is no fault.
  if (!in_transaction_) return Finish(Status::Ok());
  if (transaction_.empty()) {
    in_transaction_ = false;
    return Finish(Status::Ok());
  }
  // The printer's condition is decided here, for the whole transaction. A printer that cannot print
  // keeps the transaction open: ending it again (the application's retry) prints it whole, once.
  if (!ReadyForOutput()) return result_.code;
  if (async_) {
    // Asynchronous output that meets a fault is held whole by the queue and sent once the printer
    // is ready, so the transaction is handed over now.
    in_transaction_ = false;
    const auto outcome = output_->Submit(std::move(transaction_), false);
    // A moved-from string has no specified content, so it is emptied for the next transaction.
    transaction_.clear();
    return Finish(outcome.status, outcome.detail);
  }
  // The last answer may be stale: the write itself can find the paper out. The transaction is kept
  // until its bytes are written.
  const auto outcome = output_->Submit(transaction_, true);
  // transaction_ was passed without a move, so after a failure it still holds the receipt and
  // in_transaction_ stays true: the next PTR_TP_NORMAL submits the same bytes again.
  if (!outcome.status.ok()) return Finish(outcome.status, outcome.detail);
  in_transaction_ = false;
  transaction_.clear();
  return Finish(Status::Ok());
}

// Raw bytes travel one per UTF-16 unit, in its low eight bits: 0x001B becomes ESC, and 0x0141 is
// cut to 0x41. They pass through the composer and Emit like printed text, so they join an open
// transaction in their order.
Long EscPosService::DirectIO(Long command, Long&, std::u16string& text) {
  if (!Require(Need::Enabled)) return result_.code;
  if (command != kDirectIoRawBytes)
    return Refuse(OPOS_E_ILLEGAL, "DirectIO command " + std::to_string(command));
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF);
  composer_->Raw(bytes);
  const Status sent = Emit();
  return Finish(sent, error_);
}

// A claim is enough: while disabled there is no queue, and forgetting the collected bytes does the
// job. An open transaction stays open but empty, and ending it then prints nothing unless more was
// added.
Long EscPosService::ClearOutput() {
  if (!Require(Need::Claimed)) return result_.code;
  transaction_.clear();
  composer_->ClearOutput();
  // The result is thrown away on purpose, so that no later Emit sends what was waiting here.
  composer_->TakeOutput();
  if (!enabled_) return Finish(Status::Ok());
  // Dropped before the set-up is submitted, which then has no old output ahead of it. The last
  // argument below marks it as set-up, so WriteToPrinter does not ask for the condition.
  output_->Drop();
  // ESC @ drops what the printer holds unprinted and brings it to the plain state the composer now
  // believes in.
  const auto outcome = output_->Submit(composer_->InitCommands(), true, true);
  return Finish(outcome.status, outcome.detail);
}

// ---- properties ----

Long EscPosService::GetProperty(Property property) {
  // composer_ is null while the device is closed, so this test has to come before the layout is
  // read.
  if (!open_) return 0;
  const escpos::PrinterLayout& layout = composer_->layout();
  const PrinterGeometry& g = config_.geometry;
  // One reading of the condition per answer: the monitor may take a new one in between, and an
  // answer must not mix two polls.
  const PrinterCondition c = Condition();
  // A condition heard before the device was disabled no longer counts: the paper and cover
  // properties then read false.
  const bool heard = enabled_ && c.answered;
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
    // The condition as last heard; FALSE on a port that cannot tell it (a FIFO, a file).
    case Property::RecEmpty: return heard && c.paper_empty;
    // Empty paper counts as near its end too, whatever the near-end flag says.
    case Property::RecNearEnd: return heard && (c.paper_near_end || c.paper_empty);
    case Property::CoverOpen: return heard && c.cover_open;
    case Property::PowerNotify: return power_notify_;
    case Property::PowerState:
      if (!enabled_ || power_notify_ != OPOS_PN_ENABLED || sensing_ == Sensing::None)
        return OPOS_PS_UNKNOWN;
      return c.PowerState();
    case Property::CapPowerReporting: return OPOS_PR_ADVANCED;
    case Property::CapRecEmptySensor:
    case Property::CapRecNearEndSensor:
    case Property::CapCoverSensor: return 1;
  }
  return 0;
}

// Returns nothing: each path records its outcome through Require, Refuse or Finish.
void EscPosService::SetProperty(Property property, Long value) {
  switch (property) {
    case Property::DeviceEnabled:
      if (value) {
        if (!Require(Need::Claimed)) return;
        // Running EnableDevice a second time would drop the open port from under the working queue
        // and monitor.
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
    case Property::PowerNotify:
      if (!Require(Need::Open)) return;
      // Observe reads power_notify_ during the monitor's rounds, so it changes only while no
      // monitor runs.
      if (enabled_) {
        Refuse(OPOS_E_ILLEGAL, "PowerNotify can only be set while the device is disabled");
        return;
      }
      if (value != OPOS_PN_DISABLED && value != OPOS_PN_ENABLED) {
        Refuse(OPOS_E_ILLEGAL, "PowerNotify " + std::to_string(value) + " is neither 0 nor 1");
        return;
      }
      power_notify_ = value;
      Finish(Status::Ok());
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
      // Only the reading and reporting of numbers changes; a line spacing set before is kept in
      // dots.
      units_.set_mode(value);
      Finish(Status::Ok());
      return;
    case Property::RecLineSpacing: {
      if (!Require(Need::Open)) return;
      // The limits apply to dots, not to the caller's units, so one value can pass in one map mode
      // and be refused in another.
      const int dots = units_.ToDots(value);
      if (dots < 1 || dots > 255) {
        Refuse(OPOS_E_ILLEGAL,
               "a line spacing of " + std::to_string(dots) + " dots (1-255 are possible)");
        return;
      }
      composer_->SetLineSpacing(dots);
      // While disabled the commands stay in the composer. EnableDevice discards them, because the
      // set-up it sends covers the new spacing.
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
      // Kept beside the font, because GetProperty answers RecLineChars from the geometry.
      config_.geometry.line_chars = value;
      composer_->SetFont(font);
      Finish(enabled_ ? Emit() : Status::Ok(), error_);
      return;
    }
    default: Refuse(OPOS_E_ILLEGAL, "the property cannot be set"); return;
  }
}

}  // namespace opos
