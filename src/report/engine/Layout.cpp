// The page flow of the band layout: which band prints when, page and column breaks,
// reprinted headers, groups, master/detail iteration and totals; and the two passes of
// reports that show the page count.
#include "LayoutRun.h"

#include "ReportDataSet.h"

#include <cmath>

namespace kovra::engine {

using namespace layout;

namespace {
constexpr double kEpsilon = 0.01;
constexpr double kUnlimited = std::numeric_limits<double>::max() / 4;
} // namespace

namespace layout {

Run::Run(CReport &report, PreparedReport &out, const PrepareOptions &options, PageSink *sink, bool collect, int pass,
         int passes, int totalPages, const QDateTime &now)
    : m_report(report), m_out(out), m_options(options), m_sink(sink), m_collect(collect),
      m_countOnly(!sink && !collect), m_pass(pass),
      m_passes(passes), m_totalPages(totalPages), m_now(now), m_measurer(out.styles)
{
    for (auto it = options.variables.constBegin(); it != options.variables.constEnd(); ++it)
        m_hostVariables.insert(it.key().toUpper(), it.value());
    // The dialogs' answers came after the host's values.
    if (options.dialogs) {
        for (auto it = options.dialogs->variables.constBegin(); it != options.dialogs->variables.constEnd(); ++it)
            m_hostVariables.insert(it.key(), it.value());
    }
}

void Run::problem(Severity severity, const QString &where, const QString &expression, const QString &message)
{
    // Only the last pass reports, and each problem once: a bad expression in a data band
    // would otherwise repeat for every row.
    if (m_pass != m_passes)
        return;
    // One report per object and expression: the values differ from row to row, the fault not.
    const QString key = where + QChar(1) + expression + QChar(1) + (expression.isEmpty() ? message : QString());
    if (m_reported.contains(key))
        return;
    m_reported.insert(key);
    m_out.diagnostics.push_back({severity, where, expression, message});
}

bool Run::shouldStop()
{
    if (m_stop)
        return true;
    if (m_options.cancel && m_options.cancel->load(std::memory_order_relaxed)) {
        m_cancelled = true;
        m_stop = true;
    }
    return m_stop;
}

bool Run::execute()
{
    for (auto &acc : m_report.accumulators)
        acc->reset();
    for (auto &page : m_report.pages) {
        for (auto &band : page->bands) {
            for (CObject &o : band->objects) {
                o.style = m_out.styles.textStyle(o.textStyle);
                o.highlightStyleIndex = o.highlight ? m_out.styles.textStyle(o.highlightStyle) : -1;
                o.lastText.clear();
                o.valueStyle = -1; // an index into this run's style table
            }
        }
    }
    // The script's main block runs before the first page.
    if (m_report.script) {
        m_script = std::make_unique<ScriptBridge>(*this, *m_report.script,
                                                  m_options.dialogs ? m_options.dialogs->pages : m_report.dialogPages,
                                                  m_options.scriptStatementLimit, m_options.scriptReportStatementLimit);
        // The dialogs ran after the main block: what they set wins over what it set.
        if (m_options.dialogs) {
            m_script->setGlobals(m_options.dialogs->globals);
            for (auto it = m_options.dialogs->variables.constBegin(); it != m_options.dialogs->variables.constEnd(); ++it)
                m_hostVariables.insert(it.key(), it.value());
        }
    }
    // Pages that subreports print are not pages of their own.
    std::vector<CPage *> pages;
    for (auto &page : m_report.pages) {
        if (!page->subreportOnly)
            pages.push_back(page.get());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        if (shouldStop())
            break;
        CPage &page = *pages[i];
        if (page.resetPageNumbers && m_pageNo > m_sectionStart) {
            m_sectionPages.push_back(m_pageNo - m_sectionStart);
            m_sectionStart = m_pageNo;
        }
        runPage(page, i + 1 < pages.size() ? pages[i + 1] : nullptr);
    }
    // The last sheet, kept open for a page that did not start on it.
    releaseSheet();
    m_sectionPages.push_back(m_pageNo - m_sectionStart);
    return !m_stop;
}

namespace {

// The current record of a dataset seen as a dataset of that one row. While a page prints
// for a record of its dataset, the page's bands bound to the same dataset read it through
// this view: they print that record, and never move the page's cursor.
class RecordView final : public ReportDataSet
{
public:
    explicit RecordView(ReportDataSet &dataset) : m_dataset(dataset) {}

