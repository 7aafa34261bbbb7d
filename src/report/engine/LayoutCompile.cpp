// Compiling a template for the layout: pages, bands and their attachments, objects with
// parsed expressions, totals with their bands and reset points.
#include "ExprGrammar.h"
#include "Fonts.h"
#include "LayoutCross.h"
#include "LayoutInternal.h"
#include "ReportDataSet.h"
#include "RichText.h"
#include "ScriptLayout.h"
#include "TextCodec.h"

#include <QFontMetricsF>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kovra::engine::layout {

namespace {

using namespace schema::prop;

// The band kind of a class, from the schema.
bool bandKindOf(const QString &className, BandKind *kind)
{
    // Unknown class names and classes that are not bands both return false and leave *kind
    // untouched, so compilePage treats such a child as a possible object instead.
    const schema::ClassInfo *c = schema::findClass(className);
    if (!c || !c->isBand())
        return false;
    *kind = c->band;
    return true;
}

bool isDataKind(BandKind k)
{
    return k == BandKind::MasterData || k == BandKind::DetailData || k == BandKind::SubdetailData;
}

int dataLevel(BandKind k)
{
    // Levels 1 to 3 index lastByLevel in attach; every other kind maps to 0, a slot no data band
    // uses.
    switch (k) {
    case BandKind::MasterData:
        return 1;
    case BandKind::DetailData:
        return 2;
    case BandKind::SubdetailData:
        return 3;
    default:
        return 0;
    }
}

// A PaperSize number's sheet, portrait, in millimetres.
QSizeF paperSizeFor(int number)
{
    // The sides come straight from the schema's table; compilePage swaps them for landscape and
    // may override either one.
    const schema::Paper &p = schema::paperSize(number);
    return {p.widthMm, p.heightMm};
}

LineStyle lineStyleOf(const QString &s)
{
    // Frame style names map onto the smaller set of line styles: three dotted variants share Dot,
    // and any unrecognised or empty name falls back to Solid.
    if (s == u"fsDash")
        return LineStyle::Dash;
    if (s == u"fsDot" || s == u"fsAltDot" || s == u"fsSquare")
        return LineStyle::Dot;
    if (s == u"fsDashDot")
        return LineStyle::DashDot;
    if (s == u"fsDashDotDot")
        return LineStyle::DashDotDot;
    if (s == u"fsDouble")
        return LineStyle::Double;
    return LineStyle::Solid;
}

PenStyle framePen(const TemplateFrame &frame)
{
    PenStyle pen;
    // A colour marked none becomes fully transparent (alpha 0), so no visible line is drawn rather
    // than a black one.
    pen.colour = frame.colour.none ? 0x00000000 : frame.colour.rgb;
    pen.width = frame.width;
    pen.style = lineStyleOf(frame.style);
    return pen;
}

TemplateColour fillOf(const TemplateObject &o)
{
    // Priority: an explicit Fill.BackColor, then a gradient's start colour, then the plain Color
    // property; with none of them set the object is transparent.
    if (o.has(FillBackColor.name))
        return o.colour(FillBackColor.name, TemplateColour::transparent());
    if (o.has(u"Fill.StartColor")) // gradient and glass fills: their first colour
        return o.colour(u"Fill.StartColor", TemplateColour::transparent());
    return o.colour(Color.name, TemplateColour::transparent());
}

TextStyle textStyleOf(const TemplateFont &font)
{
    TextStyle s;
    // families holds the substitute faces for the template's face and charset, while
    // templateFamily keeps the name as written.
    s.families = fontFamiliesFor(font.name, font.charset);
    s.templateFamily = font.name;
    // Clamped to at least one pixel so a zero or negative font height still yields a usable size.
    s.pixelSize = std::max(1.0, font.pixelSize());
    // Only the low four bits of the style are kept.
    s.fontStyle = font.style & 15;
    // An unset font colour prints as opaque black.
    s.colour = font.colour.none ? 0xff000000 : font.colour.rgb;
    // The ascent and descent fractions are looked up by the design font's name, not by the
    // substituted face.
    designLineMetrics(font.name, &s.ascentEm, &s.descentEm);
    return s;
}

// Dot-matrix pages print on a grid of character cells, as a line printer does: 10
// characters to the inch across and the designer's 17-pixel line pitch down, in a
// monospace face whose box-drawing characters meet from cell to cell. The text starts at
// the box's corner (no gaps). Where TruncOutboundText is False a line runs on past its box
// unwrapped, as the printer prints the line it is sent.
constexpr double kDotMatrixCellWidth = 9.6;
// The cell width above, 9.6 pixels, is a tenth of an inch at 96 pixels per inch; the cell height
// is the design line pitch in the same pixels.
constexpr double kDotMatrixCellHeight = 17;
constexpr QStringView kDotMatrixFamily = u"DejaVu Sans Mono";

void setDotMatrixText(CObject &obj, bool truncate)
{
    TextStyle &s = obj.textStyle;
    // The monospace face goes first, followed by the default fallback list without its first
    // entry, so characters the face lacks can still be found.
    s.families = QStringList{kDotMatrixFamily.toString()} + fontFamiliesFor(QString(), 1).mid(1);
    // The face's advance measured the way text is measured for layout (a 96-per-inch device).
    static const double advanceEm = [family = s.families] {
        // Computed once, on the first call, and reused for every later dot-matrix object;
        // measuring at 100 pixels and dividing by 100 gives the advance per em.
        TextStyle probe;
        probe.families = family;
        probe.pixelSize = 100;
        QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 3780 dots per metre is 96 dots per inch, the resolution layout measures text at.
        device.setDotsPerMeterX(3780);
        device.setDotsPerMeterY(3780);
        const double advance = QFontMetricsF(fontForStyle(probe, 96.0), &device).horizontalAdvance(QLatin1Char('M')) / 100.0;
        // A face that reports no advance falls back to 0.6 em, so the division below never divides
        // by zero.
        return advance > 0 ? advance : 0.6;
    }();
    // The pixel size makes one character advance equal one cell: with an advance of 0.6 em, 9.6 /
    // 0.6 gives a 16-pixel face.
    s.pixelSize = kDotMatrixCellWidth / advanceEm;
    // The face's own proportions of ascent to descent, scaled to the line pitch.
    s.ascentEm = kDotMatrixCellHeight / s.pixelSize * 0.797;
    s.descentEm = kDotMatrixCellHeight / s.pixelSize * 0.203;
    // Every gap, spacing and indent is zeroed so characters sit on the grid from the box's corner.
    obj.gapX = 0;
    obj.gapY = 0;
    obj.lineSpacing = 0;
    obj.paragraphGap = 0;
    obj.firstLineIndent = 0;
    obj.underlines = false;
    obj.characterGrid = true;
    // When truncation is on, the object's own WordWrap and Clipped settings stay as compiled.
    if (!truncate) {
        obj.wordWrap = false;
        obj.clipped = false;
    }
}

// An enumeration property as the index of its value (the default's for other text).
int enumOf(const TemplateObject &o, const schema::Property &p)
{
    // An absent property yields the schema default; a present text goes through the property's
    // enum lookup.
    const QString *t = o.find(p.name);
    return t ? p.enumIndex(*t) : p.defaultInt();
}

QImage decodeEmbeddedPicture(const QString &hex)
{
    // Fewer than two decoded bytes cannot hold both a name length and any image data.
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    if (bytes.size() < 2)
        return {};
    // The first byte is the length of a name stored before the image data: for a first byte of 5
    // the data starts at offset 6.
    const int nameLength = quint8(bytes[0]);
    const QByteArray data = bytes.mid(1 + nameLength);
    QImage image;
    // The data is tried as an image exactly as stored first.
    if (image.loadFromData(data))
        return image;
    // Some graphic classes write the data's length first.
    if (data.size() > 4 && image.loadFromData(data.mid(4)))
        return image;
    // A null image makes compileObject report the embedded picture as unreadable.
    return {};
}

// Compiles one template into the CReport it is given, filling pages, bands, objects, variables and
// totals and recording problems as diagnostics instead of stopping; run is its only public entry.
class Compiler
{
public:
    Compiler(const Template &tpl, const QList<ReportDataSet *> &datasets, CReport &report)
        : m_tpl(tpl), m_report(report)
    {
        // Datasets are keyed by their upper-cased name so later lookups ignore case; null entries
        // are skipped.
        for (ReportDataSet *ds : datasets) {
            if (ds)
                m_report.datasets.insert(ds->name().toUpper(), ds);
        }
    }

