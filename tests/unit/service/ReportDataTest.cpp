// Report data binding: the five datasets built from a page's report data JSON, and image
// fields resolved to local files.
#include "ReportData.h"

#include "Error.h"
#include "PublicU.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Turns a dot-written number into the form the code produces, e.g. "2.5" becomes "2,5" where the
// regional separator is a comma.
QString regional(QString text)
{
    return text.replace(QLatin1Char('.'), RegionalDecimalSeparator());
}

// Returns the message of the Error thrown by one parse, or "(no error)" when the parse returns
// normally. Exceptions of other types are not caught and fail the test.
QString parseError(const QString &json)
{
    ReportData data;
    try {
        data.parseReportData(json);
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

TEST(FormatDataNumber, GeneralFormWithFifteenDigits)
{
    const struct {
        double value;
        const char *expected;
    } cases[] = {
        {1.50, "1.5"},
        {100.0, "100"},
        {0, "0"},
        {-0.0, "0"},
        {-12.5, "-12.5"},
        {0.1 + 0.2, "0.3"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {2.0 / 3.0, "0.666666666666667"},
        {1e300, "1E300"},
    };
    // Fifteen significant digits, trailing zeros dropped, and an exponent written as E with no
    // plus sign or padding. Exponent form starts at 1e15 and at 1e-5, while 0.0001 stays fixed.
    // 1234567890123456 has sixteen digits, so it rounds to 1.23456789012346E15. 0.1 + 0.2 rounds
    // to 0.3, and -0.0 prints as "0".
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), FormatDataNumber(c.value, QLatin1Char('.'))) << c.value;
    // The second argument is the decimal separator written into the result.
    EXPECT_EQ(QStringLiteral("1,5"), FormatDataNumber(1.5, QLatin1Char(',')));
}

TEST(ReportData, HeadAndFootTakeCaptionAndFieldName)
{
    ReportData data;
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"客户","field":"cCust","value":"华为"},{"caption":"no value","field":"x"},)"
        R"({"caption":"n","field":"num","value":2.50}],)"
        R"("Foot":[{"caption":"t","field":"flag","value":true}]})"));
    // Each Head entry contributes its caption and then its field name, and either name finds the
    // value. The "x" entry has no value and is left out completely.
    EXPECT_EQ((QStringList{QStringLiteral("客户"), QStringLiteral("cCust"), QStringLiteral("n"), QStringLiteral("num")}),
              data.head().fieldNames());
    EXPECT_EQ(QVariant(QStringLiteral("华为")), data.head().value(QStringLiteral("客户")));
    EXPECT_EQ(QVariant(QStringLiteral("华为")), data.head().value(QStringLiteral("cCust")));
    // JSON numbers in Head come back as formatted text using the regional separator, so 2.50 reads
    // as "2.5".
    EXPECT_EQ(QVariant(regional(QStringLiteral("2.5"))), data.head().value(QStringLiteral("num")));
    EXPECT_FALSE(data.head().value(QStringLiteral("x")).isValid());
    EXPECT_FALSE(data.head().value(QStringLiteral("ccust")).isValid()); // names compare with case
    // A boolean value reads as an empty string, not as "true".
    EXPECT_EQ(QVariant(QString()), data.foot().value(QStringLiteral("flag")));
    // enabled() is true only for sections present in the JSON. Here Head is present, while
    // MasterData and the summary are absent.
    EXPECT_TRUE(data.head().enabled());
    EXPECT_FALSE(data.masterData().enabled());
    EXPECT_TRUE(data.masterData().eof()); // no MasterData: at its end at once
    EXPECT_FALSE(data.summary().enabled());
}

