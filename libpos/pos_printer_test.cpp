// SPDX-License-Identifier: Apache-2.0
// The C ABI of libtillkit-pos through the shared library, against `vprinter serve` with an entry
// made by `nerolf add`: the device life, what reaches the paper, the printer's faults as ResultCodes
// and events, and bad input answered with a ResultCode and a reason.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <tillkit/pos.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "opos/testing/vprinter_process.h"
#include "platform/testing/paths.h"
#include "platform/testing/temp_prefix.h"

namespace {

using opos::testing::Occurrences;
using opos::testing::VprinterProcess;

// Runs the nerolf tool through the shell with its output discarded and returns its exit code. On
// POSIX, system() gives a wait status with the exit code in the second byte: exit 1 comes back as
// 256, and 256 >> 8 is 1. The quotes keep a path with spaces in one word; the arguments are not
// quoted, so they must be plain words.
int NerolfAdd(const std::string& device_class, const std::string& ldn, const std::string& port) {
  const std::string command = "'" + tillkit::testing::DistDir() + "/nerolf' add " + device_class +
                              " " + ldn + " " + port + " >/dev/null 2>&1";
  return std::system(command.c_str()) >> 8;
}

// A BMP file of width x height pixels at 1 bit, black where (x + y) is even.
std::string CheckerBmp(int width, int height) {
  // Rows are padded to whole 32-bit words. A width of 16 gives (47 / 32) * 4 = 4 bytes, of which
  // the first two hold pixels.
  const int row = ((width + 31) / 32) * 4;
  // The pixels follow a 14-byte file header, a 40-byte info header and two 4-byte palette entries,
  // so they start at byte 62. At 16 x 8 the data takes 32 bytes and the file 94.
  const std::uint32_t data_size = row * height, offset = 14 + 40 + 8;
  std::string b;
  // Each value in `bytes` bytes, little-endian, as every field of the format is.
  const auto fields = [&](int bytes, auto... values) {
    for (const std::uint32_t v : {static_cast<std::uint32_t>(values)...})
      for (int i = 0; i < bytes; ++i) b += char(v >> (8 * i) & 0xFF);
  };
  b += "BM";
  fields(4, offset + data_size, 0, offset);
  // A positive height means the rows are stored from the bottom up, so y below counts from the
  // lowest row.
  fields(4, 40, width, height);
  fields(2, 1, 1);
  fields(4, 0, data_size, 2835, 2835, 2, 0);
  fields(4, 0x00000000, 0x00FFFFFF);  // palette: 0 black, 1 white
  for (int y = 0; y < height; ++y) {
    std::string bits(row, '\0');
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit of its byte, and a set bit picks palette entry 1,
      // white. Row 0 becomes 0x55 0x55 and row 1 becomes 0xAA 0xAA.
      if ((x + y) % 2) bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
    }
    b += bits;
  }
  return b;
}

// Status callback: `user` must be the std::vector<int> given at registration, and it must live as
// long as events can still be dispatched to it.
void Collect(void* user, int status) { static_cast<std::vector<int>*>(user)->push_back(status); }

// Waits on the handle's descriptor and dispatches until `status` was delivered (10 s at most).
bool EventArrives(tk_posprinter* p, const std::vector<int>& seen, int status) {
  for (int i = 0; i < 200; ++i) {
    // Looks before it waits, so a status delivered by an earlier dispatch counts at once. For the
    // same reason a test can only wait for a status that has not occurred before in `seen`.
    for (int s : seen)
      if (s == status) return true;
    pollfd fd{tk_posprinter_event_fd(p), POLLIN, 0};
    // Runs the callback on this thread, which is what appends to `seen`; the next round then finds
    // the new entry.
    if (::poll(&fd, 1, 50) > 0) tk_posprinter_dispatch_events(p);
  }
  return false;
}

