// One pass of the band layout over a compiled report: the page flow (Layout.cpp) and the
// evaluation of bands and objects into display items (LayoutObjects.cpp). Private to the
// layout units.
#pragma once

#include "Barcode.h"
#include "CrossTab.h"
#include "Engine.h"
#include "LayoutInternal.h"
#include "RichText.h"
#include "ScriptLayout.h"

#include <QSet>

#include <functional>
#include <map>
#include <limits>

namespace kovra::engine::layout {

struct CrossLayout;

// The one value a memo's text shows, when it shows one (PrintedObject::value).
struct MemoValue {
    QVariant value;
    DisplayFormat format;
    QString prefix; // literal text before and after it
    QString suffix;
    int expressions = 0; // expressions in the text; the value counts only when 1
    bool shown = false;  // the value printed (not hidden as a zero)
};

class Run final : public EvalContext
{
public:
    // `sink` null and `collect` true: pages go to out.pages; both off: pages are counted
    // only (the first pass of a two-pass report).
    Run(CReport &report, PreparedReport &out, const PrepareOptions &options, PageSink *sink, bool collect,
        int pass, int passes, int totalPages, const QDateTime &now);

    // False when cancelled or when the sink refused a page.
    bool execute();
    int pageCount() const { return m_pageNo; }
    // Pages of each numbering section (a report page with ResetPageNumbers starts one): a
    // first pass counts them, the last one prints "Page x of y" within its section.
    const std::vector<int> &sectionPages() const { return m_sectionPages; }
    void setSectionTotals(std::vector<int> totals) { m_sectionTotals = std::move(totals); }
    // The designer's view of one object: drawn as it prints at its design place (band
    // coordinates, whether visible or not), with its text as written - nothing evaluated,
    // no script, no stretching. A run that draws design views prints nothing else.
    BandInstance designObject(CObject &o);
    bool cancelled() const { return m_cancelled; }
    // Stopped at PrepareOptions::maxPages (an error diagnostic says so).
    bool pageLimitReached() const { return m_pageLimitReached; }

    QVariant fieldValue(const QString &dataset, const QString &field) override;
    bool variableValue(const QString &name, QVariant &out) override;
    QVariant systemVariable(SysVar v) override;
    QVariant aggregateValue(const AggregateCall &call) override;

private:
    friend class ScriptBridge; // the report script prints bands and starts pages

    // --- page flow (Layout.cpp)
    // `next`: the page that follows (PrintOnPreviousPage may start it on this page's sheet).
    void runPage(CPage &page, const CPage *next);
    void runPageBody(CPage &page);
    void startPage(bool firstOfPage);
    void finishPage(bool last);
    void advance();
    bool freshArea() const { return m_y <= m_dataTop + 0.01; }
    double columnOffset() const;
    double areaLeft() const;
    void printDataBand(CBand &band);
    // The row's entry in the outline, -1 when it made none. `lastRow`: no row of the band
    // follows (only known, and only needed, for KeepFooter).
    int printRow(CBand &band, bool lastRow);
    void printFlow(CBand &band, double reserve, CBand *countFor);
    // A flowing band and then its child bands. `reserve` is what must fit below the band
    // and its children; KeepChild (or `keepChildren`) keeps the children with the band.
    // The band's outline entry, as printFlow leaves it in m_lastOutline.
    int printBand(CBand &band, double reserve, CBand *countFor, bool keepChildren = false);
    // The subreports of a band placed from `top` on page `page`.
    void printSubreports(CBand &band, double top, int page);
    void printFixed(CBand &band, double x, double y);
    void placeWithSplit(BandInstance &inst, double x);
    // `partTop` and `partBottom` (-1: the band's height): the part of the band this is.
    void put(const BandInstance &inst, double x, double y, double partTop = 0, double partBottom = -1);
    // Appends the items of `inst`, moved to (x, y) on the sheet, to `items`; their polygons
    // go to the sheet's.
    void placeItems(const BandInstance &inst, double x, double y, std::vector<DisplayItem> &items);
    // Appends the band to the sheet's bands and what its objects printed to the sheet's
    // objects, moved to (x, y); their items count from `firstItem` of the sheet's.
    // The band's part on this sheet runs from `top` to `bottom` in band coordinates (a band
    // split across pages has a part on each).
    void placeObjects(const BandInstance &inst, double x, double y, int firstItem, double top, double bottom);
    // The page's objects outside bands that show the page as it ends, each put among the
    // others at its place in their order (m_pageObjectItems).
    void putPageEndObjects(const BandInstance &inst, const std::vector<int> &itemCounts, double x, double y);
    void countRow(CBand &band);
    void reprintHeaders();
    void openGroup(CBand &band, size_t index, double reserve);
    void closeGroup(CBand &band, size_t index);
    bool detailsEmpty(const CBand &band) const;
    // Whether the row at the cursor prints (its filter holds, it has details or need not).
    bool rowPrints(CBand &band);
    bool isLastRow(CBand &band, int row, int fixedRows);
    std::vector<QVariant> groupValues(CBand &band);
    // The first group from `from` to before `end` whose value differs (`end` when none).
    static size_t firstChange(const std::vector<QVariant> &a, const std::vector<QVariant> &b, size_t from,
                              size_t end);
    double keepHeight(const CBand &band) const;
    // Heights as the bands will print, evaluated without running the script's events and
    // without moving anything (cursors are put back where they were).
    double measureBand(CBand &band);
    double measureChildren(CBand &band);
    double measureRow(CBand &band);
    double measureDetails(CBand &band);
    // A data band's output from its first row (group < 0: header, groups, rows, footer) or
    // the group at `group` from the current row to its end (header, rows, nested groups,
    // footer); `remaining` rows at most; stops once past `limit`.
    double measureOutput(CBand &band, int group, int remaining, double limit);
    // KeepTogether of groups opening at the current row from `changed` on.
    void keepGroupTogether(CBand &band, size_t changed, bool withHeader, int remaining);
    // PrintOnPreviousPage: whether a page that starts now continues the held sheet.
    bool continueSheet();
    bool canContinue(const CPage &from, const CPage &to) const;
    void emitSheet();
    void releaseSheet();
    bool shouldStop();
    // The band's outline entry, placed at `y` on the current page (-1: none made).
    int addOutline(CBand &band, double y);
    void openOutlineScope(CBand &band, int entry);
    void closeOutlineScope(CBand &band);

