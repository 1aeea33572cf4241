// SPDX-License-Identifier: Apache-2.0
// Constants of the OPOS standard that the test dialog and its samples pass to the POSPrinter control,
// with the names and values the standard gives them.
#pragma once

#include "platform/win_types.h"

constexpr LONG OPOS_SUCCESS = 0;
constexpr LONG OPOS_S_IDLE = 2;
constexpr LONG OPOS_S_BUSY = 3;
constexpr LONG OPOS_S_ERROR = 4;

constexpr LONG PTR_S_RECEIPT = 2;
constexpr LONG PTR_TP_TRANSACTION = 11;
constexpr LONG PTR_TP_NORMAL = 12;
constexpr LONG PTR_MM_METRIC = 4;
constexpr LONG PTR_BM_CENTER = -2;
constexpr LONG PTR_BC_LEFT = -1;
constexpr LONG PTR_BC_CENTER = -2;
constexpr LONG PTR_BC_TEXT_BELOW = -13;
constexpr LONG PTR_RP_NORMAL = 0x0001;
constexpr LONG PTR_RP_RIGHT90 = 0x0101;
constexpr LONG PTR_RP_LEFT90 = 0x0102;
constexpr LONG PTR_RP_BARCODE = 0x1000;
constexpr LONG PTR_RP_BITMAP = 0x2000;

constexpr LONG PTR_BCS_UPCA = 101;
constexpr LONG PTR_BCS_UPCE = 102;
constexpr LONG PTR_BCS_EAN8 = 103;
constexpr LONG PTR_BCS_EAN13 = 104;
constexpr LONG PTR_BCS_ITF = 106;
constexpr LONG PTR_BCS_Codabar = 107;
constexpr LONG PTR_BCS_Code39 = 108;
constexpr LONG PTR_BCS_Code93 = 109;
constexpr LONG PTR_BCS_Code128 = 110;

// DirectIO command of the ESC/POS service object: each character's low byte goes to the printer.
constexpr LONG DIRECTIO_SEND_BYTES = 100;