// Gives each test its own printer process, page directory and "Till" entry. The handle starts out
// null, and a test calls Ready() when it needs a working device.
class PosPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer_.started());
    ASSERT_EQ(NerolfAdd("posprinter", "Till", "127.0.0.1"), 0);
  }
  void TearDown() override {
    // Also runs when an assertion ended the test early. p_ is then either an open handle or null,
    // and closing null is accepted.
    tk_posprinter_close(p_);
    ::unsetenv("TILLKIT_NETPORT");
  }
  // Opens, claims and enables "Till" into p_.
  void Ready() {
    // Opening yields no handle when it fails, so the reason is read with nullptr, from the thread.
    // The later steps have a handle and read theirs from it.
    ASSERT_EQ(tk_posprinter_open("Till", &p_), TK_OPOS_SUCCESS)
        << tk_posprinter_error_string(nullptr);
    ASSERT_EQ(tk_posprinter_claim(p_, 1000), TK_OPOS_SUCCESS) << tk_posprinter_error_string(p_);
    ASSERT_EQ(tk_posprinter_set_enabled(p_, 1), TK_OPOS_SUCCESS) << tk_posprinter_error_string(p_);
  }
  // Everything printed so far. The printer writes a job's pages when its connection ends, and drops
  // a connection it has not begun to read when it stops: the first page is awaited (10 s at most).
  std::string Printed() {
    // Closing ends the connection, which makes the printer write its pages. p_ is cleared so that
    // TearDown does not close the handle again. Since the printer is stopped as well, this must be
    // a test's last use of either.
    tk_posprinter_close(p_);
    p_ = nullptr;
    for (int i = 0; i < 200 && !HasPage(); ++i) ::usleep(50000);
    printer_.Stop();
    return printer_.PrintedBytes();
  }

  bool HasPage() const {
    for (const auto& e : std::filesystem::directory_iterator(prefix_.dir() + "/pages")) {
      if (e.path().extension() == ".png") return true;
    }
    return false;
  }

  // Declared before printer_, whose initializer uses its directory. Members are destroyed in
  // reverse, so the printer goes before the directory object it writes under.
  tillkit::testing::TempPrefix prefix_;
  VprinterProcess printer_{tillkit::testing::DistDir() + "/vprinter", prefix_.dir() + "/pages"};
  tk_posprinter* p_ = nullptr;
};

TEST_F(PosPrinter, PrintsTextBarcodesPicturesAndCuts) {
  Ready();
  EXPECT_EQ(tk_posprinter_print_normal(p_, TK_PTR_S_RECEIPT, "Café au lait   2.50\n"),
            TK_OPOS_SUCCESS)
      << tk_posprinter_error_string(p_);
  // A successful call leaves an empty reason, so text here means that the latest call failed.
  EXPECT_STREQ(tk_posprinter_error_string(p_), "");
  EXPECT_EQ(tk_posprinter_print_barcode(p_, TK_PTR_S_RECEIPT, "https://example.com/r/42",
                                        TK_PTR_BCS_QRCODE, 200, 200, TK_PTR_BC_CENTER,
                                        TK_PTR_BC_TEXT_NONE),
            TK_OPOS_SUCCESS)
      << tk_posprinter_error_string(p_);
  // UTF-8 QR data keeps characters the code page lacks.
  EXPECT_EQ(tk_posprinter_print_barcode(p_, TK_PTR_S_RECEIPT, "☕ 2.50 €", TK_PTR_BCS_UQRCODE, 200,
                                        200, TK_PTR_BC_CENTER, TK_PTR_BC_TEXT_NONE),
            TK_OPOS_SUCCESS)
      << tk_posprinter_error_string(p_);
  const std::string bmp = CheckerBmp(16, 8);
  EXPECT_EQ(tk_posprinter_print_memory_bitmap(p_, TK_PTR_S_RECEIPT, bmp.data(), bmp.size(),
                                              TK_PTR_BM_ASIS, TK_PTR_BM_CENTER),
            TK_OPOS_SUCCESS)
      << tk_posprinter_error_string(p_);
  // The same picture again, now read from a path, so both ways of handing in a bitmap are covered.
  const std::string file = prefix_.dir() + "/checker.bmp";
  tillkit::testing::WriteFile(file, bmp);
  EXPECT_EQ(tk_posprinter_print_bitmap(p_, TK_PTR_S_RECEIPT, file.c_str(), TK_PTR_BM_ASIS,
                                       TK_PTR_BM_LEFT),
            TK_OPOS_SUCCESS)
      << tk_posprinter_error_string(p_);
  EXPECT_EQ(tk_posprinter_cut_paper(p_, 90), TK_OPOS_SUCCESS) << tk_posprinter_error_string(p_);

  const std::string bytes = Printed();
  EXPECT_EQ(Occurrences(bytes, "Caf\x1c&\xA8\xA6\x1c. au lait   2.50"), 1)
      << "é in GBK (double-byte mode), once";
  // The link is found as plain bytes, so the QR code goes out as data and not as a drawn picture.
  EXPECT_EQ(Occurrences(bytes, "https://example.com/r/42"), 1);
  EXPECT_EQ(Occurrences(bytes, "\xE2\x98\x95 2.50 \xE2\x82\xAC"), 1) << "UQRCODE data as UTF-8";
  // One picture came from memory and one from the file; the two QR codes must not add to this
  // count.
  EXPECT_EQ(Occurrences(bytes, "\x1dv0"), 2) << "both pictures as raster images";
  EXPECT_EQ(Occurrences(bytes, "\x1b|20B"), 0) << "the picture's sequence is the library's own";
}

