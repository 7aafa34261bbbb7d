#include "TextCodec.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kovra;

TEST(TextCodec, ByteOrderMarksSelectTheEncodingAndRoundTrip)
{
    const QString text = QStringLiteral("a=中文\r\nb=ไทย\r\n");
    for (TextEncoding enc : {TextEncoding::Utf8Bom, TextEncoding::Utf16LE, TextEncoding::Utf16BE, TextEncoding::Ansi}) {
        const QByteArray bytes = encodeText(text, enc);
        TextEncoding detected = TextEncoding::Utf16BE;
        EXPECT_EQ(text, decodeText(bytes, &detected));
        EXPECT_EQ(int(enc), int(detected));
    }
    EXPECT_TRUE(encodeText(text, TextEncoding::Utf16LE).startsWith("\xFF\xFE"));
    EXPECT_TRUE(encodeText(text, TextEncoding::Utf16BE).startsWith("\xFE\xFF"));
    EXPECT_FALSE(encodeText(text, TextEncoding::Ansi).startsWith("\xEF\xBB\xBF"));
}

TEST(TextCodec, DamagedBytesReadAsReplacementCharacters)
{
    // Invalid UTF-8 in a file without a byte-order mark (UTF-8 locale or C locale).
    const QString s = decodeText(QByteArray("ok\xFF\xFEz", 5).mid(0, 3) + QByteArray("z"));
    EXPECT_TRUE(s.startsWith(QStringLiteral("ok")));
    EXPECT_TRUE(s.contains(QChar(QChar::ReplacementCharacter)));
    // A UTF-16 file with an odd number of bytes keeps what it can.
    const QString odd = decodeText(QByteArray("\xFF\xFE" "a\0b", 5));
    EXPECT_EQ(QStringLiteral("a"), odd.left(1));
    EXPECT_EQ(QChar(QChar::ReplacementCharacter), odd.at(1));
}

TEST(TextCodec, SplitLinesAtCrLfCrAndLf)
{
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(), QStringLiteral("d")}),
              splitLines(QStringLiteral("a\r\nb\rc\n\nd")));
    EXPECT_EQ(QStringList{QStringLiteral("x")}, splitLines(QStringLiteral("x\r\n")));
    EXPECT_TRUE(splitLines(QString()).isEmpty());
}

TEST(TextCodec, TextEncodedTwiceAsUtf8IsRepairedAndOtherTextKept)
{
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        // Through Latin-1 or Windows-1252 twice: the author's text comes back.
        {QStringLiteral("RelatÃ³rio Centro Custo"), QStringLiteral("Relatório Centro Custo")},
        {QStringLiteral("PÃ¡gina:"), QStringLiteral("Página:")},
        {QStringLiteral("SintÃ©tica"), QStringLiteral("Sintética")},
        {QStringLiteral("itâ€™s â‚¬5"), QStringLiteral("it’s €5")},
        {QStringLiteral("Ð¡Ñ‡ÐµÑ‚"), QStringLiteral("Счет")},
        // Correct text stays: accented Latin-1 words are not valid UTF-8 as bytes, and
        // text beyond one byte per character was never encoded twice.
        {QStringLiteral("Relatório"), QStringLiteral("Relatório")},
        {QStringLiteral("SÃO PAULO"), QStringLiteral("SÃO PAULO")},
        {QStringLiteral("Nº 5, 30°"), QStringLiteral("Nº 5, 30°")},
        {QStringLiteral("Ã"), QStringLiteral("Ã")},
        {QStringLiteral("收费通知单"), QStringLiteral("收费通知单")},
        {QStringLiteral("Ã³ 收"), QStringLiteral("Ã³ 收")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.out, repairDoubleUtf8(c.in)) << qPrintable(c.in);
}
