#include "WidgetKinds.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace kovra {

namespace {

const char kKindProperty[] = "kovraKind";
const char kRadioItemProperty[] = "kovraRadioItem";
const char kEnterHandlerProperty[] = "kovraEnterHandler";

bool markedAs(const QObject *object, const char *mark)
{
    return object->property(kKindProperty).toString() == QLatin1String(mark);
}

// A menu that is an item of a menu bar or of another menu; its items are walked as part
// of that menu, so it is no pop-up menu of its own.
bool isSubMenu(const QMenu *menu)
{
    const QList<QObject *> holders = menu->menuAction()->associatedObjects();
    return std::any_of(holders.begin(), holders.end(), [](const QObject *o) {
        return qobject_cast<const QMenu *>(o) || qobject_cast<const QMenuBar *>(o);
    });
}

// An action that menus made for themselves: a menu's own action, or an item created by
// the menu. It is translated as a menu item.
bool isMenuAction(const QAction *action)
{
    const QObject *parent = action->parent();
    return qobject_cast<const QMenu *>(parent) || qobject_cast<const QMenuBar *>(parent);
}

template <typename T>
bool is(const QObject *o)
{
    return qobject_cast<const T *>(o) != nullptr;
}

struct KindRow {
    ComponentKind kind;
    const char *name;
    bool (*matches)(const QObject *);
};

// The component kinds of the language files and the Qt widgets that stand for them.
// Tested from the top: the first row an object matches gives its kind, so a derived Qt
// class takes the row of its first listed base (a QTableWidget is a grid, a QTextBrowser
// a memo, a QCommandLinkButton a button). The marked kinds come first because they are
// made of the same classes as the plain ones below them.
//
//   kind          Qt                                                   texts
//   frame         a QWidget marked "frame"                              its members, keyed Frame.Member...
//   static text   a QLabel marked "staticText"                         caption, hint (listed, not applied)
//   radio group   a QGroupBox marked "radioGroup"                      title, tool tip, item buttons
//   main menu     QMenuBar                                              item texts (and status tips)
//   pop-up menu   a QMenu that is no sub-menu of a menu bar or menu     item texts (and status tips)
//   label         QLabel                                                text, tool tip
//   edit          QLineEdit                                             tool tip
//   memo          QPlainTextEdit, QTextEdit                             tool tip
//   combo box     QComboBox                                             tool tip, items
//   button        QPushButton                                           text, tool tip
//   tool button   QToolButton                                           text, tool tip
//   check box     QCheckBox                                             text, tool tip
//   radio button  QRadioButton                                          text, tool tip
//   group box     QGroupBox                                             title, tool tip
//   action        a QAction that no menu made for itself               text, status and tool tip
//   page control  QTabWidget                                            page tab texts and tool tips
//   grid          QTableView                                            horizontal header titles
//   tab control   QTabBar                                               tab texts
//   list view     QTreeView (header titles), QListView (no columns)     column titles
//   status bar    QStatusBar                                            shows the hints of focused controls
//
// Kinds without a Qt counterpart here (panels, labeled edits, data-bound controls, speed
// buttons as a kind apart from tool buttons) have no row.
const KindRow kKindTable[] = {
    {ComponentKind::Frame, "frame",
     [](const QObject *o) { return is<QWidget>(o) && markedAs(o, "frame"); }},
    {ComponentKind::StaticText, "static text",
     [](const QObject *o) { return is<QLabel>(o) && markedAs(o, "staticText"); }},
    {ComponentKind::RadioGroup, "radio group",
     [](const QObject *o) { return is<QGroupBox>(o) && markedAs(o, "radioGroup"); }},
    {ComponentKind::MainMenu, "main menu", [](const QObject *o) { return is<QMenuBar>(o); }},
    {ComponentKind::PopupMenu, "pop-up menu",
     [](const QObject *o) {
         const auto *menu = qobject_cast<const QMenu *>(o);
         return menu && !isSubMenu(menu);
     }},
    {ComponentKind::Label, "label", [](const QObject *o) { return is<QLabel>(o); }},
    {ComponentKind::Edit, "edit", [](const QObject *o) { return is<QLineEdit>(o); }},
    {ComponentKind::Memo, "memo",
     [](const QObject *o) { return is<QPlainTextEdit>(o) || is<QTextEdit>(o); }},
    {ComponentKind::ComboBox, "combo box", [](const QObject *o) { return is<QComboBox>(o); }},
    {ComponentKind::Button, "button", [](const QObject *o) { return is<QPushButton>(o); }},
    {ComponentKind::ToolButton, "tool button", [](const QObject *o) { return is<QToolButton>(o); }},
    {ComponentKind::CheckBox, "check box", [](const QObject *o) { return is<QCheckBox>(o); }},
    {ComponentKind::RadioButton, "radio button", [](const QObject *o) { return is<QRadioButton>(o); }},
    {ComponentKind::GroupBox, "group box", [](const QObject *o) { return is<QGroupBox>(o); }},
    {ComponentKind::Action, "action",
     [](const QObject *o) {
         const auto *action = qobject_cast<const QAction *>(o);
         return action && !isMenuAction(action);
     }},
    {ComponentKind::PageControl, "page control", [](const QObject *o) { return is<QTabWidget>(o); }},
    {ComponentKind::Grid, "grid", [](const QObject *o) { return is<QTableView>(o); }},
    {ComponentKind::TabControl, "tab control", [](const QObject *o) { return is<QTabBar>(o); }},
    {ComponentKind::ListView, "list view",
     [](const QObject *o) { return is<QTreeView>(o) || is<QListView>(o); }},
    {ComponentKind::StatusBar, "status bar", [](const QObject *o) { return is<QStatusBar>(o); }},
};

// Only containers hold components: a control's own parts (a tab strip's scroll buttons, a
// combo box's list, a memo's viewport) are none; a frame's members are the frame's, menu
// items their menu's, and another window's controls that window's.
bool descendInto(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    if (!widget)
        return true;
    if (widget->isWindow())
        return false;
    switch (componentKind(widget)) {
    case ComponentKind::None:
    case ComponentKind::GroupBox:
    case ComponentKind::RadioGroup:
    case ComponentKind::PageControl:
    case ComponentKind::StatusBar:
        return true;
    default:
        return false;
    }
}

void collectComponents(const QObject *parent, QList<QObject *> &out)
{
    for (QObject *child : parent->children()) {
        out.append(child);
        if (descendInto(child))
            collectComponents(child, out);
    }
}

QList<QRadioButton *> radioItemButtons(const QGroupBox *box)
{
    QList<QRadioButton *> buttons;
    for (QObject *child : box->children()) {
        auto *button = qobject_cast<QRadioButton *>(child);
        if (button && button->property(kRadioItemProperty).toBool())
            buttons.append(button);
    }
    return buttons;
}

void collectMenuItems(const QWidget *menu, QList<QAction *> &out, QSet<const QWidget *> &seen)
{
    if (seen.contains(menu))
        return;
    seen.insert(menu);
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (!menuItemName(action).isEmpty())
            out.append(action);
        if (QMenu *sub = action->menu())
            collectMenuItems(sub, out, seen);
    }
}

