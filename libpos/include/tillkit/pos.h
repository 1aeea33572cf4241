/* SPDX-License-Identifier: Apache-2.0 */
/* libtillkit-pos: the kit's receipt printers and cash drawers for C programs, by their OPOS logical
 * device names (LDNs) in the OPOS store ($TILLKIT_PREFIX), with the UnifiedPOS device life
 * (open -> claim -> enable -> use -> disable -> release -> close) and its result codes.
 *
 * Results. Every call that can fail returns a UnifiedPOS ResultCode: TK_OPOS_SUCCESS (0) or one of
 * TK_OPOS_E_*. With TK_OPOS_E_EXTENDED, tk_*_result_extended() gives the TK_OPOS_EPTR_* detail.
 * tk_*_error_string() gives the reason of the last failed call in words. A NULL handle, a NULL
 * string, bad UTF-8 or an unknown property name is refused with TK_OPOS_E_ILLEGAL and a reason; it
 * never crashes the program.
 *
 * Calls without a handle (a failed open, a NULL handle): their ResultCodeExtended and reason are the
 * calling thread's, read with tk_posprinter_result_extended(NULL) / tk_posprinter_error_string(NULL)
 * (the same for the cash drawer functions).
 *
 * Text. Every string in and out is UTF-8. Printed text is converted to the printer's code page (GBK);
 * a character the code page cannot hold is refused (TK_OPOS_E_ILLEGAL, the reason names the character
 * and where it is), nothing of the call is printed. Data of TK_PTR_BCS_UQRCODE is encoded as UTF-8.
 * UnifiedPOS escape sequences ("\x1b|bC" bold, "\x1b|cA" centre, "\x1b|1B" a bitmap…) work in
 * printed text as the kit's service object documents them.
 *
 * Ownership. Strings returned by the library belong to the handle (or, for a NULL handle, to the
 * calling thread) and stay valid until the next call with that handle (or on that thread); copy them
 * to keep them. tk_version() returns a static string. Strings passed in are only read during the call.
 *
 * Threads. A handle belongs to the thread that opened it: make every call with it from that thread.
 * Different handles may be used on different threads at once. Status events are raised by the
 * service's own threads and queued for the opening thread; they reach the callback only inside
 * tk_*_dispatch_events() on that thread. tk_*_event_fd() is a descriptor (an eventfd) that is readable
 * while events wait, for programs with their own poll/select/epoll loop: when it is readable, call
 * tk_*_dispatch_events(). The descriptor belongs to the opening thread's event queue and is shared by
 * every handle opened on that thread (dispatching delivers the events of all of them); do not close it.
 *
 * Blocking. The calls are synchronous unless AsyncMode is set:
 *  - open: reads the OPOS store (milliseconds);
 *  - claim: waits up to timeout_ms for another program to release the device (TK_OPOS_FOREVER: for
 *    ever); 0 does not wait;
 *  - set_enabled(1): opens the port and asks the printer's status, up to the entry's time-outs
 *    (a few seconds for a printer that does not answer);
 *  - print_*, cut_paper, transaction_print(TK_PTR_TP_NORMAL): write to the printer and return when it
 *    has taken the bytes (with AsyncMode set: at once, State is TK_OPOS_S_BUSY until written);
 *  - tk_cashdrawer_wait_for_close: up to its time-out;
 *  - close: writes what is still queued, then gives the device up.
 * The property calls do not touch the printer and return at once.
 */
#ifndef TILLKIT_POS_H
#define TILLKIT_POS_H

#include <stddef.h>

#if defined(__GNUC__)
#define TK_API __attribute__((visibility("default")))
#else
#define TK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- ResultCode ---- */
#define TK_OPOS_SUCCESS 0
#define TK_OPOS_E_CLOSED 101
#define TK_OPOS_E_CLAIMED 102
#define TK_OPOS_E_NOTCLAIMED 103
#define TK_OPOS_E_NOSERVICE 104
#define TK_OPOS_E_DISABLED 105
#define TK_OPOS_E_ILLEGAL 106
#define TK_OPOS_E_NOHARDWARE 107
#define TK_OPOS_E_OFFLINE 108
#define TK_OPOS_E_NOEXIST 109
#define TK_OPOS_E_EXISTS 110
#define TK_OPOS_E_FAILURE 111
#define TK_OPOS_E_TIMEOUT 112
#define TK_OPOS_E_BUSY 113
#define TK_OPOS_E_EXTENDED 114

/* ---- ResultCodeExtended of the printer (with TK_OPOS_E_EXTENDED) ---- */
#define TK_OPOS_EPTR_COVER_OPEN 201
#define TK_OPOS_EPTR_REC_EMPTY 203
#define TK_OPOS_EPTR_TOOBIG 206
#define TK_OPOS_EPTR_BADFORMAT 207

/* ---- State ---- */
#define TK_OPOS_S_CLOSED 1
#define TK_OPOS_S_IDLE 2
#define TK_OPOS_S_BUSY 3
#define TK_OPOS_S_ERROR 4