    void run();

private:
    void diagnostic(Severity severity, const QString &object, const QString &expression, const QString &message)
    {
        m_report.diagnostics.push_back({severity, object, expression, message});
    }
    // Keys deduplicate across the whole compile: checkDatasets and resolveDataset share the "ds:"
    // keys, so a missing dataset is warned about once however many places name it.
    void warnOnce(const QString &key, const QString &object, const QString &message)
    {
        if (m_warned.contains(key))
            return;
        m_warned.insert(key);
        diagnostic(Severity::Warning, object, QString(), message);
    }

    // A number property; a text that is not a number is reported and the default used.
    double number(const TemplateObject &o, QStringView name, double defaultValue)
    {
        bool ok = true;
        const double v = o.number(name, defaultValue, &ok);
        if (!ok) {
            diagnostic(Severity::Warning, o.path(), QString(),
                       QStringLiteral("%1 is \"%2\", which is not a number: %3 is used")
                           .arg(name.toString(), o.text(name), formatTemplateNumber(defaultValue, u'.')));
        }
        return v;
    }
    // A Length or Integer property with the schema's default.
    double number(const TemplateObject &o, const schema::Property &p) { return number(o, p.name, p.defaultValue); }
    // These two read with the schema default and, unlike number, report nothing on bad text.
    static bool flag(const TemplateObject &o, const schema::Property &p) { return o.boolean(p.name, p.defaultBool()); }
    static int integer(const TemplateObject &o, const schema::Property &p) { return o.integer(p.name, p.defaultInt()); }
    void compileVariables(const TemplateObject &root);
    void compilePage(const TemplateObject &pageObject);
    // Subreport objects find the pages they name; those pages print only through them.
    void resolveSubreports();
    std::unique_ptr<CBand> compileBand(const TemplateObject &o, BandKind kind, CPage &page);
    void compileObject(const TemplateObject &o, const TemplateFont &parentFont, CBand &band);
    void attach(CPage &page);
    void compileTotals(CPage &page);
    void registerExpression(const Expression *e, CBand &band, CObject *object, CPage &page);

    std::shared_ptr<const Expression> parseExpression(const QString &text, const QString &where);
    MemoTemplate parseMemo(const QString &text, const QString &delimiters, const QString &where);
    void checkDatasets(const QStringList &names, const QString &where);
    ReportDataSet *resolveDataset(const TemplateObject &o, QString *name, bool *unknown);

