// The compiled form of a template that the band layout runs on: pages, bands with their
// attachments (headers, footers, groups, details, children) and report objects with their
// expressions parsed once. Private to the layout units (Layout.cpp, LayoutObjects.cpp).
#pragma once

#include "Barcode.h"
#include "Dialogs.h"
#include "DisplayList.h"
#include "Expression.h"
#include "Format.h"
#include "Template.h"
#include "TextLayout.h"

#include <QHash>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class QTextDocument;

namespace kovra {
class ReportDataSet;
}

namespace kovra::engine::layout {

// BandKind and ObjectKind come with the template schema (TemplateSchema.h).
using engine::BandKind;
using engine::ObjectKind;

enum class StretchMode { None, ActualHeight, MaxHeight };
enum class ShiftMode { Always, WhenOverlapped, Never };
enum class ObjectAlign { None, Left, Right, Center, Width, Bottom, Client, Top };

struct CBand;
struct CPage;
struct CrossSetup;

// A running total of one aggregate call.
struct Accumulator {
    enum Function { Sum, Avg, Min, Max, Count } function = Sum;
    const Expression *expression = nullptr;
    AggregateCall call;
    int flags = 0;
    CBand *dataBand = nullptr; // the band whose rows are counted
    QString objectPath;

    // Values of the current run.
    double sum = 0;
    qint64 count = 0;
    QVariant min;
    QVariant max;

    void reset();
    void add(const QVariant &value);
    QVariant value() const;
};

// One side set of a frame: lines along the sides in `typ`.
struct Frame {
    int typ = 0; // 1 left, 2 right, 4 top, 8 bottom
    PenStyle pen;
    double shadowWidth = 0; // a drop shadow along the right and bottom edges; 0: none
    QRgb shadowColour = 0xff000000;
};

struct CObject {
    ObjectKind kind = ObjectKind::Memo;
    const TemplateObject *source = nullptr;
    QString path;
    QString name; // the last part of the path: the template's object name
    QString className;
    QRectF rect; // relative to the band
    bool visible = true;
    ObjectAlign align = ObjectAlign::None;
    ShiftMode shift = ShiftMode::Always;
    StretchMode stretch = StretchMode::None;
    Frame frame;
    TemplateColour fill;

    // Text (memos, barcode captions, placeholders).
    TextStyle textStyle;
    int style = -1; // index of textStyle in the run's style table
    bool expressions = true;
    MemoTemplate memo;
    QString rawText;
    QString boundDataset; // DataField binding when the text is empty
    QString boundField;
    DisplayFormat format;
    QList<DisplayFormat> formats;
    int hAlign = 0; // 0 left, 1 right, 2 center, 3 block
    int vAlign = 0; // 0 top, 1 center, 2 bottom
    bool wordWrap = true;
    bool html = false;
    bool hideZeros = false;
    bool suppressRepeated = false;
    bool autoWidth = false;
    bool clipped = true; // text that overflows the memo is cut at its edges
    double gapX = 2;
    double gapY = 1;
    double lineSpacing = 2;
    double paragraphGap = 0;    // pixels after every paragraph but the last
    double firstLineIndent = 0; // of every paragraph's first line, in pixels
    bool hyphenate = false;     // WordBreak: words longer than a line are hyphenated
    bool underlines = false;    // a rule under every line slot, down to the box's bottom
    // Dot-matrix memos: lines follow each other at the character cell's height (the text
    // style's line height), not at the font size plus the line spacing.
    bool characterGrid = false;
    int rotation = 0;
    // Highlight: another font and fill when the condition holds.
    std::shared_ptr<const Expression> highlight;
    TextStyle highlightStyle;
    int highlightStyleIndex = -1;
    TemplateColour highlightFill;

    // Pictures: a file from a field or an expression, or an embedded image.
    std::shared_ptr<const Expression> fileLink;
    MemoTemplate fileLinkText;
    QImage embedded;
    bool keepAspect = true;
    bool center = false;
    bool pictureStretched = true;

