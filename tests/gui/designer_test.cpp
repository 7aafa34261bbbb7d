// The report designer: editing on the page surface, undo, the commands it hides, and
// saving to the demo ERP server with every kind of reply.
#include "DesignerForm.h"
#include "DesignerSurface.h"
#include "DialogForms.h"
#include "DialogPageForm.h"
#include "Engine.h"
#include "Render.h"
#include "ErpClient.h"
#include "Error.h"
#include "PreviewForm.h"
#include "PublicU.h"
#include "ReportWindows.h"
#include "TMultilanguage.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QDir>
#include <QUndoStack>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace kovra;
using namespace kovra::ui;
using namespace kovra::ui::designer;
using kovra::engine::Template;
using kovra::engine::TemplateObject;

namespace {

// The token the demo server is started with, and the one openDesigner hands the designer unless a
// test passes its own.
const QString kToken = QStringLiteral("designer-token");

QString samplePath()
{
    return test::sourceDir() + QStringLiteral("tools/demo-erp/templates/1001.fr3");
}

QString unknownPartsPath()
{
    return test::sourceDir() + QStringLiteral("tests/fixtures/designer/unknown-parts.fr3");
}

QString designViewPath()
{
    return test::sourceDir() + QStringLiteral("tests/fixtures/designer/design-view.fr3");
}

// What the design surface shows, the whole widget at its own size.
QImage surfaceImage(DesignSurface *surface)
{
    // Pending events run first so the surface shows its latest state; the black fill shows any
    // pixel the surface leaves unpainted.
    QCoreApplication::processEvents();
    QImage image(surface->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    surface->render(&image);
    return image;
}

// Pixels of `shown` in `area` that differ from `printed` at `area` moved by `offset` by
// more than `tolerance` in a channel; `inked` counts the printed pixels that are not white.
int differingPixels(const QImage &shown, const QRect &area, const QImage &printed, const QPoint &offset,
                    int tolerance, int *inked = nullptr)
{
    // Per channel: with tolerance 3, shown (255,255,255) against printed (250,255,255) differs by
    // 5 in red and counts. Printed pixels with gray below 200 count as ink, so a blank area gives
    // 0 ink however well it matches.
    int differing = 0, ink = 0;
    // Both bounds are inclusive, like QRect's bottom() and right(); the area moved by offset must
    // stay inside printed.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = printed.pixel(x + offset.x(), y + offset.y());
            if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance
                || std::abs(qBlue(a) - qBlue(b)) > tolerance)
                ++differing;
            if (qGray(b) < 200)
                ++ink;
        }
    }
    if (inked)
        *inked = ink;
    return differing;
}

// Polls done, handling events up to 20 ms and sleeping 5 ms between tries; returns false once more
// than ms milliseconds have passed.
bool waitUntil(const std::function<bool()> &done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The demo ERP server on a free port, accepting kToken.
class DemoServer
{
public:
    bool start()
    {
        // Standard output is kept apart from error output so the port line is read unmixed.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Port 0 and a fresh data folder on each start keep every server's state separate.
        m_process.start(QStringLiteral(KOVRA_DEMO_ERP_BINARY),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--token"), kToken,
                         QStringLiteral("--data"), test::freshFolder(QStringLiteral("designer-erp"))});
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        // Output is gathered until a newline arrives, 20 s pass or the server stops; a server that
        // exits early leaves start() false.
        while (!line.contains('\n') && clock.elapsed() < 20000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            line += m_process.readAllStandardOutput();
        }
        const QByteArray prefix = "listening on 127.0.0.1:";
        const qsizetype at = line.indexOf(prefix);
        if (at < 0)
            return false;
        m_port = line.mid(at + prefix.size()).split('\n').value(0).trimmed().toInt();
        return m_port > 0;
    }
    // Terminate asks for a clean stop; kill follows if it has not ended within 5 s.
    ~DemoServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // A plain GET with no language, used to read what the server stored and logged.
    QByteArray get(const QString &path) const { return ErpClient().getWithLang(url(path), QString()); }

private:
    QProcess m_process;
    int m_port = 0;
};

// Message boxes answered without a user: what was shown, and the answer given.
struct Boxes {
    struct Shown {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    QList<Shown> shown;
    QList<QMessageBox::StandardButton> answers; // taken in order; Ok when none is left

    // The hook is static on TfrxDesignerForm, so one Boxes should live at a time; every box is
    // answered at once from answers, and the destructor clears the hook.
    Boxes()
    {
        TfrxDesignerForm::setMessageBoxHook([this](QWidget *, QMessageBox::Icon icon, const QString &caption,
                                                   const QString &text, QMessageBox::StandardButtons) {
            shown.append({icon, caption, text});
            return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
        });
    }
    ~Boxes() { TfrxDesignerForm::setMessageBoxHook({}); }
};

// An HTTP client that answers every post with a fixed reply (or fails like the network).
class CannedClient : public ErpClient
{
public:
    CannedClient(QByteArray reply, QString failure) : m_reply(std::move(reply)), m_failure(std::move(failure)) {}
    // Every post, whatever its address and body, throws Error with the failure text when one is
    // set, else returns the canned reply.
    QByteArray post(const QString &, const QByteArray &, const QByteArray &) override
    {
        if (!m_failure.isEmpty())
            throw Error(m_failure);
        return m_reply;
    }

private:
    QByteArray m_reply;
    QString m_failure;
};

std::unique_ptr<TfrxDesignerForm> openDesigner(const QString &path, TfrxDesignerForm::Options options = {})
{
    engine::TemplateLoadError error;
    auto report = Template::fromFile(path, &error);
    // A load failure is reported through this expectation, and its text is printed with it.
    EXPECT_TRUE(report) << qPrintable(error.toString());
    // Without either identifier the upload uses etrId 1001; a test needing no identifier builds
    // the form itself.
    if (options.upload.etrId.isEmpty() && options.upload.mtrId.isEmpty())
        options.upload.etrId = QStringLiteral("1001");
    // The token is a function so a test can change what it returns after the designer opened.
    if (!options.upload.token)
        options.upload.token = [] { return kToken; };
    auto form = std::make_unique<TfrxDesignerForm>(std::move(report), std::move(options));
    // Shown so the surface has a size for hit tests and drawing.
    form->show();
    return form;
}

} // namespace

// --- the upload request and its reply -----------------------------------------------------