    // Compiled pages, bands and objects keep source pointers into this template, so it must
    // outlive the report.
    const Template &m_tpl;
    CReport &m_report;
    // Keys already reported by warnOnce.
    QSet<QString> m_warned;
    // Data bands of every page, gathered as bands compile, so a total that names a band can find
    // it on any page.
    std::vector<CBand *> m_allDataBands;
};

void Compiler::run()
{
    // A template with no root leaves the report empty and adds no diagnostics.
    const TemplateObject *root = m_tpl.root();
    if (!root)
        return;

    // Datasets list: component name -> dataset name.
    for (const auto &child : root->children()) {
        // Aliases are read before variables and pages because the dataset checks made while
        // compiling those go through the aliases.
        if (child->className() == u"Datasets") {
            for (const auto &item : child->children()) {
                const QString ds = item->text(u"DataSet");
                const QString name = item->text(u"DataSetName");
                // Items missing either name are ignored; the component name is upper-cased to
                // match lookups.
                if (!ds.isEmpty() && !name.isEmpty())
                    m_report.datasetAliases.insert(ds.toUpper(), name);
            }
        }
    }
    compileVariables(*root);

    m_report.doublePass = flag(*root, DoublePass);

    for (const auto &child : root->children()) {
        // Children of unknown classes and of classes other than report pages are skipped here;
        // Datasets, Variables and Styles lists are read by their own code.
        const schema::ClassInfo *cls = schema::findClass(child->className());
        if (!cls)
            continue;
        if (cls->kind == schema::ClassKind::ReportPage) {
            compilePage(*child);
        }
    }
    // Dialog pages are shown before preparing (DialogRun); the run reads their controls.
    m_report.dialogPages = readDialogPages(m_tpl);
    // Subreports resolve only now because a subreport may name a page compiled after its own.
    resolveSubreports();
    // Totals need every page's bands (a total may name a band of another page).
    for (auto &page : m_report.pages)
        compileTotals(*page);
}

void Compiler::resolveSubreports()
{
    for (auto &page : m_report.pages) {
        for (auto &band : page->bands) {
            if (!band->hasSubreports)
                continue;
            for (CObject &o : band->objects) {
                if (o.kind != ObjectKind::Subreport)
                    continue;
                CPage *target = nullptr;
                // Page names compare without case; when several pages share a name, the last one
                // wins.
                for (auto &candidate : m_report.pages) {
                    if (candidate->name.compare(o.rawText, Qt::CaseInsensitive) == 0)
                        target = candidate.get();
                }
                // The report's first page always prints as a page of its own.
                if (!target || target == page.get() || target == m_report.pages.front().get()) {
                    diagnostic(Severity::Warning, o.path, QString(),
                               target ? QStringLiteral("the subreport names its own page or the report's first page: "
                                                       "it prints nothing")
                                      : QStringLiteral("the subreport's page \"%1\" does not exist: it prints nothing")
                                            .arg(o.rawText));
                    continue;
                }
                // The target is marked so it is not printed as a page of its own.
                o.subreport = target;
                target->subreportOnly = true;
            }
        }
    }
}

void Compiler::compileVariables(const TemplateObject &root)
{
    for (const auto &child : root.children()) {
        // Only Variables lists are read; an item whose name begins with a space is a category
        // heading, not a variable.
        if (child->className() != u"Variables")
            continue;
        for (const auto &item : child->children()) {
            const QString name = item->text(u"Name");
            if (name.isEmpty() || name.startsWith(u' ')) // categories start with a blank
                continue;
            // Every named variable is listed, even one with an empty value.
            m_report.variableNames.append(name);
            const QString value = item->text(u"Value");
            // A blank value is not parsed, so no expression is stored for that name.
            if (value.trimmed().isEmpty())
                continue;
            // Parsed here, evaluated where used: a value that does not parse is an error
            // only of the objects that use the variable (Run::variableValue).
            QString error;
            auto e = Expression::parse(value, &error);
            if (!e) {
                // Kept under the upper-cased name together with the original name and the parse
                // error.
                m_report.brokenVariables.insert(name.toUpper(), {name, error});
                continue;
            }
            checkDatasets(e->referencedDatasets(), QStringLiteral("variable %1").arg(name));
            if (e->usesTotalPages())
                m_report.usesTotalPages = true;
            // Stored under the upper-cased name, so every lookup must upper-case too.
            m_report.variables.insert(name.toUpper(), e);
        }
    }
}

// A failed parse becomes an error carrying the expression text and the caller's location; the
// caller gets null and the property stays empty.
std::shared_ptr<const Expression> Compiler::parseExpression(const QString &text, const QString &where)
{
    QString error;
    auto e = Expression::parse(text, &error);
    if (!e) {
        diagnostic(Severity::Error, where, text, error);
        return nullptr;
    }
    checkDatasets(e->referencedDatasets(), where);
    if (e->usesTotalPages())
        m_report.usesTotalPages = true;
    return e;
}

MemoTemplate Compiler::parseMemo(const QString &text, const QString &delimiters, const QString &where)
{
    QString error;
    MemoTemplate m = MemoTemplate::parse(text, delimiters, &error);
    // Failure shows as a non-empty error text; a default-constructed template with no expressions
    // is then returned.
    if (!error.isEmpty()) {
        diagnostic(Severity::Error, where, text, error);
        return {};
    }
    checkDatasets(m.referencedDatasets(), where);
    if (m.usesTotalPages())
        m_report.usesTotalPages = true;
    return m;
}

// Direct names win over aliases: a name is first looked up as a dataset, and only when none is
// registered is it taken as a component name and its alias looked up.
ReportDataSet *findDatasetImpl(const CReport &report, const QString &name)
{
    const QString upper = name.toUpper();
    if (ReportDataSet *ds = report.datasets.value(upper))
        return ds;
    const QString alias = report.datasetAliases.value(upper);
    if (!alias.isEmpty())
        return report.datasets.value(alias.toUpper());
    return nullptr;
}

void Compiler::checkDatasets(const QStringList &names, const QString &where)
{
    Q_UNUSED(where);
    for (const QString &n : names) {
        if (!findDatasetImpl(m_report, n)) {
            warnOnce(QStringLiteral("ds:") + n.toUpper(), QString(),
                     QStringLiteral("dataset \"%1\" is not provided: it is empty").arg(n));
        }
    }
}

ReportDataSet *Compiler::resolveDataset(const TemplateObject &o, QString *name, bool *unknown)
{
    // DataSetName names the dataset directly; otherwise the DataSet component goes through the
    // aliases, and a component without an alias is used as the dataset name itself.
    QString n = o.text(u"DataSetName");
    if (n.isEmpty()) {
        const QString component = o.text(u"DataSet");
        n = m_report.datasetAliases.value(component.toUpper(), component);
    }
    *name = n;
    *unknown = false;
    // No name at all means the object is unbound: null, no warning, and unknown stays false.
    if (n.isEmpty())
        return nullptr;
    ReportDataSet *ds = findDatasetImpl(m_report, n);
    // An unknown name is still passed back in *name, so the caller keeps its binding and the
    // dataset prints empty.
    if (!ds) {
        *unknown = true;
        warnOnce(QStringLiteral("ds:") + n.toUpper(), QString(),
                 QStringLiteral("dataset \"%1\" is not provided: it is empty").arg(n));
    }
    return ds;
}

void Compiler::compilePage(const TemplateObject &p)
{
    auto page = std::make_unique<CPage>();
    page->source = &p;
    page->name = p.name();

    // PaperSize is a schema number; orientation index 1 swaps the two sides.
    QSizeF paper = paperSizeFor(integer(p, PaperSize));
    if (enumOf(p, Orientation) == 1) // poLandscape
        paper = QSizeF(paper.height(), paper.width());
    bool okW = false, okH = false;
    const double w = p.number(u"PaperWidth", 0, &okW);
    const double h = p.number(u"PaperHeight", 0, &okH);
    // An explicit paper side overrides only when it is present, a number and positive.
    if (p.has(u"PaperWidth") && okW && w > 0)
        paper.setWidth(w);
    if (p.has(u"PaperHeight") && okH && h > 0)
        paper.setHeight(h);
    page->paperMm = paper;
    page->leftMargin = number(p, LeftMargin);
    page->rightMargin = number(p, RightMargin);
    page->topMargin = number(p, TopMargin);
    page->bottomMargin = number(p, BottomMargin);
    // Example: on 210 mm wide paper, margins of 120 and 100 leave -10 mm, so all four margins are
    // zeroed, not just the side ones.
    if (paper.width() - page->leftMargin - page->rightMargin <= 0
        || paper.height() - page->topMargin - page->bottomMargin <= 0) {
        diagnostic(Severity::Warning, p.path(), QString(),
                   QStringLiteral("the margins leave no room on the %1 x %2 mm paper: they are ignored")
                       .arg(paper.width())
                       .arg(paper.height()));
        page->leftMargin = page->rightMargin = page->topMargin = page->bottomMargin = 0;
    }
    page->endlessHeight = flag(p, EndlessHeight);
    page->resetPageNumbers = flag(p, ResetPageNumbers);
    page->printOnPreviousPage = flag(p, PrintOnPreviousPage);
    // Column counts below 1 are treated as one column.
    page->columns = std::max(1, integer(p, Columns));
    page->columnWidth = number(p, ColumnWidth);
    const double printable = paper.width() - page->leftMargin - page->rightMargin;
    if (page->columns > 1) {
        // An unset column width splits the printable width evenly: three columns on 190 mm get
        // 63.33 mm each.
        if (page->columnWidth <= 0)
            page->columnWidth = printable / page->columns;
        const QStringList positions = p.text(u"ColumnPositions.Text").split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                                             Qt::SkipEmptyParts);
        // Listed positions are used in order; a missing or unparsable one falls back to i times
        // the column width, so with positions "0" and "70" a third column starts at 126.67 mm.
        for (int i = 0; i < page->columns; ++i) {
            bool ok = false;
            double pos = i < positions.size() ? parseTemplateNumber(positions[i], &ok) : 0;
            if (!ok)
                pos = i * page->columnWidth;
            page->columnPositions.push_back(pos);
        }
    }
    // The page font is the default for the page's bands and objects.
    page->font = p.font(TemplateFont());
    // The page binds to a dataset only when it names one; whether the name was unknown is not
    // kept.
    if (p.has(u"DataSetName") || p.has(u"DataSet")) {
        bool unknown = false;
        page->dataset = resolveDataset(p, &page->datasetName, &unknown);
    }

