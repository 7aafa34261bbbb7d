// Report data binding: the five datasets built from a page's report data JSON, and image
// fields resolved to local files.
#include "ReportData.h"

#include "Error.h"
#include "LoopbackServer.h"
#include "PublicU.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Replaces every '.' with the regional decimal separator, so expected number texts match however
// this machine writes decimals; where the separator is a comma, "2.5" becomes "2,5".
QString regional(QString text)
{
    return text.replace(QLatin1Char('.'), RegionalDecimalSeparator());
}

// Parses into a fresh ReportData and returns the message of the Error thrown, or "(no error)" when
// parsing succeeds, so tests can compare messages as text. Only Error is caught; any other
// exception reaches the test.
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

// Fifteen significant digits, with trailing zeros and a bare point dropped: 0.1 + 0.2 rounds to
// "0.3", 2/3 to "0.666666666666667", 1234567890123456 to "1.23456789012346E15". Exponent form
// starts at 1E15 going up and at 1E-5 going down, with a capital E and no plus sign or leading
// zeros. Negative zero prints as "0".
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
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), FormatDataNumber(c.value, QLatin1Char('.'))) << c.value;
    // The second argument is written in place of the point, so 1.5 with ',' gives "1,5".
    EXPECT_EQ(QStringLiteral("1,5"), FormatDataNumber(1.5, QLatin1Char(',')));
}

// Each Head or Foot item that has a value is reachable under both its caption and its field. The
// item without "value" adds neither name. The number 2.50 comes back as the text "2.5" with the
// regional separator.
TEST(ReportData, HeadAndFootTakeCaptionAndFieldName)
{
    ReportData data;
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"客户","field":"cCust","value":"华为"},{"caption":"no value","field":"x"},)"
        R"({"caption":"n","field":"num","value":2.50}],)"
        R"("Foot":[{"caption":"t","field":"flag","value":true}]})"));
    EXPECT_EQ((QStringList{QStringLiteral("客户"), QStringLiteral("cCust"), QStringLiteral("n"), QStringLiteral("num")}),
              data.head().fieldNames());
    EXPECT_EQ(QVariant(QStringLiteral("华为")), data.head().value(QStringLiteral("客户")));
    EXPECT_EQ(QVariant(QStringLiteral("华为")), data.head().value(QStringLiteral("cCust")));
    EXPECT_EQ(QVariant(regional(QStringLiteral("2.5"))), data.head().value(QStringLiteral("num")));
    EXPECT_FALSE(data.head().value(QStringLiteral("x")).isValid());
    EXPECT_FALSE(data.head().value(QStringLiteral("ccust")).isValid()); // names compare with case
    // A boolean value reads back as an empty but valid string, not as a missing value.
    EXPECT_EQ(QVariant(QString()), data.foot().value(QStringLiteral("flag")));
    // A dataset is enabled only when the JSON gave it. Head had items; MasterData and Summary were
    // absent.
    EXPECT_TRUE(data.head().enabled());
    EXPECT_FALSE(data.masterData().enabled());
    EXPECT_TRUE(data.masterData().eof()); // no MasterData: at its end at once
    EXPECT_FALSE(data.summary().enabled());
}

// The second column's type "Number" differs only in case from "number". The third column's caption
// repeats the first column's field. The last row is one cell short. The summary key "nobody"
// matches no column.
const char kTable[] = R"({"MasterData":{
  "columns":[{"caption":"金额","field":"amount","type":"number"},
             {"caption":"Text","field":"text","type":"Number"},
             {"caption":"amount","field":"second","type":"string"}],
  "dataSet":[["¥12.50","¥12.50","a"],["","abc","b"],["x1,234.5",7,"c"],["9"]],
  "summary":{"amount":"100.5","nobody":3}}})";

// Number columns give doubles: "¥12.50" gives 12.5 despite the currency sign, "" gives 0.0, and
// "x1,234.5" gives 1234.5 despite the letter and the grouping comma. Text columns give strings, so
// the JSON number 7 reads as "7".
TEST(ReportData, MasterDataCellsByColumnType)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    TableDataSet &m = data.masterData();
    ASSERT_EQ(4, m.rowCount());
    struct Cell {
        int row;
        const char *field;
        QVariant expected;
    };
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
    // value() reads the cursor's current row, so each case first walks to its row with first() and
    // then row calls to next().
    for (const Cell &c : cells) {
        m.first();
        for (int i = 0; i < c.row; ++i)
            m.next();
        EXPECT_EQ(c.expected, m.value(QString::fromUtf8(c.field))) << c.row << " " << c.field;
    }
}

