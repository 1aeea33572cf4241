// SPDX-License-Identifier: Apache-2.0
#include "printd/desktop/tray_menu.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace printd::desktop {
namespace {

// Turns a snapshot of the print service and its printers into an icon, a tooltip and a menu, and
// runs the programs behind the menu's actions. Tray takes a snapshot on a worker thread every five
// seconds and whenever the menu opens. The result is queued to the user-interface thread, where
// Apply rebuilds the menu, or holds the result back while the menu is open. Menu actions open a
// CommandWindow, which runs its commands in turn without blocking, or run systemctl through
// StartOrStop. The worker touches no widget, and Finish must wait for it before the members it
// uses are destroyed.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// A dot in the colour of a printer's state.
QIcon Dot(PrinterRow::Mark mark) {
  QColor colour;
  switch (mark) {
    case PrinterRow::Mark::Configured: colour = QColor(0x6c, 0x70, 0x84); break;
    case PrinterRow::Mark::Ready: colour = QColor(0x20, 0xb0, 0x30); break;
    case PrinterRow::Mark::Warning: colour = QColor(0xe8, 0xa0, 0x20); break;
    case PrinterRow::Mark::Error: colour = QColor(0xd0, 0x30, 0x30); break;
  }
  QPixmap pixmap(32, 32);
  // A new pixmap has undefined contents, so it is cleared before the circle is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x20, 0x20, 0x28), 2));
  painter.setBrush(colour);
  // Centred: 7 pixels of margin, 18 of circle and 7 of margin make the 32 of the pixmap.
  painter.drawEllipse(QRectF(7, 7, 18, 18));
  return QIcon(pixmap);
}

QString HeaderText(const TrayState& state, const TrayTexts& texts) {
  return state.port ? Q(Format(texts.running, std::to_string(*state.port))) : Q(texts.not_running);
}

// A command of the service's unit (start, stop) for the user's systemd.
QStringList UnitCommand(const char* verb) { return {"--user", verb, "tillkit-printd"}; }

}  // namespace

// The returned printers are always set, though perhaps to an empty list. FillMenu relies on the
// difference: an empty list means there are none, an unset one means nobody has looked yet.
TrayState LookNow(const std::vector<unsigned short>& ports, const TrayTexts& texts, bool chinese) {
  TrayState state;
  state.port = ListeningPort(ports);
  state.printers = PrinterRows(texts, chinese);
  return state;
}

QIcon KitIcon(bool running) {
  QIcon icon;
  // Each size has its own image, so the panel can pick a close one instead of scaling a single
  // picture.
  for (int size : {16, 24, 32, 48, 64}) {
    QImage image(QString(":/tray/%1/tillkit-nerolf.png").arg(size));
    if (!running) {
      // Grey and faded: the panel shows at a glance that nothing serves the pages.
      image = image.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          const int grey = qGray(line[x]);
          // Opaque pure red (255, 0, 0) has a qGray of 87 and an alpha of 255, so it becomes grey
          // 87 with alpha 127.
          line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
        }
      }
    }
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

void FillMenu(QMenu& menu, const TrayState& state, const TrayTexts& texts,
              const TrayActions& actions) {
  // Clearing deletes the actions the menu owns, and their connections with them, so repeated fills
  // don't pile up handlers. It must not happen while one of those actions is still running.
  menu.clear();
  QAction* header = menu.addAction(KitIcon(state.port.has_value()), HeaderText(state, texts));
  QFont bold = menu.font();
  bold.setBold(true);
  header->setFont(bold);
  menu.addSeparator();
  menu.addAction(Q(texts.printers))->setEnabled(false);
  if (!state.printers) {
    menu.addAction(Q(texts.printers_unknown))->setEnabled(false);
  } else if (state.printers->empty()) {
    menu.addAction(Q(texts.no_printers))->setEnabled(false);
  } else {
    // The state goes in the menu's right-hand column, where shortcuts go.
    for (const PrinterRow& row : *state.printers)
      menu.addAction(Dot(row.mark), Q(row.name + "\t" + row.state));
  }
  menu.addSeparator();
  QObject::connect(menu.addAction(Q(texts.open_log)), &QAction::triggered, actions.open_log);
  QObject::connect(menu.addAction(Q(texts.trusted_sites)), &QAction::triggered,
                   actions.trusted_sites);
  // The label follows the same port that StartOrStop later tests in state_. Apply updates both
  // together, so the click does what the label says.
  QObject::connect(menu.addAction(Q(state.port ? texts.stop_service : texts.start_service)),
                   &QAction::triggered, actions.start_or_stop);
  menu.addSeparator();
  QObject::connect(menu.addAction(Q(texts.quit)), &QAction::triggered, actions.quit);
}