    // Lines and shapes.
    bool diagonal = false;
    int shape = 0; // 0 rectangle, 1 round rectangle, 2 ellipse, 3 triangle, 4 diamond, 5 diagonal1, 6 diagonal2
    double curve = 0;
    // Line arrows: a head ArrowLength long and 2 x ArrowWidth across at either end.
    bool arrowStart = false;
    bool arrowEnd = false;
    bool arrowSolid = false;
    double arrowLength = 20;
    double arrowWidth = 5;
    // Gradient objects: from the begin colour to the end colour in one of the styles
    // (kGradientStyleValues); -1: not a gradient.
    int gradientStyle = -1;
    QRgb gradientBegin = 0xffffffff;
    QRgb gradientEnd = 0xff000000;

    // Rich text: the document read from the stored RTF, and its expressions, parsed from
    // its characters so that their positions are positions in the document.
    std::shared_ptr<const QTextDocument> richText;
    MemoTemplate richExpressions;

    // Cross-tabs: the fields, switches and cell styles (LayoutCross.h).
    std::shared_ptr<CrossSetup> cross;

    // Barcodes and check boxes: the value's expression (else the bound field, else rawText).
    std::shared_ptr<const Expression> valueExpression;
    QString barType;
    BarcodeOptions barcodeOptions;
    bool showText = true;
    int checkStyle = 0; // 0 cross, 1 check, 2 line cross, 3 plus

    // Subreports: the page whose data bands print at the object's place (rawText holds
    // the page's name as written); null when it names no page that can be printed there.
    CPage *subreport = nullptr;

    // Whether the object's values depend on where it lands (Page#, TotalPages#, totals).
    bool usesPlacement = false;
    bool usesTotalPages = false;
    // An object outside bands that shows its page as it ends (Page#, TotalPages#, Line#,
    // totals): evaluated when the page is finished.
    bool atPageEnd = false;
    // Per run: the last text (SuppressRepeated).
    QString lastText;
    // Per run: the value style of what it printed last (PrintedObject::valueStyle).
    int valueStyle = -1;
    DisplayFormat lastValueFormat;
    QString lastValuePrefix;
    QString lastValueSuffix;
};

struct CBand {
    BandKind kind = BandKind::MasterData;
    const TemplateObject *source = nullptr;
    QString name;
    QString path;
    double top = 0; // design position, orders bands of a page
    double left = 0;
    double width = 0;
    double height = 0;
    bool visible = true;
    bool stretched = false;
    bool startNewPage = false;
    bool keepTogether = false;
    bool keepChild = false;  // the band and its child bands print on one page
    bool keepFooter = false; // data bands: the last row goes to the next page with the footer
    bool printOnFirstPage = true;
    bool printOnLastPage = true;
    bool reprintOnNewPage = false;
    bool printIfDetailEmpty = false;
    bool allowSplit = false;
    int columns = 1; // band columns (labels)
    double columnWidth = 0;
    double columnGap = 0;
    std::vector<CObject> objects;
    std::shared_ptr<const Expression> outlineText; // the band's entry in the report's outline
    QString childName;
    CBand *child = nullptr;

    // Data bands.
    QString datasetName;
    ReportDataSet *dataset = nullptr; // null: no dataset (RowCount) or an unknown one
    bool unknownDataset = false;
    int rowCount = 0;
    std::shared_ptr<const Expression> filter;
    CBand *header = nullptr;
    CBand *footer = nullptr;
    std::vector<CBand *> groups; // group headers, outermost first
    std::vector<CBand *> details;
    std::vector<Accumulator *> accumulators; // totals counting this band's rows
    int level = 0;

    // Group headers.
    std::shared_ptr<const Expression> condition;
    CBand *groupFooter = nullptr;
    CBand *group = nullptr;    // of a group footer: the group header it closes
    CBand *dataBand = nullptr; // the data band a header, footer or group belongs to
    CBand *parentBand = nullptr; // of a child band: the band it follows
    std::vector<Accumulator *> groupResets; // totals reset when the group starts

