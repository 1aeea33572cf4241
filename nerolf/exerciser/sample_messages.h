// SPDX-License-Identifier: Apache-2.0
// The texts the sample documents show in message boxes.
#pragma once

inline constexpr const char* kNoReceiptStationText =
    "This Printer doesn't have the Receipt Station.";
inline constexpr const char* kNoRotationText =
    "This printer doesn't have a rotation printing function.";
inline constexpr const char* kCannotUsePrinterText = "Can't use a POS Printer.";
inline constexpr const char* kCannotPrintBarcodeText = "Can not print barcode.";
inline constexpr const char* kCannotPrintBitmapText = "Can not print bitmap.";
inline constexpr const char* kOutputFailedQuestion = "Fails to output to a printer.\n\nRetry?";
inline constexpr const char* kRetryCaption = "OPOS SAMPLE";
// Print Receipt's wait for the idle state ran out (seconds waited, the State last read).
inline constexpr const char* kNotIdleText =
    "The printer did not become ready within %d seconds (State %d). The receipt was dropped.";

// The file transfer's refusals (%s: the file's path as chosen).
inline constexpr const char* kFileOpenFailedText =
    "Can not open the file \"%s\". Nothing was sent.";
inline constexpr const char* kFileReadFailedText =
    "Can not read the file \"%s\". Nothing was sent.";
inline constexpr const char* kFileTooBigText =
    "The file \"%s\" has 65,536 bytes or more; files of up to 65,535 bytes can be sent. Nothing was sent.";