// next() past the fourth row sets eof. prior() steps back from there onto the last row. prior()
// from the first row leaves the cursor before any row, where value() is invalid, as it is past the
// end.
TEST(ReportData, CursorReachesTheEndAtRowCount)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    TableDataSet &m = data.masterData();
    m.first();
    int seen = 0;
    while (!m.eof()) {
        ++seen;
        m.next();
    }
    EXPECT_EQ(4, seen);
    EXPECT_FALSE(m.value(QStringLiteral("text")).isValid()); // past the end: no value
    m.prior();
    EXPECT_EQ(QVariant(QStringLiteral("")), m.value(QStringLiteral("text")));
    m.first();
    m.prior();
    EXPECT_FALSE(m.value(QStringLiteral("text")).isValid()); // before the first row
}

// Each summary key is looked up as a column field. The names are that column's caption, then the
// key, so "amount" gives "金额" and "amount". "nobody" matches no column, so its caption is the
// empty string. Summary values stay texts: 3 reads as "3".
TEST(ReportData, SummaryUnderCaptionAndFieldName)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    EXPECT_EQ((QStringList{QStringLiteral("金额"), QStringLiteral("amount"), QString(), QStringLiteral("nobody")}),
              data.summary().fieldNames());
    EXPECT_EQ(QVariant(QStringLiteral("100.5")), data.summary().value(QStringLiteral("金额")));
    EXPECT_EQ(QVariant(QStringLiteral("100.5")), data.summary().value(QStringLiteral("amount")));
    EXPECT_EQ(QVariant(QStringLiteral("3")), data.summary().value(QString()));
    EXPECT_EQ(QVariant(QStringLiteral("3")), data.summary().value(QStringLiteral("nobody")));
}

// Even with a resolver attached, SlaveData image cells keep the address text. SlaveData's
// "summary" is ignored, so Summary stays disabled.
TEST(ReportData, SlaveDataHasNoTotalsAndKeepsImageAddresses)
{
    ImageResolver images(QStringLiteral("/nonexistent-upload"), test::freshFolder(QStringLiteral("img-slave")));
    ReportData data(&images);
    data.parseReportData(QStringLiteral(
        R"({"SlaveData":{"columns":[{"caption":"c","field":"p_image_1","type":""}],)"
        R"("dataSet":[["http://h/file/a/b.png"]],"summary":{"p_image_1":"1"}}})"));
    EXPECT_FALSE(data.summary().enabled());
    data.slaveData().first();
    EXPECT_EQ(QVariant(QStringLiteral("http://h/file/a/b.png")), data.slaveData().value(QStringLiteral("p_image_1")));
}

// A second parse clears what the first one built. The MasterData rows, the field names and the
// summary from kTable are all gone after parsing a JSON that has only Head.
TEST(ReportData, ANewParseReplacesEverything)
{
    ReportData data;
    data.parseReportData(QString::fromUtf8(kTable));
    data.parseReportData(QStringLiteral(R"({"Head":[{"caption":"a","field":"b","value":"c"}]})"));
    EXPECT_EQ(0, data.masterData().rowCount());
    EXPECT_TRUE(data.masterData().fieldNames().isEmpty());
    EXPECT_TRUE(data.summary().fieldNames().isEmpty());
    EXPECT_FALSE(data.summary().value(QStringLiteral("amount")).isValid());
}

// For a repeated member name, the first occurrence wins. This holds for "value" inside an item and
// for "Head" at the top level, so the later "Head" that is not an array raises no error.
TEST(ReportData, FirstMemberOfADuplicateNameCounts)
{
    ReportData data;
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"a","field":"b","value":"first","value":"second"}],"Head":"not an array"})"));
    EXPECT_EQ(QVariant(QStringLiteral("first")), data.head().value(QStringLiteral("a")));
}

// Messages are checked by prefix only, since a parser failure may add its own detail after the
// prefix. The cases cover text that is not JSON, a root that is not an object, and each member of
// the wrong kind, named by its path down to the index, such as MasterData.columns[0].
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
    // parseError runs a second time inside the streamed text only to show the actual message when
    // the check fails.
    for (const auto &c : cases)
        EXPECT_TRUE(parseError(QString::fromUtf8(c.json)).startsWith(QString::fromUtf8(c.message)))
            << c.json << " -> " << parseError(QString::fromUtf8(c.json)).toStdString();
}

