/*
 * Lays the printed objects of chosen pages out as a spreadsheet-like table of rows, columns, cells
 * and floating pictures, and derives spreadsheet number and date formats for its cells.
 * reportTable filters objects by the page-band option, clusters object tops into rows per page and
 * object edges into column edges shared by all pages, drops edges no object depends on when that
 * causes no overlap, then places texts, bare boxes and pictures. valueType decides whether a value
 * is a number, date or text, and cellFormatFor turns the object's value style into a CellFormat.
 * dateTimeParts splits date pictures into fields and literals using the current format settings,
 * and CellFormat::excelCode writes a CellFormat as a spreadsheet format code.
 */
#include "ReportTable.h"

#include "Format.h"
#include "Render.h"
#include "TemplateSchema.h"
#include "Value.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovra::exports {

using engine::BandKind;
using engine::PreparedPage;
using engine::PreparedReport;
using engine::PrintedKind;
using engine::PrintedObject;

namespace {

// Column headers count as page headers here, so the PageBands options treat both alike.
bool isPageHeader(BandKind kind)
{
    return kind == BandKind::PageHeader || kind == BandKind::ColumnHeader;
}

bool isPageFooter(BandKind kind)
{
    return kind == BandKind::PageFooter || kind == BandKind::ColumnFooter;
}

// Objects that print nothing are dropped before they add edges or rows: a text needs text, a frame
// side or a non-transparent fill; a picture needs an image index; a graphic needs display items.
bool printsSomething(const PrintedObject &o)
{
    switch (o.kind) {
    case PrintedKind::Text:
        return !o.text.isEmpty() || o.frameSides != 0 || qAlpha(o.fill) != 0;
    case PrintedKind::Picture:
        return o.image >= 0;
    case PrintedKind::Graphic:
        return o.itemCount > 0;
    }
    return false;
}

// Whether the printing of an object depends on where its side is: the sides of pictures,
// of filled boxes and of frame lines along them, and the side a text is aligned to (both
// for justified text). The far side of an unframed text from its alignment, and the sides
// of an unframed centred text, do not: a left-aligned caption as wide as two columns ends
// where it ends, a centred title stays about centred between the nearest column edges.
bool leftEdgeCounts(const PrintedObject &o)
{
    // Bit 1 of frameSides is tested for the left side; an edge for which this returns true is
    // marked strong and is never removed.
    if (o.kind != PrintedKind::Text || qAlpha(o.fill) != 0 || (o.frameSides & 1))
        return true;
    return o.hAlign == 0 || o.hAlign == 3;
}

bool rightEdgeCounts(const PrintedObject &o)
{
    // Mirrors leftEdgeCounts with bit 2 of frameSides and hAlign 1 or 3.
    if (o.kind != PrintedKind::Text || qAlpha(o.fill) != 0 || (o.frameSides & 2))
        return true;
    return o.hAlign == 1 || o.hAlign == 3;
}

// Clusters of sorted positions: each position closer than `tolerance` to a cluster's first
// one joins it. Returns the clusters' first positions.
std::vector<double> clusterStarts(std::vector<double> values, double tolerance)
{
    // Joining is measured from a cluster's first value, not the previous one: with tolerance 2,
    // values 10, 11.5 and 13 give starts {10, 13}.
    std::sort(values.begin(), values.end());
    std::vector<double> starts;
    for (double v : values) {
        if (starts.empty() || v > starts.back() + tolerance)
            starts.push_back(v);
    }
    return starts;
}

// The cluster a position belongs to (the last one starting at or before it).
int clusterOf(const std::vector<double> &starts, double v, double tolerance)
{
    // The slack of a thousandth of the tolerance lets a value that equals a start after rounding
    // still fall in that cluster. Starts {10, 13} with tolerance 2: v 12 gives cluster 0, v 13
    // gives 1, and a value before 10 gives 0.
    auto it = std::upper_bound(starts.begin(), starts.end(), v + tolerance * 1e-3);
    if (it == starts.begin())
        return 0;
    return int(it - starts.begin()) - 1;
}

// The nearest cluster to a right edge.
int nearestCluster(const std::vector<double> &starts, double v)
{
    // Picks the closer of the starts on either side, ties to the later one: starts {10, 50} and v
    // 30 give index 1. Values past the last start map to the last cluster.
    auto it = std::lower_bound(starts.begin(), starts.end(), v);
    if (it == starts.end())
        return int(starts.size()) - 1;
    if (it == starts.begin())
        return 0;
    const int after = int(it - starts.begin());
    return (v - starts[size_t(after - 1)] < starts[size_t(after)] - v) ? after - 1 : after;
}

// A graphic object (barcode, check box) drawn into a picture of its box at twice the
// page's resolution.
QImage graphicImage(const PreparedReport &report, const PreparedPage &page, const PrintedObject &o)
{
    // A box under 1 px either way or an item range past the page's items gives a null image, which
    // the caller skips.
    const QRectF box = o.rect;
    if (box.width() < 1 || box.height() < 1 || o.itemCount <= 0
        || size_t(o.firstItem + o.itemCount) > page.items.size())
        return {};
    // Builds a page the size of the box holding only this object's items; the page's polygons are
    // copied in full and in order, shifted by the same offset as the items.
    PreparedPage part;
    part.sizePx = box.size();
    part.paperMm = box.size() / engine::kPixelsPerMm;
    part.polygons.reserve(page.polygons.size());
    const QPointF d = -box.topLeft();
    for (const QPolygonF &p : page.polygons)
        part.polygons.push_back(p.translated(d));
    for (int i = o.firstItem; i < o.firstItem + o.itemCount; ++i) {
        engine::DisplayItem item = page.items[size_t(i)];
        // Rotated items are moved by their pivot, leaving rect and clip as they are; unrotated
        // items move their rect and, when set, their clip.
        if (item.angle != 0)
            item.pivot += d;
        else
            item.rect.translate(d);
        if (!item.clip.isEmpty() && item.angle == 0)
            item.clip.translate(d);
        part.items.push_back(std::move(item));
    }
    // Twice the 96 dpi base: a 40×20 px box gives an 80×40 image, sizes rounded up.
    const double dpi = 192;
    const double scale = dpi / 96.0;
    QImage image(QSize(int(std::ceil(box.width() * scale)), int(std::ceil(box.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Stores the resolution in the image: 192 dots per inch is about 7559 dots per metre.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    QPainter painter(&image);
    engine::PageRenderer renderer(report.styles);
    renderer.paint(painter, part, dpi);
    painter.end();
    return image;
}

// Objects without a valid value-style index get one shared default ValueStyle, so the function can
// always return a reference.
const engine::ValueStyle &valueStyleOf(const engine::StyleTable &styles, const PrintedObject &o)
{
    static const engine::ValueStyle none;
    return o.valueStyle >= 0 && size_t(o.valueStyle) < styles.valueStyles().size()
        ? styles.valueStyles()[size_t(o.valueStyle)]
        : none;
}

// The cell type of a printed value, with the number or date it holds.
TableCell::Type valueType(const QVariant &value, const engine::DisplayFormat &format, double *number,
                          QDateTime *dateTime)
{
    using engine::ValueKind;
    if (value.isNull())
        return TableCell::Text;
    const ValueKind kind = engine::kindOf(value);
    // The engine's conversions may throw ValueError; any such failure makes the cell text.
    try {
        switch (kind) {
        case ValueKind::Integer:
        case ValueKind::Float:
            // A number under a date format becomes a date when it converts to a valid one; under a
            // boolean format it stays text.
            if (format.kind == engine::DisplayFormat::DateTime) {
                *dateTime = engine::toDateTime(value);
                return dateTime->isValid() ? TableCell::DateTime : TableCell::Text;
            }
            if (format.kind == engine::DisplayFormat::Boolean)
                return TableCell::Text;
            *number = engine::toDouble(value);
            // Infinities and NaN stay text.
            return std::isfinite(*number) ? TableCell::Number : TableCell::Text;
        case ValueKind::Text:
            // A number or a date given as text prints as one under a numeric or date format.
            if (format.kind == engine::DisplayFormat::Numeric) {
                const auto n = engine::textToNumber(value.toString());
                if (!n || !std::isfinite(*n))
                    return TableCell::Text;
                *number = *n;
                return TableCell::Number;
            }
            if (format.kind == engine::DisplayFormat::DateTime) {
                *dateTime = engine::toDateTime(value);
                return dateTime->isValid() ? TableCell::DateTime : TableCell::Text;
            }
            // Data that comes as text ("84") and prints as the number it is: a number.
            if (format.kind == engine::DisplayFormat::Text) {
                const QString text = value.toString();
                const auto n = engine::textToNumber(text);
                // Accepted only when the general form of the parsed number is exactly the text, so
                // a text that the number would print differently stays text.
                if (n && std::isfinite(*n) && engine::generalForm(QVariant(*n)) == text) {
                    *number = *n;
                    return TableCell::Number;
                }
            }
            return TableCell::Text;
        case ValueKind::DateTime:
            // A date under a numeric or boolean format stays text.
            if (format.kind == engine::DisplayFormat::Numeric || format.kind == engine::DisplayFormat::Boolean)
                return TableCell::Text;
            *dateTime = engine::toDateTime(value);
            return dateTime->isValid() ? TableCell::DateTime : TableCell::Text;
        default:
            return TableCell::Text;
        }
    } catch (const engine::ValueError &) {
        return TableCell::Text;
    }
}

// One "%" directive in a format text: the text around it and its parts.
struct Directive {
    QString before;
    QString after;
    // -1 when the directive gives no precision.
    int precision = -1;
    // The conversion letter, lower-cased, so upper- and lower-case directives are treated alike.
    QChar type;
};

// Reads a format text that must hold exactly one directive; "%%" is a literal percent. A directive
// is read as: optional index digits and a colon, optional '-', width digits or '*', optional '.'
// or ',' with precision digits, then the type letter. Example: "Total %8.2f EUR" gives before
// "Total ", precision 2, type 'f' and after " EUR". No directive, two of them, or one cut off at
// the end gives false.
bool singleDirective(const QString &fmt, Directive *d)
{
    int found = 0;
    QString literal;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != u'%') {
            literal += fmt[i];
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == u'%') {
            literal += u'%';
            ++i;
            continue;
        }
        if (++found > 1)
            return false;
        d->before = literal;
        literal.clear();
        qsizetype j = i + 1;
        // [index:]
        qsizetype k = j;
        while (k < fmt.size() && fmt[k].isDigit())
            ++k;
        // Digits are an index only when a colon follows; otherwise j stays put and they are read
        // again below as the width.
        if (k < fmt.size() && fmt[k] == u':')
            j = k + 1;
        if (j < fmt.size() && fmt[j] == u'-')
            ++j;
        while (j < fmt.size() && (fmt[j].isDigit() || fmt[j] == u'*'))
            ++j;
        if (j < fmt.size() && (fmt[j] == u'.' || fmt[j] == u',')) {
            ++j;
            qsizetype start = j;
            while (j < fmt.size() && fmt[j].isDigit())
                ++j;
            // A '.' or ',' with no digits after it means precision 0.
            d->precision = start == j ? 0 : fmt.mid(start, j - start).toInt();
        }
        if (j >= fmt.size())
            return false;
        d->type = fmt[j].toLower();
        i = j;
    }
    d->after = literal;
    return found == 1;
}

// Adjacent literals are merged so excelCode quotes one run rather than several; an empty text adds
// nothing.
void appendLiteral(std::vector<CellFormat::Part> &parts, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!parts.empty() && parts.back().literal)
        parts.back().text += text;
    else
        parts.push_back({text, true});
}

// Wraps text in double quotes; a quote inside closes the run, is written escaped, and reopens it.
// Empty text gives an empty string rather than a pair of quotes.
QString excelLiteral(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"')
            out += QStringLiteral("\"\\\"\"");
        else
            out += c;
    }
    return out + u'"';
}

// Wraps every section of an XLSX picture in the prefix and suffix.
QString wrapSections(const QString &picture, const QString &prefix, const QString &suffix)
{
    if (prefix.isEmpty() && suffix.isEmpty())
        return picture;
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : picture) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'"') {
            quote = c;
            current += c;
        } else if (c == u';') {
            sections.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    sections.append(current);
    for (QString &s : sections)
        s = excelLiteral(prefix) + s + excelLiteral(suffix);
    return sections.join(u';');
}

} // namespace

