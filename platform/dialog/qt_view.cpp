// SPDX-License-Identifier: Apache-2.0
#include "platform/dialog/qt_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include "platform/automation/events.h"
#include "platform/dialog/text.h"
#include "platform/dialog/window_messages.h"

namespace dlg {
namespace {

// Shows dialog objects as Qt widgets and turns the user's input back into calls on the dialog.
// State flows one way through Sync, which copies a control's state into its widget with signals
// blocked. Input flows the other way through slots and event handlers that call the User
// functions, mostly wrapped in Act. QtHost ties views to the dialog framework: it creates a view,
// shows it, runs a nested event loop for a modal dialog and drops the view when the dialog ends. A
// QApplication must exist before fonts or widgets are made, which EnsureQtApplication sees to.
// Dialog text is GBK and is converted at this border.
QString Q(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }

// Qt tries the families in order, so the later names serve when the template's face is not
// installed. A positive pixel_height wins over points; otherwise 9 points become 9 * 96 / 72 = 12
// pixels.
QFont TemplateFont(const std::string& face_gbk, int points, int pixel_height = 0) {
  QFont font;
  font.setFamilies({Q(face_gbk), "SimSun", "WenQuanYi Micro Hei", "DejaVu Sans"});
  // Points at 96 dots per inch, as the dialog manager creates the font: -MulDiv(pt, 96, 72).
  font.setPixelSize(pixel_height > 0 ? pixel_height : MulDiv(points, 96, 72));
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// Pixels are read row by row from the top, each as a 0xAARRGGBB value with alpha not
// premultiplied. A null image gives a null QImage, which callers use to clear a picture.
QImage ToQImage(const Image* image) {
  if (!image) return {};
  QImage out(image->width, image->height, QImage::Format_ARGB32);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      out.setPixel(x, y, image->pixels[static_cast<std::size_t>(y) * image->width + x]);
  return out;
}

// A COLORREF keeps red in its lowest byte, unlike Qt's 0xRRGGBB order, so 0x0000FF is red here and
// the channels must be taken out one by one.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Runs a user action; a refused action (disabled control) is ignored, a program fault reported.
template <typename F>
void Act(F&& f) {
  // Qt does not support exceptions that pass through its event loop, so slots and event handlers
  // catch them here. The action stops where it threw, and the window goes on working.
  try {
    f();
  } catch (const UserError&) {
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
  }
}

// The IPv4 address field: four number fields with dots between them.
class IpField : public QFrame {
 public:
  explicit IpField(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
      if (i) layout->addWidget(new QLabel(".", this));
      fields[i] = new QLineEdit(this);
      fields[i]->setFrame(false);
      fields[i]->setAlignment(Qt::AlignCenter);
      // The validator still accepts an unfinished three-digit entry such as 300, so code that
      // reads these fields has to limit the value itself.
      fields[i]->setValidator(new QIntValidator(0, 255, fields[i]));
      fields[i]->setMaxLength(3);
      layout->addWidget(fields[i], 1);
    }
  }
  QLineEdit* fields[4];
};

}  // namespace

// The average width of the 52 letters and the line height of the template font give the base
// units, and these scale the template's size to pixels. The view's constructor uses the same
// function, so sizes computed elsewhere agree with the real window.
Layout LayoutOf(const DialogTemplate& tmpl) {
  QFont font = TemplateFont(tmpl.font_face, tmpl.font_points);
  QFontMetrics fm(font);
  BaseUnits base = BaseUnitsFromFont(
      fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), fm.height());
  Rect size = DialogUnitsToPixels({0, 0, tmpl.cx, tmpl.cy}, base);
  return {base, size.cx, size.cy};
}

// The widgets of one open dialog.
class DialogView : public QDialog {
 public:
  // The dialog ended: its controls are about to go while this window waits for deleteLater, and
  // events already on their way (the key release after the Enter that closed it) must not reach them.
  void Forget() {
    // The filter and signals are cut while the maps still name the widgets. Once the maps are
    // empty, a late Sync or eventFilter call finds no entry and leaves the controls alone.
    for (auto& [control, widget] : widgets_) {
      widget->removeEventFilter(this);
      widget->blockSignals(true);
    }
    widgets_.clear();
    controls_.clear();
  }

