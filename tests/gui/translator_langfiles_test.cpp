// The shipped language files hold a section for every report window with every key the
// window would add itself: each window is built, its keys collected as the generator
// collects them, and every file in lang/ checked for them. A window joins by one line in
// the table below. Every run-time text the windows look up (uiText calls in src/) has its
// key in the "strings" section of every file, with the same placeholders.
#include "translator_support.h"

#include "DesignerForm.h"
#include "DialogForms.h"
#include "ExportDialogs.h"
#include "SendMailDialog.h"
#include "IniFile.h"
#include "PreviewForm.h"
#include "PrintDialog.h"
#include "ProgressForm.h"
#include "TMultilanguage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;

namespace {

struct ReportWindow {
    const char *className;
    std::function<QWidget *()> make;
    // Texts the window sets itself while it runs or takes from the report (a page count, a
    // message, a caption with the report's title, the report's page names). Their keys stay
    // empty in every file: a text there would replace the window's own on every show.
    QStringList runtimeKeys = {};
};

const QString kPath = u"/tmp/report.pdf"_s;

QWidget *designer()
{
    auto report = kovra::engine::Template::fromFile(sourceDir() + u"tests/fixtures/engine/master-detail.fr3"_s);
    EXPECT_TRUE(report);
    return new TfrxDesignerForm(std::move(report), {});
}

const ReportWindow kReportWindows[] = {
    {"TfrxPreviewForm", [] { return new TfrxPreviewForm(kovra::engine::PreparedReport{}); },
     {u"caption"_s, u"PageCountL.Caption"_s, u"PageStatusL.Caption"_s}},
    {"TfrxPrintDialog", [] { return new TfrxPrintDialog(3, 1); }, {u"RangeErrorL.Caption"_s}},
    {"TfrxProgress", [] { return new TfrxProgress; }, {u"caption"_s, u"MessageL.Caption"_s}},
    {"TfrxSearchDialog", [] { return new TfrxSearchDialog; }},
    {"TfrxPageSettingsForm", [] { return new TfrxPageSettingsForm(kovra::ui::PageSettings{}); }},
    {"TfrxPDFExportDialog", [] { return new TfrxPDFExportDialog(3, 1, kPath); }, {u"ProblemL.Caption"_s}},
    {"TfrxIMGExportDialog",
     [] { return new TfrxIMGExportDialog(kovra::exports::ExportFormat::Jpeg, 3, 1, kPath); },
     {u"caption"_s, u"ProblemL.Caption"_s}},
    {"TfrxCSVExportDialog", [] { return new TfrxCSVExportDialog(3, 1, kPath); }, {u"ProblemL.Caption"_s}},
    {"TfrxSimpleTextExportDialog", [] { return new TfrxSimpleTextExportDialog(3, 1, kPath); },
     {u"ProblemL.Caption"_s}},
    {"TfrxHTMLExportDialog", [] { return new TfrxHTMLExportDialog(3, 1, kPath); }, {u"ProblemL.Caption"_s}},
    {"TfrxXMLExportDialog", [] { return new TfrxXMLExportDialog(3, 1, kPath); }, {u"ProblemL.Caption"_s}},
    {"TfrxXLSExportDialog", [] { return new TfrxXLSExportDialog(3, 1, kPath); }, {u"ProblemL.Caption"_s}},
    {"TfrxODSExportDialog", [] { return new TfrxODSExportDialog(3, 1, kPath); }, {u"ProblemL.Caption"_s}},
    {"TfrxDBFExportDialog", [] { return new TfrxDBFExportDialog(3, 1, kPath); }, {u"ProblemL.Caption"_s}},
    {"TfrxDesignerForm", designer,
     {u"caption"_s, u"PageTabs.Tabs"_s, u"StatusLabel.Caption"_s, u"DataTree.Columns[0].Caption"_s}},
    {"TfrxMemoEditorForm", [] { return new TfrxMemoEditorForm(u"[Total]"_s, QFont()); }},
    {"TfrxMailExportDialog",
     [] {
         return new TfrxMailExportDialog({kovra::exports::ExportFormat::Pdf}, u"Stock list"_s, u"via"_s, u"clerk"_s);
     },
     {u"ViaL.Caption"_s, u"ProblemL.Caption"_s}},
};

// Languages whose sections are complete: every text the window shows has a translation.
const QStringList kCompleteLanguages = {u"ENGLISH"_s, u"CHINESE_SIMPLIFIED"_s};

class ShippedLanguageFiles : public TranslatorTest
{
protected:
    // The window as designed: built while no language file exists, so nothing is
    // translated and nothing generated.
    QList<IniFile::Entry> designKeys(const ReportWindow &w)
    {
        std::unique_ptr<QWidget> window(w.make());
        EXPECT_EQ(QString::fromLatin1(w.className), QString::fromLatin1(window->metaObject()->className()));
        return LanguageFileKeys(window.get());
    }
};

QStringList shippedFiles()
{
    return QDir(sourceDir() + u"lang/"_s).entryList({u"*.ini"_s}, QDir::Files, QDir::Name);
}

// A run-time text of the windows: uiText("key", u"English"_s) or uiText("key",
// QStringLiteral("English")) somewhere in src/.
struct RuntimeText {
    QString key;
    QString english;
    QString where;
};

QString unescapeCpp(const QString &literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != u'\\' || i + 1 == literal.size()) {
            out += literal[i];
            continue;
        }
        const QChar c = literal[++i];
        out += c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c;
    }
    return out;
}