// Reads a date/time picture left to right into spreadsheet fields and literal runs. Quoted text
// becomes literal; 'c', 't' and runs of five or more 'd' expand by recursion into the current
// settings' date and time formats; '/' and ':' become the settings' separators. An 'm' right after
// an hour field is stored as minutes ("n" or "nn"), so "hh:mm" gives hh, the separator and nn,
// while "mm/dd" stays a month.
std::vector<CellFormat::Part> dateTimeParts(const QString &format)
{
    const engine::FormatSettings &settings = engine::FormatSettings::current();
    std::vector<CellFormat::Part> parts;
    auto field = [&](const QString &f) { parts.push_back({f, false}); };
    bool afterHour = false;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        const QChar l = c.toLower();
        auto run = [&]() {
            qsizetype j = i;
            while (j < n && format[j].toLower() == l)
                ++j;
            return int(j - i);
        };
        if (c == u'"' || c == u'\'') {
            // A quote with no closing partner runs to the end of the format.
            const qsizetype end = format.indexOf(c, i + 1);
            appendLiteral(parts, format.mid(i + 1, (end < 0 ? n : end) - i - 1));
            i = end < 0 ? n : end + 1;
            continue;
        }
        // Checked before the letter runs so the 'm' of am/pm is not read as a month or minute.
        if (format.mid(i, 5).compare(u"am/pm", Qt::CaseInsensitive) == 0) {
            field(QStringLiteral("AM/PM"));
            i += 5;
            continue;
        }
        if (format.mid(i, 4).compare(u"ampm", Qt::CaseInsensitive) == 0) {
            field(QStringLiteral("AM/PM"));
            i += 4;
            continue;
        }
        if (format.mid(i, 3).compare(u"a/p", Qt::CaseInsensitive) == 0) {
            field(QStringLiteral("A/P"));
            i += 3;
            continue;
        }
        if (l == u'd') {
            const int count = run();
            i += count;
            // Six or more d's expand to the long date format, five to the short date format; one
            // to four stay day fields of that length.
            if (count >= 6) {
                const auto more = dateTimeParts(settings.longDateFormat);
                parts.insert(parts.end(), more.begin(), more.end());
            } else if (count == 5) {
                const auto more = dateTimeParts(settings.shortDateFormat);
                parts.insert(parts.end(), more.begin(), more.end());
            } else {
                field(QString(count, u'd'));
            }
            afterHour = false;
        } else if (l == u'm') {
            // Month runs are capped at four letters, but the whole run is consumed.
            const int count = std::min(run(), 4);
            i += run();
            if (afterHour)
                field(count >= 2 ? QStringLiteral("nn") : QStringLiteral("n"));
            else
                field(QString(count, u'm'));
            afterHour = false;
        } else if (l == u'y') {
            const int count = run();
            i += count;
            // One or two y's give a two-digit year, three or more a four-digit one.
            field(count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"));
            afterHour = false;
        } else if (l == u'h' || l == u'n' || l == u's') {
            const int count = run();
            i += count;
            // Hours, minutes and seconds are capped at two letters; only an hour sets afterHour,
            // and the ':' literal between does not clear it.
            field(QString(std::min(count, 2), l));
            afterHour = l == u'h';
        } else if (l == u'z') {
            const int count = run();
            i += count;
            // Fractions of a second are one digit or three.
            field(count >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"));
        } else if (l == u't') {
            const int count = run();
            i += count;
            const auto more = dateTimeParts(count >= 2 ? settings.longTimeFormat : settings.shortTimeFormat);
            parts.insert(parts.end(), more.begin(), more.end());
        } else if (l == u'c' && run() == 1) {
            ++i;
            auto more = dateTimeParts(settings.shortDateFormat);
            parts.insert(parts.end(), more.begin(), more.end());
            appendLiteral(parts, QStringLiteral(" "));
            more = dateTimeParts(settings.longTimeFormat);
            parts.insert(parts.end(), more.begin(), more.end());
        } else if (c == u'/') {
            appendLiteral(parts, QString(settings.dateSeparator));
            ++i;
        } else if (c == u':') {
            appendLiteral(parts, QString(settings.timeSeparator));
            ++i;
        } else {
            appendLiteral(parts, QString(c));
            ++i;
        }
    }
    return parts;
}

// Days since 1899-12-30 plus the fraction of the day, the serial used by spreadsheet date cells:
// 1900-01-01 12:00 gives 2 + 0.5 = 2.5. Only the date and time fields are read.
double spreadsheetDate(const QDateTime &dt)
{
    static const QDate epoch(1899, 12, 30);
    const double days = double(epoch.daysTo(dt.date()));
    const double seconds = dt.time().msecsSinceStartOfDay() / 1000.0;
    return days + seconds / 86400.0;
}

// Date formats are written part by part. Other kinds use the stored picture when there is one,
// otherwise a body built from kind, integer digits, grouping and decimals, wrapped in the quoted
// prefix and suffix, with a second section for negatives when their form differs from a plain
// leading minus.
QString CellFormat::excelCode() const
{
    auto body = [&]() -> QString {
        switch (kind) {
        case General:
            return QStringLiteral("General");
        case Fixed: {
            // At least one integer digit.
            const int k = std::max(1, integerDigits);
            QString digits;
            // Without grouping, k zeros; with grouping, at most three digits are padded with '#'
            // to one group, e.g. k 2 gives "#,#00" and k 5 gives "00,000". Decimals then add a
            // point and that many zeros.
            if (!grouping)
                digits = QString(k, u'0');
            else if (k <= 3)
                digits = QStringLiteral("#,") + QString(3 - k, u'#') + QString(k, u'0');
            else
                digits = QString(k - 3, u'0') + QStringLiteral(",000");
            if (decimals > 0)
                digits += u'.' + QString(decimals, u'0');
            return digits;
        }
        case Scientific:
            // Two decimals give "0.00E+000".
            return QStringLiteral("0") + (decimals > 0 ? u'.' + QString(decimals, u'0') : QString())
                + QStringLiteral("E+000");
        case DateTime:
            break;
        }
        return {};
    };
    if (kind == DateTime) {
        QString code;
        for (const Part &p : parts) {
            if (p.literal) {
                // A separator is escaped ("/" and ":" alone would be the reader's own
                // separators), other text quoted.
                if (p.text.size() == 1 && p.text[0].unicode() < 128 && !p.text[0].isLetterOrNumber()
                    && p.text[0] != u'"')
                    code += p.text[0] == u' ' ? QStringLiteral(" ") : u'\\' + p.text;
                else
                    code += excelLiteral(p.text);
                continue;
            }
            const QString &f = p.text;
            // Minutes were stored as n and nn to tell them from months; here they become m and mm,
            // which stand right after an hour field. Fractions of a second become ".000" or ".0".
            if (f == u"nn")
                code += QStringLiteral("mm");
            else if (f == u"n")
                code += QStringLiteral("m");
            else if (f == u"zzz")
                code += QStringLiteral(".000");
            else if (f == u"z")
                code += QStringLiteral(".0");
            else
                code += f;
        }
        return code;
    }
    if (!picture.isEmpty())
        return wrapSections(picture, prefix, suffix);
    const QString b = body();
    const QString positive = excelLiteral(prefix) + b + excelLiteral(suffix);
    // A plain '-' before an unprefixed value, with the same suffix, is what a one-section code
    // already shows for negatives.
    if (negativePrefix == QStringLiteral("-") && prefix.isEmpty() && negativeSuffix == suffix)
        return positive;
    if (kind == General && negativePrefix == prefix + u'-' && negativeSuffix == suffix && prefix.isEmpty())
        return positive;
    // Example: prefix "$", negative prefix "$-", Fixed with two decimals gives "$"0.00;"$-"0.00.
    return positive + u';' + excelLiteral(negativePrefix) + b + excelLiteral(negativeSuffix);
}

// Builds the CellFormat of a Number or DateTime cell from the object's value style; by default
// negatives show the style's prefix followed by '-'. Returns false when a numeric format has more
// than one directive, a cut-off directive or an unknown type letter, and the caller then makes the
// cell text. Any other type gets a default CellFormat and true.
bool cellFormatFor(const engine::ValueStyle &o, const QVariant &value, TableCell::Type type, CellFormat *out)
{
    const engine::FormatSettings &settings = engine::FormatSettings::current();
    CellFormat f;
    f.prefix = o.prefix;
    f.suffix = o.suffix;
    f.negativePrefix = o.prefix + u'-';
    f.negativeSuffix = o.suffix;
    const engine::DisplayFormat &df = o.format;
    if (type == TableCell::Number) {
        if (df.kind == engine::DisplayFormat::Numeric && !df.formatStr.isEmpty()) {
            if (df.formatStr.contains(u'%')) {
                Directive d;
                if (!singleDirective(df.formatStr, &d))
                    return false;
                // The directive's own surrounding text sits inside the style's: before follows the
                // style prefix, after precedes the style suffix; the negative forms are then
                // rebuilt from them.
                f.prefix += d.before;
                f.suffix = d.after + f.suffix;
                f.negativePrefix = f.prefix + u'-';
                f.negativeSuffix = f.suffix;
                switch (d.type.unicode()) {
                case u'd':
                case u'u':
                    f.kind = CellFormat::Fixed;
                    // For d and u the precision is the minimum number of integer digits: "%.4d"
                    // gives four zeros.
                    f.integerDigits = std::max(1, d.precision);
                    break;
                case u'f':
                case u'n':
                    f.kind = CellFormat::Fixed;
                    // f and n default to two decimals; only n groups thousands.
                    f.decimals = d.precision >= 0 ? d.precision : 2;
                    f.grouping = d.type == u'n';
                    break;
                case u'm':
                    f.kind = CellFormat::Fixed;
                    // Currency uses the settings' decimals when none are given. The negative
                    // prefix is set before the currency prefix is added, so negatives show the
                    // settings' negative currency prefix and suffix inside the style's own instead
                    // of the positive currency sign.
                    f.decimals = d.precision >= 0 ? d.precision : settings.currencyDecimals;
                    f.grouping = true;
                    f.negativePrefix = f.prefix + settings.negativeCurrencyPrefix;
                    f.negativeSuffix = settings.negativeCurrencySuffix + f.suffix;
                    f.prefix += settings.currencyPrefix;
                    f.suffix = settings.currencySuffix + f.suffix;
                    break;
                case u'e':
                    f.kind = CellFormat::Scientific;
                    // Precision counts significant digits, so decimals are one fewer: "%.3e" gives
                    // two decimals, and no precision gives 14.
                    f.decimals = std::max(0, (d.precision < 0 ? 15 : d.precision) - 1);
                    break;
                case u'g':
                    f.kind = CellFormat::General;
                    break;
                default:
                    // Any other letter, such as 's' or 'x', makes the cell text.
                    return false;
                }
            } else {
                // A number picture: kept as it is for XLSX, its digits for ODS.
                f.kind = CellFormat::Fixed;
                f.picture = df.formatStr;
                const QString first = df.formatStr.section(u';', 0, 0);
                const qsizetype point = first.indexOf(u'.');
                f.grouping = first.contains(u',');
                if (point >= 0) {
                    for (qsizetype i = point + 1; i < first.size() && (first[i] == u'0' || first[i] == u'#'); ++i)
                        ++f.decimals;
                }
                f.integerDigits = int(first.left(point < 0 ? first.size() : point).count(u'0'));
            }
        }
        *out = f;
        return true;
    }
    if (type == TableCell::DateTime) {
        f.kind = CellFormat::DateTime;
        appendLiteral(f.parts, o.prefix);
        std::vector<CellFormat::Part> body;
        // A date picture in the style is used as it stands.
        if (df.kind == engine::DisplayFormat::DateTime && !df.formatStr.isEmpty()) {
            body = dateTimeParts(df.formatStr);
        } else {
            QDateTime dt;
            double ignored = 0;
            valueType(value, df, &ignored, &dt);
            // Without a picture the value itself decides: a date of 1899-12-30, day zero of the
            // serial, is taken as a time alone and gets only the long time; any other date gets
            // the short date, plus a space and the long time when its time is not midnight.
            const bool timeOnly = dt.date() == QDate(1899, 12, 30);
            const bool hasTime = dt.time() != QTime(0, 0);
            if (!timeOnly)
                body = dateTimeParts(settings.shortDateFormat);
            if (hasTime || timeOnly) {
                if (!body.empty())
                    appendLiteral(body, QStringLiteral(" "));
                const auto time = dateTimeParts(settings.longTimeFormat);
                body.insert(body.end(), time.begin(), time.end());
            }
        }
        // Body literals are merged into the prefix literal before them, so each stretch of literal
        // text stays one part.
        for (const auto &p : body) {
            if (p.literal)
                appendLiteral(f.parts, p.text);
            else
                f.parts.push_back(p);
        }
        appendLiteral(f.parts, o.suffix);
        *out = f;
        return true;
    }
    *out = CellFormat();
    return true;
}

// Works in stages, each using the previous one's results: keep objects and gather their edges over
// all pages, cluster rows per page, place each object between edge indexes and mark strong edges,
// take out weak edges, turn the kept edges into columns, then place texts, bare boxes and
// pictures. Rows are numbered across all pages in page order, and the columns are the same for
// every page.
ReportTable reportTable(const PreparedReport &report, const std::vector<int> &pages, const TableOptions &options)
{
    ReportTable table;
    // A negative tolerance is treated as 0.
    const double tol = std::max(0.0, options.tolerance);
    if (pages.empty())
        return table;
    // Paper size, orientation and margins are taken from the first page only.
    const PreparedPage &firstPage = report.pages[size_t(pages.front())];
    table.paperMm = firstPage.paperMm;
    table.landscape = firstPage.landscape;
    std::copy(std::begin(firstPage.marginsMm), std::end(firstPage.marginsMm), table.marginsMm);

    // The objects kept, page by page. A page that kept nothing of its objects (saved in a
    // prepared-report file before they were kept) has its texts, each as an object.
    std::vector<std::vector<const PrintedObject *>> kept(pages.size());
    std::vector<std::vector<PrintedObject>> fromItems(pages.size());
    std::vector<double> allEdges;
    for (size_t k = 0; k < pages.size(); ++k) {
        const PreparedPage &page = report.pages[size_t(pages[k])];
        const bool first = k == 0;
        const bool last = k + 1 == pages.size();
        const std::vector<PrintedObject> *objects = &page.objects;
        if (page.objects.empty()) {
            for (int i = 0; i < int(page.items.size()); ++i) {
                const engine::DisplayItem &item = page.items[size_t(i)];
                if (item.kind != engine::ItemKind::Text || item.angle != 0 || item.text.trimmed().isEmpty())
                    continue;
                PrintedObject o;
                o.kind = PrintedKind::Text;
                o.rect = item.rect;
                o.style = item.style;
                o.text = item.text.trimmed();
                o.value = o.text; // a number in it counts as one
                // Links the object to its one display item.
                o.firstItem = i;
                o.itemCount = 1;
                fromItems[k].push_back(std::move(o));
            }
            // fromItems is sized once up front and each inner vector is filled before pointers
            // into it are taken, so the pointers stored in kept stay valid until the function
            // returns.
            objects = &fromItems[k];
        }
        for (const PrintedObject &o : *objects) {
            if (!printsSomething(o))
                continue;
            const engine::PrintedBand *band =
                o.band >= 0 && size_t(o.band) < page.bands.size() ? &page.bands[size_t(o.band)] : nullptr;
            if (band) {
                const auto kind = BandKind(band->kind);
                // Once keeps page headers only on the first page and page footers only on the
                // last, and drops repeated bands on every page; Never drops all three kinds;
                // EveryPage keeps all of them.
                switch (options.pageBands) {
                case PageBands::EveryPage:
                    break;
                case PageBands::Once:
                    if (band->repeated || (isPageHeader(kind) && !first) || (isPageFooter(kind) && !last))
                        continue;
                    break;
                case PageBands::Never:
                    if (band->repeated || isPageHeader(kind) || isPageFooter(kind))
                        continue;
                    break;
                }
            }
            kept[k].push_back(&o);
            // Edges from every page go into one list, so all pages share one set of columns.
            allEdges.push_back(o.rect.left());
            allEdges.push_back(o.rect.right());
        }
    }
    // Column edges: every object's left and right edges (Placement.left and .right index
    // them); some are taken out below.
    const std::vector<double> edgeAt = clusterStarts(allEdges, tol);
    // Strong edges are those some object's printing depends on; they are never taken out.
    std::vector<bool> strong(edgeAt.size(), false);

    // Rows, page by page; each object's place.
    struct Placement {
        const PrintedObject *o;
        int page;
        int row, rowSpan;
        // Left and right are indexes into edgeAt, not pixel positions.
        int left, right; // indexes into edgeAt
        int column = 0, columnSpan = 1;
    };
    std::vector<Placement> placements;
    for (size_t k = 0; k < pages.size(); ++k) {
        const PreparedPage &page = report.pages[size_t(pages[k])];
        auto &objects = kept[k];
        if (objects.empty())
            continue;
        std::vector<double> tops;
        tops.reserve(objects.size());
        for (const PrintedObject *o : objects)
            tops.push_back(o->rect.top());
        // Row starts are clusters of this page's tops alone; firstRow shifts them into the table's
        // numbering across pages.
        const std::vector<double> rowTops = clusterStarts(tops, tol);
        const int firstRow = int(table.rows.size());
        std::vector<double> bottoms(rowTops.size(), -std::numeric_limits<double>::infinity());
        std::vector<int> rowOf(objects.size());
        for (size_t i = 0; i < objects.size(); ++i) {
            const PrintedObject *o = objects[i];
            const int r = clusterOf(rowTops, o->rect.top(), tol);
            rowOf[i] = r;
            double bottom = o->rect.bottom();
            // When the object's band reaches below the row's start, the band's bottom also counts,
            // so a row can be as tall as its band rather than its tallest object.
            if (o->band >= 0 && size_t(o->band) < page.bands.size()) {
                const QRectF &b = page.bands[size_t(o->band)].rect;
                if (b.bottom() > rowTops[size_t(r)])
                    bottom = std::max(bottom, b.bottom());
            }
            bottoms[size_t(r)] = std::max(bottoms[size_t(r)], bottom);
        }
        for (size_t r = 0; r < rowTops.size(); ++r) {
            TableRow row;
            row.page = pages[k];
            row.top = rowTops[r];
            const double next = r + 1 < rowTops.size() ? rowTops[r + 1] : std::numeric_limits<double>::infinity();
            // A row runs to the next row's start or to its furthest bottom, whichever is smaller,
            // at least 1 px: tops 100 and 120 with bottoms 130 and 135 give heights 20 and 15.
            row.height = std::max(1.0, std::min(next, bottoms[r]) - rowTops[r]);
            // Marks each page's first row.
            row.pageStart = r == 0;
            table.rows.push_back(row);
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            const PrintedObject *o = objects[i];
            Placement p;
            p.o = o;
            p.page = pages[k];
            p.row = firstRow + rowOf[i];
            p.left = clusterOf(edgeAt, o->rect.left(), tol);
            // The nearest edge to the object's right side, but at least one past its left edge, so
            // each object covers at least one column when it can.
            p.right = std::max(p.left + 1, nearestCluster(edgeAt, o->rect.right()));
            if (p.right >= int(edgeAt.size()))
                p.right = p.left; // a single edge: no width (made one column below)
            if (leftEdgeCounts(*o))
                strong[size_t(p.left)] = true;
            if (rightEdgeCounts(*o))
                strong[size_t(p.right)] = true;
            int span = 1;
            // Counts the page's following rows that start more than the tolerance above the
            // object's bottom: an object 100..145 with rows at 100, 120 and 140 and tolerance 2
            // spans 3 rows (140 < 143).
            while (size_t(rowOf[i] + span) < rowTops.size() && rowTops[size_t(rowOf[i] + span)] < o->rect.bottom() - tol)
                ++span;
            p.rowSpan = span;
            TableRow &row = table.rows[size_t(p.row)];
            // A row takes the band of the first object placed in it whose band index is valid.
            if (row.bandIndex < 0 && o->band >= 0 && size_t(o->band) < page.bands.size()) {
                row.band = page.bands[size_t(o->band)].kind;
                row.bandIndex = o->band;
            }
            placements.push_back(p);
        }
    }

    // An edge that no object's printing depends on (the far side of an unframed text from
    // its alignment: the end of a left-aligned caption as wide as two columns) is taken out
    // when its objects can end at the nearest other edge without running into another
    // object beside them: such edges would otherwise split the columns of the data.
    std::vector<bool> removed(edgeAt.size(), false);
    {
        std::vector<std::vector<int>> byRow(table.rows.size()); // placements covering each row
        std::vector<std::vector<int>> byEdge(edgeAt.size());    // placements with a side there
        for (size_t i = 0; i < placements.size(); ++i) {
            const Placement &p = placements[i];
            for (int r = p.row; r < p.row + p.rowSpan; ++r)
                byRow[size_t(r)].push_back(int(i));
            byEdge[size_t(p.left)].push_back(int(i));
            // A zero-width placement is listed once, under its left edge.
            if (p.right != p.left)
                byEdge[size_t(p.right)].push_back(int(i));
        }
        // The nearest edge in the given direction that has not been removed, or -1. Edges are
        // tried left to right, so an earlier removal changes the neighbours seen later.
        auto nextKept = [&](int e, int step) {
            for (int f = e + step; f >= 0 && f < int(edgeAt.size()); f += step) {
                if (!removed[size_t(f)])
                    return f;
            }
            return -1;
        };
        // The first and last edges are never removed, nor strong ones, nor any without a kept
        // neighbour on each side.
        for (int e = 1; e + 1 < int(edgeAt.size()); ++e) {
            if (strong[size_t(e)])
                continue;
            const int before = nextKept(e, -1);
            const int after = nextKept(e, 1);
            if (before < 0 || after < 0)
                continue;
            // Where each object with a side at e would go, and whether that is free.
            std::vector<std::pair<int, std::pair<int, int>>> moves;
            bool free = true;
            for (int i : byEdge[size_t(e)]) {
                const Placement &p = placements[size_t(i)];
                int left = p.left, right = p.right;
                const double at = edgeAt[size_t(e)];
                // The side moves to the nearer kept neighbour, ties going to the one before. A
                // left side that would then reach the right side goes to the neighbour before
                // instead, and a right side that would reach the left goes to the one after, so
                // the object keeps a width.
                const int nearest = at - edgeAt[size_t(before)] <= edgeAt[size_t(after)] - at ? before : after;
                if (left == e)
                    left = nearest == after && after >= right ? before : nearest;
                if (right == e)
                    right = nearest == before && before <= left ? after : nearest;
                // What it would newly cover must hold nothing else in its rows.
                const int newFrom = std::min(left, p.left), newTo = std::max(right, p.right);
                for (int r = p.row; free && r < p.row + p.rowSpan; ++r) {
                    for (int j : byRow[size_t(r)]) {
                        if (j == i)
                            continue;
                        const Placement &q = placements[size_t(j)];
                        // A clash is another object in the same rows that was clear of this one
                        // before the move, overlaps it after, and lies within the range it would
                        // newly cover.
                        const bool before_ = q.right <= p.left || q.left >= p.right; // apart now
                        const bool after_ = q.right <= left || q.left >= right;
                        if (before_ && !after_ && q.left < newTo && q.right > newFrom) {
                            free = false;
                            break;
                        }
                    }
                }
                if (!free)
                    break;
                moves.push_back({i, {left, right}});
            }
            if (!free)
                continue;
            // The edge goes only when every object with a side on it can move; all those moves
            // then apply together, and the new sides are indexed so later edges take them into
            // account.
            removed[size_t(e)] = true;
            for (const auto &[i, lr] : moves) {
                Placement &p = placements[size_t(i)];
                if (lr.first != p.left)
                    byEdge[size_t(lr.first)].push_back(i);
                if (lr.second != p.right)
                    byEdge[size_t(lr.second)].push_back(i);
                p.left = lr.first;
                p.right = lr.second;
            }
        }
    }
    // The columns between the edges kept.
    std::vector<int> columnOfEdge(edgeAt.size(), 0);
    int lastKept = -1;
    for (size_t e = 0; e < edgeAt.size(); ++e) {
        if (removed[e])
            continue;
        if (lastKept >= 0)
            table.columns.push_back({edgeAt[size_t(lastKept)], edgeAt[e] - edgeAt[size_t(lastKept)]});
        columnOfEdge[e] = int(table.columns.size());
        lastKept = int(e);
    }
    // With no edges at all the table still gets one 64 px column.
    if (table.columns.empty())
        table.columns.push_back({edgeAt.empty() ? 0 : edgeAt.front(), 64});
    const int columnCount = int(table.columns.size());
    for (Placement &p : placements) {
        // The clamps fold the last edge, which maps one past the final column, back into it, and
        // keep every span at least one column.
        p.column = std::clamp(columnOfEdge[size_t(p.left)], 0, columnCount - 1);
        p.columnSpan = std::clamp(columnOfEdge[size_t(p.right)] - p.column, 1, columnCount - p.column);
    }

    // Cells: content first (texts, in reading order), then boxes with only a frame or a
    // fill where they are free. Pictures float.
    std::vector<int> occupied(table.rows.size() * size_t(columnCount), -1);
    auto at = [&](int r, int c) -> int & { return occupied[size_t(r) * size_t(columnCount) + size_t(c)]; };
    auto rangeFree = [&](int r, int c, int rs, int cs) {
        for (int i = r; i < r + rs; ++i) {
            for (int j = c; j < c + cs; ++j) {
                if (at(i, j) >= 0)
                    return false;
            }
        }
        return true;
    };
    // Copies place, style and frame from the object. An empty text gives an Empty cell; otherwise
    // the value decides Number, DateTime or Text, and when no format can be made the cell becomes
    // text with a default format.
    auto makeCell = [&](const Placement &p) {
        const PrintedObject &o = *p.o;
        TableCell cell;
        cell.row = p.row;
        cell.column = p.column;
        cell.rowSpan = p.rowSpan;
        cell.columnSpan = p.columnSpan;
        cell.text = o.text;
        cell.style = o.style;
        cell.hAlign = o.hAlign;
        cell.vAlign = o.vAlign;
        cell.wrap = o.wordWrap || o.text.contains(u'\n');
        cell.rotation = o.rotation;
        cell.frameSides = o.frameSides;
        cell.framePen = o.framePen;
        cell.fill = o.fill;
        cell.page = p.page;
        const engine::ValueStyle &vs = valueStyleOf(report.styles, o);
        cell.name = vs.object;
        const engine::PreparedPage &page = report.pages[size_t(p.page)];
        if (o.band >= 0 && size_t(o.band) < page.bands.size())
            cell.band = page.bands[size_t(o.band)].kind;
        if (o.text.isEmpty()) {
            cell.type = TableCell::Empty;
            return cell;
        }
        double number = 0;
        QDateTime dt;
        cell.type = o.kind == PrintedKind::Text ? valueType(o.value, vs.format, &number, &dt) : TableCell::Text;
        if (cell.type != TableCell::Text && !cellFormatFor(vs, o.value, cell.type, &cell.format))
            cell.type = TableCell::Text;
        if (cell.type == TableCell::Number) {
            cell.number = number;
        } else if (cell.type == TableCell::DateTime) {
            cell.dateTime = dt;
            // A date with a midnight time is marked as date only.
            cell.dateOnly = dt.time() == QTime(0, 0);
        } else {
            cell.format = CellFormat();
        }
        return cell;
    };
    // Writes the new cell's index into every slot it covers before appending it, so the index
    // matches its position in table.cells.
    auto place = [&](TableCell cell) {
        const int index = int(table.cells.size());
        for (int i = cell.row; i < cell.row + cell.rowSpan; ++i) {
            for (int j = cell.column; j < cell.column + cell.columnSpan; ++j)
                at(i, j) = index;
        }
        table.cells.push_back(std::move(cell));
    };
    std::vector<const Placement *> boxes;
    for (const Placement &p : placements) {
        const PrintedObject &o = *p.o;
        const PreparedPage &page = report.pages[size_t(p.page)];
        // Pictures and graphics never take slots; each is anchored to the cell at its top-left row
        // and column, with its offset from that cell's corner.
        if (o.kind != PrintedKind::Text) {
            TablePicture picture;
            picture.page = p.page;
            QRectF r = o.rect;
            if (o.kind == PrintedKind::Picture) {
                if (o.image < 0 || size_t(o.image) >= report.styles.images().size())
                    continue;
                picture.image = report.styles.images()[size_t(o.image)];
                // For a picture object, the rect of an image item among its items replaces the
                // object's rect; when there are several, the last one wins.
                for (int i = o.firstItem; i < o.firstItem + o.itemCount && size_t(i) < page.items.size(); ++i) {
                    if (page.items[size_t(i)].kind == engine::ItemKind::Image)
                        r = page.items[size_t(i)].rect;
                }
            } else {
                picture.image = graphicImage(report, page, o);
            }
            if (picture.image.isNull())
                continue;
            picture.row = p.row;
            picture.column = p.column;
            // Offsets are clamped at 0 for images starting left of or above their anchor cell.
            picture.dx = std::max(0.0, r.left() - table.columns[size_t(p.column)].left);
            picture.dy = std::max(0.0, r.top() - table.rows[size_t(p.row)].top);
            picture.size = r.size();
            table.pictures.push_back(std::move(picture));
            continue;
        }
        if (o.text.isEmpty()) {
            boxes.push_back(&p);
            continue;
        }
        // Only the top-left slot is tested: a second text starting in a taken slot is appended to
        // that cell on a new line, which turns the cell into wrapped text with no number format.
        const int existing = at(p.row, p.column);
        if (existing >= 0) {
            // Texts on top of each other: one cell with both.
            TableCell &cell = table.cells[size_t(existing)];
            cell.text = cell.text.isEmpty() ? o.text : cell.text + u'\n' + o.text;
            cell.type = TableCell::Text;
            cell.format = CellFormat();
            cell.wrap = true;
            continue;
        }
        TableCell cell = makeCell(p);
        // Overlapping what is placed already: the range shrinks to what is free.
        int cs = cell.columnSpan;
        // Shrinks first the columns within the first row, then the rows: a text spanning three
        // columns whose third slot is taken keeps two. Its top-left slot is free, so at least one
        // slot remains.
        while (cs > 1 && !rangeFree(cell.row, cell.column, 1, cs))
            --cs;
        int rs = cell.rowSpan;
        while (rs > 1 && !rangeFree(cell.row, cell.column, rs, cs))
            --rs;
        cell.columnSpan = cs;
        cell.rowSpan = rs;
        place(std::move(cell));
    }
    // Boxes come after all texts, so texts claim their slots first.
    for (const Placement *p : boxes) {
        if (rangeFree(p->row, p->column, p->rowSpan, p->columnSpan)) {
            place(makeCell(*p));
            continue;
        }
        // A box behind texts: its fill goes to the cells inside it that have none.
        if (qAlpha(p->o->fill) == 0)
            continue;
        for (int i = p->row; i < p->row + p->rowSpan; ++i) {
            for (int j = p->column; j < p->column + p->columnSpan; ++j) {
                const int index = at(i, j);
                if (index < 0)
                    continue;
                TableCell &cell = table.cells[size_t(index)];
                // The fill goes only to cells lying wholly inside the box that have no fill of
                // their own.
                if (qAlpha(cell.fill) == 0 && cell.row >= p->row && cell.column >= p->column
                    && cell.row + cell.rowSpan <= p->row + p->rowSpan
                    && cell.column + cell.columnSpan <= p->column + p->columnSpan)
                    cell.fill = p->o->fill;
            }
        }
    }
    // Sorts cells into row-major order; equal positions keep their placement order. The indexes in
    // occupied refer to the unsorted order and are not read after this.
    std::stable_sort(table.cells.begin(), table.cells.end(), [](const TableCell &a, const TableCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return table;
}

} // namespace kovra::exports
