/*
 * Lays out report text into lines of styled runs, measured in device pixels at 96 per inch.
 * TextMeasurer keeps one lazily built Metrics per style index (fonts, font metrics on a 1×1 image
 * and a table of character advances), and the other methods go through it. layout returns one-line
 * texts of simple characters straight from those advances, uncached. Any other text, after
 * parseHtmlText turns markup into plain text plus style spans, goes to layoutParagraph, one
 * paragraph at a time. layoutParagraph wraps with QTextLayout, calls hyphenateLine as each line is
 * made, and cuts the lines into runs. Blocks are cached by text, style and every option.
 */
#include "TextLayout.h"

#include "Fonts.h"
#include "Format.h"
#include "Hyphenation.h"

#include <QColor>
#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace kovra::engine {

namespace {

// Text is measured at eight times its size: advances come back in 1/64 of a device pixel,
// and at the real size that rounding would add up to a visible error over a line.
constexpr double kScale = 8.0;
// The line width given to QTextLayout when a paragraph does not wrap, in scaled units. Large
// enough that no line breaks.
constexpr double kUnlimited = 1.0e7;
// When the cache holds this many blocks, it is emptied whole (see layout) rather than trimmed.
constexpr size_t kCacheLimit = 8192;

// Spaces that are trimmed from line ends and from the words of a justified line; a non-breaking
// space counts as one.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar::Nbsp;
}

// A character of a word as hyphenation sees it: a letter or an accent on one.
bool isWordLetter(QChar c)
{
    return c.isLetter() || c.isMark();
}

} // namespace

// Hashes every field of the cache key, so layouts that differ in any option get separate entries.
size_t qHash(const TextMeasurer::CacheKey &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.style, key.width, key.fitWidth, key.pitch, key.paragraphGap, key.indent,
                      key.flags);
}

// The 1×1 image serves only as the paint device for font metrics, which fixes the resolution used
// for measuring.
TextMeasurer::TextMeasurer(StyleTable &styles)
    : m_styles(styles), m_device(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    // 3780 dots per metre × 0.0254 m per inch ≈ 96 dots per inch.
    m_device.setDotsPerMeterX(3780); // 96 per inch
    m_device.setDotsPerMeterY(3780);
}

TextMeasurer::~TextMeasurer() = default;

// A negative style is treated as style 0. The vector grows to the index on first use. Each entry
// is held by unique_ptr, so a reference returned earlier stays valid when a later style resizes
// the vector.
const TextMeasurer::Metrics &TextMeasurer::metrics(int style)
{
    if (style < 0)
        style = 0;
    if (size_t(style) >= m_metrics.size())
        m_metrics.resize(size_t(style) + 1);
    std::unique_ptr<Metrics> &m = m_metrics[size_t(style)];
    if (!m) {
        m = std::make_unique<Metrics>();
        const TextStyle &ts = m_styles.textStyles().at(size_t(style));
        m->font = fontForStyle(ts, 96.0 / kScale, false, kScale);
        m->shapedFont = fontForStyle(ts, 96.0 / kScale, true, kScale);
        m->fm = std::make_unique<QFontMetricsF>(m->font, &m_device);
        m->charSpacing = ts.charSpacing;
        // When the style gives em ratios, they decide the box. For example, pixelSize 13, ascentEm
        // 0.9 and descentEm 0.2 give an ascent of 11.7 and a height of 14.3. Otherwise the scaled
        // font's metrics are divided back by kScale.
        if (ts.ascentEm > 0 && ts.descentEm >= 0) {
            m->ascent = ts.pixelSize * ts.ascentEm;
            m->height = ts.pixelSize * (ts.ascentEm + ts.descentEm);
        } else {
            m->ascent = m->fm->ascent() / kScale;
            m->height = (m->fm->ascent() + m->fm->descent()) / kScale;
        }
        // Advances of characters below U+0250, with -1 meaning not yet measured. Other characters
        // go in the `others` hash.
        m->latin.assign(0x250, -1.0f);
    }
    return *m;
}

