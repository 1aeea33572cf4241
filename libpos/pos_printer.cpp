// SPDX-License-Identifier: Apache-2.0
// tk_posprinter_*: the C face of the OPOS POSPrinter control.
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "libpos/control_handle.h"
#include "libpos/include/tillkit/pos.h"
#include "libpos/utf8_text.h"
#include "opos/control/dispatch_ids.h"
#include "opos/control/pos_printer_control.h"
#include "opos/opos_codes.h"

using tillkit::pos::ControlHandle;
using tillkit::pos::ThreadOutcome;

namespace {

namespace dispid = opos::dispid;

// Puts C functions in front of the OPOS printer control, with a tk_posprinter being a
// ControlHandle built on that control. A call checks its handle and arguments, turns text into
// UTF-16 and numbers into VARIANTs, and hands them to Call or Put, which record the outcome on the
// handle. Bitmaps from a path or from memory both end up as a descriptor that PrintPicture prints.
// Refusals for a NULL handle go to the calling thread's outcome, where the error functions find
// them when given NULL.
constexpr tillkit::pos::ControlIds kPrinterIds = {dispid::kOpen,
                                                  dispid::kClose,
                                                  dispid::kClaimDevice,
                                                  dispid::kReleaseDevice,
                                                  dispid::kDeviceEnabled,
                                                  dispid::kResultCode,
                                                  dispid::kResultCodeExtended,
                                                  dispid::kStatusUpdateEvent,
                                                  dispid::kErrorString};

// The stored-bitmap number the library prints pictures through: the last of the 20 SetBitmap keeps.
constexpr long kPictureSlot = 20;

struct PropertyName {
  const char* name;
  DISPID id;
};

// Serves both reading and setting. ResultCode and ResultCodeExtended are absent on purpose of
// lookup: reads answer them from the handle's outcome before the table is searched, and an attempt
// to set them is refused as an unknown property.
constexpr PropertyName kProperties[] = {
    {"State", dispid::kState},
    {"DeviceEnabled", dispid::kDeviceEnabled},
    {"AsyncMode", dispid::kAsyncMode},
    {"MapMode", dispid::kMapMode},
    {"RecLineChars", dispid::kRecLineChars},
    {"RecLineSpacing", dispid::kRecLineSpacing},
    {"RecLineHeight", dispid::kRecLineHeight},
    {"RecLineWidth", dispid::kRecLineWidth},
    {"RecLinesToPaper", dispid::kRecLinesToPaper},
    {"RecEmpty", dispid::kRecEmpty},
    {"RecNearEnd", dispid::kRecNearEnd},
    {"CoverOpen", dispid::kCoverOpen},
    {"PowerState", dispid::kPowerState},
    {"PowerNotify", dispid::kPowerNotify},
    {"CapPowerReporting", dispid::kCapPowerReporting},
    {"CapRecPresent", dispid::kCapRecPresent},
    {"CapRecPapercut", dispid::kCapRecPapercut},
    {"CapRecLeft90", dispid::kCapRecLeft90},
    {"CapRecEmptySensor", dispid::kCapRecEmptySensor},
    {"CapRecNearEndSensor", dispid::kCapRecNearEndSensor},
    {"CapCoverSensor", dispid::kCapCoverSensor},
};

// Compares without case, so "recempty" finds RecEmpty. The name must not be NULL, which callers
// check first, and the result points into the constant table or is nullptr.
const PropertyName* FindProperty(const char* name) {
  for (const auto& p : kProperties) {
    if (::strcasecmp(p.name, name) == 0) return &p;
  }
  return nullptr;
}

}  // namespace

// Stands outside the unnamed namespace because it completes the opaque struct that the C header
// declares. It adds no members, so deleting it runs the ControlHandle clean-up.
struct tk_posprinter : ControlHandle {
  tk_posprinter() : ControlHandle(std::make_unique<opos::PosPrinterControl>(), kPrinterIds) {}
};