TEST(DesignerUpload, TheBodyIsBuiltAsTextWithTheIdentifierUnquoted)
{
    struct Case {
        QString etr, mtr, text;
        QByteArray body;
    };
    // The identifier goes out as a bare number; with both ids only iEtrId is written; quotes,
    // slash (as \/), CR, LF, tab, backslash, backspace and form feed are escaped; other characters
    // stay as UTF-8.
    const Case cases[] = {
        {QStringLiteral("1001"), QString(), QStringLiteral("<a b=\"1/2\"/>\r\n"),
         QByteArrayLiteral("{\"iEtrId\":1001,\"cReportBody\":\"<a b=\\\"1\\/2\\\"\\/>\\r\\n\"}")},
        {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("x"), QByteArrayLiteral("{\"iEtrId\":7,\"cReportBody\":\"x\"}")},
        {QString(), QStringLiteral("42"), QStringLiteral("\t\\\b\f"),
         QByteArrayLiteral("{\"iMtrId\":42,\"cReportBody\":\"\\t\\\\\\b\\f\"}")},
        {QString(), QStringLiteral("5"), QStringLiteral("销售 ü"),
         QStringLiteral("{\"iMtrId\":5,\"cReportBody\":\"销售 ü\"}").toUtf8()},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(c.body, designerUploadBody(c.etr, c.mtr, c.text, &error)) << qPrintable(c.text);
        EXPECT_TRUE(error.isEmpty());
    }
    QString error;
    // With no identifier at all the body is empty and the error says so.
    EXPECT_TRUE(designerUploadBody({}, {}, QStringLiteral("x"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("no identifier"))) << qPrintable(error);
    // The token is appended after ?token= exactly as given: "a+b&c" is not percent-encoded.
    EXPECT_EQ(QStringLiteral("http://h/s?token=a+b&c"), designerUploadUrl(QStringLiteral("http://h/s"), QStringLiteral("a+b&c")));
}

TEST(DesignerUpload, RepliesAreReadAsSuccessOrAMessageForTheUser)
{
    struct Case {
        const char *reply;
        bool saved;
        QString message;
    };
    // Success needs code 0 as a number, or as text reading as zero with spaces or "0.0"; otherwise
    // the message is shown, or the whole reply when there is none, and a fixed text for an empty
    // reply.
    const Case cases[] = {
        {R"({"code":0,"message":"保存成功"})", true, {}},
        {R"({"code":"0"})", true, {}},
        {R"({"code":" 0 "})", true, {}},
        {R"({"code":"0.0"})", true, {}},
        {R"({"code":1,"message":"模板不存在"})", false, QStringLiteral("模板不存在")},
        {R"({"code":"401","message":"token 已过期"})", false, QStringLiteral("token 已过期")},
        {R"({"code":2})", false, QStringLiteral(R"({"code":2})")},
        {R"({"code":"ok","message":"fine"})", false, QStringLiteral("fine")}, // no digit: not a success
        {R"({"code":""})", false, QStringLiteral(R"({"code":""})")},
        {R"({"message":"no code"})", false, QStringLiteral("no code")},
        {R"({"code":null})", false, QStringLiteral(R"({"code":null})")},
        {"<html>busy</html>", false, QStringLiteral("<html>busy</html>")},
        {"[0]", false, QStringLiteral("[0]")},
        {"", false, QStringLiteral("The server gave an empty reply.")},
    };
    for (const Case &c : cases) {
        const UploadOutcome outcome = interpretUploadReply(QByteArray(c.reply));
        EXPECT_EQ(c.saved, outcome.saved) << c.reply;
        EXPECT_EQ(c.message, outcome.message) << c.reply;
    }
}

// --- structural edits on the text ---------------------------------------------------------

TEST(DesignerModel, RemovingAnElementKeepsEveryOtherCharacter)
{
    // A declaration, comma values, nesting and indentation test that a removal keeps every other
    // byte.
    const QByteArray text = "<?xml version=\"1.0\"?>\n<R a=\"1,5\">\n  <P>\n    <B x=\"1\"/>\n    <C y=\"2\"><D/></C>\n"
                            "  </P>\n  <Q/>\n</R>\n";
    struct Case {
        ObjectPath path;
        QByteArray expected;
    };
    // Paths index element children from the root: {0,0} is B, {0,1,0} is D inside C, {1} is Q. An
    // element on its own line goes with that line and indent; D shares C's line and leaves <C
    // y="2"></C>. Indexes past the end, {2} and {0,5}, give an empty result.
    const Case cases[] = {
        {{0, 0}, "<?xml version=\"1.0\"?>\n<R a=\"1,5\">\n  <P>\n    <C y=\"2\"><D/></C>\n  </P>\n  <Q/>\n</R>\n"},
        {{0, 1}, "<?xml version=\"1.0\"?>\n<R a=\"1,5\">\n  <P>\n    <B x=\"1\"/>\n  </P>\n  <Q/>\n</R>\n"},
        {{0, 1, 0}, "<?xml version=\"1.0\"?>\n<R a=\"1,5\">\n  <P>\n    <B x=\"1\"/>\n    <C y=\"2\"></C>\n  </P>\n  <Q/>\n</R>\n"},
        {{1}, "<?xml version=\"1.0\"?>\n<R a=\"1,5\">\n  <P>\n    <B x=\"1\"/>\n    <C y=\"2\"><D/></C>\n  </P>\n</R>\n"},
        {{2}, {}},
        {{0, 5}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), QString::fromUtf8(removeElement(text, c.path))) << c.path.size();
}

TEST(DesignerModel, AnObjectMovesToAnotherParentWithAllItHolds)
{
    const QByteArray text = "<TfrxReport><P Name=\"P\"><A Name=\"A\"><M Name=\"M\" Left=\"1,5\" X=\"y\"><S Name=\"S\"/></M>"
                            "</A><B Name=\"B\"/></P></TfrxReport>";
    auto report = Template::fromText(text);
    auto other = Template::fromText(text);
    ASSERT_TRUE(report && other);
    TemplateObject *root = report->root();
    TemplateObject *m = root->findObject(u"M");
    struct Case {
        TemplateObject *into;
        bool moved;
    };
    // Each refused move must leave M under A: into itself, into its own child S, into an object of
    // another template, and to null.
    const Case refused[] = {
        {m, false},                              // into itself
        {root->findObject(u"S"), false},         // into what it holds
        {other->root()->findObject(u"B"), false}, // into another template
        {nullptr, false},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(c.moved, m->moveTo(c.into));
        EXPECT_EQ(QStringLiteral("A"), m->parent()->name());
    }
    EXPECT_FALSE(root->moveTo(root->findObject(u"B"))); // the root has no parent to leave
    // A successful move carries M's child S along and leaves A empty; the dotted path follows the
    // new parent.
    ASSERT_TRUE(m->moveTo(root->findObject(u"B")));
    EXPECT_EQ(QStringLiteral("B"), m->parent()->name());
    EXPECT_TRUE(root->findObject(u"A")->children().empty());
    EXPECT_EQ(m, root->findObject(u"S")->parent());
    EXPECT_EQ(QStringLiteral("P.B.M"), m->path());
    // Written out and read back, the new parent and M's own property text, comma included,
    // survive.
    auto saved = Template::fromText(report->toText());
    ASSERT_TRUE(saved);
    TemplateObject *again = saved->root()->findObject(u"M");
    EXPECT_EQ(QStringLiteral("B"), again->parent()->name());
    EXPECT_EQ(QStringLiteral("1,5"), again->text(u"Left"));
    EXPECT_EQ(QStringLiteral("y"), again->text(u"X"));
    EXPECT_EQ(1, int(again->children().size()));
}

// --- the window -----------------------------------------------------------------------------

TEST(Designer, TheSampleShowsItsBandsAndObjectsWhereTheyPrint)
{
    auto form = openDesigner(samplePath());
    DesignSurface *surface = form->surface();
    struct Case {
        const char *name;
    };
    // Bands are hit on their caption at x -10, left of the page; other objects just off their
    // centre.
    for (const char *name : {"ReportTitle1", "Header1", "MasterData1", "CompanyName", "HeadName", "Logo"}) {
        TemplateObject *o = form->report().root()->findObject(QString::fromLatin1(name));
        ASSERT_TRUE(o) << name;
        const QRectF r = pageRect(*o);
        // Bands are taken by their caption left of the page, objects where they lie.
        const QPointF at = isBand(o->className()) ? QPointF(-10, r.center().y()) : r.center() + QPointF(0.3, 0.3);
        EXPECT_EQ(o, surface->objectAt(at)) << name;
    }
    // Objects lie on their band: HeadName (Left 45.35436 on Header1 at Top 151.1812).
    TemplateObject *head = form->report().root()->findObject(u"HeadName");
    // pageRect adds the page origin to the object's Left and its band's Top; HeadName's top equals
    // Header1's 151.1812, so its own Top adds nothing.
    const PageGeometry g = pageGeometry(*form->currentPage());
    EXPECT_NEAR(g.left + 45.35436, pageRect(*head).left(), 1e-6);
    EXPECT_NEAR(g.top + 151.1812, pageRect(*head).top(), 1e-6);
    // Opening and hit testing are not edits.
    EXPECT_FALSE(form->isModified());
}

TEST(Designer, ObjectsAreDrawnAsTheEnginePrintsThem)
{
    auto form = openDesigner(designViewPath());
    DesignSurface *surface = form->surface();
    // Zoom 1 with a 96 dpi render makes a page unit one pixel on both images, which the
    // pixel-exact comparison needs.
    ASSERT_EQ(1.0, surface->zoom());
    const QImage shown = surfaceImage(surface);

    // The same template printed: its title band lies at the margins as on the surface. The
    // surface shows memo text as written, which prints so with expressions turned off.
    auto printedTemplate = Template::fromFile(designViewPath());
    ASSERT_TRUE(printedTemplate);
    printedTemplate->root()->findObject(u"Expressions")->setBoolean(u"AllowExpressions", false);
    engine::ReportEngine engine(*printedTemplate, {});
    const engine::PreparedReport printed = engine.prepare();
    ASSERT_EQ(1, int(printed.pages.size()));
    const QImage page = engine::renderPageImage(printed, 0, 96);

    struct Case {
        const char *name;
        double margin; // grows the compared area (edges, pens), or shrinks it inside the designer's outline
    };
    const Case cases[] = {
        {"Framed", 2}, {"Frameless", -2}, {"Expressions", 2}, {"Rule", 3}, {"Oval", 2}, {"Diamond", 2}, {"Code", 2},
        {"Stamp", 2},
    };
    for (const Case &c : cases) {
        TemplateObject *o = form->report().root()->findObject(QString::fromLatin1(c.name));
        ASSERT_TRUE(o) << c.name;
        // The object's rectangle grown by the margin and rounded out to whole units: Left 10.3
        // with margin 2 starts at 8.
        const QRect area = pageRect(*o).adjusted(-c.margin, -c.margin, c.margin, c.margin).toAlignedRect();
        const QPoint onSurface = surface->toWidget(QPointF(area.topLeft())).toPoint();
        // The surface offset must be whole pixels, or every compared pixel would be shifted.
        ASSERT_EQ(QPointF(onSurface), surface->toWidget(QPointF(area.topLeft()))) << "whole pixels";
        int inked = 0;
        // The area moved onto the surface is compared with the page image at its page place, the
        // offset being the reverse move; tolerance 0 demands identical pixels.
        const int differing = differingPixels(shown, area.translated(onSurface - area.topLeft()), page,
                                              area.topLeft() - onSurface, 0, &inked);
        EXPECT_EQ(0, differing) << c.name << " of " << area.width() * area.height();
        // More than 20 ink pixels proves the object printed something, so a match is not two blank
        // areas.
        EXPECT_GT(inked, 20) << c.name;
    }

    // Printed with its expressions evaluated, the memo differs from what the surface shows.
    auto evaluated = Template::fromFile(designViewPath());
    engine::ReportEngine running(*evaluated, {});
    // A second engine on an unmodified template, so the memo's expressions are evaluated this
    // time.
    const QImage runPage = engine::renderPageImage(running.prepare(), 0, 96);
    const QRect memo = pageRect(*form->report().root()->findObject(u"Expressions")).toAlignedRect();
    const QPoint onSurface = surface->toWidget(QPointF(memo.topLeft())).toPoint();
    EXPECT_GT(differingPixels(shown, memo.translated(onSurface - memo.topLeft()), runPage, memo.topLeft() - onSurface, 0),
              20);
}

TEST(Designer, DraggingMovesOnTheGridAndHandlesResize)
{
    auto form = openDesigner(samplePath());
    DesignSurface *surface = form->surface();
    // Moves snap to this step in page units, which equal pixels at zoom 1.
    const double grid = surface->gridStep();
    TemplateObject *memo = form->report().root()->findObject(u"HeadName");
    const double left = memo->number(u"Left", 0), width = memo->number(u"Width", 0);
    const QPoint start = surface->toWidget(pageRect(*memo).center()).toPoint();
    QTest::mousePress(surface, Qt::LeftButton, {}, start);
    QTest::mouseMove(surface, start + QPoint(30, 2));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, start + QPoint(30, 2));
    memo = form->report().root()->findObject(u"HeadName");
    // The old Left plus 30, snapped: with a step of 4 and Left 45.35, 75.35 / 4 = 18.84 rounds to
    // 19, giving 76.
    EXPECT_NEAR(std::round((left + 30) / grid) * grid, memo->number(u"Left", 0), 1e-6);
    // The 2-pixel vertical drift snaps back to Top 0 on the band.
    EXPECT_EQ(0, memo->number(u"Top", -1));
    ASSERT_EQ(1, form->selectedObjects().size());
    EXPECT_EQ(QStringLiteral("HeadName"), form->selectedObjects().first()->name());

    // The bottom-right handle of the selected memo.
    const double newLeft = memo->number(u"Left", 0);
    // Pressing on the bottom-right corner takes the resize handle instead of moving the memo.
    const QPoint corner = surface->toWidget(pageRect(*memo).bottomRight()).toPoint();
    QTest::mousePress(surface, Qt::LeftButton, {}, corner);
    QTest::mouseMove(surface, corner + QPoint(20, 0));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, corner + QPoint(20, 0));
    memo = form->report().root()->findObject(u"HeadName");
    // The right edge snaps, not the width: with Left 76, Width 100 and step 4, (76 + 100 + 20) / 4
    // = 49 gives 196, so Width 120 and Left unchanged.
    EXPECT_NEAR(std::round((newLeft + width + 20) / grid) * grid - newLeft, memo->number(u"Width", 0), 1e-4);
    EXPECT_NEAR(newLeft, memo->number(u"Left", 0), 1e-6);

    // Arrow keys move by one grid step; Shift+arrow resizes.
    const double top = memo->number(u"Top", 0);
    QTest::keyClick(surface, Qt::Key_Down);
    memo = form->report().root()->findObject(u"HeadName");
    EXPECT_NEAR(top + grid, memo->number(u"Top", 0), 1e-6);
    // Three undo steps so far: the drag, the resize and the key.
    EXPECT_EQ(3, form->undoStack()->count());
    EXPECT_TRUE(form->isModified());

    // A rubber band over the header row takes its memos, Shift adds one more.
    TemplateObject *header = form->report().root()->findObject(u"Header1");
    const QRectF band = pageRect(*header);
    // The press starts 8 pixels above a point 3 units into the header near its left edge and ends
    // 300 units across and 10 down, so the band covers the row's first memos.
    const QPoint from = surface->toWidget(band.topLeft() + QPointF(-0.5 + 1, 3)).toPoint();
    const QPoint to = surface->toWidget(QPointF(band.left() + 300, band.top() + 10)).toPoint();
    QTest::mousePress(surface, Qt::LeftButton, {}, from + QPoint(0, -8));
    QTest::mouseMove(surface, to);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
    QStringList names;
    for (TemplateObject *o : form->selectedObjects())
        names << o->name();
    EXPECT_TRUE(names.contains(QStringLiteral("HeadNo")) && names.contains(QStringLiteral("HeadModel")))
        << qPrintable(names.join(u','));
}

