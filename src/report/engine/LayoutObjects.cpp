// Bands and report objects evaluated into display items: memo text with its expressions,
// stretching and shifting, frames and fills, pictures, lines, shapes, barcodes, check
// boxes and placeholders for the kinds not supported yet.
#include "Barcode.h"
#include "LayoutCross.h"
#include "LayoutRun.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace kovra::engine::layout {

namespace {

// A gradient of `size` pixels from `begin` to `end`: 0 horizontal (begin at the left), 1
// vertical (begin at the top), 2 elliptic and 3 rectangle (begin at the edges, end at the
// centre), 4 to the horizontal middle line and 5 to the vertical one (begin at both edges).
QImage gradientImage(QSize size, int style, QRgb begin, QRgb end)
{
    QImage image(size, QImage::Format_ARGB32);
    const double hw = size.width() / 2.0;
    const double hh = size.height() / 2.0;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double dy = (y + 0.5 - hh) / hh; // -1 .. 1
        for (int x = 0; x < size.width(); ++x) {
            const double dx = (x + 0.5 - hw) / hw;
            double t = 0; // 0: begin, 1: end
            switch (style) {
            case 0: t = (dx + 1) / 2; break;
            case 1: t = (dy + 1) / 2; break;
            case 2: t = 1 - std::min(1.0, std::hypot(dx, dy)); break;
            case 3: t = 1 - std::max(std::abs(dx), std::abs(dy)); break;
            case 4: t = 1 - std::abs(dy); break;
            default: t = 1 - std::abs(dx); break;
            }
            t = std::clamp(t, 0.0, 1.0);
            auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
            line[x] = qRgba(mix(qRed(begin), qRed(end)), mix(qGreen(begin), qGreen(end)), mix(qBlue(begin), qBlue(end)),
                            mix(qAlpha(begin), qAlpha(end)));
        }
    }
    return image;
}

constexpr double kEpsilon = 0.01;

bool isZeroNumber(const QVariant &v)
{
    const ValueKind k = kindOf(v);
    if (k == ValueKind::Integer)
        return v.toLongLong() == 0;
    if (k == ValueKind::Float)
        return v.toDouble() == 0;
    return false;
}

bool formatGiven(const DisplayFormat &f)
{
    return !(f.kind == DisplayFormat::Text && f.formatStr.isEmpty());
}

struct Placed {
    CObject *o = nullptr;
    QRectF design;
    QRectF r;
    std::shared_ptr<const TextBlock> block;
    std::shared_ptr<RichLayout> rich;
    std::shared_ptr<CrossLayout> cross;
    int style = -1;
    TemplateColour fill;
    bool stretches = false;
    QString text;       // a memo's text as laid out
    MemoValue value;    // the one value it shows
};

// How a memo's text is broken into lines in the box `r`.
//
// Lines are set at the font's size plus the line spacing, from one line's top to the next
// (a paragraph's last line is followed by the paragraph gap as well). That is the pitch the
// templates' boxes are sized for: the 58.6-pixel box of four lines of 11-pixel Times New
// Roman with LineSpacing 4 (15.5 mm, the smallest half millimetre that holds them at 15
// pixels), five such lines in 73.7 (19.5 mm), three lines of 15-pixel Arial with the
// default spacing in 52.9 (14 mm); at the font's line height (ascent and descent, 12.2
// and 16.8 pixels) plus the spacing, their last lines fall below the boxes. Dot-matrix
// memos keep their character cell's height as the pitch.
//
// Widths are measured as they are drawn: the sum of the unhinted advances of the face that
// draws the text (no kerning, no ink extents), trailing spaces not counted. Designers size
// a one-line label's box to the text they see, often a pixel or two narrower than the text
// plus both gaps (GapX, 2 by default): "建设单位：" (95 px) in a 98.3 px box,
// "Recebi(emos) de" (114.2 px) in 117.2, "Perc.ICMS" (43.5 px) in 45.0. Breaking such a
// label at Width - 2 * GapX pushes its end onto a second line below the box, where it is
// cut off. So the gaps are the tolerance: a paragraph that fits on one line within the
// memo's whole Width stays whole on one line, the gaps giving way so that it stays inside
// the box (see emitTextLines); a paragraph wider than the box is broken at
// Width - 2 * GapX as before.
TextOptions memoTextOptions(const CObject &o, const QRectF &r, const TextStyle &style)
{
    const bool sideways = o.rotation == 90 || o.rotation == 270;
    const double boxWidth = sideways ? r.height() : r.width();
    TextOptions options;
    options.wordWrap = o.wordWrap && !o.autoWidth;
    options.lineSpacing = o.lineSpacing;
    if (!o.characterGrid)
        options.linePitch = std::max(style.pixelSize + o.lineSpacing, 1.0);
    options.paragraphGap = o.paragraphGap;
    options.firstLineIndent = o.firstLineIndent;
    options.hyphenate = o.hyphenate;
    options.justify = o.hAlign == 3;
    options.html = o.html;
    options.width = boxWidth - 2 * o.gapX;
    options.fitWidth = boxWidth;
    return options;
}

} // namespace

QVariant Run::evaluate(const Expression &e, const QString &where)
{
    const Expression *saved = m_currentExpr;
    m_currentExpr = &e;
    QVariant v;
    try {
        v = e.evaluate(*this);
    } catch (const EvalError &err) {
        problem(Severity::Error, where, e.text(), err.detail());
    } catch (const ValueError &err) {
        problem(Severity::Error, where, e.text(), err.message());
    }
    m_currentExpr = saved;
    return v;
}

