/*
 * Shows one page of a report's dialog run as a modal Qt dialog. The constructor makes a widget for
 * each control of the DialogPage, except kinds it cannot show, and connects their signals. refresh
 * then copies the model onto the widgets: captions, fonts, colours, values, visibility and
 * geometry. User input flows the other way through changed, which writes the widget's value into
 * its DialogControl and then runs the control's events in the DialogRun through fire or clicked.
 * Each of those refreshes the whole form afterwards and ends the dialog through finish once a
 * modal result appears. m_refreshing and a QSignalBlocker on each widget keep refreshes from being
 * taken for user changes.
 */
#include "DialogPageForm.h"

#include "Fonts.h"
#include "Format.h"
#include "TMultilanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimeEdit>

namespace kovra::ui {

using engine::DialogControl;
using engine::DialogControlKind;
using engine::DialogPage;

namespace {

// The face colour of windows, where a page gives none.
constexpr qint64 kButtonFace = -16777201;

// Style bits: 1 is bold, 2 italic, 4 underline and 8 strike-out, so a style of 5 gives bold
// underlined text. The pixel size is rounded and kept at 1 or more.
QFont fontOf(const engine::TemplateFont &f)
{
    QFont font;
    font.setFamilies(engine::fontFamiliesFor(f.name, f.charset));
    font.setPixelSize(std::max(1, qRound(f.pixelSize())));
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    return font;
}

QColor colourOf(const engine::TemplateColour &c)
{
    return QColor::fromRgb(c.rgb);
}

// A label's caption: "&&" is an ampersand, a single "&" marks the access key and is not shown.
QString labelText(const QString &caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&')
                out += u'&', ++i;
            continue;
        }
        out += caption[i];
    }
    return out;
}

QRect rectOf(const QRectF &r)
{
    return QRect(qRound(r.left()), qRound(r.top()), std::max(0, qRound(r.width())), std::max(0, qRound(r.height())));
}

} // namespace

TfrxDialogForm::TfrxDialogForm(engine::DialogRun &run, int page, QWidget *parent)
    : QDialog(parent), m_run(run), m_page(page)
{
    const DialogPage &p = this->page();
    setObjectName(p.name);
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(fontOf(p.font));
    setAutoFillBackground(true);
    // m_widgets has one slot per control, so a control's index also indexes its widget. The slot
    // stays nullptr for kinds that makeWidget does not show.
    m_widgets.assign(p.controls.size(), nullptr);
    // Group boxes and panels come before the controls they hold.
    for (size_t i = 0; i < p.controls.size(); ++i) {
        const int parentIndex = p.controls[i].parent;
        // A parent whose slot is empty (a kind with no widget, or one listed later) leaves the
        // control on the form itself.
        QWidget *parentWidget = parentIndex >= 0 && m_widgets[size_t(parentIndex)] ? m_widgets[size_t(parentIndex)] : this;
        if (QWidget *w = makeWidget(int(i), parentWidget)) {
            m_widgets[i] = w;
            connectWidget(int(i), w);
        }
    }
    // The first refresh happens before sizing and positioning, so every widget already has its
    // text, font and geometry.
    refresh();
    const QSize client(qRound(p.clientWidth), qRound(p.clientHeight));
    if (p.sizeable)
        resize(client);
    else
        setFixedSize(client);
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Centring uses the page's outer size, not the client size. With the owner's centre at
    // (500,400) and an outer size of 300 by 200, the form moves to (350,300).
    const QSize outer(qRound(p.width), qRound(p.height));
    switch (p.position) {
    case DialogPage::Position::Designed:
        move(qRound(p.left), qRound(p.top));
        break;
    case DialogPage::Position::OwnerCenter:
        if (parent) {
            const QRect owner = parent->window()->frameGeometry();
            move(owner.center() - QPoint(outer.width() / 2, outer.height() / 2));
            break;
        }
        // With no owner, owner-centring falls back to centring on the screen. If there is no
        // screen either, the form keeps the position the window system gives it.
        [[fallthrough]];
    case DialogPage::Position::ScreenCenter:
        if (screen) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
        }
        break;
    case DialogPage::Position::Default:
        break;
    }
    attachTranslator(this, false);
}