TEST_F(PosPrinter, ReleaseLetsAnotherHandleClaim) {
  Ready();
  tk_posprinter* other = nullptr;
  // Opening does not exclude other handles, claiming does: both handles are open on "Till", but
  // only one can hold the claim.
  ASSERT_EQ(tk_posprinter_open("Till", &other), TK_OPOS_SUCCESS);
  // A timeout of 0 asks for the claim without waiting, so the refusal comes while p_ still holds
  // the device.
  EXPECT_NE(tk_posprinter_claim(other, 0), TK_OPOS_SUCCESS);
  EXPECT_NE(std::string(tk_posprinter_error_string(other)), "");
  EXPECT_EQ(tk_posprinter_set_enabled(p_, 0), TK_OPOS_SUCCESS);
  EXPECT_EQ(tk_posprinter_release(p_), TK_OPOS_SUCCESS) << tk_posprinter_error_string(p_);
  EXPECT_EQ(tk_posprinter_print_normal(p_, TK_PTR_S_RECEIPT, "x\n"), TK_OPOS_E_NOTCLAIMED);
  EXPECT_EQ(tk_posprinter_claim(other, 0), TK_OPOS_SUCCESS) << tk_posprinter_error_string(other);
  tk_posprinter_close(other);
}

TEST_F(PosPrinter, TextThePrinterCannotPrintIsRefusedWhole) {
  Ready();
  struct Case {
    const char* text;
    const char* reason_part;
  };
  // "Tea " fills bytes 0 to 3, so each malformed sequence starts at byte 4. The reason names the
  // start of the sequence, even where a later byte is what makes it invalid.
  const Case cases[] = {
      {"Tea \xE2\x98\x95 1.20\n", "U+2615"},             // a character GBK lacks
      {"Tea \x80 1.20\n", "not UTF-8: byte 4"},          // a stray continuation byte
      {"Tea \xC3", "not UTF-8: byte 4"},                 // cut off at the end
      {"Tea \xC0\xAF 1.20\n", "not UTF-8: byte 4"},      // an overlong '/'
      {"Tea \xED\xA0\x80 1.20\n", "not UTF-8: byte 4"},  // a surrogate
      {"Tea \xF4\x90\x80\x80\n", "not UTF-8: byte 4"},   // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tk_posprinter_print_normal(p_, TK_PTR_S_RECEIPT, c.text), TK_OPOS_E_ILLEGAL)
        << c.text;
    EXPECT_NE(std::string(tk_posprinter_error_string(p_)).find(c.reason_part), std::string::npos)
        << c.text << ": " << tk_posprinter_error_string(p_);
    // The refusal must also be readable as a property: the read itself succeeds, while the value
    // is still the code of the refused print.
    long code = 0;
    EXPECT_EQ(tk_posprinter_get_long(p_, "ResultCode", &code), TK_OPOS_SUCCESS);
    EXPECT_EQ(code, TK_OPOS_E_ILLEGAL);
  }
  // The same character is accepted as UQRCODE data in the first test; plain QRCODE data has to fit
  // the code page.
  EXPECT_EQ(tk_posprinter_print_barcode(p_, TK_PTR_S_RECEIPT, "\xE2\x98\x95", TK_PTR_BCS_QRCODE,
                                        200, 200, TK_PTR_BC_CENTER, TK_PTR_BC_TEXT_NONE),
            TK_OPOS_E_ILLEGAL);
  // Shows that the handle still works after the refusals, and gives Printed() a page to wait for.
  EXPECT_EQ(tk_posprinter_print_normal(p_, TK_PTR_S_RECEIPT, "after\n"), TK_OPOS_SUCCESS);
  EXPECT_EQ(Occurrences(Printed(), "Tea"), 0)
      << "nothing of a refused call reaches the paper, no '?'";
}