double TextMeasurer::lineHeight(int style)
{
    return metrics(style).height;
}

double TextMeasurer::ascent(int style)
{
    return metrics(style).ascent;
}

// The width of the widest line, with no wrapping and no extra line spacing.
double TextMeasurer::width(const QString &text, int style)
{
    TextOptions o;
    o.wordWrap = false;
    o.lineSpacing = 0;
    return layout(text, style, o)->width;
}

// Returns false at the first character that is not simple, and then leaves *width untouched. Each
// advance is measured once per style and then reused, and char spacing is added after every
// character. For example, "Ab" with advances 8.0 and 7.0 and spacing 0.5 gives 16.0.
bool TextMeasurer::simpleWidth(const QString &text, int style, double *width)
{
    Metrics &m = const_cast<Metrics &>(metrics(style));
    double w = 0;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (!isSimpleCharacter(c))
            return false;
        float *advance = nullptr;
        if (c < 0x250) {
            advance = &m.latin[c];
        } else {
            auto it = m.others.find(c);
            if (it == m.others.end())
                it = m.others.insert(c, -1.0f);
            advance = &it.value();
        }
        if (*advance < 0)
            *advance = float(m.fm->horizontalAdvance(qc) / kScale);
        w += *advance + m.charSpacing;
    }
    *width = w;
    return true;
}