    // Totals shown by this band, reset when the band (or its data band) starts again.
    std::vector<Accumulator *> bandResets;
    bool usesPlacement = false;
    bool usesTotalPages = false;
    bool hasSubreports = false; // some of its objects are subreports
};

struct CPage {
    const TemplateObject *source = nullptr;
    QString name;
    QSizeF paperMm;
    double leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10; // mm
    bool endlessHeight = false;
    bool resetPageNumbers = false; // Page# and TotalPages# count from this page's first sheet
    bool printOnPreviousPage = false; // starts below the previous page's last band, on its sheet
    // Printed only where a subreport object names it, never as pages of its own.
    bool subreportOnly = false;
    int columns = 1;
    std::vector<double> columnPositions; // mm from the left margin
    double columnWidth = 0;             // mm
    TemplateFont font;
    std::vector<std::unique_ptr<CBand>> bands;
    CBand *title = nullptr;
    CBand *summary = nullptr;
    CBand *pageHeader = nullptr;
    CBand *pageFooter = nullptr;
    CBand *columnHeader = nullptr;
    CBand *columnFooter = nullptr;
    CBand *overlay = nullptr;
    CBand *pageObjects = nullptr;
    bool pageObjectsAtEnd = false; // some of them are evaluated when the page ends
    std::vector<CBand *> masters; // top-level data bands in design order
    // A page with a dataset repeats for each of its rows.
    QString datasetName;
    ReportDataSet *dataset = nullptr;
    std::vector<Accumulator *> pageResets;
};

struct ScriptSetup;

// Everything compiled from one template.
struct CReport {
    std::vector<std::unique_ptr<CPage>> pages;
    std::vector<std::unique_ptr<Accumulator>> accumulators;
    QHash<QPair<const Expression *, int>, Accumulator *> accumulatorIndex;
    QHash<QString, std::shared_ptr<const Expression>> variables; // upper-case name -> value
    // Variables whose value does not parse: upper-case name -> the error, reported where the
    // variable is used (one that is never used is no fault of the report).
    struct BrokenVariable {
        QString name;
        QString error;
    };
    QHash<QString, BrokenVariable> brokenVariables;
    QStringList variableNames;
    std::vector<Diagnostic> diagnostics;
    QHash<QString, ReportDataSet *> datasets; // upper-case name -> dataset
    QHash<QString, QString> datasetAliases;   // upper-case component name -> dataset name
    bool usesTotalPages = false;
    bool doublePass = false;
    // The dialog pages as the template designs them (the answers of a run replace them).
    std::vector<DialogPage> dialogPages;
    // The template's script with its events bound (ScriptLayout.h); null when nothing runs.
    std::shared_ptr<ScriptSetup> script;
};

// A band laid out for placing: items relative to the band's top-left corner, with their
// vertical extents so a band taller than a page can be cut between lines.
struct BandInstance {
    double height = 0;
    std::vector<DisplayItem> items;
    struct Extent {
        float top;
        float bottom;
        bool atomic; // cannot be cut (a text line, an image); else cut in two (fills, frames)
    };
    std::vector<Extent> extents;
    std::vector<QPolygonF> polygons;
    // Items repeated at the top of every page the band continues on (a cross-tab's column
    // headers), from 0 down to their own height.
    std::shared_ptr<BandInstance> repeat;
    // What the objects printed (PrintedObject), relative to the band like the items; their
    // `band` is set when the band is placed.
    std::vector<PrintedObject> objects;
    BandKind kind = BandKind::MasterData;
    double width = 0;

    void add(DisplayItem item, double top, double bottom, bool atomic)
    {
        items.push_back(std::move(item));
        extents.push_back({float(top), float(bottom), atomic});
    }
};

// Compiles the template into pages and bands. Diagnostics go to report.diagnostics.
void compileReport(const Template &tpl, const QList<ReportDataSet *> &datasets, CReport &report);

// Looks a dataset up by the name templates use (case-insensitive; component names of
// the Datasets list are mapped to their dataset names).
ReportDataSet *findDataset(const CReport &report, const QString &name);

} // namespace kovra::engine::layout
