// Prepared reports for the export and report window tests: the demo ERP's Chinese
// invoice with as many item rows as a test needs, and reading outputs back.
#pragma once

#include "DisplayList.h"
#include "ReportData.h"
#include "ReportJob.h"
#include "Template.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kovra::test {

// The invoice's report data with `rows` item rows (the demo's four repeated, each name
// numbered from the fifth row on: "无线鼠标 5"); rows <= 4 keeps the demo's own rows.
QString invoiceJson(int rows = 4);
QByteArray invoiceTemplateText();
// Image fields resolved from the demo's image folder.
std::unique_ptr<ImageResolver> demoImages();

// The invoice prepared with `rows` item rows.
engine::PreparedReport prepareInvoice(int rows = 4);
// A report job for the invoice, as the local service hands it over.
std::shared_ptr<ReportJob> invoiceJob(ReportMode mode, bool silent, int rows = 4);

// A job for the engine's Latin stock list fixture (tests/fixtures/engine/list-header-
// footer-summary.fr3): `rows` rows "Item 1" ..., the warehouse (printed in every page
// header) named `warehouse`. Its fonts read back from printed PDFs letter for letter.
std::shared_ptr<ReportJob> stockListJob(ReportMode mode, bool silent, int rows, const QString &warehouse);

// A demo template (tools/demo-erp/templates/ID.fr3) prepared with its own data (ID.data.json):
// "4001" is the stock list (300 rows in groups with subtotals, six pages), "1001" the
// invoice.
engine::PreparedReport prepareDemo(const QString &id);

// "Pages" and "Page size" of pdfinfo: page count and the first page's size in points.
struct PdfInfo {
    int pages = 0;
    double width = 0;
    double height = 0;
};
PdfInfo pdfInfo(const QString &path);

// Rows of a CSV file (RFC 4180 quoting, the given separator, a leading byte order mark
// skipped).
std::vector<QStringList> readCsv(const QByteArray &bytes, QChar separator);

// One member of a ZIP archive, inflated; empty when missing.
QByteArray zipMember(const QByteArray &archive, const QString &name);

} // namespace kovra::test