    // Objects placed directly on the page gather into one band of their own, as wide as the
    // printable area in pixels.
    auto pageObjects = std::make_unique<CBand>();
    pageObjects->kind = BandKind::PageObjects;
    pageObjects->source = &p;
    pageObjects->name = page->name;
    pageObjects->path = p.path();
    pageObjects->width = printable * kPixelsPerMm;

    for (const auto &child : p.children()) {
        BandKind kind;
        // Band classes become bands; any other child counts as an object only when it has a Width
        // or Height.
        if (bandKindOf(child->className(), &kind)) {
            page->bands.push_back(compileBand(*child, kind, *page));
        } else if (child->has(u"Width") || child->has(u"Height")) {
            compileObject(*child, page->font, *pageObjects);
        }
    }
    // The page-objects band is kept only when it holds objects, and it is added after the real
    // bands.
    if (!pageObjects->objects.empty()) {
        page->pageObjects = pageObjects.get();
        page->bands.push_back(std::move(pageObjects));
    }
    // attach runs once every band of the page exists, since it links bands by their vertical
    // order.
    attach(*page);
    m_report.pages.push_back(std::move(page));
}

std::unique_ptr<CBand> Compiler::compileBand(const TemplateObject &o, BandKind kind, CPage &page)
{
    auto band = std::make_unique<CBand>();
    band->kind = kind;
    band->source = &o;
    band->name = o.name();
    band->path = o.path();
    // Positions are design pixels; the default width is the page's printable width converted from
    // millimetres.
    band->top = number(o, u"Top", 0);
    band->left = number(o, u"Left", 0);
    band->width = number(o, u"Width", (page.paperMm.width() - page.leftMargin - page.rightMargin) * kPixelsPerMm);
    // A negative height is clamped to zero.
    band->height = std::max(0.0, number(o, u"Height", 0));
    band->visible = flag(o, Visible);
    band->stretched = flag(o, BandStretched);
    band->startNewPage = flag(o, StartNewPage);
    band->keepTogether = flag(o, KeepTogether);
    band->keepChild = flag(o, KeepChild);
    band->printOnFirstPage = flag(o, PrintOnFirstPage);
    band->printOnLastPage = flag(o, PrintOnLastPage);
    band->reprintOnNewPage = flag(o, ReprintOnNewPage);
    band->printIfDetailEmpty = flag(o, PrintIfDetailEmpty);
    band->allowSplit = flag(o, AllowSplit);
    band->childName = o.text(u"Child");
    const QString outline = o.text(u"OutlineText");
    // A blank outline text stays unparsed, so only bands with real text get an expression.
    if (!outline.trimmed().isEmpty())
        band->outlineText = parseExpression(outline, band->path);
    if (isDataKind(kind)) {
        band->level = dataLevel(kind);
        // Negative row counts become zero.
        band->rowCount = std::max(0, integer(o, RowCount));
        band->keepFooter = flag(o, KeepFooter);
        // The band keeps the dataset name and whether it was unknown, even when the dataset
        // pointer is null.
        band->dataset = resolveDataset(o, &band->datasetName, &band->unknownDataset);
        band->columns = std::max(1, integer(o, Columns));
        band->columnWidth = number(o, ColumnWidth);
        band->columnGap = number(o, ColumnGap);
        // The same even split as page columns: a band 600 pixels wide with 3 columns and no width
        // gets 200 pixels per column.
        if (band->columns > 1 && band->columnWidth <= 0)
            band->columnWidth = band->width / band->columns;
        const QString filter = o.text(u"Filter");
        if (!filter.trimmed().isEmpty())
            band->filter = parseExpression(filter, band->path);
        // Recorded for totals that name a data band, which registerExpression searches across all
        // pages.
        m_allDataBands.push_back(band.get());
    }
    // Only group headers read a condition; other kinds ignore a Condition property.
    if (kind == BandKind::GroupHeader) {
        const QString condition = o.text(u"Condition");
        if (!condition.trimmed().isEmpty())
            band->condition = parseExpression(condition, band->path);
    }
    // Font inheritance runs page to band to object: what the band does not set comes from the page
    // font.
    const TemplateFont bandFont = o.font(page.font);
    for (const auto &child : o.children()) {
        // Band children count as objects when they have any of Width, Height or Left.
        if (child->has(u"Width") || child->has(u"Height") || child->has(u"Left"))
            compileObject(*child, bandFont, *band);
    }
    return band;
}