// Shared table: one "number" column, one "Number" column (different case), and one string column.
// The rows hold a currency prefix, an empty cell, a thousands separator, a JSON number, and a
// one-cell short row. The summary has a key that matches no column.
const char kTable[] = R"({"MasterData":{
  "columns":[{"caption":"金额","field":"amount","type":"number"},
             {"caption":"Text","field":"text","type":"Number"},
             {"caption":"amount","field":"second","type":"string"}],
  "dataSet":[["¥12.50","¥12.50","a"],["","abc","b"],["x1,234.5",7,"c"],["9"]],
  "summary":{"amount":"100.5","nobody":3}}})";

TEST(ReportData, MasterDataCellsByColumnType)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    TableDataSet &m = data.masterData();
    // The short fourth row still counts as a row.
    ASSERT_EQ(4, m.rowCount());
    struct Cell {
        int row;
        const char *field;
        QVariant expected;
    };
    // In the "number" column, text is read as a double, as the expectations show: "¥12.50" gives
    // 12.5, "x1,234.5" gives 1234.5, and an empty cell gives 0.0. In other columns the cell stays
    // text, and the JSON number 7 reads as "7".
    const Cell cells[] = {
        {0, "金额", 12.5},
        {0, "text", QStringLiteral("¥12.50")}, // "Number" is not "number"
        {1, "金额", 0.0},
        {1, "text", QStringLiteral("abc")},
        {2, "金额", 1234.5},
        {2, "text", QStringLiteral("7")},
        // "amount" is the first column's field and the third column's caption: the later wins.
        {0, "amount", QStringLiteral("a")},
        {0, "unknown", QVariant()},
        {3, "text", QStringLiteral("")}, // a short row: the missing cell is empty
        {3, "金额", 9.0},
    };
    // The cursor has no random access, so each lookup rewinds with first() and steps next() once
    // per row.
    for (const Cell &c : cells) {
        m.first();
        for (int i = 0; i < c.row; ++i)
            m.next();
        EXPECT_EQ(c.expected, m.value(QString::fromUtf8(c.field))) << c.row << " " << c.field;
    }
}

TEST(ReportData, CursorReachesTheEndAtRowCount)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    TableDataSet &m = data.masterData();
    m.first();
    int seen = 0;
    // eof() turns true after next() moves past the fourth row, so the loop counts each row once.
    while (!m.eof()) {
        ++seen;
        m.next();
    }
    EXPECT_EQ(4, seen);
    EXPECT_FALSE(m.value(QStringLiteral("text")).isValid()); // past the end: no value
    // prior() from past the end goes back to the last row, the short one, whose missing cell reads
    // as "".
    m.prior();
    EXPECT_EQ(QVariant(QStringLiteral("")), m.value(QStringLiteral("text")));
    m.first();
    // prior() on the first row moves before it rather than staying there, and no value is found
    // there.
    m.prior();
    EXPECT_FALSE(m.value(QStringLiteral("text")).isValid()); // before the first row
}

TEST(ReportData, SummaryUnderCaptionAndFieldName)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    // Each summary key adds the caption of the column with that field and then the key itself.
    // "amount" therefore gives "金额" and "amount". "nobody" matches no column, so its caption slot
    // is an empty string, and looking up the empty name finds its value. Values are text: the JSON
    // number 3 reads as "3".
    EXPECT_EQ((QStringList{QStringLiteral("金额"), QStringLiteral("amount"), QString(), QStringLiteral("nobody")}),
              data.summary().fieldNames());
    EXPECT_EQ(QVariant(QStringLiteral("100.5")), data.summary().value(QStringLiteral("金额")));
    EXPECT_EQ(QVariant(QStringLiteral("100.5")), data.summary().value(QStringLiteral("amount")));
    EXPECT_EQ(QVariant(QStringLiteral("3")), data.summary().value(QString()));
    EXPECT_EQ(QVariant(QStringLiteral("3")), data.summary().value(QStringLiteral("nobody")));
}

