// The classes of the template format and the paper sizes (the property rows are in the
// header, where code that reads a property names its row).
#include "TemplateSchema.h"

#include <QHash>

namespace kovra::engine::schema {

namespace {

using namespace prop;

// --- Property lists of the classes, in the inspector's order ---------------------------------

constexpr const Property *kReport[] = {&Name, &ReportName, &ScriptLanguage, &ScriptText, &DoublePass,
                                       &IsFMXReport, &OnStartReport};

// Shared by the two page classes, TfrxReportPage and TfrxDMPPage, so a dot-matrix page shows the
// same rows as an ordinary page.
constexpr const Property *kReportPage[] = {
    &Name,          &PaperWidth,  &PaperHeight,      &PaperSize,           &Orientation, &LeftMargin,
    &RightMargin,   &TopMargin,   &BottomMargin,     &Columns,             &ColumnWidth, &ColumnPositions,
    &EndlessHeight, &ResetPageNumbers, &PrintOnPreviousPage, &DataSet,     &DataSetName, &FontName,
    &FontHeight,    &FontStyle,   &FontColor,        &FontCharset,         &OnBeforePrint, &OnAfterPrint,
};

// Dialog pages list both the outer size (Width, Height) and the client size (ClientWidth,
// ClientHeight) as separate rows.
constexpr const Property *kDialogPage[] = {&Name,        &Caption,      &Left,    &Top, &Width, &Height,
                                           &ClientWidth, &ClientHeight, &FontName, &FontHeight};

// A data page lists only its name and its place.
constexpr const Property *kDataPage[] = {&Name, &Left, &Top, &Width, &Height};

// The rows every band list starts with, so each band class shows these first in the same order.
// Each list below appends its own rows after them. The macro is undefined once the band lists are
// built.
#define KOVRA_BAND_COMMON                                                                                  \
    &Name, &Left, &Top, &Width, &Height, &Visible, &BandStretched, &StartNewPage, &KeepTogether, &KeepChild,  \
        &AllowSplit, &Child, &OutlineText, &ParentFont, &FontName, &FontHeight, &FontStyle, &FontColor,     \
        &FontCharset, &Color, &FillBackColor, &FrameTyp, &FrameWidth, &FrameColor, &FrameStyle,            \
        &OnBeforePrint, &OnAfterPrint

// The plain band list. It is shared by title, summary, footer, group footer, column footer, child
// and overlay bands, which add nothing of their own.
constexpr const Property *kBand[] = {KOVRA_BAND_COMMON};
// Page header and page footer bands add the first- and last-page switches.
constexpr const Property *kPageBand[] = {KOVRA_BAND_COMMON, &PrintOnFirstPage, &PrintOnLastPage};
// Used by both TfrxHeader and TfrxColumnHeader.
constexpr const Property *kHeaderBand[] = {KOVRA_BAND_COMMON, &ReprintOnNewPage};
// The group header adds its group Condition after ReprintOnNewPage.
constexpr const Property *kGroupHeaderBand[] = {KOVRA_BAND_COMMON, &ReprintOnNewPage, &Condition};
// Used by master, detail and subdetail data and by TfrxDataBand4 to 6, so every data level offers
// the same dataset, filter and column rows.
constexpr const Property *kDataBand[] = {KOVRA_BAND_COMMON, &DataSet,     &DataSetName, &RowCount,   &PrintIfDetailEmpty,
                                         &Filter,           &Columns,     &ColumnWidth, &ColumnGap,  &KeepFooter,
                                         &OnAfterData};
#undef KOVRA_BAND_COMMON

// What every report object has: its place, how it moves, its frame and fill, its events.
#define KOVRA_OBJECT_PLACE &Name, &Left, &Top, &Width, &Height, &Visible, &Align, &ShiftMode, &StretchMode, &Style
// Event rows placed last in every report object list, after the frame rows.
#define KOVRA_OBJECT_EVENTS &OnBeforePrint, &OnAfterPrint, &OnAfterData
// The frame group also carries the fill rows (Color, FillBackColor), so a list that takes
// KOVRA_FRAME gets both outline and fill.
#define KOVRA_FRAME &FrameTyp, &FrameWidth, &FrameColor, &FrameStyle, &FrameDropShadow, &FrameShadowWidth, \
                    &FrameShadowColor, &Color, &FillBackColor
// Includes ParentFont ahead of the Font.* rows.
#define KOVRA_FONT &ParentFont, &FontName, &FontHeight, &FontStyle, &FontColor, &FontCharset

// Shared by TfrxMemoView and TfrxSysMemoView.
constexpr const Property *kMemo[] = {
    KOVRA_OBJECT_PLACE, &Text,     &DataSet,     &DataSetName,   &DataField,         &AllowExpressions,
    &ExpressionDelimiters, KOVRA_FONT, &HAlign,  &VAlign,        &WordWrap,          &WordBreak,
    &AutoWidth,         &GapX,     &GapY,        &LineSpacing,   &CharSpacing,       &ParagraphGap,
    &FirstParagraphOffset, &Underlines, &Rotation, &DisplayFormatKind,
    &DisplayFormatFormatStr, &DisplayFormatDecimalSeparator, &HideZeros, &SuppressRepeated, &AllowHTMLTags,
    &Clipped,           &HighlightCondition, KOVRA_FRAME, KOVRA_OBJECT_EVENTS,
};
// Memos of dot-matrix pages: a memo's properties but those that leave the character grid
// (gaps between paragraphs, indents, rules), and whether text beyond the box is cut.
constexpr const Property *kDotMatrixMemo[] = {
    KOVRA_OBJECT_PLACE, &Text,     &DataSet,     &DataSetName,   &DataField,         &AllowExpressions,
    &ExpressionDelimiters, KOVRA_FONT, &HAlign,  &VAlign,        &WordWrap,          &WordBreak,  &AutoWidth,
    &GapX,              &GapY,     &LineSpacing, &CharSpacing,   &Rotation,          &DisplayFormatKind,
    &DisplayFormatFormatStr, &DisplayFormatDecimalSeparator, &HideZeros, &SuppressRepeated, &AllowHTMLTags,
    &Clipped,           &HighlightCondition, &TruncOutboundText, KOVRA_FRAME, KOVRA_OBJECT_EVENTS,
};
// Picture rows: the image comes from a file link, a data field or the stored PicturePropData.
constexpr const Property *kPicture[] = {
    KOVRA_OBJECT_PLACE, &FileLink, &DataSet, &DataSetName, &DataField, &PictureStretched, &KeepAspectRatio,
    &Center,            &PicturePropData, KOVRA_FRAME, KOVRA_OBJECT_EVENTS,
};
// Lines take the frame rows for their stroke, and add the diagonal and arrow rows. Also used for
// dot-matrix lines.
constexpr const Property *kLine[] = {KOVRA_OBJECT_PLACE, KOVRA_FRAME, &Diagonal, &ArrowStart, &ArrowEnd,
                                     &ArrowLength, &ArrowWidth, &ArrowSolid, KOVRA_OBJECT_EVENTS};
// Shared by TfrxShapeView and TfrxDMPShapeView.
constexpr const Property *kShape[] = {KOVRA_OBJECT_PLACE, KOVRA_FRAME, &Shape, &Curve, KOVRA_OBJECT_EVENTS};
// A gradient's Style is its gradient style, not a named style.
constexpr const Property *kGradient[] = {&Name,       &Left,          &Top,       &Width,     &Height,
                                         &Visible,    &Align,         &ShiftMode, &StretchMode, KOVRA_FRAME,
                                         &Shape,      &Curve,         &BeginColor, &EndColor, &GradientStyle,
                                         KOVRA_OBJECT_EVENTS};
// One-dimensional barcodes take KOVRA_FONT for the text shown under the bars when ShowText is set.
constexpr const Property *kBarcode[] = {KOVRA_OBJECT_PLACE, &BarType, &Text, &ValueExpression, &DataSet, &DataSetName,
                                        &DataField, &ShowText, &CalcCheckSum, &Rotation, KOVRA_FONT, KOVRA_FRAME,
                                        KOVRA_OBJECT_EVENTS};
// Like kBarcode but with BarType2D, ErrorLevels and QuietZone in place of CalcCheckSum.
constexpr const Property *kBarcode2D[] = {KOVRA_OBJECT_PLACE, &BarType2D, &Text, &ValueExpression, &DataSet,
                                          &DataSetName, &DataField, &ShowText, &ErrorLevels, &QuietZone, &Rotation,
                                          KOVRA_FONT, KOVRA_FRAME, KOVRA_OBJECT_EVENTS};
// The check state can come from Checked, from ValueExpression or from a data field.
constexpr const Property *kCheckBox[] = {KOVRA_OBJECT_PLACE, &ValueExpression, &DataSet, &DataSetName, &DataField,
                                         &Checked, &CheckStyle, &CheckColor, KOVRA_FRAME, KOVRA_OBJECT_EVENTS};
// A subreport names the page it prints through SubreportPage.
constexpr const Property *kSubreport[] = {KOVRA_OBJECT_PLACE, &SubreportPage, &PrintOnParent, KOVRA_FRAME,
                                          KOVRA_OBJECT_EVENTS};
// Rich text has no font rows; its formatting travels inside PropData.
constexpr const Property *kRichText[] = {KOVRA_OBJECT_PLACE, &AllowExpressions, &GapX, &GapY, &PropData,
                                         KOVRA_FRAME, KOVRA_OBJECT_EVENTS};
// Objects kept in the model and printed as placeholders.
constexpr const Property *kOtherObject[] = {KOVRA_OBJECT_PLACE, KOVRA_FRAME, KOVRA_OBJECT_EVENTS};
#undef KOVRA_OBJECT_PLACE
#undef KOVRA_OBJECT_EVENTS
#undef KOVRA_FRAME
#undef KOVRA_FONT

// All fifteen dialog control classes share this list, so a button and a list box show the same
// rows.
constexpr const Property *kControl[] = {&Name, &Left, &Top, &Width, &Height, &Visible, &Caption, &Text,
                                        &FontName, &FontHeight, &FontStyle, &FontColor, &Color};
// Used by the four database classes; only their place on the data page is listed.
constexpr const Property *kDataObject[] = {&Name, &Left, &Top};
// The collection elements (Datasets, Variables, Styles, Style, Formats, Highlights) list only a
// Name.
constexpr const Property *kCollection[] = {&Name};
// Used by both item and TfrxFormat.
constexpr const Property *kItem[] = {&Name, &DataSet, &DataSetName, &Value, &Kind, &FormatStr, &DecimalSeparator};
// Used by TfrxHighlight: the font, frame and fill rows a highlight can set.
constexpr const Property *kStyleItem[] = {&Name,      &FontName,   &FontHeight, &FontStyle,  &FontColor,
                                          &FontCharset, &FrameTyp,  &FrameWidth, &FrameColor, &FrameStyle,
                                          &Color,     &FillBackColor};

// --- Classes ---------------------------------------------------------------------------------

using K = ClassKind;
using B = BandKind;
using O = ObjectKind;

// Builds a band's ClassInfo. A band's object kind is always Placeholder. Passing offered false
// leaves the command null, which is how TfrxDataBand4 to 6 stay out of the insert menu. The brace
// list fills ClassInfo's members by position, so these helpers must follow the order of its fields
// in the header.
constexpr ClassInfo band(QStringView name, QStringView caption, std::span<const Property *const> properties,
                         BandKind kind, bool offered = true)
{
    return {name, K::Band, caption, properties, kind, O::Placeholder, offered ? "band" : nullptr};
}
// Builds a report object's ClassInfo with band kind PageObjects. width and height are the size of
// a new object in pixels at 96 per inch. For example, 25 mm is 25 × 96 / 25.4 = 94.48819. Classes
// without an insert command keep 0 × 0.
constexpr ClassInfo object(QStringView name, QStringView caption, std::span<const Property *const> properties,
                           ObjectKind kind, const char *command = nullptr, double width = 0, double height = 0)
{
    return {name, K::ReportObject, caption, properties, B::PageObjects, kind, command, width, height};
}
// For pages, controls, data objects and collections. Only name, kind, caption and properties are
// given; ClassInfo's remaining members keep their default initialisers.
constexpr ClassInfo other(QStringView name, ClassKind kind, QStringView caption,
                          std::span<const Property *const> properties)
{
    return {name, kind, caption, properties};
}

// A new memo is 25 x 5 mm; a picture 20 mm square; a shape 25 x 10 mm; a barcode 45 x 15 mm.
constexpr ClassInfo kClasses[] = {
    other(u"TfrxReport", K::Report, u"Report", kReport),
    other(u"inherited", K::Report, u"Report", kReport),
    other(u"TfrxReportPage", K::ReportPage, u"Page", kReportPage),
    other(u"TfrxDMPPage", K::ReportPage, u"Dot-matrix page", kReportPage),
    other(u"TfrxDialogPage", K::DialogPage, u"Dialog", kDialogPage),
    other(u"TfrxDataPage", K::DataPage, u"Data", kDataPage),

    // Bands, in the order the designer's insert menu offers them.
    band(u"TfrxReportTitle", u"Report title", kBand, B::Title),
    band(u"TfrxReportSummary", u"Report summary", kBand, B::Summary),
    band(u"TfrxPageHeader", u"Page header", kPageBand, B::PageHeader),
    band(u"TfrxPageFooter", u"Page footer", kPageBand, B::PageFooter),
    band(u"TfrxHeader", u"Header", kHeaderBand, B::Header),
    band(u"TfrxFooter", u"Footer", kBand, B::Footer),
    band(u"TfrxMasterData", u"Master data", kDataBand, B::MasterData),
    band(u"TfrxDetailData", u"Detail data", kDataBand, B::DetailData),
    band(u"TfrxSubdetailData", u"Subdetail data", kDataBand, B::SubdetailData),
    band(u"TfrxGroupHeader", u"Group header", kGroupHeaderBand, B::GroupHeader),
    band(u"TfrxGroupFooter", u"Group footer", kBand, B::GroupFooter),
    band(u"TfrxColumnHeader", u"Column header", kHeaderBand, B::ColumnHeader),
    band(u"TfrxColumnFooter", u"Column footer", kBand, B::ColumnFooter),
    band(u"TfrxChild", u"Child", kBand, B::Child),
    band(u"TfrxOverlay", u"Overlay", kBand, B::Overlay),
    // Data bands of the fourth to sixth level print as subdetail bands.
    band(u"TfrxDataBand4", u"Data band 4", kDataBand, B::SubdetailData, false),
    band(u"TfrxDataBand5", u"Data band 5", kDataBand, B::SubdetailData, false),
    band(u"TfrxDataBand6", u"Data band 6", kDataBand, B::SubdetailData, false),

    // Report objects; the designer's insert commands in their menu order.
    object(u"TfrxMemoView", u"Memo", kMemo, O::Memo, "InsertMemoCmd", 94.48819, 18.89765),
    object(u"TfrxPictureView", u"Picture", kPicture, O::Picture, "InsertPictureCmd", 75.5906, 75.5906),
    object(u"TfrxLineView", u"Line", kLine, O::Line, "InsertLineCmd", 94.48819, 0),
    object(u"TfrxShapeView", u"Shape", kShape, O::Shape, "InsertShapeCmd", 94.48819, 37.7953),
    object(u"TfrxBarCodeView", u"Barcode", kBarcode, O::Barcode, "InsertBarcodeCmd", 170.07885, 56.69295),
    object(u"TfrxSysMemoView", u"System memo", kMemo, O::Memo),
    object(u"TfrxDMPMemoView", u"Dot-matrix memo", kDotMatrixMemo, O::Memo),
    object(u"TfrxDMPSysMemoView", u"Dot-matrix system memo", kDotMatrixMemo, O::Memo),
    object(u"TfrxDMPLineView", u"Dot-matrix line", kLine, O::Line),
    object(u"TfrxDMPShapeView", u"Dot-matrix shape", kShape, O::Shape),
    object(u"TfrxGradientView", u"Gradient", kGradient, O::Shape),
    object(u"TfrxBarcode2DView", u"2D barcode", kBarcode2D, O::Barcode2D),
    object(u"TfrxCheckBoxView", u"Check box", kCheckBox, O::CheckBox),
    object(u"TfrxRichView", u"Rich text", kRichText, O::RichText),
    object(u"TfrxCrossView", u"Cross-tab", kOtherObject, O::Placeholder),
    object(u"TfrxDBCrossView", u"Cross-tab", kOtherObject, O::Placeholder),
    object(u"TfrxChartView", u"Chart", kOtherObject, O::Placeholder),
    object(u"TfrxSubreport", u"Subreport", kSubreport, O::Subreport),
    object(u"TfrxOLEView", u"OLE object", kOtherObject, O::Placeholder),

    // Controls of dialog pages.
    other(u"TfrxButtonControl", K::DialogControl, u"Button", kControl),
    other(u"TfrxBitBtnControl", K::DialogControl, u"Button", kControl),
    other(u"TfrxLabelControl", K::DialogControl, u"Label", kControl),
    other(u"TfrxEditControl", K::DialogControl, u"Edit", kControl),
    other(u"TfrxMemoControl", K::DialogControl, u"Memo", kControl),
    other(u"TfrxCheckBoxControl", K::DialogControl, u"Check box", kControl),
    other(u"TfrxRadioButtonControl", K::DialogControl, u"Radio button", kControl),
    other(u"TfrxListBoxControl", K::DialogControl, u"List box", kControl),
    other(u"TfrxCheckListBoxControl", K::DialogControl, u"Check list box", kControl),
    other(u"TfrxComboBoxControl", K::DialogControl, u"Combo box", kControl),
    other(u"TfrxDateEditControl", K::DialogControl, u"Date edit", kControl),
    other(u"TfrxTimeEditControl", K::DialogControl, u"Time edit", kControl),
    other(u"TfrxGroupBoxControl", K::DialogControl, u"Group box", kControl),
    other(u"TfrxPanelControl", K::DialogControl, u"Panel", kControl),
    other(u"TfrxDBLookupComboBox", K::DialogControl, u"Lookup combo box", kControl),

    // Database objects of the templates' own programs.
    other(u"TfrxDBDataset", K::DataObject, u"Dataset", kDataObject),
    other(u"TfrxUserDataSet", K::DataObject, u"User dataset", kDataObject),
    other(u"TfrxFIBQuery", K::DataObject, u"Query", kDataObject),
    other(u"TfrxADOQuery", K::DataObject, u"Query", kDataObject),

    // Lists of the root and of memos, and their items.
    other(u"Datasets", K::Collection, u"Datasets", kCollection),
    other(u"Variables", K::Collection, u"Variables", kCollection),
    other(u"Styles", K::Collection, u"Styles", kCollection),
    other(u"Style", K::Collection, u"Style", kCollection),
    other(u"Formats", K::Collection, u"Formats", kCollection),
    other(u"Highlights", K::Collection, u"Highlights", kCollection),
    other(u"item", K::Collection, u"Item", kItem),
    other(u"TfrxHighlight", K::Collection, u"Highlight", kStyleItem),
    other(u"TfrxFormat", K::Collection, u"Format", kItem),
};

// PaperSize numbers as templates write them; the offered ones in the order the page
// settings list them.
constexpr Paper kPaperSizes[] = {
    {9, u"A4", 210, 297, true},
    {8, u"A3", 297, 420, true},
    {11, u"A5", 148, 210, true},
    {13, u"B5 (JIS)", 182, 257, true},
    {12, u"B4 (JIS)", 250, 354, true},
    {1, u"Letter", 215.9, 279.4, true},
    {5, u"Legal", 215.9, 355.6, true},
    {7, u"Executive", 184.15, 266.7, true},
    {2, u"Letter small", 215.9, 279.4, false},
    {3, u"Tabloid", 279.4, 431.8, false},
    {10, u"A4 small", 210, 297, false},
};

// Colour names with colour numbers in the header's 0x00BBGGRR form, so clRed is 0x0000FF and
// clBlue is 0xFF0000. clNone and clTransparent both give kNoColourNumber, and the negative values
// are system colours. clGray, clGrey and clDkGray share 0x808080, and clSilver and clLtGray share
// 0xC0C0C0.
constexpr NamedColour kNamedColours[] = {
    {u"clBlack", 0x000000, true},        {u"clMaroon", 0x000080, true},      {u"clGreen", 0x008000, true},
    {u"clOlive", 0x008080, false},       {u"clNavy", 0x800000, true},        {u"clPurple", 0x800080, false},
    {u"clTeal", 0x808000, false},        {u"clGray", 0x808080, true},        {u"clGrey", 0x808080, false},
    {u"clSilver", 0xC0C0C0, true},       {u"clRed", 0x0000FF, true},         {u"clLime", 0x00FF00, true},
    {u"clYellow", 0x00FFFF, true},       {u"clBlue", 0xFF0000, true},        {u"clFuchsia", 0xFF00FF, false},
    {u"clAqua", 0xFFFF00, true},         {u"clWhite", 0xFFFFFF, true},       {u"clLtGray", 0xC0C0C0, false},
    {u"clDkGray", 0x808080, false},      {u"clMoneyGreen", 0xC0DCC0, false}, {u"clSkyBlue", 0xF0CAA6, false},
    {u"clCream", 0xF0FBFF, false},       {u"clMedGray", 0xA4A0A0, false},    {u"clNone", kNoColourNumber, true},
    {u"clTransparent", kNoColourNumber, false},
    {u"clWindowText", -16777208, false}, {u"clWindow", -16777211, false},    {u"clBtnFace", -16777201, false},
    {u"clInfoBk", -16777194, false},
};

// Lookup tables built from kClasses: class name to its row, and property name to the first
// Property met with that name. The keys are views into the constexpr tables, which live for the
// whole program, so they never dangle.
struct Index {
    QHash<QStringView, const ClassInfo *> classes;
    QHash<QStringView, const Property *> firstProperty;

