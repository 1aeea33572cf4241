/* SPDX-License-Identifier: Apache-2.0 */
/* One whole receipt as a C application prints it with libtillkit-pos, for bench/pos_library_bench.sh:
 * open, claim, enable, 40 item lines, a QR code, a cut, close. Usage: pos_receipt40 LDN */
#include <stdio.h>
#include <tillkit/pos.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  tk_posprinter *p;
  int rc = tk_posprinter_open(argv[1], &p);
  if (rc != TK_OPOS_SUCCESS) {
    fprintf(stderr, "open: %d %s\n", rc, tk_posprinter_error_string(NULL));
    return 1;
  }
  if ((rc = tk_posprinter_claim(p, 1000)) == TK_OPOS_SUCCESS) rc = tk_posprinter_set_enabled(p, 1);
  for (int i = 1; i <= 40 && rc == TK_OPOS_SUCCESS; ++i) {
    char line[64];
    snprintf(line, sizeof line, "Item %02d                          %2d.%02d\n", i, i % 10,
             i * 7 % 100);
    rc = tk_posprinter_print_normal(p, TK_PTR_S_RECEIPT, line);
  }
  if (rc == TK_OPOS_SUCCESS)
    rc = tk_posprinter_print_barcode(p, TK_PTR_S_RECEIPT, "https://example.com/r/42",
                                     TK_PTR_BCS_QRCODE, 200, 200, TK_PTR_BC_CENTER,
                                     TK_PTR_BC_TEXT_NONE);
  if (rc == TK_OPOS_SUCCESS) rc = tk_posprinter_cut_paper(p, 90);
  if (rc != TK_OPOS_SUCCESS) fprintf(stderr, "print: %d %s\n", rc, tk_posprinter_error_string(p));
  tk_posprinter_close(p);
  return rc == TK_OPOS_SUCCESS ? 0 : 1;
}
