// Breaking memo text into lines and measuring it. The layout stores the lines it finds in
// the display list, so what is measured is exactly what is drawn: preview, printer and
// PDF break the same lines at the same places. Line breaking follows Unicode rules
// (Chinese between characters, Thai between words).
#pragma once

#include "DisplayList.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTextLine;

namespace kovra::engine {

struct TextRun {
    double x = 0;     // from the start of the line
    double width = 0;
    int style = 0;
    QString text;
};

struct TextLine {
    double top = 0;   // from the top of the text block
    double width = 0; // natural width of the line's text
    std::vector<TextRun> runs;
};

struct TextBlock {
    std::vector<TextLine> lines;
    double lineHeight = 0; // one line, without the spacing
    double ascent = 0;
    double linePitch = 0;  // from one line's top to the next within a paragraph
    double height = 0;     // all lines with the spacing between them
    double width = 0;      // the widest line
};

struct TextOptions {
    double width = 0;       // available width; <= 0 means no limit
    // A paragraph no wider than this is not broken even when it is wider than `width`
    // (the memo's whole width, where `width` leaves out its gaps); 0: `width`.
    double fitWidth = 0;
    bool wordWrap = true;
    double lineSpacing = 2; // pixels between lines
    // From one line's top to the next within a paragraph; 0: the line height plus
    // lineSpacing.
    double linePitch = 0;
    double paragraphGap = 0;    // pixels added after every paragraph but the last
    double firstLineIndent = 0; // the first line of every paragraph starts this far in
    // Words longer than a line break at the places their language allows, with a hyphen
    // at the end of the line (Latin and Cyrillic script; see Hyphenation.h). Without a
    // place that fits, or a dictionary, they break after the last character that fits.
    bool hyphenate = false;
    bool justify = false;   // haBlock: lines but the last of a paragraph fill the width
    bool html = false;      // <b> <i> <u> <s> <font color=...> <br> and entities
};

class TextMeasurer
{
public:
    explicit TextMeasurer(StyleTable &styles);
    ~TextMeasurer();

    // Lays out `text` (paragraphs separated by line breaks) in the style `style`.
    std::shared_ptr<const TextBlock> layout(const QString &text, int style, const TextOptions &options);
    // Height and ascent of one line of the style.
    double lineHeight(int style);
    double ascent(int style);
    // Natural width of a single line of text.
    double width(const QString &text, int style);

private:
    struct Metrics {
        QFont font;       // at kScale times the size, for text that needs no shaping
        QFont shapedFont; // the same, for text that does
        double ascent = 0;
        double height = 0;
        double charSpacing = 0; // added after every character
        std::unique_ptr<QFontMetricsF> fm;
        std::vector<float> latin;            // advances of U+0000..U+024F, < 0 not yet known
        QHash<char16_t, float> others;        // advances of other simple characters
    };
    const Metrics &metrics(int style);
    // Width of a line of text that needs no shaping (Latin, Greek, Cyrillic, Chinese and
    // Japanese characters), as the sum of the characters' advances; false for other text.
    bool simpleWidth(const QString &text, int style, double *width);
    void layoutParagraph(const QString &text, int paragraphStart, const std::vector<struct HtmlSpan> *spans,
                         int style, const TextOptions &options, TextBlock &block);
    // Moves the end of a line that breaks a word longer than the line to the last place
    // where the word may be hyphenated and the hyphen still fits `width` (in layout units).
    // Returns the hyphen's width in pixels (in the style at the break, `styleAt` of a
    // position), 0 when the line is left as it is.
    double hyphenateLine(QTextLine &line, const QString &text, double width, const std::function<int(int)> &styleAt);

    StyleTable &m_styles;
    QImage m_device; // 96 per inch
    std::vector<std::unique_ptr<Metrics>> m_metrics;
    struct CacheKey {
        QString text;
        int style;
        qint64 width;
        qint64 fitWidth;
        qint64 pitch;
        qint64 paragraphGap;
        qint64 indent;
        int flags;
        bool operator==(const CacheKey &) const = default;
    };
    friend size_t qHash(const CacheKey &key, size_t seed);
    QHash<CacheKey, std::shared_ptr<const TextBlock>> m_cache;
    // Of the text being laid out: whether Cyrillic words are Ukrainian.
    bool m_ukrainian = false;
};

// Plain text and style changes of a memo text written with HTML tags.
struct HtmlSpan {
    int start = 0;
    int length = 0;
    int fontStyle = 0;   // bits added to the memo's style
    bool hasColour = false;
    QRgb colour = 0;
};
QString parseHtmlText(const QString &html, std::vector<HtmlSpan> *spans);

} // namespace kovra::engine