std::string MenuText(const QMenu& menu) {
  std::string text;
  for (const QAction* action : menu.actions())
    text += (action->isSeparator() ? "-" : action->text().toStdString()) + "\n";
  return text;
}

// The menu is really popped up, because that is what lays it out; the attribute keeps it off the
// screen meanwhile. Returns false when the file can't be written.
bool SaveMenuPng(QMenu& menu, const std::string& path) {
  menu.setAttribute(Qt::WA_DontShowOnScreen, true);
  menu.popup(QPoint(0, 0));
  QApplication::processEvents();
  const QPixmap pixmap = menu.grab();
  menu.hide();
  return pixmap.save(Q(path), "PNG");
}

// Nothing runs yet: the view stays empty until Refresh is called. `texts` is kept by reference and
// must outlive the window.
CommandWindow::CommandWindow(const QString& title, std::vector<Command> commands, QString footer,
                             const TrayTexts& texts, bool scroll_to_end)
    : commands_(std::move(commands)),
      footer_(std::move(footer)),
      texts_(texts),
      scroll_to_end_(scroll_to_end) {
  setWindowTitle(title);
  setWindowIcon(KitIcon(true));
  view_ = new QPlainTextEdit(this);
  view_->setReadOnly(true);
  view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* refresh = new QPushButton(Q(texts.refresh), this);
  auto* close = new QPushButton(Q(texts.close), this);
  QObject::connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
  // Only hides the window, so commands in progress carry on. OpenWindow replaces a hidden window
  // at the next opening.
  QObject::connect(close, &QPushButton::clicked, this, [this] { hide(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(refresh);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_);
  layout->addLayout(buttons);
  resize(760, 440);
}

void CommandWindow::Refresh() {
  // A second request during a run is dropped, so two chains never write to the same view. The
  // earlier output stays visible until the new one is complete.
  if (running_) return;
  // Set before RunNext, which can reach its end, and clear the flag, within this very call when no
  // program was found.
  running_ = true;
  RunNext(0, QString());
}

// Runs the command at `index`, then calls itself with the next index and the text so far. For the
// two trust lists, index 0 runs `list`, index 1 runs `trust list`, and index 2 equals the size, so
// the text is shown. Each command must continue the chain exactly once, or running_ stays set and
// Refresh does nothing more.
void CommandWindow::RunNext(std::size_t index, QString text) {
  if (index == commands_.size()) {
    if (!footer_.isEmpty()) text += footer_ + "\n";
    view_->setPlainText(text);
    if (scroll_to_end_) view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    running_ = false;
    return;
  }
  const Command& command = commands_[index];
  if (!command.heading.isEmpty()) text += command.heading + "\n";
  if (command.program.isEmpty()) {
    RunNext(index + 1, text + command.missing + "\n\n");
    return;
  }
  auto* process = new QProcess(this);
  // Error messages are shown among the output. The exit code is not looked at, so this text is how
  // a failing command explains itself.
  process->setProcessChannelMode(QProcess::MergedChannels);
  // A command that hangs (a journal on a slow disk) is given up, so the window never stays empty.
  auto* limit = new QTimer(process);
  limit->setSingleShot(true);
  // Killing leads to the finished handler below, which shows what was printed so far and goes on
  // to the next command.
  QObject::connect(limit, &QTimer::timeout, process, [process] { process->kill(); });
  QObject::connect(process, &QProcess::finished, this,
                   [this, process, index, text](int, QProcess::ExitStatus) mutable {
                     QString output = QString::fromUtf8(process->readAll());
                     if (output.trimmed().isEmpty()) output = Q(texts_.none) + "\n";
                     if (!output.endsWith('\n')) output += '\n';
                     process->deleteLater();
                     RunNext(index + 1, text + output + "\n");
                   });
  // A program that can't be started never emits finished, so the chain has to continue from here.
  QObject::connect(process, &QProcess::errorOccurred, this,
                   [this, process, index, text](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;  // the others end in finished
                     const QString why =
                         Q(Format(texts_.cannot_run, process->program().toStdString(),
                                  process->errorString().toStdString()));
                     process->deleteLater();
                     RunNext(index + 1, text + why + "\n\n");
                   });
  process->start(command.program, command.args);
  // The 15 seconds count for each command separately, so a window with two commands may take about
  // 30.
  limit->start(15000);
}

// findExecutable returns an empty string when there is no journalctl, which makes RunNext print
// the last field instead. The newest of the 200 lines come last, hence the window that scrolls to
// its end.
std::vector<CommandWindow::Command> LogCommands(const TrayTexts& texts) {
  const QString journalctl = QStandardPaths::findExecutable("journalctl");
  return {{QString(),
           journalctl,
           {"--user", "-u", "tillkit-printd", "-n", "200", "--no-pager"},
           Q(Format(texts.no_program, "journalctl"))}};
}

std::vector<CommandWindow::Command> TrustCommands(const std::string& program,
                                                  const TrayTexts& texts) {
  const QString missing = Q(Format(texts.no_program, "tillkit-printd"));
  return {{Q(texts.sites_heading), Q(program), {"list"}, missing},
          {Q(texts.certificates_heading), Q(program), {"trust", "list"}, missing}};
}

Tray::Tray(std::vector<unsigned short> ports, const TrayTexts& texts, bool chinese)
    : ports_(std::move(ports)),
      texts_(texts),
      chinese_(chinese),
      context_(std::make_unique<QObject>()) {
  menu_ = std::make_unique<QMenu>();
  icon_ = std::make_unique<QSystemTrayIcon>(KitIcon(false));
  icon_->setContextMenu(menu_.get());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, context_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // A plain click opens the menu too; the context menu set above answers only
                     // the platform's own gesture for it.
                     if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
                   });
  QObject::connect(menu_.get(), &QMenu::aboutToShow, context_.get(), [this] { Look(); });
  // A look that came while the menu was open is shown after the chosen action has run (the action
  // belongs to the menu being replaced).
  QObject::connect(menu_.get(), &QMenu::aboutToHide, context_.get(), [this] {
    QTimer::singleShot(0, context_.get(), [this] {
      // The menu may have been opened again before this timer ran. The result then waits for the
      // next time it closes.
      if (pending_ && !menu_->isVisible()) {
        TrayState state = std::move(*pending_);
        // Moving the value out leaves the optional engaged. Without the reset, this old state
        // would be applied again at the next close.
        pending_.reset();
        Apply(std::move(state));
      }
    });
  });
  auto* timer = new QTimer(context_.get());
  QObject::connect(timer, &QTimer::timeout, context_.get(), [this] { Look(); });
  timer->start(5000);
  // Gives the icon its colour and the menu its entries before the first look ends. Only the quick
  // port probe runs here; the printers are left unset because asking for them may block.
  Apply(TrayState{ListeningPort(ports_), std::nullopt});
  Look();
}