namespace {

// Refuses a NULL handle (the thread keeps the reason).
#define TK_REQUIRE_HANDLE(h) \
  if (!(h))                  \
  return tillkit::pos::Refuse(ThreadOutcome(), opos::OPOS_E_ILLEGAL, "the printer handle is NULL")

// Text for the control: valid UTF-8 that the printer's code page holds, as UTF-16.
bool PrintableText(tk_posprinter* p, const char* text, const char* what, bool any_character,
                   std::u16string& out) {
  // On false the refusal is already recorded on the handle, so callers just return the code from
  // its outcome.
  if (!text) {
    p->Refuse(opos::OPOS_E_ILLEGAL, std::string(what) + " is NULL");
    return false;
  }
  std::string reason;
  // The code page is checked only once the UTF-8 has proved valid, and not at all when any
  // character may go.
  if (!tillkit::pos::Utf8ToUtf16(text, out, reason) ||
      (!any_character && !tillkit::pos::PrintableInGbk(text, reason))) {
    p->Refuse(opos::OPOS_E_ILLEGAL, std::string(what) + ": " + reason);
    return false;
  }
  return true;
}

VARIANT L(long v) { return VARIANT::Long(static_cast<LONG>(v)); }

// Prints the BMP file open on `fd` through the picture slot, which is emptied again afterwards.
int PrintPicture(tk_posprinter* p, int station, int fd, long width, int alignment) {
  // SetBitmap takes a file name, so the descriptor is given as one: 7 becomes "/proc/self/fd/7".
  // The name works only while the descriptor is open, so it is closed after the last use. This
  // function owns the descriptor and closes it whether or not the print succeeds.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Copying char by char is enough because the path is plain ASCII.
  std::u16string name(path.begin(), path.end());
  int code = p->Call(dispid::kSetBitmap,
                     {L(kPictureSlot), L(station), VARIANT::String(name), L(width), L(alignment)},
                     "SetBitmap");
  if (code == opos::OPOS_SUCCESS) {
    // With slot 20 this is ESC followed by "|20B", the escape sequence that prints the stored
    // bitmap.
    const std::string sequence = "\x1b|" + std::to_string(kPictureSlot) + "B";
    code = p->Call(dispid::kPrintNormal,
                   {L(station), VARIANT::String(std::u16string(sequence.begin(), sequence.end()))},
                   "PrintNormal");
    // Copied before the next call, which would overwrite the handle's outcome with its own.
    const tillkit::pos::Outcome printed = p->outcome();
    p->Call(dispid::kSetBitmap,
            {L(kPictureSlot), L(station), VARIANT::String(u""), L(width), L(alignment)},
            "SetBitmap");
    p->set_outcome(printed);  // emptying the slot is housekeeping: the print's outcome stands
  }
  ::close(fd);
  // Holds the SetBitmap code if storing the picture failed, otherwise the code of the print.
  return code;
}

}  // namespace

