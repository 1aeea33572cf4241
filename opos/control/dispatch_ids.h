// SPDX-License-Identifier: Apache-2.0
// The dispatch ids of the OPOS POSPrinter control's members, as its published interface numbers them.
#pragma once

#include "platform/automation/oleauto.h"

namespace opos::dispid {

// Methods.
constexpr DISPID kClaimDevice = 32;
constexpr DISPID kClearOutput = 34;
constexpr DISPID kClose = 35;
constexpr DISPID kDirectIO = 36;
constexpr DISPID kOpen = 37;
constexpr DISPID kReleaseDevice = 38;
constexpr DISPID kCutPaper = 162;
constexpr DISPID kPrintBarCode = 165;
constexpr DISPID kPrintNormal = 168;
constexpr DISPID kRotatePrint = 170;
constexpr DISPID kSetBitmap = 171;
constexpr DISPID kTransactionPrint = 173;

// Properties.
constexpr DISPID kDeviceEnabled = 17;
constexpr DISPID kResultCode = 22;
constexpr DISPID kState = 24;
constexpr DISPID kAsyncMode = 50;
constexpr DISPID kCapRecLeft90 = 75;
constexpr DISPID kCapRecPapercut = 77;
constexpr DISPID kCapRecPresent = 78;
constexpr DISPID kMapMode = 116;
constexpr DISPID kRecLineChars = 120;
constexpr DISPID kRecLineHeight = 122;
constexpr DISPID kRecLineSpacing = 123;
constexpr DISPID kRecLinesToPaper = 124;
constexpr DISPID kRecLineWidth = 125;
// The printer's condition and power, and the words of the current error.
constexpr DISPID kCapPowerReporting = 12;
constexpr DISPID kPowerNotify = 20;
constexpr DISPID kPowerState = 21;
constexpr DISPID kResultCodeExtended = 23;
constexpr DISPID kCapCoverSensor = 55;
constexpr DISPID kCapRecEmptySensor = 73;
constexpr DISPID kCapRecNearEndSensor = 76;
constexpr DISPID kCoverOpen = 102;
constexpr DISPID kErrorString = 105;
constexpr DISPID kRecEmpty = 118;
constexpr DISPID kRecNearEnd = 126;

// Events, as the control's event interface numbers them (the program's sink receives them by these).
constexpr DISPID kErrorEvent = 3;
constexpr DISPID kStatusUpdateEvent = 5;

}  // namespace opos::dispid
