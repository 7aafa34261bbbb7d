// Templates with faulty parts prepare and render without failing: each fault is reported
// (or read as the default) and the rest of the report prints.
#include "EngineTestSupport.h"
#include "Render.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// One template fragment to load and render; `what` doubles as the failure message, and `reported`
// only decides whether at least one diagnostic is demanded, so false does not forbid diagnostics.
struct Case {
    const char *what;
    const char *body;   // inside the page, next to a title band that prints "Intact"
    bool reported;      // a diagnostic names the fault
};

// Each body is spliced into the same page after the title band; the "page with no room" case has
// an empty body because its fault lies in the paper size chosen below.
const Case kCases[] = {
    {"unclosed expression", "<TfrxMasterData Name=\"M\" Height=\"20\" RowCount=\"2\"><TfrxMemoView Name=\"Bad\" Width=\"100\" Height=\"18\" Text=\"[abc\"/></TfrxMasterData>", true},
    {"group condition that does not parse", "<TfrxGroupHeader Name=\"G\" Height=\"20\" Condition=\"1 +\"/><TfrxMasterData Name=\"M\" Top=\"50\" Height=\"20\" RowCount=\"2\"/>", true},
    {"band that is its own child", "<TfrxMasterData Name=\"M\" Height=\"20\" RowCount=\"2\" Child=\"C\"/><TfrxChild Name=\"C\" Top=\"40\" Height=\"20\" Child=\"C\"/>", true},
    {"child that does not exist", "<TfrxMasterData Name=\"M\" Height=\"20\" RowCount=\"1\" Child=\"Nowhere\"/>", true},
    {"negative and zero sizes", "<TfrxMasterData Name=\"M\" Height=\"-20\" RowCount=\"3\"><TfrxMemoView Name=\"N\" Left=\"-5\" Width=\"-10\" Height=\"0\" Text=\"x\"/></TfrxMasterData>", false},
    {"numbers that are no numbers", "<TfrxMasterData Name=\"M\" Height=\"2O\" RowCount=\"abc\" Columns=\"-3\"><TfrxMemoView Name=\"N\" Width=\"1,2,3\" Height=\"18\" Rotation=\"45\" Font.Height=\"0\" Text=\"x\"/></TfrxMasterData>", true},
    {"unknown bar type", "<TfrxMasterData Name=\"M2\" Top=\"30\" Height=\"60\" RowCount=\"1\"><TfrxBarCodeView Name=\"Bar\" Width=\"100\" Height=\"50\" BarType=\"bcNope\" Text=\"123\"/></TfrxMasterData>", true},
    {"embedded picture that is no picture", "<TfrxMasterData Name=\"M2\" Top=\"30\" Height=\"60\" RowCount=\"1\"><TfrxPictureView Name=\"Pic\" Width=\"50\" Height=\"50\" Picture.PropData=\"ZZ09\"/></TfrxMasterData>", true},
    {"frame and colours written oddly", "<TfrxMasterData Name=\"M2\" Top=\"30\" Height=\"60\" RowCount=\"1\"><TfrxMemoView Name=\"F\" Width=\"50\" Height=\"20\" Frame.Typ=\"garbage\" Color=\"red\" Font.Color=\"-99999999999\" Text=\"odd\"/></TfrxMasterData>", false},
    {"total naming a band that is not there", "<TfrxReportSummary Name=\"S\" Top=\"90\" Height=\"20\"><TfrxMemoView Name=\"Sum\" Width=\"200\" Height=\"18\" Text=\"[SUM(1, NoBand)]\"/></TfrxReportSummary>", true},
    {"group footer without a group", "<TfrxGroupFooter Name=\"GF\" Top=\"90\" Height=\"20\"/>", true},
    {"nested unknown elements", "<TfrxMasterData Name=\"M\" Height=\"20\" RowCount=\"1\"><Mystery A=\"1\"><Deeper/></Mystery></TfrxMasterData>", false},
    {"page with no room", "", true},
    {"second report title", "<TfrxReportTitle Name=\"T2\" Top=\"30\" Height=\"20\"/>", true},
};

// Each case must load, render with no data into at least one page, and still show the title band's
// "Intact" in the PDF text, whatever else failed.
TEST(MalformedTemplates, PrepareReportAndPrintTheRest)
{
    for (const Case &c : kCases) {
        // The no-room case is found by its description; it shrinks the paper to 10 by 10 while the
        // margins stay 10 on every side, so the printable width is 10 - 10 - 10 = -10.
        const bool noRoom = QByteArray(c.what) == "page with no room";
        const QByteArray text = QByteArray("<TfrxReport><TfrxReportPage Name=\"Page1\" PaperWidth=\"")
                              + (noRoom ? "10" : "210") + "\" PaperHeight=\"" + (noRoom ? "10" : "297")
                              + "\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">"
                                "<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"20\"><TfrxMemoView Name=\"Ok\" Width=\"200\" "
                                "Height=\"18\" Text=\"Intact\"/></TfrxReportTitle>"
                              + c.body + "</TfrxReportPage></TfrxReport>";
        // A faulty part must not stop loading; the error text is printed only when loading fails.
        TemplateLoadError error;
        auto tpl = Template::fromText(text, &error);
        ASSERT_TRUE(tpl) << c.what << ": " << qPrintable(error.toString());
        // Rendered with an empty data set, so bands print from their RowCount alone.
        const Rendered r = render(*tpl, {}, QStringLiteral("malformed"));
        ASSERT_FALSE(r.report.pages.empty()) << c.what;
        EXPECT_TRUE(r.pdf.allText().contains(QStringLiteral("Intact"))) << c.what;
        // Cases marked as reported must leave a diagnostic; the others may or may not.
        if (c.reported) {
            EXPECT_FALSE(r.report.diagnostics.empty()) << c.what;
        }
        // Every diagnostic, in any case, must carry a message.
        for (const Diagnostic &d : r.report.diagnostics)
            EXPECT_FALSE(d.message.isEmpty()) << c.what;
    }
}

} // namespace
