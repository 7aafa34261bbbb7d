// Translating a window from the language files: the window section and its lookup order,
// the caption and always rules, each kind of component, hints in the status bar, and the
// pass when the window is shown.
#include "translator_support.h"

#include "Multilanguage.h"
#include "TMultilanguage.h"
#include "WidgetKinds.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;

// Test windows, each declaring its section of the language files.
class TfrmTest : public QDialog
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frmTest")
public:
    // Builds a child of type W, gives it the object name the translator keys on (e.g.
    // Label1.Caption) and returns it; the dialog owns it through Qt parenting unless another
    // parent is passed, so it is freed with that parent.
    template <typename W>
    W *add(const char *name, const QString &text = QString(), QWidget *parent = nullptr)
    {
        auto *w = new W(parent ? parent : this);
        w->setObjectName(QString::fromLatin1(name));
        // A null text means no caption was asked for, so editors and frames start without one; an
        // empty but non-null text still goes through setCaption.
        if (!text.isNull())
            setCaption(w, text);
        return w;
    }
};

// Sets a text of its own every time it is shown, before the translator's pass.
class TfrmShown : public QDialog
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frmShown")
public:
    // The label is named Label1 so the key Label1.Caption in [frmShown] reaches it; Design is its
    // text before any pass.
    TfrmShown()
    {
        label = new QLabel(u"Design"_s, this);
        label->setObjectName(u"Label1"_s);
    }
    QLabel *label;
    // Counts calls to showEvent, so tests can tell how many shows happened and that the
    // translator's pass ran after each.
    int shows = 0;

protected:
    // Overwrites the label on every show before the base handler runs; the test expects the
    // translated text to win, so the translator's pass must run after this handler.
    void showEvent(QShowEvent *event) override
    {
        ++shows;
        label->setText(u"Set when shown"_s);
        QDialog::showEvent(event);
    }
};

// A main window, unlike the dialogs, has a status bar, which the hint-on-focus test needs.
class TfrmStatus : public QMainWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frmStatus")
};

namespace kovra::ui_test {
// Declared inside a namespace so the section is shown to come from the class info and not from the
// qualified class name.
class TfrxNamespaced : public QDialog
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxNamespaced")
};
} // namespace kovra::ui_test

// A window whose class name has nothing to do with its section.
class SearchWindowRenamed : public QDialog
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxSearchDialog")
};

// A subclass that declares nothing of its own reads its base's section.
class TfrmTestVariant : public TfrmTest
{
    Q_OBJECT
};

// Named as a report window is, but declaring no section.
class TfrxUndeclared : public QDialog
{
    Q_OBJECT
};

namespace {

// Each test writes the language and customization files itself and then runs the pass through
// UpdateLanguage.
class FormTranslation : public TranslatorTest
{
protected:
    // The language file ENGLISH.ini holding [strings] and the given text.
    void language(const QString &text, const QString &strings = QString())
    {
        // The [strings] section is always written first, so entries meant for it never end up
        // inside the window section given in text; InitLanguage runs after every write.
        writeIni(languageFile(), u"[strings]\n"_s + strings + u"\n"_s + text);
        InitLanguage();
    }
    // Written exactly as given, with no section header added, so callers supply [frmTest]
    // themselves.
    void customize(const QString &text) { writeIni(customizeFile(), text); }

    // A translator that is not active yet; tests run its pass themselves.
    TMultilanguage *translator(QWidget *window)
    {
        // The window is passed as owner and the object name matches the one attachTranslator
        // gives, as checked in the attach test.
        auto *t = new TMultilanguage(window);
        t->setObjectName(u"Multilanguage1"_s);
        return t;
    }
};

} // namespace

// The section comes from the LanguageSection class info. A subclass with no class info of its own
// finds its base's entry, since the meta-object lookup also searches superclasses.
TEST_F(FormTranslation, SectionIsTheOneTheWindowDeclares)
{
    TfrmTest form;
    EXPECT_EQ(u"frmTest"_s, TMultilanguage(&form).section());
    kovra::ui_test::TfrxNamespaced namespaced;
    EXPECT_EQ(u"frxNamespaced"_s, TMultilanguage(&namespaced).section());
    SearchWindowRenamed renamed;
    EXPECT_EQ(u"frxSearchDialog"_s, TMultilanguage(&renamed).section());
    TfrmTestVariant variant;
    EXPECT_EQ(u"frmTest"_s, TMultilanguage(&variant).section());
}