TEST(ReportData, SlaveDataHasNoTotalsAndKeepsImageAddresses)
{
    // The upload folder does not exist and the download callback always fails, so no image can be
    // resolved to a file here.
    ImageResolver images(QStringLiteral("/nonexistent-upload"), test::freshFolder(QStringLiteral("img-slave")),
                         [](const QString &, const QString &, QString &) { return false; });
    ReportData data(&images);
    data.parseReportData(QStringLiteral(
        R"({"SlaveData":{"columns":[{"caption":"c","field":"p_image_1","type":""}],)"
        R"("dataSet":[["http://h/file/a/b.png"]],"summary":{"p_image_1":"1"}}})"));
    // The summary is taken only from MasterData; the summary in SlaveData is not read.
    EXPECT_FALSE(data.summary().enabled());
    data.slaveData().first();
    // The cell reads back as the raw address, unchanged.
    EXPECT_EQ(QVariant(QStringLiteral("http://h/file/a/b.png")), data.slaveData().value(QStringLiteral("p_image_1")));
}

TEST(ReportData, ANewParseReplacesEverything)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    data.parseReportData(QStringLiteral(R"({"Head":[{"caption":"a","field":"b","value":"c"}]})"));
    // The second parse has no MasterData, yet the rows, fields and summary left by the first parse
    // are all gone.
    EXPECT_EQ(0, data.masterData().rowCount());
    EXPECT_TRUE(data.masterData().fieldNames().isEmpty());
    EXPECT_TRUE(data.summary().fieldNames().isEmpty());
    EXPECT_FALSE(data.summary().value(QStringLiteral("amount")).isValid());
}

TEST(ReportData, FirstMemberOfADuplicateNameCounts)
{
    ReportData data;
    // For repeated keys only the first one is used at each level. The second "Head" is not even
    // checked, or its non-array value would throw.
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"a","field":"b","value":"first","value":"second"}],"Head":"not an array"})"));
    EXPECT_EQ(QVariant(QStringLiteral("first")), data.head().value(QStringLiteral("a")));
}

