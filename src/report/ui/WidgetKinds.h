// The kinds of component that the language files tell apart, mapped onto Qt widgets, and
// the texts of each kind that translation reads and writes (captions, hints, items,
// column titles). The mapping itself is the table in WidgetKinds.cpp.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QGroupBox;
class QLabel;
class QObject;
class QWidget;

namespace kovra {

enum class ComponentKind {
    None,        // not translated
    MainMenu,
    PopupMenu,
    Label,
    StaticText,  // a label that translation leaves alone (the generator still lists it)
    Edit,
    Memo,
    ComboBox,
    Button,
    ToolButton,
    CheckBox,
    RadioButton,
    GroupBox,
    RadioGroup,
    Action,
    PageControl,
    Grid,
    TabControl,
    ListView,
    Frame,
    StatusBar,
};

// The kind of a component: the first row of the mapping table that the object matches.
ComponentKind componentKind(const QObject *object);
// The kind's name as the mapping table spells it ("label", "radio group", ...).
QString componentKindName(ComponentKind kind);

// Marks for the kinds that Qt has no class of its own for. The mark is the dynamic
// property "kovraKind" ("frame", "staticText", "radioGroup").
void markAsFrame(QWidget *widget);
void markAsStaticText(QLabel *label);
// Makes the group box a radio group: its items are radio buttons it creates itself.
void markAsRadioGroup(QGroupBox *box);

// Items of a radio group (the texts of its item buttons, in order) and their
// replacement: the old buttons are deleted, new ones created in the group's layout.
QStringList radioGroupItems(const QGroupBox *box);
void setRadioGroupItems(QGroupBox *box, const QStringList &items);
// Index of the checked item, -1 when none.
int radioGroupIndex(const QGroupBox *box);
void setRadioGroupIndex(QGroupBox *box, int index);

// The components that a window (or a frame) owns, in ownership order: its descendants,
// depth first in the order they were added, without what frames, menu bars and menus
// hold inside (a frame's members belong to the frame, menu items to their menu).
QList<QObject *> ownedComponents(const QWidget *owner);
// A component that has a name of its own: translation keys are built from it. Qt's
// internal parts ("qt_..." names) and unnamed objects are not such components.
bool isNamedComponent(const QObject *object);
// A component that translation and the generator handle: a named one of a listed kind,
// or any menu bar or pop-up menu (their keys are built from the names of their items,
// and a main window's own menu bar has no name).
bool isTranslatedComponent(const QObject *object);

// Texts of a component. Caption: a window's title, a label's or button's text, a group
// box's title, an action's text. Hint: the tool tip (an action's status tip).
QString captionOf(const QObject *object);
void setCaption(QObject *object, const QString &text);
QString hintOf(const QObject *object);
void setHint(QObject *object, const QString &text);

// The items of a menu bar or pop-up menu, depth first: an item, then its sub-items in
// order. Separators and items without a name are skipped. An item's name is its action's
// name, or its sub-menu's name when the action has none.
QList<QAction *> menuItems(const QObject *menu);
QString menuItemName(const QAction *item);

// Combo box items, and their replacement keeping the selected index.
QStringList comboItems(const QObject *combo);
void setComboItems(QObject *combo, const QStringList &items);

// Tabs of a tab strip, and their replacement (the current tab is kept where it exists).
QStringList tabTexts(const QObject *tabBar);
void setTabTexts(QObject *tabBar, const QStringList &texts);

// Column titles of a grid or a list view (the horizontal header of its model).
int columnCount(const QObject *view);
QString columnTitle(const QObject *view, int column);
void setColumnTitle(QObject *view, int column, const QString &text);

// A control's enter handler: the object that handles the control getting the focus. A
// window that handles a control's focus itself records its handler here, so that a
// translator does not put its own in its place.
QObject *enterHandler(const QWidget *control);
// Records the handler and installs it as the control's event filter.
void setEnterHandler(QWidget *control, QObject *handler);

} // namespace kovra
