// SPDX-License-Identifier: Apache-2.0
#include "nerolf/exerciser/opos_posprinter.h"

namespace {

// Turns the typed members of COPOSPOSPrinter into automation calls on the hosted control. The
// public methods pack their arguments into VARIANTs and go through Call, Put or Get, which choose
// the kind of dispatch and turn a failed Invoke into a plain value. GetErrorString makes its own
// Invoke, since Get can only return a LONG. Setters return nothing, so a caller learns how they
// went from GetResultCode.
constexpr LONG kNoService = 104;  // OPOS_E_NOSERVICE: no control object answers

// Dispatch ids of the POSPrinter control's members.
enum : DISPID {
  // These numbers are the contract with the control: Invoke finds a member by its id alone, so a
  // changed value would reach a different member or none.
  kDeviceEnabled = 17,
  kResultCode = 22,
  kState = 24,
  kClaimDevice = 32,
  kClearOutput = 34,
  kClose = 35,
  kDirectIO = 36,
  kOpen = 37,
  kAsyncMode = 50,
  kCapRecLeft90 = 75,
  kCapRecPapercut = 77,
  kCapRecPresent = 78,
  kMapMode = 116,
  kRecLineChars = 120,
  kRecLineHeight = 122,
  kRecLineSpacing = 123,
  kRecLinesToPaper = 124,
  kRecLineWidth = 125,
  kCutPaper = 162,
  kPrintBarCode = 165,
  kPrintNormal = 168,
  kRotatePrint = 170,
  kSetBitmap = 171,
  kTransactionPrint = 173,
  kErrorString = 105,
};

VARIANT L(LONG v) { return VARIANT::Long(v); }
// A null pointer is sent as an empty string, so AnsiToBstr is not handed null.
VARIANT S(LPCSTR text) { return VARIANT::String(AnsiToBstr(text ? text : "")); }

// Automation's true is -1; it is returned as 1, so callers see 0 or 1 for a boolean.
LONG AsLong(const VARIANT& v) { return v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : v.lVal; }

}  // namespace

// `params` holds the arguments in the order of the method's declaration. The result is the
// method's own return value, or 104 when the Invoke itself fails.
LONG COPOSPOSPrinter::Call(DISPID dispid, DISPPARAMS params) {
  VARIANT result;
  if (FAILED(InvokeHelper(dispid, DISPATCH_METHOD, params, &result))) return kNoService;
  return AsLong(result);
}

void COPOSPOSPrinter::Put(DISPID dispid, VARIANT value) {
  DISPPARAMS params;
  params.args.push_back(std::move(value));
  // The HRESULT is dropped here; a refused value shows only in the control's ResultCode.
  InvokeHelper(dispid, DISPATCH_PROPERTYPUT, params, nullptr);
}

LONG COPOSPOSPrinter::Get(DISPID dispid) {
  DISPPARAMS none;
  VARIANT result;
  // Only ResultCode reports the failure as 104. Other properties read 0, so a capability looks
  // absent and GetState matches none of the OPOS_S_ states.
  if (FAILED(InvokeHelper(dispid, DISPATCH_PROPERTYGET, none, &result)))
    return dispid == kResultCode ? kNoService : 0;
  return AsLong(result);
}

LONG COPOSPOSPrinter::Open(LPCSTR DeviceName) { return Call(kOpen, {{S(DeviceName)}}); }
LONG COPOSPOSPrinter::ClaimDevice(LONG Timeout) { return Call(kClaimDevice, {{L(Timeout)}}); }
LONG COPOSPOSPrinter::ClearOutput() { return Call(kClearOutput, {}); }
LONG COPOSPOSPrinter::Close() { return Call(kClose, {}); }
LONG COPOSPOSPrinter::DirectIO(LONG Command, LONG* pData, BSTR* pString) {
  // The number and the string go by reference, so the control can write to the caller's own
  // variables; both must stay alive during the call.
  return Call(kDirectIO, {{L(Command), VARIANT::LongRef(pData), VARIANT::StringRef(pString)}});
}
LONG COPOSPOSPrinter::CutPaper(LONG Percentage) { return Call(kCutPaper, {{L(Percentage)}}); }
LONG COPOSPOSPrinter::PrintBarCode(LONG Station, LPCSTR Data, LONG Symbology, LONG Height,
                                   LONG Width, LONG Alignment, LONG TextPosition) {
  return Call(kPrintBarCode, {{L(Station), S(Data), L(Symbology), L(Height), L(Width), L(Alignment),
                               L(TextPosition)}});
}
LONG COPOSPOSPrinter::PrintNormal(LONG Station, LPCSTR Data) {
  return Call(kPrintNormal, {{L(Station), S(Data)}});
}
LONG COPOSPOSPrinter::RotatePrint(LONG Station, LONG Rotation) {
  return Call(kRotatePrint, {{L(Station), L(Rotation)}});
}
LONG COPOSPOSPrinter::SetBitmap(LONG BitmapNumber, LONG Station, LPCSTR FileName, LONG Width,
                                LONG Alignment) {
  return Call(kSetBitmap, {{L(BitmapNumber), L(Station), S(FileName), L(Width), L(Alignment)}});
}
LONG COPOSPOSPrinter::TransactionPrint(LONG Station, LONG Control) {
  return Call(kTransactionPrint, {{L(Station), L(Control)}});
}

void COPOSPOSPrinter::SetDeviceEnabled(BOOL bNewValue) {
  Put(kDeviceEnabled, VARIANT::Bool(bNewValue));
}
void COPOSPOSPrinter::SetAsyncMode(BOOL bNewValue) { Put(kAsyncMode, VARIANT::Bool(bNewValue)); }
void COPOSPOSPrinter::SetMapMode(LONG nNewValue) { Put(kMapMode, L(nNewValue)); }
void COPOSPOSPrinter::SetRecLineSpacing(LONG nNewValue) { Put(kRecLineSpacing, L(nNewValue)); }

// ResultCode describes the control's latest operation, so read it before making another call, as
// BarcodeSample does between a barcode and the feed after it.
LONG COPOSPOSPrinter::GetResultCode() { return Get(kResultCode); }
LONG COPOSPOSPrinter::GetState() { return Get(kState); }
BOOL COPOSPOSPrinter::GetCapRecLeft90() { return Get(kCapRecLeft90) ? TRUE : FALSE; }
BOOL COPOSPOSPrinter::GetCapRecPapercut() { return Get(kCapRecPapercut) ? TRUE : FALSE; }
BOOL COPOSPOSPrinter::GetCapRecPresent() { return Get(kCapRecPresent) ? TRUE : FALSE; }
LONG COPOSPOSPrinter::GetRecLineChars() { return Get(kRecLineChars); }
LONG COPOSPOSPrinter::GetRecLineHeight() { return Get(kRecLineHeight); }
LONG COPOSPOSPrinter::GetRecLinesToPaper() { return Get(kRecLinesToPaper); }
LONG COPOSPOSPrinter::GetRecLineWidth() { return Get(kRecLineWidth); }
CString COPOSPOSPrinter::GetErrorString() {
  DISPPARAMS none;
  VARIANT result;
  // A result that is not a string is treated like a failed call, because bstrVal is meaningful
  // only for VT_BSTR.
  if (FAILED(InvokeHelper(kErrorString, DISPATCH_PROPERTYGET, none, &result)) ||
      result.vt != VT_BSTR)
    return "";
  return BstrToAnsi(result.bstrVal);
}