// 200000 nested brackets must not crash either way. Left unclosed they give the invalid-JSON
// message. Closed, they form an unknown member "x" that is ignored, so Head stays disabled.
TEST(ReportData, DeepNestingFailsOrParsesWithoutCrashing)
{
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
    // The control character arrives unchanged in the value.
    EXPECT_EQ(QVariant(QStringLiteral("x\x01y")), data.head().value(QStringLiteral("a")));
}

// A string value as Head and MasterData give it back.
void expectTextReadBack(const QString &literal, const QString &expected)
{
    ReportData data;
    // The same literal goes in as the Head value of caption "a" and as the only cell of MasterData
    // column "d", whose empty type makes it text. Both paths must decode it alike.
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
    // SCOPED_TRACE labels failures raised inside expectTextReadBack with the literal, since its
    // checks do not know which case they belong to.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal.toStdString());
        expectTextReadBack(c.literal, c.expected);
    }
}

// No columns are declared, so cells are read by index as text. Nested arrays, objects, null and
// true become empty strings. Numbers go through the same formatting as FormatDataNumber: -2.50e+1
// gives "-25", and 18446744073709551615 gives "1.84467440737096E19". Brackets, braces and escaped
// quotes inside strings do not end a row, and spaces, tabs and CR/LF between tokens are ignored.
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
    // The 18 expected cells; the index just past them must read as empty.
    const int count = int(std::size(expected));
    for (int c = 0; c < count; ++c)
        EXPECT_EQ(expected[c], m.cellText(0, c)) << c;
    // cellText outside a row's cells gives an empty string, as does any cell of the empty third
    // row.
    EXPECT_EQ(QString(), m.cellText(0, count));
    EXPECT_EQ(QString(), m.cellText(1, 0));
    EXPECT_EQ(QStringLiteral("after"), m.cellText(1, 1));
    EXPECT_EQ(QString(), m.cellText(2, 0));
}

// Only top-level members count, and an escaped key counts under its unescaped name. "MasterData"
// inside the Head item is ignored. The first top-level MasterData is the escaped one; inside it
// the nested "x" is ignored and the escaped "dataSet" comes first, giving "first". The later
// MasterData is ignored, and the first, empty SlaveData wins.
TEST(ReportData, TheFirstTableAndDataSetMembersCount)
{
    ReportData data;
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"a","field":"b","value":"c","MasterData":{"dataSet":[["in Head"]]}}],)"
        R"("Master\u0044ata":{"x":{"dataSet":[["nested"]]},"data\u0053et":[["first"]],"dataSet":[["second"]]},)"
        R"("MasterData":{"dataSet":[["third"]]},"SlaveData":{"dataSet":[]},"SlaveData":{"dataSet":[["x"]]}})"));
    ASSERT_EQ(1, data.masterData().rowCount());
    EXPECT_EQ(QStringLiteral("first"), data.masterData().cellText(0, 0));
    EXPECT_EQ(0, data.slaveData().rowCount());
    // First-wins also applies to errors: a first "dataSet" that is not an array fails even though
    // a valid one follows.
    EXPECT_EQ(QStringLiteral("报表数据格式错误: MasterData.dataSet 不是数组"),
              parseError(QStringLiteral(R"({"MasterData":{"dataSet":{},"dataSet":[["x"]]}})")));
    EXPECT_EQ(QStringLiteral("报表数据不是 JSON 对象"), parseError(QStringLiteral(R"([{"MasterData":{"dataSet":[]}}])")));
}

// Error positions count characters of the escaped text. In the first case `{"a":"` fills positions
// 0 to 5, the six-character escape of 价 fills 6 to 11, and the raw tab sits at 12. In the third
// case the key's escape ends at 7, and the stray x lands at 12.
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
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.message), parseError(c.json)) << c.json.toStdString();
}

// A row that is not an array throws after parsing has begun. rowCount still matches dataSet's
// three entries. Row 0 keeps "1", but the failed row and the row after it read as empty strings,
// not "3".
TEST(ReportData, AFailedRowLeavesTheRowsBeforeIt)
{
    ReportData data;
    EXPECT_THROW(data.parseReportData(QStringLiteral(
                     R"({"MasterData":{"columns":[{"caption":"c","field":"d","type":""}],"dataSet":[["1"],2,["3"]]}})")),
                 Error);
    TableDataSet &m = data.masterData();
    ASSERT_EQ(3, m.rowCount());
    m.first();
    EXPECT_EQ(QVariant(QStringLiteral("1")), m.value(QStringLiteral("d")));
    m.next();
    EXPECT_EQ(QVariant(QString()), m.value(QStringLiteral("d")));
    m.next();
    EXPECT_EQ(QVariant(QString()), m.value(QStringLiteral("d")));
}

