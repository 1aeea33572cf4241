// SPDX-License-Identifier: Apache-2.0
// Text as applications hand it to libtillkit-pos: any bytes to print_normal and print_barcode of an
// enabled printer whose port is /dev/null. Bad UTF-8 and characters the code page lacks must come
// back as a ResultCode with a reason, never as success, a crash or a hang; valid text goes through
// the control, the service and the ESC/POS composer like any receipt.
#include <stdlib.h>
#include <tillkit/pos.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "libpos/utf8_text.h"
#include "opos/testing/device_store.h"

namespace {
std::string g_prefix;
tk_posprinter* g_printer = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/pos_text_fuzzer.XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  g_prefix = pattern;
  ::setenv("TILLKIT_PREFIX", g_prefix.c_str(), 1);
  ::setenv("TILLKIT_WOW64", "0", 1);
  opos::testing::TestDevice device;
  device.ldn = "Fuzz";
  device.port = "LPT1";
  opos::testing::AddDevice(device);
  opos::testing::LinkPort("lpt1", "/dev/null");
  if (tk_posprinter_open("Fuzz", &g_printer) != TK_OPOS_SUCCESS ||
      tk_posprinter_claim(g_printer, 0) != TK_OPOS_SUCCESS ||
      tk_posprinter_set_enabled(g_printer, 1) != TK_OPOS_SUCCESS) {
    std::abort();
  }
  std::atexit([] {
    tk_posprinter_close(g_printer);
    std::filesystem::remove_all(g_prefix);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the call; the rest is the text, a C string as applications pass it.
  const int call = data[0] % 4;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  int code;
  switch (call) {
    case 0: code = tk_posprinter_print_normal(g_printer, TK_PTR_S_RECEIPT, text.c_str()); break;
    case 1:
      code =
          tk_posprinter_print_barcode(g_printer, TK_PTR_S_RECEIPT, text.c_str(), TK_PTR_BCS_QRCODE,
                                      100, 100, TK_PTR_BC_CENTER, TK_PTR_BC_TEXT_NONE);
      break;
    case 2:
      code =
          tk_posprinter_print_barcode(g_printer, TK_PTR_S_RECEIPT, text.c_str(), TK_PTR_BCS_UQRCODE,
                                      100, 100, TK_PTR_BC_CENTER, TK_PTR_BC_TEXT_NONE);
      break;
    default:
      code =
          tk_posprinter_print_barcode(g_printer, TK_PTR_S_RECEIPT, text.c_str(), TK_PTR_BCS_CODE128,
                                      50, 2, TK_PTR_BC_LEFT, TK_PTR_BC_TEXT_BELOW);
      break;
  }
  std::u16string wide;
  std::string reason;
  const bool utf8 = tillkit::pos::Utf8ToUtf16(text, wide, reason);
  if (!utf8 && code == TK_OPOS_SUCCESS) __builtin_trap();  // bad UTF-8 printed as something
  if (utf8 && tillkit::pos::Utf16ToUtf8(wide) != text) __builtin_trap();
  if (code != TK_OPOS_SUCCESS && tk_posprinter_error_string(g_printer)[0] == '\0') __builtin_trap();
  if (call == 0 && code == TK_OPOS_SUCCESS && !tillkit::pos::PrintableInGbk(text, reason))
    __builtin_trap();
  return 0;
}
