// Adding a window's missing keys to the language file: only under a debugger, the keys
// of each kind with the window's current texts, nothing changed that exists, nothing
// rewritten when nothing is missing, read-only files and missing folders left alone.
#include "translator_support.h"

#include "CommaText.h"
#include "Multilanguage.h"
#include "TMultilanguage.h"
#include "WidgetKinds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;

// A dialog with a title, a window hint, a named label with a hint and a named button without one;
// its class info names the section "frmGen", under which the expected files below hold its keys.
class TfrmGen : public QDialog
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frmGen")
public:
    TfrmGen()
    {
        setWindowTitle(u"Generator"_s);
        setToolTip(u"Window hint"_s);
        // The controls get object names because their keys are built from them, as in
        // "Label1.Caption" and "OkB.Hint".
        auto *label = new QLabel(u"Name:"_s, this);
        label->setObjectName(u"Label1"_s);
        label->setToolTip(u"Label hint"_s);
        auto *ok = new QPushButton(u"&OK"_s, this);
        ok->setObjectName(u"OkB"_s);
    }
};

namespace {

using Keys = QList<IniFile::Entry>;

// Writes each entry as a "key=value" line ending in a newline, so a whole key list compares as one
// string and a failure shows every line; an empty list gives an empty string.
QString keysText(const Keys &keys)
{
    QString text;
    for (const IniFile::Entry &e : keys)
        text += e.key + u'=' + e.value + u'\n';
    return text;
}

class Generator : public TranslatorTest
{
};

} // namespace

// TracerAttached reads the text of a status file and reports a tracer only when a TracerPid line
// holds a non-zero number: "4711", and "12" at the very end of the text, count; "0", an empty
// value, no such line and an empty text do not.
TEST(DebuggerCheck, TracerPidOfTheStatusFile)
{
    struct Case {
        QByteArray status;
        bool attached;
    };
    const Case cases[] = {
        {"Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tx\nTracerPid:\t4711\nUid:\t0\n", true},
        {"TracerPid:\t12", true},
        {"TracerPid:\t", false},
        {"Name:\tx\n", false},
        {"", false},
    };
    for (const Case &c : cases) {
        // Prints the status text with any failure, so the failing case can be found.
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(c.attached, TracerAttached(c.status));
    }
}

TEST_F(Generator, NothingWithoutADebugger)
{
    TfrmGen form;
    TMultilanguage t(&form);
    // With debuggerAttached left false, GenIniFile still reports success but writes no file.
    EXPECT_TRUE(t.GenIniFile());
    EXPECT_FALSE(QFileInfo::exists(languageFile()));
}

TEST_F(Generator, CreatesTheLanguageFileWithTheWindowSection)
{
    debuggerAttached = true;
    TfrmGen form;
    TMultilanguage t(&form);
    QString error;
    ASSERT_TRUE(t.GenIniFile(&error)) << error.toStdString();
    // An empty [strings] section comes first, then [frmGen] with a lower-case "caption" for the
    // title and a Caption and Hint for each named control. OkB.Hint is written even though it is
    // empty. The file is UTF-8 with a BOM and has CRLF line ends.
    EXPECT_EQ(encodeText(u"[strings]\r\n\r\n"
                         u"[frmGen]\r\ncaption=Generator\r\nHint=Window hint\r\n"
                         u"Label1.Caption=Name:\r\nLabel1.Hint=Label hint\r\n"
                         u"OkB.Caption=&OK\r\nOkB.Hint=\r\n\r\n"_s,
                         TextEncoding::Utf8Bom),
              readFile(languageFile()));
}

TEST_F(Generator, SecondRunAddsNothingAndDoesNotRewrite)
{
    debuggerAttached = true;
    TfrmGen form;
    TMultilanguage t(&form);
    // The first run creates the file; the second finds every key present and must leave the bytes
    // untouched, the appended comment included.
    ASSERT_TRUE(t.GenIniFile());
    // A comment and a blank line would be lost by a rewrite.
    const QByteArray withComment = readFile(languageFile()) + "; kept by translators\r\n\r\n";
    writeFile(languageFile(), withComment);
    ASSERT_TRUE(t.GenIniFile());
    EXPECT_EQ(withComment, readFile(languageFile()));
}

