// SPDX-License-Identifier: Apache-2.0
#include "platform/spooler/cups/device_uri.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/devices/usb_port_numbers.h"
#include "platform/dos_devices.h"
#include "platform/devices/usb_printers.h"
#include "platform/registry.h"
#include "platform/spooler/spooler_backend.h"

namespace tillkit::spooler::cups {
namespace {

// Turns a port name into the device URI for a CUPS queue. DeviceUriForPort sends USB port names to
// UsbUri, which finds the attached printer by number, reads its device ID, asks the scheduler for
// its USB devices and lets MatchUsbDevice pick one. Other ports are resolved to a real path, and
// the kind of that path decides between a file:, parallel: or serial: URI, the last built by
// SerialUri from registry settings. The functions share no state; a URI or text is passed from
// step to step, and failures return an error code with a note.
constexpr const char* kPortsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
// Sent as the timeout of each listing request; UsbUri may make two of them for one port.
constexpr int kDeviceListSeconds = 10;

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The cast to unsigned char matters: toupper is undefined for a negative char, which a byte above
// 127 can be.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Text of blanks only must return early, since substr would throw with begin at npos.
std::string Trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The keys of an IEEE 1284 device ID ("MFG:Acme;MDL:TP80;"), upper case.
std::map<std::string, std::string> DeviceIdKeys(const std::string& id) {
  std::map<std::string, std::string> keys;
  std::istringstream in(id);
  std::string field;
  while (std::getline(in, field, ';')) {
    // Splitting at the first colon keeps later colons in the value. A field without a colon is
    // skipped, and when a key comes twice the last value stays.
    const std::size_t colon = field.find(':');
    if (colon != std::string::npos)
      keys[Upper(Trim(field.substr(0, colon)))] = Trim(field.substr(colon + 1));
  }
  return keys;
}

// The order of names is their precedence, and a key with an empty value is passed over: with
// "MFG:;MANUFACTURER:Acme" the answer is Acme. The names must be upper case, as DeviceIdKeys
// stores them.
std::string FirstOf(const std::map<std::string, std::string>& keys,
                    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const auto it = keys.find(name); it != keys.end() && !it->second.empty()) return it->second;
  }
  return {};
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a % with two hex digits after it is decoded, so "A%20B" becomes "A B" while "50%" and
    // "%4" stay as they are. The digit checks also keep stoi from throwing.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The serial= of a usb:// URI's query, or empty.
std::string UriSerial(const std::string& uri) {
  const std::size_t query = uri.find('?');
  if (query == std::string::npos) return {};
  std::istringstream in(uri.substr(query + 1));
  std::string part;
  // The query is split at & before decoding, so an encoded %26 stays part of the serial:
  // "?interface=1&serial=A%26B" gives "A&B".
  while (std::getline(in, part, '&')) {
    if (part.rfind("serial=", 0) == 0) return PercentDecoded(part.substr(7));
  }
  return {};
}

// A file that cannot be opened gives empty text, and the newline at the end of an attribute is
// trimmed. With an empty device ID, MatchUsbDevice finds nothing, so UsbUri ends with its note
// about the listing.
std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return Trim(text.str());
}

DWORD ListUsbDevices(Connection& connection, std::vector<ListedDevice>& devices) {
  ipp_t* request = NewRequest(IPP_OP_CUPS_GET_DEVICES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "include-schemes", nullptr, "usb");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "timeout", kDeviceListSeconds);
  Ipp answer;
  if (DWORD error = connection.Send(request, "/", "listing USB printers", &answer);
      error != ERROR_SUCCESS) {
    return error;
  }
  ListedDevice device;
  // A group without a device-uri, such as the operation attributes at the start of the answer, is
  // dropped here. Resetting the device keeps one group's ID from leaking into the next.
  auto flush = [&] {
    if (!device.uri.empty()) devices.push_back(device);
    device = {};
  };
  for (ipp_attribute_t* attr = ippFirstAttribute(answer.get()); attr;
       attr = ippNextAttribute(answer.get())) {
    const char* name = ippGetName(attr);
    if (!name) {
      flush();  // the end of one device's group
      continue;
    }
    if (!std::strcmp(name, "device-uri")) device.uri = ippGetString(attr, 0, nullptr);
    if (!std::strcmp(name, "device-id")) device.device_id = ippGetString(attr, 0, nullptr);
  }
  // No separator follows the last group, so its device has to be stored here.
  flush();
  return ERROR_SUCCESS;
}