const QAbstractItemModel *headerModel(const QObject *view)
{
    if (!is<QTableView>(view) && !is<QTreeView>(view))
        return nullptr;
    return static_cast<const QAbstractItemView *>(view)->model();
}

} // namespace

ComponentKind componentKind(const QObject *object)
{
    if (!object)
        return ComponentKind::None;
    for (const KindRow &row : kKindTable) {
        if (row.matches(object))
            return row.kind;
    }
    return ComponentKind::None;
}

QString componentKindName(ComponentKind kind)
{
    for (const KindRow &row : kKindTable) {
        if (row.kind == kind)
            return QString::fromLatin1(row.name);
    }
    return QStringLiteral("none");
}

void markAsFrame(QWidget *widget)
{
    widget->setProperty(kKindProperty, QStringLiteral("frame"));
}

void markAsStaticText(QLabel *label)
{
    label->setProperty(kKindProperty, QStringLiteral("staticText"));
}

void markAsRadioGroup(QGroupBox *box)
{
    box->setProperty(kKindProperty, QStringLiteral("radioGroup"));
    if (!box->layout())
        new QVBoxLayout(box);
}

QStringList radioGroupItems(const QGroupBox *box)
{
    QStringList items;
    for (const QRadioButton *button : radioItemButtons(box))
        items.append(button->text());
    return items;
}

void setRadioGroupItems(QGroupBox *box, const QStringList &items)
{
    for (QRadioButton *button : radioItemButtons(box))
        delete button;
    if (!box->layout())
        new QVBoxLayout(box);
    for (const QString &text : items) {
        auto *button = new QRadioButton(text, box);
        button->setProperty(kRadioItemProperty, true);
        box->layout()->addWidget(button);
    }
}

int radioGroupIndex(const QGroupBox *box)
{
    const QList<QRadioButton *> buttons = radioItemButtons(box);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i)->isChecked())
            return int(i);
    }
    return -1;
}

