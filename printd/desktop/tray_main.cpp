// SPDX-License-Identifier: Apache-2.0
// tillkit-printd-tray: the print service's icon in the panel of the desktop session.
//
//   tillkit-printd-tray [--port N]...                  the icon, until Quit
//   tillkit-printd-tray [--port N]... --print-menu     the menu as text, one entry a line
//   tillkit-printd-tray [--port N]... --shot-menu PATH a PNG of the menu (no display needed)
//
// --port replaces the ports looked at (the service's 8182, 8283, 8384, 8485), for a service started
// with ports of its own. Exits 2 on a bad command line, 3 without a desktop, 1 when the session has
// no panel to show the icon in after two minutes.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "printd/desktop/tray_menu.h"
#include "printd/desktop/ui_language.h"

namespace {

constexpr char kUsage[] =
    "usage: tillkit-printd-tray [--port N]... [--print-menu | --shot-menu PATH]\n";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool ParsePort(const std::string& text, unsigned short& port) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

// Qt's notice about a missing XDG_RUNTIME_DIR (a session started without one) says nothing to the
// user of the program, and would land in the text of --print-menu's callers.
void QuietQtNotices() {
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith("QStandardPaths:")) return;
        if (previous) previous(type, context, message);
      });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace printd::desktop;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<unsigned short> ports;
  bool print_menu = false;
  std::optional<std::string> shot;
  for (std::size_t i = 0; i < args.size(); ++i) {
    unsigned short port = 0;
    if (args[i] == "--port" && i + 1 < args.size() && ParsePort(args[i + 1], port)) {
      ports.push_back(port);
      ++i;
    } else if (args[i] == "--print-menu") {
      print_menu = true;
    } else if (args[i] == "--shot-menu" && i + 1 < args.size()) {
      shot = args[++i];
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (ports.empty()) ports = kServicePorts;
  QuietQtNotices();
  const bool chinese = ChineseUi();
  const TrayTexts& texts = chinese ? ChineseTrayTexts() : EnglishTrayTexts();

  if (print_menu || shot) {
    // The menu as it would pop up now, drawn where no screen is needed.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // NOLINT(concurrency-mt-unsafe): no thread yet
    QApplication app(argc, argv);
    QMenu menu;
    FillMenu(menu, LookNow(ports, texts, chinese), texts, TrayActions{[] {}, [] {}, [] {}, [] {}});
    if (print_menu) std::cout << MenuText(menu);
    if (shot && !SaveMenuPng(menu, *shot)) {
      std::cerr << "tillkit-printd-tray: cannot write " << *shot << "\n";
      return 1;
    }
    return 0;
  }

  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::cerr << "tillkit-printd-tray: no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
    return 3;
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  Tray tray(ports, texts, chinese);
  // Started with the session, the program may come before the panel does: it waits for it.
  int tries = 0;
  QTimer waiting;
  QObject::connect(&waiting, &QTimer::timeout, [&] {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      waiting.stop();
      tray.Show();
    } else if (++tries >= 60) {
      std::cerr << "tillkit-printd-tray: this session has no panel to show the icon in\n";
      QApplication::exit(1);
    }
  });
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray.Show();
  } else {
    waiting.start(2000);
  }
  const int code = QApplication::exec();
  tray.Finish();
  return code;
}
