// The template format in one table: every class of template object the engine or the
// designer knows (its kind, its caption, its typed properties with their defaults and
// values) and the numbered paper sizes. The loader's defaults, the layout compiler, the
// designer's inspector and insert commands and the script's property access read it.
// Adding a property is one row here; adding an object is one class row plus its drawing.
//
// The rows are constants, so code that reads a property it knows by name uses the row
// itself (prop::WordWrap) and pays no look-up; classes are found by name through
// schema::findClass once per object.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <span>

namespace kovra::engine {

// "No colour" (transparent) as templates write a colour number.
inline constexpr qint64 kNoColourNumber = 0x1FFFFFFF;

// What a band is for in the layout (PageObjects stands for the objects placed on a page
// outside every band; no class has it).
enum class BandKind {
    Title,
    Summary,
    PageHeader,
    PageFooter,
    Header,
    Footer,
    MasterData,
    DetailData,
    SubdetailData,
    GroupHeader,
    GroupFooter,
    ColumnHeader,
    ColumnFooter,
    Child,
    Overlay,
    PageObjects,
};

// How a report object is drawn; Placeholder for the kinds the engine does not draw yet.
enum class ObjectKind { Memo, Picture, Line, Shape, Barcode, Barcode2D, CheckBox, Subreport, RichText, Placeholder };

namespace schema {

enum class ClassKind {
    Report,        // the root
    ReportPage,    // a page that prints (bands and objects)
    DialogPage,    // a form shown before the report
    DataPage,      // holds non-visual objects
    Band,
    ReportObject,  // an object on a band or page
    DialogControl, // a control of a dialog page
    DataObject,    // a database object of the template's own program: kept, ignored
    Collection,    // a list element (Datasets, Variables, Styles, Formats, ...) or one of its items
};

enum class PropertyType {
    Length,     // a number with decimals: pixels for objects, millimetres for paper
    Integer,    // a whole number
    Flags,      // a bit set written as a number (Font.Style, Frame.Typ)
    Colour,     // a colour number (0x00BBGGRR; kNoColourNumber for none)
    Font,       // a font family name
    Enum,       // one of `values`
    Bool,       // True or False
    Text,       // any text
    Expression, // an expression of the report language
    Event,      // the name of a script procedure
};

struct Property {
    QStringView name;
    PropertyType type;
    // The value a template means when it leaves the property out, as written; empty when
    // it has none of its own (it comes from the paper, the band or the parent).
    QStringView defaultText;
    // The same default as a number: the value, 1/0 for a Bool, the index for an Enum.
    double defaultValue = 0;
    std::span<const QStringView> values = {};