    // --- bands and objects (LayoutObjects.cpp)
    // `part` of a page's objects outside bands: all of them, those evaluated when the page
    // starts, or those evaluated when it ends (CObject::atPageEnd). `itemCounts`: the items
    // each object made, by its index in the band.
    enum class Part { All, PageStart, PageEnd };
    BandInstance evaluateBand(CBand &band, Part part = Part::All, std::vector<int> *itemCounts = nullptr);
    QVariant evaluate(const Expression &e, const QString &where);
    // `single`, when given, receives the value the text shows (MemoValue).
    QString memoText(CObject &o, MemoValue *single = nullptr);
    QString expandTemplate(const MemoTemplate &m, const CObject &o, bool hideZeros, MemoValue *single = nullptr);
    int imageFor(CObject &o);
    // Appends what `o` printed (PrintedObject) to inst.objects: its items are those from
    // `firstItem` on.
    void recordObject(CObject *o, const QRectF &r, int style, const TemplateColour &fill, QString text,
                      MemoValue value, int firstItem, BandInstance &inst);
    void emitMemo(CObject &o, const QRectF &r, const TextBlock *block, int style, const TemplateColour &fill,
                  bool clip, BandInstance &inst);
    void emitFrame(const CObject &o, const QRectF &r, BandInstance &inst);
    void emitUnderlines(const CObject &o, const QRectF &r, const TextBlock *block, int style, BandInstance &inst);
    void emitPicture(CObject &o, const QRectF &r, BandInstance &inst);
    void emitShadow(const CObject &o, const QRectF &r, BandInstance &inst);
    void emitLine(const CObject &o, const QRectF &r, BandInstance &inst);
    void emitArrow(const CObject &o, QPointF tip, QPointF from, BandInstance &inst);
    void emitShape(const CObject &o, const QRectF &r, BandInstance &inst);
    void emitBarcode(CObject &o, const QRectF &r, BandInstance &inst);
    // EAN-13, EAN-8 and UPC-A with their digits: `box` is where the code goes (the object
    // itself, or its local box when rotated), `bar` draws one bar of it.
    void emitGroupedDigitsBarcode(const CObject &o, const QRectF &r, const BarcodeSymbol &symbol, const QRectF &box,
                                  const std::function<void(const QRectF &)> &bar, BandInstance &inst);
    void emitCheckBox(CObject &o, const QRectF &r, BandInstance &inst);
    void emitPlaceholder(const CObject &o, const QRectF &r, const QString &text, BandInstance &inst);
    // Rich text (LayoutRich.cpp): the document with its expressions replaced, laid out at
    // the object's width less its gaps; drawn with its fill and frame.
    std::shared_ptr<RichLayout> layoutRich(CObject &o, double width);
    void emitRich(CObject &o, const QRectF &r, const RichLayout *layout, const TemplateColour &fill, bool clip,
                  BandInstance &inst);
    // Cross-tabs (LayoutCross.cpp): the table built from the object's dataset or from what
    // the script added (AddValue), then drawn cell by cell; what was added is used up.
    std::shared_ptr<CrossLayout> layoutCross(CObject &o);
    void emitCross(CObject &o, const QRectF &r, const CrossLayout &layout, double bandWidth, BandInstance &inst);
    CrossData &crossData(CObject &o);
    void crossAddValue(CObject &o, const QVariantList &arguments);
    // `clip`: lines starting below the box are left out and runs crossing its edges are
    // cut there. A line wider than `area` moves up to `gapX` beyond its sides to stay
    // inside the box.
    void emitTextLines(const TextBlock &block, const QRectF &area, double gapX, int hAlign, int vAlign, bool clip,
                       int angle, const QPointF &pivot, const QRectF &extent, BandInstance &inst);
    QString objectValueText(CObject &o, QVariant *value);
    // Design view: the value a barcode or check box shows without evaluating anything.
    QString designValueText(const CObject &o) const;

