// Where the preview's save and export dialogs start: the folder last used for that kind
// of file, else Documents (made when missing), never a folder that has gone.
#include "GuiSupport.h"

#include "Exports.h"
#include "Paths.h"
#include "PreviewForm.h"
#include "RecentFolders.h"
#include "ReportSession.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kovra;
using namespace kovra::gui;
using kovra::exports::ExportFormat;

TEST(Folders, ExportsStartInTheLastFolderOfTheirKindElseInDocuments)
{
    QFile::remove(ui::recentFoldersFile());
    QDir(documentsFolder()).removeRecursively();
    QString error;
    auto preparer = ui::ReportPreparer::fromText(
        "<TfrxReport ReportOptions.Name=\"Monthly\"><TfrxReportPage Name=\"Page1\"/></TfrxReport>", {}, &error);
    ASSERT_TRUE(preparer) << error.toStdString();
    TfrxPreviewForm preview(preparer->prepare({}), nullptr, preparer.get());
    const QString name = QFileInfo(preview.suggestedPath(ExportFormat::Pdf)).completeBaseName();
    ASSERT_EQ(QStringLiteral("Monthly"), name);

    // Nothing remembered and no Documents folder yet: Documents, made for the dialog.
    const QString docs = QDir::cleanPath(documentsFolder());
    EXPECT_EQ(docs + u'/' + name + QStringLiteral(".pdf"), preview.suggestedPath(ExportFormat::Pdf));
    EXPECT_TRUE(QFileInfo(docs).isDir());

    // An export remembers its folder for its own kind only.
    const QString elsewhere = test::freshFolder(QStringLiteral("exports-elsewhere"));
    const QString pdf = elsewhere + QStringLiteral("out.pdf");
    ASSERT_EQ(QString(), preview.exportReport(ExportFormat::Pdf, pdf, {}));
    ASSERT_TRUE(QFile::exists(pdf));
    const QString there = QDir::cleanPath(elsewhere);
    struct Case {
        ExportFormat format;
        QString folder;
    } cases[] = {
        {ExportFormat::Pdf, there},
        {ExportFormat::Xlsx, docs},
        {ExportFormat::Csv, docs},
    };
    for (const Case &c : cases) {
        const QString path = preview.suggestedPath(c.format);
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(c.folder, QFileInfo(path).absolutePath());
        EXPECT_FALSE(path.startsWith(ExecutableFolder()));
    }

    // The remembered folder has gone: back to Documents, never into the missing folder.
    QDir(elsewhere).removeRecursively();
    EXPECT_EQ(docs + u'/' + name + QStringLiteral(".pdf"), preview.suggestedPath(ExportFormat::Pdf));
    // So has Documents: it is made again.
    QDir(docs).removeRecursively();
    EXPECT_EQ(docs, QFileInfo(preview.suggestedPath(ExportFormat::Xlsx)).absolutePath());
    EXPECT_TRUE(QFileInfo(docs).isDir());
}