TEST(ReportData, BadDataFailsWithAMessage)
{
    const struct {
        const char *json;
        const char *message;
    } cases[] = {
        {"", "报表数据不是有效的 JSON"},
        {"{\"Head\":[", "报表数据不是有效的 JSON"},
        {"{\"a\":1} trailing", "报表数据不是有效的 JSON"},
        {"[1,2]", "报表数据不是 JSON 对象"},
        {"\"text\"", "报表数据不是 JSON 对象"},
        {"{\"Head\":{}}", "报表数据格式错误: Head 不是数组"},
        {"{\"Head\":[1]}", "报表数据格式错误: Head[0] 不是对象"},
        {"{\"Foot\":\"x\"}", "报表数据格式错误: Foot 不是数组"},
        {"{\"MasterData\":[]}", "报表数据格式错误: MasterData 不是对象"},
        {"{\"SlaveData\":1}", "报表数据格式错误: SlaveData 不是对象"},
        {"{\"MasterData\":{\"columns\":{}}}", "报表数据格式错误: MasterData.columns 不是数组"},
        {"{\"MasterData\":{\"columns\":[\"a\"]}}", "报表数据格式错误: MasterData.columns[0] 不是对象"},
        {"{\"MasterData\":{\"columns\":[{\"caption\":\"a\",\"field\":\"b\"}]}}",
         "报表数据格式错误: MasterData.columns[0] 缺少 type"},
        {"{\"SlaveData\":{\"columns\":[{\"field\":\"b\",\"type\":\"\"}]}}",
         "报表数据格式错误: SlaveData.columns[0] 缺少 caption"},
        {"{\"MasterData\":{\"dataSet\":[[1],{}]}}", "报表数据格式错误: MasterData.dataSet[1] 不是数组"},
        {"{\"MasterData\":{\"dataSet\":{}}}", "报表数据格式错误: MasterData.dataSet 不是数组"},
        {"{\"MasterData\":{\"summary\":[]}}", "报表数据格式错误: MasterData.summary 不是对象"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(parseError(QString::fromUtf8(c.json)).startsWith(QString::fromUtf8(c.message)))
            << c.json << " -> " << parseError(QString::fromUtf8(c.json)).toStdString();
}

TEST(ReportData, DeepNestingFailsOrParsesWithoutCrashing)
{
    // 200000 levels of nesting. Both parses must finish without exhausting the stack: the unclosed
    // text is reported as invalid JSON, and the closed one parses with the unknown member "x"
    // ignored.
    const int depth = 200000;
    QString open(depth, QLatin1Char('['));
    // Unclosed: a parse error, reported.
    EXPECT_TRUE(parseError(QStringLiteral("{\"x\":") + open).startsWith(QStringLiteral("报表数据不是有效的 JSON")));
    // Closed: valid JSON, ignored member.
    ReportData data;
    data.parseReportData(QStringLiteral("{\"x\":") + open + QString(depth, QLatin1Char(']')) + QStringLiteral("}"));
    EXPECT_FALSE(data.head().enabled());
}

TEST(ReportData, ControlCharactersInsideStringsAreAccepted)
{
    // Raw control characters become \u escapes before parsing, as for every JSON text
    // from a page.
    ReportData data;
    data.parseReportData(QStringLiteral("{\"Head\":[{\"caption\":\"a\",\"field\":\"b\",\"value\":\"x\x01y\"}]}"));
    EXPECT_EQ(QVariant(QStringLiteral("x\x01y")), data.head().value(QStringLiteral("a")));
}

// A string value as Head and MasterData give it back.
void expectTextReadBack(const QString &literal, const QString &expected)
{
    ReportData data;
    data.parseReportData(QStringLiteral("{\"Head\":[{\"caption\":\"a\",\"field\":\"b\",\"value\":\"") + literal
                         + QStringLiteral("\"}],\"MasterData\":{\"columns\":[{\"caption\":\"c\",\"field\":\"d\",")
                         + QStringLiteral("\"type\":\"\"}],\"dataSet\":[[\"") + literal + QStringLiteral("\"]]}}"));
    EXPECT_EQ(QVariant(expected), data.head().value(QStringLiteral("a")));
    data.masterData().first();
    EXPECT_EQ(QVariant(expected), data.masterData().value(QStringLiteral("d")));
}

TEST(ReportData, TextsReadAsIfEveryCharacterOutsideAsciiWereEscaped)
{
    const QString backslash(QLatin1Char('\\'));
    const struct {
        QString literal;  // between the quotes of a JSON string
        QString expected;
    } cases[] = {
        {QStringLiteral("价格 ¥12.50"), QStringLiteral("价格 ¥12.50")},
        {QStringLiteral("\U0001F600 ok"), QStringLiteral("\U0001F600 ok")},
        {QStringLiteral("价\x01格\x0B\x1F"), QStringLiteral("价\x01格\x0B\x1F")},
        {QStringLiteral("价") + QChar(0) + QStringLiteral("格"), QStringLiteral("价") + QChar(0) + QStringLiteral("格")},
        // Escapes written in the text itself, next to the characters they stand for.
        {QStringLiteral("\\u00e9é\\uD83D\\uDE00"), QStringLiteral("éé\U0001F600")},
        // A character after a backslash: its escape is what the backslash escapes.
        {backslash + QStringLiteral("é"), backslash + QStringLiteral("u00E9")},
        {backslash + QChar(1), backslash + QStringLiteral("u0001")},
        // A lone surrogate completed by an escape written in the text.
        {QChar(0xD800) + QStringLiteral("\\uDC00"), QStringLiteral("\U00010000")},
        // A lone low surrogate, alone or left over after a backslash.
        {QStringLiteral("x") + QChar(0xDC00), QStringLiteral("x\uFFFD\uFFFD\uFFFD")},
        {backslash + QStringLiteral("\U0001F600"), backslash + QStringLiteral("uD83D\uFFFD\uFFFD\uFFFD")},
        // A leading byte order mark is dropped, raw or escaped; elsewhere it stays.
        {QStringLiteral("\uFEFFabc"), QStringLiteral("abc")},
        {QStringLiteral("\\uFEFFabc"), QStringLiteral("abc")},
        {QStringLiteral("a\uFEFF"), QStringLiteral("a\uFEFF")},
    };
    for (const auto &c : cases) {
        // Labels any failure with the literal that caused it.
        SCOPED_TRACE(c.literal.toStdString());
        expectTextReadBack(c.literal, c.expected);
    }
}

TEST(ReportData, CellsWhateverTheirSpacingAndEscapes)
{
    ReportData data;
    data.parseReportData(QStringLiteral(
        "{\"MasterData\":{\"dataSet\":[ [ 1 , \"a\\\"b\" ,\n\t\"c\\\\\" , [1,\"x\"], {\"k\":\"v\",\"l\":[2]}, null, true,"
        " \"\\\\\\\"\" , -2.50e+1 , \"\" , \"\\\"\",1e300,123456789012345678901234567890,18446744073709551615,"
        "-0.0,0.1,4294967296,\"数量\"\r\n] ,[[\"]\\\"\",{\"a\":\"}\"}],\"after\"], [ ] ]}}"));
    const TableDataSet &m = data.masterData();
    ASSERT_EQ(3, m.rowCount());
    const QString expected[] = {
        QStringLiteral("1"), QStringLiteral("a\"b"), QStringLiteral("c\\"), QString(), QString(), QString(), QString(),
        QStringLiteral("\\\""), QStringLiteral("-25"), QString(), QStringLiteral("\""), QStringLiteral("1E300"),
        regional(QStringLiteral("1.23456789012346E29")), regional(QStringLiteral("1.84467440737096E19")),
        QStringLiteral("0"), regional(QStringLiteral("0.1")), QStringLiteral("4294967296"), QStringLiteral("数量"),
    };
    // Arrays, objects, null and true read as empty text. Numbers are formatted like
    // FormatDataNumber, so "-2.50e+1" becomes "-25", "-0.0" becomes "0", and integers longer than
    // fifteen digits switch to exponent form with the regional separator.
    const int count = int(std::size(expected));
    for (int c = 0; c < count; ++c)
        EXPECT_EQ(expected[c], m.cellText(0, c)) << c;
    // A column past the end of the row reads as empty.
    EXPECT_EQ(QString(), m.cellText(0, count));
    // The nested array in row 1 reads as empty; the brackets, braces and escaped quote inside its
    // strings do not end the row early, so "after" is its second cell.
    EXPECT_EQ(QString(), m.cellText(1, 0));
    EXPECT_EQ(QStringLiteral("after"), m.cellText(1, 1));
    // The empty third row still counts as a row.
    EXPECT_EQ(QString(), m.cellText(2, 0));
}

TEST(ReportData, TheFirstTableAndDataSetMembersCount)
{
    ReportData data;
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"a","field":"b","value":"c","MasterData":{"dataSet":[["in Head"]]}}],)"
        R"("Master\u0044ata":{"x":{"dataSet":[["nested"]]},"data\u0053et":[["first"]],"dataSet":[["second"]]},)"
        R"("MasterData":{"dataSet":[["third"]]},"SlaveData":{"dataSet":[]},"SlaveData":{"dataSet":[["x"]]}})"));
    // Escaped spellings of key names still count once decoded, as the row "first" shows. A
    // MasterData nested inside Head or under "x" is ignored, as are the later dataSet and
    // MasterData members. The first SlaveData has an empty dataSet, so it gives no rows.
    ASSERT_EQ(1, data.masterData().rowCount());
    EXPECT_EQ(QStringLiteral("first"), data.masterData().cellText(0, 0));
    EXPECT_EQ(0, data.slaveData().rowCount());
    // A later valid dataSet does not save a first one that is not an array.
    EXPECT_EQ(QStringLiteral("报表数据格式错误: MasterData.dataSet 不是数组"),
              parseError(QStringLiteral(R"({"MasterData":{"dataSet":{},"dataSet":[["x"]]}})")));
    // A root array is rejected even when it holds a MasterData object.
    EXPECT_EQ(QStringLiteral("报表数据不是 JSON 对象"), parseError(QStringLiteral(R"([{"MasterData":{"dataSet":[]}}])")));
}

