// Barcode symbols for report objects: the modules of the linear codes (Code 128 and
// GS1-128, EAN, UPC, Code 39, Code 93, the 2 of 5 family, ITF-14, Codabar, MSI, Plessey,
// PostNet) and of the matrix codes (QR, Data Matrix and GS1 Data Matrix, PDF417, Aztec),
// encoded by libzint.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kovra::engine {

// Digits printed under the bars of modules [from, to).
struct BarcodeDigits {
    QString text;
    int from = 0;
    int to = 0;
};

struct BarcodeSymbol {
    int width = 0;  // modules across
    int height = 0; // rows (1 for linear codes)
    std::vector<bool> modules; // row by row, true for dark
    // The height of each row in modules (PDF417's rows are taller than wide; PostNet's
    // tall bars fill both of its rows, its short bars the lower one). Empty: every row is
    // one module high.
    std::vector<double> rowHeights;
    QString humanText;         // the text printed under a linear code
    bool matrix = false;

    // EAN-13, EAN-8 and UPC-A print their digits in groups between the guard bars, and
    // the guards (with UPC-A's first and last symbol characters) reach down into the
    // digits' line. EAN-13 prints its leading digit left of the bars, UPC-A its first
    // and last digit on either side, smaller. Empty for other codes.
    std::vector<bool> longBars; // one a module: true where a bar reaches down
    std::vector<BarcodeDigits> digitGroups;
    QString leftDigit;
    QString rightDigit;
    bool smallOuterDigits = false;

    bool dark(int x, int y) const { return modules[size_t(y) * size_t(width) + size_t(x)]; }
    double rowHeight(int y) const { return rowHeights.empty() ? 1.0 : rowHeights[size_t(y)]; }
    double totalHeight() const;
    bool groupedDigits() const { return !digitGroups.empty(); }
};

struct BarcodeOptions {
    // Codes whose check character is optional (Code 39, Code 93's second one is not
    // optional, the 2 of 5 codes, Codabar, MSI) get one. EAN and UPC always carry theirs:
    // with it on, a wrong check digit given is replaced by the right one; with it off, it
    // is an error.
    bool calcCheckSum = false;
    // QR: the error correction level, 1 (L) to 4 (H); 0: the encoder's choice.
    int errorLevel = 0;
    // Matrix codes: modules of light margin on each side.
    int quietZone = 0;
};

// Encodes `text` as the template's bar type ("bcCode128", "bcCodeEAN13", "bcCode39",
// "bcCodeQR", ...). False with the reason when the type is unknown or the text cannot be
// encoded in it.
bool encodeBarcode(const QString &barType, const QString &text, BarcodeSymbol *symbol, QString *error,
                   const BarcodeOptions &options = {});
// Every bar type encodeBarcode knows, as templates write them.
QStringList barcodeTypes();

} // namespace kovra::engine