QString Run::expandTemplate(const MemoTemplate &m, const CObject &o, bool hideZeros, MemoValue *single)
{
    QString out;
    int index = 0;
    qsizetype valueEnd = -1;
    for (const MemoTemplate::Segment &seg : m.segments()) {
        if (!seg.expression) {
            out += seg.literal;
            continue;
        }
        const QVariant v = evaluate(*seg.expression, o.path);
        const DisplayFormat *format = &o.format;
        if (seg.hasInlineFormat)
            format = &seg.format;
        else if (index < o.formats.size() && formatGiven(o.formats[index]))
            format = &o.formats[index];
        ++index;
        if (single && ++single->expressions == 1) {
            single->value = v;
            single->format = *format;
            single->prefix = out;
        }
        if (hideZeros && isZeroNumber(v))
            continue;
        out += formatValue(v, *format);
        if (single && single->expressions == 1) {
            single->shown = true;
            valueEnd = out.size();
        }
    }
    if (single && single->expressions == 1 && single->shown)
        single->suffix = out.mid(valueEnd);
    return out;
}

QString Run::memoText(CObject &o, MemoValue *single)
{
    if (o.rawText.isEmpty()) {
        if (o.boundField.isEmpty())
            return {};
        const QVariant v = fieldValue(o.boundDataset, o.boundField);
        if (single) {
            single->expressions = 1;
            single->value = v;
            single->format = o.format;
        }
        if (o.hideZeros && isZeroNumber(v))
            return {};
        if (single)
            single->shown = true;
        return formatValue(v, o.format);
    }
    if (!o.expressions || !o.memo.hasExpressions())
        return o.rawText;
    return expandTemplate(o.memo, o, o.hideZeros, single);
}

QString Run::objectValueText(CObject &o, QVariant *value)
{
    if (m_design) {
        const QString text = designValueText(o);
        if (value)
            *value = text;
        return text;
    }
    QVariant v;
    if (o.valueExpression) {
        v = evaluate(*o.valueExpression, o.path);
    } else if (!o.boundField.isEmpty()) {
        v = fieldValue(o.boundDataset, o.boundField);
    } else if (o.memo.hasExpressions()) {
        v = expandTemplate(o.memo, o, false);
    } else {
        v = o.rawText;
    }
    if (value)
        *value = v;
    return generalForm(v);
}

