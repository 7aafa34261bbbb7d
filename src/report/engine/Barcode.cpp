#include "Barcode.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <exception>

namespace kovra::engine {

namespace {

struct BarType {
    QStringView name;
    ZXing::BarcodeFormat format;
};

constexpr BarType kBarTypes[] = {
    {u"bcCode128", ZXing::BarcodeFormat::Code128},   {u"bcCode128A", ZXing::BarcodeFormat::Code128},
    {u"bcCode128B", ZXing::BarcodeFormat::Code128},  {u"bcCode128C", ZXing::BarcodeFormat::Code128},
    {u"bcCodeEAN128", ZXing::BarcodeFormat::Code128}, {u"bcCodeEAN128A", ZXing::BarcodeFormat::Code128},
    {u"bcCodeEAN128B", ZXing::BarcodeFormat::Code128}, {u"bcCodeEAN128C", ZXing::BarcodeFormat::Code128},
    {u"bcCodeEAN13", ZXing::BarcodeFormat::EAN13},   {u"bcCodeEAN8", ZXing::BarcodeFormat::EAN8},
    {u"bcCodeUPC_A", ZXing::BarcodeFormat::UPCA},    {u"bcCodeUPC_E0", ZXing::BarcodeFormat::UPCE},
    {u"bcCodeUPC_E1", ZXing::BarcodeFormat::UPCE},   {u"bcCode39", ZXing::BarcodeFormat::Code39},
    {u"bcCode39Extended", ZXing::BarcodeFormat::Code39}, {u"bcCode93", ZXing::BarcodeFormat::Code93},
    {u"bcCode93Extended", ZXing::BarcodeFormat::Code93}, {u"bcCode_2_5_interleaved", ZXing::BarcodeFormat::ITF},
    {u"bcCodeCodabar", ZXing::BarcodeFormat::Codabar}, {u"bcCodeQR", ZXing::BarcodeFormat::QRCode},
    {u"bcCodeDataMatrix", ZXing::BarcodeFormat::DataMatrix}, {u"bcCodePDF417", ZXing::BarcodeFormat::PDF417},
    {u"bcCodeAztec", ZXing::BarcodeFormat::Aztec},
};

// The digit that completes a GTIN: weights 3, 1, 3, ... from the rightmost digit.
QChar checkDigit(QStringView digits)
{
    int sum = 0;
    for (qsizetype i = 0; i < digits.size(); ++i)
        sum += (digits[digits.size() - 1 - i].unicode() - u'0') * (i % 2 ? 1 : 3);
    return QChar(u'0' + (10 - sum % 10) % 10);
}

// The standard layout of EAN-13 (95 modules: guards 101, 6 digits, 01010, 6 digits, 101),
// EAN-8 (67 modules, 4 digits a half) and UPC-A (EAN-13's bars with a leading 0).
void layOutRetailDigits(ZXing::BarcodeFormat format, BarcodeSymbol *symbol)
{
    const QString &digits = symbol->humanText;
    const int half = format == ZXing::BarcodeFormat::EAN8 ? 4 : 6;
    const int expected = 3 + 2 * 7 * half + 5 + 3;
    const int size = format == ZXing::BarcodeFormat::EAN8 ? 8 : format == ZXing::BarcodeFormat::EAN13 ? 13 : 12;
    if (symbol->width != expected || digits.size() != size)
        return;
    const int centre = 3 + 7 * half; // the centre guard's first module
    symbol->longBars.assign(size_t(symbol->width), false);
    auto extend = [&](int from, int to) {
        for (int x = from; x < to; ++x)
            symbol->longBars[size_t(x)] = true;
    };
    extend(0, 3);
    extend(centre, centre + 5);
    extend(symbol->width - 3, symbol->width);
    switch (format) {
    case ZXing::BarcodeFormat::EAN13:
        symbol->leftDigit = digits.left(1);
        symbol->digitGroups = {{digits.mid(1, 6), 3, centre}, {digits.mid(7, 6), centre + 5, symbol->width - 3}};
        break;
    case ZXing::BarcodeFormat::EAN8:
        symbol->digitGroups = {{digits.left(4), 3, centre}, {digits.mid(4, 4), centre + 5, symbol->width - 3}};
        break;
    default: // UPC-A: the number system and check digits' bars reach down as well
        extend(3, 10);
        extend(symbol->width - 10, symbol->width - 3);
        symbol->leftDigit = digits.left(1);
        symbol->rightDigit = digits.right(1);
        symbol->smallOuterDigits = true;
        symbol->digitGroups = {{digits.mid(1, 5), 10, centre}, {digits.mid(6, 5), centre + 5, symbol->width - 10}};
        break;
    }
}

} // namespace

bool encodeBarcode(const QString &barType, const QString &text, BarcodeSymbol *symbol, QString *error)
{
    const BarType *type = nullptr;
    for (const BarType &t : kBarTypes) {
        if (barType.compare(t.name, Qt::CaseInsensitive) == 0)
            type = &t;
    }
    if (!type) {
        if (error)
            *error = QStringLiteral("the bar type %1 is not supported").arg(barType);
        return false;
    }
    const bool matrix = type->format == ZXing::BarcodeFormat::QRCode || type->format == ZXing::BarcodeFormat::DataMatrix
                     || type->format == ZXing::BarcodeFormat::PDF417 || type->format == ZXing::BarcodeFormat::Aztec;
    QString content = text;
    if (type->format == ZXing::BarcodeFormat::Code39 && barType.compare(u"bcCode39Extended", Qt::CaseInsensitive) != 0)
        content = content.toUpper(); // plain Code 39 has capitals only
    try {
        ZXing::MultiFormatWriter writer(type->format);
        writer.setMargin(0);
        if (matrix)
            writer.setEncoding(ZXing::CharacterSet::UTF8);
        const ZXing::BitMatrix bits = matrix ? writer.encode(content.toStdWString(), 0, 0)
                                             : writer.encode(content.toStdString(), 0, 1);
        symbol->width = bits.width();
        symbol->height = matrix ? bits.height() : 1;
        symbol->matrix = matrix;
        symbol->modules.assign(size_t(symbol->width) * size_t(symbol->height), false);
        for (int y = 0; y < symbol->height; ++y) {
            for (int x = 0; x < symbol->width; ++x)
                symbol->modules[size_t(y) * size_t(symbol->width) + size_t(x)] = bits.get(x, y);
        }
        symbol->humanText = matrix ? QString() : content;
        const bool retail = type->format == ZXing::BarcodeFormat::EAN13 || type->format == ZXing::BarcodeFormat::EAN8
                         || type->format == ZXing::BarcodeFormat::UPCA;
        if (retail) {
            // Given without its check digit, the symbol adds it and it is printed too.
            const int full = type->format == ZXing::BarcodeFormat::EAN8 ? 8 : type->format == ZXing::BarcodeFormat::EAN13 ? 13 : 12;
            if (content.size() == full - 1)
                symbol->humanText += checkDigit(content);
            layOutRetailDigits(type->format, symbol);
        }
    } catch (const std::exception &e) {
        if (error)
            *error = QStringLiteral("\"%1\" cannot be encoded as %2: %3").arg(text, barType, QString::fromUtf8(e.what()));
        return false;
    }
    if (symbol->width <= 0) {
        if (error)
            *error = QStringLiteral("\"%1\" cannot be encoded as %2").arg(text, barType);
        return false;
    }
    return true;
}

} // namespace kovra::engine