TEST(ReportData, ErrorPositionsCountTheEscapedText)
{
    const struct {
        QString json;
        const char *message;
    } cases[] = {
        // Raw tab, line feed and the like stay invalid inside strings.
        {QStringLiteral("{\"a\":\"价\t\"}"), "报表数据不是有效的 JSON: Invalid escape character in string. (位置 12)"},
        {QStringLiteral("{\"a\":\"") + QChar(0xD800) + QStringLiteral("x\"}"),
         "报表数据不是有效的 JSON: The surrogate pair in string is invalid. (位置 6)"},
        {QStringLiteral("{\"价\":1 x}"), "报表数据不是有效的 JSON: Missing a comma or '}' after an object member. (位置 12)"},
        {QStringLiteral("{\"a\":价}"), "报表数据不是有效的 JSON: Invalid value. (位置 5)"},
        {QStringLiteral("{\"a\":\"\\价\"} x"), "报表数据不是有效的 JSON: The document root must not be followed by other values. (位置 16)"},
    };
    // Positions count the text after non-ASCII characters are turned into six-character escapes.
    // In {"a":"价\t"} the escape of 价 fills positions 6 to 11, so the tab is at 12. In the last
    // case the backslash plus the escaped 价 fill 6 to 12, so the trailing x lands at 16.
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.message), parseError(c.json)) << c.json.toStdString();
}

