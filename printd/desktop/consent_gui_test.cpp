// SPDX-License-Identifier: Apache-2.0
// The consent dialog under the Qt host, as the cashier meets it: the widgets the GUI draws, its real
// clock, its buttons and keys (on Qt's offscreen platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/dialog/qt_view.h"
#include "printd/desktop/consent_dialog.h"

namespace printd::desktop {
namespace {

QDialog* OpenWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

template <typename W>
W* Find(QDialog* dialog, const QString& text) {
  for (W* widget : dialog->findChildren<W*>()) {
    if (widget->text() == text) return widget;
  }
  return nullptr;
}

class ConsentGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TILLKIT_UILANG", "0x0409", 1);
    dlg::EnsureQtApplication(true);
  }

  // Runs the program for `origin`; `user` acts on the open window once it shows (and may come back
  // later through timers). The answer the program printed.
  std::string Ask(const std::string& origin, std::function<void(QDialog*)> user) {
    std::ostringstream out;
    ConsentApp app(origin, out);
    QTimer::singleShot(0, [&] {
      QDialog* dialog = OpenWindow();
      ASSERT_NE(dialog, nullptr);
      user(dialog);
    });
    // A fault that leaves the window open must not hang the test run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QDialog* dialog = OpenWindow()) dialog->close();
    });
    guard.start(10000);
    code_ = dlg::RunGui([&app] {
      app.InitInstance();
      return app.ExitInstance();
    });
    return out.str();
  }

  int code_ = -1;
};

// A hostile page names itself in markup: every widget that shows the origin shows its characters.
TEST_F(ConsentGui, OriginIsNeverTakenForMarkup) {
  const std::string answer = Ask("<b>x</b><img src=y>", [](QDialog* dialog) {
    int shown = 0;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      if (edit->text().contains("<b>")) {
        EXPECT_EQ(edit->displayText(), "<b>x</b><img src=y>");
        ++shown;
      }
    }
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->text().contains("<b>")) continue;
      const bool plain =
          label->textFormat() == Qt::PlainText ||
          (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
      EXPECT_TRUE(plain) << label->text().toStdString();
      ++shown;
    }
    EXPECT_GE(shown, 1);
    QPushButton* block = Find<QPushButton>(dialog, "Block");
    ASSERT_NE(block, nullptr);
    block->click();
  });
  EXPECT_EQ(answer, "block\n");
  EXPECT_EQ(code_, 0);
}

// Allow comes alive after a second of the real clock; then the box and the button decide.
TEST_F(ConsentGui, AllowAfterItsFirstSecond) {
  QElapsedTimer clock;
  clock.start();
  qint64 enabled_at = -1;
  const std::string answer = Ask("https://pos.example.com", [&](QDialog* dialog) {
    QPushButton* allow = Find<QPushButton>(dialog, "Allow");
    ASSERT_NE(allow, nullptr);
    EXPECT_FALSE(allow->isEnabled());
    allow->click();  // nothing: a disabled button
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, [&, dialog, allow, poll] {
      if (!allow->isEnabled()) return;
      poll->stop();
      enabled_at = clock.elapsed();
      Find<QCheckBox>(dialog, "Remember this decision")->click();
      allow->click();
    });
    poll->start(20);
  });
  EXPECT_EQ(answer, "allow remember\n");
  EXPECT_GE(enabled_at, kArmingMs - 50);
  EXPECT_LT(enabled_at, 5000);
}

// The keys and the close box of the real window. Block holds the focus, so Enter or Space typed
// into a page at the moment the window pops up blocks the page.
TEST_F(ConsentGui, KeysAndCloseBox) {
  struct Case {
    const char* name;
    std::function<void(QDialog*)> act;
    const char* answer;
  };
  const auto key = [](int code) {
    return [code](QDialog* dialog) {
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
      QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
      QApplication::sendEvent(target, &release);
    };
  };
  const Case cases[] = {
      // Enter and Space press Block, with the box checked: a decision. Esc and the close box are not.
      {"Enter", key(Qt::Key_Return), "block remember\n"},
      {"Space", key(Qt::Key_Space), "block remember\n"},
      {"Esc", key(Qt::Key_Escape), "block\n"},
      {"close box", [](QDialog* dialog) { dialog->close(); }, "block\n"},
  };
  for (const Case& c : cases) {
    const std::string answer = Ask("https://pos.example.com", [&](QDialog* dialog) {
      Find<QCheckBox>(dialog, "Remember this decision")->click();
      dialog->activateWindow();
      QApplication::processEvents();
      if (std::string(c.name) != "close box") {
        ASSERT_NE(QApplication::focusWidget(), nullptr) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>(dialog, "Block")) << c.name;
      }
      c.act(dialog);
    });
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

}  // namespace
}  // namespace printd::desktop
