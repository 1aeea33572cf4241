// SPDX-License-Identifier: Apache-2.0
// DPInst32.exe / DPInst64.exe of the kit: the driver package installer of the USB virtual serial port
// (vendor 1CBE, product 0002), which the setup program starts from its driver folders. On Linux the
// device needs no driver, so the installer says so, shows the COM names the attached devices have, and
// ends when it is closed. Its window is titled "Velquin V2.1" and holds one page, a child dialog titled
// "DPInst", which the setup program watches for.
//
//   DPInst32.exe [--script FILE]
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/program.h"
#include "platform/registry.h"
#include "platform/system_info.h"

extern const unsigned char kDPInstResources[];
extern const unsigned kDPInstResources_size;

namespace {

struct LocalText {
  const char* chinese;
  const char* english;
  const char* For(LANGID language) const { return language == 0x0804 ? chinese : english; }
};
struct Texts {
  LocalText title, body, attached, unnamed, none, finish;
};
constexpr Texts kTexts = {
    // Velquin USB 虚拟串口
    {"Velquin USB \xD0\xE9\xC4\xE2\xB4\xAE\xBF\xDA", "Velquin USB virtual serial port"},
    // 此系统上该设备无需安装驱动程序：插入后，Linux 内核的 cdc_acm 驱动即把它作为串口（/dev/ttyACM0 …）提供。其 COM
    // 端口名来自工具包前缀下 dosdevices 文件夹中的链接（comN -> /dev/ttyACMn）。
    {"\xB4\xCB\xCF\xB5\xCD\xB3\xC9\xCF\xB8\xC3\xC9\xE8\xB1\xB8\xCE\xDE\xD0\xE8\xB0\xB2\xD7\xB0\xC7\xFD\xB6\xAF\xB3\xCC"
     "\xD0\xF2\xA3\xBA\xB2\xE5\xC8\xEB\xBA\xF3\xA3\xACLinux \xC4\xDA\xBA\xCB\xB5\xC4 cdc_acm "
     "\xC7\xFD\xB6\xAF\xBC\xB4\xB0\xD1\xCB\xFC\xD7\xF7\xCE\xAA\xB4\xAE\xBF\xDA\xA3\xA8/dev/ttyACM0 "
     "\xA1\xAD\xA3\xA9\xCC\xE1\xB9\xA9\xA1\xA3\xC6\xE4 COM "
     "\xB6\xCB\xBF\xDA\xC3\xFB\xC0\xB4\xD7\xD4\xB9\xA4\xBE\xDF\xB0\xFC\xC7\xB0\xD7\xBA\xCF\xC2 dosdevices "
     "\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xB5\xC4\xC1\xB4\xBD\xD3\xA3\xA8"
     "comN -> /dev/ttyACMn\xA3\xA9\xA1\xA3",
     "On this system the device needs no driver: the Linux kernel's cdc_acm driver serves it as a serial port "
     "(/dev/ttyACM0, ...) as soon as it is plugged in. Its COM name comes from the links in the dosdevices folder of "
     "the kit's prefix (comN -> /dev/ttyACMn)."},
    // 当前已连接：
    {"\xB5\xB1\xC7\xB0\xD2\xD1\xC1\xAC\xBD\xD3\xA3\xBA", "Attached now: "},
    // 一个没有 COM 端口名的设备
    {"\xD2\xBB\xB8\xF6\xC3\xBB\xD3\xD0 COM \xB6\xCB\xBF\xDA\xC3\xFB\xB5\xC4\xC9\xE8\xB1\xB8",
     "a device without a COM name"},
    // 当前未连接此设备。
    {"\xB5\xB1\xC7\xB0\xCE\xB4\xC1\xAC\xBD\xD3\xB4\xCB\xC9\xE8\xB1\xB8\xA1\xA3",
     "No such device is attached now."},
    // 完成
    {"\xCD\xEA\xB3\xC9", "Finish"},
};

constexpr int kTitle = 302, kBody = 303, kDevices = 304;
constexpr const char* kVcpDeviceKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1CBE&PID_0002";

// The COM names of the attached virtual serial port devices, in instance order; an empty text for a
// device without one.
std::vector<std::string> AttachedPortNames() {
  std::vector<std::string> names;
  HKEY device = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVcpDeviceKey, 0, KEY_READ, &device) != ERROR_SUCCESS)
    return names;
  char instance[256];
  for (DWORD i = 0; RegEnumKeyA(device, i, instance, sizeof instance) == ERROR_SUCCESS; ++i) {
    std::string name;
    HKEY parameters = nullptr;
    const std::string path = std::string(instance) + "\\Device Parameters";
    if (RegOpenKeyExA(device, path.c_str(), 0, KEY_READ, &parameters) == ERROR_SUCCESS) {
      char port[256] = {};
      DWORD size = sizeof port - 1;
      if (RegQueryValueExA(parameters, "PortName", nullptr, nullptr, reinterpret_cast<LPBYTE>(port),
                           &size) == ERROR_SUCCESS) {
        name = port;
      }
      RegCloseKey(parameters);
    }
    names.push_back(name);
  }
  RegCloseKey(device);
  return names;
}

class InstallerWindow : public CDialog {
 public:
  InstallerWindow() : CDialog(300), language_(GetUserDefaultUILanguage()) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (language_ == 0x0804) {
      SetDlgItemText(kTitle, kTexts.title.chinese);
      SetDlgItemText(IDOK, kTexts.finish.chinese);
    }
    SetDlgItemText(kBody, kTexts.body.For(language_));
    const auto names = AttachedPortNames();
    std::string devices =
        names.empty() ? kTexts.none.For(language_) : kTexts.attached.For(language_);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) devices += "; ";
      devices += names[i].empty() ? kTexts.unnamed.For(language_) : names[i];
    }
    SetDlgItemText(kDevices, devices.c_str());
    return TRUE;
  }

 private:
  LANGID language_;
};

class DPInstApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    InstallerWindow window;
    m_pMainWnd = &window;
    window.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> script;
  if (args.size() == 2 && args[0] == "--script") {
    script = args[1];
  } else if (!args.empty()) {
    std::cerr << "usage: " << dlg::ProgramName(argv[0]) << ".exe [--script FILE]\n";
    return 2;
  }
  dlg::SetProgramResources(dlg::ResourceSet::Parse(
      std::string_view(reinterpret_cast<const char*>(kDPInstResources), kDPInstResources_size),
      "dpinst.rc"));
  DPInstApp app;
  return dlg::RunApplication(app, argv[0], script);
}