  // The order matters: base_ must be set before Build places the controls, and each widget must be
  // in widgets_ before SyncAll can fill it. The dialog is held by reference and has to outlive the
  // view's use of it.
  explicit DialogView(CDialog& dialog, QWidget* parent) : QDialog(parent), dialog_(dialog) {
    const DialogTemplate& t = dialog.tmpl();
    font_ = TemplateFont(t.font_face, t.font_points);
    setFont(font_);
    Layout layout = LayoutOf(t);
    base_ = layout.base;
    setFixedSize(layout.width, layout.height);
    // CustomizeWindowHint turns off the default title bar buttons, so the window shows just those
    // that the template's style bits ask for.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (t.style & kCaption) flags |= Qt::WindowTitleHint;
    if (t.style & kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (!(t.style & kCaption)) flags |= Qt::FramelessWindowHint;
    setWindowFlags(flags);
    for (const auto& w : dialog.controls()) Build(*w);
    // All widgets are siblings under this window, and a later sibling covers an earlier one. A
    // group box listed after the controls it surrounds would hide them and take their clicks, so
    // the containers go to the back.
    for (auto& [control, widget] : widgets_)
      if (control->kind == ControlKind::GroupBox || control->kind == ControlKind::Tab ||
          control->kind == ControlKind::Page)
        widget->lower();
    SyncAll();
  }

  void SyncAll() {
    setWindowTitle(Q(dialog_.caption()));
    if (const Image* icon = ImageOf(dialog_.GetIcon(TRUE)))
      setWindowIcon(QIcon(QPixmap::fromImage(ToQImage(icon))));
    CDC dc;
    // The dialog is asked for its own background first. A null brush means it has no wish, and the
    // current palette stays.
    HBRUSH brush = dialog_.OnCtlColor(&dc, &dialog_, CTLCOLOR_DLG);
    if (brush) {
      QPalette p = palette();
      p.setColor(QPalette::Window, ToQColor(brush->color));
      setPalette(p);
    }
    for (const auto& w : dialog_.controls()) Sync(w->control());
  }

  // Copies one control's state into its widget. It can run in the middle of a user action, for
  // instance when typing makes the program change a control, so it avoids rewriting contents that
  // already match.
  void Sync(const Control& c) {
    auto it = widgets_.find(&c);
    if (it == widgets_.end()) return;
    QWidget* widget = it->second;
    // Some signals, such as a tab's currentChanged, also fire on changes made by code. Without the
    // blocker, showing the program's own change would come back to it as a user action.
    QSignalBlocker block(widget);
    widget->setEnabled(c.enabled);
    widget->setVisible(c.visible);
    // A font height may be negative, which in Windows means character height rather than cell
    // height; the sign is dropped, so -16 gives 16 pixels. Weights from 600 up count as bold: 700
    // does, 400 does not.
    if (c.font && c.font->created) {
      QFont f = TemplateFont(c.font->face, 0, std::abs(c.font->height));
      f.setBold(c.font->weight >= 600);
      f.setItalic(c.font->italic);
      f.setUnderline(c.font->underline);
      widget->setFont(f);
    }
    switch (c.kind) {
      case ControlKind::PushButton: static_cast<QPushButton*>(widget)->setText(Q(c.text)); break;
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: {
        auto* b = static_cast<QAbstractButton*>(widget);
        b->setText(Q(c.text));
        b->setChecked(c.check == BST_CHECKED);
        break;
      }
      case ControlKind::Static:
        // A label without a buddy shows an ampersand as it is, so the mnemonic marks are taken
        // out. Buttons and group boxes read the marks themselves and get the text unchanged.
        static_cast<QLabel*>(widget)->setText(Q(WithoutMnemonics(c.text)));
        break;
      case ControlKind::GroupBox: static_cast<QGroupBox*>(widget)->setTitle(Q(c.text)); break;
      case ControlKind::Edit: {
        auto* e = static_cast<QLineEdit*>(widget);
        // setText moves the cursor to the end. Skipping it when the text already matches lets the
        // user type in the middle of a line while each keystroke triggers a sync.
        if (e->text() != Q(c.text)) e->setText(Q(c.text));
        e->setReadOnly(c.flags & kReadOnly);
        break;
      }
      case ControlKind::List: {
        auto* box = static_cast<QComboBox*>(widget);
        QSignalBlocker b2(box);
        QStringList items;
        for (const auto& i : c.items) items << Q(i);
        QStringList have;
        for (int i = 0; i < box->count(); ++i) have << box->itemText(i);
        // The entries are replaced only when they differ. Filling an empty combo box makes Qt
        // select the first entry, so the selection is set afterwards; an index of -1 shows none.
        if (items != have) {
          box->clear();
          box->addItems(items);
        }
        box->setCurrentIndex(c.sel);
        break;
      }
      case ControlKind::Tab: {
        auto* tabs = static_cast<QTabWidget*>(widget);
        // The number of tabs is brought into line first, because the titles and the selection
        // below refer to tabs by index. The pages added here are empty; Page controls are separate
        // frames built beside the tab widget.
        while (tabs->count() < static_cast<int>(c.items.size()))
          tabs->addTab(new QWidget, QString());
        while (tabs->count() > static_cast<int>(c.items.size())) tabs->removeTab(tabs->count() - 1);
        for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, Q(c.items[i]));
        tabs->setCurrentIndex(c.sel);
        break;
      }
      case ControlKind::IpAddress: {
        auto* ip = static_cast<IpField*>(widget);
        for (int i = 0; i < 4; ++i) {
          QSignalBlocker b2(ip->fields[i]);
          QString want = c.address_blank ? QString() : QString::number(c.address[i]);
          if (ip->fields[i]->text() != want) ip->fields[i]->setText(want);
          ip->fields[i]->setEnabled(c.enabled);
        }
        break;
      }
      case ControlKind::Tree: SyncTree(c, static_cast<QTreeWidget*>(widget)); break;
      case ControlKind::Picture: {
        auto* label = static_cast<QLabel*>(widget);
        label->setPixmap(QPixmap::fromImage(ToQImage(c.image)));
        // A picture that is not centred takes the size of its image, whatever the template's
        // rectangle says. A centred one keeps the rectangle, and the label's alignment places the
        // image inside it.
        if (c.image && !(c.flags & kCenterImage)) label->resize(c.image->width, c.image->height);
        break;
      }
      default: break;
    }
    // Colours answered by the dialog's colour query.
    if (c.kind != ControlKind::Tree) {
      // The query works as in Windows: the handler gets a device context, may set a text colour
      // and background mode on it, and may return a brush. The fresh CDC starts at CLR_DEFAULT, so
      // any other text colour was set by the handler.
      CDC dc;
      CWnd* wnd = dialog_.FindControlByState(&c);
      UINT type = c.kind == ControlKind::Edit         ? CTLCOLOR_EDIT
                  : c.kind == ControlKind::PushButton ? CTLCOLOR_BTN
                                                      : CTLCOLOR_STATIC;
      HBRUSH brush = wnd ? dialog_.OnCtlColor(&dc, wnd, type) : nullptr;
      if (brush || dc.text_color != CLR_DEFAULT) {
        QPalette p = widget->palette();
        if (dc.text_color != CLR_DEFAULT) {
          // Widget types read their text colour from different palette roles: labels from
          // WindowText, buttons from ButtonText and line edits from Text. Setting all three avoids
          // a case for each kind.
          p.setColor(QPalette::WindowText, ToQColor(dc.text_color));
          p.setColor(QPalette::ButtonText, ToQColor(dc.text_color));
          p.setColor(QPalette::Text, ToQColor(dc.text_color));
        }
        // In TRANSPARENT mode the brush is not painted, and whatever lies behind the control shows
        // through.
        if (brush && dc.bk_mode != TRANSPARENT) {
          p.setColor(QPalette::Window, ToQColor(brush->color));
          widget->setAutoFillBackground(true);
        }
        widget->setPalette(p);
      }
    }
  }