extern "C" {

const char* tk_version(void) { return TILLKIT_POS_VERSION; }

int tk_posprinter_open(const char* ldn, tk_posprinter** out) {
  // The handle type follows from out. The new handle remembers the current thread as the one that
  // may dispatch its events.
  return tillkit::pos::OpenHandle(ldn, out);
}

void tk_posprinter_close(tk_posprinter* printer) { tillkit::pos::CloseHandle(printer); }

int tk_posprinter_claim(tk_posprinter* printer, long timeout_ms) {
  TK_REQUIRE_HANDLE(printer);
  // The time-out is passed on unchanged, so TK_OPOS_FOREVER reaches the control as -1.
  return printer->Call(dispid::kClaimDevice, {L(timeout_ms)}, "ClaimDevice");
}

int tk_posprinter_release(tk_posprinter* printer) {
  TK_REQUIRE_HANDLE(printer);
  return printer->Call(dispid::kReleaseDevice, {}, "ReleaseDevice");
}

int tk_posprinter_set_enabled(tk_posprinter* printer, int enabled) {
  TK_REQUIRE_HANDLE(printer);
  // Any value other than 0 enables the device.
  return printer->Put(dispid::kDeviceEnabled, VARIANT::Bool(enabled ? TRUE : FALSE),
                      "DeviceEnabled");
}

int tk_posprinter_print_normal(tk_posprinter* printer, int station, const char* text_utf8) {
  TK_REQUIRE_HANDLE(printer);
  std::u16string text;
  // PrintableText has recorded the refusal, so its code is returned and the control is not called.
  if (!PrintableText(printer, text_utf8, "the text", false, text)) return printer->outcome().code;
  return printer->Call(dispid::kPrintNormal, {L(station), VARIANT::String(std::move(text))},
                       "PrintNormal");
}

int tk_posprinter_print_barcode(tk_posprinter* printer, int station, const char* data,
                                int symbology, long height, long width, int alignment,
                                int text_position) {
  TK_REQUIRE_HANDLE(printer);
  std::u16string text;
  // UQRCODE data is encoded as UTF-8: any character goes; all other data goes in the code page.
  if (!PrintableText(printer, data, "the barcode data", symbology == TK_PTR_BCS_UQRCODE, text)) {
    return printer->outcome().code;
  }
  return printer->Call(dispid::kPrintBarCode,
                       {L(station), VARIANT::String(std::move(text)), L(symbology), L(height),
                        L(width), L(alignment), L(text_position)},
                       "PrintBarCode");
}

int tk_posprinter_print_bitmap(tk_posprinter* printer, int station, const char* path, long width,
                               int alignment) {
  TK_REQUIRE_HANDLE(printer);
  if (!path) return printer->Refuse(opos::OPOS_E_ILLEGAL, "the bitmap's path is NULL");
  // O_CLOEXEC keeps the descriptor out of programs started by exec while the picture prints.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return printer->Refuse(opos::OPOS_E_NOEXIST, "cannot open the bitmap " + std::string(path) +
                                                     ": " + std::generic_category().message(errno));
  }
  // The descriptor passes to PrintPicture, which closes it.
  return PrintPicture(printer, station, fd, width, alignment);
}

int tk_posprinter_print_memory_bitmap(tk_posprinter* printer, int station, const void* bmp,
                                      size_t size, long width, int alignment) {
  TK_REQUIRE_HANDLE(printer);
  if (!bmp || size == 0)
    return printer->Refuse(opos::OPOS_E_ILLEGAL, "the bitmap's bytes are NULL or none");
  // The bytes go into an anonymous file in memory, so they can be printed by name like a file on
  // disk.
  const int fd = ::memfd_create("tillkit-pos-bitmap", MFD_CLOEXEC);
  if (fd < 0)
    return printer->Refuse(opos::OPOS_E_FAILURE, std::string("no room for the bitmap: ") +
                                                     std::generic_category().message(errno));
  const char* bytes = static_cast<const char*>(bmp);
  // A write may take fewer bytes than asked. If 60 of 100 are taken, done is 60 and the next write
  // offers the remaining 40.
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    // An interrupted write took nothing, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close may change errno before the message is made.
      const int error = errno;
      ::close(fd);
      return printer->Refuse(opos::OPOS_E_FAILURE, std::string("no room for the bitmap: ") +
                                                       std::generic_category().message(error));
    }
    done += static_cast<size_t>(n);
  }
  // No rewind is needed after the writes, since opening a file through /proc/self/fd on Linux
  // starts at its beginning.
  return PrintPicture(printer, station, fd, width, alignment);
}

int tk_posprinter_cut_paper(tk_posprinter* printer, int percentage) {
  TK_REQUIRE_HANDLE(printer);
  return printer->Call(dispid::kCutPaper, {L(percentage)}, "CutPaper");
}

