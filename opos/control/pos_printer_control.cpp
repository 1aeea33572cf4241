// SPDX-License-Identifier: Apache-2.0
#include "opos/control/pos_printer_control.h"

#include <cstdint>

#include "opos/control/call_trace.h"
#include "opos/control/device_lookup.h"
#include "opos/control/dispatch_ids.h"
#include "platform/utf16_text.h"

namespace opos {
namespace {

// The arguments of a call, checked against the kinds a member takes.
class Args {
 public:
  // Keeps a reference, so params must outlive this object. Index 0 is the member's first
  // parameter. The getters index args without checking the range, so Count has to succeed before
  // any of them is called.
  explicit Args(DISPPARAMS& params) : params_(params) {}
  bool Count(std::size_t n) const { return params_.args.size() == n; }
  bool Long(std::size_t i, opos::Long& out) const { return LongArgument(params_.args[i], out); }
  bool String(std::size_t i, std::string& out) const {
    const VARIANT& v = params_.args[i];
    // Only a string passed by value is taken; numbers and string references are refused, not
    // converted.
    if (v.vt != VT_BSTR) return false;
    out = BstrToAnsi(v.bstrVal);
    return true;
  }
  // The string as UTF-8 instead of the ANSI code page; a lone surrogate keeps its 3-byte form, which
  // is no valid UTF-8, so that the service refuses it instead of printing something else.
  bool Utf8(std::size_t i, std::string& out) const {
    const VARIANT& v = params_.args[i];
    if (v.vt != VT_BSTR) return false;
    out = tillkit::Utf16ToUtf8(v.bstrVal, tillkit::LoneSurrogate::kKeep);
    return true;
  }
  // Null means the argument is not a Long by reference. Otherwise the pointer leads to the
  // caller's own variable, not to a copy.
  opos::Long* LongRef(std::size_t i) const {
    const VARIANT& v = params_.args[i];
    return v.vt == (VT_I4 | VT_BYREF) ? v.plVal : nullptr;
  }
  BSTR* StringRef(std::size_t i) const {
    const VARIANT& v = params_.args[i];
    return v.vt == (VT_BSTR | VT_BYREF) ? v.pbstrVal : nullptr;
  }

 private:
  DISPPARAMS& params_;
};

// The comma depends on out being non-empty: {"2", "50"} gives "2,50", but an empty first part
// would lose its comma. Callers pass numbers and quoted text.
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}
std::string N(opos::Long v) { return std::to_string(v); }

// The first flag of a row marks a boolean member and the second one that programs may set:
// DeviceEnabled has both, RecLineWidth neither. ResultCode and ErrorString have no row; the first
// is known to the base class through kResultCodeId, the second is read through GetMore.
constexpr PropertyEntry<Property> kProperties[] = {
    {dispid::kDeviceEnabled, "DeviceEnabled", Property::DeviceEnabled, true, true},
    {dispid::kAsyncMode, "AsyncMode", Property::AsyncMode, true, true},
    {dispid::kMapMode, "MapMode", Property::MapMode, false, true},
    {dispid::kRecLineSpacing, "RecLineSpacing", Property::RecLineSpacing, false, true},
    {dispid::kRecLineChars, "RecLineChars", Property::RecLineChars, false, true},
    {dispid::kState, "State", Property::State, false, false},
    {dispid::kCapRecLeft90, "CapRecLeft90", Property::CapRecLeft90, true, false},
    {dispid::kCapRecPapercut, "CapRecPapercut", Property::CapRecPapercut, true, false},
    {dispid::kCapRecPresent, "CapRecPresent", Property::CapRecPresent, true, false},
    {dispid::kRecLineHeight, "RecLineHeight", Property::RecLineHeight, false, false},
    {dispid::kRecLinesToPaper, "RecLinesToPaper", Property::RecLinesToPaper, false, false},
    {dispid::kRecLineWidth, "RecLineWidth", Property::RecLineWidth, false, false},
    {dispid::kResultCodeExtended, "ResultCodeExtended", Property::ResultCodeExtended, false, false},
    {dispid::kRecEmpty, "RecEmpty", Property::RecEmpty, true, false},
    {dispid::kRecNearEnd, "RecNearEnd", Property::RecNearEnd, true, false},
    {dispid::kCoverOpen, "CoverOpen", Property::CoverOpen, true, false},
    {dispid::kPowerState, "PowerState", Property::PowerState, false, false},
    {dispid::kPowerNotify, "PowerNotify", Property::PowerNotify, false, true},
    {dispid::kCapPowerReporting, "CapPowerReporting", Property::CapPowerReporting, false, false},
    {dispid::kCapRecEmptySensor, "CapRecEmptySensor", Property::CapRecEmptySensor, true, false},
    {dispid::kCapRecNearEndSensor, "CapRecNearEndSensor", Property::CapRecNearEndSensor, true,
     false},
    {dispid::kCapCoverSensor, "CapCoverSensor", Property::CapCoverSensor, true, false},
};

}  // namespace

