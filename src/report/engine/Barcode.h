// Barcode symbols for report objects: the modules of Code 128, EAN-13/EAN-8, UPC-A,
// Code 39, Code 93, ITF and Codabar (one row) and of QR, Data Matrix, PDF417 and Aztec
// (a matrix), encoded by ZXing-C++.
#pragma once

#include <QString>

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
    bool groupedDigits() const { return !digitGroups.empty(); }
};

// Encodes `text` as the template's bar type ("bcCode128", "bcCodeEAN13", "bcCode39",
// "bcCodeQR", ...). False with the reason when the type is unknown or the text cannot be
// encoded in it.
bool encodeBarcode(const QString &barType, const QString &text, BarcodeSymbol *symbol, QString *error);

} // namespace kovra::engine