// Sets uri only on success. The port number identifies the printer on the kernel's side, and the
// device ID and serial number then carry that identity over to the CUPS listing.
DWORD UsbUri(Connection& connection, const std::string& port, unsigned number, std::string& uri) {
  std::optional<devices::UsbPrinter> printer;
  for (const devices::UsbPrinter& p : devices::ScanUsbPrinters()) {
    if (devices::UsbPortNumberOf(p) == number) printer = p;
  }
  if (!printer) {
    return Note(ERROR_UNKNOWN_PORT,
                "No USB printer that holds port " + port +
                    " is attached now (while CUPS prints on a USB printer, its usb backend "
                    "takes the printer from usblp, and the kit cannot see it).");
  }
  const std::string device_id = ReadAttribute(printer->interface_dir + "/ieee1284_id");
  // cups-deviced may drop the last lines of a backend that ends at once: a printer missing from the
  // list is looked for once more.
  std::optional<std::string> match;
  // Only a listing without a match is repeated; an error from the request returns at once.
  for (int attempt = 0; attempt < 2 && !match; ++attempt) {
    std::vector<ListedDevice> listed;
    if (DWORD error = ListUsbDevices(connection, listed); error != ERROR_SUCCESS) {
      if (error != ERROR_NOT_SUPPORTED) return error;  // not allowed, or no scheduler: said already
      return NoteFailure(
          error,
          TakeFailureNote(error) +
              " CUPS finds USB printers with cups-deviced and its usb backend (Debian package cups).");
    }
    match = MatchUsbDevice(device_id, printer->serial, listed);
  }
  if (!match) {
    return Note(ERROR_UNKNOWN_PORT,
                "CUPS lists no USB printer that is the printer on " + port + " (" +
                    printer->DeviceNode() + ", device ID \"" + device_id +
                    "\"); CUPS needs its usb backend (Debian package cups) to print on it.");
  }
  uri = *match;
  return ERROR_SUCCESS;
}

// Every failure to read the value falls back to "9600,n,8,1": a missing key, a missing value, a
// type other than REG_SZ or text too long for the buffer. Text that was read is returned
// unchecked, and SerialUri judges it.
std::string PortSettings(int number) {
  HKEY key = nullptr;
  std::string value = "9600,n,8,1";
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return value;
  char data[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte ends the text even when the
  // stored value has no terminator.
  DWORD size = sizeof data - 1, type = 0;
  const std::string name = "COM" + std::to_string(number) + ":";
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    value = data;
  }
  RegCloseKey(key);
  return value;
}

// stat follows links, and a path that cannot be examined counts as no device.
bool IsDeviceNode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

bool IsFileOrFifo(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
}

// An LPTn: port that no dosdevices entry names: what it opens is the machine's default parallel
// port device.
bool IsLptWithoutEntry(const std::string& port, const std::string& opened) {
  return ::strncasecmp(port.c_str(), "LPT", 3) == 0 && opened.rfind(DosDevicesDir() + "/", 0) != 0;
}

}  // namespace

std::optional<std::string> MatchUsbDevice(const std::string& device_id, const std::string& serial,
                                          const std::vector<ListedDevice>& devices) {
  const auto ours = DeviceIdKeys(device_id);
  const std::string make = FirstOf(ours, {"MFG", "MANUFACTURER"});
  const std::string model = FirstOf(ours, {"MDL", "MODEL"});
  // Without both manufacturer and model the printer cannot be told from others, so nothing is
  // matched.
  if (make.empty() || model.empty()) return std::nullopt;
  // The serial passed in by the caller comes first; the device ID's own serial is only a
  // substitute.
  std::string wanted_serial =
      serial.empty() ? FirstOf(ours, {"SN", "SERN", "SERIALNUMBER"}) : serial;
  std::optional<std::string> without_serial;
  for (const ListedDevice& device : devices) {
    if (device.uri.rfind("usb:", 0) != 0) continue;
    const auto theirs = DeviceIdKeys(device.device_id);
    if (!EqualsIgnoringCase(FirstOf(theirs, {"MFG", "MANUFACTURER"}), make) ||
        !EqualsIgnoringCase(FirstOf(theirs, {"MDL", "MODEL"}), model)) {
      continue;
    }
    const std::string listed_serial = UriSerial(device.uri);
    // A URI without a serial is kept as second choice, the first such one winning, while the
    // search goes on for an exact serial. A URI naming a different serial is passed over, so a job
    // does not go to another unit of the same model.
    if (listed_serial.empty()) {
      if (!without_serial) without_serial = device.uri;
    } else if (!wanted_serial.empty() && EqualsIgnoringCase(listed_serial, wanted_serial)) {
      return device.uri;
    }
  }
  return without_serial;
}