BandInstance Run::evaluateBand(CBand &band, Part part, std::vector<int> *itemCounts)
{
    BandInstance inst;
    if (itemCounts)
        itemCounts->assign(band.objects.size(), 0);
    // Measuring (KeepTogether) looks ahead without running the script's events.
    ScriptBridge *script = m_measuring ? nullptr : m_script.get();
    if (script && !script->beginBand(band))
        return inst; // hidden by its OnBeforePrint
    std::vector<Placed> placed;
    placed.reserve(band.objects.size());
    const double bandWidth = band.width;
    // Align keeps an object against a side of its band as the band's size changes; the
    // designer places such objects there, so their stored place already agrees with it.
    // Objects on the page outside the bands are not aligned by the designer: they stay
    // where they were put (a value with baLeft drawn over its underline in the middle of
    // the page prints there, not at the margin), so they print at their stored place.
    const bool aligns = band.kind != BandKind::PageObjects;
    inst.kind = band.kind;
    inst.width = band.width;
    const bool keepsObjects = !m_countOnly && !m_measuring && !m_design;

    for (CObject &o : band.objects) {
        if (part != Part::All && o.atPageEnd != (part == Part::PageEnd))
            continue;
        if (script)
            script->beforePrint(o);
        if (!o.visible)
            continue;
        Placed p;
        p.o = &o;
        p.r = o.rect;
        p.style = o.style;
        p.fill = o.fill;
        switch (aligns ? o.align : ObjectAlign::None) {
        case ObjectAlign::Left:
            p.r.moveLeft(0);
            break;
        case ObjectAlign::Right:
            p.r.moveRight(bandWidth);
            break;
        case ObjectAlign::Center:
            p.r.moveLeft((bandWidth - p.r.width()) / 2);
            break;
        case ObjectAlign::Width:
            p.r.setLeft(0);
            p.r.setWidth(bandWidth);
            break;
        case ObjectAlign::Top:
            p.r.moveTop(0);
            break;
        case ObjectAlign::Client:
            p.r = QRectF(0, 0, bandWidth, band.height);
            break;
        case ObjectAlign::None:
        case ObjectAlign::Bottom:
            break;
        }
        if (o.kind == ObjectKind::Memo) {
            // Counting pages needs the text only where it decides a height or a width.
            if (m_countOnly && !band.stretched && !o.autoWidth) {
                p.design = p.r;
                placed.push_back(std::move(p));
                continue;
            }
            // Only pages that are kept record what their objects printed.
            MemoValue *single = keepsObjects ? &p.value : nullptr;
            QString text = memoText(o, single);
            const QString computed = single ? text : QString();
            if (script && !script->afterData(o, text, p.style, p.fill))
                continue;
            if (o.highlight) {
                const QVariant v = evaluate(*o.highlight, o.path);
                bool on = false;
                try {
                    on = toBool(v);
                } catch (const ValueError &e) {
                    problem(Severity::Error, o.path, o.highlight->text(), e.message());
                }
                if (on) {
                    p.style = o.highlightStyleIndex;
                    p.fill = o.highlightFill;
                }
            }
            if (o.suppressRepeated && !m_measuring) {
                if (text == o.lastText)
                    text.clear();
                else
                    o.lastText = text;
            }
            if (single) {
                // The value stands for the text only while nothing changed the text.
                if (single->expressions != 1 || !single->shown || text != computed)
                    p.value = MemoValue();
                p.text = text;
            }
            const bool sideways = o.rotation == 90 || o.rotation == 270;
            const TextOptions options = memoTextOptions(o, p.r, m_out.styles.textStyles().at(size_t(p.style)));
            if (!text.isEmpty())
                p.block = m_measurer.layout(text, p.style, options);
            if (o.autoWidth && !sideways && p.block) {
                const double w = p.block->width + 2 * o.gapX;
                if (o.hAlign == 1)
                    p.r.setLeft(p.r.right() - w);
                else if (o.hAlign == 2)
                    p.r = QRectF(p.r.center().x() - w / 2, p.r.top(), w, p.r.height());
                else
                    p.r.setWidth(w);
            }
            p.stretches = band.stretched && o.stretch != StretchMode::None && !sideways && o.rotation == 0;
        } else if (o.kind == ObjectKind::RichText && !(m_countOnly && !band.stretched)) {
            p.rich = layoutRich(o, p.r.width());
            p.stretches = band.stretched && o.stretch != StretchMode::None;
        } else if (o.kind == ObjectKind::CrossTab) {
            // The object takes the table's size; its band grows to hold it.
            p.cross = layoutCross(o);
        }
        p.design = p.r;
        if (p.cross && !p.cross->cells.empty()) // objects below it move down as it grows
            p.r.setSize(QSizeF(p.cross->width, p.cross->height));
        placed.push_back(std::move(p));
    }

    // The height a stretching memo's text takes, as templates were sized for it: the lines
    // above the last at their pitch (and the gaps between paragraphs), the last one its
    // font's ascent and descent rounded up to whole pixels plus the line spacing (a one-line
    // memo of 13-pixel Times New Roman with the default spacing and gaps is the designer's
    // 18.9-pixel cell), and never less than the lines as laid out.
    auto textHeight = [](const Placed &p) {
        if (p.rich)
            return p.rich->height;
        if (!p.block || p.block->lines.empty())
            return 0.0;
        const TextBlock &b = *p.block;
        const double rounded = std::ceil(b.ascent - 0.01) + std::ceil(b.lineHeight - b.ascent - 0.01);
        return std::max(b.height, b.height - b.lineHeight + rounded + p.o->lineSpacing);
    };
    double height = band.height;
    if (band.stretched) {
        for (Placed &p : placed) {
            if (p.stretches && p.o->stretch == StretchMode::ActualHeight)
                p.r.setHeight(textHeight(p) + 2 * p.o->gapY);
        }
        // Objects below one that grew move down with it.
        std::vector<size_t> order(placed.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return placed[a].design.top() < placed[b].design.top(); });
        for (size_t k = 0; k < order.size(); ++k) {
            Placed &p = placed[order[k]];
            if (p.o->shift == ShiftMode::Never)
                continue;
            double shift = 0;
            for (size_t j = 0; j < k; ++j) {
                const Placed &q = placed[order[j]];
                if (q.design.bottom() > p.design.top() + kEpsilon)
                    continue;
                const double growth = q.r.bottom() - q.design.bottom();
                if (growth <= kEpsilon)
                    continue;
                if (p.o->shift == ShiftMode::WhenOverlapped
                    && !(q.r.left() < p.r.right() - kEpsilon && p.r.left() < q.r.right() - kEpsilon))
                    continue;
                shift = std::max(shift, growth);
            }
            p.r.translate(0, shift);
        }
        for (const Placed &p : placed) {
            if (p.o->kind != ObjectKind::Line || p.r.height() > 0)
                height = std::max(height, p.r.bottom());
            // A memo that takes the band's height still needs room for all its lines: its
            // text grows the band as an actual-height memo's does (wrapped names would
            // otherwise print over the next row).
            if (p.stretches && p.o->stretch == StretchMode::MaxHeight && (p.block || p.rich))
                height = std::max(height, p.r.top() + textHeight(p) + 2 * p.o->gapY);
        }
        for (Placed &p : placed) {
            if (p.o->stretch == StretchMode::MaxHeight
                && (p.o->kind == ObjectKind::Memo || p.o->kind == ObjectKind::RichText))
                p.r.setBottom(height);
        }
    }
    for (const Placed &p : placed) {
        if (p.cross)
            height = std::max(height, p.r.bottom());
    }
    for (Placed &p : placed) {
        if (aligns && p.o->align == ObjectAlign::Bottom)
            p.r.moveBottom(height);
        else if (aligns && p.o->align == ObjectAlign::Client)
            p.r.setBottom(height);
    }
    inst.height = height;

    for (Placed &p : placed) {
        CObject &o = *p.o;
        const size_t itemsBefore = inst.items.size();
        emitShadow(o, p.r, inst);
        switch (o.kind) {
        case ObjectKind::Memo:
            emitMemo(o, p.r, p.block.get(), p.style, p.fill, !p.stretches, inst);
            break;
        case ObjectKind::Picture:
            emitPicture(o, p.r, inst);
            break;
        case ObjectKind::Line:
            emitLine(o, p.r, inst);
            break;
        case ObjectKind::Shape:
            emitShape(o, p.r, inst);
            break;
        case ObjectKind::Barcode:
        case ObjectKind::Barcode2D:
            emitBarcode(o, p.r, inst);
            break;
        case ObjectKind::CheckBox:
            emitCheckBox(o, p.r, inst);
            break;
        case ObjectKind::Subreport:
            // Its page's bands print after the band (Run::printSubreports); the object
            // itself shows only its frame.
            emitFrame(o, p.r, inst);
            break;
        case ObjectKind::RichText:
            emitRich(o, p.r, p.rich.get(), p.fill, !p.stretches, inst);
            break;
        case ObjectKind::CrossTab:
            emitCross(o, p.r, *p.cross, bandWidth, inst);
            break;
        case ObjectKind::Placeholder:
            emitPlaceholder(o, p.r, o.rawText, inst);
            break;
        }
        if (itemCounts)
            (*itemCounts)[size_t(&o - band.objects.data())] = int(inst.items.size() - itemsBefore);
        if (keepsObjects)
            recordObject(p.o, p.r, p.style, p.fill, std::move(p.text), std::move(p.value), int(itemsBefore), inst);
    }
    return inst;
}

