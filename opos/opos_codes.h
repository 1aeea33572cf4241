// SPDX-License-Identifier: Apache-2.0
// Numbers of the UnifiedPOS POSPrinter interface that the control, the service object and the
// ESC/POS encoder share: result codes, states, stations, and the parameter values of the methods.
#pragma once

#include <cstdint>

namespace opos {

using Long = std::int32_t;

// ResultCode values.
constexpr Long OPOS_SUCCESS = 0;
constexpr Long OPOS_E_CLOSED = 101;
constexpr Long OPOS_E_CLAIMED = 102;
constexpr Long OPOS_E_NOTCLAIMED = 103;
constexpr Long OPOS_E_NOSERVICE = 104;
constexpr Long OPOS_E_DISABLED = 105;
constexpr Long OPOS_E_ILLEGAL = 106;
constexpr Long OPOS_E_NOHARDWARE = 107;
constexpr Long OPOS_E_OFFLINE = 108;
constexpr Long OPOS_E_NOEXIST = 109;
constexpr Long OPOS_E_EXISTS = 110;
constexpr Long OPOS_E_FAILURE = 111;
constexpr Long OPOS_E_TIMEOUT = 112;
constexpr Long OPOS_E_BUSY = 113;
constexpr Long OPOS_E_EXTENDED = 114;

// ResultCodeExtended values of the printer (with OPOS_E_EXTENDED).
constexpr Long OPOS_EPTR_COVER_OPEN = 201;
constexpr Long OPOS_EPTR_REC_EMPTY = 203;
constexpr Long OPOS_EPTR_TOOBIG = 206;
constexpr Long OPOS_EPTR_BADFORMAT = 207;

// State values.
constexpr Long OPOS_S_CLOSED = 1;
constexpr Long OPOS_S_IDLE = 2;
constexpr Long OPOS_S_BUSY = 3;
constexpr Long OPOS_S_ERROR = 4;

// StatusUpdateEvent values of the printer, and of every device's power (with PowerNotify enabled).
constexpr Long PTR_SUE_COVER_OPEN = 11;
constexpr Long PTR_SUE_COVER_OK = 12;
constexpr Long PTR_SUE_REC_EMPTY = 24;
constexpr Long PTR_SUE_REC_NEAREMPTY = 25;
constexpr Long PTR_SUE_REC_PAPEROK = 26;
constexpr Long OPOS_SUE_POWER_ONLINE = 2001;
constexpr Long OPOS_SUE_POWER_OFF = 2002;
constexpr Long OPOS_SUE_POWER_OFFLINE = 2003;

// Power reporting: CapPowerReporting, PowerNotify and PowerState.
constexpr Long OPOS_PR_NONE = 0;
constexpr Long OPOS_PR_STANDARD = 1;
constexpr Long OPOS_PR_ADVANCED = 2;
constexpr Long OPOS_PN_DISABLED = 0;
constexpr Long OPOS_PN_ENABLED = 1;
constexpr Long OPOS_PS_UNKNOWN = 2000;
constexpr Long OPOS_PS_ONLINE = 2001;
constexpr Long OPOS_PS_OFF = 2002;
constexpr Long OPOS_PS_OFFLINE = 2003;

// ErrorEvent: where the error happened and what the program answers.
constexpr Long OPOS_EL_OUTPUT = 1;
constexpr Long OPOS_ER_RETRY = 11;
constexpr Long OPOS_ER_CLEAR = 12;

// ClaimDevice time-out that waits for ever.
constexpr Long OPOS_FOREVER = -1;

// Stations.
constexpr Long PTR_S_JOURNAL = 1;
constexpr Long PTR_S_RECEIPT = 2;
constexpr Long PTR_S_SLIP = 4;

// MapMode.
constexpr Long PTR_MM_DOTS = 1;
constexpr Long PTR_MM_TWIPS = 2;
constexpr Long PTR_MM_ENGLISH = 3;
constexpr Long PTR_MM_METRIC = 4;

// TransactionPrint control.
constexpr Long PTR_TP_TRANSACTION = 11;
constexpr Long PTR_TP_NORMAL = 12;

// RotatePrint rotation and its additions.
constexpr Long PTR_RP_NORMAL = 0x0001;
constexpr Long PTR_RP_RIGHT90 = 0x0101;
constexpr Long PTR_RP_LEFT90 = 0x0102;
constexpr Long PTR_RP_ROTATE180 = 0x0103;
constexpr Long PTR_RP_BARCODE = 0x1000;
constexpr Long PTR_RP_BITMAP = 0x2000;

// CutPaper.
constexpr Long PTR_CP_FULLCUT = 100;

// SetBitmap width and alignment.
constexpr Long PTR_BM_ASIS = -11;
constexpr Long PTR_BM_LEFT = -1;
constexpr Long PTR_BM_CENTER = -2;
constexpr Long PTR_BM_RIGHT = -3;

// PrintBarCode alignment and text position.
constexpr Long PTR_BC_LEFT = -1;
constexpr Long PTR_BC_CENTER = -2;
constexpr Long PTR_BC_RIGHT = -3;
constexpr Long PTR_BC_TEXT_NONE = -11;
constexpr Long PTR_BC_TEXT_ABOVE = -12;
constexpr Long PTR_BC_TEXT_BELOW = -13;

// PrintBarCode symbologies.
constexpr Long PTR_BCS_UPCA = 101;
constexpr Long PTR_BCS_UPCE = 102;
constexpr Long PTR_BCS_EAN8 = 103;
constexpr Long PTR_BCS_EAN13 = 104;
constexpr Long PTR_BCS_ITF = 106;
constexpr Long PTR_BCS_Codabar = 107;
constexpr Long PTR_BCS_Code39 = 108;
constexpr Long PTR_BCS_Code93 = 109;
constexpr Long PTR_BCS_Code128 = 110;
// Two-dimensional symbologies.
constexpr Long PTR_BCS_PDF417 = 201;
constexpr Long PTR_BCS_MAXICODE = 202;
constexpr Long PTR_BCS_DATAMATRIX = 203;
constexpr Long PTR_BCS_QRCODE = 204;
constexpr Long PTR_BCS_UQRCODE = 205;  // data in UTF-8
constexpr Long PTR_BCS_AZTEC = 206;

// DirectIO command that sends each character's low byte to the printer.
constexpr Long kDirectIoRawBytes = 100;

// The outcome of an operation: a ResultCode and, with OPOS_E_EXTENDED, the extended code.
struct Status {
  Long code = OPOS_SUCCESS;
  Long extended = 0;
  bool ok() const { return code == OPOS_SUCCESS; }
  static Status Ok() { return {}; }
  static Status Error(Long code) { return {code, 0}; }
  static Status Extended(Long extended) { return {OPOS_E_EXTENDED, extended}; }
};

// The UnifiedPOS name of a ResultCode ("OPOS_E_OFFLINE") or of an extended code of the printer
// ("OPOS_EPTR_REC_EMPTY"), for messages; "" for a number without a name.
constexpr const char* ResultCodeName(Long code) {
  switch (code) {
    case OPOS_SUCCESS: return "OPOS_SUCCESS";
    case OPOS_E_CLOSED: return "OPOS_E_CLOSED";
    case OPOS_E_CLAIMED: return "OPOS_E_CLAIMED";
    case OPOS_E_NOTCLAIMED: return "OPOS_E_NOTCLAIMED";
    case OPOS_E_NOSERVICE: return "OPOS_E_NOSERVICE";
    case OPOS_E_DISABLED: return "OPOS_E_DISABLED";
    case OPOS_E_ILLEGAL: return "OPOS_E_ILLEGAL";
    case OPOS_E_NOHARDWARE: return "OPOS_E_NOHARDWARE";
    case OPOS_E_OFFLINE: return "OPOS_E_OFFLINE";
    case OPOS_E_NOEXIST: return "OPOS_E_NOEXIST";
    case OPOS_E_EXISTS: return "OPOS_E_EXISTS";
    case OPOS_E_FAILURE: return "OPOS_E_FAILURE";
    case OPOS_E_TIMEOUT: return "OPOS_E_TIMEOUT";
    case OPOS_E_BUSY: return "OPOS_E_BUSY";
    case OPOS_E_EXTENDED: return "OPOS_E_EXTENDED";
    default: return "";
  }
}
constexpr const char* ExtendedCodeName(Long extended) {
  switch (extended) {
    case OPOS_EPTR_COVER_OPEN: return "OPOS_EPTR_COVER_OPEN";
    case OPOS_EPTR_REC_EMPTY: return "OPOS_EPTR_REC_EMPTY";
    case OPOS_EPTR_TOOBIG: return "OPOS_EPTR_TOOBIG";
    case OPOS_EPTR_BADFORMAT: return "OPOS_EPTR_BADFORMAT";
    default: return "";
  }
}

}  // namespace opos