DialogPage &TfrxDialogForm::page() const
{
    // The page is looked up in the run on every call rather than kept, so m_page must stay a valid
    // index into run.pages().
    return m_run.pages()[size_t(m_page)];
}

QWidget *TfrxDialogForm::controlWidget(int control) const
{
    // Gives nullptr for an index out of range and for controls that have no widget.
    return control >= 0 && size_t(control) < m_widgets.size() ? m_widgets[size_t(control)] : nullptr;
}

// Only the fixed traits of a kind are set here. Texts, values, colours, fonts and geometry all
// come from refreshControl.
QWidget *TfrxDialogForm::makeWidget(int index, QWidget *parent)
{
    const DialogControl &c = page().controls[size_t(index)];
    QWidget *w = nullptr;
    switch (c.kind) {
    case DialogControlKind::Label: {
        auto *label = new QLabel(parent);
        label->setWordWrap(c.wordWrap);
        // An alignment of 1 is right and 2 is centred; anything else is left. Text always sits at
        // the top.
        const Qt::Alignment h = c.alignment == 1 ? Qt::AlignRight : c.alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
        label->setAlignment(h | Qt::AlignTop);
        w = label;
        break;
    }
    case DialogControlKind::Edit: {
        auto *edit = new QLineEdit(parent);
        // Any passwordChar that is set switches the edit to Qt's password echo.
        if (!c.passwordChar.isNull())
            edit->setEchoMode(QLineEdit::Password);
        // A maxLength of 0 or less leaves Qt's default limit in place.
        if (c.maxLength > 0)
            edit->setMaxLength(c.maxLength);
        w = edit;
        break;
    }
    case DialogControlKind::Memo: {
        auto *memo = new QPlainTextEdit(parent);
        memo->setLineWrapMode(c.wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        w = memo;
        break;
    }
    case DialogControlKind::Button: {
        auto *button = new QPushButton(parent);
        // With autoDefault off, a button does not become the default just by taking focus. Only
        // the control marked isDefault answers Enter.
        button->setAutoDefault(false);
        button->setDefault(c.isDefault);
        w = button;
        break;
    }
    case DialogControlKind::CheckBox:
        w = new QCheckBox(parent);
        break;
    case DialogControlKind::RadioButton:
        w = new QRadioButton(parent);
        break;
    case DialogControlKind::ListBox:
        w = new QListWidget(parent);
        break;
    case DialogControlKind::ComboBox:
    case DialogControlKind::LookupComboBox: {
        auto *combo = new QComboBox(parent);
        combo->setEditable(c.editable);
        // Typed text is never added to the list. The items come only from the model.
        combo->setInsertPolicy(QComboBox::NoInsert);
        w = combo;
        break;
    }
    case DialogControlKind::DateEdit: {
        auto *date = new QDateEdit(parent);
        date->setCalendarPopup(true);
        // The short date of the reports' display formats (numeric, the whole year), as
        // narrow as the templates' date edits are drawn for.
        const engine::FormatSettings &settings = engine::FormatSettings::current();
        QString format;
        for (const QChar ch : settings.shortDateFormat)
            format += ch == u'm' ? QChar(u'M') : ch == u'/' ? settings.dateSeparator : ch;
        date->setDisplayFormat(format);
        w = date;
        break;
    }
    case DialogControlKind::TimeEdit:
        w = new QTimeEdit(parent);
        break;
    case DialogControlKind::GroupBox:
        w = new QGroupBox(parent);
        break;
    case DialogControlKind::Panel: {
        auto *panel = new QLabel(parent);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setAlignment(Qt::AlignCenter);
        w = panel;
        break;
    }
    case DialogControlKind::Other:
        // Returns early, so no object name is set on a null widget.
        return nullptr;
    }
    w->setObjectName(c.name);
    return w;
}

// Date and time edits both match QDateTimeEdit, and labels, panels and group boxes get no
// connection. textEdited and activated fire only for user actions. The other signals also fire
// when refresh sets values, so their handlers check m_refreshing.
void TfrxDialogForm::connectWidget(int index, QWidget *w)
{
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        // Buttons skip changed, because they hold no value for the model. Their click goes
        // straight to the run.
        connect(button, &QPushButton::clicked, this, [this, index] { clicked(index); });
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        connect(check, &QCheckBox::clicked, this, [this, index] { changed(index); });
    } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
        connect(radio, &QRadioButton::clicked, this, [this, index] { changed(index); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        connect(edit, &QLineEdit::textEdited, this, [this, index] { changed(index); });
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        connect(memo, &QPlainTextEdit::textChanged, this, [this, index] {
            if (!m_refreshing)
                changed(index);
        });
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        connect(combo, &QComboBox::activated, this, [this, index] { changed(index); });
        if (combo->isEditable()) {
            connect(combo, &QComboBox::editTextChanged, this, [this, index] {
                if (!m_refreshing)
                    changed(index);
            });
        }
    } else if (auto *list = qobject_cast<QListWidget *>(w)) {
        connect(list, &QListWidget::currentRowChanged, this, [this, index] {
            if (!m_refreshing)
                changed(index);
        });
        // A double-click runs OnDblClick directly, without passing through changed.
        connect(list, &QListWidget::itemDoubleClicked, this, [this, index] { fire(index, QStringLiteral("OnDblClick")); });
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(w)) {
        connect(date, &QDateTimeEdit::dateTimeChanged, this, [this, index] {
            if (!m_refreshing)
                changed(index);
        });
    }
}

// What the user changed goes to the model, then the control's events run.
void TfrxDialogForm::changed(int index)
{
    DialogControl &c = page().controls[size_t(index)];
    QWidget *w = m_widgets[size_t(index)];
    switch (c.kind) {
    case DialogControlKind::CheckBox:
        // A check box runs its click handling only; OnChange is not fired for it.
        c.checked = static_cast<QCheckBox *>(w)->isChecked();
        clicked(index);
        return;
    case DialogControlKind::RadioButton: {
        // The buttons of one group box, panel or form exclude each other.
        for (size_t i = 0; i < page().controls.size(); ++i) {
            DialogControl &other = page().controls[i];
            if (other.kind == DialogControlKind::RadioButton && other.parent == c.parent && m_widgets[i])
                other.checked = static_cast<QRadioButton *>(m_widgets[i])->isChecked();
        }
        clicked(index);
        return;
    }
    case DialogControlKind::Edit:
        c.text = static_cast<QLineEdit *>(w)->text();
        break;
    case DialogControlKind::Memo:
        // The model stores line breaks as "\r\n". refreshControl turns them back into "\n" for the
        // widget.
        c.text = static_cast<QPlainTextEdit *>(w)->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
        break;
    case DialogControlKind::ComboBox:
    case DialogControlKind::LookupComboBox: {
        auto *combo = static_cast<QComboBox *>(w);
        if (combo->isEditable()) {
            c.text = combo->currentText();
            // Typed text that matches no item gives an itemIndex of -1.
            c.itemIndex = int(c.items.indexOf(c.text));
        } else {
            // A current index beyond the model's items, or a current index of -1, gives -1 and an
            // empty text.
            c.itemIndex = combo->currentIndex() < c.items.size() ? combo->currentIndex() : -1;
            c.text = c.itemIndex >= 0 ? c.items[c.itemIndex] : QString();
        }
        if (c.kind == DialogControlKind::LookupComboBox)
            c.keyValue = c.itemIndex >= 0 && c.itemIndex < c.keys.size() ? c.keys[c.itemIndex] : QVariant();
        // Combo boxes fire OnChange and then run their click handling. List boxes run only the
        // click handling.
        fire(index, QStringLiteral("OnChange"));
        clicked(index);
        return;
    }
    case DialogControlKind::ListBox: {
        const int row = static_cast<QListWidget *>(w)->currentRow();
        c.itemIndex = row >= 0 && row < c.items.size() ? row : -1;
        c.text = c.itemIndex >= 0 ? c.items[c.itemIndex] : QString();
        clicked(index);
        return;
    }
    case DialogControlKind::DateEdit:
        // Only the date part comes from the widget; the stored time of day is kept.
        c.dateTime = engine::makeDateTime(static_cast<QDateEdit *>(w)->date(), c.dateTime.time());
        break;
    case DialogControlKind::TimeEdit:
        // The date part is always set to the same fixed date, and only the time comes from the
        // widget.
        c.dateTime = engine::makeDateTime(QDate(1899, 12, 30), static_cast<QTimeEdit *>(w)->time());
        break;
    case DialogControlKind::Label:
    case DialogControlKind::Button:
    case DialogControlKind::GroupBox:
    case DialogControlKind::Panel:
    case DialogControlKind::Other:
        return;
    }
    fire(index, QStringLiteral("OnChange"));
}

void TfrxDialogForm::fire(int control, const QString &event)
{
    // The event may change any control or set the page's modalResult, so the whole form is
    // refreshed and the result is checked afterwards.
    m_run.fire(m_page, control, event);
    refresh();
    if (page().modalResult != engine::kModalNone)
        finish(page().modalResult);
}

void TfrxDialogForm::clicked(int control)
{
    // Unlike fire, the modal result here comes from click's return value, not from the page.
    const int result = m_run.click(m_page, control);
    refresh();
    if (result != engine::kModalNone)
        finish(result);
}

void TfrxDialogForm::refresh()
{
    m_refreshing = true;
    const DialogPage &p = page();
    setWindowTitle(p.caption);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     colourOf(p.colour.none ? engine::decodeTemplateColour(kButtonFace) : p.colour));
    setPalette(palette);
    for (size_t i = 0; i < m_widgets.size(); ++i)
        refreshControl(int(i));
    m_refreshing = false;
}