std::shared_ptr<const TextBlock> TextMeasurer::layout(const QString &text, int style, const TextOptions &options)
{
    // Most memo texts are one short line of simple characters: measured from the
    // characters' advances, without a text layout.
    const double pitch = [&] {
        // An explicit line pitch wins; otherwise the pitch is the font height plus the extra
        // spacing. A negative result is clamped to 0.
        const double p = options.linePitch > 0 ? options.linePitch : metrics(style).height + options.lineSpacing;
        return std::max(p, 0.0);
    }();
    const double indent = std::max(options.firstLineIndent, 0.0);
    // The fast path takes only plain text with no first-line indent. Trailing spaces are dropped
    // before measuring, and a leading space sends the text to the full layout.
    if (!options.html && !text.isEmpty() && indent == 0) {
        qsizetype end = text.size();
        while (end > 0 && (text[end - 1] == u' '))
            --end;
        const QString line = end == text.size() ? text : text.left(end);
        double w = 0;
        // The text must also fit, unless it does not wrap or has no width. It fits within the
        // larger of the width and the fit width, which matches the fit-width rule in
        // layoutParagraph.
        if (!line.isEmpty() && !line.startsWith(u' ') && simpleWidth(line, style, &w)
            && (!options.wordWrap || options.width <= 0 || w <= std::max(options.width, options.fitWidth))) {
            auto block = std::make_shared<TextBlock>();
            const Metrics &m = metrics(style);
            block->lineHeight = m.height;
            block->ascent = m.ascent;
            block->linePitch = pitch;
            block->height = m.height;
            block->width = w;
            TextLine out;
            out.width = w;
            out.runs.push_back({0, w, style, line});
            block->lines.push_back(std::move(out));
            return block;
        }
    }

    // Lengths are rounded to 1/64 pixel, so nearly equal doubles share an entry. The flags hold
    // wordWrap, justify, html and hyphenate in bits 0–3 and lineSpacing×64 from bit 4; lineSpacing
    // 2 puts 128<<4 there.
    CacheKey key{text,
                 style,
                 qint64(std::llround(options.width * 64)),
                 qint64(std::llround(options.fitWidth * 64)),
                 qint64(std::llround(pitch * 64)),
                 qint64(std::llround(options.paragraphGap * 64)),
                 qint64(std::llround(indent * 64)),
                 int(options.wordWrap) | int(options.justify) << 1 | int(options.html) << 2
                     | int(options.hyphenate) << 3 | int(std::lround(options.lineSpacing * 64)) << 4};
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return it.value();

    auto block = std::make_shared<TextBlock>();
    const Metrics &m = metrics(style);
    block->lineHeight = m.height;
    block->ascent = m.ascent;
    block->linePitch = pitch;

    std::vector<HtmlSpan> spans;
    const QString plain = options.html ? parseHtmlText(text, &spans) : text;
    // Read by hyphenateLine for every line of this layout, so it must be set before the paragraphs
    // are laid out.
    m_ukrainian = options.hyphenate && hasUkrainianLetters(plain);
    // Lines follow each other at the pitch; a paragraph's last line is followed by the gap
    // between paragraphs as well.
    double top = 0;
    if (!plain.isEmpty()) {
        // Paragraphs end at CR LF, LF or CR.
        qsizetype start = 0;
        const qsizetype n = plain.size();
        // Running i up to n closes the last paragraph, whether or not a line break ends it. For
        // example, "a\r\nb" gives the paragraphs "a" and "b".
        for (qsizetype i = 0; i <= n; ++i) {
            if (i == n || plain[i] == u'\n' || plain[i] == u'\r') {
                const size_t first = block->lines.size();
                layoutParagraph(plain.mid(start, i - start), int(start), options.html ? &spans : nullptr,
                                style, options, *block);
                // The gap goes only between paragraphs. It is added when earlier lines exist and
                // this paragraph produced lines of its own.
                if (first > 0 && block->lines.size() > first)
                    top += options.paragraphGap;
                for (size_t l = first; l < block->lines.size(); ++l) {
                    TextLine &line = block->lines[l];
                    // Each line sits one pitch below the one before, after any gap. With pitch 16
                    // and gap 4, a two-line paragraph puts its lines at 0 and 16, and the next
                    // paragraph starts at 16+4+16 = 36.
                    line.top = l == 0 ? 0 : top + pitch;
                    top = line.top;
                    block->width = std::max(block->width, line.width);
                }
                // CR LF counts as one break, not two paragraphs.
                if (i < n && plain[i] == u'\r' && i + 1 < n && plain[i + 1] == u'\n')
                    ++i;
                start = i + 1;
            }
        }
    }
    // The last line adds its font height rather than a full pitch, so the spacing below it is not
    // counted.
    block->height = block->lines.empty() ? 0 : block->lines.back().top + block->lineHeight;

    // Callers that already hold a block keep it through the shared_ptr, even after the cache is
    // cleared.
    if (size_t(m_cache.size()) >= kCacheLimit)
        m_cache.clear();
    m_cache.insert(key, block);
    return block;
}