// Every uiText call of the sources; a call the pattern cannot read (a key that is no
// literal) is listed in *unread, so a text never escapes the check.
std::vector<RuntimeText> runtimeTexts(QString *unread)
{
    static const QRegularExpression call(
        uR"re(\buiText\(\s*"([^"]*)"\s*,\s*(?:QStringLiteral\(\s*|u)"((?:[^"\\]|\\.)*)")re"_s);
    static const QRegularExpression anyCall(uR"(\buiText\()"_s);
    std::vector<RuntimeText> texts;
    QDirIterator it(sourceDir() + u"src"_s, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u"/UiText.h"_s))
            continue; // the definition
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        const QString name = QDir(sourceDir()).relativeFilePath(path);
        int calls = 0;
        for (auto m = anyCall.globalMatch(source); m.hasNext(); m.next())
            ++calls;
        int read = 0;
        for (auto m = call.globalMatch(source); m.hasNext();) {
            const auto match = m.next();
            const int line = int(source.left(match.capturedStart()).count(u'\n')) + 1;
            texts.push_back({match.captured(1), unescapeCpp(match.captured(2)), name + u':' + QString::number(line)});
            ++read;
        }
        if (read != calls)
            *unread += QStringLiteral("%1: %2 of %3 uiText calls\n").arg(name).arg(calls - read).arg(calls);
    }
    return texts;
}

// The placeholders of a text, sorted: "%2 of %1" -> {"%1", "%2"}.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(u"%[1-9][0-9]?"_s);
    QStringList found;
    for (auto m = marker.globalMatch(text); m.hasNext();)
        found.append(m.next().captured());
    found.sort();
    return found;
}

} // namespace

TEST_F(ShippedLanguageFiles, EveryReportWindowHasItsKeysInEveryFile)
{
    ASSERT_FALSE(shippedFiles().isEmpty());
    for (const ReportWindow &w : kReportWindows) {
        SCOPED_TRACE(w.className);
        const QString section = QString::fromLatin1(w.className).mid(1);
        const QList<IniFile::Entry> keys = designKeys(w);
        EXPECT_GT(keys.size(), 2) << "the window names its controls";
        for (const QString &file : shippedFiles()) {
            SCOPED_TRACE(file.toStdString());
            const IniFile ini(sourceDir() + u"lang/"_s + file);
            const bool complete = kCompleteLanguages.contains(file.chopped(4));
            // Reported as the lines to add, with the design texts.
            QString missing;
            QString untranslated;
            QString overwritesRuntimeText;
            for (const IniFile::Entry &key : keys) {
                const QString line = key.key + u'=' + key.value + u'\n';
                const QString value = ini.readString(section, key.key);
                if (!ini.keyExists(section, key.key))
                    missing += line;
                else if (w.runtimeKeys.contains(key.key, Qt::CaseInsensitive))
                    overwritesRuntimeText += value.isEmpty() ? QString() : key.key + u'=' + value + u'\n';
                else if (complete && !key.value.trimmed().isEmpty() && value.trimmed().isEmpty())
                    untranslated += line;
            }
            EXPECT_TRUE(ini.sectionExists(section));
            EXPECT_EQ(u""_s, missing) << "keys missing from [" << section.toStdString() << "]";
            EXPECT_EQ(u""_s, untranslated) << "keys without a translation in [" << section.toStdString() << "]";
            EXPECT_EQ(u""_s, overwritesRuntimeText) << "texts the window sets itself";
        }
    }
}