void Run::recordObject(CObject *o, const QRectF &r, int style, const TemplateColour &fill, QString text,
                       MemoValue value, int firstItem, BandInstance &inst)
{
    PrintedObject po;
    switch (o->kind) {
    case ObjectKind::Memo:
        po.kind = PrintedKind::Text;
        break;
    case ObjectKind::Picture:
        po.kind = PrintedKind::Picture;
        for (size_t i = size_t(firstItem); i < inst.items.size(); ++i) {
            if (inst.items[i].kind == ItemKind::Image)
                po.image = inst.items[i].index;
        }
        break;
    case ObjectKind::Barcode:
    case ObjectKind::Barcode2D:
    case ObjectKind::CheckBox:
    case ObjectKind::Placeholder:
        po.kind = PrintedKind::Graphic;
        break;
    case ObjectKind::RichText:
    case ObjectKind::CrossTab:
        // Its text as it printed, line by line (its fonts and colours are the picture's).
        po.kind = PrintedKind::Text;
        text = itemsText(inst.items, firstItem, int(inst.items.size()) - firstItem);
        break;
    case ObjectKind::Line:
    case ObjectKind::Shape:
    case ObjectKind::Subreport: // its page's bands print on their own
        return; // lines and shapes are drawing, not content
    }
    po.hAlign = std::uint8_t(o->hAlign);
    po.vAlign = std::uint8_t(o->vAlign);
    po.wordWrap = o->wordWrap;
    po.rotation = std::int16_t(o->rotation);
    po.style = style;
    if (o->frame.typ && qAlpha(o->frame.pen.colour) != 0) {
        po.frameSides = std::uint8_t(o->frame.typ & 15);
        po.framePen = m_out.styles.pen(o->frame.pen);
    }
    po.fill = fill.none ? 0 : fill.rgb;
    po.firstItem = firstItem;
    po.itemCount = int(inst.items.size()) - firstItem;
    po.rect = r;
    po.text = std::move(text);
    // The object's value style, looked up again only when it changed since its last row.
    const bool hasValue = value.expressions == 1;
    if (!hasValue) {
        value.format = DisplayFormat();
        value.prefix.clear();
        value.suffix.clear();
    }
    if (o->valueStyle < 0 || !(o->lastValueFormat == value.format) || o->lastValuePrefix != value.prefix
        || o->lastValueSuffix != value.suffix) {
        ValueStyle vs;
        vs.object = o->name;
        vs.format = value.format;
        vs.prefix = value.prefix;
        vs.suffix = value.suffix;
        o->valueStyle = m_out.styles.valueStyle(vs);
        o->lastValueFormat = std::move(vs.format);
        o->lastValuePrefix = std::move(vs.prefix);
        o->lastValueSuffix = std::move(vs.suffix);
    }
    po.valueStyle = o->valueStyle;
    if (hasValue)
        po.value = std::move(value.value);
    inst.objects.push_back(std::move(po));
}

QString Run::designValueText(const CObject &o) const
{
    if (o.kind == ObjectKind::CheckBox)
        return o.rawText; // the Checked property
    const QString written = o.rawText.trimmed();
    if (!o.valueExpression && o.boundField.isEmpty() && !o.memo.hasExpressions() && !written.isEmpty())
        return written;
    // A value known only when the report runs: a sample the bar type can encode.
    static const QString samples[] = {QStringLiteral("12345678"), QStringLiteral("123456789012"),
                                      QStringLiteral("12345678901"), QStringLiteral("1234567")};
    for (const QString &sample : samples) {
        BarcodeSymbol symbol;
        QString error;
        if (encodeBarcode(o.barType, sample, &symbol, &error, o.barcodeOptions))
            return sample;
    }
    return samples[0];
}

BandInstance Run::designObject(CObject &o)
{
    m_design = true;
    BandInstance inst;
    const QRectF r = o.rect;
    o.style = m_out.styles.textStyle(o.textStyle);
    emitShadow(o, r, inst);
    switch (o.kind) {
    case ObjectKind::Memo: {
        QString text = o.rawText;
        if (text.isEmpty() && !o.boundField.isEmpty())
            text = QStringLiteral("[%1.\"%2\"]").arg(o.boundDataset, o.boundField);
        std::shared_ptr<const TextBlock> block;
        if (!text.isEmpty()) {
            block = m_measurer.layout(text, o.style, memoTextOptions(o, r, m_out.styles.textStyles().at(size_t(o.style))));
        }
        emitMemo(o, r, block.get(), o.style, o.fill, true, inst);
        break;
    }
    case ObjectKind::Picture:
        emitPicture(o, r, inst);
        break;
    case ObjectKind::Line:
        emitLine(o, r, inst);
        break;
    case ObjectKind::Shape:
        emitShape(o, r, inst);
        break;
    case ObjectKind::Barcode:
    case ObjectKind::Barcode2D:
        emitBarcode(o, r, inst);
        break;
    case ObjectKind::CheckBox:
        emitCheckBox(o, r, inst);
        break;
    case ObjectKind::Subreport:
        emitPlaceholder(o, r, o.rawText, inst);
        break;
    case ObjectKind::RichText: {
        const std::shared_ptr<RichLayout> rich = layoutRich(o, r.width());
        emitRich(o, r, rich.get(), o.fill, true, inst);
        break;
    }
    case ObjectKind::CrossTab:
        // The table exists only once the report runs.
        emitPlaceholder(o, r, o.className, inst);
        break;
    case ObjectKind::Placeholder:
        emitPlaceholder(o, r, o.rawText, inst);
        break;
    }
    return inst;
}