Tray::~Tray() { Finish(); }

void Tray::Show() { icon_->show(); }

// Waits without a time limit. A second call is harmless, as waiting for a finished thread returns
// at once; the destructor calls this too, so the worker can't outlive ports_ or context_.
void Tray::Finish() {
  if (looking_) looking_->wait();
}

void Tray::Look() {
  // The pointer doubles as the busy flag. The timer, an opening menu and StartOrStop can all ask
  // for a look at once, and those that come during one are dropped.
  if (looking_) return;
  looking_ = QThread::create([this] {
    TrayState state = LookNow(ports_, texts_, chinese_);
    // Queued to the thread context_ lives in, because Apply changes widgets. If context_ is
    // destroyed first, the queued call is discarded.
    QMetaObject::invokeMethod(
        context_.get(), [this, state] { Apply(state); }, Qt::QueuedConnection);
  });
  QObject::connect(looking_, &QThread::finished, context_.get(), [this] {
    looking_->deleteLater();
    looking_ = nullptr;
  });
  looking_->start();
}

void Tray::Apply(TrayState state) {
  if (menu_->isVisible()) {
    // A newer result replaces one already waiting, so only the latest is applied.
    pending_ = std::move(state);
    return;
  }
  if (!state.printers && state_.printers) state.printers = state_.printers;  // keep what is known
  state_ = std::move(state);
  TrayActions actions;
  actions.open_log = [this] {
    OpenWindow(log_window_, Q(texts_.log_title), LogCommands(texts_), QString(), true);
  };
  actions.trusted_sites = [this] {
    const std::string program =
        FindServiceProgram(QCoreApplication::applicationFilePath().toStdString(),
                           qEnvironmentVariable("PATH").toStdString());
    OpenWindow(trust_window_, Q(texts_.trust_title), TrustCommands(program, texts_),
               Q(texts_.trust_hint), false);
  };
  actions.start_or_stop = [this] { StartOrStop(); };
  actions.quit = [] { QApplication::quit(); };
  FillMenu(*menu_, state_, texts_, actions);
  icon_->setIcon(KitIcon(state_.port.has_value()));
  QString tip = HeaderText(state_, texts_);
  if (state_.printers) {
    for (const PrinterRow& row : *state_.printers) tip += "\n" + Q(row.name) + ": " + Q(row.state);
  }
  icon_->setToolTip(tip);
}