void Compiler::compileObject(const TemplateObject &o, const TemplateFont &parentFont, CBand &band)
{
    CObject obj;
    obj.source = &o;
    obj.path = o.path();
    // The name is the last dot-separated part of the path.
    obj.name = obj.path.section(u'.', -1);
    obj.className = o.className();
    obj.rect = QRectF(number(o, u"Left", 0), number(o, u"Top", 0), number(o, u"Width", 0), number(o, u"Height", 0));
    obj.visible = flag(o, Visible);
    // The enumerations' values are in the order of these kinds.
    obj.align = ObjectAlign(enumOf(o, Align));
    obj.shift = ShiftMode(enumOf(o, schema::prop::ShiftMode));
    obj.stretch = StretchMode(enumOf(o, schema::prop::StretchMode));

    // A named style replaces the font, fill and frame it sets.
    const TemplateObject *style = nullptr;
    // "Style" names a style of the report's Styles list unless the class gives it another
    // meaning (a gradient's style is its gradient style).
    const schema::Property *styleProperty = schema::findProperty(o.className(), u"Style");
    // When the schema lists no Style property for the class, or lists it as text, Style is taken
    // as a style name.
    const bool namedStyle = !styleProperty || styleProperty->type == schema::PropertyType::Text;
    if (const QString styleName = namedStyle ? o.text(u"Style") : QString(); !styleName.isEmpty()) {
        // Every Styles list is searched and the last item with a matching name wins; an unmatched
        // name leaves the object's own font, frame and fill.
        for (const auto &c : m_tpl.root()->children()) {
            if (c->className() != u"Styles")
                continue;
            for (const auto &item : c->children()) {
                if (item->text(u"Name") == styleName)
                    style = item.get();
            }
        }
    }
    TemplateFont font = o.font(parentFont);
    const TemplateFrame frame = o.frame();
    obj.frame.typ = frame.typ;
    obj.frame.pen = framePen(frame);
    obj.fill = fillOf(o);
    if (style) {
        // The style's font is layered over the object's own font, which already inherits from the
        // band.
        font = style->font(font);
        // A style replaces the frame only when it sets a frame type.
        if (style->has(u"Frame.Typ")) {
            const TemplateFrame styleFrame = style->frame();
            obj.frame.typ = styleFrame.typ;
            obj.frame.pen = framePen(styleFrame);
        }
        // It replaces the fill only when it sets a fill or plain colour.
        if (style->has(u"Fill.BackColor") || style->has(u"Color"))
            obj.fill = fillOf(*style);
    }
    // The text style is built after the style is applied, so styled fonts reach every object kind.
    obj.textStyle = textStyleOf(font);
    // Shadow width and colour are read only when the drop shadow is on; otherwise they keep their
    // defaults.
    if (flag(o, FrameDropShadow)) {
        obj.frame.shadowWidth = std::max(0.0, number(o, FrameShadowWidth));
        const TemplateColour shadow = o.colour(FrameShadowColor.name, decodeTemplateColour(qint64(FrameShadowColor.defaultValue)));
        obj.frame.shadowColour = shadow.none ? 0 : shadow.rgb;
    }

    const QString &cls = o.className();
    const schema::ClassInfo *info = schema::findClass(cls);
    // Classes unknown to the schema, or known but not report objects, fall into the placeholder
    // branch below.
    const ObjectKind kind = info && info->kind == schema::ClassKind::ReportObject ? info->object : ObjectKind::Placeholder;
    const QString where = obj.path;
    // Binds the object to a data field when it has a DataField and a dataset name can be found,
    // and returns whether it bound; an unknown dataset still binds, since resolveDataset passes
    // back its name while warning.
    auto bound = [&]() {
        const QString field = o.text(u"DataField");
        if (field.isEmpty())
            return false;
        bool unknown = false;
        QString dsName;
        resolveDataset(o, &dsName, &unknown);
        if (dsName.isEmpty())
            return false;
        obj.boundDataset = dsName;
        obj.boundField = field;
        return true;
    };

    if (kind == ObjectKind::Memo) {
        obj.kind = ObjectKind::Memo;
        // The text's property differs between versions of the format: Text, Memo.Text,
        // Memo.UTF8W.
        // Text that went through UTF-8 twice on its way into the file prints as its
        // author typed it.
        obj.rawText = repairDoubleUtf8(o.has(u"Text")       ? o.text(u"Text")
                                       : o.has(u"Memo.Text")  ? o.text(u"Memo.Text")
                                       : o.has(u"Memo.UTF8W") ? o.text(u"Memo.UTF8W")
                                                              : o.text(u"Memo.UTF8"));
        obj.expressions = flag(o, AllowExpressions);
        // Empty text falls back to a data field; non-empty text is parsed for bracketed
        // expressions only when AllowExpressions is on, with the object's delimiters or the schema
        // default.
        if (obj.rawText.isEmpty())
            bound();
        else if (obj.expressions)
            obj.memo = parseMemo(obj.rawText, o.text(ExpressionDelimiters.name, ExpressionDelimiters.defaultText.toString()),
                                 where);
        // The main display format comes first, then any extra formats from Formats lists in order.
        obj.format = DisplayFormat::fromProperties(o.text(u"DisplayFormat.Kind"), o.text(u"DisplayFormat.FormatStr"),
                                                   o.text(u"DisplayFormat.DecimalSeparator"));
        for (const auto &c : o.children()) {
            if (c->className() != u"Formats")
                continue;
            for (const auto &item : c->children()) {
                obj.formats.append(DisplayFormat::fromProperties(item->text(u"Kind"), item->text(u"FormatStr"),
                                                                 item->text(u"DecimalSeparator")));
            }
        }
        obj.hAlign = enumOf(o, HAlign);
        obj.vAlign = enumOf(o, VAlign);
        obj.wordWrap = flag(o, WordWrap);
        obj.html = flag(o, AllowHTMLTags);
        obj.hideZeros = flag(o, HideZeros);
        obj.suppressRepeated = flag(o, SuppressRepeated);
        obj.autoWidth = flag(o, AutoWidth);
        obj.clipped = flag(o, Clipped);
        obj.gapX = number(o, GapX);
        obj.gapY = number(o, GapY);
        obj.lineSpacing = number(o, LineSpacing);
        obj.textStyle.charSpacing = number(o, CharSpacing);
        obj.paragraphGap = number(o, ParagraphGap);
        obj.firstLineIndent = std::max(0.0, number(o, FirstParagraphOffset));
        obj.hyphenate = flag(o, WordBreak);
        obj.underlines = flag(o, Underlines);
        // Rotation is first brought into 0 to 359: -100 becomes 260.
        obj.rotation = ((integer(o, Rotation) % 360) + 360) % 360;
        // Then rounded to the nearest quarter turn: 260 + 45 = 305, 305 / 90 = 3, giving 270; 44
        // gives 0, 45 gives 90 and 315 wraps to 0.
        obj.rotation = (obj.rotation + 45) / 90 * 90 % 360;
        // Dot-matrix classes are recognised by their class-name prefix and override the font and
        // spacing set above.
        if (cls.startsWith(u"TfrxDMP"))
            setDotMatrixText(obj, flag(o, TruncOutboundText));

        // Highlight: the attribute form, or the first item of a Highlights list.
        const TemplateObject *hl = nullptr;
        // prefix selects property names: "Highlight." for the attribute form, empty for an item of
        // a Highlights list, whose properties carry no prefix.
        QString condition = o.text(u"Highlight.Condition");
        QString prefix = QStringLiteral("Highlight.");
        // The list form is consulted only when the attribute form has no condition; if several
        // non-empty Highlights lists exist, the first item of the last one is used.
        if (condition.isEmpty()) {
            for (const auto &c : o.children()) {
                if (c->className() == u"Highlights" && !c->children().empty()) {
                    hl = c->children().front().get();
                    condition = hl->text(u"Condition");
                    prefix.clear();
                }
            }
        }
        // A blank condition means no highlight, and highlightStyle and highlightFill stay unset.
        if (!condition.trimmed().isEmpty()) {
            obj.highlight = parseExpression(condition, where);
            const TemplateObject &src = hl ? *hl : o;
            // The highlight font starts from the object's effective font, style included, and
            // replaces only the parts the highlight sets.
            TemplateFont hf = font;
            if (src.has(prefix + QStringLiteral("Font.Name")))
                hf.name = src.text(prefix + QStringLiteral("Font.Name"));
            hf.height = src.number(prefix + QStringLiteral("Font.Height"), hf.height);
            hf.style = src.integer(prefix + QStringLiteral("Font.Style"), hf.style);
            hf.colour = src.colour(prefix + QStringLiteral("Font.Color"), hf.colour);
            obj.highlightStyle = textStyleOf(hf);
            // Character spacing is not part of a highlight, so the normal spacing carries over.
            obj.highlightStyle.charSpacing = obj.textStyle.charSpacing;
            // Highlight fill: its own Fill.BackColor, else its Color, else the object's normal
            // fill.
            if (src.has(prefix + QStringLiteral("Fill.BackColor")))
                obj.highlightFill = src.colour(prefix + QStringLiteral("Fill.BackColor"), TemplateColour::transparent());
            else
                obj.highlightFill = src.colour(prefix + QStringLiteral("Color"), obj.fill);
        }
    } else if (kind == ObjectKind::Picture) {
        obj.kind = ObjectKind::Picture;
        // A picture bound to a data field ignores FileLink.
        if (!bound()) {
            const QString link = o.text(u"FileLink").trimmed();
            // A link containing brackets is a text template with embedded expressions; otherwise
            // it is tried as one whole expression.
            if (link.contains(u'['))
                obj.fileLinkText = parseMemo(link, QString(), where);
            else if (!link.isEmpty()) {
                QString error;
                obj.fileLink = Expression::parse(link, &error); // a plain file name is no expression
                // On a successful parse only the dataset check runs; a link that does not parse is
                // kept as a literal file name in rawText, with no diagnostic.
                if (obj.fileLink)
                    checkDatasets(obj.fileLink->referencedDatasets(), where);
                else
                    obj.rawText = link;
            }
        }
        // Embedded data is decoded whether or not the picture is bound or linked; a failure warns
        // but leaves the object a picture.
        if (const QString data = o.text(u"Picture.PropData"); !data.isEmpty()) {
            obj.embedded = decodeEmbeddedPicture(data);
            if (obj.embedded.isNull())
                diagnostic(Severity::Warning, where, QString(), QStringLiteral("the embedded picture cannot be read"));
        }
        obj.keepAspect = flag(o, KeepAspectRatio);
        obj.center = flag(o, Center);
        obj.pictureStretched = flag(o, PictureStretched);
    } else if (kind == ObjectKind::Line) {
        obj.kind = ObjectKind::Line;
        obj.diagonal = flag(o, Diagonal);
        obj.arrowStart = flag(o, ArrowStart);
        obj.arrowEnd = flag(o, ArrowEnd);
        obj.arrowSolid = flag(o, ArrowSolid);
        obj.arrowLength = std::max(0.0, number(o, ArrowLength));
        obj.arrowWidth = std::max(0.0, number(o, ArrowWidth));
    } else if (kind == ObjectKind::Shape) {
        obj.kind = ObjectKind::Shape;
        obj.shape = enumOf(o, schema::prop::Shape);
        // Curve is read without number's diagnostic, so a non-number silently uses the default.
        obj.curve = o.number(Curve.name, Curve.defaultValue);
        // Gradient views are shapes whose colours come from the gradient properties; the begin
        // colour also serves as the plain fill.
        if (cls == u"TfrxGradientView") {
            const TemplateColour begin = o.colour(BeginColor.name, decodeTemplateColour(qint64(BeginColor.defaultValue)));
            const TemplateColour end = o.colour(EndColor.name, decodeTemplateColour(qint64(EndColor.defaultValue)));
            obj.fill = begin;
            obj.gradientStyle = enumOf(o, GradientStyle);
            obj.gradientBegin = begin.none ? 0 : begin.rgb;
            obj.gradientEnd = end.none ? 0 : end.rgb;
            obj.frame.pen.colour = 0; // no outline
        }
    } else if (kind == ObjectKind::Barcode || kind == ObjectKind::Barcode2D) {
        obj.kind = kind;
        const schema::Property &barType = kind == ObjectKind::Barcode ? BarType : BarType2D;
        obj.barType = o.text(barType.name, barType.defaultText.toString());
        obj.showText = flag(o, ShowText);
        if (kind == ObjectKind::Barcode) {
            obj.barcodeOptions.calcCheckSum = flag(o, CalcCheckSum);
        } else {
            // The error level is one-based: enum index 0 becomes level 1.
            obj.barcodeOptions.errorLevel = 1 + enumOf(o, ErrorLevels);
            // The quiet zone is held between 0 and 100.
            obj.barcodeOptions.quietZone = std::clamp(integer(o, QuietZone), 0, 100);
        }
        // Barcodes bring rotation into 0 to 359 but, unlike memos, do not round it to a quarter
        // turn.
        obj.rotation = ((integer(o, Rotation) % 360) + 360) % 360;
        obj.rawText = o.text(u"Text");
        const QString expr = o.text(u"Expression");
        // Priority: Expression, then a data field, then brackets in Text parsed as a template;
        // otherwise Text prints as it stands.
        if (!expr.trimmed().isEmpty())
            obj.valueExpression = parseExpression(expr, where);
        else if (!bound() && obj.rawText.contains(u'['))
            obj.memo = parseMemo(obj.rawText, QString(), where);
    } else if (kind == ObjectKind::CheckBox) {
        obj.kind = ObjectKind::CheckBox;
        const QString expr = o.text(u"Expression");
        // An Expression takes precedence over a data field.
        if (!expr.trimmed().isEmpty())
            obj.valueExpression = parseExpression(expr, where);
        else
            bound();
        // The Checked flag becomes the static value text used when neither expression nor field
        // applies.
        obj.rawText = flag(o, Checked) ? QStringLiteral("True") : QStringLiteral("False");
        obj.checkStyle = enumOf(o, CheckStyle);
        // The check colour travels in textStyle.colour; an unset colour prints black.
        const TemplateColour c = o.colour(CheckColor.name, decodeTemplateColour(qint64(CheckColor.defaultValue)));
        obj.textStyle.colour = c.none ? 0xff000000 : c.rgb;
    } else if (kind == ObjectKind::Subreport) {
        // The page is found once every page is compiled (resolveSubreports).
        obj.kind = ObjectKind::Subreport;
        obj.rawText = o.text(SubreportPage.name).trimmed();
        // Marks the band so resolveSubreports scans only bands holding subreports.
        band.hasSubreports = true;
    } else if (kind == ObjectKind::RichText) {
        obj.kind = ObjectKind::RichText;
        obj.expressions = flag(o, AllowExpressions);
        obj.gapX = number(o, GapX);
        obj.gapY = number(o, GapY);
        QStringList warnings;
        // Reader warnings become diagnostics; a richText that cannot be read stays empty, which
        // skips expression parsing.
        obj.richText = readRichText(o.text(schema::prop::PropData.name), &warnings);
        for (const QString &w : std::as_const(warnings))
            diagnostic(Severity::Warning, where, QString(), w);
        if (obj.richText && obj.expressions) {
            // Expressions are looked for in the document's plain characters, with the default
            // delimiters.
            const QString characters = documentCharacters(*obj.richText);
            if (characters.contains(u'['))
                obj.richExpressions = parseMemo(characters, QString(), where);
        }
    } else if (kind == ObjectKind::CrossTab) {
        obj.kind = ObjectKind::CrossTab;
        // Only data-bound cross views resolve a dataset; others pass null with an empty name.
        const bool dataBound = cls == u"TfrxDBCrossView";
        QString dsName;
        bool unknown = false;
        ReportDataSet *ds = dataBound ? resolveDataset(o, &dsName, &unknown) : nullptr;
        obj.cross = compileCross(
            o, dataBound, ds, dsName,
            [&](const TemplateObject &memo) {
                CBand scratch;
                compileObject(memo, font, scratch);
                return std::move(scratch.objects.back());
            },
            [&](const QString &message) { diagnostic(Severity::Warning, where, QString(), message); });
    } else {
        // Charts, OLE objects and anything we do not know yet.
        obj.kind = ObjectKind::Placeholder;
        // The class name is the text shown in the placeholder, in 10-pixel regular grey.
        obj.rawText = cls;
        obj.textStyle.pixelSize = 10;
        obj.textStyle.fontStyle = 0;
        obj.textStyle.colour = 0xff808080;
        // Warned once per class, however many objects use it.
        warnOnce(QStringLiteral("kind:") + cls, where,
                 QStringLiteral("objects of the kind %1 are not supported yet: printed as a framed placeholder").arg(cls));
    }
    // Every branch ends here, so each call appends exactly one object to the band.
    band.objects.push_back(std::move(obj));
}