TEST(Designer, AnObjectDroppedOnAnotherBandMovesIntoIt)
{
    struct Case {
        const char *object, *target; // dropped on the middle of `target`'s body
        double dx;                   // pointer move across
        const char *band;            // the object's band afterwards
    };
    // Each case gives the object, the band it is dropped on, a sideways move and the band expected
    // afterwards; the last stays in its own band.
    const Case cases[] = {
        {"HeadName", "MasterData1", 0, "MasterData1"},
        {"Customer", "ReportSummary1", 15, "ReportSummary1"},
        {"LineQty", "Header1", -30, "Header1"},
        {"InvoiceDate", "ReportTitle1", 20, "ReportTitle1"}, // within its own band: moves only
    };
    for (const Case &c : cases) {
        auto form = openDesigner(samplePath());
        DesignSurface *surface = form->surface();
        const QByteArray original = form->templateText();
        const QString name = QString::fromLatin1(c.object);
        TemplateObject *o = form->report().root()->findObject(name);
        TemplateObject *target = form->report().root()->findObject(QString::fromLatin1(c.target));
        ASSERT_TRUE(o && target) << c.object;
        // crosses tells a move between bands from a plain move within one.
        const bool crosses = o->parent() != target;
        const QRectF before = pageRect(*o);
        const QPoint start = surface->toWidget(before.center()).toPoint();
        // The drop keeps the object's x plus dx but takes the target's centre y; the drag passes
        // through a midpoint on the way.
        const QPoint end(surface->toWidget(before.center() + QPointF(c.dx, 0)).toPoint().x(),
                         surface->toWidget(pageRect(*target).center()).toPoint().y());
        QTest::mousePress(surface, Qt::LeftButton, {}, start);
        QTest::mouseMove(surface, (start + end) / 2);
        QTest::mouseMove(surface, end);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, end);

        o = form->report().root()->findObject(name);
        ASSERT_TRUE(o) << c.object;
        EXPECT_EQ(QString::fromLatin1(c.band), o->parent()->name()) << c.object;
        // A move into another band is a single undo step, like a plain move.
        EXPECT_EQ(1, form->undoStack()->count()) << c.object;
        EXPECT_EQ(QList<TemplateObject *>{o}, form->selectedObjects()) << c.object;
        // It lies where it was dropped, its top on the new band's grid and inside it.
        const QRectF after = pageRect(*o);
        const double grid = surface->gridStep();
        const double top = o->number(u"Top", -1);
        EXPECT_GE(top, 0) << c.object;
        // The position follows the pointer within half a grid step plus a unit for snapping; Top
        // is relative to the new band, not negative, and on the grid.
        EXPECT_NEAR(before.top() + (end.y() - start.y()), after.top(), grid / 2 + 1) << c.object;
        EXPECT_NEAR(before.left() + c.dx, after.left(), grid / 2 + 1) << c.object;
        EXPECT_NEAR(0, std::remainder(top, grid), 1e-4) << c.object;
        // The dropped object is what is hit at its new centre, so nothing covers it.
        EXPECT_EQ(o, surface->objectAt(after.center())) << c.object;

        // Saved under its new band, with the other objects of both bands where they were.
        const QByteArray moved = form->templateText();
        auto saved = Template::fromText(moved);
        ASSERT_TRUE(saved);
        EXPECT_EQ(QString::fromLatin1(c.band), saved->root()->findObject(name)->parent()->name()) << c.object;
        auto originalTemplate = Template::fromText(original);
        // The target's other children keep their parent and their exact Top text.
        for (const auto &child : originalTemplate->root()->findObject(QString::fromLatin1(c.target))->children()) {
            if (child->name() == name)
                continue;
            TemplateObject *kept = saved->root()->findObject(child->name());
            ASSERT_TRUE(kept);
            EXPECT_EQ(QString::fromLatin1(c.target), kept->parent()->name());
            EXPECT_EQ(child->text(u"Top"), kept->text(u"Top"));
        }
        if (crosses) {
            // Only the object's own Left and Top are written anew.
            const TemplateObject *was = originalTemplate->root()->findObject(name);
            const TemplateObject *is = saved->root()->findObject(name);
            for (const auto &property : was->properties()) {
                if (property.name != u"Left" && property.name != u"Top") {
                    EXPECT_EQ(property.text, is->text(property.name)) << qPrintable(property.name);
                }
            }
        }

        // Undo restores the text byte for byte, and redo gives back the moved text byte for byte.
        form->undoStack()->undo();
        EXPECT_EQ(original, form->templateText()) << c.object;
        // After undo the object is under its first parent; for the case within one band that is
        // still the named band.
        EXPECT_EQ(QStringLiteral("%1").arg(crosses ? originalTemplate->root()->findObject(name)->parent()->name()
                                                   : QString::fromLatin1(c.band)),
                  form->report().root()->findObject(name)->parent()->name());
        form->undoStack()->redo();
        EXPECT_EQ(moved, form->templateText()) << c.object;
        EXPECT_EQ(QString::fromLatin1(c.band), form->report().root()->findObject(name)->parent()->name());
    }
}