/* ---- ClaimDevice / WaitForDrawerClose time-out that waits for ever ---- */
#define TK_OPOS_FOREVER (-1)

/* ---- StatusUpdateEvent values ---- */
#define TK_PTR_SUE_COVER_OPEN 11
#define TK_PTR_SUE_COVER_OK 12
#define TK_PTR_SUE_REC_EMPTY 24
#define TK_PTR_SUE_REC_NEAREMPTY 25
#define TK_PTR_SUE_REC_PAPEROK 26
#define TK_OPOS_SUE_POWER_ONLINE 2001
#define TK_OPOS_SUE_POWER_OFF 2002
#define TK_OPOS_SUE_POWER_OFFLINE 2003
#define TK_CASH_SUE_DRAWERCLOSED 0
#define TK_CASH_SUE_DRAWEROPEN 1

/* ---- Power reporting ---- */
#define TK_OPOS_PR_NONE 0
#define TK_OPOS_PR_STANDARD 1
#define TK_OPOS_PR_ADVANCED 2
#define TK_OPOS_PN_DISABLED 0
#define TK_OPOS_PN_ENABLED 1
#define TK_OPOS_PS_UNKNOWN 2000
#define TK_OPOS_PS_ONLINE 2001
#define TK_OPOS_PS_OFF 2002
#define TK_OPOS_PS_OFFLINE 2003

/* ---- Stations ---- */
#define TK_PTR_S_JOURNAL 1
#define TK_PTR_S_RECEIPT 2
#define TK_PTR_S_SLIP 4

/* ---- MapMode ---- */
#define TK_PTR_MM_DOTS 1
#define TK_PTR_MM_TWIPS 2
#define TK_PTR_MM_ENGLISH 3
#define TK_PTR_MM_METRIC 4

/* ---- TransactionPrint control ---- */
#define TK_PTR_TP_TRANSACTION 11
#define TK_PTR_TP_NORMAL 12

/* ---- CutPaper ---- */
#define TK_PTR_CP_FULLCUT 100

/* ---- Bitmap width and alignment ---- */
#define TK_PTR_BM_ASIS (-11)
#define TK_PTR_BM_LEFT (-1)
#define TK_PTR_BM_CENTER (-2)
#define TK_PTR_BM_RIGHT (-3)

/* ---- PrintBarCode alignment and text position ---- */
#define TK_PTR_BC_LEFT (-1)
#define TK_PTR_BC_CENTER (-2)
#define TK_PTR_BC_RIGHT (-3)
#define TK_PTR_BC_TEXT_NONE (-11)
#define TK_PTR_BC_TEXT_ABOVE (-12)
#define TK_PTR_BC_TEXT_BELOW (-13)

/* ---- PrintBarCode symbologies ---- */
#define TK_PTR_BCS_UPCA 101
#define TK_PTR_BCS_UPCE 102
#define TK_PTR_BCS_EAN8 103
#define TK_PTR_BCS_EAN13 104
#define TK_PTR_BCS_ITF 106
#define TK_PTR_BCS_CODABAR 107
#define TK_PTR_BCS_CODE39 108
#define TK_PTR_BCS_CODE93 109
#define TK_PTR_BCS_CODE128 110
#define TK_PTR_BCS_PDF417 201
#define TK_PTR_BCS_MAXICODE 202
#define TK_PTR_BCS_DATAMATRIX 203
#define TK_PTR_BCS_QRCODE 204
#define TK_PTR_BCS_UQRCODE 205
#define TK_PTR_BCS_AZTEC 206

/* The library's version, e.g. "1.1.0" (static storage). */
TK_API const char *tk_version(void);

/* ======================================= POSPrinter ======================================= */

typedef struct tk_posprinter tk_posprinter; /* opaque */

/* Called inside tk_posprinter_dispatch_events with a TK_PTR_SUE_* or TK_OPOS_SUE_POWER_* value. */
typedef void (*tk_status_callback)(void *user, int status);

/* Opens the POSPrinter LDN of the OPOS store. On success *out is a new handle (free it with
 * tk_posprinter_close); on failure *out is NULL and the reason is the thread's (see above). */
TK_API int tk_posprinter_open(const char *ldn, tk_posprinter **out);
/* Disables, releases and closes the device if needed and frees the handle (NULL is ignored). */
TK_API void tk_posprinter_close(tk_posprinter *printer);

TK_API int tk_posprinter_claim(tk_posprinter *printer, long timeout_ms);
TK_API int tk_posprinter_release(tk_posprinter *printer);
TK_API int tk_posprinter_set_enabled(tk_posprinter *printer, int enabled);

TK_API int tk_posprinter_print_normal(tk_posprinter *printer, int station, const char *text_utf8);
/* height and width in the MapMode's units (dots by default); alignment TK_PTR_BC_* or a position. */
TK_API int tk_posprinter_print_barcode(tk_posprinter *printer, int station, const char *data,
                                       int symbology, long height, long width, int alignment,
                                       int text_position);