TEST_F(PosPrinter, BadHandlesNamesAndPropertiesGiveAReason) {
  tk_posprinter* none = nullptr;
  EXPECT_EQ(tk_posprinter_open("NoSuchTill", &none), TK_OPOS_E_NOEXIST);
  // A failed open must leave the caller's pointer null, so closing it afterwards does no harm.
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(std::string(tk_posprinter_error_string(nullptr)).find("NoSuchTill"), std::string::npos)
      << tk_posprinter_error_string(nullptr);
  EXPECT_EQ(tk_posprinter_open(nullptr, &none), TK_OPOS_E_ILLEGAL);
  EXPECT_EQ(tk_posprinter_open("Till", nullptr), TK_OPOS_E_ILLEGAL);
  // The byte 0xFF occurs nowhere in UTF-8, so the name is refused as bad input rather than looked
  // up and not found.
  EXPECT_EQ(tk_posprinter_open("Ti\xFFll", &none), TK_OPOS_E_ILLEGAL);

  // Every call with a NULL handle: a ResultCode and the thread's reason.
  long value = 0;
  // The calls run in order while the array is built, before a single result is checked.
  const int null_calls[] = {
      tk_posprinter_claim(nullptr, 0),
      tk_posprinter_release(nullptr),
      tk_posprinter_set_enabled(nullptr, 1),
      tk_posprinter_print_normal(nullptr, TK_PTR_S_RECEIPT, "x"),
      tk_posprinter_print_barcode(nullptr, TK_PTR_S_RECEIPT, "1", TK_PTR_BCS_CODE128, 50, 2, 0, 0),
      tk_posprinter_print_bitmap(nullptr, TK_PTR_S_RECEIPT, "/x.bmp", TK_PTR_BM_ASIS, 0),
      tk_posprinter_print_memory_bitmap(nullptr, TK_PTR_S_RECEIPT, "BM", 2, TK_PTR_BM_ASIS, 0),
      tk_posprinter_cut_paper(nullptr, 100),
      tk_posprinter_transaction_print(nullptr, TK_PTR_S_RECEIPT, TK_PTR_TP_NORMAL),
      tk_posprinter_get_long(nullptr, "State", &value),
      tk_posprinter_set_long(nullptr, "MapMode", 1),
      tk_posprinter_set_status_callback(nullptr, nullptr, nullptr),
  };
  for (int code : null_calls) EXPECT_EQ(code, TK_OPOS_E_ILLEGAL);
  EXPECT_STREQ(tk_posprinter_error_string(nullptr), "the printer handle is NULL");
  // These two return no ResultCode, so -1 is their sign of failure.
  EXPECT_EQ(tk_posprinter_event_fd(nullptr), -1);
  EXPECT_EQ(tk_posprinter_dispatch_events(nullptr), -1);
  tk_posprinter_close(nullptr);

  Ready();
  struct Case {
    int code;
    int expected;
  };
  // All calls are made here, in order, and compared afterwards. The invalid picture must stay
  // last, because the extended code and the reason read below the loop belong to the latest call.
  const Case cases[] = {
      {tk_posprinter_get_long(p_, "NoSuchProperty", &value), TK_OPOS_E_ILLEGAL},
      {tk_posprinter_get_long(p_, nullptr, &value), TK_OPOS_E_ILLEGAL},
      {tk_posprinter_get_long(p_, "State", nullptr), TK_OPOS_E_ILLEGAL},
      {tk_posprinter_set_long(p_, "State", 2), TK_OPOS_E_ILLEGAL},
      {tk_posprinter_set_long(p_, "NoSuchProperty", 2), TK_OPOS_E_ILLEGAL},
      {tk_posprinter_print_normal(p_, TK_PTR_S_RECEIPT, nullptr), TK_OPOS_E_ILLEGAL},
      {tk_posprinter_print_normal(p_, TK_PTR_S_SLIP, "x\n"), TK_OPOS_E_ILLEGAL},
      {tk_posprinter_print_barcode(p_, TK_PTR_S_RECEIPT, nullptr, TK_PTR_BCS_QRCODE, 1, 1, 0, 0),
       TK_OPOS_E_ILLEGAL},
      {tk_posprinter_print_bitmap(p_, TK_PTR_S_RECEIPT, nullptr, TK_PTR_BM_ASIS, 0),
       TK_OPOS_E_ILLEGAL},
      {tk_posprinter_print_bitmap(p_, TK_PTR_S_RECEIPT, "/no/such.bmp", TK_PTR_BM_ASIS, 0),
       TK_OPOS_E_NOEXIST},
      {tk_posprinter_print_memory_bitmap(p_, TK_PTR_S_RECEIPT, nullptr, 10, TK_PTR_BM_ASIS, 0),
       TK_OPOS_E_ILLEGAL},
      {tk_posprinter_print_memory_bitmap(p_, TK_PTR_S_RECEIPT, "not a picture", 13, TK_PTR_BM_ASIS,
                                         0),
       TK_OPOS_E_EXTENDED},
  };
  // The index in the message is the position in the table: 9 is the missing file, 11 the data that
  // is no picture.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].code, cases[i].expected) << "case " << i;
  EXPECT_EQ(tk_posprinter_result_extended(p_), TK_OPOS_EPTR_BADFORMAT)
      << tk_posprinter_error_string(p_);
  EXPECT_NE(std::string(tk_posprinter_error_string(p_)), "");
}