    QString name() const override { return m_dataset.name(); }
    QStringList fieldNames() const override { return m_dataset.fieldNames(); }
    bool enabled() const override { return m_dataset.enabled(); }
    bool hasCursor() const override { return m_dataset.hasCursor(); }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    void prior() override { --m_row; }
    bool eof() const override { return m_row != 0; }
    int rowCount() const override { return 1; }
    QVariant value(const QString &fieldName) override { return m_dataset.value(fieldName); }

private:
    ReportDataSet &m_dataset;
    int m_row = 0;
};

} // namespace

void Run::runPage(CPage &page, const CPage *next)
{
    m_page = &page;
    ReportDataSet *ds = page.dataset;
    const int records = ds && ds->enabled() ? ds->rowCount() : 0;
    if (records <= 0) {
        // A page without a dataset prints once. So does a page whose dataset has no rows
        // (or is unknown, or disabled): its fixed parts (titles, headers, captions, totals
        // of nothing) still show, as they do in a report whose data bands find no rows,
        // so an empty selection gives a page with empty fields rather than no document.
        m_holdLast = next && canContinue(page, *next);
        runPageBody(page);
        return;
    }
    // The page prints once per record of its dataset, with that record current: the
    // cursor is put on it before the page starts, and the page's bands bound to the same
    // dataset print that record alone. The number of pages follows the rows counted
    // here, whatever the bands and the script do to the cursor.
    RecordView record(*ds);
    struct Rebind {
        std::vector<CBand *> bands;
        ReportDataSet *original;
        ~Rebind()
        {
            for (CBand *band : bands)
                band->dataset = original;
        }
    } rebind{{}, ds};
    for (auto &band : page.bands) {
        if (band->dataset == ds) {
            rebind.bands.push_back(band.get());
            band->dataset = &record;
        }
    }
    for (int row = 0; row < records && !shouldStop(); ++row) {
        // With ResetPageNumbers each record's pages are numbered on their own (one
        // statement per customer, each "Page 1 of n").
        if (row > 0 && page.resetPageNumbers && m_pageNo > m_sectionStart) {
            m_sectionPages.push_back(m_pageNo - m_sectionStart);
            m_sectionStart = m_pageNo;
        }
        ds->first();
        for (int i = 0; i < row; ++i)
            ds->next();
        // Each record's run of a page that prints on the previous page starts below the
        // previous record's.
        m_holdLast = row + 1 < records ? canContinue(page, page) : next && canContinue(page, *next);
        runPageBody(page);
    }
}

void Run::runPageBody(CPage &page)
{
    ScriptPageScope script(m_script.get(), page);
    m_pageInPage = 0;
    m_reprint.clear();
    m_outlineScopes.clear();
    startPage(true);
    for (CBand *master : page.masters) {
        if (shouldStop())
            break;
        printDataBand(*master);
    }
    if (page.summary && page.summary->visible && !m_stop)
        printBand(*page.summary, 0, nullptr);
    if (m_pageOpen && !m_stop)
        finishPage(true);
    m_pageOpen = false;
}

double Run::columnOffset() const
{
    if (m_page->columns > 1 && size_t(m_column) < m_page->columnPositions.size())
        return m_page->columnPositions[size_t(m_column)] * kPixelsPerMm;
    return 0;
}

double Run::areaLeft() const
{
    return m_page->leftMargin * kPixelsPerMm;
}

void Run::startPage(bool firstOfPage)
{
    CPage &p = *m_page;
    if (m_sheetHeld) {
        if (firstOfPage && continueSheet())
            return;
        releaseSheet();
        if (m_stop)
            return;
    }
    if (const int limit = std::max(1, m_options.maxPages); m_pageNo >= limit) {
        // A template that keeps making pages (a script calling Engine.NewPage in a loop)
        // ends here, not when the disk is full.
        m_pageLimitReached = true;
        m_stop = true;
        if (m_pass == m_passes) {
            m_out.diagnostics.push_back({Severity::Error, QString(), QString(),
                                         QStringLiteral("the report stopped at its page limit of %1 pages: the "
                                                        "template makes more pages than that, or pages without end")
                                             .arg(limit)});
        }
        return;
    }
    ++m_pageNo;
    ++m_pageInPage;
    m_current = PreparedPage();
    m_current.paperMm = p.paperMm;
    m_current.sizePx = p.paperMm * kPixelsPerMm;
    m_current.landscape = p.paperMm.width() > p.paperMm.height();
    m_current.marginsMm[0] = p.leftMargin;
    m_current.marginsMm[1] = p.topMargin;
    m_current.marginsMm[2] = p.rightMargin;
    m_current.marginsMm[3] = p.bottomMargin;
    m_pageOpen = true;
    m_continued = false;
    m_column = 0;
    m_columnsBottom = 0;
    m_labelBand = nullptr;
    m_labelColumn = 0;

    const double top = p.topMargin * kPixelsPerMm;
    m_y = top;
    if (p.endlessHeight) {
        m_yBottom = kUnlimited;
    } else {
        double reserved = 0;
        if (p.pageFooter && p.pageFooter->visible && (m_pageInPage > 1 || p.pageFooter->printOnFirstPage))
            reserved += p.pageFooter->height;
        if (p.columnFooter && p.columnFooter->visible)
            reserved += p.columnFooter->height;
        m_yBottom = m_current.sizePx.height() - p.bottomMargin * kPixelsPerMm - reserved;
    }
    for (Accumulator *a : p.pageResets)
        a->reset();

    // Objects outside the bands sit at their place on every page, behind the bands; those
    // that show the page as it ends are evaluated when it is finished (finishPage).
    if (p.pageObjects) {
        ScriptBandScope script(m_script.get(), *p.pageObjects);
        BandInstance inst = evaluateBand(*p.pageObjects, p.pageObjectsAtEnd ? Part::PageStart : Part::All,
                                         &m_pageObjectItems);
        put(inst, areaLeft(), top);
    }
    if (firstOfPage && p.title && p.title->visible)
        printFixed(*p.title, areaLeft() + p.title->left, m_y);
    if (p.pageHeader && p.pageHeader->visible && (m_pageInPage > 1 || p.pageHeader->printOnFirstPage))
        printFixed(*p.pageHeader, areaLeft() + p.pageHeader->left, m_y);
    m_columnTop = m_y;
    if (p.columnHeader && p.columnHeader->visible)
        printFixed(*p.columnHeader, areaLeft() + columnOffset() + p.columnHeader->left, m_y);
    if (!firstOfPage)
        reprintHeaders();
    m_dataTop = m_y;
}

bool Run::canContinue(const CPage &from, const CPage &to) const
{
    // A page that numbers its sheets from 1 starts a sheet of its own; a receipt's sheet
    // ends with its content; a sheet of another size cannot take the page.
    return to.printOnPreviousPage && !to.resetPageNumbers && !from.endlessHeight && !to.endlessHeight
        && std::abs(from.paperMm.width() - to.paperMm.width()) < 0.01
        && std::abs(from.paperMm.height() - to.paperMm.height()) < 0.01;
}

bool Run::continueSheet()
{
    CPage &p = *m_page;
    if (!m_heldPage || !canContinue(*m_heldPage, p))
        return false;
    double bottom = m_heldBottom;
    if (p.columnFooter && p.columnFooter->visible)
        bottom -= p.columnFooter->height;
    // The page starts on the held sheet when its first bands fit there; its data bands
    // then move on to a sheet of the page's own by the usual rules.
    double need = 0;
    if (p.title && p.title->visible)
        need += measureBand(*p.title);
    if (p.columnHeader && p.columnHeader->visible)
        need += measureBand(*p.columnHeader);
    if (m_heldY + need > bottom + kEpsilon)
        return false;
    m_sheetHeld = false;
    m_continued = true;
    m_pageOpen = true;
    ++m_pageInPage;
    m_column = 0;
    m_columnsBottom = 0;
    m_labelBand = nullptr;
    m_labelColumn = 0;
    m_y = m_heldY;
    m_yBottom = bottom;
    for (Accumulator *a : p.pageResets)
        a->reset();
    // The sheet keeps the page header of the page that started it.
    if (p.title && p.title->visible)
        printFixed(*p.title, areaLeft() + p.title->left, m_y);
    m_columnTop = m_y;
    if (p.columnHeader && p.columnHeader->visible)
        printFixed(*p.columnHeader, areaLeft() + columnOffset() + p.columnHeader->left, m_y);
    // Not a fresh area: a band that does not fit below the previous page's moves on.
    m_dataTop = std::min(m_heldDataTop, m_y);
    return true;
}

void Run::releaseSheet()
{
    if (!m_sheetHeld)
        return;
    m_sheetHeld = false;
    emitSheet();
}

void Run::printFixed(CBand &band, double x, double y)
{
    ScriptBandScope script(m_script.get(), band);
    BandInstance inst = evaluateBand(band);
    addOutline(band, y);
    put(inst, x, y);
    m_y = y + inst.height;
}

void Run::reprintHeaders()
{
    if (m_inReprint)
        return;
    m_inReprint = true;
    const std::vector<CBand *> headers = m_reprint;
    for (CBand *h : headers) {
        if (h->visible)
            printFixed(*h, areaLeft() + columnOffset() + m_reprintLeft.value(h) + h->left, m_y);
    }
    m_inReprint = false;
}

void Run::finishPage(bool last)
{
    CPage &p = *m_page;
    if (p.columnFooter && p.columnFooter->visible)
        printFixed(*p.columnFooter, areaLeft() + columnOffset() + p.columnFooter->left, m_y);
    double bottom = m_y;
    double footerTop = m_current.sizePx.height() - p.bottomMargin * kPixelsPerMm;
    // What prints with the sheet (objects outside bands, page footer, overlay) belongs to
    // the page that started it; what is evaluated here shows the page as it ends: its
    // totals, its last row's Line#.
    if (!m_continued) {
        const int line = m_line;
        m_line = m_pageLine;
        if (p.pageObjects && p.pageObjectsAtEnd) {
            ScriptBandScope script(m_script.get(), *p.pageObjects);
            std::vector<int> counts;
            BandInstance inst = evaluateBand(*p.pageObjects, Part::PageEnd, &counts);
            putPageEndObjects(inst, counts, areaLeft(), p.topMargin * kPixelsPerMm);
        }
        if (p.pageFooter && p.pageFooter->visible && (m_pageInPage > 1 || p.pageFooter->printOnFirstPage)
            && (!last || p.pageFooter->printOnLastPage)) {
            ScriptBandScope script(m_script.get(), *p.pageFooter);
            BandInstance inst = evaluateBand(*p.pageFooter);
            const double y = p.endlessHeight ? m_y : footerTop - inst.height;
            put(inst, areaLeft() + p.pageFooter->left, y);
            bottom = y + inst.height;
            footerTop = y;
        }
        if (p.overlay && p.overlay->visible) {
            ScriptBandScope script(m_script.get(), *p.overlay);
            BandInstance inst = evaluateBand(*p.overlay);
            put(inst, areaLeft() + p.overlay->left, p.topMargin * kPixelsPerMm);
        }
        m_line = line;
    }
    if (p.endlessHeight) {
        // One page as long as its content: a receipt.
        const double height = bottom + p.bottomMargin * kPixelsPerMm;
        m_current.sizePx.setHeight(height);
        m_current.paperMm.setHeight(height / kPixelsPerMm);
        m_current.landscape = m_current.paperMm.width() > m_current.paperMm.height();
    }
    m_pageOpen = false;
    if (last && m_holdLast && !m_stop) {
        // The next page starts on this sheet, below the lowest band of every column.
        m_heldY = std::max(m_y, m_columnsBottom);
        if (!m_continued) {
            m_heldBottom = footerTop;
            m_heldDataTop = m_dataTop;
            m_heldPage = &p;
        }
        m_continued = false;
        m_sheetHeld = true;
        return;
    }
    m_continued = false;
    emitSheet();
}

void Run::emitSheet()
{
    if (m_sink) {
        if (!m_sink->addPage(std::move(m_current), m_out.styles))
            m_stop = true;
    } else if (m_collect) {
        m_out.pages.push_back(std::move(m_current));
    }
    m_current = PreparedPage();
    if (m_options.progress) {
        PrepareProgress progress;
        progress.pass = m_pass;
        progress.passes = m_passes;
        progress.pages = m_pageNo;
        progress.rows = m_rows;
        if (!m_options.progress(progress)) {
            m_cancelled = true;
            m_stop = true;
        }
    }
    shouldStop();
}

void Run::advance()
{
    m_labelBand = nullptr;
    m_labelColumn = 0;
    CPage &p = *m_page;
    if (p.columns > 1 && m_column + 1 < p.columns) {
        // Next column of a multi-column page.
        if (p.columnFooter && p.columnFooter->visible)
            printFixed(*p.columnFooter, areaLeft() + columnOffset() + p.columnFooter->left, m_y);
        m_columnsBottom = std::max(m_columnsBottom, m_y);
        ++m_column;
        m_y = m_columnTop;
        if (p.columnHeader && p.columnHeader->visible)
            printFixed(*p.columnHeader, areaLeft() + columnOffset() + p.columnHeader->left, m_y);
        reprintHeaders();
        m_dataTop = m_y;
        return;
    }
    finishPage(false);
    if (!m_stop)
        startPage(false);
}

bool Run::detailsEmpty(const CBand &band) const
{
    if (band.details.empty())
        return false;
    for (const CBand *d : band.details) {
        if (d->dataset) {
            if (d->dataset->enabled() && d->dataset->rowCount() > 0)
                return false;
        } else if (d->rowCount > 0) {
            return false;
        }
    }
    return true;
}

double Run::keepHeight(const CBand &band) const
{
    double h = 0;
    for (const CBand *c = band.child; c; c = c->child) {
        if (c->visible)
            h += c->height;
    }
    return h;
}

double Run::measureBand(CBand &band)
{
    const bool saved = m_measuring;
    m_measuring = true;
    const double h = evaluateBand(band).height;
    m_measuring = saved;
    return h;
}

double Run::measureChildren(CBand &band)
{
    double h = 0;
    for (CBand *c = band.child; c; c = c->child) {
        if (c->visible)
            h += measureBand(*c);
    }
    return h;
}

double Run::measureRow(CBand &band)
{
    return measureBand(band) + measureChildren(band) + measureDetails(band);
}

double Run::measureDetails(CBand &band)
{
    double h = 0;
    for (CBand *d : band.details) {
        if (d->visible)
            h += measureOutput(*d, -1, 0, kUnlimited);
    }
    return h;
}

double Run::measureOutput(CBand &band, int group, int remaining, double limit)
{
    ReportDataSet *ds = band.dataset;
    if (ds && !ds->enabled())
        return 0;
    const bool saved = m_measuring;
    m_measuring = true;
    const bool whole = group < 0;
    const bool moves = ds && ds->hasCursor();
    if (whole) {
        if (ds)
            ds->first();
        remaining = ds ? (moves ? ds->rowCount() : 1) : band.rowCount;
    }
    const size_t n = band.groups.size();
    const size_t outer = whole ? 0 : size_t(group);
    auto full = [&](CBand &b) { return measureBand(b) + measureChildren(b); };
    auto headers = [&](size_t from) {
        double f = 0;
        for (size_t g = from; g < n; ++g) {
            if (band.groups[g]->visible)
                f += full(*band.groups[g]);
        }
        return f;
    };
    // Footers show the group's last row: the cursor steps back to it when it is past.
    auto footers = [&](size_t from, bool past, bool withFooter) {
        if (past && moves)
            ds->prior();
        double f = 0;
        for (size_t g = n; g-- > from;) {
            CBand *footer = band.groups[g]->groupFooter;
            if (footer && footer->visible)
                f += full(*footer);
        }
        if (withFooter && band.footer && band.footer->visible)
            f += full(*band.footer);
        if (past && moves)
            ds->next();
        return f;
    };
    double h = 0;
    std::vector<QVariant> first;
    std::vector<QVariant> previous;
    bool any = false;
    bool past = false;
    int moved = 0;
    for (int k = 0; k < remaining && h <= limit; ++k) {
        if (k > 0 && moves) {
            ds->next();
            ++moved;
            if (ds->eof()) {
                past = true;
                break;
            }
        }
        if (!rowPrints(band))
            continue;
        std::vector<QVariant> values = groupValues(band);
        if (!any) {
            first = values;
            if (whole && band.header && band.header->visible)
                h += full(*band.header);
            h += headers(outer);
        } else {
            if (!whole && firstChange(values, first, 0, outer + 1) <= outer) {
                past = true; // the next group's first row
                break;
            }
            const size_t changed = firstChange(values, previous, whole ? 0 : outer + 1, n);
            if (changed < n)
                h += footers(changed, true, false) + headers(changed);
        }
        previous = std::move(values);
        any = true;
        h += measureRow(band);
    }
    if (any && h <= limit)
        h += footers(outer, past, whole);
    if (!whole) {
        for (; moved > 0; --moved)
            ds->prior();
    }
    m_measuring = saved;
    return h;
}

bool Run::rowPrints(CBand &band)
{
    if (band.filter) {
        bool pass = false;
        const QVariant v = evaluate(*band.filter, band.path);
        try {
            pass = toBool(v);
        } catch (const ValueError &e) {
            problem(Severity::Error, band.path, band.filter->text(), e.message());
        }
        if (!pass)
            return false;
    }
    return band.printIfDetailEmpty || !detailsEmpty(band);
}

bool Run::isLastRow(CBand &band, int row, int fixedRows)
{
    ReportDataSet *ds = band.dataset;
    if (!ds)
        return row + 1 >= fixedRows;
    if (!ds->hasCursor())
        return true;
    const bool saved = m_measuring;
    m_measuring = true;
    bool more = false;
    int moved = 0;
    for (int k = row + 1; k < ds->rowCount() && !more; ++k) {
        ds->next();
        ++moved;
        if (ds->eof())
            break;
        more = rowPrints(band);
    }
    for (; moved > 0; --moved)
        ds->prior();
    m_measuring = saved;
    return !more;
}

std::vector<QVariant> Run::groupValues(CBand &band)
{
    std::vector<QVariant> values(band.groups.size());
    for (size_t g = 0; g < band.groups.size(); ++g) {
        if (band.groups[g]->condition)
            values[g] = evaluate(*band.groups[g]->condition, band.groups[g]->path);
    }
    return values;
}

size_t Run::firstChange(const std::vector<QVariant> &a, const std::vector<QVariant> &b, size_t from, size_t end)
{
    for (size_t g = from; g < end && g < a.size() && g < b.size(); ++g) {
        bool differ = false;
        try {
            differ = a[g].isValid() != b[g].isValid() || (a[g].isValid() && compareValues(a[g], b[g]) != 0);
        } catch (const ValueError &) {
            differ = true;
        }
        if (differ)
            return g;
    }
    return end;
}

void Run::keepGroupTogether(CBand &band, size_t changed, bool withHeader, int remaining)
{
    if (m_page->endlessHeight || freshArea())
        return;
    // The outermost group opening here that keeps together; none when a group opening
    // before it starts a page of its own (what opens inside follows that header).
    size_t keep = band.groups.size();
    for (size_t g = changed; g < band.groups.size() && keep == band.groups.size(); ++g) {
        const CBand &h = *band.groups[g];
        if (!h.visible)
            continue;
        if (h.startNewPage)
            return;
        if (h.keepTogether)
            keep = g;
    }
    if (keep == band.groups.size())
        return;
    // The headers that open before the group go with it: they would be left alone here.
    double before = withHeader ? measureBand(*band.header) + measureChildren(*band.header) : 0;
    for (size_t g = changed; g < keep; ++g) {
        if (band.groups[g]->visible)
            before += measureBand(*band.groups[g]) + measureChildren(*band.groups[g]);
    }
    // The group goes to the next page when it does not fit below; one longer than a page
    // starts there and breaks as any other. Groups inside it that open with it follow
    // their headers.
    const double room = m_yBottom - m_y;
    if (before + measureOutput(band, int(keep), remaining, room - before) > room + kEpsilon)
        advance();
}

void Run::printDataBand(CBand &band)
{
    if (shouldStop())
        return;
    for (Accumulator *a : band.bandResets)
        a->reset();
    const int savedLine = m_line;
    m_line = 0;

    ReportDataSet *ds = band.dataset;
    const bool dsUsable = ds && ds->enabled();
    if (ds && !dsUsable) {
        m_line = savedLine;
        return;
    }
    const int fixedRows = ds ? 0 : band.rowCount;
    const size_t groupCount = band.groups.size();
    std::vector<QVariant> lastValues(groupCount);
    bool anyRow = false;

    if (ds)
        ds->first();
    for (int i = 0;; ++i) {
        // A dataset read past its end by another band never says eof again: count as well.
        if (ds ? (ds->eof() || (ds->hasCursor() && i >= ds->rowCount())) : i >= fixedRows)
            break;
        if (shouldStop())
            break;
        auto nextRow = [&]() {
            if (ds)
                ds->next();
        };
        if (!rowPrints(band)) {
            nextRow();
            continue;
        }

        // Groups: the first condition whose value changed closes the groups inside it.
        std::vector<QVariant> values = groupValues(band);
        size_t changed = groupCount;
        if (!anyRow) {
            changed = 0;
        } else {
            changed = firstChange(values, lastValues, 0, groupCount);
            if (changed < groupCount) {
                // Footers show the group's last row.
                if (ds)
                    ds->prior();
                for (size_t g = groupCount; g-- > changed;)
                    closeGroup(band, g);
                if (ds)
                    ds->next();
            }
        }
        const bool header = !anyRow && band.header && band.header->visible;
        if (changed < groupCount) {
            const int remaining = ds ? (ds->hasCursor() ? ds->rowCount() - i : 1) : fixedRows - i;
            keepGroupTogether(band, changed, header, remaining);
        }
        // A header is not left alone at the bottom of a page: it keeps room for the group
        // headers that open below it and for the row (as it prints, when it stretches).
        double follow = 0;
        if (header || changed < groupCount) {
            follow = (band.stretched ? measureBand(band) : band.height) + keepHeight(band);
            for (size_t g = changed; g < groupCount; ++g) {
                if (band.groups[g]->visible)
                    follow += band.groups[g]->height;
            }
        }
        if (header) {
            printBand(*band.header, follow, nullptr);
            if (band.header->reprintOnNewPage) {
                m_reprint.push_back(band.header);
                m_reprintLeft.insert(band.header, m_flowLeft);
            }
        }
        anyRow = true;
        for (size_t g = changed; g < groupCount; ++g) {
            if (band.groups[g]->visible)
                follow -= band.groups[g]->height;
            openGroup(band, g, follow);
        }
        lastValues = std::move(values);

        ++m_line;
        const bool lastRow = band.keepFooter && band.footer && band.footer->visible && isLastRow(band, i, fixedRows);
        // The row's detail rows nest under its outline entry.
        openOutlineScope(band, printRow(band, lastRow));
        for (CBand *detail : band.details) {
            if (m_stop)
                break;
            printDataBand(*detail);
        }
        closeOutlineScope(band);
        nextRow();
    }
    if (anyRow && !m_stop) {
        const bool stepBack = ds && ds->hasCursor() && ds->rowCount() > 0;
        if (stepBack)
            ds->prior();
        for (size_t g = groupCount; g-- > 0;)
            closeGroup(band, g);
        if (band.footer && band.footer->visible)
            printBand(*band.footer, 0, nullptr);
        if (stepBack)
            ds->next();
    }
    if (band.header)
        std::erase(m_reprint, band.header);
    m_line = savedLine;
}

void Run::openGroup(CBand &band, size_t index, double reserve)
{
    CBand &g = *band.groups[index];
    for (Accumulator *a : g.groupResets)
        a->reset();
    if (!g.visible)
        return;
    if (g.startNewPage && !freshArea() && !m_page->endlessHeight)
        advance();
    m_lastOutline = -1;
    openOutlineScope(g, printBand(g, reserve, nullptr));
    if (g.reprintOnNewPage) {
        m_reprint.push_back(&g);
        m_reprintLeft.insert(&g, m_flowLeft);
    }
}

void Run::closeGroup(CBand &band, size_t index)
{
    CBand &g = *band.groups[index];
    if (g.groupFooter && g.groupFooter->visible)
        printBand(*g.groupFooter, 0, nullptr);
    closeOutlineScope(g);
    std::erase(m_reprint, &g);
}

int Run::printRow(CBand &band, bool lastRow)
{
    // The row's OnAfterData and OnBeforePrint run first: they may hide the band.
    ScriptBandScope script(m_script.get(), band, true);
    if (!band.visible) {
        // Rows of a hidden band count only in totals that ask for them (flag 1).
        for (Accumulator *a : band.accumulators) {
            if (!(a->flags & 1))
                continue;
            const Expression *saved = m_currentExpr;
            m_currentExpr = a->expression;
            try {
                a->add(a->expression->evaluateAggregateArgument(a->call, *this));
            } catch (const EvalError &e) {
                problem(Severity::Error, a->objectPath, a->expression->text(), e.message());
            } catch (const ValueError &e) {
                problem(Severity::Error, a->objectPath, a->expression->text(), e.message());
            }
            m_currentExpr = saved;
        }
        return -1;
    }
    if (band.startNewPage && !freshArea() && !m_page->endlessHeight)
        advance();
    double reserve = 0;
    bool keep = false;
    if (!m_page->endlessHeight) {
        // KeepTogether: the row stays on one page with its child bands and detail rows.
        if (band.keepTogether) {
            reserve = measureDetails(band);
            keep = true;
        }
        // KeepFooter: the last row goes to the next page with what closes the band (group
        // footers, the footer) when they would not fit below it; the footer never starts
        // a page alone. When all that is longer than a page, moving would not help.
        if (lastRow) {
            const double details = band.keepTogether ? reserve : measureDetails(band);
            double closing = measureBand(*band.footer) + measureChildren(*band.footer);
            for (CBand *g : band.groups) {
                if (g->groupFooter && g->groupFooter->visible)
                    closing += measureBand(*g->groupFooter) + measureChildren(*g->groupFooter);
            }
            const double whole = measureBand(band) + measureChildren(band) + details + closing;
            if (whole <= m_yBottom - m_dataTop + kEpsilon) {
                reserve = details + closing;
                keep = true;
            }
        }
    }
    m_lastOutline = -1;
    return printBand(band, reserve, &band, keep);
}

int Run::printBand(CBand &band, double reserve, CBand *countFor, bool keepChildren)
{
    // The child bands come between the band and what the reserve keeps room for.
    if (band.child && !m_page->endlessHeight && (keepChildren || band.keepChild || reserve > 0))
        reserve += measureChildren(band);
    printFlow(band, reserve, countFor);
    const int entry = m_lastOutline;
    for (CBand *c = band.child; c && !m_stop; c = c->child) {
        if (c->visible)
            printFlow(*c, c->keepChild && c->child ? measureChildren(*c) : 0, nullptr);
    }
    return entry;
}

void Run::countRow(CBand &band)
{
    ++m_rows;
    m_pageLine = m_line;
    for (Accumulator *a : band.accumulators) {
        const Expression *saved = m_currentExpr;
        m_currentExpr = a->expression;
        try {
            a->add(a->expression->evaluateAggregateArgument(a->call, *this));
        } catch (const EvalError &e) {
            problem(Severity::Error, a->objectPath, a->expression->text(), e.message());
        } catch (const ValueError &e) {
            problem(Severity::Error, a->objectPath, a->expression->text(), e.message());
        }
        m_currentExpr = saved;
    }
}

void Run::printFlow(CBand &band, double reserve, CBand *countFor)
{
    if (m_stop)
        return;
    ScriptBandScope script(m_script.get(), band);
    const bool endless = m_page->endlessHeight;
    BandInstance inst = evaluateBand(band);

    // Band columns (labels): rows fill the band's columns left to right.
    if (band.columns > 1 && countFor == &band) {
        if (m_labelBand != &band || m_labelColumn == 0 || m_labelColumn >= band.columns) {
            if (!endless && m_y + inst.height > m_yBottom + kEpsilon && !freshArea())
                advance();
            m_labelBand = &band;
            m_labelColumn = 0;
            m_labelTop = m_y;
            m_labelHeight = 0;
        }
        countRow(band);
        if (band.usesPlacement)
            inst = evaluateBand(band);
        const double x = areaLeft() + columnOffset() + m_flowLeft + band.left
            + m_labelColumn * (band.columnWidth + band.columnGap);
        m_lastOutline = addOutline(band, m_labelTop);
        put(inst, x, m_labelTop);
        m_labelHeight = std::max(m_labelHeight, inst.height);
        m_y = m_labelTop + m_labelHeight;
        if (++m_labelColumn >= band.columns)
            m_labelColumn = 0;
        return;
    }
    m_labelBand = nullptr;
    m_labelColumn = 0;

    const int pageBefore = m_pageNo;
    const int columnBefore = m_column;
    // A band that does not fit moves to the next column or page; one that may split
    // (AllowSplit) starts here and continues there.
    if (!endless && m_y + inst.height + reserve > m_yBottom + kEpsilon && !freshArea()
        && !(band.allowSplit && m_y + std::min(inst.height, 20.0) <= m_yBottom))
        advance();
    if (m_stop)
        return;
    if (countFor)
        countRow(*countFor);
    if (band.usesPlacement && (countFor || pageBefore != m_pageNo || columnBefore != m_column))
        inst = evaluateBand(band);
    m_lastOutline = addOutline(band, m_y);
    const double top = m_y;
    const int page = m_pageNo;
    placeWithSplit(inst, areaLeft() + columnOffset() + m_flowLeft + band.left);
    if (band.hasSubreports && !m_measuring)
        printSubreports(band, top, page);
}

void Run::printSubreports(CBand &band, double top, int page)
{
    for (CObject &o : band.objects) {
        if (o.kind != ObjectKind::Subreport || !o.subreport || !o.visible || m_stop)
            continue;
        if (m_subreportDepth >= kSubreportDepthLimit) {
            problem(Severity::Error, o.path, QString(),
                    QStringLiteral("subreports nested more than %1 deep (a subreport that prints itself?): "
                                   "this one prints nothing")
                        .arg(kSubreportDepthLimit));
            continue;
        }
        // The subreport's bands flow from the object's place down, onto the next pages if
        // they must, moved right by the object's place in the band; what follows the band
        // prints below the band and below them, whichever ends lower.
        const double bandBottom = m_y;
        const int bandEndPage = m_pageNo;
        if (m_pageNo == page)
            m_y = top + o.rect.top();
        const double left = m_flowLeft;
        m_flowLeft += band.left + o.rect.left();
        ++m_subreportDepth;
        CPage &sub = *o.subreport;
        for (CBand *master : sub.masters) {
            if (shouldStop())
                break;
            printDataBand(*master);
        }
        if (sub.summary && sub.summary->visible && !m_stop)
            printBand(*sub.summary, 0, nullptr);
        --m_subreportDepth;
        m_flowLeft = left;
        if (m_pageNo == bandEndPage)
            m_y = std::max(m_y, bandBottom);
    }
}

int Run::addOutline(CBand &band, double y)
{
    // Counting pass, measuring, and headers repeated on a new page make no entries.
    if (!band.outlineText || m_pass != m_passes || m_measuring || m_inReprint || !m_pageOpen)
        return -1;
    const QString text = toText(evaluate(*band.outlineText, band.path));
    if (text.isEmpty())
        return -1; // nothing to show; what it would enclose goes to the enclosing entry
    OutlineEntry entry;
    entry.text = text;
    entry.page = m_pageNo - 1;
    entry.y = y;
    entry.parent = m_outlineScopes.empty() ? -1 : m_outlineScopes.back().entry;
    m_out.outline.push_back(std::move(entry));
    return int(m_out.outline.size()) - 1;
}

void Run::openOutlineScope(CBand &band, int entry)
{
    if (entry >= 0)
        m_outlineScopes.push_back({&band, entry});
}

void Run::closeOutlineScope(CBand &band)
{
    if (!m_outlineScopes.empty() && m_outlineScopes.back().band == &band)
        m_outlineScopes.pop_back();
}

void Run::placeWithSplit(BandInstance &inst, double x)
{
    const bool endless = m_page->endlessHeight;
    double offset = 0; // band coordinate that the current page area starts with
    std::vector<bool> placed(inst.items.size(), false);
    std::vector<bool> placedObjects; // what the objects printed, by the part their top is in
    for (int guard = 0; !endless && guard < 10000; ++guard) {
        const double room = m_yBottom - m_y;
        if (inst.height - offset <= room + kEpsilon || room <= kEpsilon * 10)
            break;
        // The band does not fit even here: what ends above the page's end goes on this page
        // (each memo breaks between its own lines), the rest continues on the next page.
        const double limit = offset + room;
        double next = limit;
        for (size_t i = 0; i < inst.items.size(); ++i) {
            const auto &e = inst.extents[i];
            if (!placed[i] && e.atomic && e.bottom > limit + kEpsilon)
                next = std::min(next, double(e.top));
        }
        const bool progress = next > offset + kEpsilon;
        if (!progress)
            next = limit; // an item taller than a page: it is cut where the page ends
        BandInstance part;
        part.kind = inst.kind;
        part.width = inst.width;
        // What the objects printed goes with the part their top is in, cut at the page's end;
        // their items are spread over the parts, so none are counted.
        placedObjects.resize(inst.objects.size(), false);
        for (size_t k = 0; k < inst.objects.size(); ++k) {
            PrintedObject &o = inst.objects[k];
            o.itemCount = 0;
            if (!placedObjects[k] && o.rect.top() < limit - kEpsilon) {
                PrintedObject upper = o;
                upper.rect.setBottom(std::min(o.rect.bottom(), limit));
                part.objects.push_back(std::move(upper));
                placedObjects[k] = true;
            }
        }
        for (size_t i = 0; i < inst.items.size(); ++i) {
            if (placed[i])
                continue;
            const auto &e = inst.extents[i];
            auto take = [&](DisplayItem item, double top, double bottom) {
                if (item.kind == ItemKind::Polygon && item.index >= 0) {
                    part.polygons.push_back(inst.polygons[size_t(item.index)]);
                    item.index = int(part.polygons.size()) - 1;
                }
                part.add(std::move(item), top, bottom, e.atomic);
            };
            if (e.bottom <= limit + kEpsilon || (!progress && e.atomic && e.top < limit - kEpsilon)) {
                take(inst.items[i], e.top, e.bottom);
                placed[i] = true;
            } else if (!e.atomic && e.top < limit - kEpsilon
                       && (inst.items[i].kind == ItemKind::Rect || inst.items[i].kind == ItemKind::Line)) {
                // A fill or a frame side across the break: its upper part stays here, the
                // rest starts at the top of the next page's part.
                DisplayItem upper = inst.items[i];
                upper.rect.setBottom(limit);
                take(std::move(upper), e.top, limit);
                inst.items[i].rect.setTop(next);
                inst.extents[i].top = float(next);
            }
        }
        put(part, x, m_y - offset, offset, std::min(limit, inst.height));
        offset = next;
        advance();
        if (m_stop)
            return;
        if (inst.repeat && inst.repeat->height < m_yBottom - m_y - kEpsilon) {
            put(*inst.repeat, x, m_y);
            m_y += inst.repeat->height;
        }
    }
    // The rest (or the whole band) fits.
    if (offset <= 0) {
        put(inst, x, m_y);
        m_y += inst.height;
        return;
    }
    BandInstance rest;
    rest.kind = inst.kind;
    rest.width = inst.width;
    rest.polygons = inst.polygons;
    for (size_t i = 0; i < inst.items.size(); ++i) {
        if (!placed[i])
            rest.add(inst.items[i], inst.extents[i].top, inst.extents[i].bottom, inst.extents[i].atomic);
    }
    for (size_t k = 0; k < inst.objects.size(); ++k) {
        if (k >= placedObjects.size() || !placedObjects[k])
            rest.objects.push_back(std::move(inst.objects[k]));
    }
    put(rest, x, m_y - offset, offset, inst.height);
    m_y += inst.height - offset;
}

void Run::placeItems(const BandInstance &inst, double x, double y, std::vector<DisplayItem> &items)
{
    const QPointF d(x, y);
    const int polygonBase = int(m_current.polygons.size());
    for (const QPolygonF &p : inst.polygons)
        m_current.polygons.push_back(p.translated(d));
    items.reserve(items.size() + inst.items.size());
    for (const DisplayItem &source : inst.items) {
        DisplayItem item = source;
        if (item.angle != 0)
            item.pivot += d;
        else
            item.rect.translate(d);
        if (!item.clip.isEmpty() && item.angle == 0)
            item.clip.translate(d);
        if (item.kind == ItemKind::Polygon && item.index >= 0)
            item.index += polygonBase;
        items.push_back(std::move(item));
    }
}

void Run::put(const BandInstance &inst, double x, double y, double partTop, double partBottom)
{
    if (m_countOnly)
        return;
    const int firstItem = int(m_current.items.size());
    placeItems(inst, x, y, m_current.items);
    placeObjects(inst, x, y, firstItem, partTop, partBottom < 0 ? inst.height : partBottom);
}

void Run::placeObjects(const BandInstance &inst, double x, double y, int firstItem, double top, double bottom)
{
    PrintedBand band;
    band.kind = std::uint8_t(inst.kind);
    band.repeated = m_inReprint;
    band.rect = QRectF(x, y + top, inst.width, std::max(0.0, bottom - top));
    const int bandIndex = int(m_current.bands.size());
    m_current.bands.push_back(band);
    const QPointF d(x, y);
    for (const PrintedObject &source : inst.objects) {
        PrintedObject o = source;
        o.rect.translate(d);
        o.band = bandIndex;
        o.firstItem += firstItem;
        m_current.objects.push_back(std::move(o));
    }
}

void Run::putPageEndObjects(const BandInstance &inst, const std::vector<int> &itemCounts, double x, double y)
{
    if (m_countOnly)
        return;
    std::vector<DisplayItem> items;
    placeItems(inst, x, y, items);
    // What the objects printed: each object's items go in before the items of the band's
    // next object (below), which moves the page's items after them.
    const size_t objectCount = std::min(itemCounts.size(), m_pageObjectItems.size());
    std::vector<size_t> origin(objectCount, 0);   // where object i's items go, among the page's items as they are
    std::vector<size_t> endFirst(objectCount, 0); // its first item among `items`
    for (size_t i = 1; i < objectCount; ++i) {
        origin[i] = origin[i - 1] + size_t(m_pageObjectItems[i - 1]);
        endFirst[i] = endFirst[i - 1] + size_t(itemCounts[i - 1]);
    }
    for (PrintedObject &o : m_current.objects) {
        int shift = 0;
        for (size_t i = 0; i < objectCount; ++i) {
            if (origin[i] <= size_t(o.firstItem))
                shift += itemCounts[i];
        }
        o.firstItem += shift;
    }
    const size_t objectsBefore = m_current.objects.size();
    placeObjects(inst, x, y, 0, 0, inst.height);
    for (size_t k = objectsBefore; k < m_current.objects.size(); ++k) {
        PrintedObject &o = m_current.objects[k];
        for (size_t i = 0; i < objectCount; ++i) {
            if (itemCounts[i] > 0 && endFirst[i] == size_t(o.firstItem)) {
                o.firstItem += int(origin[i]);
                break;
            }
        }
    }
    // The sheet starts with the items of the objects evaluated when it started.
    size_t at = 0;
    size_t next = 0;
    for (size_t i = 0; i < itemCounts.size() && i < m_pageObjectItems.size(); ++i) {
        const size_t n = size_t(itemCounts[i]);
        if (n > 0) {
            m_current.items.insert(m_current.items.begin() + qsizetype(at),
                                   std::make_move_iterator(items.begin() + qsizetype(next)),
                                   std::make_move_iterator(items.begin() + qsizetype(next + n)));
            next += n;
            at += n;
        }
        at += size_t(m_pageObjectItems[i]);
    }
}

// --- EvalContext -------------------------------------------------------------------------

QVariant Run::fieldValue(const QString &dataset, const QString &field)
{
    ReportDataSet *ds = nullptr;
    if (auto it = m_datasetCache.constFind(dataset); it != m_datasetCache.constEnd()) {
        ds = it.value();
    } else {
        ds = findDataset(m_report, dataset);
        m_datasetCache.insert(dataset, ds);
    }
    if (!ds)
        return {}; // compiling warned once about the dataset
    QVariant v = ds->value(field);
    if (!v.isValid()) {
        const QString key = dataset.toUpper() + QChar(1) + field;
        if (!m_checkedFields.contains(key)) {
            m_checkedFields.insert(key);
            if (!ds->fieldNames().contains(field)) {
                problem(Severity::Warning, QString(), QString(),
                        QStringLiteral("dataset \"%1\" has no field \"%2\": it prints nothing").arg(dataset, field));
            }
        }
    }
    return v;
}

bool Run::variableValue(const QString &name, QVariant &out)
{
    const QString upper = name.toUpper();
    auto host = m_hostVariables.constFind(upper);
    if (host != m_hostVariables.constEnd()) {
        out = host.value();
        return true;
    }
    if (auto e = m_report.variables.value(upper); e && !m_evaluatingVariables.contains(upper)) {
        m_evaluatingVariables.insert(upper);
        out = evaluate(*e, QStringLiteral("variable %1").arg(name));
        m_evaluatingVariables.remove(upper);
        return true;
    }
    if (auto broken = m_report.brokenVariables.constFind(upper); broken != m_report.brokenVariables.constEnd()) {
        // The error goes to the object (or script statement) that uses the variable.
        throw ValueError(QStringLiteral("the value of variable \"%1\" cannot be read: %2").arg(broken->name, broken->error));
    }
    if (m_script && m_script->globalValue(name, out))
        return true;
    problem(Severity::Warning, QString(), QString(), QStringLiteral("variable \"%1\" is not set: it prints nothing").arg(name));
    return false;
}

QVariant Run::systemVariable(SysVar v)
{
    switch (v) {
    case SysVar::Page:
        return m_pageNo - m_sectionStart;
    case SysVar::TotalPages:
        // Within the numbering section, once a first pass has counted the sections.
        if (m_sectionPages.size() < m_sectionTotals.size())
            return m_sectionTotals[m_sectionPages.size()];
        return m_totalPages;
    case SysVar::Line:
        return m_line;
    case SysVar::Date:
        return makeDateTime(m_now.date());
    case SysVar::Time:
        return makeDateTime(QDate(1899, 12, 30), m_now.time());
    case SysVar::Now:
        return m_now;
    }
    return {};
}

QVariant Run::aggregateValue(const AggregateCall &call)
{
    Accumulator *a = m_report.accumulatorIndex.value(qMakePair(m_currentExpr, call.id));
    return a ? a->value() : QVariant();
}

} // namespace layout

// --- ReportEngine ------------------------------------------------------------------------

struct ReportEngine::Impl {
    CReport report;
    DocumentInfo info;
};

namespace {

// The report options' name (else the first line of the description), author and
// description, as the properties of exported files.
DocumentInfo documentInfo(const Template &report)
{
    const TemplateObject *root = report.root();
    DocumentInfo info;
    if (!root)
        return info;
    const QString description = root->text(u"ReportOptions.Description.Text").trimmed();
    info.title = root->text(u"ReportOptions.Name").trimmed();
    if (info.title.isEmpty())
        info.title = description.section(u'\n', 0, 0).trimmed();
    info.author = root->text(u"ReportOptions.Author").trimmed();
    info.subject = description;
    return info;
}

} // namespace

ReportEngine::ReportEngine(const Template &report, const QList<ReportDataSet *> &datasets)
    : d(std::make_unique<Impl>())
{
    compileReport(report, datasets, d->report);
    d->info = documentInfo(report);
}

ReportEngine::~ReportEngine() = default;

bool ReportEngine::twoPasses() const
{
    return d->report.usesTotalPages || d->report.doublePass;
}

const std::vector<Diagnostic> &ReportEngine::templateDiagnostics() const
{
    return d->report.diagnostics;
}

bool ReportEngine::hasDialogs() const
{
    return !d->report.dialogPages.empty();
}

namespace {

// What the dialog pages add to a preparation's diagnostics: what their events reported, or
// that they were skipped.
void addDialogDiagnostics(const CReport &report, const PrepareOptions &options, PreparedReport &out)
{
    if (options.dialogs) {
        out.diagnostics.insert(out.diagnostics.end(), options.dialogs->diagnostics.begin(),
                               options.dialogs->diagnostics.end());
        return;
    }
    for (const DialogPage &page : report.dialogPages) {
        out.diagnostics.push_back({Severity::Warning, page.name, QString(),
                                   QStringLiteral("the dialog page was skipped (dialogs are shown only by the client: "
                                                  "the report takes its values from the report variables)")});
    }
}

} // namespace

PreparedReport ReportEngine::prepare(const PrepareOptions &options)
{
    PreparedReport out;
    out.info = d->info;
    out.diagnostics = d->report.diagnostics;
    addDialogDiagnostics(d->report, options, out);
    const int passes = twoPasses() ? 2 : 1;
    const QDateTime now = options.now.isValid() ? options.now : currentDateTime();
    int total = 0;
    std::vector<int> sections;
    for (int pass = 1; pass <= passes; ++pass) {
        const bool last = pass == passes;
        Run run(d->report, out, options, nullptr, last, pass, passes, total, now);
        run.setSectionTotals(sections);
        // A first pass stopped by the page limit still counted the pages the last one
        // keeps (that one reports the limit).
        const bool ok = run.execute() || (!last && run.pageLimitReached());
        total = run.pageCount();
        sections = run.sectionPages();
        if (last || !ok)
            out.pageCount = last ? total : 0;
        if (!ok) {
            out.cancelled = run.cancelled();
            if (!last)
                out.pages.clear();
            break;
        }
    }
    return out;
}

PreparedReport ReportEngine::prepare(const PrepareOptions &options, PageSink &sink)
{
    PreparedReport out;
    out.info = d->info;
    out.diagnostics = d->report.diagnostics;
    addDialogDiagnostics(d->report, options, out);
    const int passes = twoPasses() ? 2 : 1;
    const QDateTime now = options.now.isValid() ? options.now : currentDateTime();
    int total = 0;
    std::vector<int> sections;
    for (int pass = 1; pass <= passes; ++pass) {
        const bool last = pass == passes;
        Run run(d->report, out, options, last ? &sink : nullptr, false, pass, passes, total, now);
        run.setSectionTotals(sections);
        const bool ok = run.execute() || (!last && run.pageLimitReached());
        total = run.pageCount();
        sections = run.sectionPages();
        if (last)
            out.pageCount = total;
        if (!ok) {
            out.cancelled = run.cancelled();
            if (!run.cancelled() && !run.pageLimitReached())
                out.diagnostics.push_back({Severity::Error, QString(), QString(), QStringLiteral("the output stopped")});
            break;
        }
    }
    return out;
}

} // namespace kovra::engine