// The designer's preview runs the report as its users will: its dialog pages first. A
// cancelled page shows no preview.
TEST(Designer, ThePreviewAsksTheDialogPagesFirst)
{
    auto form = openDesigner(test::sourceDir() + QStringLiteral("tests/fixtures/engine/dialog-page.fr3"));
    auto *preview = form->findChild<QAction *>(QStringLiteral("PreviewCmd"));
    ASSERT_TRUE(preview);
    for (const char *button : {"OkButton", "CancelButton"}) {
        bool asked = false;
        bool previewShown = false;
        QString customer;
        // trigger() runs modal loops, so a 20 ms timer does the clicking from inside them.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                // Each round answers the dialog once; a shown preview is read for its Customer
                // line and rejected, which lets trigger() return.
                if (auto *dialog = qobject_cast<kovra::ui::TfrxDialogForm *>(w); dialog && !asked) {
                    asked = true;
                    dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
                } else if (auto *shown = qobject_cast<TfrxPreviewForm *>(w)) {
                    previewShown = true;
                    for (const engine::DisplayItem &item : shown->report().pages.front().items) {
                        if (item.kind == engine::ItemKind::Text && item.text.startsWith(QStringLiteral("Customer")))
                            customer = item.text;
                    }
                    shown->reject();
                }
            }
        });
        watch.start(20);
        preview->trigger();
        watch.stop();
        EXPECT_TRUE(asked) << button;
        // Only OK leads to a preview; Cancel ends the run after the dialog.
        EXPECT_EQ(QStringLiteral("OkButton") == QLatin1String(button), previewShown) << button;
        if (previewShown) {
            EXPECT_EQ(QStringLiteral("Customer: Acme Ltd"), customer) << "what the page's OnShow filled in";
        }
    }
}

