
TEST(CrossTab, TableWiderThanItsBandIsCutWithAWarning)
{
    std::vector<QStringList> rows;
    for (int m = 1; m <= 40; ++m)
        rows.push_back({QStringLiteral("North"), QStringLiteral("Month%1").arg(m, 2, 10, QLatin1Char('0')), QStringLiteral("1")});
    const Rendered r = renderFixture(QStringLiteral("cross-tab-sales-by-region.fr3"), salesJson(rows));
    EXPECT_TRUE(diagnosticsText(r.report).contains(QStringLiteral("wider than its band"))) << qPrintable(diagnosticsText(r.report));
    // The first months print, inside the page; the last ones and the total column do not.
    ASSERT_TRUE(r.pdf.first(QStringLiteral("Month01")));
    EXPECT_FALSE(r.pdf.first(QStringLiteral("Month40")));
    EXPECT_FALSE(r.pdf.first(QStringLiteral("Year")));
    for (const PdfWord &w : r.pdf.words)
        EXPECT_LT(w.xMax, r.pdf.pages[0].width) << qPrintable(w.text);
}