// Construction fails with std::invalid_argument when the class declares no section.
TEST_F(FormTranslation, AWindowThatDeclaresNoSectionGetsNoTranslator)
{
    TfrxUndeclared undeclared;
    EXPECT_THROW(TMultilanguage{&undeclared}, std::invalid_argument);
    // The failed construction must not leave a translator behind among the window's children.
    EXPECT_TRUE(undeclared.findChildren<TMultilanguage *>().isEmpty());
}

// The section, not the class name, decides which texts a window gets.
TEST_F(FormTranslation, ARenamedWindowReadsItsDeclaredSection)
{
    // Both the class name and the class name less its first letter have sections with a caption;
    // only the declared section may be used.
    language(u"[SearchWindowRenamed]\nCaption=By class name\n"
             u"[earchWindowRenamed]\nCaption=By class name less a letter\n"
             u"[frxSearchDialog]\nCaption=By section\n"_s);
    SearchWindowRenamed window;
    window.setWindowTitle(u"Design"_s);
    translator(&window)->UpdateLanguage();
    EXPECT_EQ(u"By section"_s, window.windowTitle());
}

// The owner must be a top-level window; a child widget or a null owner is rejected by throwing.
TEST_F(FormTranslation, OwnerMustBeAWindow)
{
    TfrmTest form;
    auto *inner = new QWidget(&form);
    EXPECT_THROW(TMultilanguage{inner}, std::invalid_argument);
    EXPECT_THROW(TMultilanguage{nullptr}, std::invalid_argument);
}

// In each case no window section can be read from the language file, so every design text and hint
// stays as it was and OnLanguageChange is never emitted.
TEST_F(FormTranslation, NothingHappensWithoutTheLanguageFileOrItsSection)
{
    struct Case {
        const char *what;
        bool languageFile;
        QString languageText;
        QString customizeText;
    };
    const Case cases[] = {
        {"no language file", false, {}, u"[frmTest]\nCaption=Custom\nLabel1.Caption=Custom\n"_s},
        {"no window section in the language file, one in the customization file", true,
         u"[frmOther]\nCaption=Other\n"_s, u"[frmTest]\nCaption=Custom\nLabel1.Caption=Custom\n"_s},
        // A header without its closing bracket opens no section.
        {"damaged section header", true, u"[frmTest\nCaption=Damaged\nLabel1.Caption=Damaged\n"_s, {}},
    };
    // Both files are removed before every case, so a file written for one case cannot leak into
    // the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(languageFile());
        QFile::remove(customizeFile());
        if (c.languageFile)
            language(c.languageText);
        // A customization file alone, even one holding [frmTest], is not enough to translate
        // anything.
        if (!c.customizeText.isEmpty())
            customize(c.customizeText);
        TfrmTest form;
        form.setWindowTitle(u"Design caption"_s);
        form.setToolTip(u"Design hint"_s);
        auto *label = form.add<QLabel>("Label1", u"Design"_s);
        label->setToolTip(u"Label hint"_s);
        TMultilanguage *t = translator(&form);
        // Counts emissions during the pass; zero shows that the pass gave up before translating.
        QSignalSpy changed(t, &TMultilanguage::OnLanguageChange);
        t->UpdateLanguage();
        EXPECT_EQ(u"Design caption"_s, form.windowTitle());
        EXPECT_EQ(u"Design hint"_s, form.toolTip());
        EXPECT_EQ(u"Design"_s, label->text());
        EXPECT_EQ(u"Label hint"_s, label->toolTip());
        EXPECT_EQ(0, changed.count());
    }
}