TEST(ReportData, AFailedRowLeavesTheRowsBeforeIt)
{
    ReportData data;
    EXPECT_THROW(data.parseReportData(QStringLiteral(
                     R"({"MasterData":{"columns":[{"caption":"c","field":"d","type":""}],"dataSet":[["1"],2,["3"]]}})")),
                 Error);
    TableDataSet &m = data.masterData();
    // The row count is 3 even though the second row is not an array. The failing row and the ["3"]
    // row after it read as empty strings, while the row before it keeps its value.
    ASSERT_EQ(3, m.rowCount());
    m.first();
    EXPECT_EQ(QVariant(QStringLiteral("1")), m.value(QStringLiteral("d")));
    m.next();
    EXPECT_EQ(QVariant(QString()), m.value(QStringLiteral("d")));
    m.next();
    EXPECT_EQ(QVariant(QString()), m.value(QStringLiteral("d")));
}

// ---------------------------------------------------------------------------------------

struct ImageFixture : ::testing::Test {
    QString upload = test::freshFolder(QStringLiteral("upload"));
    QString dataFolder = test::freshFolder(QStringLiteral("imgdata"));
    QStringList downloads;
    // The download callback records each request as "url -> saveAs". It writes a file at saveAs
    // and reports success only when the address contains "ok", so the tests can tell downloads
    // that succeed from those that fail.
    ImageResolver images{upload, dataFolder, [this](const QString &url, const QString &saveAs, QString &) {
                             downloads.append(url + QStringLiteral(" -> ") + saveAs);
                             if (url.contains(QStringLiteral("ok")))
                                 test::writeFile(saveAs, "png");
                             return url.contains(QStringLiteral("ok"));
                         }};
};