// For /dev/ttyS0, "19200,E,7,2,x" gives
// "serial:/dev/ttyS0?baud=19200+bits=7+parity=even+flow=soft+stop=2". Blanks around the parts are
// ignored, and one part out of range rejects the whole text.
std::optional<std::string> SerialUri(const std::string& path, const std::string& settings) {
  std::vector<std::string> parts;
  std::istringstream in(settings);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(Trim(part));
  if (parts.size() < 4 || parts.size() > 5) return std::nullopt;
  const std::string& baud = parts[0];
  // Up to seven digits are accepted; whether the device supports the speed is not checked here.
  if (baud.empty() || baud.size() > 7 || baud.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  if (parts[1].size() != 1) return std::nullopt;
  const char parity_letter =
      static_cast<char>(std::tolower(static_cast<unsigned char>(parts[1][0])));
  const char* parity = parity_letter == 'n'   ? "none"
                       : parity_letter == 'e' ? "even"
                       : parity_letter == 'o' ? "odd"
                                              : nullptr;
  if (!parity) return std::nullopt;
  if (parts[2] != "7" && parts[2] != "8") return std::nullopt;
  if (parts[3] != "1" && parts[3] != "2") return std::nullopt;
  std::string flow = "none";
  if (parts.size() == 5) {
    if (EqualsIgnoringCase(parts[4], "x")) {
      flow = "soft";
    } else if (EqualsIgnoringCase(parts[4], "p")) {
      flow = "dtrdsr";
    } else {
      return std::nullopt;
    }
  }
  std::string uri = "serial:" + path + "?baud=" + baud + "+bits=" + parts[2] + "+parity=" + parity +
                    "+flow=" + flow;
  // One stop bit adds nothing to the URI; only two are spelled out.
  if (parts[3] == "2") uri += "+stop=2";
  return uri;
}

DWORD DeviceUriForPort(Connection& connection, const std::string& port, std::string& uri) {
  // USB names are handled first because they are matched to a printer by identity and need no path
  // from DosDevicePath.
  if (const auto number = devices::ParseUsbPortName(port))
    return UsbUri(connection, port, *number, uri);
  const auto opened = DosDevicePath(port);
  if (!opened) return Note(ERROR_UNKNOWN_PORT, "Port " + port + " is no port of the kit.");
  // CUPS's programs open the device itself, not a link in a prefix they may not reach.
  std::error_code ec;
  // canonical fails when the path or the target of a link does not exist. With ec it reports this
  // instead of throwing, and the next two checks depend on that result.
  const std::string path = std::filesystem::canonical(*opened, ec).string();
  if (ec && IsLptWithoutEntry(port, *opened)) {
    // Windows keeps a printer on LPTn: whether or not the port has hardware behind it, and CUPS keeps
    // a queue whose device is absent: its jobs wait until the parallel port is there.
    uri = "parallel:" + *opened;
    return ERROR_SUCCESS;
  }
  if (ec) {
    return Note(ERROR_UNKNOWN_PORT, "Port " + port + " opens " + *opened +
                                        ", which does not exist; an entry in " + DosDevicesDir() +
                                        " says what the port opens.");
  }
  // The kind of target is tested before the port's name, so a COM port that opens a regular file
  // becomes a file: URI and its serial settings are not read.
  if (IsFileOrFifo(path)) {
    uri = "file:" + path;
    return ERROR_SUCCESS;
  }
  if (!IsDeviceNode(path)) {
    return Note(ERROR_UNKNOWN_PORT,
                "Port " + port + " opens " + path + ", which is no device, file or FIFO.");
  }
  std::string name = port;
  if (!name.empty() && name.back() == ':') name.pop_back();
  if (::strncasecmp(name.c_str(), "LPT", 3) == 0) {
    uri = "parallel:" + path;
    return ERROR_SUCCESS;
  }
  // What is left is taken as a COM name: "COM3:" has lost its colon above, substr(3) leaves "3",
  // and PortSettings puts the colon back to look up "COM3:".
  const std::string settings = PortSettings(std::stoi(name.substr(3)));
  const auto serial = SerialUri(path, settings);
  if (!serial) {
    return Note(ERROR_INVALID_PARAMETER, "The settings of " + port + " in HKLM\\" + kPortsKey +
                                             ", \"" + settings +
                                             "\", are not baud,parity,bits,stop[,x|p].");
  }
  uri = *serial;
  return ERROR_SUCCESS;
}

}  // namespace tillkit::spooler::cups
