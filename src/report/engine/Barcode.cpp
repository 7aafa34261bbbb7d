#include "Barcode.h"

#include <zint.h>

#include <QByteArray>

#include <memory>
#include <numeric>

namespace kovra::engine {

namespace {

enum class Digits { None, Ean13, Ean8, UpcA };

struct BarType {
    QStringView name;
    int symbology;
    bool matrix = false;
    Digits digits = Digits::None;
};

// The bar types of the template format and the symbology that prints each. Code 128 A, B
// and C differ only in the character sets a symbol starts with; the encoder picks the
// shortest mix, which every reader reads the same. The EAN-128 names are GS1-128.
constexpr BarType kBarTypes[] = {
    {u"bcCode_2_5_interleaved", BARCODE_C25INTER},
    {u"bcCode_2_5_industrial", BARCODE_C25IND},
    {u"bcCode_2_5_matrix", BARCODE_C25STANDARD},
    {u"bcCodeITF14", BARCODE_ITF14},
    {u"bcCode39", BARCODE_CODE39},
    {u"bcCode39Extended", BARCODE_EXCODE39},
    {u"bcCode93", BARCODE_CODE93},
    {u"bcCode93Extended", BARCODE_CODE93},
    {u"bcCode128", BARCODE_CODE128},
    {u"bcCode128A", BARCODE_CODE128},
    {u"bcCode128B", BARCODE_CODE128},
    {u"bcCode128C", BARCODE_CODE128},
    {u"bcCodeEAN128", BARCODE_GS1_128},
    {u"bcCodeEAN128A", BARCODE_GS1_128},
    {u"bcCodeEAN128B", BARCODE_GS1_128},
    {u"bcCodeEAN128C", BARCODE_GS1_128},
    {u"bcCodeCodabar", BARCODE_CODABAR},
    {u"bcCodeMSI", BARCODE_MSI_PLESSEY},
    {u"bcCodePlessey", BARCODE_PLESSEY},
    {u"bcCodePostNet", BARCODE_POSTNET},
    {u"bcCodeEAN8", BARCODE_EANX, false, Digits::Ean8},
    {u"bcCodeEAN13", BARCODE_EANX, false, Digits::Ean13},
    {u"bcCodeUPC_A", BARCODE_UPCA, false, Digits::UpcA},
    {u"bcCodeUPC_E0", BARCODE_UPCE},
    {u"bcCodeUPC_E1", BARCODE_UPCE},
    {u"bcCodeUPC_Supp2", BARCODE_EANX},
    {u"bcCodeUPC_Supp5", BARCODE_EANX},
    {u"bcCodeQR", BARCODE_QRCODE, true},
    {u"bcCodeDataMatrix", BARCODE_DATAMATRIX, true},
    {u"bcCodeGS1DataMatrix", BARCODE_DATAMATRIX, true},
    {u"bcCodePDF417", BARCODE_PDF417, true},
    {u"bcCodeAztec", BARCODE_AZTEC, true},
};

const BarType *findType(QStringView name)
{
    for (const BarType &t : kBarTypes) {
        if (name.compare(t.name, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// The digit that completes a GTIN: weights 3, 1, 3, ... from the rightmost digit.
QChar checkDigit(QStringView digits)
{
    int sum = 0;
    for (qsizetype i = 0; i < digits.size(); ++i)
        sum += (digits[digits.size() - 1 - i].unicode() - u'0') * (i % 2 ? 1 : 3);
    return QChar(u'0' + (10 - sum % 10) % 10);
}

bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !text.isEmpty();
}

// The standard layout of EAN-13 (95 modules: guards 101, 6 digits, 01010, 6 digits, 101),
// EAN-8 (67 modules, 4 digits a half) and UPC-A (EAN-13's bars with a leading 0).
void layOutRetailDigits(Digits kind, BarcodeSymbol *symbol)
{
    const QString &digits = symbol->humanText;
    const int half = kind == Digits::Ean8 ? 4 : 6;
    const int expected = 3 + 2 * 7 * half + 5 + 3;
    const int size = kind == Digits::Ean8 ? 8 : kind == Digits::Ean13 ? 13 : 12;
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
    switch (kind) {
    case Digits::Ean13:
        symbol->leftDigit = digits.left(1);
        symbol->digitGroups = {{digits.mid(1, 6), 3, centre}, {digits.mid(7, 6), centre + 5, symbol->width - 3}};
        break;
    case Digits::Ean8:
        symbol->digitGroups = {{digits.left(4), 3, centre}, {digits.mid(4, 4), centre + 5, symbol->width - 3}};
        break;
    case Digits::UpcA: // the number system and check digits' bars reach down as well
        extend(3, 10);
        extend(symbol->width - 10, symbol->width - 3);
        symbol->leftDigit = digits.left(1);
        symbol->rightDigit = digits.right(1);
        symbol->smallOuterDigits = true;
        symbol->digitGroups = {{digits.mid(1, 5), 10, centre}, {digits.mid(6, 5), centre + 5, symbol->width - 10}};
        break;
    case Digits::None:
        break;
    }
}

// What the symbology is given for `text`: retail codes with a wrong check digit get the
// right one when the template asks to calculate it; Codabar gets start and stop
// characters when it has none; plain Code 39 has capitals only.
QString prepareText(const BarType &type, const QString &text, const BarcodeOptions &options)
{
    QString content = text;
    if (type.symbology == BARCODE_CODE39)
        content = content.toUpper();
    if (type.symbology == BARCODE_CODABAR && !content.isEmpty()) {
        auto isGuard = [](QChar c) { return QStringView(u"ABCDabcd").contains(c); };
        if (!isGuard(content.front()) || !isGuard(content.back()))
            content = QLatin1Char('A') + content + QLatin1Char('B');
    }
    const int full = type.digits == Digits::Ean8 ? 8 : type.digits == Digits::Ean13 ? 13 : type.digits == Digits::UpcA ? 12 : 0;
    if (full && options.calcCheckSum && content.size() == full && allDigits(content))
        content = content.left(full - 1) + checkDigit(QStringView(content).left(full - 1));
    return content;
}

struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

bool moduleSet(const zint_symbol &s, int row, int column)
{
    return (s.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

} // namespace

double BarcodeSymbol::totalHeight() const
{
    return rowHeights.empty() ? double(height) : std::accumulate(rowHeights.begin(), rowHeights.end(), 0.0);
}

QStringList barcodeTypes()
{
    QStringList names;
    for (const BarType &t : kBarTypes)
        names << t.name.toString();
    return names;
}

bool encodeBarcode(const QString &barType, const QString &text, BarcodeSymbol *symbol, QString *error,
                   const BarcodeOptions &options)
{
    const BarType *type = findType(barType);
    if (!type) {
        if (error)
            *error = QStringLiteral("the bar type %1 is not supported").arg(barType);
        return false;
    }
    const QString content = prepareText(*type, text, options);
    std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
    if (!s) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    s->symbology = type->symbology;
    s->input_mode = UNICODE_MODE;
    const bool gs1 = type->symbology == BARCODE_GS1_128 || barType.compare(u"bcCodeGS1DataMatrix", Qt::CaseInsensitive) == 0;
    if (gs1) {
        // Application identifiers in brackets, "[01]0950..." or "(01)0950...".
        s->input_mode = GS1_MODE | (content.startsWith(u'(') ? GS1PARENS_MODE : 0);
    }
    if (options.calcCheckSum) {
        switch (type->symbology) {
        case BARCODE_CODE39:
        case BARCODE_EXCODE39:
        case BARCODE_C25INTER:
        case BARCODE_C25IND:
        case BARCODE_C25STANDARD:
        case BARCODE_CODABAR:
            s->option_2 = 1;
            break;
        case BARCODE_MSI_PLESSEY:
            s->option_2 = 1; // modulo 10
            break;
        default:
            break;
        }
    }
    if (type->symbology == BARCODE_QRCODE && options.errorLevel >= 1 && options.errorLevel <= 4)
        s->option_1 = options.errorLevel;
    const QByteArray bytes = content.toUtf8();
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
    if (rc >= ZINT_ERROR || s->width <= 0 || s->rows <= 0) {
        if (error) {
            const QString why = QString::fromUtf8(s->errtxt).section(QLatin1Char(':'), 1).trimmed();
            *error = QStringLiteral("\"%1\" cannot be encoded as %2%3").arg(text, barType, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        }
        return false;
    }
    const int quiet = type->matrix ? std::clamp(options.quietZone, 0, 100) : 0;
    symbol->matrix = type->matrix;
    symbol->width = s->width + 2 * quiet;
    symbol->height = s->rows + 2 * quiet;
    symbol->modules.assign(size_t(symbol->width) * size_t(symbol->height), false);
    for (int y = 0; y < s->rows; ++y) {
        for (int x = 0; x < s->width; ++x)
            symbol->modules[size_t(y + quiet) * size_t(symbol->width) + size_t(x + quiet)] = moduleSet(*s, y, x);
    }
    // Rows of other heights than one module: PDF417's, and the two of PostNet.
    bool uneven = false;
    std::vector<double> heights(size_t(symbol->height), 1.0);
    for (int y = 0; y < s->rows; ++y) {
        double h = s->row_height[y];
        if (h <= 0) // rows the encoder leaves to share the symbol's height
            h = s->height > 0 ? double(s->height) / s->rows : 1.0;
        heights[size_t(y + quiet)] = h;
        uneven = uneven || std::abs(h - 1.0) > 1e-6;
    }
    if (uneven && (type->matrix || s->rows > 1))
        symbol->rowHeights = std::move(heights);
    symbol->humanText.clear();
    if (!type->matrix && type->symbology != BARCODE_POSTNET) {
        symbol->humanText = QString::fromUtf8(reinterpret_cast<const char *>(s->text));
        if (type->symbology == BARCODE_CODE39 || type->symbology == BARCODE_EXCODE39) {
            // The start and stop characters are not printed; extended Code 39 shows the text.
            symbol->humanText = type->symbology == BARCODE_EXCODE39 ? content : symbol->humanText.mid(1).chopped(1);
        } else if (symbol->humanText.isEmpty()) {
            symbol->humanText = content;
        }
        if (type->digits != Digits::None)
            layOutRetailDigits(type->digits, symbol);
    }
    return true;
}

} // namespace kovra::engine