std::span<const PropertyEntry<Property>> PosPrinterControl::Properties() { return kProperties; }

void PosPrinterControl::DeliverError(Long code, Long extended, Long locus,
                                     const std::string& reason) {
  // The sinks get this variable by reference, so a sink that leaves it alone answers with a retry.
  Long response = OPOS_ER_RETRY;
  DISPPARAMS params{{VARIANT::Long(code), VARIANT::Long(extended), VARIANT::Long(locus),
                     VARIANT::LongRef(&response)}};
  // Taken before firing, because a sink may unadvise itself in its handler and its answer still
  // counts. service_ is tested after firing, since a handler may also close the control.
  const bool heard = !sinks_.empty();
  sinks_.Fire(dispid::kErrorEvent, params);
  TraceLine("ErrorEvent(" + Join({N(code), N(extended), N(locus)}) + ") = " + N(response) + "  # " +
            reason);
  // Unheard, the held output waits for the printer to be ready again (the service sends it then).
  if (heard && service_) service_->ErrorResponse(response);
}

// Supplies what is particular to this control, the class name in the store and the factory for the
// service object; OpenDevice does the rest.
Long PosPrinterControl::Open(const std::string& device_name) {
  return OpenDevice("POSPrinter", device_name, CreateServiceObject);
}