/* A BMP file (1, 4, 8 or 24 bits), scaled to width (TK_PTR_BM_ASIS: as it is) and aligned. */
TK_API int tk_posprinter_print_bitmap(tk_posprinter *printer, int station, const char *path,
                                      long width, int alignment);
/* The same from the bytes of a BMP file in memory. */
TK_API int tk_posprinter_print_memory_bitmap(tk_posprinter *printer, int station, const void *bmp,
                                             size_t size, long width, int alignment);
TK_API int tk_posprinter_cut_paper(tk_posprinter *printer, int percentage);
TK_API int tk_posprinter_transaction_print(tk_posprinter *printer, int station, int control);
/* Drops output that AsyncMode queued and has not yet been written. */
TK_API int tk_posprinter_clear_output(tk_posprinter *printer);

/* Properties by their UnifiedPOS names: "State", "DeviceEnabled", "AsyncMode", "MapMode",
 * "RecLineChars", "RecLineSpacing", "RecLineHeight", "RecLineWidth", "RecLinesToPaper", "RecEmpty",
 * "RecNearEnd", "CoverOpen", "PowerState", "PowerNotify", "CapPowerReporting", "CapRecPresent",
 * "CapRecPapercut", "CapRecLeft90", "CapRecEmptySensor", "CapRecNearEndSensor", "CapCoverSensor",
 * "ResultCode", "ResultCodeExtended". BOOL properties read 1 or 0; names compare without case.
 * A successful read leaves the last call's outcome (result, extended code, reason) as it was. */
TK_API int tk_posprinter_get_long(tk_posprinter *printer, const char *property, long *value);
TK_API int tk_posprinter_set_long(tk_posprinter *printer, const char *property, long value);

/* ResultCodeExtended of the last call (0 unless it returned TK_OPOS_E_EXTENDED). */
TK_API int tk_posprinter_result_extended(tk_posprinter *printer);
/* Why the last call failed ("" after a success); owned by the handle, valid until its next call. */
TK_API const char *tk_posprinter_error_string(tk_posprinter *printer);

/* Sets (or with NULL removes) the status callback. */
TK_API int tk_posprinter_set_status_callback(tk_posprinter *printer, tk_status_callback callback,
                                             void *user);
/* The descriptor that is readable while events wait; -1 with a NULL handle. */
TK_API int tk_posprinter_event_fd(tk_posprinter *printer);
/* Delivers waiting events to the callbacks of this thread's handles; returns how many (never blocks),
 * or -1 with a NULL handle. */
TK_API int tk_posprinter_dispatch_events(tk_posprinter *printer);

/* ======================================= CashDrawer ======================================= */

typedef struct tk_cashdrawer tk_cashdrawer; /* opaque */

TK_API int tk_cashdrawer_open(const char *ldn, tk_cashdrawer **out);
TK_API void tk_cashdrawer_close(tk_cashdrawer *drawer);
TK_API int tk_cashdrawer_claim(tk_cashdrawer *drawer, long timeout_ms);
TK_API int tk_cashdrawer_release(tk_cashdrawer *drawer);
TK_API int tk_cashdrawer_set_enabled(tk_cashdrawer *drawer, int enabled);
/* Kicks the drawer open. */
TK_API int tk_cashdrawer_open_drawer(tk_cashdrawer *drawer);
/* *opened = 1 while the drawer is open (0 when the port cannot tell, see "CapStatus"). */
TK_API int tk_cashdrawer_drawer_opened(tk_cashdrawer *drawer, int *opened);
/* Waits up to timeout_ms (TK_OPOS_FOREVER: for ever) until the drawer is shut; TK_OPOS_E_TIMEOUT
 * when it was not. */
TK_API int tk_cashdrawer_wait_for_close(tk_cashdrawer *drawer, long timeout_ms);
/* "State", "DeviceEnabled", "Claimed", "CapStatus", "CapStatusMultiDrawerDetect", "DrawerOpened",
 * "ResultCode", "ResultCodeExtended". */
TK_API int tk_cashdrawer_get_long(tk_cashdrawer *drawer, const char *property, long *value);
TK_API int tk_cashdrawer_result_extended(tk_cashdrawer *drawer);
TK_API const char *tk_cashdrawer_error_string(tk_cashdrawer *drawer);
/* Status callback with TK_CASH_SUE_DRAWEROPEN / TK_CASH_SUE_DRAWERCLOSED. */
TK_API int tk_cashdrawer_set_status_callback(tk_cashdrawer *drawer, tk_status_callback callback,
                                             void *user);
TK_API int tk_cashdrawer_event_fd(tk_cashdrawer *drawer);
TK_API int tk_cashdrawer_dispatch_events(tk_cashdrawer *drawer);

#ifdef __cplusplus
}
#endif

#endif /* TILLKIT_POS_H */