void Run::emitTextLines(const TextBlock &block, const QRectF &area, double gapX, int hAlign, int vAlign, bool clip,
                        int angle, const QPointF &pivot, const QRectF &extent, BandInstance &inst)
{
    double vOffset = 0;
    if (vAlign == 1)
        vOffset = (area.height() - block.height) / 2;
    else if (vAlign == 2)
        vOffset = area.height() - block.height;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const TextLine &line = block.lines[i];
        const double top = area.top() + vOffset + line.top;
        // Lines that start below a memo that does not stretch are cut off.
        if (clip && i > 0 && top >= extent.bottom() - 0.5 && angle == 0)
            break;
        double x = area.left();
        if (hAlign == 1)
            x += area.width() - line.width;
        else if (hAlign == 2)
            x += (area.width() - line.width) / 2;
        // A line that fits the box but not between its gaps is kept inside the box.
        if (line.width > area.width() && line.width <= area.width() + 2 * gapX)
            x = std::clamp(x, area.left() - gapX, area.right() + gapX - line.width);
        for (const TextRun &run : line.runs) {
            DisplayItem item;
            item.kind = ItemKind::Text;
            item.style = run.style;
            item.rect = QRectF(x + run.x, top, run.width, block.lineHeight);
            item.baseline = float(block.ascent);
            item.text = run.text;
            // A line box is often a little taller than the memo that holds it while its
            // letters are well inside: cut only what crosses the sides, or a line whose
            // baseline lies outside the memo.
            const double baseline = top + block.ascent;
            if (clip && angle == 0
                && (item.rect.left() < extent.left() - 0.5 || item.rect.right() > extent.right() + 0.5
                    || baseline > extent.bottom() + 0.5 || baseline < extent.top()))
                item.clip = extent;
            if (angle != 0) {
                item.angle = std::int16_t(angle);
                item.pivot = pivot;
                inst.add(std::move(item), extent.top(), extent.bottom(), true);
            } else {
                inst.add(std::move(item), top, top + block.lineHeight, true);
            }
        }
    }
}

void Run::emitFrame(const CObject &o, const QRectF &r, BandInstance &inst)
{
    if (!o.frame.typ || qAlpha(o.frame.pen.colour) == 0)
        return;
    const int pen = m_out.styles.pen(o.frame.pen);
    auto line = [&](QPointF a, QPointF b) {
        DisplayItem item;
        item.kind = ItemKind::Line;
        item.style = pen;
        item.rect = QRectF(a, b);
        inst.add(std::move(item), std::min(a.y(), b.y()), std::max(a.y(), b.y()), false);
    };
    if (o.frame.typ & 4)
        line(r.topLeft(), r.topRight());
    if (o.frame.typ & 8)
        line(r.bottomLeft(), r.bottomRight());
    if (o.frame.typ & 1)
        line(r.topLeft(), r.bottomLeft());
    if (o.frame.typ & 2)
        line(r.topRight(), r.bottomRight());
}

void Run::emitMemo(CObject &o, const QRectF &r, const TextBlock *block, int style, const TemplateColour &fill,
                   bool clip, BandInstance &inst)
{
    if (!fill.none) {
        DisplayItem item;
        item.kind = ItemKind::Rect;
        item.fill = fill.rgb;
        item.rect = r;
        inst.add(std::move(item), r.top(), r.bottom(), false);
    }
    if (o.underlines && o.rotation == 0)
        emitUnderlines(o, r, block, style, inst);
    if (block && !block->lines.empty()) {
        if (o.rotation == 0) {
            const QRectF area = r.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY);
            emitTextLines(*block, area, o.gapX, o.hAlign, o.vAlign, clip && o.clipped, 0, QPointF(), r, inst);
        } else {
            const bool sideways = o.rotation == 90 || o.rotation == 270;
            const QRectF local = sideways ? QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width())
                                          : QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height());
            const QRectF area = local.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY);
            emitTextLines(*block, area, o.gapX, o.hAlign, o.vAlign, clip, o.rotation, r.center(), r, inst);
        }
    }
    emitFrame(o, r, inst);
}

// Ruled lines (Underlines): a rule under every text line, at the bottom of its line box,
// and on at the line pitch over the rest of the box, above and below the text, as on ruled
// paper, wherever a whole line box fits between the gaps. Rules run across the memo's
// width in the frame's colour and width.
void Run::emitUnderlines(const CObject &o, const QRectF &r, const TextBlock *block, int style, BandInstance &inst)
{
    if (qAlpha(o.frame.pen.colour) == 0 || r.width() <= 0)
        return;
    const QRectF area = r.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY);
    const bool hasText = block && !block->lines.empty();
    const double lineHeight = hasText ? block->lineHeight : m_measurer.lineHeight(style);
    double pitch = hasText ? block->linePitch : 0;
    if (pitch <= 0) {
        pitch = o.characterGrid ? lineHeight + o.lineSpacing
                                : m_out.styles.textStyles().at(size_t(style)).pixelSize + o.lineSpacing;
    }
    if (pitch < 1)
        return;
    // The line boxes' tops, placed as emitTextLines places the text.
    double first = area.top();
    double last = area.top();
    std::vector<double> tops;
    if (hasText) {
        double vOffset = 0;
        if (o.vAlign == 1)
            vOffset = (area.height() - block->height) / 2;
        else if (o.vAlign == 2)
            vOffset = area.height() - block->height;
        for (const TextLine &line : block->lines)
            tops.push_back(area.top() + vOffset + line.top);
        first = tops.front();
        last = tops.back();
    } else {
        tops.push_back(first);
    }
    constexpr double kSlack = 0.01;
    for (double top = last + pitch; top + lineHeight <= area.bottom() + o.gapY + kSlack; top += pitch)
        tops.push_back(top);
    for (double top = first - pitch; top >= area.top() - kSlack; top -= pitch)
        tops.push_back(top);
    PenStyle pen = o.frame.pen;
    pen.style = LineStyle::Solid;
    const int penIndex = m_out.styles.pen(pen);
    for (const double top : tops) {
        const double y = top + lineHeight;
        if (top < area.top() - kSlack || y > r.bottom() + kSlack)
            continue;
        DisplayItem item;
        item.kind = ItemKind::Line;
        item.style = penIndex;
        item.rect = QRectF(QPointF(r.left(), y), QPointF(r.right(), y));
        inst.add(std::move(item), y, y, true);
    }
}