    bool hasDefault() const { return !defaultText.isEmpty(); }
    bool defaultBool() const { return defaultValue != 0; }
    int defaultInt() const { return int(defaultValue); }
    // The index of `text` among the values (exact letter case), else the default's.
    int enumIndex(QStringView text) const;
};

// Row makers, so each row reads as name, type and default.
constexpr Property length(QStringView name, QStringView dflt = {}, double value = 0)
{
    return {name, PropertyType::Length, dflt, value};
}
constexpr Property integer(QStringView name, QStringView dflt = {}, double value = 0)
{
    return {name, PropertyType::Integer, dflt, value};
}
constexpr Property flags(QStringView name, QStringView dflt, double value)
{
    return {name, PropertyType::Flags, dflt, value};
}
constexpr Property colour(QStringView name, QStringView dflt, double value)
{
    return {name, PropertyType::Colour, dflt, value};
}
constexpr Property boolean(QStringView name, bool dflt)
{
    return {name, PropertyType::Bool, dflt ? QStringView(u"True") : QStringView(u"False"), dflt ? 1.0 : 0.0};
}
constexpr Property text(QStringView name, QStringView dflt = {})
{
    return {name, PropertyType::Text, dflt, 0};
}
constexpr Property expression(QStringView name)
{
    return {name, PropertyType::Expression, {}, 0};
}
constexpr Property event(QStringView name)
{
    return {name, PropertyType::Event, {}, 0};
}
// An enumeration whose default is values[index].
constexpr Property enumeration(QStringView name, std::span<const QStringView> values, int index = 0)
{
    return {name, PropertyType::Enum, values[size_t(index)], double(index), values};
}

// --- Enumerations --------------------------------------------------------------------------
// The order is the engine's: the index of a value is what the layout and the script see.

inline constexpr QStringView kHAlignValues[] = {u"haLeft", u"haRight", u"haCenter", u"haBlock"};
inline constexpr QStringView kVAlignValues[] = {u"vaTop", u"vaCenter", u"vaBottom"};
inline constexpr QStringView kAlignValues[] = {u"baNone",  u"baLeft",   u"baRight", u"baCenter",
                                               u"baWidth", u"baBottom", u"baClient", u"baTop"};
inline constexpr QStringView kShiftModeValues[] = {u"smAlways", u"smWhenOverlapped", u"smDontShift"};
inline constexpr QStringView kStretchModeValues[] = {u"smDontStretch", u"smActualHeight", u"smMaxHeight"};
inline constexpr QStringView kFrameStyleValues[] = {u"fsSolid",  u"fsDash",   u"fsDot",    u"fsDashDot",
                                                    u"fsDashDotDot", u"fsDouble", u"fsAltDot", u"fsSquare"};
inline constexpr QStringView kShapeValues[] = {u"skRectangle", u"skRoundRectangle", u"skEllipse", u"skTriangle",
                                               u"skDiamond",   u"skDiagonal1",      u"skDiagonal2"};
inline constexpr QStringView kGradientStyleValues[] = {u"gsHorizontal", u"gsVertical",   u"gsElliptic",
                                                       u"gsRectangle",  u"gsVertCenter", u"gsHorizCenter"};
inline constexpr QStringView kCheckStyleValues[] = {u"csCross", u"csCheck", u"csLineCross", u"csPlus"};
inline constexpr QStringView kErrorLevelValues[] = {u"ecLevelL", u"ecLevelM", u"ecLevelQ", u"ecLevelH"};
inline constexpr QStringView kDisplayFormatValues[] = {u"fkText", u"fkNumeric", u"fkDateTime", u"fkBoolean"};
inline constexpr QStringView kOrientationValues[] = {u"poPortrait", u"poLandscape"};

// --- Properties ----------------------------------------------------------------------------
// One row per property. Where classes give the same name different defaults (a band's
// Stretched is False, a picture's True), each meaning has its own row.

namespace prop {
// Place and visibility.
inline constexpr Property Name = text(u"Name");
inline constexpr Property Left = length(u"Left"); // no default of its own: set where the object is placed
inline constexpr Property Top = length(u"Top");
inline constexpr Property Width = length(u"Width"); // a band's is the printable width
inline constexpr Property Height = length(u"Height");
inline constexpr Property Visible = boolean(u"Visible", true);
inline constexpr Property Align = enumeration(u"Align", kAlignValues);
inline constexpr Property ShiftMode = enumeration(u"ShiftMode", kShiftModeValues);
inline constexpr Property StretchMode = enumeration(u"StretchMode", kStretchModeValues);
inline constexpr Property Style = text(u"Style");
// Script events.
inline constexpr Property OnBeforePrint = event(u"OnBeforePrint");
inline constexpr Property OnAfterPrint = event(u"OnAfterPrint");
inline constexpr Property OnAfterData = event(u"OnAfterData");
inline constexpr Property OnStartReport = event(u"OnStartReport");
// Frame and fill.
inline constexpr Property FrameTyp = flags(u"Frame.Typ", u"0", 0); // 1 left, 2 right, 4 top, 8 bottom
inline constexpr Property FrameWidth = length(u"Frame.Width", u"1", 1);
inline constexpr Property FrameDropShadow = boolean(u"Frame.DropShadow", false);
inline constexpr Property FrameShadowWidth = length(u"Frame.ShadowWidth", u"4", 4);
inline constexpr Property FrameShadowColor = colour(u"Frame.ShadowColor", u"0", 0);
inline constexpr Property FrameColor = colour(u"Frame.Color", u"0", 0);
inline constexpr Property FrameStyle = enumeration(u"Frame.Style", kFrameStyleValues);
inline constexpr Property Color = colour(u"Color", u"536870911", kNoColourNumber);
inline constexpr Property FillBackColor = colour(u"Fill.BackColor", u"536870911", kNoColourNumber);
// Font.
inline constexpr Property ParentFont = boolean(u"ParentFont", true);
inline constexpr Property FontName = {u"Font.Name", PropertyType::Font, u"Arial", 0};
inline constexpr Property FontHeight = length(u"Font.Height", u"-13", -13); // negative: pixels; positive: cell
inline constexpr Property FontStyle = flags(u"Font.Style", u"0", 0); // 1 bold, 2 italic, 4 underline, 8 strike-out
inline constexpr Property FontColor = colour(u"Font.Color", u"0", 0);
inline constexpr Property FontCharset = integer(u"Font.Charset", u"1", 1);
// Data binding.
inline constexpr Property DataSet = text(u"DataSet");
inline constexpr Property DataSetName = text(u"DataSetName");
inline constexpr Property DataField = text(u"DataField");
// Memo.
inline constexpr Property Text = text(u"Text");
inline constexpr Property AllowExpressions = boolean(u"AllowExpressions", true);
inline constexpr Property ExpressionDelimiters = text(u"ExpressionDelimiters", u"[,]");
inline constexpr Property HAlign = enumeration(u"HAlign", kHAlignValues);
inline constexpr Property VAlign = enumeration(u"VAlign", kVAlignValues);
inline constexpr Property WordWrap = boolean(u"WordWrap", true);
inline constexpr Property AutoWidth = boolean(u"AutoWidth", false);
inline constexpr Property GapX = length(u"GapX", u"2", 2);
inline constexpr Property GapY = length(u"GapY", u"1", 1);
inline constexpr Property LineSpacing = length(u"LineSpacing", u"2", 2);
inline constexpr Property CharSpacing = length(u"CharSpacing", u"0", 0);
inline constexpr Property ParagraphGap = length(u"ParagraphGap", u"0", 0); // pixels after a paragraph
inline constexpr Property FirstParagraphOffset = length(u"FirstParagraphOffset", u"0", 0); // first-line indent
inline constexpr Property WordBreak = boolean(u"WordBreak", false); // hyphenate words longer than a line
inline constexpr Property Underlines = boolean(u"Underlines", false); // a rule under every line slot
inline constexpr Property Rotation = integer(u"Rotation", u"0", 0); // 0, 90, 180, 270
inline constexpr Property DisplayFormatKind = enumeration(u"DisplayFormat.Kind", kDisplayFormatValues);
inline constexpr Property DisplayFormatFormatStr = text(u"DisplayFormat.FormatStr");
inline constexpr Property DisplayFormatDecimalSeparator = text(u"DisplayFormat.DecimalSeparator");
inline constexpr Property HideZeros = boolean(u"HideZeros", false);
inline constexpr Property SuppressRepeated = boolean(u"SuppressRepeated", false);
inline constexpr Property AllowHTMLTags = boolean(u"AllowHTMLTags", false);
inline constexpr Property Clipped = boolean(u"Clipped", true);
inline constexpr Property TruncOutboundText = boolean(u"TruncOutboundText", true); // dot-matrix memos
inline constexpr Property HighlightCondition = expression(u"Highlight.Condition");
// Picture.
inline constexpr Property FileLink = expression(u"FileLink");
inline constexpr Property PictureStretched = boolean(u"Stretched", true);
inline constexpr Property KeepAspectRatio = boolean(u"KeepAspectRatio", true);
inline constexpr Property Center = boolean(u"Center", false);
inline constexpr Property PicturePropData = text(u"Picture.PropData");
// Rich text: named binary blocks in hex, the RTF in the one named RichEdit.
inline constexpr Property PropData = text(u"PropData");
// Line, shape, gradient.
inline constexpr Property Diagonal = boolean(u"Diagonal", false);
inline constexpr Property Shape = enumeration(u"Shape", kShapeValues);
inline constexpr Property Curve = length(u"Curve", u"0", 0);
inline constexpr Property BeginColor = colour(u"BeginColor", u"16777215", 16777215);
inline constexpr Property EndColor = colour(u"EndColor", u"0", 0);
inline constexpr Property GradientStyle = enumeration(u"Style", kGradientStyleValues);
inline constexpr Property ArrowStart = boolean(u"ArrowStart", false);
inline constexpr Property ArrowEnd = boolean(u"ArrowEnd", false);
inline constexpr Property ArrowLength = length(u"ArrowLength", u"20", 20);
inline constexpr Property ArrowWidth = length(u"ArrowWidth", u"5", 5);
inline constexpr Property ArrowSolid = boolean(u"ArrowSolid", false);
// Barcodes and check boxes.
inline constexpr Property BarType = text(u"BarType", u"bcCode39");
inline constexpr Property BarType2D = text(u"BarType", u"bcCodeQR");
inline constexpr Property ValueExpression = expression(u"Expression");
inline constexpr Property ShowText = boolean(u"ShowText", true);
inline constexpr Property CalcCheckSum = boolean(u"CalcCheckSum", false);
inline constexpr Property ErrorLevels = enumeration(u"BarProperties.ErrorLevels", kErrorLevelValues);
inline constexpr Property QuietZone = integer(u"BarProperties.QuietZone", u"0", 0);
inline constexpr Property Checked = boolean(u"Checked", true);
inline constexpr Property CheckStyle = enumeration(u"CheckStyle", kCheckStyleValues);
inline constexpr Property CheckColor = colour(u"CheckColor", u"0", 0);
// Subreports: the report page whose bands print at the object's place.
inline constexpr Property SubreportPage = text(u"Page");
inline constexpr Property PrintOnParent = boolean(u"PrintOnParent", false);
// Bands.
inline constexpr Property BandStretched = boolean(u"Stretched", false);
inline constexpr Property StartNewPage = boolean(u"StartNewPage", false);
inline constexpr Property KeepTogether = boolean(u"KeepTogether", false);
inline constexpr Property KeepChild = boolean(u"KeepChild", false);   // the band with its child bands
inline constexpr Property KeepFooter = boolean(u"KeepFooter", false); // data bands: the last row with the footer
inline constexpr Property AllowSplit = boolean(u"AllowSplit", false);
inline constexpr Property Child = text(u"Child");
inline constexpr Property OutlineText = expression(u"OutlineText");
inline constexpr Property PrintOnFirstPage = boolean(u"PrintOnFirstPage", true);
inline constexpr Property PrintOnLastPage = boolean(u"PrintOnLastPage", true);
inline constexpr Property ReprintOnNewPage = boolean(u"ReprintOnNewPage", false);
inline constexpr Property Condition = expression(u"Condition");
inline constexpr Property RowCount = integer(u"RowCount", u"0", 0);
inline constexpr Property PrintIfDetailEmpty = boolean(u"PrintIfDetailEmpty", false);
inline constexpr Property Filter = expression(u"Filter");
inline constexpr Property Columns = integer(u"Columns", u"1", 1);
inline constexpr Property ColumnWidth = length(u"ColumnWidth", u"0", 0); // 0: the width shared out
inline constexpr Property ColumnGap = length(u"ColumnGap", u"0", 0);
// Pages (paper sizes and margins in millimetres).
inline constexpr Property PaperWidth = length(u"PaperWidth"); // from PaperSize when left out
inline constexpr Property PaperHeight = length(u"PaperHeight");
inline constexpr Property PaperSize = integer(u"PaperSize", u"9", 9); // see paperSizes()
inline constexpr Property Orientation = enumeration(u"Orientation", kOrientationValues);
inline constexpr Property LeftMargin = length(u"LeftMargin", u"10", 10);
inline constexpr Property RightMargin = length(u"RightMargin", u"10", 10);
inline constexpr Property TopMargin = length(u"TopMargin", u"10", 10);
inline constexpr Property BottomMargin = length(u"BottomMargin", u"10", 10);
inline constexpr Property ColumnPositions = text(u"ColumnPositions.Text");
inline constexpr Property EndlessHeight = boolean(u"EndlessHeight", false);
inline constexpr Property ResetPageNumbers = boolean(u"ResetPageNumbers", false);
inline constexpr Property PrintOnPreviousPage = boolean(u"PrintOnPreviousPage", false);
// Dialog pages and controls.
inline constexpr Property Caption = text(u"Caption");
inline constexpr Property ClientWidth = length(u"ClientWidth");
inline constexpr Property ClientHeight = length(u"ClientHeight");
// The report.
inline constexpr Property ScriptLanguage = text(u"ScriptLanguage");
inline constexpr Property ScriptText = text(u"ScriptText.Text");
inline constexpr Property DoublePass = boolean(u"EngineOptions.DoublePass", false);
inline constexpr Property ReportName = text(u"ReportOptions.Name");
inline constexpr Property IsFMXReport = boolean(u"ReportOptions.IsFMXReport", false);
// Items of the Datasets, Variables, Formats and Styles lists.
inline constexpr Property Value = expression(u"Value");
inline constexpr Property Kind = enumeration(u"Kind", kDisplayFormatValues);
inline constexpr Property FormatStr = text(u"FormatStr");
inline constexpr Property DecimalSeparator = text(u"DecimalSeparator");
} // namespace prop

// A class: its kind and caption, what the layout makes of it and its properties, in the
// order the designer's inspector lists them.
struct ClassInfo {
    QStringView name;
    ClassKind kind;
    QStringView caption;          // "Master data", "Memo"
    std::span<const Property *const> properties;
    BandKind band = BandKind::PageObjects;           // for bands
    ObjectKind object = ObjectKind::Placeholder;     // for report objects
    // The designer's insert command for the class ("InsertMemoCmd"), with the size of a
    // new object in pixels; empty when the designer does not offer it. Bands the designer
    // offers have the command "band".
    const char *insertCommand = nullptr;
    double insertWidth = 0;
    double insertHeight = 0;