// paragraphStart is the paragraph's offset in the plain text. It turns the span positions, which
// count over the whole text, into positions within this paragraph.
void TextMeasurer::layoutParagraph(const QString &text, int paragraphStart, const std::vector<HtmlSpan> *spans,
                                   int style, const TextOptions &options, TextBlock &block)
{
    const Metrics &m = metrics(style);
    const bool shaped = needsShaping(text);
    QTextLayout layout(text, shaped ? m.shapedFont : m.font, &m_device);
    QTextOption option;
    // A word longer than the line may still break inside itself, so no line overflows its width.
    option.setWrapMode(options.wordWrap && options.width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                             : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    if (options.justify)
        option.setAlignment(Qt::AlignJustify);
    layout.setTextOption(option);

    // Style changes of this paragraph: [start, end) in paragraph positions with a style.
    struct Piece {
        int start, end, style;
    };
    std::vector<Piece> pieces;
    if (spans) {
        QList<QTextLayout::FormatRange> formats;
        // textStyle may add rows to the table, which would leave a reference into it dangling.
        const TextStyle base = m_styles.textStyles().at(size_t(style)); // copied: the table grows
        for (const HtmlSpan &s : *spans) {
            // Each span is clipped to this paragraph; a span lying wholly outside it is skipped.
            const int a = std::max(s.start - paragraphStart, 0);
            const int b = std::min(s.start + s.length - paragraphStart, int(text.size()));
            if (a >= b)
                continue;
            // A span adds its font-style bits to the paragraph style and replaces the colour only
            // when it sets one.
            TextStyle derived = base;
            derived.fontStyle |= s.fontStyle;
            if (s.hasColour)
                derived.colour = s.colour;
            const int index = m_styles.textStyle(derived);
            pieces.push_back({a, b, index});
            QTextLayout::FormatRange range;
            range.start = a;
            range.length = b - a;
            range.format.setFont(shaped ? metrics(index).shapedFont : metrics(index).font);
            formats.append(range);
        }
        layout.setFormats(formats);
    }
    // Searches from the last piece, so a later piece wins where two overlap. A position outside
    // every piece has the paragraph style.
    auto styleAt = [&](int pos) {
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            if (pos >= it->start && pos < it->end)
                return it->style;
        }
        return style;
    };

    const bool wraps = options.wordWrap && options.width > 0;
    // QTextLayout works in scaled units, so widths are multiplied by kScale here and divided back
    // when runs are made.
    const double lineWidth = wraps ? options.width * kScale : kUnlimited;
    // The first line starts the indent further in, so it has that much less room.
    const double indent = std::max(options.firstLineIndent, 0.0);
    std::vector<QTextLine> lines;
    std::vector<double> hyphens; // of each line: the width of the hyphen that ends it, or 0
    // A paragraph that fits within the fit width stays whole on one line.
    if (wraps && options.fitWidth > options.width) {
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth((options.fitWidth - indent) * kScale);
            if (line.textStart() + line.textLength() >= text.size()) {
                lines.push_back(line);
                hyphens.push_back(0);
            }
        }
        if (lines.empty())
            layout.endLayout();
    }
    if (lines.empty()) {
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Only the first line loses the indent, and it keeps at least one scaled unit of
            // width.
            const double width = lines.empty() && wraps ? std::max(lineWidth - indent * kScale, 1.0) : lineWidth;
            line.setLineWidth(width);
            // hyphenateLine may shorten the line before the next createLine, so the next line
            // starts at the hyphenation point.
            hyphens.push_back(options.hyphenate && wraps ? hyphenateLine(line, text, width, styleAt) : 0);
            lines.push_back(line);
        }
    }
    layout.endLayout();

    for (size_t li = 0; li < lines.size(); ++li) {
        const QTextLine &line = lines[li];
        const int lineStart = line.textStart();
        int lineEnd = lineStart + line.textLength();
        while (lineEnd > lineStart && isSpace(text[lineEnd - 1]))
            --lineEnd;
        TextLine out;
        // x positions are measured from the line's first character and then moved right by the
        // indent on the first line.
        const double lead = li == 0 ? indent : 0;
        out.width = lead + line.naturalTextWidth() / kScale;
        const double origin = line.cursorToX(lineStart);
        // Every line but a paragraph's last is justified, and only when justify is set.
        const bool justified = options.justify && li + 1 < lines.size();

        // Cut points: style changes, and word starts of a justified line.
        std::vector<int> cuts{lineStart};
        for (int p = lineStart + 1; p < lineEnd; ++p) {
            const bool styleChange = !pieces.empty() && styleAt(p) != styleAt(p - 1);
            const bool wordStart = justified && !isSpace(text[p]) && isSpace(text[p - 1]);
            if (styleChange || wordStart)
                cuts.push_back(p);
        }
        cuts.push_back(lineEnd);
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            int a = cuts[c];
            int b = cuts[c + 1];
            if (justified) {
                while (b > a && isSpace(text[b - 1]))
                    --b;
            }
            if (a >= b)
                continue;
            TextRun run;
            run.x = lead + (line.cursorToX(a) - origin) / kScale;
            run.width = (line.cursorToX(b) - line.cursorToX(a)) / kScale;
            run.style = styleAt(a);
            run.text = text.mid(a, b - a);
            out.runs.push_back(std::move(run));
        }
        // The hyphen chosen by hyphenateLine is appended to the line's last run, which widens it.
        if (hyphens[li] > 0 && !out.runs.empty()) {
            TextRun &last = out.runs.back();
            last.text += u'-';
            last.width += hyphens[li];
            out.width = std::max(out.width, last.x + last.width);
        }
        // A justified line fills the whole width, whatever its measured text adds up to.
        if (justified)
            out.width = options.width;
        block.lines.push_back(std::move(out));
    }
}

