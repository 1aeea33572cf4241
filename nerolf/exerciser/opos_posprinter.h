// SPDX-License-Identifier: Apache-2.0
// COPOSPOSPrinter: the proxy of the OPOS POSPrinter control, class
// {CCB90152-B81E-11D2-AB74-0040054C3719}. Each operation is one Invoke with the member's dispatch id;
// the proxy keeps no state. Bound to the control window of a dialog with DDX_Control.
//
// Strings are 8-bit text of the ANSI code page, passed to the control as BSTRs. Should the window host
// no control, methods return and ResultCode reads OPOS_E_NOSERVICE (104).
#pragma once

#include "platform/automation/oleauto.h"
#include "platform/dialog/dialog.h"

class COPOSPOSPrinter : public CWnd {
 public:
  static constexpr const char* kClassId = "{CCB90152-B81E-11D2-AB74-0040054C3719}";

  LONG Open(LPCSTR DeviceName);
  LONG ClaimDevice(LONG Timeout);
  LONG ClearOutput();
  LONG Close();
  LONG DirectIO(LONG Command, LONG* pData, BSTR* pString);
  LONG CutPaper(LONG Percentage);
  LONG PrintBarCode(LONG Station, LPCSTR Data, LONG Symbology, LONG Height, LONG Width,
                    LONG Alignment, LONG TextPosition);
  LONG PrintNormal(LONG Station, LPCSTR Data);
  LONG RotatePrint(LONG Station, LONG Rotation);
  LONG SetBitmap(LONG BitmapNumber, LONG Station, LPCSTR FileName, LONG Width, LONG Alignment);
  LONG TransactionPrint(LONG Station, LONG Control);

  void SetDeviceEnabled(BOOL bNewValue);
  void SetAsyncMode(BOOL bNewValue);
  void SetMapMode(LONG nNewValue);
  void SetRecLineSpacing(LONG nNewValue);

  LONG GetResultCode();
  LONG GetState();
  BOOL GetCapRecLeft90();
  BOOL GetCapRecPapercut();
  BOOL GetCapRecPresent();
  LONG GetRecLineChars();
  LONG GetRecLineHeight();
  LONG GetRecLinesToPaper();
  LONG GetRecLineWidth();
  // The control's words for its current error (the reason of the last failure), "" when none.
  CString GetErrorString();

 private:
  LONG Call(DISPID dispid, DISPPARAMS params);
  void Put(DISPID dispid, VARIANT value);
  LONG Get(DISPID dispid);
};