void Tray::StartOrStop() {
  // Read before the question is asked: its event loop can deliver a new look and change state_
  // while the user decides.
  const bool stop = state_.port.has_value();
  if (stop && QMessageBox::question(nullptr, "tillkit-printd", Q(texts_.stop_question)) !=
                  QMessageBox::Yes) {
    return;
  }
  const QStringList args = UnitCommand(stop ? "stop" : "start");
  auto* process = new QProcess(context_.get());
  process->setProcessChannelMode(QProcess::MergedChannels);
  const QString command = "systemctl " + args.join(' ');
  auto report = [this, command](const QString& why) {
    QMessageBox::warning(nullptr, "tillkit-printd",
                         Q(Format(texts_.service_failed, command.toStdString())) + "\n" + why);
  };
  QObject::connect(process, &QProcess::finished, context_.get(),
                   [this, process, report](int code, QProcess::ExitStatus status) {
                     const QString output = QString::fromUtf8(process->readAll()).trimmed();
                     process->deleteLater();
                     if (status != QProcess::NormalExit || code != 0) report(output);
                     // The unit takes a moment to bind or free its port.
                     QTimer::singleShot(700, context_.get(), [this] { Look(); });
                   });
  QObject::connect(process, &QProcess::errorOccurred, context_.get(),
                   [process, report](QProcess::ProcessError error) {
                     // Other errors, such as a crash, also emit finished, and reporting them here
                     // would show two warnings.
                     if (error != QProcess::FailedToStart) return;
                     report(process->errorString());
                     process->deleteLater();
                   });
  process->start("systemctl", args);
}

// `window` is the Tray's own member and is replaced in place. If it is still visible, the new
// commands are dropped and the existing window runs its own again.
void Tray::OpenWindow(std::unique_ptr<CommandWindow>& window, const QString& title,
                      std::vector<CommandWindow::Command> commands, const QString& footer,
                      bool scroll_to_end) {
  // Made again at each opening: the service's program or journalctl may have come or gone.
  if (!window || !window->isVisible()) {
    window =
        std::make_unique<CommandWindow>(title, std::move(commands), footer, texts_, scroll_to_end);
  }
  window->Refresh();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace printd::desktop
