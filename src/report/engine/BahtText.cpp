#include "BahtText.h"

#include "ScriptFunctions.h"

#include <array>

namespace kovra {

namespace {

// Position words by p (0 = units of satang, 2 = units of baht, ...).
const std::array<QStringView, 12> kPositionWords = {
    u"สตางค์", u"สิบ", u"บาท", u"สิบ", u"ร้อย", u"พัน",
    u"หมื่น", u"แสน", u"ล้าน", u"สิบ", u"ร้อย", u"พัน"};

// Digit words for 0 to 9 (0 has the empty word).
const std::array<QStringView, 10> kDigitWords = {
    u"", u"หนึ่ง", u"สอง", u"สาม", u"สี่", u"ห้า", u"หก", u"เจ็ด", u"แปด", u"เก้า"};

constexpr QStringView kTwenty = u"ยี่สิบ";
constexpr QStringView kEt = u"เอ็ด";
constexpr QStringView kExact = u"ถ้วน";

QStringView positionWord(qsizetype p)
{
    // Positions beyond the table (10,000,000,000 baht and more) have no word.
    return p >= 0 && p < qsizetype(kPositionWords.size()) ? kPositionWords[p] : QStringView();
}

// The digit of one character; any other character fails as the integer conversion does
// ("'x' is not a valid integer value").
int digitOf(QChar c)
{
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        throw ScriptError(InvalidIntegerMessage(QString(c)));
    return c.unicode() - u'0';
}

} // namespace

QString BAHTTEXT(double nDigits)
{
    const QString s = FormatHundredths(nDigits); // the amount in satang
    const qsizetype n = s.size();
    const bool noSatang = s.right(2) == QStringLiteral("00");
    QString result;
    for (qsizetype i = n; i >= 1; --i) {
        const int d = digitOf(s.at(i - 1));
        const qsizetype p = n - i;
        QString piece;
        if (d == 0) {
            if (p == 2 || p == 8)
                piece = positionWord(p).toString();
            else if (p == 0 && n > 1 && !noSatang)
                piece = positionWord(0).toString();
        } else if ((p == 1 || p == 3 || p == 9) && d == 1) {
            piece = positionWord(p).toString(); // "สิบ" alone
        } else if ((p == 1 || p == 3 || p == 9) && d == 2) {
            piece = kTwenty.toString();
        } else if (i > 1 && (p == 0 || p == 2 || p == 8) && d == 1) {
            piece = kEt.toString();
            piece += positionWord(p);
        } else {
            piece = kDigitWords[d].toString();
            piece += positionWord(p);
        }
        result.prepend(piece);
    }
    if (noSatang)
        result += kExact;
    return result;
}

} // namespace kovra