// The window's own caption and hint come from its section in the language file. The customization
// file and [strings] are not consulted, a missing Hint key clears the design hint, a caption of
// only blanks keeps the design caption, keys match whatever their letter case, and of duplicate
// keys the first one wins.
TEST_F(FormTranslation, WindowCaptionAndHintComeFromTheLanguageFileOnly)
{
    struct Case {
        const char *what;
        QString section;
        QString customization;
        QString caption;
        QString hint;
    };
    const Case cases[] = {
        {"both given", u"Caption=Print\nHint=Choose a printer\n"_s, {}, u"Print"_s, u"Choose a printer"_s},
        {"caption only blanks, no hint", u"Caption=   \n"_s, {}, u"Design caption"_s, u""_s},
        {"keys in another letter case", u"CAPTION=Print\nhint=Hint\n"_s, {}, u"Print"_s, u"Hint"_s},
        {"customization file and strings are not asked", u"Other=1\n"_s,
         u"[frmTest]\nCaption=Custom\nHint=Custom hint\n"_s, u"Design caption"_s, u""_s},
        {"first of duplicate keys", u"Caption=First\nCaption=Second\n"_s, {}, u"First"_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // [strings] holds Caption and Hint on purpose, to prove the window's own texts never fall
        // back to it.
        language(u"[frmTest]\n"_s + c.section, u"Caption=From strings\nHint=From strings\n"_s);
        QFile::remove(customizeFile());
        if (!c.customization.isEmpty())
            customize(c.customization);
        TfrmTest form;
        form.setWindowTitle(u"Design caption"_s);
        form.setToolTip(u"Design hint"_s);
        TMultilanguage *t = translator(&form);
        QSignalSpy changed(t, &TMultilanguage::OnLanguageChange);
        t->UpdateLanguage();
        EXPECT_EQ(c.caption, form.windowTitle());
        EXPECT_EQ(c.hint, form.toolTip());
        // Exactly one OnLanguageChange per pass, and its only argument is the translator that
        // emitted it.
        ASSERT_EQ(1, changed.count());
        EXPECT_EQ(t, changed.at(0).at(0).value<TMultilanguage *>());
    }
}

// For a control's caption the customization file's window section is asked first, then the
// language file's window section, then its [strings]. Empty values or values of only blanks count
// as missing and fall through, and when nothing is found the design text stays.
TEST_F(FormTranslation, LookupOrderCustomizationThenSectionThenStrings)
{
    struct Case {
        const char *what;
        QString customization;  // entries of [frmTest] in the customization file
        QString section;        // entries of [frmTest] in the language file
        QString strings;        // entries of [strings] in the language file
        QString caption;
    };
    const Case cases[] = {
        {"customization wins", u"OkB.Caption=Custom\n"_s, u"OkB.Caption=Section\n"_s,
         u"OkB.Caption=Strings\n"_s, u"Custom"_s},
        {"empty customization value falls through", u"OkB.Caption=\n"_s, u"OkB.Caption=OK\n"_s, {}, u"OK"_s},
        {"section before strings", {}, u"OkB.Caption=Section\n"_s, u"OkB.Caption=Strings\n"_s, u"Section"_s},
        {"strings section as the last fallback", {}, {}, u"OkB.Caption=Shared OK\n"_s, u"Shared OK"_s},
        {"empty section value falls through to strings", {}, u"OkB.Caption=\n"_s, u"OkB.Caption=Shared\n"_s,
         u"Shared"_s},
        {"found nowhere: the design text stays", {}, u"Other=1\n"_s, {}, u"Design"_s},
        {"blanks only count as missing", u"OkB.Caption=   \n"_s, u"OkB.Caption=  \n"_s, {}, u"Design"_s},
        {"keys match without regard to case", u"okb.caption=Custom\n"_s, {}, {}, u"Custom"_s},
        {"customization strings are not asked", u"Other=1\n[strings]\nOkB.Caption=Custom strings\n"_s,
         u"Other=1\n"_s, {}, u"Design"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Other=0 keeps [frmTest] present in the language file even when a case adds no entry;
        // without the section nothing at all would be translated, as the earlier test shows.
        language(u"[frmTest]\nOther=0\n"_s + c.section, c.strings);
        // The customization file is rewritten for every case, always with a [frmTest] header.
        customize(u"[frmTest]\n"_s + c.customization);
        TfrmTest form;
        auto *button = form.add<QPushButton>("OkB", u"Design"_s);
        translator(&form)->UpdateLanguage();
        EXPECT_EQ(c.caption, button->text());
    }
}

// With the section present but no key for any control, caption-rule kinds keep their text while
// the check box, which follows the always rule, gets an empty text; every control's hint is
// cleared either way.
TEST_F(FormTranslation, CaptionRuleAndAlwaysRuleByKind)
{
    // Without any key for the control: caption-rule kinds keep their text, the check box
    // (always rule) loses it, and every hint becomes empty.
    language(u"[frmTest]\nOther=1\n"_s);
    TfrmTest form;
    QList<QWidget *> keep = {
        form.add<QLabel>("Label1", u"Label"_s),
        form.add<QPushButton>("Button1", u"Button"_s),
        form.add<QToolButton>("Tool1", u"Tool"_s),
        form.add<QRadioButton>("Radio1", u"Radio"_s),
        form.add<QGroupBox>("Group1", u"Group"_s),
    };
    // The check box is kept out of keep because, with no key found, it ends with an empty caption.
    auto *check = form.add<QCheckBox>("Check1", u"Check"_s);
    auto *edit = form.add<QLineEdit>("Edit1");
    auto *memo = form.add<QPlainTextEdit>("Memo1");
    QList<QWidget *> all = keep;
    all << check << edit << memo;
    // Every control gets a design hint, so the later checks prove each one was cleared and not
    // merely left empty.
    for (QWidget *w : all)
        w->setToolTip(u"Design hint"_s);

    translator(&form)->UpdateLanguage();

    for (QWidget *w : keep) {
        SCOPED_TRACE(w->objectName().toStdString());
        // Each design text is the object name less its last character, e.g. Label1 gives Label, so
        // chopped(1) rebuilds the text that must survive.
        EXPECT_EQ(w->objectName().chopped(1), captionOf(w));
    }
    EXPECT_EQ(u""_s, check->text());
    for (QWidget *w : all) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(u""_s, w->toolTip());
    }
}

// One key set per component kind, applied in a single pass, with the kind's own property checked
// after it.
TEST_F(FormTranslation, EachKindTakesItsTexts)
{
    language(u"[frmTest]\n"
             u"Label1.Caption=Label T\nLabel1.Hint=Label H\n"
             u"Button1.Caption=Button T\nButton1.Hint=Button H\n"
             u"Tool1.Caption=Tool T\nTool1.Hint=Tool H\n"
             u"Check1.Caption=Check T\nCheck1.Hint=Check H\n"
             u"Radio1.Caption=Radio T\nRadio1.Hint=Radio H\n"
             u"Group1.Caption=Group T\nGroup1.Hint=Group H\n"
             u"Edit1.Hint=Edit H\nMemo1.Hint=Memo H\nRich1.Hint=Rich H\n"
             u"Action1.Caption=Action T\nAction1.Hint=Action H\n"
             u"Static1.Caption=Static T\nStatic1.Hint=Static H\n"
             u"Sheet1.Caption=Page one\nSheet1.Hint=Page one H\nSheet2.Caption=Page two\n"
             u"Grid1.Columns[0].Title.Caption=Code\nGrid1.Columns[1].Title.Caption=Name\n"
             u"Table1.Columns[1].Title.Caption=Amount\n"
             u"Tabs1.Tabs=First,\"Second tab\",Third\n"
             u"List1.Columns[0].Caption=File\nList1.Columns[1].Caption=Size\n"
             u"Label2.Caption=On page T\n"_s);
    TfrmTest form;
    auto *label = form.add<QLabel>("Label1", u"x"_s);
    auto *button = form.add<QPushButton>("Button1", u"x"_s);
    auto *tool = form.add<QToolButton>("Tool1", u"x"_s);
    auto *check = form.add<QCheckBox>("Check1", u"x"_s);
    auto *radio = form.add<QRadioButton>("Radio1", u"x"_s);
    auto *group = form.add<QGroupBox>("Group1", u"x"_s);
    auto *edit = form.add<QLineEdit>("Edit1");
    auto *memo = form.add<QPlainTextEdit>("Memo1");
    auto *rich = form.add<QTextEdit>("Rich1");
    // An action is owned by the window directly and not as a widget; it still gets its caption and
    // a hint.
    auto *action = new QAction(u"x"_s, &form);
    action->setObjectName(u"Action1"_s);
    auto *staticText = form.add<QLabel>("Static1", u"Static design"_s);
    // A label marked as static text keeps both its text and its hint, although the file has
    // Static1.Caption and Static1.Hint.
    markAsStaticText(staticText);
    staticText->setToolTip(u"Static hint"_s);

    // Pages are matched by their own object names, Sheet1 and Sheet2, not by their tab index.
    auto *pages = form.add<QTabWidget>("Pages1");
    for (const char *name : {"Sheet1", "Sheet2"}) {
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        pages->addTab(page, u"x"_s);
    }
    // Page two has a design hint but no Sheet2.Hint key, so the pass clears it.
    pages->setTabToolTip(1, u"Page two design hint"_s);
    // A control on a page belongs to the window like any other.
    auto *onPage = form.add<QLabel>("Label2", u"On page"_s, pages->widget(0));

    // A table view's column titles go to its model's horizontal header data, keyed
    // Columns[n].Title.Caption.
    auto *grid = form.add<QTableView>("Grid1");
    auto *model = new QStandardItemModel(0, 2, grid);
    grid->setModel(model);
    // Only column 1 has a key, so column 0 keeps its design title Qty.
    auto *table = form.add<QTableWidget>("Table1");
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({u"Qty"_s, u"Sum"_s});
    // The bar starts with two tabs; the Tabs value is comma text with three items, so the pass
    // rebuilds the tab list to match.
    auto *tabs = form.add<QTabBar>("Tabs1");
    tabs->addTab(u"a"_s);
    tabs->addTab(u"b"_s);
    // Tree widget headers use Columns[n].Caption, with no Title part in the key.
    auto *list = form.add<QTreeWidget>("List1");
    list->setHeaderLabels({u"x"_s, u"y"_s});

    translator(&form)->UpdateLanguage();

    EXPECT_EQ(u"Label T"_s, label->text());
    EXPECT_EQ(u"Label H"_s, label->toolTip());
    EXPECT_EQ(u"Button T"_s, button->text());
    EXPECT_EQ(u"Button H"_s, button->toolTip());
    EXPECT_EQ(u"Tool T"_s, tool->text());
    EXPECT_EQ(u"Tool H"_s, tool->toolTip());
    EXPECT_EQ(u"Check T"_s, check->text());
    EXPECT_EQ(u"Check H"_s, check->toolTip());
    EXPECT_EQ(u"Radio T"_s, radio->text());
    EXPECT_EQ(u"Radio H"_s, radio->toolTip());
    EXPECT_EQ(u"Group T"_s, group->title());
    EXPECT_EQ(u"Group H"_s, group->toolTip());
    EXPECT_EQ(u"Edit H"_s, edit->toolTip());
    EXPECT_EQ(u"Memo H"_s, memo->toolTip());
    EXPECT_EQ(u"Rich H"_s, rich->toolTip());
    EXPECT_EQ(u"Action T"_s, action->text());
    // An action's hint is set both as status tip and as tool tip.
    EXPECT_EQ(u"Action H"_s, action->statusTip());
    EXPECT_EQ(u"Action H"_s, action->toolTip());
    EXPECT_EQ(u"Static design"_s, staticText->text()) << "static texts are not translated";
    EXPECT_EQ(u"Static hint"_s, staticText->toolTip());
    EXPECT_EQ(u"Page one"_s, pages->tabText(0));
    EXPECT_EQ(u"Page one H"_s, pages->tabToolTip(0));
    EXPECT_EQ(u"Page two"_s, pages->tabText(1));
    EXPECT_EQ(u""_s, pages->tabToolTip(1));
    EXPECT_EQ(u"On page T"_s, onPage->text());
    EXPECT_EQ(u"Code"_s, model->headerData(0, Qt::Horizontal).toString());
    EXPECT_EQ(u"Name"_s, model->headerData(1, Qt::Horizontal).toString());
    EXPECT_EQ(u"Qty"_s, table->horizontalHeaderItem(0)->text()) << "no key: the title stays";
    EXPECT_EQ(u"Amount"_s, table->horizontalHeaderItem(1)->text());
    ASSERT_EQ(3, tabs->count());
    EXPECT_EQ(u"First"_s, tabs->tabText(0));
    EXPECT_EQ(u"Second tab"_s, tabs->tabText(1));
    EXPECT_EQ(u"Third"_s, tabs->tabText(2));
    EXPECT_EQ(u"File"_s, list->headerItem()->text(0));
    EXPECT_EQ(u"Size"_s, list->headerItem()->text(1));
}

// Items.CommaText replaces the combo box items while its current index is restored; an index past
// the new last item becomes -1, e.g. index 2 with the single item Only. Values of only blanks
// leave the items alone, and an unclosed quote takes the rest of the value as one item.
TEST_F(FormTranslation, ComboBoxKeepsItsSelectedIndex)
{
    struct Case {
        const char *what;
        QString value;
        int selected;
        QStringList items;
        int selectedAfter;
    };
    const Case cases[] = {
        {"second item stays selected", u"Uno,Dos,Tres"_s, 1, {u"Uno"_s, u"Dos"_s, u"Tres"_s}, 1},
        {"quoted item with a blank", u"\"First one\",Second"_s, 0, {u"First one"_s, u"Second"_s}, 0},
        {"fewer items than the index", u"Only"_s, 2, {u"Only"_s}, -1},
        {"no selection stays none", u"A,B,C,D"_s, -1, {u"A"_s, u"B"_s, u"C"_s, u"D"_s}, -1},
        {"blank value: items stay", u"   "_s, 1, {u"one"_s, u"two"_s, u"three"_s}, 1},
        {"quote never closed", u"a,\"b c"_s, 1, {u"a"_s, u"b c"_s}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        language(u"[frmTest]\nCombo1.Items.CommaText="_s + c.value + u"\nCombo1.Hint=Pick one\n"_s);
        TfrmTest form;
        auto *combo = form.add<QComboBox>("Combo1");
        combo->addItems({u"one"_s, u"two"_s, u"three"_s});
        // Item 0 carries data 42, which must survive even when every item text is replaced.
        combo->setItemData(0, 42);
        // Index -1 clears the selection, which the no-selection case checks stays cleared.
        combo->setCurrentIndex(c.selected);
        translator(&form)->UpdateLanguage();
        EXPECT_EQ(c.items, comboItems(combo));
        EXPECT_EQ(c.selectedAfter, combo->currentIndex());
        EXPECT_EQ(u"Pick one"_s, combo->toolTip());
        EXPECT_EQ(42, combo->itemData(0).toInt()) << "items keep their data";
    }
}

// Radio group items are always replaced. With no items entry, or a value of only blanks, the group
// ends up empty, and [strings] is asked as a fallback like any caption.
TEST_F(FormTranslation, RadioGroupItemsAreReplaced)
{
    struct Case {
        const char *what;
        QString entries;
        QStringList items;
        QString caption;
    };
    const Case cases[] = {
        {"no items entry: the group is emptied", u"Radio1.Caption=Pages\n"_s, {}, u"Pages"_s},
        {"second item quoted because of its blank", u"Radio1.Items.CommaText=All,\"Current page\"\n"_s,
         {u"All"_s, u"Current page"_s}, u"Design"_s},
        {"blank items value: the group stays empty", u"Radio1.Items.CommaText=  \n"_s, {}, u"Design"_s},
        {"items from strings", u"Other=1\n"_s, {u"X"_s, u"Y"_s}, u"Design"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the case named items from puts a Radio1.Items.CommaText entry into [strings]; the
        // others pass no strings entries.
        language(u"[frmTest]\nOther=0\n"_s + c.entries,
                 QString::fromLatin1(c.what).startsWith(u"items from"_s) ? u"Radio1.Items.CommaText=X,Y\n"_s
                                                                          : QString());
        TfrmTest form;
        auto *group = form.add<QGroupBox>("Radio1", u"Design"_s);
        markAsRadioGroup(group);
        setRadioGroupItems(group, {u"one"_s, u"two"_s, u"three"_s});
        // Index 2 is selected before the pass, so emptying or replacing the items starts from a
        // group with a selection.
        setRadioGroupIndex(group, 2);
        translator(&form)->UpdateLanguage();
        EXPECT_EQ(c.items, radioGroupItems(group));
        EXPECT_EQ(c.caption, group->title());
        // Although it is a QGroupBox, the marked group is reported as the radio group kind.
        EXPECT_EQ(u"radio group"_s, componentKindName(componentKind(group)));
    }
}

// Menu and menu item captions come only from the language file's window section. Their hints are
// not applied, a blank value keeps the design text, and neither the customization file nor
// [strings] is asked.
TEST_F(FormTranslation, MenusTakeTheirTextsFromTheLanguageFileOnly)
{
    language(u"[frmTest]\n"
             u"FileMenu.Caption=&File T\nOpenItem.Caption=&Open T\nRecentMenu.Caption=Recent T\n"
             u"Recent1.Caption=First T\nOpenItem.Hint=Hint is not applied\n"
             u"CopyItem.Caption=   \n"_s,
             u"PasteItem.Caption=Strings are not asked\n"_s);
    customize(u"[frmTest]\nCopyItem.Caption=Customization is not asked\nCutItem.Caption=Custom cut\n"_s);

    TfrmTest form;
    auto *bar = form.add<QMenuBar>("MainMenu1");
    QMenu *file = bar->addMenu(u"&File"_s);
    file->setObjectName(u"FileMenu"_s);
    QAction *open = file->addAction(u"&Open"_s);
    open->setObjectName(u"OpenItem"_s);
    open->setStatusTip(u"Open hint"_s);
    // A separator between items has no name and no key, and must not disturb the items around it.
    file->addSeparator();
    QMenu *recent = file->addMenu(u"Recent"_s);
    recent->setObjectName(u"RecentMenu"_s);
    // An item of a sub-menu is still found by its own object name, Recent1.
    recent->addAction(u"First"_s)->setObjectName(u"Recent1"_s);

    auto *popup = new QMenu(&form);
    popup->setObjectName(u"Popup1"_s);
    QAction *copy = popup->addAction(u"Copy"_s);
    copy->setObjectName(u"CopyItem"_s);
    QAction *cut = popup->addAction(u"Cut"_s);
    cut->setObjectName(u"CutItem"_s);
    QAction *paste = popup->addAction(u"Paste"_s);
    paste->setObjectName(u"PasteItem"_s);

    translator(&form)->UpdateLanguage();

    EXPECT_EQ(u"&File T"_s, file->title());
    EXPECT_EQ(u"&Open T"_s, open->text());
    EXPECT_EQ(u"Open hint"_s, open->statusTip());
    EXPECT_EQ(u"Recent T"_s, recent->title());
    EXPECT_EQ(u"First T"_s, recent->actions().at(0)->text());
    EXPECT_EQ(u"Copy"_s, copy->text());
    EXPECT_EQ(u"Cut"_s, cut->text());
    EXPECT_EQ(u"Paste"_s, paste->text());
    EXPECT_EQ(ComponentKind::MainMenu, componentKind(bar));
    EXPECT_EQ(ComponentKind::PopupMenu, componentKind(popup));
    // Only the bar and the popup count as menu components; sub-menus and menu items are reached
    // through them.
    EXPECT_EQ(ComponentKind::None, componentKind(recent)) << "a sub-menu belongs to its menu";
    EXPECT_EQ(ComponentKind::None, componentKind(open)) << "a menu's own item is no action";
}

// Members of a frame are looked up with the frame's name as prefix, e.g. Frame1.Label1.Caption.
// Combo items and tool buttons are not translated there, a check box keeps its caption, and a
// frame inside a frame is not entered by either key form.
TEST_F(FormTranslation, FramesTranslateTheirMembersByTheFrameTable)
{
    language(u"[frmTest]\n"
             u"Frame1.Label1.Caption=Frame label\nFrame1.Label1.Hint=Frame label hint\n"
             u"Frame1.Combo1.Items.CommaText=X,Y\nFrame1.Combo1.Hint=Frame combo hint\n"
             u"Frame1.Inner.Label2.Caption=Nested frames are not entered\n"
             u"Inner.Label2.Caption=Not the window's either\n"
             u"Frame1.Tool1.Caption=Tool buttons are not in frames\n"
             u"Label1.Caption=Window label\n"_s);
    TfrmTest form;
    // This label shares the object name Label1 with the frame's label; the prefix keeps their keys
    // apart.
    auto *outsideLabel = form.add<QLabel>("Label1", u"Window design"_s);
    auto *frame = form.add<QWidget>("Frame1");
    markAsFrame(frame);
    auto *label = form.add<QLabel>("Label1", u"Design"_s, frame);
    auto *combo = form.add<QComboBox>("Combo1", QString(), frame);
    combo->addItems({u"a"_s, u"b"_s});
    auto *check = form.add<QCheckBox>("Check1", u"Frame check"_s, frame);
    check->setToolTip(u"Check hint"_s);
    auto *tool = form.add<QToolButton>("Tool1", u"Tool"_s, frame);
    auto *inner = form.add<QWidget>("Inner", QString(), frame);
    markAsFrame(inner);
    auto *innerLabel = form.add<QLabel>("Label2", u"Inner design"_s, inner);

    translator(&form)->UpdateLanguage();

    EXPECT_EQ(u"Window label"_s, outsideLabel->text());
    EXPECT_EQ(u"Frame label"_s, label->text());
    EXPECT_EQ(u"Frame label hint"_s, label->toolTip());
    EXPECT_EQ(QStringList({u"a"_s, u"b"_s}), comboItems(combo)) << "no combo items inside frames";
    EXPECT_EQ(u"Frame combo hint"_s, combo->toolTip());
    EXPECT_EQ(u"Frame check"_s, check->text()) << "inside a frame a check box keeps its caption";
    // No Frame1.Check1.Hint exists, so the design hint is cleared even though the caption stays.
    EXPECT_EQ(u""_s, check->toolTip());
    EXPECT_EQ(u"Tool"_s, tool->text());
    EXPECT_EQ(u"Inner design"_s, innerLabel->text());
}

// After the pass, focusing an edit, check box, memo or editable combo box shows that control's
// hint in the status bar. Buttons get no enter handler, so focusing one leaves the previous
// message, and a control that already has a handler keeps it.
TEST_F(FormTranslation, HintOfTheFocusedControlShowsInTheStatusBar)
{
    language(u"[frmStatus]\nEdit1.Hint=Type the name\nEdit2.Hint=Has its own handler\n"
             u"Check1.Hint=Check hint\nButton1.Hint=Button hint\nMemo1.Hint=Memo hint\n"
             u"Combo1.Hint=Combo hint\n"_s);
    TfrmStatus window;
    // Built directly rather than through the fixture; the window is the main window, which has a
    // status bar.
    auto *t = new TMultilanguage(&window);
    auto *central = new QWidget;
    window.setCentralWidget(central);
    auto *edit = new QLineEdit(central);
    edit->setObjectName(u"Edit1"_s);
    auto *own = new QLineEdit(central);
    own->setObjectName(u"Edit2"_s);
    QObject ownHandler;
    // Edit2 already has an enter handler before the pass; the pass must leave it in place.
    setEnterHandler(own, &ownHandler);
    auto *check = new QCheckBox(central);
    check->setObjectName(u"Check1"_s);
    auto *button = new QPushButton(central);
    button->setObjectName(u"Button1"_s);
    auto *memo = new QPlainTextEdit(central);
    memo->setObjectName(u"Memo1"_s);
    auto *combo = new QComboBox(central);
    combo->setObjectName(u"Combo1"_s);
    combo->setEditable(true);
    QStatusBar *status = window.statusBar();

    t->UpdateLanguage();
    // After two passes each control must still show exactly one handler, the same one.
    t->UpdateLanguage();  // a second pass installs nothing twice
    EXPECT_EQ(t, enterHandler(edit));
    EXPECT_EQ(&ownHandler, enterHandler(own)) << "an existing enter handler is kept";
    EXPECT_EQ(t, enterHandler(check));
    EXPECT_EQ(nullptr, enterHandler(button)) << "buttons show no hint";

    window.show();
    // Focus is only given to widgets of the active window, so without this setFocus would have no
    // effect.
    QApplication::setActiveWindow(&window);
    struct Step {
        QWidget *focus;
        QString message;
    };
    // Steps run in order, and each message depends on the one before: focusing the button or Edit2
    // leaves the previous hint showing.
    const Step steps[] = {
        {edit, u"Type the name"_s},
        {button, u"Type the name"_s},
        {check, u"Check hint"_s},
        {own, u"Check hint"_s},
        {memo, u"Memo hint"_s},
        {combo, u"Combo hint"_s},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.focus->objectName().toStdString());
        s.focus->setFocus();
        QApplication::processEvents();
        // Stops the case if focus did not move, since the message check would then mean nothing.
        ASSERT_TRUE(s.focus->hasFocus());
        EXPECT_EQ(s.message, status->currentMessage());
    }
}

// A dialog has no status bar; calling OnEnter directly must do nothing, while the hint stays in
// place as a tool tip.
TEST_F(FormTranslation, WithoutStatusBarFocusShowsNothing)
{
    language(u"[frmTest]\nEdit1.Hint=Type the name\n"_s);
    TfrmTest form;
    auto *edit = form.add<QLineEdit>("Edit1");
    auto *t = translator(&form);
    t->UpdateLanguage();
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    QApplication::processEvents();
    t->OnEnter(edit);  // nothing to show it in; nothing happens
    EXPECT_EQ(u"Type the name"_s, edit->toolTip());
}

// attachTranslator names the translator, makes it active and translates the window at once, before
// it is ever shown; after that each show runs a fresh pass that reads the files again.
TEST_F(FormTranslation, AttachedTranslatorTranslatesAtOnceAndOnEveryShow)
{
    language(u"[frmShown]\nCaption=Shown\nLabel1.Caption=Translated\n"_s);
    TfrmShown form;
    TMultilanguage *t = attachTranslator(&form, false);
    EXPECT_EQ(u"Multilanguage1"_s, t->objectName());
    EXPECT_TRUE(t->Active());
    EXPECT_TRUE(t->AutoGenIniFile());
    EXPECT_FALSE(t->ShowLanguageMenu());
    EXPECT_EQ(u"Translated"_s, form.label->text());
    EXPECT_EQ(u"Shown"_s, form.windowTitle());

    // The window's own show handling sets a text; the pass after it wins.
    form.show();
    EXPECT_EQ(1, form.shows);
    EXPECT_EQ(u"Translated"_s, form.label->text());

    form.hide();
    // The file changes while the window is hidden; the next show must pick up the new text without
    // any call to InitLanguage from the test.
    language(u"[frmShown]\nLabel1.Caption=Changed file\n"_s);
    form.show();
    EXPECT_EQ(2, form.shows);
    EXPECT_EQ(u"Changed file"_s, form.label->text()) << "each show reads the files again";
}

// Named components are listed in ownership order, with a group box's children right after the box.
// Members of a frame are left out, and a component without an object name does not count as named.
TEST_F(FormTranslation, ComponentsAreTakenInOwnershipOrder)
{
    TfrmTest form;
    auto *first = form.add<QLabel>("First");
    auto *box = form.add<QGroupBox>("Box");
    auto *inBox = form.add<QLabel>("InBox", QString(), box);
    auto *frame = form.add<QWidget>("Frame1");
    markAsFrame(frame);
    form.add<QLabel>("InFrame", QString(), frame);
    auto *last = form.add<QLabel>("Last");
    // Owned by the form but given no object name, so isNamedComponent rejects it.
    auto *unnamed = new QLabel(&form);

    QList<QObject *> named;
    for (QObject *c : ownedComponents(&form)) {
        if (isNamedComponent(c))
            named.append(c);
    }
    // The named list holds no member of the frame, and inBox comes after box but before frame.
    EXPECT_EQ((QList<QObject *>{first, box, inBox, frame, last}), named);
    EXPECT_FALSE(isNamedComponent(unnamed));
}

#include "translator_form_test.moc"