TEST(Designer, DialogPagesShowTheirControlsOnAForm)
{
    // A template of the corpus whose dialog page comes before the report page.
    auto form = openDesigner(test::sharedDir()
                             + QStringLiteral("corpus/templates/04-cyrillic-groups-subtotals-dialog-page.fr3"));
    auto *tabs = form->findChild<QTabBar *>(QStringLiteral("PageTabs"));
    ASSERT_TRUE(tabs);
    // The dialog page is the first tab, yet the designer opens on the report page.
    ASSERT_EQ(2, tabs->count());
    EXPECT_EQ(QStringLiteral("DialogPage1"), tabs->tabText(0));
    EXPECT_EQ(QStringLiteral("Page1"), tabs->tabText(1));
    EXPECT_EQ(QStringLiteral("TfrxReportPage"), form->currentPage()->className()); // opens on the report
    const QByteArray original = form->templateText();

    tabs->setCurrentIndex(0);
    ASSERT_EQ(QStringLiteral("TfrxDialogPage"), form->currentPage()->className());
    DesignSurface *surface = form->surface();
    const QImage shown = surfaceImage(surface);
    // Colours are read at page points through the surface's own mapping to widget pixels.
    auto pixel = [&](QPointF pagePos) { return QColor(shown.pixel(surface->toWidget(pagePos).toPoint())); };
    // The form's face between the controls.
    EXPECT_EQ(QColor(240, 240, 240).name(), pixel(QPointF(110, 52)).name());
    struct Case {
        const char *name;
        QPointF at;    // from the control's top-left corner
        QColor colour; // drawn there
    };
    // A negative x is measured from the control's right edge: LkpPost's button is sampled 4 units
    // inside its right side and 10.5 down.
    const Case cases[] = {
        {"Button1", {4, 4}, QColor(225, 225, 225)},  // a button's face
        {"DtStart", {2, 2}, QColor(Qt::white)},      // an entry field
        {"LkpPost", {2, 2}, QColor(Qt::white)},      // a lookup list
        {"LkpPost", {-4, 10.5}, QColor(225, 225, 225)}, // its drop-down button (from the right edge)
        {"CheckHide", {0, 8.5}, QColor(110, 110, 110)}, // the check box's box
    };
    for (const Case &c : cases) {
        TemplateObject *control = form->report().root()->findObject(QString::fromLatin1(c.name));
        ASSERT_TRUE(control) << c.name;
        const QRectF r = pageRect(*control);
        EXPECT_EQ(control, surface->objectAt(r.center())) << c.name;
        const QPointF at = c.at.x() < 0 ? QPointF(r.right() + c.at.x(), r.top() + c.at.y()) : r.topLeft() + c.at;
        EXPECT_EQ(c.colour.name(), pixel(at).name()) << c.name;
    }
    // Labels show their caption: dark pixels inside the label.
    const QRect label = pageRect(*form->report().root()->findObject(u"Label2")).toAlignedRect();
    int dark = 0;
    // Counts pixels darker than gray 100 inside the label, right and bottom edges excluded.
    for (int y = label.top(); y < label.bottom(); ++y)
        for (int x = label.left(); x < label.right(); ++x)
            dark += qGray(shown.pixel(surface->toWidget(QPointF(x, y)).toPoint())) < 100;
    EXPECT_GT(dark, 15);

    // Controls are moved and sized; nothing else of the dialog changes, and they are not deleted.
    form->selectByName(QStringLiteral("Button1"));
    TemplateObject *button = form->selectedObjects().value(0);
    ASSERT_TRUE(button);
    // Move by 8, then widen by 10: Left 8 becomes 16 and Width 91 becomes 101. The delete changes
    // nothing: Button1 stays and the stack holds two steps.
    form->moveSelection(8, 0);
    button = form->report().root()->findObject(u"Button1");
    form->setObjectRect(button, pageRect(*button).adjusted(0, 0, 10, 0));
    form->deleteSelection();
    ASSERT_TRUE(form->report().root()->findObject(u"Button1"));
    EXPECT_EQ(2, form->undoStack()->count());
    QString expected = QString::fromUtf8(original);
    const QString was = QStringLiteral("Name=\"Button1\" Left=\"8\" Top=\"116\" Width=\"91\"");
    ASSERT_TRUE(expected.contains(was));
    // Only this attribute run may differ; every other character must match the original.
    expected.replace(was, QStringLiteral("Name=\"Button1\" Left=\"16\" Top=\"116\" Width=\"101\""));
    EXPECT_EQ(expected, QString::fromUtf8(form->templateText()));
    form->undoStack()->undo();
    form->undoStack()->undo();
    EXPECT_EQ(original, form->templateText());
}

TEST(Designer, PageSettingsUseThePreviewsDialogAndWriteOnlyWhatChanged)
{
    auto form = openDesigner(samplePath());
    const QByteArray original = form->templateText();
    bool shown = false;
    // editPageSettings() runs the dialog modally, so a single shot 50 ms later answers it from
    // inside that loop.
    QTimer::singleShot(50, [&shown] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<TfrxPageSettingsForm *>(w); dialog && dialog->isVisible()) {
                shown = true;
                // The page's own paper is the one chosen when the dialog opens.
                EXPECT_EQ(QStringLiteral("A4"), dialog->paperCombo()->currentText());
                // A3 turned to landscape is expected as PaperSize 8 with the 297 × 420 sheet
                // stored 420 wide and 297 high.
                dialog->paperCombo()->setCurrentIndex(dialog->paperCombo()->findText(QStringLiteral("A3")));
                dialog->landscapeRadio()->setChecked(true);
                dialog->accept();
            }
        }
    });
    form->editPageSettings();
    ASSERT_TRUE(shown);
    TemplateObject *page = form->currentPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(QStringLiteral("8"), page->text(u"PaperSize"));
    EXPECT_EQ(QStringLiteral("poLandscape"), page->text(u"Orientation"));
    EXPECT_EQ(QStringLiteral("420"), page->text(u"PaperWidth"));
    EXPECT_EQ(QStringLiteral("297"), page->text(u"PaperHeight"));
    // Margins were not touched: their text stays as the file wrote it.
    EXPECT_FALSE(page->isEdited(u"LeftMargin"));
    EXPECT_FALSE(page->isEdited(u"BottomMargin"));
    // The whole dialog's changes are one undo step.
    ASSERT_EQ(1, form->undoStack()->count());
    form->undoStack()->undo();
    EXPECT_EQ(original, form->templateText());
}

TEST(Designer, MemoTextAndFontThroughTheEditorUndoAndRedo)
{
    auto form = openDesigner(samplePath());
    const QByteArray original = form->templateText();
    form->selectByName(QStringLiteral("Customer"));
    TemplateObject *memo = form->selectedObjects().value(0);
    ASSERT_TRUE(memo);
    QTimer::singleShot(50, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *editor = qobject_cast<TfrxMemoEditorForm *>(w); editor && editor->isVisible()) {
                // The editor's line break is written to the template as CR LF.
                editor->editor()->setPlainText(QStringLiteral("客户: [Head.\"客户\"]\nline two"));
                editor->findChild<QDoubleSpinBox *>(QStringLiteral("FontSizeE"))->setValue(12);
                editor->findChild<QCheckBox *>(QStringLiteral("BoldCB"))->setChecked(true);
                editor->accept();
            }
        }
    });
    EXPECT_TRUE(form->editMemo(memo));
    memo = form->report().root()->findObject(u"Customer");
    EXPECT_EQ(QStringLiteral("客户: [Head.\"客户\"]\r\nline two"), memo->text(u"Text"));
    // 12 pt at 96 dpi is 12 × 96 / 72 = 16 pixels, stored negative as -16; bold sets Font.Style to
    // 1.
    EXPECT_EQ(QStringLiteral("-16"), memo->text(u"Font.Height"));
    EXPECT_EQ(QStringLiteral("1"), memo->text(u"Font.Style"));
    // Setting its own font ends the memo's use of the parent's, and the page's name and character
    // set it inherited are written into it.
    EXPECT_EQ(QStringLiteral("False"), memo->text(u"ParentFont"));
    EXPECT_EQ(QStringLiteral("宋体"), memo->text(u"Font.Name")); // the page's font, now its own
    EXPECT_EQ(QStringLiteral("134"), memo->text(u"Font.Charset"));
    EXPECT_TRUE(form->templateText().contains("line two"));

    // A second step after the memo edit: two undos bring back the original text unmodified, two
    // redos the edited text with the selection kept.
    form->moveSelection(10, 0);
    const QByteArray edited = form->templateText();
    ASSERT_EQ(2, form->undoStack()->count());
    form->undoStack()->undo();
    form->undoStack()->undo();
    EXPECT_EQ(original, form->templateText());
    EXPECT_FALSE(form->isModified());
    form->undoStack()->redo();
    form->undoStack()->redo();
    EXPECT_EQ(edited, form->templateText());
    EXPECT_EQ(QStringLiteral("Customer"), form->selectedObjects().value(0)->name());
}