TEST_F(PosPrinter, PropertiesByName) {
  Ready();
  // Starts at a value that neither read below expects, so a read that succeeds without storing
  // anything is noticed.
  long value = -1;
  EXPECT_EQ(tk_posprinter_get_long(p_, "State", &value), TK_OPOS_SUCCESS);
  EXPECT_EQ(value, TK_OPOS_S_IDLE);
  EXPECT_EQ(tk_posprinter_get_long(p_, "DeviceEnabled", &value), TK_OPOS_SUCCESS);
  EXPECT_EQ(value, 1) << "a BOOL reads 1";
  EXPECT_EQ(tk_posprinter_set_long(p_, "MapMode", TK_PTR_MM_METRIC), TK_OPOS_SUCCESS);
  EXPECT_EQ(tk_posprinter_get_long(p_, "mapmode", &value), TK_OPOS_SUCCESS)
      << "names compare without case";
  EXPECT_EQ(value, TK_PTR_MM_METRIC);
  EXPECT_EQ(tk_posprinter_set_long(p_, "MapMode", 99), TK_OPOS_E_ILLEGAL)
      << "the service's own refusal";
  EXPECT_NE(std::string(tk_posprinter_error_string(p_)), "");
}

TEST_F(PosPrinter, PaperOutIsAResultCodeAndAnEvent) {
  Ready();
  std::vector<int> seen;
  // Registered before the paper runs out, so that the status change finds a callback.
  ASSERT_EQ(tk_posprinter_set_status_callback(p_, Collect, &seen), TK_OPOS_SUCCESS);
  EXPECT_EQ(tk_posprinter_event_fd(p_) >= 0, true);
  ASSERT_EQ(printer_.Command("paper out"), "ok paper out");
  // One fault is reported twice: at once as the result of this call, and later as an event through
  // the callback.
  EXPECT_EQ(tk_posprinter_print_normal(p_, TK_PTR_S_RECEIPT, "lost?\n"), TK_OPOS_E_EXTENDED);
  EXPECT_EQ(tk_posprinter_result_extended(p_), TK_OPOS_EPTR_REC_EMPTY);
  EXPECT_NE(std::string(tk_posprinter_error_string(p_)), "");
  EXPECT_TRUE(EventArrives(p_, seen, TK_PTR_SUE_REC_EMPTY));
  long empty = 0;
  EXPECT_EQ(tk_posprinter_get_long(p_, "RecEmpty", &empty), TK_OPOS_SUCCESS);
  EXPECT_EQ(empty, 1);

  printer_.Command("paper ok");
  // Waits for the printer's recovery to be reported before printing again; otherwise the print
  // could still meet the paper-out state.
  EXPECT_TRUE(EventArrives(p_, seen, TK_PTR_SUE_REC_PAPEROK));
  EXPECT_EQ(tk_posprinter_print_normal(p_, TK_PTR_S_RECEIPT, "after\n"), TK_OPOS_SUCCESS)
      << tk_posprinter_error_string(p_);
  // Without a callback the events are still dispatched, to no one.
  ASSERT_EQ(tk_posprinter_set_status_callback(p_, nullptr, nullptr), TK_OPOS_SUCCESS);
  // Only Collect adds to `seen`, so an unchanged size shows that it was not called again.
  const std::size_t before = seen.size();
  printer_.Command("paper out");
  printer_.Command("paper ok");
  tk_posprinter_dispatch_events(p_);
  EXPECT_EQ(seen.size(), before);
  const std::string bytes = Printed();
  // The refused line is dropped, not kept and printed once there is paper again.
  EXPECT_EQ(Occurrences(bytes, "lost?"), 0);
  EXPECT_EQ(Occurrences(bytes, "after"), 1);
}

