// Cross-tab data: cell functions, totals and sort orders computed by hand, the limits on
// what one table may hold, and the lenient reading of the stored Memos block.
#include "CrossTab.h"
#include "Template.h"

#include <gtest/gtest.h>

using namespace kovra::engine;

namespace {

QString text(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("<null>") : QString::number(v.toDouble());
}

// Hex of a PropData holding one block.
QString block(const QByteArray &name, const QByteArray &bytes)
{
    // Layout: one byte with the name's length, the name, the byte 10, a four-byte payload length,
    // then the payload. For "Memos" with "<cross/>" that is 05, the five name bytes, 0A, 08 00 00
    // 00 and the eight payload bytes.
    QByteArray b;
    b.append(char(name.size()));
    b.append(name);
    b.append(char(10));
    const quint32 n = quint32(bytes.size());
    // Lowest byte first: a payload of 300 bytes gives 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        b.append(char((n >> (8 * i)) & 0xff));
    b.append(bytes);
    return QString::fromLatin1(b.toHex().toUpper());
}

} // namespace

// Worked totals: North is 100 + 30 + 20 = 150, Jan is 100 + 50.5 + 30 = 180.5 and all cells 200.5.
// Average divides by the count of numbers, 180.5 / 3 and 200.5 / 4. The null value counts for
// nothing, not even in Count.
TEST(CrossData, CellFunctionsAndTotals)
{
    // North/Jan gets 100 and 30, North/Feb 20, South/Jan 50.5; "x" is not a number.
    struct Case {
        CrossFunction function;
        const char *northJan, *northTotal, *janTotal, *grand;
    } cases[] = {
        {CrossFunction::Sum, "130", "150", "180.5", "200.5"},
        {CrossFunction::Count, "2", "3", "3", "5"},
        {CrossFunction::Min, "30", "20", "30", "20"},
        {CrossFunction::Max, "100", "100", "100", "100"},
        {CrossFunction::Average, "65", "50", "60.1667", "50.125"},
    };
    for (const Case &c : cases) {
        // MissingAndExtraLevels passes 2 here and gets two row levels, so the first two arguments
        // are the row and column level counts; a new table is built for each function.
        CrossData d(1, 1, 1, {c.function}, {}, {});
        QString error;
        for (const auto &[row, column, value] : std::vector<std::tuple<QString, QString, QVariant>>{
                 {QStringLiteral("North"), QStringLiteral("Jan"), 100},
                 {QStringLiteral("South"), QStringLiteral("Jan"), 50.5},
                 {QStringLiteral("North"), QStringLiteral("Feb"), 20},
                 {QStringLiteral("North"), QStringLiteral("Jan"), QStringLiteral("30")},
                 {QStringLiteral("North"), QStringLiteral("Jan"), QVariant()}}) {
            ASSERT_TRUE(d.add({row}, {column}, {value}, &error));
        }
        // Min and max compare numbers; text that is no number takes part in count only.
        if (c.function == CrossFunction::Count) {
            ASSERT_TRUE(d.add({QStringLiteral("South")}, {QStringLiteral("Feb")}, {QStringLiteral("x")}, &error));
        }
        const QVariantList north{QStringLiteral("North")}, jan{QStringLiteral("Jan")};
        // The function's number goes into each failure message to name the failing case.
        const int f = int(c.function);
        EXPECT_EQ(QString::fromLatin1(c.northJan), text(d.value(north, jan, 0))) << f;
        // An empty column key asks for the row total, an empty row key for the column total, and
        // both empty for the grand total.
        EXPECT_EQ(QString::fromLatin1(c.northTotal), text(d.value(north, {}, 0))) << f;
        // Jan's average is 180.5 / 3 = 60.1666…, compared through six significant digits as
        // "60.1667".
        EXPECT_EQ(QString::fromLatin1(c.janTotal), QString::number(d.value({}, jan, 0).toDouble(), 'g', 6)) << f;
        EXPECT_EQ(QString::fromLatin1(c.grand), text(d.value({}, {}, 0))) << f;
        // A row key never added yields null rather than zero, whatever the function.
        EXPECT_EQ(QStringLiteral("<null>"), text(d.value({QStringLiteral("Nowhere")}, jan, 0))) << f;
    }
}

// The int 2 and the strings "10" and "9" all rank as numbers and come before the text keys; A
// precedes b because case is ignored, and Descending is the exact reverse.
TEST(CrossData, SortOrders)
{
    // Numbers sort by value ("9" before "10"), text without regard to case; None keeps the
    // order the values came in.
    const QVariantList added{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("b"), QStringLiteral("A"), 2};
    struct Case {
        CrossSort sort;
        const char *expected;
    } cases[] = {
        {CrossSort::Ascending, "2 9 10 A b"},
        {CrossSort::Descending, "b A 10 9 2"},
        {CrossSort::None, "10 9 b A 2"},
    };
    for (const Case &c : cases) {
        // Each value is added as both a row key and a column key, so one sort must give the same
        // order on both axes.
        CrossData d(1, 1, 1, {CrossFunction::Sum}, {c.sort}, {c.sort});
        QString error;
        for (const QVariant &v : added)
            ASSERT_TRUE(d.add({v}, {v}, {1}, &error));
        QStringList rows, columns;
        for (const QVariantList &k : d.rows())
            rows.append(k.value(0).toString());
        for (const QVariantList &k : d.columns())
            columns.append(k.value(0).toString());
        EXPECT_EQ(QString::fromLatin1(c.expected), rows.join(u' ')) << int(c.sort);
        EXPECT_EQ(QString::fromLatin1(c.expected), columns.join(u' ')) << int(c.sort);
    }
}