int Run::imageFor(CObject &o)
{
    QString file;
    if (m_design) {
        // A field or an expression gives the file only when the report runs.
        if (o.boundField.isEmpty() && !o.fileLink && !o.fileLinkText.hasExpressions())
            file = o.rawText;
    } else if (!o.boundField.isEmpty()) {
        file = generalForm(fieldValue(o.boundDataset, o.boundField));
    } else if (o.fileLink) {
        file = generalForm(evaluate(*o.fileLink, o.path));
    } else if (o.fileLinkText.hasExpressions()) {
        file = expandTemplate(o.fileLinkText, o, false);
    } else if (!o.rawText.isEmpty()) {
        file = o.rawText;
    }
    file = file.trimmed();
    if (!file.isEmpty()) {
        const QString key = QStringLiteral("file:") + file;
        int index = m_out.styles.findImage(key);
        if (index < 0) {
            QImageReader reader(file);
            reader.setAutoTransform(true);
            QImage image = reader.read();
            if (image.isNull()) {
                problem(Severity::Warning, o.path, QString(),
                        QStringLiteral("the picture \"%1\" cannot be read: %2").arg(file, reader.errorString()));
            }
            index = m_out.styles.image(key, image);
        }
        if (!m_out.styles.images()[size_t(index)].isNull())
            return index;
        return -1;
    }
    if (!o.embedded.isNull())
        return m_out.styles.image(QStringLiteral("embedded:") + o.path, o.embedded);
    return -1;
}

void Run::emitPicture(CObject &o, const QRectF &r, BandInstance &inst)
{
    if (!o.fill.none) {
        DisplayItem item;
        item.kind = ItemKind::Rect;
        item.fill = o.fill.rgb;
        item.rect = r;
        inst.add(std::move(item), r.top(), r.bottom(), false);
    }
    const int index = imageFor(o);
    if (index >= 0) {
        const QImage &image = m_out.styles.images()[size_t(index)];
        // The picture's own size in pixels at 96 per inch.
        const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 3780;
        const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 3780;
        QSizeF size(image.width() * 3780.0 / dpmX, image.height() * 3780.0 / dpmY);
        if (o.pictureStretched) {
            if (o.keepAspect && size.width() > 0 && size.height() > 0) {
                const double scale = std::min(r.width() / size.width(), r.height() / size.height());
                size *= scale;
            } else {
                size = r.size();
            }
        }
        QRectF target(r.topLeft(), size);
        if (o.center)
            target.moveCenter(r.center());
        DisplayItem item;
        item.kind = ItemKind::Image;
        item.index = index;
        item.rect = target;
        inst.add(std::move(item), target.top(), target.bottom(), true);
    }
    emitFrame(o, r, inst);
}

void Run::emitLine(const CObject &o, const QRectF &r, BandInstance &inst)
{
    if (qAlpha(o.frame.pen.colour) == 0)
        return;
    QPointF a = r.topLeft();
    QPointF b;
    if (o.diagonal)
        b = r.bottomRight();
    else if (std::abs(r.width()) >= std::abs(r.height()))
        b = QPointF(r.left() + r.width(), r.top());
    else
        b = QPointF(r.left(), r.top() + r.height());
    DisplayItem item;
    item.kind = ItemKind::Line;
    item.style = m_out.styles.pen(o.frame.pen);
    item.rect = QRectF(a, b);
    inst.add(std::move(item), std::min(a.y(), b.y()), std::max(a.y(), b.y()), o.diagonal);
    if (o.arrowEnd)
        emitArrow(o, b, a, inst);
    if (o.arrowStart)
        emitArrow(o, a, b, inst);
}

// An arrow head at `tip` on the line coming from `from`: ArrowLength back along the line,
// ArrowWidth to each side; a filled triangle when ArrowSolid, else two strokes.
void Run::emitArrow(const CObject &o, QPointF tip, QPointF from, BandInstance &inst)
{
    const QPointF d = tip - from;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0 || o.arrowLength <= 0)
        return;
    const QPointF along = d / length;
    const QPointF across(-along.y(), along.x());
    const QPointF base = tip - along * o.arrowLength;
    const QPointF left = base + across * o.arrowWidth;
    const QPointF right = base - across * o.arrowWidth;
    const double top = std::min({tip.y(), left.y(), right.y()});
    const double bottom = std::max({tip.y(), left.y(), right.y()});
    const int pen = m_out.styles.pen(o.frame.pen);
    if (o.arrowSolid) {
        inst.polygons.push_back(QPolygonF({tip, left, right}));
        DisplayItem item;
        item.kind = ItemKind::Polygon;
        item.index = int(inst.polygons.size()) - 1;
        item.style = pen;
        item.fill = o.frame.pen.colour;
        inst.add(std::move(item), top, bottom, true);
        return;
    }
    for (const QPointF &barb : {left, right}) {
        DisplayItem item;
        item.kind = ItemKind::Line;
        item.style = pen;
        item.rect = QRectF(barb, tip);
        inst.add(std::move(item), top, bottom, true);
    }
}

// A drop shadow: bands of the shadow colour along the right and bottom edges, offset by
// the shadow's width, as if the object lay above the paper.
void Run::emitShadow(const CObject &o, const QRectF &r, BandInstance &inst)
{
    const double w = o.frame.shadowWidth;
    if (w <= 0 || o.kind == ObjectKind::Line || qAlpha(o.frame.shadowColour) == 0 || r.width() <= 0 || r.height() <= 0)
        return;
    for (const QRectF &strip : {QRectF(r.right(), r.top() + w, w, r.height()), QRectF(r.left() + w, r.bottom(), r.width() - w, w)}) {
        DisplayItem item;
        item.kind = ItemKind::Rect;
        item.fill = o.frame.shadowColour;
        item.rect = strip;
        inst.add(std::move(item), strip.top(), strip.bottom(), false);
    }
}