double TextMeasurer::hyphenateLine(QTextLine &line, const QString &text, double width,
                                   const std::function<int(int)> &styleAt)
{
    const int start = line.textStart();
    const int end = start + line.textLength();
    // Only a line that ends inside a word: the word did not fit on a line of its own.
    if (end <= start || end >= text.size() || !isWordLetter(text[end - 1]) || !isWordLetter(text[end]))
        return 0;
    // The whole word, with the part an earlier line took.
    int wordStart = end - 1;
    while (wordStart > 0 && isWordLetter(text[wordStart - 1]))
        --wordStart;
    int wordEnd = end;
    while (wordEnd < text.size() && isWordLetter(text[wordEnd]))
        ++wordEnd;
    const QStringView word = QStringView(text).mid(wordStart, wordEnd - wordStart);
    const QString language = hyphenationLanguage(word, m_ukrainian, FormatSettings::current().localeName);
    // An empty language means no hyphenation rules apply to this word.
    if (language.isEmpty())
        return 0;
    const std::vector<int> points = hyphenationPoints(word, language);
    if (points.empty())
        return 0;
    const double origin = line.cursorToX(start);
    // Points are offsets into the word, and they are tried from the last one back, so the break
    // leaves the most text on this line. A point at or before the line's start, or at or beyond
    // its end, is skipped. For example, with points 2, 5 and 7 and a line ending exactly at 7,
    // point 5 is tried first.
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        const int at = wordStart + *it;
        if (at >= end || at <= start)
            continue;
        const Metrics &m = metrics(styleAt(at - 1));
        // Measured with the scaled font, so char spacing is scaled to match. The result is divided
        // back by kScale when it is returned.
        const double hyphen = m.fm->horizontalAdvance(QLatin1Char('-')) + m.charSpacing * kScale;
        if (line.cursorToX(at) - origin + hyphen <= width) {
            // Justified lines fill the room the hyphen leaves.
            line.setNumColumns(at - start, width - hyphen);
            return hyphen / kScale;
        }
    }
    return 0;
}