void Compiler::attach(CPage &page)
{
    // Only real bands are sorted; the page-objects band is never a title, header, master or child.
    std::vector<CBand *> sorted;
    for (auto &b : page.bands) {
        if (b->kind != BandKind::PageObjects)
            sorted.push_back(b.get());
    }
    // stable_sort keeps template order among bands with equal tops, which settles ties for single
    // kinds, nesting and header and footer pairing.
    std::stable_sort(sorted.begin(), sorted.end(), [](const CBand *a, const CBand *b) { return a->top < b->top; });

    // The topmost band of a kind is the one that prints.
    auto single = [&](BandKind kind) -> CBand * {
        for (CBand *b : sorted) {
            if (b->kind == kind)
                return b;
        }
        return nullptr;
    };
    page.title = single(BandKind::Title);
    page.summary = single(BandKind::Summary);
    page.pageHeader = single(BandKind::PageHeader);
    page.pageFooter = single(BandKind::PageFooter);
    page.columnHeader = single(BandKind::ColumnHeader);
    page.columnFooter = single(BandKind::ColumnFooter);
    page.overlay = single(BandKind::Overlay);
    for (CBand *b : sorted) {
        CBand *chosen = nullptr;
        switch (b->kind) {
        case BandKind::Title: chosen = page.title; break;
        case BandKind::Summary: chosen = page.summary; break;
        case BandKind::PageHeader: chosen = page.pageHeader; break;
        case BandKind::PageFooter: chosen = page.pageFooter; break;
        case BandKind::ColumnHeader: chosen = page.columnHeader; break;
        case BandKind::ColumnFooter: chosen = page.columnFooter; break;
        case BandKind::Overlay: chosen = page.overlay; break;
        default: continue;
        }
        // Every other band of that kind gets a warning naming the one that prints.
        if (chosen != b) {
            diagnostic(Severity::Warning, b->path, QString(),
                       QStringLiteral("a page has one band of this kind: %1 prints, this one does not").arg(chosen->name));
        }
    }

    // Data bands: details nest under the nearest band of the level above.
    CBand *lastByLevel[4] = {nullptr, nullptr, nullptr, nullptr};
    // lastByLevel holds the latest data band at each level. For Master, Detail, Subdetail, Detail,
    // Master in top order, both Details nest under the first Master and the Subdetail under the
    // first Detail.
    for (CBand *b : sorted) {
        if (!isDataKind(b->kind))
            continue;
        CBand *parent = nullptr;
        // The search climbs levels, so a subdetail with no detail above it nests under the master;
        // a data band with no band above its level becomes a master of the page.
        for (int l = b->level - 1; l >= 1 && !parent; --l)
            parent = lastByLevel[l];
        if (parent)
            parent->details.push_back(b);
        else
            page.masters.push_back(b);
        lastByLevel[b->level] = b;
        // Deeper levels are cleared so a later subdetail cannot attach to a detail from an earlier
        // master.
        for (int l = b->level + 1; l <= 3; ++l)
            lastByLevel[l] = nullptr;
    }

    for (size_t i = 0; i < sorted.size(); ++i) {
        CBand *b = sorted[i];
        // Headers and group headers link to the next data band below, whatever its level.
        if (b->kind == BandKind::Header || b->kind == BandKind::GroupHeader) {
            // Belongs to the first data band below it.
            for (size_t j = i + 1; j < sorted.size(); ++j) {
                if (isDataKind(sorted[j]->kind)) {
                    b->dataBand = sorted[j];
                    if (b->kind == BandKind::Header) {
                        // Only the first header above a data band becomes its header; later ones
                        // still record dataBand.
                        if (!sorted[j]->header)
                            sorted[j]->header = b;
                    } else {
                        // Group headers are appended top to bottom, so the outermost group comes
                        // first.
                        sorted[j]->groups.push_back(b);
                    }
                    break;
                }
            }
        } else if (b->kind == BandKind::Footer) {
            // Belongs to the last data band above it.
            for (size_t j = i; j-- > 0;) {
                if (isDataKind(sorted[j]->kind)) {
                    b->dataBand = sorted[j];
                    if (!sorted[j]->footer)
                        sorted[j]->footer = b;
                    break;
                }
            }
        }
    }
    // Group footers close the nearest open group header above them.
    std::vector<CBand *> open;
    // A stack pairs group footers with headers: headers A then B followed by footers X then Y give
    // X to B and Y to A; footers with no open header stay unpaired.
    for (CBand *b : sorted) {
        if (b->kind == BandKind::GroupHeader) {
            open.push_back(b);
        } else if (b->kind == BandKind::GroupFooter && !open.empty()) {
            CBand *g = open.back();
            open.pop_back();
            g->groupFooter = b;
            b->group = g;
            // The footer's data band comes from its header, not from its own position.
            b->dataBand = g->dataBand;
        }
    }
    for (CBand *b : sorted) {
        // Reported: group headers with no data band below them and group footers with no header
        // above.
        if ((b->kind == BandKind::GroupHeader && !b->dataBand) || (b->kind == BandKind::GroupFooter && !b->group)) {
            diagnostic(Severity::Warning, b->path, QString(),
                       QStringLiteral("the group band belongs to no data band and is not printed"));
        }
    }
    // Child bands by name.
    for (CBand *b : sorted) {
        if (b->childName.isEmpty())
            continue;
        for (CBand *c : sorted) {
            // Child names compare with case, only Child-kind bands match, and a band cannot be its
            // own child; the first match in top order is used.
            if (c->kind == BandKind::Child && c->name == b->childName && c != b) {
                b->child = c;
                c->parentBand = b;
                break;
            }
        }
        if (!b->child)
            diagnostic(Severity::Warning, b->path, QString(),
                       QStringLiteral("the child band \"%1\" does not exist").arg(b->childName));
    }
    // A chain of children must not loop.
    for (CBand *b : sorted) {
        // Each band walks its own chain; meeting any band twice cuts that band's child link, so
        // for A -> B -> A the loop is reported at A, A's link is removed, and B's chain then ends.
        QSet<CBand *> seen{b};
        for (CBand *c = b->child; c; c = c->child) {
            if (seen.contains(c)) {
                diagnostic(Severity::Error, b->path, QString(), QStringLiteral("child bands form a loop"));
                b->child = nullptr;
                break;
            }
            seen.insert(c);
        }
    }
}