    void problem(Severity severity, const QString &where, const QString &expression, const QString &message);

    CReport &m_report;
    PreparedReport &m_out;
    const PrepareOptions &m_options;
    PageSink *m_sink;
    bool m_collect;
    bool m_countOnly; // the first of two passes: pages are counted, not drawn
    int m_pass;
    int m_passes;
    int m_totalPages;
    QDateTime m_now;
    TextMeasurer m_measurer;
    QHash<QString, QVariant> m_hostVariables; // upper-case names
    QSet<QString> m_reported;
    QSet<QString> m_checkedFields;
    QHash<QString, ReportDataSet *> m_datasetCache; // by the name as written
    QSet<QString> m_evaluatingVariables;
    const Expression *m_currentExpr = nullptr;

    // Page state.
    CPage *m_page = nullptr;
    PreparedPage m_current;
    bool m_pageOpen = false;
    int m_pageNo = 0;     // in the whole report
    int m_sectionStart = 0; // pages before the current numbering section
    std::vector<int> m_sectionPages;  // pages of each section so far (this pass)
    std::vector<int> m_sectionTotals; // pages of each section (the first pass's count)
    int m_pageInPage = 0; // pages of the current template page
    int m_column = 0;
    double m_y = 0;
    double m_yBottom = 0;
    double m_dataTop = 0;
    double m_columnTop = 0;
    std::vector<CBand *> m_reprint;
    QHash<const CBand *, double> m_reprintLeft; // where each was placed (subreports move bands right)
    bool m_inReprint = false;
    double m_columnsBottom = 0; // the lowest y the sheet's earlier columns reached
    std::vector<int> m_pageObjectItems; // the items of each object outside bands at the sheet's start
    // Line# of the last row placed on the page: what objects evaluated at the page's end see.
    int m_pageLine = 0;
    // PrintOnPreviousPage: the sheet a page ended on stays open when the next page starts
    // on it (m_holdLast); that page then flows from below its last band to above its page
    // footer, and the sheet's header, footer and objects outside bands stay the first page's.
    bool m_holdLast = false;
    bool m_sheetHeld = false;
    bool m_continued = false; // the current sheet was started by an earlier page
    double m_heldY = 0;
    double m_heldBottom = 0;
    double m_heldDataTop = 0;
    CPage *m_heldPage = nullptr;
    // Subreports: how far right of the page's data area their bands print, and how many
    // enclose what prints now.
    static constexpr int kSubreportDepthLimit = 8;
    double m_flowLeft = 0;
    int m_subreportDepth = 0;
    // Band columns (labels): the row being filled.
    CBand *m_labelBand = nullptr;
    int m_labelColumn = 0;
    double m_labelTop = 0;
    double m_labelHeight = 0;

    // Outline: the entries that enclose what prints now (a group's, a master row's), and
    // the entry of the band printFlow placed last.
    struct OutlineScope {
        const CBand *band;
        int entry;
    };
    std::vector<OutlineScope> m_outlineScopes;
    int m_lastOutline = -1;

    int m_line = 0;
    qint64 m_rows = 0;
    bool m_cancelled = false;
    bool m_stop = false;
    bool m_pageLimitReached = false;
    bool m_measuring = false; // evaluating bands only to know their heights
    std::map<const CObject *, std::unique_ptr<CrossData>> m_crossData; // values added by the script
    bool m_design = false;    // drawing design views (designObject): nothing is evaluated
    // The report script of this run; null when the template has none. Last, so that it is
    // gone (and its changes to the report undone) before the rest of the run.
    std::unique_ptr<ScriptBridge> m_script;
};

} // namespace kovra::engine::layout