  void ShowSystemMenu(const QPoint& at) {
    QMenu menu(this);
    for (const auto& item : dialog_.SystemMenuItems()) {
      if (item.flags & MF_SEPARATOR) {
        menu.addSeparator();
        continue;
      }
      // The action runs during exec, after the loop has ended, so the lambda takes a copy of the
      // id instead of referring to the item.
      UINT id = item.id;
      menu.addAction(Q(item.text), [this, id] { Act([&] { UserSysCommand(dialog_, id); }); });
    }
    menu.exec(at);
  }

  // Tells closeEvent who is closing the window. It must be set before close() is called from code;
  // otherwise the close is refused and passed to the dialog as a user's request.
  bool closing_by_program = false;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      // A focused push button takes Enter for itself; with the focus elsewhere the dialog decides
      // through UserEnter. Both paths return without calling QDialog::keyPressEvent, which would
      // click Qt's default button as well.
      if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
        b->click();
        return;
      }
      Act([&] { UserEnter(dialog_); });
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      Act([&] { UserEscape(dialog_); });
      return;
    }
    if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
      ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
      return;
    }
    QDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (closing_by_program) {
      e->accept();
      return;
    }
    // A user's close is only a request. The window stays open while the dialog handles it, and
    // goes away through QtHost::Ended if the dialog really ends.
    e->ignore();
    Act([&] { UserClose(dialog_); });
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (childAt(e->pos()) == nullptr) ShowSystemMenu(e->globalPos());
  }
  // QDialog's own reject would hide the window while the dialog object still counts as open. Doing
  // nothing here leaves closing to UserEscape, UserClose and the host.
  void reject() override {}

 private:
  // Makes the widget for one control, connects its user signals and enters it in both maps. The
  // lambdas keep the control's id, and the maps keep its address, so the control must stay in
  // place until Forget. Text, check marks and colours are not set here; Sync fills them in.
  void Build(CWnd& wnd) {
    Control& c = wnd.control();
    int id = c.id;
    QWidget* w = nullptr;
    switch (c.kind) {
      case ControlKind::PushButton: {
        auto* b = new QPushButton(this);
        // Push buttons in a QDialog are auto-default unless told otherwise, which would make the
        // default button follow the focus. Only the button with kDefault is marked.
        b->setAutoDefault(false);
        b->setDefault(c.flags & kDefault);
        connect(b, &QPushButton::clicked, this,
                [this, id] { Act([&] { UserClick(dialog_, id); }); });
        w = b;
        break;
      }
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: {
        QAbstractButton* b = c.kind == ControlKind::RadioButton
                                 ? static_cast<QAbstractButton*>(new QRadioButton(this))
                                 : new QCheckBox(this);
        // Qt groups all radio buttons that share a parent, and here every control has the same
        // parent, so separate groups would clear each other. Which button is checked comes from
        // the dialog's state instead.
        b->setAutoExclusive(false);
        const Control* state = &c;
        connect(b, &QAbstractButton::clicked, this, [this, id, state] {
          Act([&] { UserClick(dialog_, id); });
          // Qt has already flipped the button when clicked arrives. Syncing restores what the
          // dialog holds, for example when the click was refused or the program left the check
          // unchanged. If the click ended the dialog, the lookup in Sync fails and nothing
          // happens.
          Sync(*state);
        });
        w = b;
        break;
      }
      case ControlKind::Static: {
        auto* l = new QLabel(this);
        l->setAlignment((c.flags & kAlignCenter  ? Qt::AlignHCenter
                         : c.flags & kAlignRight ? Qt::AlignRight
                                                 : Qt::AlignLeft) |
                        Qt::AlignTop);
        l->setWordWrap(true);
        // Whether the static reports clicks is looked at when it is clicked: a program may give it the
        // notify style after creation.
        l->installEventFilter(this);
        w = l;
        break;
      }
      case ControlKind::GroupBox: w = new QGroupBox(this); break;
      case ControlKind::Edit: {
        auto* e = new QLineEdit(this);
        // textEdited fires for the user's edits but not for setText, so text that Sync writes is
        // not reported as typing.
        connect(e, &QLineEdit::textEdited, this, [this, id](const QString& text) {
          Act([&] { UserType(dialog_, id, Utf8ToGbk(text.toStdString())); });
        });
        w = e;
        break;
      }
      case ControlKind::List: {
        auto* box = new QComboBox(this);
        box->setEditable(false);
        // activated reports a choice made by the user, even of the entry already selected, and
        // stays silent when code sets the index.
        connect(box, &QComboBox::activated, this,
                [this, id](int index) { Act([&] { UserSelect(dialog_, id, index); }); });
        w = box;
        break;
      }
      case ControlKind::Tab: {
        auto* tabs = new QTabWidget(this);
        connect(tabs, &QTabWidget::currentChanged, this,
                [this, id](int index) { Act([&] { UserTabSelect(dialog_, id, index); }); });
        w = tabs;
        break;
      }
      case ControlKind::IpAddress: {
        auto* ip = new IpField(this);
        for (auto* field : ip->fields)
          connect(field, &QLineEdit::textEdited, this, [this, id, ip] {
            std::array<BYTE, 4> a{};
            bool blank = true;
            for (int i = 0; i < 4; ++i) {
              blank = blank && ip->fields[i]->text().isEmpty();
              a[i] = static_cast<BYTE>(std::min(255, ip->fields[i]->text().toInt()));
            }
            Act([&] { UserAddress(dialog_, id, blank ? std::nullopt : std::optional(a)); });
          });
        w = ip;
        break;
      }
      case ControlKind::Tree: {
        auto* tree = new QTreeWidget(this);
        tree->setHeaderHidden(true);
        tree->setIconSize(QSize(16, 16));
        tree->setRootIsDecorated(c.flags & kLinesAtRoot);
        tree->setIndentation(19);
        connect(tree, &QTreeWidget::currentItemChanged, this, [this, id](QTreeWidgetItem* item) {
          // The current item is null when the tree loses its selection, and then there is no
          // handle to report. Otherwise the handle is the node number that SyncTree stored in the
          // item.
          if (!item) return;
          int handle = item->data(0, Qt::UserRole).toInt();
          Act([&] { UserTreeSelect(dialog_, id, handle); });
        });
        connect(tree, &QTreeWidget::itemExpanded, this, [this, id](QTreeWidgetItem* item) {
          UserTreeExpand(dialog_, id, item->data(0, Qt::UserRole).toInt(), true);
        });
        connect(tree, &QTreeWidget::itemCollapsed, this, [this, id](QTreeWidgetItem* item) {
          UserTreeExpand(dialog_, id, item->data(0, Qt::UserRole).toInt(), false);
        });
        connect(tree, &QTreeWidget::itemDoubleClicked, this,
                [this, id] { Act([&] { UserDoubleClick(dialog_, id); }); });
        w = tree;
        break;
      }
      case ControlKind::Picture: {
        auto* l = new QLabel(this);
        l->setAlignment(c.flags & kCenterImage ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
        w = l;
        break;
      }
      case ControlKind::Custom:
      case ControlKind::Page: {
        auto* f = new QFrame(this);
        w = f;
        break;
      }
    }
    Rect r = DialogUnitsToPixels(c.tmpl->place, base_);
    if (c.kind == ControlKind::List) {
      // The template height is the dropped-down list; the closed box is one line high.
      int h = QFontMetrics(font_).height() + 8;
      r.cy = std::min(r.cy, h);
    }
    w->setGeometry(r.x, r.y, r.cx, r.cy);
    // Without a tab stop a control takes no focus at all, so clicking such a button leaves the
    // focus where it was. Edits, lists and trees keep Qt's policy because they need the keyboard
    // once clicked.
    if (!(c.flags & kTabStop) && c.kind != ControlKind::Edit && c.kind != ControlKind::List &&
        c.kind != ControlKind::Tree)
      w->setFocusPolicy(Qt::NoFocus);
    widgets_[&c] = w;
    controls_[w] = &c;
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    auto it = controls_.find(static_cast<QWidget*>(object));
    if (it != controls_.end()) {
      // The id and the flag are read before any action runs, because a click may end the dialog,
      // and Forget then empties controls_ and invalidates the iterator. A double click arrives as
      // a press first, so the dialog gets a click and then a double click. The event still goes on
      // to the label.
      int id = it->second->id;
      const bool notify = it->second->flags & kNotify;
      if (notify && event->type() == QEvent::MouseButtonPress) Act([&] { UserClick(dialog_, id); });
      if (notify && event->type() == QEvent::MouseButtonDblClick)
        Act([&] { UserDoubleClick(dialog_, id); });
    }
    return QDialog::eventFilter(object, event);
  }

  // Rebuilds the tree from the control's nodes on each sync. Clearing it and choosing the current
  // item both emit signals that look like user selections, so they are blocked throughout.
  void SyncTree(const Control& c, QTreeWidget* tree) {
    QSignalBlocker block(tree);
    tree->clear();
    QPalette p = tree->palette();
    if (c.back_color != CLR_DEFAULT) p.setColor(QPalette::Base, ToQColor(c.back_color));
    if (c.text_color != CLR_DEFAULT) p.setColor(QPalette::Text, ToQColor(c.text_color));
    tree->setPalette(p);
    std::map<int, QTreeWidgetItem*> items;
    // An index outside the image list, such as -1, adds no pixmap, so a node may have a normal
    // image, a selected one, both or neither.
    auto icon = [&](int normal, int selected) {
      QIcon i;
      auto image = [&](int n) {
        return n >= 0 && n < static_cast<int>(c.image_list.size()) ? c.image_list[n] : nullptr;
      };
      if (const Image* im = image(normal))
        i.addPixmap(QPixmap::fromImage(ToQImage(im)), QIcon::Normal);
      if (const Image* im = image(selected))
        i.addPixmap(QPixmap::fromImage(ToQImage(im)), QIcon::Selected);
      return i;
    };
    // TreeOrder has to give parents before their children, because items.at looks up the parent's
    // item and throws when it is not there yet. Parent 0 marks a top-level node.
    for (int h : TreeOrder(c)) {
      const TreeNode& n = c.nodes.at(h);
      auto* item =
          n.parent == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(items.at(n.parent));
      item->setText(0, Q(n.text));
      item->setIcon(0, icon(n.image, n.selected_image));
      if (c.text_color != CLR_DEFAULT) item->setForeground(0, ToQColor(c.text_color));
      item->setData(0, Qt::UserRole, h);
      items[h] = item;
    }
    // Expansion and selection wait until all items exist. A selected handle of 0 means that no
    // node is selected.
    for (const auto& [h, item] : items) item->setExpanded(c.nodes.at(h).expanded);
    if (c.selected) tree->setCurrentItem(items.at(c.selected));
  }

  CDialog& dialog_;
  QFont font_;
  BaseUnits base_;
  std::map<const Control*, QWidget*> widgets_;
  std::map<QWidget*, const Control*> controls_;
};