    Index()
    {
        // Visits the classes in table order and each class's rows in list order. When several rows
        // share a name, firstProperty keeps the one from the earliest class, because later ones
        // are skipped by the contains check. A later class with a duplicate name would replace the
        // earlier one in classes, since insert overwrites.
        for (const ClassInfo &c : kClasses) {
            classes.insert(c.name, &c);
            for (const Property *p : c.properties) {
                if (!firstProperty.contains(p->name))
                    firstProperty.insert(p->name, p);
            }
        }
    }
};

// The index is built once, on the first lookup. A function-local static is initialised once even
// when several threads reach it together, and it avoids depending on the order in which globals
// are constructed.
const Index &index()
{
    static const Index i;
    return i;
}

} // namespace

// The position of `text` in the row's value list, found by exact comparison. Text that matches no
// entry, including unknown or misspelt enum names, gives the row's default integer instead of -1.
// A caller therefore cannot tell an unknown name from the default.
int Property::enumIndex(QStringView text) const
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == text)
            return int(i);
    }
    return defaultInt();
}

// A linear scan of this class's own rows only. It returns nullptr when the class does not list the
// name; findProperty adds the fallback to other classes.
const Property *ClassInfo::property(QStringView propertyName) const
{
    for (const Property *p : properties) {
        if (p->name == propertyName)
            return p;
    }
    return nullptr;
}

