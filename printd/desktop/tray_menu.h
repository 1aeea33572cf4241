// SPDX-License-Identifier: Apache-2.0
// The tray icon of the print service (Qt Widgets): its menu, the windows it opens and the icon that
// lives in the panel. The service itself has no Qt in it; this program only looks at it.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printd/desktop/tray_status.h"
#include "printd/desktop/tray_texts.h"

namespace printd::desktop {

// What the menu shows: the service's port when it runs, and the printers (nothing before the first
// look).
struct TrayState {
  std::optional<unsigned short> port;
  std::optional<std::vector<PrinterRow>> printers;
};

// Looks at the service and the printers now (may take a moment when CUPS is slow: call it off the
// user-interface thread).
TrayState LookNow(const std::vector<unsigned short>& ports, const TrayTexts& texts, bool chinese);

// The kit's icon (packaging/icons), greyed when the service does not run.
QIcon KitIcon(bool running);

struct TrayActions {
  std::function<void()> open_log, trusted_sites, start_or_stop, quit;
};

// Fills `menu` (emptied first): the service's state, the printers with their state, then the
// actions.
void FillMenu(QMenu& menu, const TrayState& state, const TrayTexts& texts,
              const TrayActions& actions);

// The menu as text, one line an entry ("-" for a separator), as --print-menu writes it.
std::string MenuText(const QMenu& menu);

// A PNG of the menu as it pops up (works on the offscreen platform).
bool SaveMenuPng(QMenu& menu, const std::string& path);

// A small read-only window with what some commands printed, run again by its Refresh button.
class CommandWindow : public QWidget {
 public:
  struct Command {
    QString heading;  // empty: the output alone
    QString program;  // empty: not found (the window says so with `missing`)
    QStringList args;
    QString missing;
  };
  CommandWindow(const QString& title, std::vector<Command> commands, QString footer,
                const TrayTexts& texts, bool scroll_to_end);
  void Refresh();
  QString Text() const { return view_->toPlainText(); }
  bool Busy() const { return running_; }

 private:
  void RunNext(std::size_t index, QString text);

  std::vector<Command> commands_;
  QString footer_;
  const TrayTexts& texts_;
  bool scroll_to_end_;
  bool running_ = false;
  QPlainTextEdit* view_;
};

// The commands of the two windows: the service's journal, and the service's two trust lists
// (`program` empty when the service's program was not found).
std::vector<CommandWindow::Command> LogCommands(const TrayTexts& texts);
std::vector<CommandWindow::Command> TrustCommands(const std::string& program,
                                                  const TrayTexts& texts);

// The running tray icon: looks at the service every few seconds on a thread of its own.
class Tray {
 public:
  Tray(std::vector<unsigned short> ports, const TrayTexts& texts, bool chinese);
  ~Tray();
  void Show();
  // Waits for a look in progress (at quit).
  void Finish();

 private:
  void Look();
  void Apply(TrayState state);
  void StartOrStop();
  void OpenWindow(std::unique_ptr<CommandWindow>& window, const QString& title,
                  std::vector<CommandWindow::Command> commands, const QString& footer,
                  bool scroll_to_end);

  std::vector<unsigned short> ports_;
  const TrayTexts& texts_;
  bool chinese_;
  TrayState state_;
  std::optional<TrayState> pending_;  // arrived while the menu was open
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<CommandWindow> log_window_, trust_window_;
  QThread* looking_ = nullptr;
  std::unique_ptr<QObject> context_;  // owns the timer; receives the looks' results
};

}  // namespace printd::desktop
