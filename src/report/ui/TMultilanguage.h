// The translator of a window: translates the window's texts from the language files,
// shows the hints of focused controls in its status bar, adds missing keys to the
// language file on developers' runs, and can offer the Language menu in the window's
// menu bar.
#pragma once

#include "IniFile.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace kovra {

// The name of the class info that holds a window's language-file section.
inline constexpr char kLanguageSectionInfo[] = "LanguageSection";

class TMultilanguage : public QObject
{
    Q_OBJECT
    // Set in this order once the window's other components exist: setting Active to true
    // builds the Language menu and adds missing keys as the other two ask, then translates.
    Q_PROPERTY(bool ShowLanguageMenu READ ShowLanguageMenu WRITE SetLanguageMenu)
    Q_PROPERTY(bool AutoGenIniFile READ AutoGenIniFile WRITE SetAutoGenIniFile)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)

public:
    // The owner must be a window whose class declares its section of the language files,
    // std::invalid_argument otherwise:
    //   Q_CLASSINFO("LanguageSection", "frxPrintDialog")
    // The report windows declare their class name without its first letter, the names the
    // shipped language files use; a subclass that declares none reads its base's section.
    explicit TMultilanguage(QWidget *owner);

    QWidget *form() const { return m_form; }
    const QString &section() const { return m_section; }

    bool ShowLanguageMenu() const { return m_showLanguageMenu; }
    void SetLanguageMenu(bool value) { m_showLanguageMenu = value; }
    bool AutoGenIniFile() const { return m_autoGenIniFile; }
    void SetAutoGenIniFile(bool value) { m_autoGenIniFile = value; }
    bool Active() const { return m_active; }
    void SetActive(bool value);

    // One translation pass over the window. Does nothing without a language file or
    // without the window's section in it; otherwise applies the texts found and emits
    // OnLanguageChange.
    void UpdateLanguage();

    // Adds the window's missing keys, with its current texts, to the language file; only
    // while a debugger is attached. False with *error when the file could not be created
    // or written.
    bool GenIniFile(QString *error = nullptr);

    // Appends "&Language" to the window's first menu bar with one radio item per language
    // file of a supported language. Once per translator; nothing without a menu bar or
    // without the language-file folder.
    void CreateLanguageMenu();
    // The Language menu once built.
    QMenu *languageMenu() const { return m_languageMenu; }

    // Chooses the item's language: stores it in the selection file, reloads the strings
    // and translates this window again. When the selection cannot be stored nothing else
    // happens, the previous item stays checked and the error is returned.
    bool LanguageMenuItemClick(QAction *item, QString *error = nullptr);

    // Hint display: the hint of the control that got the focus, in the window's first
    // status bar.
    void OnEnter(QWidget *sender);

    // Translates the window again every time it is shown, after the window's own show
    // handling.
    void SetTranslateOnShow(bool value);

signals:
    // End of a translation pass that found the window's section.
    void OnLanguageChange(kovra::TMultilanguage *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void menuItemTriggered(QAction *item);

    QWidget *m_form;
    QString m_section;
    bool m_active = false;
    bool m_autoGenIniFile = false;
    bool m_showLanguageMenu = false;
    bool m_languageMenuCreated = false;
    QPointer<QMenu> m_languageMenu;
    QPointer<QAction> m_checkedLanguageItem;
    bool m_translateOnShow = false;
};

// Gives a window its translator, as every report window has one: named
// "Multilanguage1", adding missing keys, active (so the window is translated now), and
// translating the window again every time it is shown. Call it at the end of the window's
// constructor, once its controls exist.
TMultilanguage *attachTranslator(QWidget *window, bool showLanguageMenu);

// The keys that the window would add to its section of the language file, with its
// current texts as values, in the order they would be added.
QList<IniFile::Entry> LanguageFileKeys(QWidget *window);

} // namespace kovra