void EnsureQtApplication(bool offscreen) {
  // The first call settles the platform. When a GUI application is already running, a later
  // request for offscreen has no effect.
  if (QApplication::instance()) return;
  // Qt's notice about a missing XDG_RUNTIME_DIR says nothing to the user of the program.
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith("QStandardPaths:") ||
            message.startsWith("This plugin does not support"))
          return;
        if (previous) previous(type, context, message);
      });
  // Set before the QApplication below reads it, on the thread that makes it.
  if (offscreen || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // NOLINT(concurrency-mt-unsafe)
  // QApplication keeps references to argc and argv for its whole life, so both are static. The
  // object is found again through QApplication::instance.
  static int argc = 1;
  static char name[] = "tillkit";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

namespace {

// Paints a window frame with its caption bar around a grabbed client area.
QImage Framed(const QImage& client, const CDialog& dialog) {
  const DialogTemplate& t = dialog.tmpl();
  bool caption = t.style & kCaption;
  const int border = 3, bar = caption ? 24 : 0;
  QImage out(client.width() + 2 * border, client.height() + 2 * border + bar,
             QImage::Format_ARGB32);
  out.fill(QColor(0x64, 0x95, 0xED));
  QPainter p(&out);
  p.setPen(QColor(0x3A, 0x5F, 0xA8));
  p.drawRect(0, 0, out.width() - 1, out.height() - 1);
  if (caption) {
    int x = border + 4;
    if (const Image* icon = ImageOf(dialog.GetIcon(FALSE))) {
      p.drawImage(QRect(x, border + 4, 16, 16), ToQImage(icon));
      x += 22;
    }
    QFont f("DejaVu Sans");
    f.setFamilies({"DejaVu Sans", "WenQuanYi Micro Hei"});
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(x, border, out.width() - x - 60, bar), Qt::AlignVCenter | Qt::AlignLeft,
               Q(dialog.caption()));
    int bx = out.width() - border - 22;
    if (t.style & kSysMenu) {
      p.fillRect(bx, border + 3, 19, 18, QColor(0xC7, 0x50, 0x50));
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(bx + 5, border + 7, bx + 14, border + 16);
      p.drawLine(bx + 14, border + 7, bx + 5, border + 16);
      // Buttons are laid out from the right. The close box moves the next position 22 pixels left,
      // so without a system menu the minimize mark takes the corner place.
      bx -= 22;
    }
    if (t.style & kMinimizeBox) {
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(bx + 5, border + 16, bx + 14, border + 16);
    }
  }
  p.drawImage(border, border + bar, client);
  return out;
}

}  // namespace