TEST(Designer, InsertingAndDeletingObjectsAndBands)
{
    auto form = openDesigner(samplePath());
    const QByteArray original = form->templateText();
    form->selectByName(QStringLiteral("MasterData1"));
    struct Case {
        QString className, prefix;
    };
    const Case cases[] = {
        {QStringLiteral("TfrxMemoView"), QStringLiteral("Memo")},
        {QStringLiteral("TfrxPictureView"), QStringLiteral("Picture")},
        {QStringLiteral("TfrxLineView"), QStringLiteral("Line")},
        {QStringLiteral("TfrxShapeView"), QStringLiteral("Shape")},
        {QStringLiteral("TfrxBarCodeView"), QStringLiteral("BarCode")},
    };
    // Each object goes into the selected band with its class's name prefix; looking the name up
    // must return this object.
    for (const Case &c : cases) {
        form->selectByName(QStringLiteral("MasterData1"));
        TemplateObject *o = form->insertObject(c.className);
        ASSERT_TRUE(o) << qPrintable(c.className);
        EXPECT_EQ(c.className, o->className());
        EXPECT_EQ(QStringLiteral("MasterData1"), o->parent()->name());
        EXPECT_TRUE(o->name().startsWith(c.prefix)) << qPrintable(o->name());
        EXPECT_FALSE(form->report().root()->findObject(o->name()) != o);
    }
    // Every band class can be added to the current page and is hit on its caption like loaded
    // bands.
    for (const QString &cls : bandClasses()) {
        TemplateObject *band = form->insertBand(cls);
        ASSERT_TRUE(band) << qPrintable(cls);
        EXPECT_EQ(cls, band->className());
        EXPECT_EQ(form->currentPage(), band->parent());
        EXPECT_EQ(band, form->surface()->objectAt(QPointF(-10, pageRect(*band).center().y())));
    }
    const QString added = QString::fromUtf8(form->templateText());
    auto reloaded = Template::fromText(form->templateText());
    ASSERT_TRUE(reloaded);
    // An object named Overlay1 must be found after the text with the insertions is reloaded.
    EXPECT_TRUE(reloaded->root()->findObject(u"Overlay1"));

    // Deleting a band takes its objects with it; the rest of the text stays as it was.
    form->selectByName(QStringLiteral("Header1"));
    // Deleting Header1 takes HeadName with it; one undo restores the text as it was after the
    // insertions.
    form->deleteSelection();
    EXPECT_FALSE(form->report().root()->findObject(u"Header1"));
    EXPECT_FALSE(form->report().root()->findObject(u"HeadName"));
    EXPECT_TRUE(form->report().root()->findObject(u"MasterData1"));
    const int steps = form->undoStack()->count();
    form->undoStack()->undo();
    EXPECT_EQ(added, QString::fromUtf8(form->templateText()));
    while (form->undoStack()->canUndo())
        form->undoStack()->undo();
    EXPECT_EQ(original, form->templateText());
    // One undo step per inserted object (5) and per band, plus one for the delete.
    EXPECT_EQ(5 + int(bandClasses().size()) + 1, steps);
}

TEST(Designer, AFieldFromTheDataTreeBecomesABoundMemo)
{
    auto form = openDesigner(samplePath());
    TemplateObject *band = form->report().root()->findObject(u"MasterData1");
    // The memo is bound to the dataset and field and shows the expression [MasterData."品名"], field
    // name quoted.
    TemplateObject *memo = form->insertBoundMemo(band, QPointF(3, 0), QStringLiteral("MasterData"),
                                                 QStringLiteral("品名"));
    ASSERT_TRUE(memo);
    EXPECT_EQ(QStringLiteral("MasterData"), memo->text(u"DataSetName"));
    EXPECT_EQ(QStringLiteral("品名"), memo->text(u"DataField"));
    EXPECT_EQ(QStringLiteral("[MasterData.\"品名\"]"), memo->text(u"Text"));
    // The five datasets and the added functions are in the tree.
    QStringList top;
    QTreeWidget *tree = form->dataTree();
    // The first top-level item's children are compared in order; the second's first child must
    // hold 15 entries.
    for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
        top << tree->topLevelItem(0)->child(i)->text(0);
    EXPECT_EQ(QStringList({QStringLiteral("Head"), QStringLiteral("MasterData"), QStringLiteral("SlaveData"),
                           QStringLiteral("Summary"), QStringLiteral("Foot")}),
              top);
    EXPECT_EQ(15, tree->topLevelItem(1)->child(0)->childCount());
}

TEST(Designer, TheInspectorEditsPropertiesInTheFilesNumberStyle)
{
    auto form = openDesigner(unknownPartsPath());
    form->selectByName(QStringLiteral("ItemMemo"));
    QTableWidget *grid = form->inspector();
    // The inspector row whose first column names the property, or -1.
    auto rowOf = [grid](const QString &name) {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == name)
                return r;
        return -1;
    };
    struct Case {
        QString property, typed, stored;
        bool accepted;
    };
    Boxes boxes;
    // A decimal typed with a point is stored with the file's comma; "wide" is refused with a box
    // and the old width kept; false becomes False; an enumerated name and a format string are
    // stored as typed; renaming to TitleMemo, already in the template, is refused.
    const Case cases[] = {
        {QStringLiteral("Left"), QStringLiteral("12.5"), QStringLiteral("12,5"), true},
        {QStringLiteral("Width"), QStringLiteral("wide"), QStringLiteral("215,43321"), false},
        {QStringLiteral("Visible"), QStringLiteral("false"), QStringLiteral("False"), true},
        {QStringLiteral("HAlign"), QStringLiteral("haRight"), QStringLiteral("haRight"), true},
        {QStringLiteral("Name"), QStringLiteral("TitleMemo"), QStringLiteral("ItemMemo"), false},
        {QStringLiteral("DisplayFormat.FormatStr"), QStringLiteral("%2.2n"), QStringLiteral("%2.2n"), true},
    };
    for (const Case &c : cases) {
        const int row = rowOf(c.property);
        ASSERT_GE(row, 0) << qPrintable(c.property);
        const qsizetype before = boxes.shown.size();
        // Typing into the cell commits the value; the event rounds after it let the designer apply
        // it before the template is read.
        grid->item(row, 1)->setText(c.typed);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        TemplateObject *memo = form->report().root()->findObject(u"ItemMemo");
        ASSERT_TRUE(memo);
        EXPECT_EQ(c.stored, memo->text(c.property)) << qPrintable(c.property);
        // A box appears exactly when the value is refused.
        EXPECT_EQ(c.accepted, boxes.shown.size() == before) << qPrintable(c.property);
    }
}