TEST(CrossData, LimitsStopNewRowsAndColumns)
{
    CrossData d(1, 1, 1, {CrossFunction::Sum}, {}, {});
    QString error;
    // Columns 0 to kMaxColumns - 1 fill the table exactly, so the next new column is refused with
    // an error that names columns.
    for (int c = 0; c < CrossData::kMaxColumns; ++c)
        ASSERT_TRUE(d.add({1}, {c}, {1}, &error));
    EXPECT_FALSE(d.add({1}, {CrossData::kMaxColumns}, {1}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("columns"))) << qPrintable(error);
    // Values for rows and columns it already has still count.
    EXPECT_TRUE(d.add({1}, {0}, {5}, &error));
    // The refused add left nothing behind: cell (1, 0) holds 1 + 5 = 6 and the column count stays
    // at the limit.
    EXPECT_EQ(6, d.value({1}, {0}, 0).toInt());
    EXPECT_EQ(CrossData::kMaxColumns, d.columnCount());

    CrossData rows(1, 1, 1, {CrossFunction::Sum}, {}, {});
    for (int r = 0; r < CrossData::kMaxRows; ++r)
        ASSERT_TRUE(rows.add({r}, {1}, {1}, &error));
    // Rows 0 to kMaxRows - 1 already exist, so -1 is a new row and is refused.
    EXPECT_FALSE(rows.add({-1}, {1}, {1}, &error));
}

TEST(CrossData, MissingAndExtraLevels)
{
    // Two row levels given one value: the second is null; extra values are ignored.
    CrossData d(2, 1, 1, {CrossFunction::Sum}, {}, {});
    QString error;
    ASSERT_TRUE(d.add({QStringLiteral("a")}, {1, 2, 3}, {4, 5}, &error));
    ASSERT_EQ(1u, d.rows().size());
    EXPECT_EQ(2, d.rows()[0].size());
    EXPECT_TRUE(d.rows()[0][1].isNull());
    // The lookup key must spell out the null second level that add padded in.
    EXPECT_EQ(4, d.value({QStringLiteral("a"), QVariant()}, {1}, 0).toInt());
}

TEST(CrossMemos, ReadsTheStoredBlockLeniently)
{
    // Each item carries its number as a bare token inside the tag, not as an attribute value; the
    // reader still yields 4, 2 and 1.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><cross><cellmemos>"
                           "<TfrxMemoView Text=\"0\" HAlign=\"haRight\"/></cellmemos>"
                           "<rowtotalmemos><TfrxMemoView Text=\"Alle\"/></rowtotalmemos>"
                           "<cellfunctions><item 4/></cellfunctions><columnsort><item 2/></columnsort>"
                           "<rowsort><item 1/></rowsort></cross>";
    CrossMemos m;
    QString error;
    ASSERT_TRUE(readCrossMemos(block("Memos", xml), m, &error)) << qPrintable(error);
    ASSERT_EQ(1u, m.cell.size());
    EXPECT_EQ(QStringLiteral("haRight"), m.cell[0]->text(u"HAlign"));
    ASSERT_EQ(1u, m.rowTotal.size());
    EXPECT_EQ(QStringLiteral("Alle"), m.rowTotal[0]->text(u"Text"));
    EXPECT_EQ(std::vector<int>{4}, m.cellFunctions);
    EXPECT_EQ(std::vector<int>{2}, m.columnSort);
    EXPECT_EQ(std::vector<int>{1}, m.rowSort);
}

// Each case must fail with a message. Cutting four hex digits drops two payload bytes, so the
// stored length 8 reaches past the data; an unclosed element, a root other than cross and text
// with no hex are also refused.
TEST(CrossMemos, DamagedBlocksAreRefused)
{
    const QString good = block("Memos", "<cross/>");
    struct Case {
        const char *name;
        QString hex;
    } cases[] = {
        {"empty", QString()},
        {"other block only", block("RichEdit", "{\\rtf1}")},
        {"length past the end", good.left(good.size() - 4)},
        {"not XML", block("Memos", "<cross><cellmemos>")},
        {"no cross element", block("Memos", "<other/>")},
        {"not hex", QStringLiteral("ZZZZ")},
    };
    for (const Case &c : cases) {
        CrossMemos m;
        QString error;
        EXPECT_FALSE(readCrossMemos(c.hex, m, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    CrossMemos m;
    QString error;
    // The intact block is accepted, so each refusal above comes from its damage.
    EXPECT_TRUE(readCrossMemos(good, m, &error)) << qPrintable(error);
}