TEST_F(ImageFixture, CandidatePlaces)
{
    const struct {
        const char *address;
        const char *upload;    // relative to the upload folder, or null when refused
        const char *data;      // relative to the data folder
    } cases[] = {
        {"https://erp/file/2024/05/a.png", "2024/05/a.png", "a.png"},
        {"https://erp/x/file/b.png", "b.png", "b.png"},
        {"https://erp/file/sub\\c.png", "sub/c.png", "c.png"},
        {"http://h/img/d.png", ":/h/img/d.png", "d.png"}, // no "/file/": from the fifth character
        {"https://erp/file//etc/e.png", "etc/e.png", "e.png"},
        {"https://erp/file/../../etc/passwd", nullptr, nullptr},
        {"https://erp/file/a/..\\..\\x.png", nullptr, nullptr},
        {"https://erp/file/dir/", nullptr, nullptr},
        {"https://erp/file/..", nullptr, nullptr},
        {"ab", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        QString first, second;
        const bool ok = images.candidates(QString::fromUtf8(c.address), &first, &second);
        EXPECT_EQ(c.upload != nullptr, ok) << c.address;
        if (ok && c.upload) {
            EXPECT_EQ(upload + QString::fromUtf8(c.upload), first) << c.address;
            EXPECT_EQ(dataFolder + QString::fromUtf8(c.data), second) << c.address;
        }
    }
    QString first, second;
    // An embedded NUL character is also refused.
    EXPECT_FALSE(images.candidates(QStringLiteral("https://erp/file/a") + QChar(0) + QStringLiteral(".png"), &first, &second));
}

TEST_F(ImageFixture, UploadFolderThenDataFolderThenDownload)
{
    test::writeFile(upload + QStringLiteral("s/one.png"), "1");
    test::writeFile(dataFolder + QStringLiteral("two.png"), "2");
    // The lookup order is the upload-folder candidate first, then the data-folder candidate, and
    // only then a download into the data-folder path.
    EXPECT_EQ(upload + QStringLiteral("s/one.png"), images.getImageFile(QStringLiteral("https://erp/file/s/one.png")));
    EXPECT_EQ(dataFolder + QStringLiteral("two.png"), images.getImageFile(QStringLiteral("https://erp/file/s/two.png")));
    // Files found locally never start a download.
    EXPECT_TRUE(downloads.isEmpty());
    EXPECT_EQ(dataFolder + QStringLiteral("three.png"), images.getImageFile(QStringLiteral("https://ok/file/s/three.png")));
    EXPECT_EQ(QStringList{QStringLiteral("https://ok/file/s/three.png -> ") + dataFolder + QStringLiteral("three.png")},
              downloads);
    // A failed download gives an empty path.
    EXPECT_EQ(QString(), images.getImageFile(QStringLiteral("https://fails/file/s/four.png")));
    downloads.clear();
    EXPECT_EQ(QString(), images.getImageFile(QStringLiteral("https://ok/file/../../x.png")));
    EXPECT_TRUE(downloads.isEmpty()); // refused addresses download nothing
}

TEST_F(ImageFixture, ImageFieldsOfHeadAndMasterData)
{
    test::writeFile(upload + QStringLiteral("p/logo.png"), "1");
    ReportData data(&images);
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"logo_image_","field":"f","value":"https://erp/file/p/logo.png"}],)"
        R"("MasterData":{"columns":[{"caption":"c","field":"pic_image_","type":"text"}],)"
        R"("dataSet":[["https://erp/file/p/logo.png"]]}})"));
    // For Head the lookup by caption "logo_image_" gives the resolved local file, while the lookup
    // by field name "f" still gives the raw address.
    EXPECT_EQ(QVariant(upload + QStringLiteral("p/logo.png")), data.head().value(QStringLiteral("logo_image_")));
    EXPECT_EQ(QVariant(QStringLiteral("https://erp/file/p/logo.png")), data.head().value(QStringLiteral("f")));
    data.masterData().first();
    // For MasterData the image column is found by its field "pic_image_", and its cell resolves to
    // the same local file.
    EXPECT_EQ(QVariant(upload + QStringLiteral("p/logo.png")), data.masterData().value(QStringLiteral("pic_image_")));
}

} // namespace
} // namespace kovra
