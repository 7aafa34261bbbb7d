// The Language menu: one radio item per language file of a supported language, the
// current one checked; a click stores the choice and translates the window at once.
#include "translator_support.h"

#include "Multilanguage.h"
#include "TMultilanguage.h"
#include "WidgetKinds.h"

#include <QActionGroup>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;

// A small form whose class info names the section frmMenu. The language files these tests write
// put Label1.Caption in that section, so after a translation the label shows which file was
// applied.
class TfrmMenu : public QMainWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frmMenu")
public:
    // With withMenuBar false the window has no menu bar until menuBar() is first called, because
    // QMainWindow creates the bar only on first use.
    explicit TfrmMenu(bool withMenuBar = true)
    {
        if (withMenuBar) {
            QMenu *file = menuBar()->addMenu(u"&File"_s);
            file->setObjectName(u"FileMenu"_s);
        }
        // "Design" is the text before translation. Every language file replaces it with its own
        // file name.
        label = new QLabel(u"Design"_s);
        label->setObjectName(u"Label1"_s);
        setCentralWidget(label);
    }
    QLabel *label;
};

namespace {

class LanguageMenu : public TranslatorTest
{
protected:
    // Each file gets a [strings] key x so that GetString can tell a loaded file, and
    // Label1.Caption equal to the file name. For example, French.ini sets the label to
    // "French.ini".
    void languageFiles(const QStringList &names)
    {
        for (const QString &name : names)
            writeIni(langDir + name, u"[strings]\nx=1\n\n[frmMenu]\nLabel1.Caption="_s + name + u"\n"_s);
    }
    // Lists the items by object name and marks the checked one with " *", for example {"ENGLISH",
    // "French *"}.
    static QStringList itemNames(const QMenu *menu)
    {
        QStringList names;
        for (const QAction *a : menu->actions())
            names << a->objectName() + (a->isChecked() ? u" *"_s : u""_s);
        return names;
    }
};

} // namespace