TEST(Designer, TheTemplatesWarningsShowWhileEditing)
{
    auto form = openDesigner(unknownPartsPath());
    // The message count before the edit is the baseline.
    form->checkTemplate();
    QListWidget *messages = form->messagesList();
    const int before = messages->count();
    auto mentionsMemo = [messages] {
        for (int i = 0; i < messages->count(); ++i)
            if (messages->item(i)->text().contains(u"ItemMemo"))
                return true;
        return false;
    };
    EXPECT_FALSE(mentionsMemo());

    // An expression that cannot be read is reported against its memo, and the messages
    // open by themselves; undoing the edit takes the message away again.
    TemplateObject *memo = form->report().root()->findObject(u"ItemMemo");
    ASSERT_TRUE(memo);
    // "[1 +]" is an expression missing its second operand.
    ASSERT_TRUE(form->applyMemoEdit(memo, QStringLiteral("[1 +]"), QFont(), false));
    form->checkTemplate();
    EXPECT_EQ(before + 1, messages->count());
    EXPECT_TRUE(mentionsMemo());
    EXPECT_TRUE(messages->parentWidget()->isVisible());

    form->undoStack()->undo();
    form->checkTemplate();
    EXPECT_EQ(before, messages->count());
    EXPECT_FALSE(mentionsMemo());
    // With the message gone, the panel stays visible only if other messages remain.
    EXPECT_EQ(before > 0, messages->parentWidget()->isVisible());
}

TEST(Designer, TheFullDesignersOtherCommandsAreHiddenAndTheLanguageMenuIsThere)
{
    auto form = openDesigner(samplePath());
    const QStringList hidden = {QStringLiteral("NewItemCmd"), QStringLiteral("NewReportCmd"),
                                QStringLiteral("NewPageCmd"), QStringLiteral("NewDialogCmd"),
                                QStringLiteral("SaveAsCmd"),  QStringLiteral("HelpContentsCmd"),
                                QStringLiteral("AboutCmd")};
    // Each hidden command is also disabled, so a shortcut cannot run it.
    for (const QString &name : hidden) {
        QAction *a = form->command(name);
        ASSERT_TRUE(a) << qPrintable(name);
        EXPECT_FALSE(a->isVisible()) << qPrintable(name);
        EXPECT_FALSE(a->isEnabled()) << qPrintable(name);
    }
    // No visible menu item or button shows them, and no recent-file entry exists.
    QList<QWidget *> hosts;
    for (QMenu *m : form->findChildren<QMenu *>())
        hosts << m;
    for (QToolBar *t : form->findChildren<QToolBar *>())
        hosts << t;
    for (QWidget *host : hosts) {
        for (QAction *a : host->actions()) {
            EXPECT_FALSE(a->isVisible() && hidden.contains(a->objectName())) << qPrintable(a->objectName());
            EXPECT_NE(100, a->property("tag").toInt());
        }
    }
    QMenu *help = form->findChild<QMenu *>(QStringLiteral("HelpMenu"));
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->menuAction()->isVisible());
    EXPECT_TRUE(form->command(QStringLiteral("SaveCmd"))->isVisible());

    // The language menu comes from the form's TMultilanguage with section frxDesignerForm and sits
    // in the menu bar.
    auto *translator = form->findChild<TMultilanguage *>();
    ASSERT_TRUE(translator);
    EXPECT_EQ(QStringLiteral("frxDesignerForm"), translator->section());
    EXPECT_TRUE(translator->ShowLanguageMenu());
    ASSERT_TRUE(translator->languageMenu());
    EXPECT_TRUE(form->menuBar()->actions().contains(translator->languageMenu()->menuAction()));
}

// --- saving -------------------------------------------------------------------------------

TEST(DesignerSave, EditsReachTheServerWithUnknownPartsUnchanged)
{
    DemoServer server;
    ASSERT_TRUE(server.start());
    // The token starts stale and is replaced before saving; the log check shows the value read at
    // save time is what goes out.
    QString token = QStringLiteral("stale");
    TfrxDesignerForm::Options options;
    options.upload.etrId = QStringLiteral("1001");
    options.upload.saveReportURL = server.url(QStringLiteral("/erp-report/save"));
    options.upload.token = [&token] { return token; };
    auto form = openDesigner(unknownPartsPath(), std::move(options));
    const QString original = QString::fromUtf8(form->templateText());

    form->selectByName(QStringLiteral("TitleMemo"));
    // TitleMemo's Left 7,55906 plus 7.55906 gives 15,11812, written with the file's comma.
    form->moveSelection(7.55906, 0);
    form->selectByName(QStringLiteral("Rich1"));
    form->deleteSelection();
    ASSERT_TRUE(form->isModified());

    token = kToken; // renewed by a page request after the designer opened
    Boxes boxes;
    bool finished = false, saved = false;
    QObject::connect(form.get(), &TfrxDesignerForm::saveFinished, [&](bool ok, const QString &) {
        finished = true;
        saved = ok;
    });
    form->save();
    // The save runs in the background: isSaving is already true when save() returns, and
    // saveFinished ends the wait.
    EXPECT_TRUE(form->isSaving());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_FALSE(form->isModified());

    const QByteArray body = server.get(QStringLiteral("/erp-report/last-save"));
    const QString text = QString::fromUtf8(form->templateText());
    // The server received the upload JSON with the current template text escaped by EscapeChars.
    EXPECT_EQ(QStringLiteral("{\"iEtrId\":1001,\"cReportBody\":\"") + EscapeChars(text) + QStringLiteral("\"}"),
              QString::fromUtf8(body));
    EXPECT_TRUE(QString::fromUtf8(server.get(QStringLiteral("/erp-report/log"))).contains(QStringLiteral("token=") + kToken));

    // What the server holds now: the edits, and everything else as it was.
    QString expected = original;
    expected.replace(QStringLiteral("Name=\"TitleMemo\" Left=\"7,55906\""), QStringLiteral("Name=\"TitleMemo\" Left=\"15,11812\""));
    const qsizetype richAt = expected.indexOf(QStringLiteral("<TfrxRichView"));
    ASSERT_GT(richAt, 0);
    // Rich1's removal takes its whole line, from after the preceding newline through the next one.
    const qsizetype lineStart = expected.lastIndexOf(QLatin1Char('\n'), richAt) + 1;
    expected.remove(lineStart, expected.indexOf(QLatin1Char('\n'), richAt) + 1 - lineStart);
    const QByteArray reply = server.get(QStringLiteral("/erp-report/template?token=") + kToken + QStringLiteral("&iEtrId=1001"));
    rapidjson::Document doc;
    doc.Parse(reply.constData(), size_t(reply.size()));
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("data"));
    // What the server stores comes back in the data member of its template reply.
    const QString stored = QString::fromUtf8(doc["data"]["cReportBody"].GetString());
    EXPECT_EQ(expected, stored);
    auto reloaded = Template::fromText(stored.toUtf8());
    ASSERT_TRUE(reloaded);
    TemplateObject *title = reloaded->root()->findObject(u"TitleMemo");
    EXPECT_EQ(QStringLiteral("15,11812"), title->text(u"Left"));
    // Unknown properties keep their exact text, digits and commas as in the file.
    EXPECT_EQ(QStringLiteral("-13,3333330154419"), title->text(u"Future.Glow"));
    EXPECT_EQ(QStringLiteral("0,5"), reloaded->root()->findObject(u"Gauge1")->text(u"Scale"));
    EXPECT_FALSE(reloaded->root()->findObject(u"Rich1"));
}

