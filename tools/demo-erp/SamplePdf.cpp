/*
 * Builds a one-page PDF in memory. Five objects are numbered 1 to 5 in list order: catalog, page
 * tree, page, content stream and font. Each object's byte offset is recorded just before it is
 * appended. The cross-reference table then gives object i+1 that offset padded to ten digits, and
 * the trailer's startxref points at the table's own offset.
 */
#include "SamplePdf.h"

#include <QList>

namespace kovra::demo {

QByteArray SamplePdf()
{
    const QByteArray content =
        "BT /F1 18 Tf 72 770 Td (Kovra ERP demo download) Tj ET\n"
        "BT /F1 11 Tf 72 745 Td (This file was served by the demo ERP server.) Tj ET\n";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
            + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n";
    // Entry 0 is the free-list head that every cross-reference table starts with, so the table and
    // /Size count objects.size() + 1 = 6 entries.
    pdf += "0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace kovra::demo
