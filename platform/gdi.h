// SPDX-License-Identifier: Apache-2.0
// GDI printing of the platform layer: printer device contexts that draw text and pictures on pages of
// printer dots, and memory device contexts that hold a picture to copy from.
//
// A printer device context is made for a printer of the spooler (CreateDCA with the printer's name
// as device). Its geometry comes from the printer's description, the data file of its driver (a PPD
// with the kit's *TillDotsPerLine, *TillResolution and *DefaultPageSize): one unit is one printer
// dot, x grows to the right from the left edge of the printable width, y downwards from the top of
// the page. Its default font is the printer's resident font (platform/gdi/device_font.h), black text
// on an opaque white background. A document (StartDocA ... EndDoc) becomes one job of the spooler,
// which keeps its pages and sends them to the printer's port.
//
// Pictures (HBITMAP) are those of the program's resources (LoadBitmapResource): GetObjectA gives
// their size, and BitBlt SRCCOPY copies them from a memory device context that holds one, dark
// pixels as ink and light ones as paper.
//
// Failures return 0 (FALSE, a null handle; SP_ERROR for the document and page operations) and leave
// the Windows error code for GetLastError.
#pragma once

#include "platform/win_types.h"
#include "platform/win_user.h"

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct DOCINFOA {
  int cbSize;  // 20 in the 32-bit programs
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
  LPCSTR lpszDatatype;
  DWORD fwType;
};
using LPDOCINFOA = DOCINFOA*;

struct _devicemodeA;

// DrawTextA formats (only those the layer draws: left-aligned lines from the top).
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int SP_ERROR = -1;

// lpszDevice names a spooler printer (ERROR_INVALID_PRINTER_NAME when there is none; ERROR_INVALID_DATA
// when its description gives no geometry); lpszDriver, lpszOutput and pdm are not looked at.
HDC CreateDCA(LPCSTR lpszDriver, LPCSTR lpszDevice, LPCSTR lpszOutput, const _devicemodeA* pdm);
// A memory device context; hdc (null: the screen) is not looked at.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// Selects a picture into a memory device context; returns the one it held before (null the first
// time: the context's own one-dot picture), or null on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// A picture's BITMAP: size, one plane, bits per pixel (1 for two-colour pictures, else 32).
int GetObjectA(HANDLE h, int c, LPVOID pv);

// Starts a document (named lpszDocName; the other fields are not looked at). Returns a positive value.
int StartDocA(HDC hdc, const DOCINFOA* lpdi);
// Starts a blank page of the printer's default size.
int StartPage(HDC hdc);
int EndPage(HDC hdc);
// Hands the document to the spooler as one job and returns its number; returns when the job is kept,
// not when it has been printed. Deleting the context without EndDoc drops the document.
int EndDoc(HDC hdc);

// Draws the text's lines (broken at CR, LF and CR LF only) from the rectangle's top-left corner,
// clipped to the rectangle unless DT_NOCLIP. Returns the height of the text.
int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
