// SPDX-License-Identifier: Apache-2.0
#include "printd/ldn_device.h"

#include "opos/control/device_lookup.h"
#include "platform/ansi_text.h"

namespace printd {
namespace {

using opos::Long;
using Kind = PrinterDevice::Outcome::Kind;

// Results that pass once the printer or the other program is ready again.
bool Passing(Long code) {
  // Decides between Held and Refused in Failed; a code not listed here means Refused.
  return code == opos::OPOS_E_EXTENDED || code == opos::OPOS_E_OFFLINE ||
         code == opos::OPOS_E_NOHARDWARE || code == opos::OPOS_E_TIMEOUT ||
         code == opos::OPOS_E_CLAIMED || code == opos::OPOS_E_BUSY || code == opos::OPOS_E_FAILURE;
}

PrinterStatus Ok() { return {"OK", "INFO", 0, "ready"}; }

}  // namespace

// The extended code is shown for OPOS_E_EXTENDED alone, as it carries the real cause there. A code
// without a known name leaves just the number, as in "ResultCode 999".
std::string ResultCodeText(Long code, Long extended) {
  std::string text = "ResultCode " + std::to_string(code);
  const std::string name = opos::ResultCodeName(code);
  if (code == opos::OPOS_E_EXTENDED) {
    const std::string extended_name = opos::ExtendedCodeName(extended);
    text += " (" + name + ", extended " + std::to_string(extended) +
            (extended_name.empty() ? "" : " " + extended_name) + ")";
  } else if (!name.empty()) {
    text += " (" + name + ")";
  }
  return text;
}

// Callers must set last_code_ first and call this while service_ still exists, because the
// extended code and the error text are read from the service object. Without a service the reason
// has the code alone.
PrinterDevice::Outcome LdnDevice::Failed(const char* doing) const {
  const Long extended = service_ ? service_->GetProperty(opos::Property::ResultCodeExtended) : 0;
  const std::string why = service_ ? tillkit::AnsiToUtf8(service_->ErrorString()) : std::string();
  Outcome outcome;
  outcome.kind = Passing(last_code_) ? Kind::Held : Kind::Refused;
  outcome.reason = std::string(doing) + ": " + ResultCodeText(last_code_, extended) +
                   (why.empty() ? "" : ": " + why);
  return outcome;
}

// Brings the device up in three steps, open, claim and enable, and skips those already done. A
// failed claim or enable keeps what was reached, so unless Idle is called in between, the next
// call goes on from there.
PrinterDevice::Outcome LdnDevice::Ready(Long claim_wait_ms) {
  if (!service_) {
    opos::DeviceLocation location;
    std::string detail;
    const opos::Status found = opos::FindPosPrinter(ldn_, location, detail);
    if (!found.ok()) {
      return {Kind::Refused, "opening " + tillkit::AnsiToUtf8(ldn_) + ": " +
                                 ResultCodeText(found.code, found.extended) + ": " +
                                 tillkit::AnsiToUtf8(detail)};
    }
    std::unique_ptr<opos::PosPrinterService> service = opos::CreateServiceObject(location.prog_id);
    if (!service) {
      return {Kind::Refused, "opening " + tillkit::AnsiToUtf8(ldn_) + ": " +
                                 ResultCodeText(opos::OPOS_E_NOSERVICE, 0) +
                                 ": no service object " + location.prog_id};
    }
    // Stored before the open call so that Failed can ask the object for its error text.
    service_ = std::move(service);
    last_code_ = service_->OpenService(ldn_, location.key_path);
    if (last_code_ != opos::OPOS_SUCCESS) {
      // The outcome is built before the reset, which destroys the object it reads. The reset makes
      // the next call begin again with the lookup.
      Outcome failed = Failed("opening the device");
      service_.reset();
      return failed;
    }
  }
  if (!claimed_) {
    last_code_ = service_->ClaimDevice(claim_wait_ms);
    if (last_code_ != opos::OPOS_SUCCESS) return Failed("claiming the device");
    claimed_ = true;
  }
  if (!enabled_) {
    // PowerNotify can be changed only while the device is disabled, so it goes before
    // DeviceEnabled. Without it PowerState would not be kept up to date, and Status reads that.
    service_->SetProperty(opos::Property::PowerNotify, opos::OPOS_PN_ENABLED);
    service_->SetProperty(opos::Property::DeviceEnabled, 1);
    // Setting a property returns no result here; ResultCode tells how the enabling went.
    last_code_ = service_->ResultCode();
    if (last_code_ != opos::OPOS_SUCCESS) return Failed("enabling the device");
    enabled_ = true;
  }
  // A default Outcome has the kind Printed, which Print and Status take to mean "ready".
  return {};
}

// After success the device stays open, claimed and enabled, so a following job goes straight to
// sending. Giving it back is left to Idle.
PrinterDevice::Outcome LdnDevice::Print(const SpooledJob& job) {
  Outcome ready = Ready(kClaimWaitMs);
  if (ready.kind != Kind::Printed) return ready;
  // DirectIO 100 sends the low byte of each character: the job's bytes as they are.
  std::u16string text(job.bytes.begin(), job.bytes.end());
  // Where char is signed, the byte 0xFF widens to 0xFFFF; the mask brings it back to 0x00FF.
  for (char16_t& c : text) c &= 0xFF;
  for (int copy = 0; copy < job.copies; ++copy) {
    Long data = 0;
    last_code_ = service_->DirectIO(opos::kDirectIoRawBytes, data, text);
    if (last_code_ != opos::OPOS_SUCCESS) {
      // Taken before Idle, which drops the service object holding the error details.
      Outcome failed = Failed("printing");
      // A device that failed is taken up afresh for the next try (the port may have been closed).
      Idle();
      return failed;
    }
  }
  return {};
}

std::vector<PrinterStatus> LdnDevice::Status() {
  // Remembered so that the look leaves the device as it was: one that was enabled for printing
  // stays so, and one taken up just for this look is given back at the end.
  const bool was_enabled = enabled_;
  // A status look never waits for another program's claim: it asks again at the next round.
  const Outcome ready = Ready(0);
  std::vector<PrinterStatus> statuses;
  if (ready.kind != Kind::Printed) {
    Idle();
    if (last_code_ == opos::OPOS_E_CLAIMED || last_code_ == opos::OPOS_E_TIMEOUT)
      return {};  // unknown now
    if (last_code_ == opos::OPOS_E_NOEXIST || last_code_ == opos::OPOS_E_NOSERVICE) {
      return {{"NOT_AVAILABLE", "ERROR", static_cast<int>(last_code_), ready.reason}};
    }
    return {{"OFFLINE", "ERROR", static_cast<int>(opos::OPOS_SUE_POWER_OFFLINE), ready.reason}};
  }
  const Long empty = service_->GetProperty(opos::Property::RecEmpty);
  const Long near_end = service_->GetProperty(opos::Property::RecNearEnd);
  const Long cover = service_->GetProperty(opos::Property::CoverOpen);
  const Long power = service_->GetProperty(opos::Property::PowerState);
  // Empty hides near end, so there is at most one paper status. An open cover is added beside it:
  // both together give two entries.
  if (empty)
    statuses.push_back(
        {"PAPER_OUT", "ERROR", static_cast<int>(opos::PTR_SUE_REC_EMPTY), "paper out"});
  else if (near_end)
    statuses.push_back({"PAPER_NEAR_END", "WARN", static_cast<int>(opos::PTR_SUE_REC_NEAREMPTY),
                        "paper near end"});
  if (cover)
    statuses.push_back(
        {"DOOR_OPEN", "ERROR", static_cast<int>(opos::PTR_SUE_COVER_OPEN), "cover open"});
  if (power == opos::OPOS_PS_OFFLINE || power == opos::OPOS_PS_OFF) {
    // With the paper out or the cover open the list already names a cause, so the power state adds
    // nothing. Near end does not count as one: near end and off line are both reported.
    if (!empty && !cover) {
      statuses.push_back({"OFFLINE", "ERROR", static_cast<int>(power),
                          power == opos::OPOS_PS_OFF ? "off" : "off line"});
    }
  }
  // "Ready" appears alone, when none of the checks above found something.
  if (statuses.empty()) statuses.push_back(Ok());
  if (!was_enabled) Idle();
  return statuses;
}

void LdnDevice::Idle() {
  // Makes a second call harmless, as after a failed open, where the service is already gone.
  if (!service_) return;
  service_->CloseService();  // disables and releases too
  service_.reset();
  // The flags describe the object just dropped. Left set, they would make Ready skip claiming and
  // enabling on the next one.
  claimed_ = enabled_ = false;
}

}  // namespace printd