// Draws through a temporary view of its own, which is not registered with the host, so it also
// works for a dialog that is already on screen. The error text is written only when error is not
// null.
bool SaveWindowPng(CDialog& dialog, const std::string& path, std::string* error) {
  EnsureQtApplication(true);
  DialogView view(dialog, nullptr);
  // If the application already runs on a real display, this keeps the temporary window from
  // appearing there. It still has to be shown, so that Qt lays it out and paints it as visible.
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.show();
  QApplication::processEvents();
  QImage client = view.grab().toImage();
  // Without the flag, this close would reach the dialog as a user's request to close it.
  view.closing_by_program = true;
  view.close();
  QImage image = Framed(client, dialog);
  if (!image.save(QString::fromStdString(path), "PNG")) {
    if (error) *error = "the PNG could not be written";
    return false;
  }
  return true;
}

namespace {

// The framework calls this class as dialogs are created, shown, changed and ended. For a modal
// dialog the usual path is Created, Shown, RunModal and Ended, with Changed arriving in between
// for each update.
class QtHost : public Host {
 public:
  QtHost() {
    clock_.start();
    // The clock function refers to this object, so the destructor must take it back before the
    // members go.
    SetRealClock([this] { return clock_.elapsed(); });
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The timer is single-shot and has to be armed again after each firing. Act catches an
      // exception from a timer handler, so the next due time is still set.
      Act([&] { AdvanceClock(Now()); });
      TimersChanged();
    });
  }
  ~QtHost() override { SetRealClock(nullptr); }

  void Created(CDialog& dialog) override {
    // The newest open view becomes the parent, which keeps a nested dialog above the one that
    // opened it.
    QWidget* parent = views_.empty() ? nullptr : views_.back().second;
    auto* view = new DialogView(dialog, parent);
    view->setWindowModality(Qt::ApplicationModal);
    views_.push_back({&dialog, view});
  }
  void Shown(CDialog& dialog) override {
    // Checked on each showing, since the descriptor for messages may not exist until a window is
    // there. Both calls return early when they already watch the right one.
    WatchMessages();
    WatchEvents();
    if (DialogView* v = ViewOf(dialog)) {
      v->SyncAll();
      if (dialog.IsIconic()) {
        v->showMinimized();
        return;
      }
      v->show();
      v->raise();
      v->activateWindow();
    }
  }
  void RunModal(CDialog& dialog) override {
    QEventLoop loop;
    // The loop is registered before the check, so that Changed can find it and quit it. A dialog
    // that ended during its start must not enter exec: a quit sent before the loop runs is lost,
    // and the call would never return.
    loops_[&dialog] = &loop;
    if (!dialog.ended()) loop.exec();
    loops_.erase(&dialog);
  }
  void Ended(CDialog& dialog, INT_PTR) override {
    for (auto it = views_.begin(); it != views_.end(); ++it)
      if (it->first == &dialog) {
        // Order matters here: the flag lets closeEvent accept, close hides the window, and Forget
        // cuts the links to the controls. deleteLater is used because this call may come from
        // inside one of the view's own slots, where a direct delete would destroy running code's
        // object.
        it->second->closing_by_program = true;
        it->second->close();
        it->second->Forget();
        it->second->deleteLater();
        views_.erase(it);
        break;
      }
  }
  void Changed(CDialog& dialog, const Control* control) override {
    DialogView* v = ViewOf(dialog);
    if (!v) return;
    if (control) {
      v->Sync(*control);
    } else {
      v->SyncAll();
      if (dialog.IsIconic() && v->isVisible() && !v->isMinimized()) v->showMinimized();
      if (!dialog.IsIconic() && v->isMinimized()) v->showNormal();
    }
    // This is what ends RunModal. It is reached only while the view exists, so the change that
    // marks a dialog as ended has to be reported before Ended removes the view.
    if (dialog.ended()) {
      auto it = loops_.find(&dialog);
      if (it != loops_.end()) it->second->quit();
    }
  }
  int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                 UINT type) override {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & MB_ICONMASK) {
      case MB_ICONERROR: icon = QMessageBox::Critical; break;
      case MB_ICONQUESTION: icon = QMessageBox::Question; break;
      case MB_ICONWARNING: icon = QMessageBox::Warning; break;
      case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    }
    QWidget* parent = views_.empty() ? nullptr : views_.back().second;
    QMessageBox box(icon, Q(caption), Q(text), QMessageBox::NoButton, parent);
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
    switch (type & MB_TYPEMASK) {
      case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT},
                   {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
      case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
      case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      default: buttons = {{QMessageBox::Ok, IDOK}};
    }
    for (auto& [b, id] : buttons) box.addButton(b);
    // The default button is a number in the second byte of the type: MB_DEFBUTTON2 is 0x100, which
    // gives index 1, so No in a Yes/No box. A number beyond the last button falls back to the
    // first.
    std::size_t def = (type & MB_DEFMASK) >> 8;
    box.setDefaultButton(buttons[def < buttons.size() ? def : 0].first);
    box.exec();
    for (auto& [b, id] : buttons)
      if (box.clickedButton() == box.button(b)) return id;
    // Closed without a button: the cancel answer when there is one, else the only button.
    for (auto& [b, id] : buttons)
      if (id == IDCANCEL) return id;
    return buttons.front().second;
  }
  std::optional<std::string> OpenFile(CWnd*, const std::string& filter,
                                      const std::string& title) override {
    // "Text (*.txt)|*.txt|All (*.*)|*.*||" -> "Text (*.txt);;All (*.*)"
    QStringList parts = Q(filter).split('|');
    QStringList names;
    for (int i = 0; i + 1 < parts.size(); i += 2)
      if (!parts[i].isEmpty()) names << parts[i];
    QWidget* parent = views_.empty() ? nullptr : views_.back().second;
    QString file = QFileDialog::getOpenFileName(parent, Q(title), QString(), names.join(";;"));
    if (file.isEmpty()) return std::nullopt;
    return Utf8ToGbk(file.toStdString());
  }
  void TimersChanged() override {
    auto due = NextDue();
    if (!due) {
      timer_.stop();
      return;
    }
    // A timer due at 1500 with the clock at 1200 waits 300 ms. One that is overdue gets 0 and
    // fires on the next pass of the event loop, not inside this call.
    timer_.start(static_cast<int>(std::max<std::int64_t>(0, *due - Now())));
  }

 private:
  // Messages from other processes' windows are served when their socket is readable.
  void WatchMessages() {
    const int fd = messages::ListeningDescriptor();
    // A negative descriptor means there is nothing to listen on yet. If the descriptor has
    // changed, the notifier is replaced, because it is bound to one descriptor for life.
    if (fd < 0 || (notifier_ && notifier_->socket() == fd)) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [] { Act([] { messages::ServeWaiting(); }); });
  }
  // Events the controls raised on other threads are delivered here, on the program's thread.
  void WatchEvents() {
    if (events_notifier_) return;
    events_notifier_ = std::make_unique<QSocketNotifier>(automation::PendingEventsDescriptor(),
                                                         QSocketNotifier::Read);
    QObject::connect(events_notifier_.get(), &QSocketNotifier::activated,
                     [] { Act([] { automation::DeliverPendingEvents(); }); });
  }

  DialogView* ViewOf(CDialog& dialog) {
    for (auto& [d, v] : views_)
      if (d == &dialog) return v;
    return nullptr;
  }

  QElapsedTimer clock_;
  QTimer timer_;
  // Open views in order of creation; the last is the parent for new dialogs, message boxes and
  // file dialogs. Qt owns the views, and Ended deletes them.
  std::vector<std::pair<CDialog*, DialogView*>> views_;
  // The loops live on the stack of RunModal, so an entry is valid only while that call runs.
  std::map<CDialog*, QEventLoop*> loops_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QSocketNotifier> events_notifier_;
};

}  // namespace

int RunGui(const std::function<int()>& program) {
  EnsureQtApplication(false);
  // The program may open one dialog after another, so closing the last window must not make Qt
  // quit.
  QApplication::setQuitOnLastWindowClosed(false);
  QtHost host;
  SetHost(&host);
  int code = 0;
  try {
    code = program();
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    code = 1;
  }
  // The host is a local object, so the framework has to let go of it before this function returns,
  // also after an exception from the program, which gives exit code 1.
  SetHost(nullptr);
  return code;
}

}  // namespace dlg