// Marks the object, band and page with what the expression needs when printed, and creates one
// accumulator per aggregate call, linked to the data band that feeds it and to where it resets; a
// null expression does nothing.
void Compiler::registerExpression(const Expression *e, CBand &band, CObject *object, CPage &page)
{
    if (!e)
        return;
    if (object) {
        // Page numbers, total pages or totals make a value depend on where it lands, so the object
        // is flagged usesPlacement.
        if (e->usesPage() || e->usesTotalPages() || !e->aggregates().isEmpty())
            object->usesPlacement = true;
        if (e->usesTotalPages())
            object->usesTotalPages = true;
        // Page objects that depend on placement or on the line number are deferred to the page's
        // end, and the page is flagged accordingly.
        if (band.kind == BandKind::PageObjects && (object->usesPlacement || e->usesLine())) {
            object->atPageEnd = true;
            page.pageObjectsAtEnd = true;
        }
    }
    // The band's flags are set even when there is no object.
    if (e->usesPage() || e->usesTotalPages() || !e->aggregates().isEmpty())
        band.usesPlacement = true;
    if (e->usesTotalPages())
        band.usesTotalPages = true;

    // The band that owns the totals' defaults and reset points (a child follows its band).
    CBand *owner = &band;
    // A child band takes its owner's defaults; the walk stops at a non-child band, a band without
    // a parent, or after 64 steps.
    for (int guard = 0; owner->kind == BandKind::Child && owner->parentBand && guard < 64; ++guard)
        owner = owner->parentBand;

    for (const AggregateCall &call : e->aggregates()) {
        auto acc = std::make_unique<Accumulator>();
        acc->expression = e;
        acc->call = call;
        acc->flags = call.flags;
        acc->objectPath = object ? object->path : band.path;
        // An unknown function name falls back to Sum.
        switch (detail::aggregateNamed(call.function.toUpper()).value_or(detail::Aggregate::Sum)) {
        case detail::Aggregate::Sum:
            acc->function = Accumulator::Sum;
            break;
        case detail::Aggregate::Avg:
            acc->function = Accumulator::Avg;
            break;
        case detail::Aggregate::Min:
            acc->function = Accumulator::Min;
            break;
        case detail::Aggregate::Max:
            acc->function = Accumulator::Max;
            break;
        case detail::Aggregate::Count:
            acc->function = Accumulator::Count;
            break;
        }
        CBand *dataBand = nullptr;
        // A named band is searched among all pages' data bands without case, the last match
        // winning; an unknown name is an error, yet the accumulator is still created without a
        // data band.
        if (!call.bandName.isEmpty()) {
            for (CBand *d : m_allDataBands) {
                if (d->name.compare(call.bandName, Qt::CaseInsensitive) == 0)
                    dataBand = d;
            }
            if (!dataBand) {
                diagnostic(Severity::Error, acc->objectPath, e->text(),
                           QStringLiteral("the total names the band \"%1\", which is no data band").arg(call.bandName));
            }
        } else {
            // Without a name, a data band counts for itself, headers, footers and group bands
            // count for their linked data band, and any other band uses the page's first master.
            switch (owner->kind) {
            case BandKind::MasterData:
            case BandKind::DetailData:
            case BandKind::SubdetailData:
                dataBand = owner;
                break;
            case BandKind::Header:
            case BandKind::Footer:
            case BandKind::GroupHeader:
            case BandKind::GroupFooter:
                dataBand = owner->dataBand;
                break;
            default:
                dataBand = page.masters.empty() ? nullptr : page.masters.front();
                break;
            }
            if (!dataBand) {
                diagnostic(Severity::Warning, acc->objectPath, e->text(),
                           QStringLiteral("the total has no data band to count"));
            }
        }
        acc->dataBand = dataBand;
        Accumulator *a = acc.get();
        // Only accumulators with a data band are fed rows.
        if (dataBand)
            dataBand->accumulators.push_back(a);
        // When flags has the bit of value 2 set, no reset point is recorded for the accumulator.
        if (!(acc->flags & 2)) {
            // Otherwise the owner decides the reset point: its group, its data band, each page,
            // or, for title and summary, none within the report.
            switch (owner->kind) {
            case BandKind::GroupHeader:
                owner->groupResets.push_back(a);
                break;
            case BandKind::GroupFooter:
                if (owner->group)
                    owner->group->groupResets.push_back(a);
                break;
            case BandKind::Header:
            case BandKind::Footer:
                if (owner->dataBand)
                    owner->dataBand->bandResets.push_back(a);
                break;
            case BandKind::MasterData:
            case BandKind::DetailData:
            case BandKind::SubdetailData:
                owner->bandResets.push_back(a);
                break;
            case BandKind::PageHeader:
            case BandKind::PageFooter:
            case BandKind::ColumnHeader:
            case BandKind::ColumnFooter:
            case BandKind::Overlay:
            case BandKind::PageObjects:
                page.pageResets.push_back(a);
                break;
            default: // title, summary: the whole report
                break;
            }
        }
        // Indexed by expression and call id so evaluation finds the accumulator for each call
        // inside an expression.
        m_report.accumulatorIndex.insert(qMakePair(e, call.id), a);
        // The report owns the accumulator; bands and the index hold raw pointers to it.
        m_report.accumulators.push_back(std::move(acc));
    }
}