TEST_F(LanguageMenu, ListsOnlySupportedLanguageFilesWithTheCurrentChecked)
{
    struct Case {
        const char *what;
        QStringList files;
        QString selected;
        QStringList items;
    };
    // Each case gives the files in the language folder, the language named in the selection file,
    // and the menu items expected as itemNames writes them.
    const Case cases[] = {
        {"selection file, unsupported and misnamed files skipped",
         {u"ENGLISH.ini"_s, u"English2.ini"_s, u"LITHUANIAN.ini"_s, u"NEUTRAL.ini"_s, u"notes.txt"_s},
         u"ENGLISH"_s, {u"ENGLISH *"_s}},
        {"several, in name order, the current one by any letter case",
         {u"THAI.ini"_s, u"CHINESE_SIMPLIFIED.ini"_s, u"French.ini"_s}, u"french"_s,
         {u"CHINESE_SIMPLIFIED"_s, u"French *"_s, u"THAI"_s}},
        {"current language without a file: none checked", {u"ENGLISH.ini"_s}, u"GERMAN"_s, {u"ENGLISH"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied and remade for each case, so files from an earlier case cannot
        // show up as items.
        QDir(langDir).removeRecursively();
        QDir().mkpath(langDir);
        languageFiles(c.files);
        selectLanguage(c.selected);
        TfrmMenu form;
        TMultilanguage t(&form);
        t.CreateLanguageMenu();
        QMenu *menu = t.languageMenu();
        ASSERT_NE(nullptr, menu);
        EXPECT_EQ(u"LanguageMenu"_s, menu->objectName());
        EXPECT_EQ(u"&Language"_s, menu->title());
        // The Language menu comes after the form's File menu.
        EXPECT_EQ(menu->menuAction(), form.menuBar()->actions().last()) << "the last menu of the bar";
        EXPECT_EQ(c.items, itemNames(menu));
        for (const QAction *a : menu->actions()) {
            EXPECT_EQ(a->objectName(), a->text());
            EXPECT_TRUE(a->isCheckable());
            ASSERT_NE(nullptr, a->actionGroup());
            EXPECT_TRUE(a->actionGroup()->isExclusive());
        }
        // Built once per translator.
        t.CreateLanguageMenu();
        // The bar holds two menus, File and Language, so the second CreateLanguageMenu call added
        // nothing.
        EXPECT_EQ(2, form.menuBar()->actions().size());
    }
}

TEST_F(LanguageMenu, ClickStoresTheChoiceAndTranslatesAtOnce)
{
    languageFiles({u"ENGLISH.ini"_s, u"French.ini"_s});
    TfrmMenu form;
    // The label already shows ENGLISH.ini here, so the form was translated from the selected
    // language's file.
    TMultilanguage *t = attachTranslator(&form, true);
    EXPECT_EQ(u"ENGLISH.ini"_s, form.label->text());
    QSignalSpy changed(t, &TMultilanguage::OnLanguageChange);

    QAction *french = t->languageMenu()->findChild<QAction *>(u"French"_s);
    ASSERT_NE(nullptr, french);
    // trigger() stands for a user's click on the item.
    french->trigger();

    EXPECT_EQ(u"French.ini"_s, form.label->text());
    EXPECT_EQ(1, changed.count());
    // The stored name keeps the file's spelling "French", while GetDefaultLang reports it in upper
    // case as "FRENCH".
    EXPECT_EQ(u"French"_s, IniFile(selectionFile()).readString(u"Default"_s, u"Language"_s))
        << "stored as the file spells it";
    EXPECT_EQ(u"FRENCH"_s, GetDefaultLang());
    // GetString returns a value only when a strings section was loaded. In that case the loaded
    // file's name is compared.
    EXPECT_EQ(u"French.ini"_s, GetString(u"x"_s).isEmpty() ? QString() : QFileInfo(GetDefaultLanguageIniFile()).fileName())
        << "the strings were reloaded";
    EXPECT_EQ((QStringList{u"ENGLISH"_s, u"French *"_s}), itemNames(t->languageMenu()));
}

TEST_F(LanguageMenu, SelectionThatCannotBeStoredChangesNothing)
{
    languageFiles({u"ENGLISH.ini"_s, u"THAI.ini"_s});
    TfrmMenu form;
    TMultilanguage *t = attachTranslator(&form, true);
    // A folder in place of the selection file: it can be neither read nor replaced.
    QFile::remove(selectionFile());
    // A directory at the selection file's path makes the store fail.
    QDir().mkpath(selectionFile());
    QAction *thai = t->languageMenu()->findChild<QAction *>(u"THAI"_s);
    ASSERT_NE(nullptr, thai);
    QSignalSpy changed(t, &TMultilanguage::OnLanguageChange);
    QString error;
    // On failure the call returns false and fills error. No signal is emitted, the label keeps
    // English and the check stays on ENGLISH.
    EXPECT_FALSE(t->LanguageMenuItemClick(thai, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(0, changed.count());
    EXPECT_EQ(u"ENGLISH.ini"_s, form.label->text());
    EXPECT_EQ((QStringList{u"ENGLISH *"_s, u"THAI"_s}), itemNames(t->languageMenu()));
    // Removes the directory so the path can hold a file again.
    QDir(selectionFile()).removeRecursively();
}

TEST_F(LanguageMenu, NoMenuWithoutMenuBarOrLanguageFolder)
{
    languageFiles({u"ENGLISH.ini"_s});
    {
        SCOPED_TRACE("no menu bar, then one");
        TfrmMenu form(false);
        TMultilanguage t(&form);
        t.CreateLanguageMenu();
        EXPECT_EQ(nullptr, t.languageMenu());
        // Not marked as built: a later call with a menu bar builds it.
        QMenuBar *bar = form.menuBar();
        t.CreateLanguageMenu();
        ASSERT_NE(nullptr, t.languageMenu());
        // The bar holds only the Language menu, since this form has no File menu.
        EXPECT_EQ(1, bar->actions().size());
    }
    {
        SCOPED_TRACE("no language folder");
        // Points the language folder at a path that does not exist. The last check shows that
        // building the menu does not create it.
        env.set("KOVRA_LANG_DIR", langDir + u"missing/"_s);
        TfrmMenu form;
        TMultilanguage t(&form);
        t.CreateLanguageMenu();
        EXPECT_EQ(nullptr, t.languageMenu());
        EXPECT_EQ(1, form.menuBar()->actions().size());
        EXPECT_FALSE(QFileInfo::exists(langDir + u"missing"_s));
    }
}

TEST_F(LanguageMenu, ActivationBuildsTheMenuThenAddsKeysThenTranslates)
{
    // The debugger check installed by the fixture answers true for this test.
    debuggerAttached = true;
    languageFiles({u"ENGLISH.ini"_s});
    TfrmMenu form;
    auto *t = new TMultilanguage(&form);
    QSignalSpy changed(t, &TMultilanguage::OnLanguageChange);
    // Before activation the setters only record the flags: no menu is built and no signal is
    // emitted.
    t->SetLanguageMenu(true);
    t->SetAutoGenIniFile(true);
    EXPECT_EQ(nullptr, t->languageMenu()) << "the flags only store";
    EXPECT_EQ(0, changed.count());
    // Activation builds the menu, then writes the missing keys to the language file, then
    // translates once. That is why the menu's own captions appear in the file and exactly one
    // change signal is emitted.
    t->SetActive(true);
    ASSERT_NE(nullptr, t->languageMenu());
    // The menu existed when the keys were added: its items are in the file.
    const IniFile ini(languageFile());
    EXPECT_EQ(u"&Language"_s, ini.readString(u"frmMenu"_s, u"LanguageMenu.Caption"_s));
    EXPECT_EQ(u"ENGLISH"_s, ini.readString(u"frmMenu"_s, u"ENGLISH.Caption"_s));
    EXPECT_EQ(u"&File"_s, ini.readString(u"frmMenu"_s, u"FileMenu.Caption"_s));
    EXPECT_EQ(u"ENGLISH.ini"_s, ini.readString(u"frmMenu"_s, u"Label1.Caption"_s)) << "existing key kept";
    EXPECT_EQ(1, changed.count());
    EXPECT_EQ(u"ENGLISH.ini"_s, form.label->text());

    // Deactivating emits no further language change.
    t->SetActive(false);
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(1, changed.count());
}

#include "translator_menu_test.moc"