// Turns light markup into plain text and records runs of constant bold, italic, underline or
// strike-out style and colour as spans over that plain text. A tag the code does not know stays as
// literal text, and so does a "<" with no ">" after it. The style of a run is the union of all
// open tags; its colour comes from the innermost open tag that sets one. Runs with neither a style
// nor a colour give no span.
QString parseHtmlText(const QString &html, std::vector<HtmlSpan> *spans)
{
    struct Open {
        QString tag;
        int start;
        int fontStyle;
        bool hasColour;
        QRgb colour;
    };
    std::vector<Open> stack;
    QString out;
    out.reserve(html.size());
    auto currentStyle = [&]() {
        int s = 0;
        for (const Open &o : stack)
            s |= o.fontStyle;
        return s;
    };
    auto currentColour = [&](bool *has) -> QRgb {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->hasColour) {
                *has = true;
                return it->colour;
            }
        }
        *has = false;
        return 0;
    };
    // Spans are recorded as runs of constant style: close the current run at every change.
    int runStart = 0;
    auto flush = [&]() {
        if (int(out.size()) > runStart) {
            bool has = false;
            const QRgb colour = currentColour(&has);
            const int style = currentStyle();
            if (style || has)
                spans->push_back({runStart, int(out.size()) - runStart, style, has, colour});
        }
        runStart = int(out.size());
    };

    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = html[i];
        // Entities match regardless of letter case. An "&" that starts none of them is kept as
        // text.
        if (c == u'&') {
            static const std::pair<QStringView, QChar> entities[] = {
                {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'},
                {u"&nbsp;", QChar::Nbsp}, {u"&apos;", u'\''},
            };
            bool done = false;
            for (const auto &[e, ch] : entities) {
                if (QStringView(html).mid(i).startsWith(e, Qt::CaseInsensitive)) {
                    out += ch;
                    i += e.size() - 1;
                    done = true;
                    break;
                }
            }
            if (!done)
                out += c;
            continue;
        }
        if (c != u'<') {
            out += c;
            continue;
        }
        const qsizetype close = html.indexOf(u'>', i + 1);
        if (close < 0) {
            out += c;
            continue;
        }
        QStringView inside = QStringView(html).mid(i + 1, close - i - 1).trimmed();
        const bool closing = inside.startsWith(u'/');
        if (closing)
            inside = inside.mid(1).trimmed();
        qsizetype nameEnd = 0;
        while (nameEnd < inside.size() && inside[nameEnd].isLetter())
            ++nameEnd;
        const QString tag = inside.left(nameEnd).toString().toLower();
        const QStringView attrs = inside.mid(nameEnd);
        int bits = -1;
        if (tag == u"b" || tag == u"strong")
            bits = FontBold;
        else if (tag == u"i" || tag == u"em")
            bits = FontItalic;
        else if (tag == u"u")
            bits = FontUnderline;
        else if (tag == u"s" || tag == u"strike")
            bits = FontStrikeOut;
        else if (tag == u"font" || tag == u"sub" || tag == u"sup")
            bits = 0;
        else if (tag == u"br") {
            out += u'\n';
            i = close;
            continue;
        }
        if (bits < 0) { // not a tag we know: the "<" is text
            out += c;
            continue;
        }
        // The run so far is closed with the styles in force before this tag changes them.
        flush();
        if (closing) {
            // A closing tag removes the innermost open tag of that name. A closing tag with no
            // matching open tag only ends the run.
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                if (it->tag == tag) {
                    // The base of the next reverse iterator is the forward iterator to the element
                    // found.
                    stack.erase(std::next(it).base());
                    break;
                }
            }
        } else {
            Open o{tag, int(out.size()), bits, false, 0};
            if (tag == u"font") {
                // The value after "color", with an optional "=", is read either quoted or up to
                // the next white space. For example, color="#FF0000" gives opaque red. A value
                // QColor cannot read leaves the tag without a colour.
                const qsizetype at = attrs.indexOf(u"color", 0, Qt::CaseInsensitive);
                if (at >= 0) {
                    QStringView v = attrs.mid(at + 5).trimmed();
                    if (v.startsWith(u'='))
                        v = v.mid(1).trimmed();
                    if (v.startsWith(u'"') || v.startsWith(u'\'')) {
                        const QChar q = v[0];
                        const qsizetype end = v.indexOf(q, 1);
                        v = v.mid(1, end < 0 ? -1 : end - 1);
                    } else {
                        qsizetype end = 0;
                        while (end < v.size() && !v[end].isSpace())
                            ++end;
                        v = v.left(end);
                    }
                    const QColor colour = QColor::fromString(v);
                    if (colour.isValid()) {
                        o.hasColour = true;
                        o.colour = colour.rgba();
                    }
                }
            }
            stack.push_back(o);
        }
        // Skips past the tag; the loop's increment then moves beyond the ">".
        i = close;
    }
    // Records the last run. Tags left open still style the text up to its end.
    flush();
    return out;
}

} // namespace kovra::engine