void setRadioGroupIndex(QGroupBox *box, int index)
{
    const QList<QRadioButton *> buttons = radioItemButtons(box);
    if (index >= 0 && index < buttons.size()) {
        buttons.at(index)->setChecked(true);
        return;
    }
    // Auto-exclusive buttons refuse to uncheck the checked one directly.
    for (QRadioButton *button : buttons) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

QList<QObject *> ownedComponents(const QWidget *owner)
{
    QList<QObject *> components;
    if (owner)
        collectComponents(owner, components);
    return components;
}

bool isNamedComponent(const QObject *object)
{
    const QString name = object->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

bool isTranslatedComponent(const QObject *object)
{
    const ComponentKind kind = componentKind(object);
    if (kind == ComponentKind::MainMenu || kind == ComponentKind::PopupMenu)
        return true;
    return kind != ComponentKind::None && isNamedComponent(object);
}

QString captionOf(const QObject *object)
{
    if (const auto *label = qobject_cast<const QLabel *>(object))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(object))
        return button->text();
    if (const auto *box = qobject_cast<const QGroupBox *>(object))
        return box->title();
    if (const auto *action = qobject_cast<const QAction *>(object))
        return action->text();
    if (const auto *menu = qobject_cast<const QMenu *>(object))
        return menu->title();
    if (const auto *widget = qobject_cast<const QWidget *>(object); widget && widget->isWindow())
        return widget->windowTitle();
    return QString();
}

void setCaption(QObject *object, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(object))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(object))
        button->setText(text);
    else if (auto *box = qobject_cast<QGroupBox *>(object))
        box->setTitle(text);
    else if (auto *action = qobject_cast<QAction *>(object))
        action->setText(text);
    else if (auto *menu = qobject_cast<QMenu *>(object))
        menu->setTitle(text);
    else if (auto *widget = qobject_cast<QWidget *>(object); widget && widget->isWindow())
        widget->setWindowTitle(text);
}

QString hintOf(const QObject *object)
{
    if (const auto *action = qobject_cast<const QAction *>(object))
        return action->statusTip();
    if (const auto *widget = qobject_cast<const QWidget *>(object))
        return widget->toolTip();
    return QString();
}

void setHint(QObject *object, const QString &text)
{
    if (auto *action = qobject_cast<QAction *>(object)) {
        // An empty tool tip lets the action show its text again.
        action->setStatusTip(text);
        action->setToolTip(text);
    } else if (auto *widget = qobject_cast<QWidget *>(object)) {
        widget->setToolTip(text);
    }
}

QList<QAction *> menuItems(const QObject *menu)
{
    QList<QAction *> items;
    QSet<const QWidget *> seen;
    if (is<QMenuBar>(menu) || is<QMenu>(menu))
        collectMenuItems(static_cast<const QWidget *>(menu), items, seen);
    return items;
}

QString menuItemName(const QAction *item)
{
    if (!item->objectName().isEmpty())
        return item->objectName();
    if (const QMenu *sub = item->menu())
        return sub->objectName();
    return QString();
}

QStringList comboItems(const QObject *combo)
{
    QStringList items;
    if (const auto *box = qobject_cast<const QComboBox *>(combo)) {
        for (int i = 0; i < box->count(); ++i)
            items.append(box->itemText(i));
    }
    return items;
}

void setComboItems(QObject *combo, const QStringList &items)
{
    auto *box = qobject_cast<QComboBox *>(combo);
    if (!box)
        return;
    const int selected = box->currentIndex();
    // Texts are replaced in place so that the items keep their data.
    const int common = int(std::min<qsizetype>(box->count(), items.size()));
    for (int i = 0; i < common; ++i)
        box->setItemText(i, items.at(i));
    while (box->count() > items.size())
        box->removeItem(box->count() - 1);
    for (qsizetype i = common; i < items.size(); ++i)
        box->addItem(items.at(i));
    box->setCurrentIndex(selected < box->count() ? selected : -1);
}

QStringList tabTexts(const QObject *tabBar)
{
    QStringList texts;
    if (const auto *bar = qobject_cast<const QTabBar *>(tabBar)) {
        for (int i = 0; i < bar->count(); ++i)
            texts.append(bar->tabText(i));
    }
    return texts;
}

void setTabTexts(QObject *tabBar, const QStringList &texts)
{
    auto *bar = qobject_cast<QTabBar *>(tabBar);
    if (!bar)
        return;
    const int common = int(std::min<qsizetype>(bar->count(), texts.size()));
    for (int i = 0; i < common; ++i)
        bar->setTabText(i, texts.at(i));
    while (bar->count() > texts.size())
        bar->removeTab(bar->count() - 1);
    for (qsizetype i = common; i < texts.size(); ++i)
        bar->addTab(texts.at(i));
}

int columnCount(const QObject *view)
{
    const QAbstractItemModel *model = headerModel(view);
    return model ? model->columnCount() : 0;
}

QString columnTitle(const QObject *view, int column)
{
    const QAbstractItemModel *model = headerModel(view);
    return model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

void setColumnTitle(QObject *view, int column, const QString &text)
{
    if (auto *model = const_cast<QAbstractItemModel *>(headerModel(view)))
        model->setHeaderData(column, Qt::Horizontal, text, Qt::DisplayRole);
}

QObject *enterHandler(const QWidget *control)
{
    return control->property(kEnterHandlerProperty).value<QObject *>();
}

void setEnterHandler(QWidget *control, QObject *handler)
{
    control->setProperty(kEnterHandlerProperty, QVariant::fromValue(handler));
    control->installEventFilter(handler);
    // A handler that goes away leaves the control without one.
    QObject::connect(handler, &QObject::destroyed, control, [control] {
        control->setProperty(kEnterHandlerProperty, QVariant());
    });
}

} // namespace kovra