// Each case checks the argument count, then the kinds, then calls the service and builds the text
// for the trace. A malformed call returns its DISP_E code before the service is reached. The Long
// locals have no value until their conversion succeeds, so a mismatch has to return before any of
// them is used.
HRESULT PosPrinterControl::Method(DISPID id, DISPPARAMS& params, VARIANT* result) {
  Args a(params);
  Long code = 0;
  std::string line;
  // Stands in for the service while service_ is null, so that a well-formed call on a closed
  // control still gets an OPOS code and leaves through AnswerCall like the others.
  auto closed = [&](const char* name, const std::string& args) {
    line = std::string(name) + "(" + args + ")";
    return RefuseClosed();
  };
  switch (id) {
    case dispid::kOpen: {
      std::string name;
      if (!a.Count(1)) return DISP_E_BADPARAMCOUNT;
      if (!a.String(0, name)) return DISP_E_TYPEMISMATCH;
      // Open of an opened control is refused without touching the open device's ResultCode.
      const bool was_open = service_ != nullptr;
      // A successful Open sets service_, so was_open must be taken before this call to tell a
      // refused second Open from a first one that worked.
      code = Open(name);
      if (was_open) {
        // This path skips AnswerCall. The program learns of the refusal from the return value, and
        // the trace line carries the reason.
        Trace("Open(" + TraceQuoted(name) + ") = " + N(code) + "  # " + reason_, false);
        if (result) *result = VARIANT::Long(code);
        return S_OK;
      }
      line = "Open(" + TraceQuoted(name) + ")";
      break;
    }
    case dispid::kClose:
      if (!a.Count(0)) return DISP_E_BADPARAMCOUNT;
      // No test of service_ is needed here: Close itself answers OPOS_E_CLOSED on a closed
      // control.
      code = Close();
      line = "Close()";
      break;
    case dispid::kClaimDevice: {
      Long timeout;
      if (!a.Count(1)) return DISP_E_BADPARAMCOUNT;
      if (!a.Long(0, timeout)) return DISP_E_TYPEMISMATCH;
      code = service_ ? service_->ClaimDevice(timeout) : closed("ClaimDevice", N(timeout));
      line = "ClaimDevice(" + N(timeout) + ")";
      break;
    }
    case dispid::kReleaseDevice:
      if (!a.Count(0)) return DISP_E_BADPARAMCOUNT;
      code = service_ ? service_->ReleaseDevice() : closed("ReleaseDevice", "");
      line = "ReleaseDevice()";
      break;
    case dispid::kClearOutput:
      if (!a.Count(0)) return DISP_E_BADPARAMCOUNT;
      code = service_ ? service_->ClearOutput() : closed("ClearOutput", "");
      line = "ClearOutput()";
      break;
    case dispid::kDirectIO: {
      Long command;
      if (!a.Count(3)) return DISP_E_BADPARAMCOUNT;
      // The number and the text must both come by reference; a plain Long or string in their place
      // is a type mismatch.
      Long* data = a.LongRef(1);
      BSTR* text = a.StringRef(2);
      if (!a.Long(0, command) || !data || !text) return DISP_E_TYPEMISMATCH;
      std::string low_bytes;
      // Copied before the call, so the trace shows the text as the program sent it even if the
      // service changes it. Each character gives its low byte: u"\x1b@" becomes 1B 40. The number
      // is read after the call and shows what the call left there.
      for (char16_t c : *text) low_bytes += static_cast<char>(c & 0xFF);
      code = service_ ? service_->DirectIO(command, *data, *text) : closed("DirectIO", "");
      line = "DirectIO(" + Join({N(command), N(*data), TraceQuoted(low_bytes)}) + ")";
      break;
    }
    case dispid::kCutPaper: {
      Long percentage;
      if (!a.Count(1)) return DISP_E_BADPARAMCOUNT;
      if (!a.Long(0, percentage)) return DISP_E_TYPEMISMATCH;
      code = service_ ? service_->CutPaper(percentage) : closed("CutPaper", "");
      line = "CutPaper(" + N(percentage) + ")";
      break;
    }
    case dispid::kPrintBarCode: {
      Long station, symbology, height, width, alignment, text_position;
      std::string data;
      if (!a.Count(7)) return DISP_E_BADPARAMCOUNT;
      // PTR_BCS_UQRCODE carries Unicode: its data reaches the service as UTF-8, all others in the ANSI code page.
      if (!a.Long(2, symbology)) return DISP_E_TYPEMISMATCH;
      // The symbology, argument 2, is read ahead of the others because it decides how argument 1
      // is converted.
      const bool unicode = symbology == PTR_BCS_UQRCODE;
      if (!a.Long(0, station) || !(unicode ? a.Utf8(1, data) : a.String(1, data)) ||
          !a.Long(3, height) || !a.Long(4, width) || !a.Long(5, alignment) ||
          !a.Long(6, text_position)) {
        return DISP_E_TYPEMISMATCH;
      }
      code = service_ ? service_->PrintBarCode(station, data, symbology, height, width, alignment,
                                               text_position)
                      : closed("PrintBarCode", "");
      line = "PrintBarCode(" +
             Join({N(station), TraceQuoted(data), N(symbology), N(height), N(width), N(alignment),
                   N(text_position)}) +
             ")";
      break;
    }
    case dispid::kPrintNormal: {
      Long station;
      std::string data;
      if (!a.Count(2)) return DISP_E_BADPARAMCOUNT;
      if (!a.Long(0, station) || !a.String(1, data)) return DISP_E_TYPEMISMATCH;
      code = service_ ? service_->PrintNormal(station, data) : closed("PrintNormal", "");
      // Quoting escapes control bytes, so text that ends in a line feed still takes a single trace
      // line.
      line = "PrintNormal(" + Join({N(station), TraceQuoted(data)}) + ")";
      break;
    }
    case dispid::kRotatePrint: {
      Long station, rotation;
      if (!a.Count(2)) return DISP_E_BADPARAMCOUNT;
      if (!a.Long(0, station) || !a.Long(1, rotation)) return DISP_E_TYPEMISMATCH;
      code = service_ ? service_->RotatePrint(station, rotation) : closed("RotatePrint", "");
      line = "RotatePrint(" + Join({N(station), N(rotation)}) + ")";
      break;
    }
    case dispid::kSetBitmap: {
      Long number, station, width, alignment;
      std::string file;
      if (!a.Count(5)) return DISP_E_BADPARAMCOUNT;
      if (!a.Long(0, number) || !a.Long(1, station) || !a.String(2, file) || !a.Long(3, width) ||
          !a.Long(4, alignment)) {
        return DISP_E_TYPEMISMATCH;
      }
      code = service_ ? service_->SetBitmap(number, station, file, width, alignment)
                      : closed("SetBitmap", "");
      line = "SetBitmap(" +
             Join({N(number), N(station), TraceQuoted(file), N(width), N(alignment)}) + ")";
      break;
    }
    case dispid::kTransactionPrint: {
      Long station, control;
      if (!a.Count(2)) return DISP_E_BADPARAMCOUNT;
      if (!a.Long(0, station) || !a.Long(1, control)) return DISP_E_TYPEMISMATCH;
      code =
          service_ ? service_->TransactionPrint(station, control) : closed("TransactionPrint", "");
      line = "TransactionPrint(" + Join({N(station), N(control)}) + ")";
      break;
    }
    default: return DISP_E_MEMBERNOTFOUND;
  }
  // Common exit of the accepted calls, except for the refused second Open. The text and code
  // become a line such as CutPaper(50) = 0, with the reason after a # when the call failed.
  return AnswerCall(line, code, result);
}

// GetMore ignores the id it is given because this accepts just one. Another id added here needs
// its own branch there.
bool PosPrinterControl::ReadsMore(DISPID id) const { return id == dispid::kErrorString; }

HRESULT PosPrinterControl::GetMore(DISPID, VARIANT* result) {
  // Reading works on a closed control too, which is how a program can learn why its Open failed.
  const std::string text = service_ ? service_->ErrorString() : reason_;
  TraceLine("ErrorString -> " + TraceQuoted(text));
  if (result) *result = VARIANT::String(AnsiToBstr(text));
  return S_OK;
}

}  // namespace opos
