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
        if (type->format == ZXing::BarcodeFormat::EAN13 && content.size() == 12) {
            // The check digit the symbol carries is printed too.
            int sum = 0;
            for (int i = 0; i < 12; ++i)
                sum += (content[i].unicode() - u'0') * (i % 2 ? 3 : 1);
            symbol->humanText += QChar(u'0' + (10 - sum % 10) % 10);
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