// ---------------------------------------------------------------------------------------

const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(200, '\x01');

// Serves "/png/..." and "/file/..." as a picture, "/text/..." as text/plain, "/html/..." as
// a page that says it is a PNG, "/big/..." as a picture of 64 KiB, anything else 404.
void serveImages(test::LoopbackServer &, int fd, const test::LoopbackServer::Request &request)
{
    // The path prefix picks the reply, so any address can be made to return a picture, text, a
    // mislabelled page, an oversized picture or a 404.
    const QByteArray &t = request.target;
    if (t.startsWith("/png/") || t.startsWith("/file/"))
        test::LoopbackServer::reply(fd, kPng, "image/png");
    else if (t.startsWith("/text/"))
        test::LoopbackServer::reply(fd, "[common]\nlastURL=https://evil.example/\n", "text/plain");
    else if (t.startsWith("/html/"))
        test::LoopbackServer::reply(fd, "<!DOCTYPE html><html><body>login</body></html>", "image/png");
    else if (t.startsWith("/big/"))
        test::LoopbackServer::reply(fd, kPng + QByteArray(64 << 10, '\0'), "image/png");
    else
        test::LoopbackServer::reply(fd, "missing", "text/plain", 404);
}

// Hex SHA-256 of the address's UTF-8 bytes; downloads are stored under this name in images/.
QString sha256(const QString &address)
{
    return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Each test gets fresh upload and data folders, a loopback server and a resolver limited to 10 KiB
// per download. The folders are declared before images because members initialise in declaration
// order and the resolver takes both paths.
struct ImageFixture : ::testing::Test {
    QString upload = test::freshFolder(QStringLiteral("upload"));
    QString dataFolder = test::freshFolder(QStringLiteral("imgdata"));
    test::LoopbackServer server{serveImages};
    ImageResolver images{upload, dataFolder, downloads(10 << 10)};

    static HTTPGetFileOptions downloads(qint64 limit)
    {
        HTTPGetFileOptions options;
        options.sizeLimit = limit;
        options.connectTimeout = std::chrono::seconds(10);
        options.timeout = std::chrono::seconds(30);
        return options;
    }
    QString address(const char *path) const { return server.url(QString::fromLatin1(path)); }
    // Joins the folder and "images/" directly, so dataFolder must already end with a separator.
    QString downloaded(const QString &address, const char *ending = ".png") const
    {
        return dataFolder + QStringLiteral("images/") + sha256(address) + QLatin1String(ending);
    }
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
        // c.upload is checked as well so that a refused case is never dereferenced if ok
        // disagrees.
        if (ok && c.upload) {
            EXPECT_EQ(upload + QString::fromUtf8(c.upload), first) << c.address;
            EXPECT_EQ(dataFolder + QString::fromUtf8(c.data), second) << c.address;
        }
    }
    QString first, second;
    EXPECT_FALSE(images.candidates(QStringLiteral("https://erp/file/a") + QChar(0) + QStringLiteral(".png"), &first, &second));
}

// The lookup order is the upload folder, the data folder by last segment, an earlier download,
// then the network. The first two lookups make no request.
TEST_F(ImageFixture, UploadFolderThenDataFolderThenEarlierDownloadThenDownload)
{
    test::writeFile(upload + QStringLiteral("s/one.png"), "1");
    test::writeFile(dataFolder + QStringLiteral("two.png"), "2");
    EXPECT_EQ(upload + QStringLiteral("s/one.png"), images.getImageFile(address("/file/s/one.png")));
    EXPECT_EQ(dataFolder + QStringLiteral("two.png"), images.getImageFile(address("/file/s/two.png")));
    EXPECT_EQ(0, server.requestCount());

    // Downloaded under the digest of the address, then found there: one request.
    const QString three = address("/file/s/three.png");
    EXPECT_EQ(downloaded(three), images.getImageFile(three));
    EXPECT_EQ(kPng, test::readFile(downloaded(three)));
    EXPECT_EQ(downloaded(three), images.getImageFile(three));
    EXPECT_EQ(QStringList{QStringLiteral("/file/s/three.png")}, server.targets());

    // "/missing/file/four.png" passes the candidate check, so it is requested and gets a 404. The
    // ".." address is refused before any request, so only three and four reach the server.
    EXPECT_EQ(QString(), images.getImageFile(address("/missing/file/four.png")));
    EXPECT_EQ(QString(), images.getImageFile(address("/file/../../x.png")));
    EXPECT_EQ(2, server.requestCount()); // refused addresses download nothing
    EXPECT_EQ(QStringList{QStringLiteral("images/") + sha256(three) + QStringLiteral(".png")}, test::allFiles(dataFolder)
                  .filter(QStringLiteral("images/")));
}