// The classes in table order. The bands and report objects are in the designer's insert menu
// order, so callers building menus can take them as they come.
std::span<const ClassInfo> classes()
{
    return kClasses;
}

// Returns nullptr for an element whose class is not in the table, e.g. an unknown third-party
// object. Matching is case-sensitive.
const ClassInfo *findClass(QStringView className)
{
    return index().classes.value(className, nullptr);
}

// The class's own row wins. Otherwise, including when the class is unknown, the first row of that
// name from any class is used, so "Text" under a dialog page still finds a row. The result is
// nullptr only when no class lists the name at all.
const Property *findProperty(QStringView className, QStringView propertyName)
{
    if (const ClassInfo *c = findClass(className)) {
        if (const Property *p = c->property(propertyName))
            return p;
    }
    return index().firstProperty.value(propertyName, nullptr);
}

// All entries, including the ones not offered. The offered ones come first, in page-settings
// order.
std::span<const Paper> paperSizes()
{
    return kPaperSizes;
}

// A case-insensitive linear scan, so "clwhite" finds clWhite. It returns nullptr for names not in
// the table, including plain numbers written as text.
const NamedColour *namedColour(QStringView name)
{
    for (const NamedColour &c : kNamedColours) {
        if (name.compare(c.name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// The first table entry with this PaperSize number. An unknown number gives kPaperSizes[0] (A4,
// 210 × 297 mm) rather than failing, so reordering the table changes that fallback. Letter and
// Letter small share sizes but keep their own numbers, 1 and 2.
const Paper &paperSize(int number)
{
    for (const Paper &p : kPaperSizes) {
        if (p.number == number)
            return p;
    }
    return kPaperSizes[0];
}

} // namespace kovra::engine::schema