TEST_F(PosPrinter, EventsAreDispatchedOnTheOpeningThreadOnly) {
  Ready();
  std::vector<int> seen;
  ASSERT_EQ(tk_posprinter_set_status_callback(p_, Collect, &seen), TK_OPOS_SUCCESS);
  ASSERT_EQ(printer_.Command("cover open"), "ok cover open");
  // Wait until the event is queued for this thread, then try to take it from another one.
  pollfd fd{tk_posprinter_event_fd(p_), POLLIN, 0};
  // Polls without dispatching, so the event stays queued. The loop goes on only while poll times
  // out, for at most 200 x 50 ms.
  for (int i = 0; i < 200 && ::poll(&fd, 1, 50) == 0; ++i) {
  }
  int elsewhere = 0;
  // Joined at once, so `elsewhere` and `seen` are read only after the other thread has finished.
  // `elsewhere` starts at 0, so the -1 must come from the call.
  std::thread([&] { elsewhere = tk_posprinter_dispatch_events(p_); }).join();
  EXPECT_EQ(elsewhere, -1);
  EXPECT_TRUE(seen.empty()) << "no callback ran on the other thread";
  // The refused dispatch must not have consumed the event: the opening thread still receives it.
  EXPECT_TRUE(EventArrives(p_, seen, TK_PTR_SUE_COVER_OPEN));
  printer_.Command("cover closed");
}

// Needs neither printer nor handle, hence a plain TEST without the fixture.
TEST(PosLibrary, VersionIsThePackages) { EXPECT_STREQ(tk_version(), TILLKIT_POS_TEST_VERSION); }

}  // namespace