TEST_F(Generator, ExistingKeysAreNeverChanged)
{
    debuggerAttached = true;
    // "label1.caption" differs from "Label1" only in case and is kept with its empty value, and no
    // Label1.Caption is added, so keys match regardless of case. Only Hint and Label1.Hint are
    // missing, and they are appended.
    writeIni(languageFile(), u"[strings]\nx=1\n\n[frmGen]\nCaption=Kept caption\nlabel1.caption=\n; note\n"
                             u"OkB.Caption=OK\nOkB.Hint=Press\n"_s);
    TfrmGen form;
    TMultilanguage t(&form);
    ASSERT_TRUE(t.GenIniFile());
    // The file is rewritten by the INI rules: comments go, new keys at the end of the section.
    EXPECT_EQ(u"[strings]\r\nx=1\r\n\r\n[frmGen]\r\nCaption=Kept caption\r\nlabel1.caption=\r\n"
              u"OkB.Caption=OK\r\nOkB.Hint=Press\r\nHint=Window hint\r\nLabel1.Hint=Label hint\r\n\r\n"_s,
              readIni(languageFile()));
}

TEST_F(Generator, ReadOnlyFileIsLeftAlone)
{
    debuggerAttached = true;
    writeIni(languageFile(), u"[strings]\nx=1\n"_s);
    const QByteArray before = readFile(languageFile());
    // With the file read-only, GenIniFile still returns true and the bytes stay the same; owner
    // write access is restored after the check.
    QFile::setPermissions(languageFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    TfrmGen form;
    TMultilanguage t(&form);
    EXPECT_TRUE(t.GenIniFile());
    EXPECT_EQ(before, readFile(languageFile()));
    QFile::setPermissions(languageFile(), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(Generator, MissingLanguageFolderIsReportedAndNotCreated)
{
    debuggerAttached = true;
    // Points the language folder at a subfolder that does not exist; generation must fail with a
    // message and must not create the folder.
    const QString missing = langDir + u"missing/"_s;
    env.set("KOVRA_LANG_DIR", missing);
    TfrmGen form;
    TMultilanguage t(&form);
    QString error;
    EXPECT_FALSE(t.GenIniFile(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Activation reports it and still translates (nothing here to translate from).
    t.SetAutoGenIniFile(true);
    t.SetActive(true);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(u"Generator"_s, form.windowTitle());
}

TEST_F(Generator, KeysOfEachKind)
{
    // No debugger and no file are involved here: LanguageFileKeys is called directly on a dialog
    // with one control of each kind.
    QDialog form;
    form.setWindowTitle(u"Kinds"_s);
    auto named = [&](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto *bar = named(new QMenuBar(&form), "MainMenu1");
    QMenu *file = bar->addMenu(u"&File"_s);
    file->setObjectName(u"FileMenu"_s);
    QAction *open = file->addAction(u"&Open"_s);
    open->setObjectName(u"OpenItem"_s);
    open->setStatusTip(u"Open a file"_s);
    // The separator, the unnamed action and the unnamed page produce no keys; the expected list
    // holds only named objects.
    file->addSeparator();
    file->addAction(u"Unnamed"_s);
    QMenu *sub = file->addMenu(u"More"_s);
    sub->setObjectName(u"MoreMenu"_s);
    sub->addAction(u"Deep"_s)->setObjectName(u"DeepItem"_s);

    auto *edit = named(new QLineEdit(&form), "Edit1");
    edit->setToolTip(u"Edit hint"_s);
    auto *combo = named(new QComboBox(&form), "Combo1");
    combo->addItems({u"a"_s, u"b"_s});
    auto *staticText = named(new QLabel(u"Static"_s, &form), "Static1");
    // These helpers mark plain widgets as static text, a radio group or a frame. The expected keys
    // show what each mark adds: Items.CommaText for the radio group and a "Frame1." prefix on the
    // frame's children.
    markAsStaticText(staticText);
    auto *radios = named(new QGroupBox(u"Range"_s, &form), "Radio1");
    markAsRadioGroup(radios);
    setRadioGroupItems(radios, {u"All"_s, u"Current page"_s});
    auto *pages = named(new QTabWidget(&form), "Pages1");
    auto *page = named(new QWidget, "Sheet1");
    pages->addTab(page, u"General"_s);
    pages->setTabToolTip(0, u"General hint"_s);
    pages->addTab(new QWidget, u"Unnamed page"_s);
    auto *grid = named(new QTableView(&form), "Grid1");
    // The grid has two columns but only the first header is set. The second column's key holds
    // "2", the header number the model shows by default for column 1.
    auto *model = new QStandardItemModel(0, 2, grid);
    model->setHeaderData(0, Qt::Horizontal, u"Code"_s);
    grid->setModel(model);
    auto *tabs = named(new QTabBar(&form), "Tabs1");
    tabs->addTab(u"One"_s);
    tabs->addTab(u"Two words"_s);
    auto *list = named(new QTreeWidget(&form), "List1");
    list->setHeaderLabels({u"File"_s, u"Size"_s});
    auto *frame = named(new QWidget(&form), "Frame1");
    markAsFrame(frame);
    named(new QLabel(u"In frame"_s, frame), "Label1");
    named(new QRadioButton(u"Choice"_s, frame), "Radio2");
    auto *frameStatic = named(new QLabel(u"Frame static"_s, frame), "Static2");
    markAsStaticText(frameStatic);
    named(new QComboBox(frame), "Combo2");
    auto *action = named(new QAction(u"Print"_s, &form), "PrintAction");
    action->setStatusTip(u"Print the report"_s);
    named(new QCheckBox(u"Ok?"_s, &form), "Check1");

    // The keys follow the order of creation: the window, then the menus depth first, then the
    // controls. The line edit and combo boxes get only a Hint. Comma text quotes an item that
    // contains a space, as in All,"Current page".
    EXPECT_EQ(u"caption=Kinds\nHint=\n"
              u"FileMenu.Caption=&File\nFileMenu.Hint=\nOpenItem.Caption=&Open\nOpenItem.Hint=Open a file\n"
              u"MoreMenu.Caption=More\nMoreMenu.Hint=\nDeepItem.Caption=Deep\nDeepItem.Hint=\n"
              u"Edit1.Hint=Edit hint\n"
              u"Combo1.Hint=\n"
              u"Static1.Caption=Static\nStatic1.Hint=\n"
              u"Radio1.Caption=Range\nRadio1.Hint=\nRadio1.Items.CommaText=All,\"Current page\"\n"
              u"Sheet1.Caption=General\nSheet1.Hint=General hint\n"
              u"Grid1.Columns[0].Title.Caption=Code\nGrid1.Columns[1].Title.Caption=2\n"
              u"Tabs1.Tabs=One,\"Two words\"\n"
              u"List1.Columns[0].Caption=File\nList1.Columns[1].Caption=Size\n"
              u"Frame1.Label1.Caption=In frame\nFrame1.Label1.Hint=\n"
              u"Frame1.Radio2.Caption=Choice\nFrame1.Radio2.Hint=\n"
              u"Frame1.Static2.Caption=Frame static\nFrame1.Static2.Hint=\n"
              u"Frame1.Combo2.Hint=\n"
              u"PrintAction.Caption=Print\nPrintAction.Hint=Print the report\n"
              u"Check1.Caption=Ok?\nCheck1.Hint=\n"_s,
              keysText(LanguageFileKeys(&form)));
}

TEST_F(Generator, WhatIsGeneratedTranslatesBackUnchanged)
{
    debuggerAttached = true;
    TfrmGen form;
    auto *radios = new QGroupBox(u"Range"_s, &form);
    radios->setObjectName(u"Radio1"_s);
    markAsRadioGroup(radios);
    // Items with a space, a comma and double quotes test the quoting of comma text in both
    // directions.
    setRadioGroupItems(radios, {u"All"_s, u"Current page"_s, u"Say \"x\""_s});
    auto *tabs = new QTabBar(&form);
    tabs->setObjectName(u"Tabs1"_s);
    tabs->addTab(u"a, b"_s);
    tabs->addTab(u"c"_s);
    TMultilanguage t(&form);
    t.SetAutoGenIniFile(true);
    // Activation with auto-generation writes the keys from the current texts and then translates
    // from them, so every item must come back exactly as it was before.
    t.SetActive(true);
    EXPECT_EQ((QStringList{u"All"_s, u"Current page"_s, u"Say \"x\""_s}), radioGroupItems(radios));
    EXPECT_EQ((QStringList{u"a, b"_s, u"c"_s}), tabTexts(tabs));
    EXPECT_EQ(u"Generator"_s, form.windowTitle());
}

#include "translator_generator_test.moc"