int tk_posprinter_transaction_print(tk_posprinter* printer, int station, int control) {
  TK_REQUIRE_HANDLE(printer);
  return printer->Call(dispid::kTransactionPrint, {L(station), L(control)}, "TransactionPrint");
}

int tk_posprinter_clear_output(tk_posprinter* printer) {
  TK_REQUIRE_HANDLE(printer);
  return printer->Call(dispid::kClearOutput, {}, "ClearOutput");
}

// Answers the two result codes from the handle and looks up other names in the table. Successful
// reads record nothing, so a program can read properties after a failure and still ask for its
// reason. Refused reads do replace the outcome.
int tk_posprinter_get_long(tk_posprinter* printer, const char* property, long* value) {
  TK_REQUIRE_HANDLE(printer);
  if (!property) return printer->Refuse(opos::OPOS_E_ILLEGAL, "the property name is NULL");
  if (!value)
    return printer->Refuse(opos::OPOS_E_ILLEGAL,
                           "the place for the value of " + std::string(property) + " is NULL");
  // ResultCode and ResultCodeExtended are the handle's: they include what the library refused itself.
  if (::strcasecmp(property, "ResultCode") == 0) {
    *value = printer->outcome().code;
    // Success here means that the read worked. The value may itself be a failure, such as 106
    // after a refused call.
    return opos::OPOS_SUCCESS;
  }
  if (::strcasecmp(property, "ResultCodeExtended") == 0) {
    *value = printer->outcome().extended;
    return opos::OPOS_SUCCESS;
  }
  const PropertyName* p = FindProperty(property);
  if (!p)
    return printer->Refuse(opos::OPOS_E_ILLEGAL,
                           "the printer has no property \"" + std::string(property) + "\"");
  if (!printer->Get(p->id, *value))
    return printer->Refuse(opos::OPOS_E_FAILURE,
                           "the control did not give " + std::string(p->name));
  return opos::OPOS_SUCCESS;  // a read leaves the last call's outcome as it was
}

int tk_posprinter_set_long(tk_posprinter* printer, const char* property, long value) {
  TK_REQUIRE_HANDLE(printer);
  if (!property) return printer->Refuse(opos::OPOS_E_ILLEGAL, "the property name is NULL");
  const PropertyName* p = FindProperty(property);
  if (!p)
    return printer->Refuse(opos::OPOS_E_ILLEGAL,
                           "the printer has no property \"" + std::string(property) + "\"");
  // Names that can only be read are in the table too. The control turns those down, and Put
  // reports that they cannot be set.
  return printer->Put(p->id, L(value), p->name);
}

int tk_posprinter_result_extended(tk_posprinter* printer) {
  return printer ? printer->outcome().extended : ThreadOutcome().extended;
}

const char* tk_posprinter_error_string(tk_posprinter* printer) {
  // The pointer leads into the outcome's own string, so it is good only until that reason is
  // replaced.
  return printer ? printer->outcome().reason.c_str() : ThreadOutcome().reason.c_str();
}

int tk_posprinter_set_status_callback(tk_posprinter* printer, tk_status_callback callback,
                                      void* user) {
  TK_REQUIRE_HANDLE(printer);
  return printer->SetStatusCallback(callback, user);
}

int tk_posprinter_event_fd(tk_posprinter* printer) {
  // NULL gives -1 here without recording a reason.
  return printer ? printer->EventDescriptor() : -1;
}

int tk_posprinter_dispatch_events(tk_posprinter* printer) {
  // The usual NULL check would return TK_OPOS_E_ILLEGAL, and 106 would read as 106 delivered
  // events. The reason is therefore recorded by hand and -1 returned.
  if (!printer) {
    tillkit::pos::Refuse(ThreadOutcome(), opos::OPOS_E_ILLEGAL, "the printer handle is NULL");
    return -1;
  }
  return printer->DispatchEvents();
}

}  // extern "C"