void Run::emitShape(const CObject &o, const QRectF &r, BandInstance &inst)
{
    if (o.gradientStyle >= 0 && r.width() > 0 && r.height() > 0) {
        // Drawn as a picture at twice the page's resolution, shared by equal gradients.
        const QSize size(std::clamp(int(std::ceil(r.width() * 2)), 1, 2400), std::clamp(int(std::ceil(r.height() * 2)), 1, 2400));
        const QString key = QStringLiteral("gradient:%1:%2:%3:%4x%5")
                                .arg(o.gradientStyle)
                                .arg(o.gradientBegin, 8, 16, QLatin1Char('0'))
                                .arg(o.gradientEnd, 8, 16, QLatin1Char('0'))
                                .arg(size.width())
                                .arg(size.height());
        int index = m_out.styles.findImage(key);
        if (index < 0)
            index = m_out.styles.image(key, gradientImage(size, o.gradientStyle, o.gradientBegin, o.gradientEnd));
        DisplayItem item;
        item.kind = ItemKind::Image;
        item.index = index;
        item.rect = r;
        inst.add(std::move(item), r.top(), r.bottom(), false);
        return;
    }
    DisplayItem item;
    item.style = qAlpha(o.frame.pen.colour) ? m_out.styles.pen(o.frame.pen) : -1;
    item.fill = o.fill.none ? 0 : o.fill.rgb;
    item.rect = r;
    switch (o.shape) {
    case 1:
        item.kind = ItemKind::RoundRect;
        item.radius = float(o.curve > 0 ? o.curve * 5 : std::min(r.width(), r.height()) / 8);
        break;
    case 2:
        item.kind = ItemKind::Ellipse;
        break;
    case 3:
    case 4: {
        QPolygonF poly;
        if (o.shape == 3)
            poly << QPointF(r.left(), r.bottom()) << QPointF(r.center().x(), r.top()) << r.bottomRight();
        else
            poly << QPointF(r.center().x(), r.top()) << QPointF(r.right(), r.center().y())
                 << QPointF(r.center().x(), r.bottom()) << QPointF(r.left(), r.center().y());
        inst.polygons.push_back(poly);
        item.kind = ItemKind::Polygon;
        item.index = int(inst.polygons.size()) - 1;
        break;
    }
    case 5:
    case 6:
        if (item.style < 0)
            return;
        item.kind = ItemKind::Line;
        item.rect = o.shape == 5 ? QRectF(r.topLeft(), r.bottomRight()) : QRectF(r.bottomLeft(), r.topRight());
        break;
    default:
        item.kind = ItemKind::Rect;
        break;
    }
    if (item.kind == ItemKind::Rect && item.style < 0 && qAlpha(item.fill) == 0)
        return;
    inst.add(std::move(item), r.top(), r.bottom(), true);
}

void Run::emitBarcode(CObject &o, const QRectF &r, BandInstance &inst)
{
    if (!o.fill.none) {
        DisplayItem item;
        item.kind = ItemKind::Rect;
        item.fill = o.fill.rgb;
        item.rect = r;
        inst.add(std::move(item), r.top(), r.bottom(), false);
    }
    const QString text = objectValueText(o, nullptr).trimmed();
    if (!text.isEmpty()) {
        BarcodeSymbol symbol;
        QString error;
        if (!encodeBarcode(o.barType, text, &symbol, &error, o.barcodeOptions)) {
            problem(Severity::Warning, o.path, QString(), error);
            emitPlaceholder(o, r, text, inst);
            return;
        }
        // Drawn in a local box; rotated codes turn around the object's centre.
        const bool sideways = o.rotation == 90 || o.rotation == 270;
        const bool rotated = o.rotation != 0;
        const QRectF box = !rotated ? r
                         : sideways ? QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width())
                                    : QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height());
        auto bar = [&](const QRectF &rect) {
            DisplayItem item;
            item.kind = ItemKind::Rect;
            item.fill = 0xff000000;
            item.rect = rect;
            if (rotated) {
                item.angle = std::int16_t(o.rotation);
                item.pivot = r.center();
            }
            inst.add(std::move(item), r.top(), r.bottom(), true);
        };
        // The dark runs of each row, rows `unit` high a module of their height.
        auto drawRows = [&](QPointF origin, double m, double unit) {
            double top = origin.y();
            for (int y = 0; y < symbol.height; ++y) {
                const double h = symbol.rowHeight(y) * unit;
                for (int x = 0; x < symbol.width;) {
                    if (!symbol.dark(x, y)) {
                        ++x;
                        continue;
                    }
                    int end = x;
                    while (end < symbol.width && symbol.dark(end, y))
                        ++end;
                    bar(QRectF(origin.x() + x * m, top, (end - x) * m, h));
                    x = end;
                }
                top += h;
            }
        };
        if (symbol.matrix) {
            const double m = std::min(box.width() / symbol.width, box.height() / symbol.totalHeight());
            const QPointF origin(box.left() + (box.width() - m * symbol.width) / 2,
                                 box.top() + (box.height() - m * symbol.totalHeight()) / 2);
            drawRows(origin, m, m);
        } else if (symbol.height > 1) {
            // Rows of bars (PostNet's tall and short bars) share the object's height.
            drawRows(box.topLeft(), box.width() / symbol.width, box.height() / symbol.totalHeight());
        } else if (o.showText && symbol.groupedDigits()) {
            emitGroupedDigitsBarcode(o, r, symbol, box, bar, inst);
        } else {
            const double textHeight = o.showText ? m_measurer.lineHeight(o.style) : 0;
            const double barsHeight = std::max(1.0, box.height() - textHeight);
            const double m = box.width() / symbol.width;
            for (int x = 0; x < symbol.width;) {
                if (!symbol.dark(x, 0)) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < symbol.width && symbol.dark(end, 0))
                    ++end;
                bar(QRectF(box.left() + x * m, box.top(), (end - x) * m, barsHeight));
                x = end;
            }
            if (o.showText && !symbol.humanText.isEmpty()) {
                TextOptions options;
                options.wordWrap = false;
                auto block = m_measurer.layout(symbol.humanText, o.style, options);
                const QRectF area(box.left(), box.top() + barsHeight, box.width(), textHeight);
                emitTextLines(*block, area, 0, 2, 0, false, rotated ? o.rotation : 0, r.center(), r, inst);
            }
        }
    }
    emitFrame(o, r, inst);
}

