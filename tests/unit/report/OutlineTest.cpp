// The report's outline: bands with an OutlineText make entries where they print, nested
// as the bands enclose each other (group, master row, detail rows).
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

using namespace kovra::engine;
using namespace kovra::engine::test;

namespace {

// Builds the JSON for two data sets: MasterData rows from items, using the first two strings of
// each as category and item, and SlaveData, which always has the stores North and South, so every
// item row gets two detail entries.
QString outlineData(const std::vector<QStringList> &items)
{
    QString rows;
    for (const QStringList &row : items)
        rows += (rows.isEmpty() ? u""_qs : u","_qs) + QStringLiteral("[\"%1\",\"%2\"]").arg(row[0], row[1]);
    return QStringLiteral(
               "{\"MasterData\":{\"columns\":[{\"caption\":\"category\",\"field\":\"category\",\"type\":\"text\"},"
               "{\"caption\":\"item\",\"field\":\"item\",\"type\":\"text\"}],\"dataSet\":[%1]},"
               "\"SlaveData\":{\"columns\":[{\"caption\":\"store\",\"field\":\"store\",\"type\":\"text\"}],"
               "\"dataSet\":[[\"North\"],[\"South\"]]}}")
        .arg(rows);
}

// Outline entry without its y, so whole vectors can be compared with EXPECT_EQ and printed on
// failure.
struct Entry {
    QString text;
    int page;
    int parent;
};

std::vector<Entry> entries(const PreparedReport &report)
{
    std::vector<Entry> out;
    for (const OutlineEntry &e : report.outline)
        out.push_back({e.text, e.page, e.parent});
    return out;
}

bool operator==(const Entry &a, const Entry &b)
{
    return a.text == b.text && a.page == b.page && a.parent == b.parent;
}

// gtest calls this to show an Entry in failure messages instead of raw bytes.
void PrintTo(const Entry &e, std::ostream *os)
{
    *os << "{" << e.text.toStdString() << ", page " << e.page << ", parent " << e.parent << "}";
}

// Each entry's band printed its text on the entry's page, at the entry's height.
QString misplacedEntries(const PreparedReport &report)
{
    QString wrong;
    for (const OutlineEntry &e : report.outline) {
        bool found = false;
        // An entry whose page is outside the report is reported as misplaced rather than indexing
        // past the pages.
        if (e.page >= 0 && size_t(e.page) < report.pages.size()) {
            for (const DisplayItem &item : report.pages[size_t(e.page)].items) {
                // The memos print the entry's text (the group's as "Group <category>").
                const bool same = item.kind == ItemKind::Text
                    && (item.text == e.text || u"Category "_qs + item.text.mid(6) == e.text);
                // Accepts a memo whose top lies from half a pixel above the entry's y to just
                // under 18 pixels below it; for y 100 that is 99.5 up to 118.
                if (same && item.rect.top() >= e.y - 0.5 && item.rect.top() < e.y + 18)
                    found = true;
            }
        }
        // Pages are shown 1-based here, so page index 0 reads as page 2 only if misplaced on the
        // second page.
        if (!found)
            wrong += QStringLiteral("%1 on page %2 at %3\n").arg(e.text).arg(e.page + 1).arg(e.y);
    }
    return wrong;
}

// Takes each streamed page, drops it and returns true, so only the returned report's outline is
// left to check.
class CollectingSink : public PageSink
{
public:
    bool addPage(PreparedPage &&, const StyleTable &) override { return true; }
};

} // namespace

TEST(Outline, GroupsRowsAndDetailRowsNestWithTheirPages)
{
    auto tpl = loadFixture(QStringLiteral("outline-groups-rows-details.fr3"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(outlineData({{u"Fruit"_qs, u"Apple"_qs}, {u"Fruit"_qs, u"Pear"_qs}, {u"Veg"_qs, u"Leek"_qs}}));
    ReportEngine engine(*tpl, data->dataSets());
    // TotalPages# in the page footer needs two passes, so the test also covers an outline built
    // over two passes.
    ASSERT_TRUE(engine.twoPasses()) << "the page footer shows TotalPages#";
    const PreparedReport report = engine.prepare();
    EXPECT_EQ(0, errorCount(report)) << qPrintable(diagnosticsText(report));
    // Parent is the index in this list of the enclosing entry, -1 at the top: Pear is index 4, so
    // its stores name 4; Category Veg, index 7, starts page 1.
    const std::vector<Entry> expected = {
        {u"Category Fruit"_qs, 0, -1}, {u"Apple"_qs, 0, 0}, {u"North"_qs, 0, 1}, {u"South"_qs, 0, 1},
        {u"Pear"_qs, 0, 0},            {u"North"_qs, 0, 4}, {u"South"_qs, 0, 4},
        {u"Category Veg"_qs, 1, -1},   {u"Leek"_qs, 1, 7},  {u"North"_qs, 1, 8}, {u"South"_qs, 1, 8},
    };
    EXPECT_EQ(expected, entries(report));
    EXPECT_EQ(u""_qs, misplacedEntries(report));
    // Below the top margin and the page header.
    EXPECT_NEAR(10 * kPixelsPerMm + 20, report.outline.front().y, 0.01);

    // Pages streamed to an output carry the same outline.
    CollectingSink sink;
    // Same engine prepared again, now streaming pages to the sink.
    const PreparedReport streamed = engine.prepare({}, sink);
    EXPECT_EQ(report.outline, streamed.outline);
}

TEST(Outline, AGroupAcrossPagesHasOneEntryAndItsRowsTheirOwnPages)
{
    auto tpl = loadFixture(QStringLiteral("outline-groups-rows-details.fr3"));
    ASSERT_TRUE(tpl);
    std::vector<QStringList> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back({u"Tools"_qs, QStringLiteral("Item %1").arg(i)});
    auto data = dataFromJson(outlineData(rows));
    ReportEngine engine(*tpl, data->dataSets());
    const PreparedReport report = engine.prepare();
    // Thirty items, each with two store rows, cannot fit on fewer than three pages.
    ASSERT_GE(report.pages.size(), 3u) << "the group header is printed again on each page";
    int groups = 0;
    int lastPage = 0;
    for (const OutlineEntry &e : report.outline) {
        if (e.text.startsWith(u"Category"_qs))
            ++groups;
        if (e.text.startsWith(u"Item"_qs)) {
            // Index 0 is the single Category Tools entry, even for items printed after the group
            // header repeats.
            EXPECT_EQ(0, e.parent) << qPrintable(e.text);
            EXPECT_GE(e.page, lastPage);
            lastPage = e.page;
        }
    }
    EXPECT_EQ(1, groups);
    // The last item must land on the last page.
    EXPECT_EQ(int(report.pages.size()) - 1, lastPage);
    // One group entry plus, for each of the 30 items, its own entry and two stores: 1 + 90 = 91.
    EXPECT_EQ(1 + 30 * 3, int(report.outline.size()));
    EXPECT_EQ(u""_qs, misplacedEntries(report));
}

TEST(Outline, AReportWithoutOutlineTextsHasNone)
{
    // This fixture's bands set no OutlineText, so no entries are expected.
    auto tpl = loadFixture(QStringLiteral("groups-subtotals.fr3"));
    ASSERT_TRUE(tpl);
    auto data = dataFromJson(outlineData({{u"Fruit"_qs, u"Apple"_qs}}));
    ReportEngine engine(*tpl, data->dataSets());
    EXPECT_TRUE(engine.prepare().outline.empty());
}