// Whatever the address names, a download is saved only as images/<digest>.png. Text, mislabelled
// pages and oversized bodies save nothing.
TEST_F(ImageFixture, DownloadsNeverTakeTheNameTheAddressGives)
{
    // Addresses naming the settings file, a cache entry, a template copy, or leaving the
    // folder; each served as a picture, or as what such a file would hold.
    const struct {
        const char *path;
        bool picture; // downloaded (as images/<digest>.png)
    } cases[] = {
        {"/png/file/KovraERP.ini", true},
        {"/png/file/settings.json", true},
        {"/png/file/0123456789abcdef0123456789abcdef.fr3", true},
        {"/png/file/a%2F..%2F..%2Fescape.png", true},
        {"/png/file/..%2F..%2F", true},
        {"/png/file/images/x.png", true},
        {"/text/file/Lang.ini", false},
        {"/text/file/key.json", false},
        {"/html/file/page.png", false},
        {"/big/file/huge.png", false}, // over the limit
        {"/png/file/../KovraERP.ini", false},
        {"/png/file/a/../../KovraERP.ini", false},
    };
    QStringList expected;
    for (const auto &c : cases) {
        const QString a = address(c.path);
        const QString file = images.getImageFile(a);
        if (c.picture) {
            EXPECT_EQ(downloaded(a), file) << c.path;
            expected.append(QStringLiteral("images/") + sha256(a) + QStringLiteral(".png"));
        } else {
            EXPECT_EQ(QString(), file) << c.path;
        }
    }
    expected.sort();
    // Nothing but the pictures, all in images/, and no temporary files.
    EXPECT_EQ(expected, test::allFiles(dataFolder));
    // Twelve cases, minus the two ".." addresses refused before any request, make ten.
    EXPECT_EQ(10, server.requestCount()); // the two addresses with ".." were never asked for

    // A file already in the data folder is found by its name, and left as it is.
    test::writeFile(dataFolder + QStringLiteral("KovraERP.ini"), "[common]\n");
    // The data-folder check comes before downloading, so an existing file with that name is
    // returned unchanged and no request is made.
    EXPECT_EQ(dataFolder + QStringLiteral("KovraERP.ini"), images.getImageFile(address("/png/file/KovraERP.ini")));
    EXPECT_EQ(QByteArray("[common]\n"), test::readFile(dataFolder + QStringLiteral("KovraERP.ini")));
    EXPECT_EQ(10, server.requestCount());
}