void Compiler::compileTotals(CPage &page)
{
    // Runs after attach and after every page is compiled, since it relies on parentBand, dataBand
    // and group links and on data bands from other pages.
    for (auto &b : page.bands) {
        for (CObject &o : b->objects) {
            // Every expression source an object can carry is registered; empty ones return at
            // once.
            for (const auto &e : o.memo.expressions())
                registerExpression(e.get(), *b, &o, page);
            for (const auto &e : o.richExpressions.expressions())
                registerExpression(e.get(), *b, &o, page);
            for (const auto &e : o.fileLinkText.expressions())
                registerExpression(e.get(), *b, &o, page);
            registerExpression(o.highlight.get(), *b, &o, page);
            registerExpression(o.fileLink.get(), *b, &o, page);
            registerExpression(o.valueExpression.get(), *b, &o, page);
        }
    }
}

} // namespace

ReportDataSet *findDataset(const CReport &report, const QString &name)
{
    // Exposes the same name-then-alias lookup outside this file.
    return findDatasetImpl(report, name);
}

void compileReport(const Template &tpl, const QList<ReportDataSet *> &datasets, CReport &report)
{
    // The compiler is temporary; everything it builds lives in report.
    Compiler(tpl, datasets, report).run();
    // The script's events name the pages, bands and objects compiled above.
    compileScript(tpl, report);
}

// ---------------------------------------------------------------------------------------

void Accumulator::reset()
{
    // Clears only the running values; function, flags and links stay.
    sum = 0;
    count = 0;
    min = QVariant();
    max = QVariant();
}

void Accumulator::add(const QVariant &value)
{
    // Count counts every call, null and invalid values included.
    if (function == Count) {
        ++count;
        return;
    }
    if (!value.isValid() || value.isNull())
        return;
    // Minimum and maximum are both tracked whichever function is chosen, ordered by compareValues.
    if (function == Min || function == Max) {
        if (!min.isValid() || compareValues(value, min) < 0)
            min = value;
        if (!max.isValid() || compareValues(value, max) > 0)
            max = value;
        ++count;
        return;
    }
    sum += toDouble(value); // throws ValueError for a text that is no number
    ++count;
}

QVariant Accumulator::value() const
{
    switch (function) {
    case Sum:
        return sum;
    case Avg:
        // No values give 0.0 instead of dividing by zero; values 2, null and 4 give sum 6, count
        // 2, average 3.
        return count ? sum / double(count) : 0.0;
    case Min:
        // With no non-null values Min and Max return an invalid QVariant.
        return min;
    case Max:
        return max;
    case Count:
        return count;
    }
    // Reached only for a function value outside the cases above.
    return {};
}

} // namespace kovra::engine::layout