TEST_F(ShippedLanguageFiles, ReportWindowsShowTheShippedTexts)
{
    env.set("KOVRA_LANG_DIR", sourceDir() + u"lang/"_s);
    for (const QString &file : shippedFiles()) {
        SCOPED_TRACE(file.toStdString());
        selectLanguage(file.chopped(4));
        const IniFile ini(sourceDir() + u"lang/"_s + file);
        for (const ReportWindow &w : kReportWindows) {
            SCOPED_TRACE(w.className);
            const QString section = QString::fromLatin1(w.className).mid(1);
            // Translated while it is built, and again when shown.
            std::unique_ptr<QWidget> window(w.make());
            window->show();
            QString wrong;
            for (const IniFile::Entry &key : LanguageFileKeys(window.get())) {
                const QString expected = ini.readString(section, key.key);
                if (!expected.trimmed().isEmpty() && key.value != expected)
                    wrong += key.key + u": "_s + key.value + u" instead of "_s + expected + u'\n';
            }
            EXPECT_EQ(u""_s, wrong);
        }
    }
}

TEST_F(ShippedLanguageFiles, EveryRuntimeTextHasItsKeyAndPlaceholdersInEveryFile)
{
    QString unread;
    const std::vector<RuntimeText> texts = runtimeTexts(&unread);
    EXPECT_EQ(u""_s, unread) << "calls whose key or English text is no literal";
    ASSERT_GT(texts.size(), 20u);
    // One key, one text: the English file holds it as the code writes it.
    QHash<QString, const RuntimeText *> byKey;
    QString conflicts;
    for (const RuntimeText &t : texts) {
        if (t.english.contains(u'\n') || t.english != t.english.trimmed())
            conflicts += t.where + u": a language file's value is one trimmed line: "_s + t.english + u'\n';
        if (auto *first = byKey.value(t.key); first && first->english != t.english)
            conflicts += t.where + u": "_s + t.key + u" is \""_s + first->english + u"\" at "_s + first->where + u'\n';
        else
            byKey.insert(t.key, &t);
    }
    EXPECT_EQ(u""_s, conflicts);

    ASSERT_EQ(6, shippedFiles().size());
    for (const QString &file : shippedFiles()) {
        SCOPED_TRACE(file.toStdString());
        const IniFile ini(sourceDir() + u"lang/"_s + file);
        const bool english = file == u"ENGLISH.ini"_s;
        // Reported as the lines to add or mend.
        QString missing;
        QString wrongPlaceholders;
        QString notAsInTheCode;
        for (auto it = byKey.constBegin(); it != byKey.constEnd(); ++it) {
            const RuntimeText &t = *it.value();
            const QString value = ini.readString(u"strings"_s, t.key);
            if (value.trimmed().isEmpty())
                missing += t.key + u'=' + t.english + u'\n';
            else if (placeholders(value) != placeholders(t.english))
                wrongPlaceholders += t.key + u'=' + value + u'\n';
            else if (english && value != t.english)
                notAsInTheCode += t.key + u'=' + t.english + u'\n';
        }
        EXPECT_EQ(u""_s, missing) << "run-time texts missing from [strings]";
        EXPECT_EQ(u""_s, wrongPlaceholders) << "texts whose placeholders differ from the English text's";
        EXPECT_EQ(u""_s, notAsInTheCode) << "English texts that differ from the code's";
    }
}