    bool isBand() const { return kind == ClassKind::Band; }
    bool isDataBand() const
    {
        return kind == ClassKind::Band
            && (band == BandKind::MasterData || band == BandKind::DetailData || band == BandKind::SubdetailData);
    }
    bool isPage() const { return kind == ClassKind::ReportPage || kind == ClassKind::DialogPage; }
    // A report object the engine draws (the others print as placeholders).
    bool isDrawnObject() const { return kind == ClassKind::ReportObject && object != ObjectKind::Placeholder; }
    // The row of one of its properties, or nullptr.
    const Property *property(QStringView propertyName) const;
};

// Every class, in the order of the table.
std::span<const ClassInfo> classes();
// The one look-up of a class by its name (the element name), or nullptr for a class the
// schema does not know (kept and written back all the same).
const ClassInfo *findClass(QStringView className);
// The row of a class's property; for a class the schema does not know, or a property its
// class does not list, the first row of that name in the table (nullptr when none has it).
const Property *findProperty(QStringView className, QStringView propertyName);

// Standard paper sizes by their PaperSize number: portrait, in millimetres. `offered`
// sizes are listed in the page settings, in table order; the others are only read.
struct Paper {
    int number;
    QStringView name;
    double widthMm;
    double heightMm;
    bool offered;
};
std::span<const Paper> paperSizes();
// The size of a PaperSize number; A4 for numbers the table does not hold (256, custom,
// takes its size from PaperWidth and PaperHeight).
const Paper &paperSize(int number);
inline constexpr int kCustomPaperSize = 256;

// The standard colours by name, for templates and scripts alike: the colour number
// (0x00BBGGRR; kNoColourNumber for none; negative values are system colours). A colour
// property in a template may be written as one of the names marked inTemplates; scripts
// know them all.
struct NamedColour {
    QStringView name;
    qint64 number;
    bool inTemplates;
};
// The colour of that name, letter case aside; nullptr for a name that is none.
const NamedColour *namedColour(QStringView name);

} // namespace schema
} // namespace kovra::engine
