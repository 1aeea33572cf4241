/* SPDX-License-Identifier: Apache-2.0 */
/* A receipt with a QR code on the printer named by the first argument, then the cash drawer named by
 * the second (if given) kicked open.
 *
 *   cc receipt.c $(pkg-config --cflags --libs tillkit-pos) -o receipt
 *   ./receipt FrontDesk Drawer1
 */
#include <stdio.h>
#include <tillkit/pos.h>

/* Prints a receipt and then, if a second name is given, kicks a cash drawer open, using the C
   functions of the library. Each device goes through open, claim and enable before use and is
   closed before the program moves on. The first code other than success stops the work on a device
   and is reported with its reason, and the drawer is not tried when printing failed. */
static int fail(const char *what, int code, const char *reason) {
  fprintf(stderr, "receipt: %s: ResultCode %d: %s\n", what, code, reason);
  return 1;
}

static int print_receipt(tk_posprinter *p) {
  /* The bar after \x1b ends the hex escape, so letters such as the b of "bC" are not read as more
     hex digits. */
  static const char *const lines[] = {
      "\x1b|cA\x1b|bC\x1b|2CTillkit Café\n",
      "\x1b|cA12 Harbour Road\n",
      "\n",
      "Coffee                    2.50\n",
      "Croissant                 1.80\n",
      "Orange juice              3.20\n",
      "\x1b|bCTotal                     7.50\n",
      "\n",
  };
  int rc;
  /* One transaction: the receipt reaches the printer whole or not at all. */
  if ((rc = tk_posprinter_transaction_print(p, TK_PTR_S_RECEIPT, TK_PTR_TP_TRANSACTION)) !=
      TK_OPOS_SUCCESS)
    return rc;
  for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i)
    if ((rc = tk_posprinter_print_normal(p, TK_PTR_S_RECEIPT, lines[i])) != TK_OPOS_SUCCESS)
      return rc;
  if ((rc = tk_posprinter_print_barcode(p, TK_PTR_S_RECEIPT, "https://example.com/r/42",
                                        TK_PTR_BCS_QRCODE, 200, 200, TK_PTR_BC_CENTER,
                                        TK_PTR_BC_TEXT_NONE)) != TK_OPOS_SUCCESS)
    return rc;
  if ((rc = tk_posprinter_print_normal(p, TK_PTR_S_RECEIPT, "\n\x1b|cAThank you!\n")) !=
      TK_OPOS_SUCCESS)
    return rc;
  if ((rc = tk_posprinter_cut_paper(p, 90)) != TK_OPOS_SUCCESS) return rc;
  /* Ends the transaction and sends the receipt, so this code tells whether printing worked. */
  return tk_posprinter_transaction_print(p, TK_PTR_S_RECEIPT, TK_PTR_TP_NORMAL);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: receipt PRINTER [DRAWER]   (libtillkit-pos %s)\n", tk_version());
    return 2;
  }
  tk_posprinter *p;
  int rc = tk_posprinter_open(argv[1], &p);
  /* A failed open gives no handle, so the reason is read from the thread with NULL. */
  if (rc != TK_OPOS_SUCCESS) return fail("open", rc, tk_posprinter_error_string(NULL));
  /* The && chain stops at the first failure and leaves that call's code in rc. */
  if ((rc = tk_posprinter_claim(p, 1000)) == TK_OPOS_SUCCESS &&
      (rc = tk_posprinter_set_enabled(p, 1)) == TK_OPOS_SUCCESS) {
    /* Starts at 0 so that a failed read gives no warning. */
    long near_end = 0;
    tk_posprinter_get_long(p, "RecNearEnd", &near_end);
    if (near_end) fprintf(stderr, "receipt: the paper is running low\n");
    rc = print_receipt(p);
  }
  if (rc != TK_OPOS_SUCCESS) {
    /* The reason belongs to the handle, so it has to be printed before the close. */
    fail("print", rc, tk_posprinter_error_string(p));
    tk_posprinter_close(p);
    return 1;
  }
  tk_posprinter_close(p);

  if (argc > 2) {
    tk_cashdrawer *d;
    if ((rc = tk_cashdrawer_open(argv[2], &d)) != TK_OPOS_SUCCESS)
      return fail("drawer", rc, tk_cashdrawer_error_string(NULL));
    if ((rc = tk_cashdrawer_claim(d, 1000)) == TK_OPOS_SUCCESS &&
        (rc = tk_cashdrawer_set_enabled(d, 1)) == TK_OPOS_SUCCESS)
      rc = tk_cashdrawer_open_drawer(d);
    if (rc != TK_OPOS_SUCCESS) fail("drawer", rc, tk_cashdrawer_error_string(d));
    tk_cashdrawer_close(d);
    /* rc is a plain number and still holds after the handle is gone. */
    if (rc != TK_OPOS_SUCCESS) return 1;
  }
  puts("printed");
  return 0;
}