TEST(DesignerSave, FailedSavesTellTheUserAndKeepTheEdits)
{
    DemoServer server;
    ASSERT_TRUE(server.start());
    struct Case {
        QString etrId, token, url;
        QByteArray canned;
        QString failure;
        QString shown; // part of the message box text
    };
    const QString save = server.url(QStringLiteral("/erp-report/save"));
    // In order: ids the demo server answers with a message (9999, an expired token, html,
    // error500), an address where nothing listens, no id, no address, a canned reply without a
    // digit, and a canned network failure.
    const Case cases[] = {
        {QStringLiteral("9999"), kToken, save, {}, {}, QStringLiteral("模板不存在")},
        {QStringLiteral("1001"), QStringLiteral("expired"), save, {}, {}, QStringLiteral("token 已过期")},
        {QStringLiteral("html"), kToken, save, {}, {}, QStringLiteral("<")},
        {QStringLiteral("error500"), kToken, save, {}, {}, QStringLiteral("could not be uploaded")},
        {QStringLiteral("1001"), kToken, QStringLiteral("http://127.0.0.1:1/erp-report/save"), {}, {},
         QStringLiteral("could not be uploaded")},
        {QString(), kToken, save, {}, {}, QStringLiteral("no identifier")},
        {QStringLiteral("1001"), kToken, QString(), {}, {}, QStringLiteral("saveReportURL")},
        {QStringLiteral("1001"), kToken, save, R"({"code":"ok"})", {}, QStringLiteral(R"({"code":"ok"})")},
        {QStringLiteral("1001"), kToken, save, {}, QStringLiteral("Timeout was reached"), QStringLiteral("Timeout")},
    };
    for (const Case &c : cases) {
        TfrxDesignerForm::Options options;
        options.upload.etrId = c.etrId;
        options.upload.mtrId = QString();
        options.upload.saveReportURL = c.url;
        // Each form gets its own copy of the case's token.
        options.upload.token = [t = c.token] { return t; };
        if (!c.canned.isEmpty() || !c.failure.isEmpty())
            options.client = [c] { return std::make_unique<CannedClient>(c.canned, c.failure); };
        engine::TemplateLoadError error;
        // Built directly so the empty etrId case is not filled in by openDesigner.
        auto form = std::make_unique<TfrxDesignerForm>(Template::fromFile(samplePath(), &error), std::move(options));
        form->show();
        form->selectByName(QStringLiteral("Title"));
        form->moveSelection(3.77953, 0);
        Boxes boxes;
        bool finished = false;
        QObject::connect(form.get(), &TfrxDesignerForm::saveFinished, [&](bool, const QString &) { finished = true; });
        form->save();
        ASSERT_TRUE(waitUntil([&] { return finished; })) << qPrintable(c.etrId);
        ASSERT_EQ(1, boxes.shown.size()) << qPrintable(c.etrId + c.url);
        EXPECT_EQ(QMessageBox::Critical, boxes.shown[0].icon);
        EXPECT_EQ(QStringLiteral("Error"), boxes.shown[0].caption);
        EXPECT_TRUE(boxes.shown[0].text.contains(c.shown)) << qPrintable(boxes.shown[0].text);
        EXPECT_TRUE(form->isModified());
        // A failed save keeps both the modified flag and the single undo step.
        EXPECT_EQ(1, form->undoStack()->count());
    }
}

TEST(DesignerSave, ClosingAsksAndAFailedSaveKeepsTheWindowOpen)
{
    DemoServer server;
    ASSERT_TRUE(server.start());
    struct Case {
        QString etrId;
        QMessageBox::StandardButton answer;
        bool closed, modified;
    };
    // Yes closes only when the save succeeds; Cancel keeps the window; No closes and leaves the
    // edits unsaved, so the form still reports modified.
    const Case cases[] = {
        {QStringLiteral("9999"), QMessageBox::Yes, false, true},  // the save fails: nothing is lost
        {QStringLiteral("1001"), QMessageBox::Yes, true, false},
        {QStringLiteral("1001"), QMessageBox::Cancel, false, true},
        {QStringLiteral("1001"), QMessageBox::No, true, true},
    };
    for (const Case &c : cases) {
        TfrxDesignerForm::Options options;
        options.upload.etrId = c.etrId;
        options.upload.saveReportURL = server.url(QStringLiteral("/erp-report/save"));
        auto form = openDesigner(samplePath(), std::move(options));
        form->selectByName(QStringLiteral("Title"));
        form->moveSelection(0, 3.77953);
        Boxes boxes;
        // The second answer is for the error box a failed save shows.
        boxes.answers = {c.answer, QMessageBox::Ok};
        bool closed = false;
        QObject::connect(form.get(), &TfrxDesignerForm::closed, [&] { closed = true; });
        form->close();
        // close() may start a save; the wait and one more event round let the close finish or be
        // refused.
        waitUntil([&] { return !form->isSaving(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(c.closed, closed) << int(c.answer) << qPrintable(c.etrId);
        EXPECT_EQ(c.closed, !form->isVisible());
        EXPECT_EQ(c.modified, form->isModified());
        ASSERT_GE(boxes.shown.size(), 1);
        EXPECT_EQ(QMessageBox::Question, boxes.shown[0].icon);
    }
    // Unmodified: closes without a question.
    auto form = openDesigner(samplePath());
    Boxes boxes;
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(DesignerSave, ADesignJobOpensTheDesignerModally)
{
    ReportJob job;
    job.mode = ReportMode::Design;
    job.etrId = QStringLiteral("1001");
    job.reportTemplate.utf8 = test::readFile(samplePath());
    bool seen = false;
    // showReportJob blocks while the designer is open, so a timer checks and closes it from inside
    // that loop.
    QTimer::singleShot(100, [&seen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<TfrxDesignerForm *>(w); form && form->isVisible()) {
                seen = form->isModal() && kovra::ui::IsReportWindow(form);
                form->close();
            }
        }
    });
    // An empty string means the job ran; a template that does not parse gives an error text.
    EXPECT_EQ(QString(), showReportJob(job, nullptr));
    EXPECT_TRUE(seen);
    job.reportTemplate.utf8 = "not a template";
    EXPECT_FALSE(showReportJob(job, nullptr).isEmpty());
}

TEST(Designer, Screenshot)
{
    auto form = openDesigner(samplePath());
    form->resize(1400, 900);
    form->selectByName(QStringLiteral("CompanyName"));
    QCoreApplication::processEvents();
    // Into the sandbox, or where KOVRA_SCREENSHOT_DIR says (docs/screenshots/ for the README).
    const QString target = qEnvironmentVariable("KOVRA_SCREENSHOT_DIR");
    // A folder from the environment gets a slash appended; mkpath creates it if missing.
    const QString folder = target.isEmpty() ? test::sandbox() : target + QLatin1Char('/');
    QDir().mkpath(folder);
    EXPECT_TRUE(form->grab().save(folder + QStringLiteral("designer.png")));
}