void Run::emitGroupedDigitsBarcode(const CObject &o, const QRectF &r, const BarcodeSymbol &symbol, const QRectF &box,
                                   const std::function<void(const QRectF &)> &bar, BandInstance &inst)
{
    const bool rotated = o.rotation != 0;
    const double textHeight = m_measurer.lineHeight(o.style);
    const double barsHeight = std::max(1.0, box.height() - textHeight);
    // Guard bars end half way down the digits' line.
    const double longHeight = std::min(box.height(), barsHeight + textHeight / 2);

    // Digits outside the bars take room on their side, with a quarter digit's gap.
    int outerStyle = o.style;
    if (symbol.smallOuterDigits) {
        TextStyle small = o.textStyle;
        small.pixelSize *= 0.75;
        outerStyle = m_out.styles.textStyle(small);
    }
    auto reserve = [&](const QString &digit) {
        return digit.isEmpty() ? 0.0 : m_measurer.width(digit, outerStyle) * 1.25;
    };
    double left = reserve(symbol.leftDigit);
    double right = reserve(symbol.rightDigit);
    if (left + right > box.width() / 3)
        left = right = 0; // too narrow for the outer digits: the bars keep the width
    const double x0 = box.left() + left;
    const double m = (box.width() - left - right) / symbol.width;

    for (int x = 0; x < symbol.width;) {
        if (!symbol.dark(x, 0)) {
            ++x;
            continue;
        }
        const bool reaches = symbol.longBars[size_t(x)];
        int end = x;
        while (end < symbol.width && symbol.dark(end, 0) && symbol.longBars[size_t(end)] == reaches)
            ++end;
        bar(QRectF(x0 + x * m, box.top(), (end - x) * m, reaches ? longHeight : barsHeight));
        x = end;
    }

    // The groups in the object's font, made smaller when a group is wider than its bars.
    double scale = 1;
    for (const BarcodeDigits &g : symbol.digitGroups) {
        const double room = (g.to - g.from) * m * 0.95;
        const double w = m_measurer.width(g.text, o.style);
        if (w > room && w > 0)
            scale = std::min(scale, room / w);
    }
    int groupStyle = o.style;
    if (scale < 1) {
        TextStyle fitted = o.textStyle;
        fitted.pixelSize *= scale;
        groupStyle = m_out.styles.textStyle(fitted);
    }
    TextOptions options;
    options.wordWrap = false;
    const int angle = rotated ? o.rotation : 0;
    auto print = [&](const QString &text, int style, const QRectF &area, int hAlign) {
        auto block = m_measurer.layout(text, style, options);
        // Bottom-aligned: smaller digits share the line's baseline area.
        emitTextLines(*block, area, 0, hAlign, 2, false, angle, r.center(), r, inst);
    };
    const double textTop = box.top() + barsHeight;
    for (const BarcodeDigits &g : symbol.digitGroups)
        print(g.text, groupStyle, QRectF(x0 + g.from * m, textTop, (g.to - g.from) * m, textHeight), 2);
    if (!symbol.leftDigit.isEmpty() && left > 0)
        print(symbol.leftDigit, outerStyle, QRectF(box.left(), textTop, left * 0.8, textHeight), 1);
    if (!symbol.rightDigit.isEmpty() && right > 0)
        print(symbol.rightDigit, outerStyle, QRectF(box.right() - right * 0.8, textTop, right * 0.8, textHeight), 0);
}

void Run::emitCheckBox(CObject &o, const QRectF &r, BandInstance &inst)
{
    QVariant v;
    objectValueText(o, &v);
    bool checked = false;
    try {
        checked = toBool(v);
    } catch (const ValueError &e) {
        problem(Severity::Error, o.path, o.valueExpression ? o.valueExpression->text() : QString(), e.message());
    }
    if (!o.fill.none) {
        DisplayItem item;
        item.kind = ItemKind::Rect;
        item.fill = o.fill.rgb;
        item.rect = r;
        inst.add(std::move(item), r.top(), r.bottom(), false);
    }
    if (checked) {
        const double side = std::min(r.width(), r.height());
        const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        PenStyle pen;
        pen.colour = o.textStyle.colour;
        pen.width = std::max(1.0, side / 10);
        const int penIndex = m_out.styles.pen(pen);
        auto line = [&](double x1, double y1, double x2, double y2) {
            DisplayItem item;
            item.kind = ItemKind::Line;
            item.style = penIndex;
            item.rect = QRectF(QPointF(box.left() + x1 * side, box.top() + y1 * side),
                               QPointF(box.left() + x2 * side, box.top() + y2 * side));
            inst.add(std::move(item), r.top(), r.bottom(), true);
        };
        switch (o.checkStyle) {
        case 1: // check mark
            line(0.2, 0.55, 0.42, 0.78);
            line(0.42, 0.78, 0.82, 0.22);
            break;
        case 3: // plus
            line(0.5, 0.2, 0.5, 0.8);
            line(0.2, 0.5, 0.8, 0.5);
            break;
        default: // cross
            line(0.2, 0.2, 0.8, 0.8);
            line(0.2, 0.8, 0.8, 0.2);
            break;
        }
    }
    emitFrame(o, r, inst);
}

void Run::emitPlaceholder(const CObject &o, const QRectF &r, const QString &text, BandInstance &inst)
{
    PenStyle pen;
    pen.colour = 0xff808080;
    pen.width = 1;
    DisplayItem frame;
    frame.kind = ItemKind::Rect;
    frame.style = m_out.styles.pen(pen);
    frame.rect = r;
    inst.add(std::move(frame), r.top(), r.bottom(), true);
    if (text.isEmpty() || r.width() < 8 || r.height() < 4)
        return;
    TextStyle ts;
    ts.families = o.textStyle.families;
    ts.pixelSize = std::min(10.0, std::max(4.0, r.height() - 4));
    ts.colour = 0xff808080;
    const int style = m_out.styles.textStyle(ts);
    TextOptions options;
    options.width = r.width() - 4;
    auto block = m_measurer.layout(text, style, options);
    emitTextLines(*block, r.adjusted(2, 1, -2, -1), 0, 2, 1, true, 0, QPointF(), r, inst);
}

} // namespace kovra::engine::layout