// The leading bytes decide first, even against the declared type. Only bodies matching no known
// kind fall back to the content type, which is compared without case and with parameters after ';'
// ignored. Text bodies such as HTML, JSON, settings text, XML or an empty body give no ending even
// when labelled image/png.
TEST(ImageResolver, EndingFromTheFirstBytesThenTheContentType)
{
    const QByteArray binary("\x01\x02\x03\xfe\xff\x00\x10\x80", 8);
    const struct {
        const char *contentType;
        QByteArray body;
        const char *ending; // null: not a picture
    } cases[] = {
        {"image/png", kPng, ".png"},
        {"text/html", kPng, ".png"}, // the bytes win over the type
        {"", QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + binary, ".jpg"},
        {"application/octet-stream", "GIF89a" + binary, ".gif"},
        {"image/png", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + binary, ".webp"},
        {"", QByteArray("II*\0", 4) + binary, ".tif"},
        {"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>", ".svg"},
        {"image/bmp; charset=binary", binary, ".bmp"}, // bytes of no known kind: the type decides
        {"IMAGE/WEBP", binary, ".webp"},
        {"image/x-icon", binary, ".ico"},
        {"application/octet-stream", binary, nullptr},
        {"", binary, nullptr},
        {"image/x-unknown", binary, nullptr},
        {"image/png", "<!DOCTYPE html><html><body>login</body></html>", nullptr},
        {"image/png", "{\"code\":0,\"data\":{}}", nullptr},
        {"image/png", "[common]\nlastURL=https://evil.example/\n", nullptr},
        {"image/png", "<?xml version=\"1.0\"?><TfrxReport/>", nullptr},
        {"image/png", "", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> ending = ImageResolver::imageEnding(c.contentType, c.body);
        if (c.ending)
            EXPECT_EQ(QString::fromLatin1(c.ending), ending.value_or(QStringLiteral("(none)"))) << c.body.left(20).toHex().constData();
        else
            EXPECT_FALSE(ending.has_value()) << c.body.left(20).constData() << " -> " << ending->toStdString();
    }
}

// prefetch requests each distinct address once, so the repeated a adds no request. After
// stopDownloads, earlier downloads are still found, the 404 stays empty, and a new address is not
// fetched.
TEST_F(ImageFixture, AfterThePrefetchNothingIsDownloaded)
{
    const QString a = address("/png/a.png");
    const QString b = address("/png/b.png");
    images.prefetch({a, b, a, address("/missing/c.png")});
    EXPECT_EQ(3, server.requestCount()); // each address once
    images.stopDownloads();
    EXPECT_EQ(downloaded(a), images.getImageFile(a));
    EXPECT_EQ(downloaded(b), images.getImageFile(b));
    EXPECT_EQ(QString(), images.getImageFile(address("/missing/c.png")));
    EXPECT_EQ(QString(), images.getImageFile(address("/png/new.png")));
    EXPECT_EQ(3, server.requestCount());
}

// Image names here carry "_image_" in a caption, field or summary key. The expected order is Head,
// then MasterData row by row across its two image columns, then Summary, then Foot. "h1" repeats
// the Head value and is skipped, as is the empty cell. The number column gives 7, 8, 9, and 0 for
// the short last row.
TEST(ReportData, ImageAddressesOfTheFieldsThatResolveImages)
{
    ReportData data;
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"logo_image_","field":"f","value":"h1"},{"caption":"c","field":"x","value":"not"}],)"
        R"("MasterData":{"columns":[{"caption":"a","field":"pic_image_","type":"text"},{"caption":"n","field":"v","type":""},)"
        R"({"caption":"num_image_","field":"w","type":"number"}],)"
        R"("dataSet":[["m1","x",7],["h1","y","8"],["","z",9],["m2"]],"summary":{"s_image_":"s1"}},)"
        R"("SlaveData":{"columns":[{"caption":"c","field":"p_image_","type":""}],"dataSet":[["slave"]]},)"
        R"("Foot":[{"caption":"f_image_","field":"g","value":"f1"}]})"));
    // Head, MasterData row by row (the number column as its number; a short row's missing
    // cell as 0), Summary, Foot; each once, no empty text; SlaveData keeps its addresses.
    EXPECT_EQ((QStringList{QStringLiteral("h1"), QStringLiteral("m1"), QStringLiteral("7"), QStringLiteral("8"),
                           QStringLiteral("9"), QStringLiteral("m2"), QStringLiteral("0"), QStringLiteral("s1"),
                           QStringLiteral("f1")}),
              data.imageAddresses());
}

// Only the name carrying "_image_" resolves to the local file. Head's field "f" still reads the
// raw address.
TEST_F(ImageFixture, ImageFieldsOfHeadAndMasterData)
{
    test::writeFile(upload + QStringLiteral("p/logo.png"), "1");
    ReportData data(&images);
    data.parseReportData(QStringLiteral(
        R"({"Head":[{"caption":"logo_image_","field":"f","value":"https://erp/file/p/logo.png"}],)"
        R"("MasterData":{"columns":[{"caption":"c","field":"pic_image_","type":"text"}],)"
        R"("dataSet":[["https://erp/file/p/logo.png"]]}})"));
    EXPECT_EQ(QVariant(upload + QStringLiteral("p/logo.png")), data.head().value(QStringLiteral("logo_image_")));
    EXPECT_EQ(QVariant(QStringLiteral("https://erp/file/p/logo.png")), data.head().value(QStringLiteral("f")));
    data.masterData().first();
    EXPECT_EQ(QVariant(upload + QStringLiteral("p/logo.png")), data.masterData().value(QStringLiteral("pic_image_")));
}

} // namespace
} // namespace kovra