void TfrxDialogForm::refreshControl(int index)
{
    QWidget *w = m_widgets[size_t(index)];
    if (!w)
        return;
    const DialogControl &c = page().controls[size_t(index)];
    // Blocks the widget's signals, so setting values here does not call changed.
    const QSignalBlocker blocker(w);
    w->setFont(fontOf(c.font));
    w->setToolTip(c.hint);
    w->setEnabled(c.enabled);
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colourOf(c.font.colour));
    palette.setColor(QPalette::Text, colourOf(c.font.colour));
    palette.setColor(QPalette::ButtonText, colourOf(c.font.colour));
    const bool input = c.kind == DialogControlKind::Edit || c.kind == DialogControlKind::Memo
        || c.kind == DialogControlKind::ListBox || c.kind == DialogControlKind::ComboBox
        || c.kind == DialogControlKind::LookupComboBox || c.kind == DialogControlKind::DateEdit
        || c.kind == DialogControlKind::TimeEdit;
    // Input controls show their own colour in the field where text is typed. Other controls use it
    // as a background fill.
    if (!c.colour.none && input)
        palette.setColor(QPalette::Base, colourOf(c.colour));
    const QColor face = colourOf(page().colour.none ? engine::decodeTemplateColour(kButtonFace) : page().colour);
    // A control whose colour equals the form's face colour stays transparent over the form instead
    // of filling itself. Buttons never fill.
    const bool ownFill = !c.colour.none && !input && c.kind != DialogControlKind::Button && colourOf(c.colour) != face;
    if (ownFill)
        palette.setColor(QPalette::Window, colourOf(c.colour));
    w->setAutoFillBackground(ownFill);
    w->setPalette(palette);

    switch (c.kind) {
    case DialogControlKind::Label:
        static_cast<QLabel *>(w)->setText(labelText(c.caption));
        break;
    case DialogControlKind::Panel:
        static_cast<QLabel *>(w)->setText(labelText(c.caption));
        break;
    case DialogControlKind::Edit: {
        auto *edit = static_cast<QLineEdit *>(w);
        // setText would move the cursor and clear undo. Refresh runs after each edited keystroke's
        // events, so the text is replaced only when the model really differs.
        if (edit->text() != c.text)
            edit->setText(c.text);
        edit->setReadOnly(c.readOnly);
        break;
    }
    case DialogControlKind::Memo: {
        auto *memo = static_cast<QPlainTextEdit *>(w);
        QString text = c.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (memo->toPlainText() != text)
            memo->setPlainText(text);
        memo->setReadOnly(c.readOnly);
        break;
    }
    case DialogControlKind::Button:
        static_cast<QPushButton *>(w)->setText(c.caption);
        break;
    case DialogControlKind::CheckBox:
        static_cast<QCheckBox *>(w)->setText(c.caption);
        static_cast<QCheckBox *>(w)->setChecked(c.checked);
        break;
    case DialogControlKind::RadioButton: {
        auto *radio = static_cast<QRadioButton *>(w);
        radio->setText(c.caption);
        // Unchecking one of an exclusive group needs the exclusivity lifted for a moment.
        radio->setAutoExclusive(false);
        radio->setChecked(c.checked);
        radio->setAutoExclusive(true);
        break;
    }
    case DialogControlKind::ListBox: {
        auto *list = static_cast<QListWidget *>(w);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        // The list is rebuilt only when the item texts differ, so an unchanged list keeps its
        // scroll position. An itemIndex of -1 clears the selection.
        if (shown != c.items) {
            list->clear();
            list->addItems(c.items);
        }
        list->setCurrentRow(c.itemIndex);
        break;
    }
    case DialogControlKind::ComboBox:
    case DialogControlKind::LookupComboBox: {
        auto *combo = static_cast<QComboBox *>(w);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        if (shown != c.items) {
            combo->clear();
            combo->addItems(c.items);
        }
        // An index of -1 clears the choice. An editable combo then shows the model's text, even
        // when that text is not one of the items.
        combo->setCurrentIndex(c.itemIndex);
        if (combo->isEditable() && combo->currentText() != c.text)
            combo->setEditText(c.text);
        break;
    }
    case DialogControlKind::DateEdit:
        static_cast<QDateEdit *>(w)->setDate(c.dateTime.date());
        break;
    case DialogControlKind::TimeEdit:
        static_cast<QTimeEdit *>(w)->setTime(c.dateTime.time());
        break;
    case DialogControlKind::GroupBox:
        static_cast<QGroupBox *>(w)->setTitle(c.caption);
        break;
    case DialogControlKind::Other:
        break;
    }
    QRect r = rectOf(c.geometry);
    // An auto-sized label that does not wrap takes its hint's width and height. A wrapping label
    // keeps its stored width and takes the height its text needs at that width.
    if (c.kind == DialogControlKind::Label && c.autoSize) {
        // A label sized to its text: as wide as the text (at most as wide as its line when
        // it wraps), from its stored top-left corner.
        const QSize hint = w->sizeHint();
        if (!c.wordWrap)
            r.setWidth(hint.width());
        r.setHeight(c.wordWrap ? static_cast<QLabel *>(w)->heightForWidth(r.width()) : hint.height());
    }
    w->setGeometry(r);
    w->setVisible(c.visible);
}

void TfrxDialogForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    // OnShow and OnActivate run only on the first show. If either one sets a modal result, the
    // close is queued by finish.
    m_shown = true;
    fire(-1, QStringLiteral("OnShow"));
    fire(-1, QStringLiteral("OnActivate"));
}

void TfrxDialogForm::finish(int result)
{
    // Runs once. Later calls, including done calls made while closing, return here or pass
    // straight to QDialog.
    if (m_finishing)
        return;
    m_finishing = true;
    m_result = result;
    // OnClose and OnHide go through m_run directly rather than through fire, so they neither
    // refresh the form nor call finish again. Only kModalOk closes as Accepted; any other result
    // closes as Rejected.
    m_run.fire(m_page, -1, QStringLiteral("OnClose"));
    m_run.fire(m_page, -1, QStringLiteral("OnHide"));
    // Closing from inside an event (OnShow among them) waits until the event is over.
    QMetaObject::invokeMethod(
        this, [this] { QDialog::done(m_result == engine::kModalOk ? QDialog::Accepted : QDialog::Rejected); },
        Qt::QueuedConnection);
}

void TfrxDialogForm::done(int r)
{
    // The queued close in finish calls QDialog::done directly. This branch covers any other done
    // call made after finishing has begun.
    if (m_finishing) {
        QDialog::done(r);
        return;
    }
    // A done from Qt outside finish, such as accept, is routed through finish so that OnClose and
    // OnHide still run.
    finish(r == QDialog::Accepted ? engine::kModalOk : engine::kModalCancel);
}

void TfrxDialogForm::reject()
{
    // Escape and the window's close button: the report is cancelled.
    finish(engine::kModalCancel);
}

int WidgetDialogHost::showDialog(engine::DialogRun &run, int index)
{
    // The form lives on the stack and exec blocks until the queued close from finish runs.
    TfrxDialogForm form(run, index, m_parent);
    form.exec();
    // A form that ends with no modal result counts as cancelled.
    return form.modalResult() == engine::kModalNone ? engine::kModalCancel : form.modalResult();
}

} // namespace kovra::ui
