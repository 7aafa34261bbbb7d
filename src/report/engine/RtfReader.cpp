/*
 * Reads RTF bytes into a QTextDocument. A Tokenizer splits the input into group braces, control
 * words with their numeric parameters, control symbols, hex escapes, binary blocks and runs of
 * plain text, and a Reader walks those tokens. The Reader keeps a stack of State, one per open
 * group, holding the character and paragraph formatting and the destination that decides where
 * text goes: the body, the font or colour table, a picture, or nowhere. Body bytes gather in
 * pending buffers and are decoded with the current font's code page. They reach the document
 * through one QTextCursor only when formatting changes, a paragraph, cell or row ends, or a group
 * opens or closes, so each insertion carries a single format. Text length, nesting, tables and
 * pictures are capped by the given Limits, and read() returns the warnings, each message once and
 * sorted.
 */
#include "RtfReader.h"

#include "TextCodec.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kovra::engine::rtf {

namespace {

// ASCII letters only: these make up a control word, and any other byte ends one.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Value of one hex digit, or -1 for any other byte, so callers can skip it or reject an escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Returns the next token and moves m_pos past it. CR, LF and NUL between tokens are dropped, so
// line breaks in the source never become text. A text token runs to the next backslash, brace or
// line break; for example "ab\b c" gives Text "ab", then Word "b" with no parameter (its trailing
// space is eaten as the delimiter), then Text "c".
Token Tokenizer::next()
{
    const qsizetype n = m_input.size();
    while (m_pos < n) {
        const char c = m_input[m_pos];
        if (c == '\r' || c == '\n' || c == '\0') {
            ++m_pos;
            continue;
        }
        Token t;
        if (c == '{') {
            ++m_pos;
            t.kind = Token::GroupStart;
            return t;
        }
        if (c == '}') {
            ++m_pos;
            t.kind = Token::GroupEnd;
            return t;
        }
        if (c != '\\') {
            const qsizetype start = m_pos;
            while (m_pos < n) {
                const char d = m_input[m_pos];
                if (d == '\\' || d == '{' || d == '}' || d == '\r' || d == '\n' || d == '\0')
                    break;
                ++m_pos;
            }
            t.kind = Token::Text;
            t.data = m_input.sliced(start, m_pos - start).toByteArray();
            return t;
        }
        // A backslash: a control word, a control symbol or a hex byte.
        ++m_pos;
        // A lone backslash at the very end yields an empty token, the same as the end of the
        // input.
        if (m_pos >= n)
            return {};
        const char d = m_input[m_pos];
        if (isLetter(d)) {
            const qsizetype start = m_pos;
            while (m_pos < n && isLetter(m_input[m_pos]))
                ++m_pos;
            t.kind = Token::Word;
            // Control words are at most 32 letters; longer runs are kept cut, never grown.
            t.word = m_input.sliced(start, std::min<qsizetype>(m_pos - start, 32)).toByteArray();
            bool negative = false;
            // A '-' is a sign only when a digit follows it; in "\li-x" the '-' is left to be read
            // as text.
            if (m_pos < n && m_input[m_pos] == '-' && m_pos + 1 < n && m_input[m_pos + 1] >= '0'
                && m_input[m_pos + 1] <= '9') {
                negative = true;
                ++m_pos;
            }
            // Each step is capped at 2^40 so that a long run of digits cannot overflow, and the
            // result is then clamped to int. For example, "\fs99999999999" gives param INT_MAX.
            long long value = 0;
            while (m_pos < n && m_input[m_pos] >= '0' && m_input[m_pos] <= '9') {
                t.hasParam = true;
                value = std::min<long long>(value * 10 + (m_input[m_pos] - '0'), 1LL << 40);
                ++m_pos;
            }
            if (negative)
                value = -value;
            t.param = int(std::clamp<long long>(value, INT_MIN, INT_MAX));
            if (m_pos < n && m_input[m_pos] == ' ')
                ++m_pos; // the delimiter belongs to the word
            // \binN: the next N raw bytes, cut to what is left of the input, become one Binary
            // token. They are jumped over whole, so braces and backslashes inside them are never
            // parsed. Without a parameter, "\bin" stays an ordinary word.
            if (t.word == "bin" && t.hasParam) {
                const qsizetype len = std::clamp<qsizetype>(t.param, 0, n - m_pos);
                t.kind = Token::Binary;
                t.data = m_input.sliced(m_pos, len).toByteArray();
                m_pos += len;
            }
            return t;
        }
        ++m_pos;
        // \'hh gives one byte, for example "\'e9" gives Hex 233. If either digit is missing, only
        // the backslash and quote are consumed, and the rest is read again as ordinary input.
        if (d == '\'') {
            const int hi = m_pos < n ? hexValue(m_input[m_pos]) : -1;
            const int lo = m_pos + 1 < n ? hexValue(m_input[m_pos + 1]) : -1;
            if (hi < 0 || lo < 0)
                continue; // a broken escape reads as nothing
            m_pos += 2;
            t.kind = Token::Hex;
            t.param = hi * 16 + lo;
            return t;
        }
        // A backslash before a line break is a paragraph mark, the same as \par.
        if (d == '\r' || d == '\n') {
            t.kind = Token::Word;
            t.word = "par";
            return t;
        }
        // Any other byte after a backslash, such as '~', '*' or '{', is a control symbol for
        // Reader::symbol.
        t.kind = Token::Symbol;
        t.symbol = d;
        return t;
    }
    return {};
}

namespace {

// Converts twips to pixels by dividing; for example \li720 gives a 48-pixel indent.
constexpr double kTwipsPerPixel = 15.0; // 1440 per inch, 96 pixels per inch
constexpr int kMaxTwips = 1440 * 50;     // indents, spaces and tab stops: at most 50 inches

// Maps an \fcharset number to a code page for decodeCodePage. A result of 0 makes Reader::codePage
// fall back to the document's code page. Charset 2 is not in the table because symbol fonts are
// read through symbolCharacter instead.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0; // the document's code page
    }
}

// Bullet characters of the symbol fonts, as the Unicode characters that look like them.
QChar symbolCharacter(uchar byte)
{
    // Bytes not listed pass through as the Latin-1 character with the same value.
    switch (byte) {
    case 0xB7: return QChar(0x2022); // bullet
    case 0xA7: return QChar(0x25AA); // small square
    case 0x6C: return QChar(0x25CF); // black circle
    case 0x6E: return QChar(0x25A0); // black square
    case 0x71: return QChar(0x2751); // shadowed square
    case 0x76: return QChar(0x2756); // diamond
    case 0xD8: return QChar(0x27A2); // arrowhead
    case 0xFC: return QChar(0x2713); // check mark
    default: return QChar(char16_t(byte));
    }
}

// One font-table entry, kept in m_fonts under its \f number. Its name is filled in only when the
// entry's ';' is read.
struct Font {
    QString name;
    int charset = 0;
    int codePage = 0; // \cpgN, else from the charset
};

// Character formatting of one group. font stays -1 until \deff or \f names one. halfPoints 24 is
// 12 pt. foreground and background are indices into m_colours, and 0 means no colour is set.
struct CharState {
    int font = -1;
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int valign = 0; // 1 superscript, 2 subscript
    bool hidden = false; // \v: text that does not print
    int foreground = 0;
    int background = 0;
};

// Paragraph formatting, reset by \pard. Every measure is in twips and is converted to pixels only
// in blockFormat.
struct ParaState {
    int align = 0; // 0 left, 1 right, 2 centre, 3 justify
    int leftIndent = 0, rightIndent = 0, firstIndent = 0; // twips
    int spaceBefore = 0, spaceAfter = 0, lineSpacing = 0;
    bool lineMultiple = false;
    bool inTable = false;
    QList<int> tabs; // twips
};

// Where the text and control words of a group go: the body, nowhere, the font table, the colour
// table, or the hex data of a picture.
enum class Destination { Text, Skip, FontTable, ColourTable, Picture };

// One State per open group. A new group starts as a copy of its parent, so whatever it sets, its
// destination included, ends at its closing brace.
struct State {
    CharState chr;
    ParaState para;
    Destination dest = Destination::Text;
    int unicodeSkip = 1; // \ucN
    bool pictureOwner = false; // this group opened the picture
};

// The picture being read. Only one exists at a time, in m_picture, shared by the group that opened
// it and the groups inside that group. nibble holds a byte's first hex digit until the second
// arrives, and is -1 otherwise.
struct Picture {
    QByteArray data;
    int nibble = -1;
    bool supported = false;
    bool known = false; // a blip kind was named
    int width = 0, height = 0;         // \picw \pich
    int goalWidth = 0, goalHeight = 0; // twips
    int scaleX = 100, scaleY = 100;
    // Set once the byte budget is passed. The data then stops growing, and finishPicture drops the
    // picture with a warning.
    bool tooLarge = false;
};

// Destinations whose text is not part of the document.
bool isSkippedDestination(const QByteArray &w)
{
    // These destinations are skipped whether or not \* comes before them; any other word after \*
    // is skipped by word().
    static const QSet<QByteArray> words = {
        "stylesheet", "info",        "header",    "headerl",   "headerr",     "headerf",      "footer",
        "footerl",    "footerr",     "footerf",   "pn",        "listtable",   "listoverridetable",
        "rsidtbl",    "generator",   "xmlnstbl",  "themedata", "colorschememapping", "latentstyles",
        "datastore",  "revtbl",      "filetbl",   "fldinst",   "objdata",     "objclass",     "private",
        "pgdsctbl",   "ftnsep",      "ftnsepc",   "aftnsep",   "aftnsepc",    "footnote",     "annotation",
        "atnid",      "atnauthor",   "comment",   "title",     "subject",     "author",       "operator",
        "keywords",   "doccomm",     "template",  "userprops", "nonshppict",  "mmathPr",      "blipuid",
        "picprop",    "nonesttables", "bkmkstart",   "bkmkend",   "txe",       "xe",          "tc"};
    return words.contains(w);
}

// Writes into the document through m_cursor, which moves into table cells and back out again.
// m_limits is held by reference, so the Limits must outlive the Reader.
class Reader
{
public:
    Reader(QTextDocument &doc, const Limits &limits) : m_doc(doc), m_limits(limits), m_cursor(&doc) {}

    QStringList run(QByteArrayView input);

private:
    void word(const Token &t);
    void symbol(char c);
    void text(const QByteArray &bytes);
    void hexByte(int byte);
    void appendChar(QChar c);
    void flushBytes();
    void flush();
    void endParagraph();
    void enterTableCell();
    void endCell();
    void endRow();
    void finishPicture();
    void fontTableText(const QByteArray &bytes);
    void colourTableText(const QByteArray &bytes);
    int codePage() const;
    bool symbolFont() const;
    QTextCharFormat charFormat() const;
    QTextBlockFormat blockFormat() const;
    void warn(const QString &message);

    // The innermost group's state. m_stack always keeps its first State, because run() never pops
    // the last one.
    State &top() { return m_stack.back(); }
    const State &top() const { return m_stack.back(); }

    QTextDocument &m_doc;
    const Limits &m_limits;
    QTextCursor m_cursor;
    std::vector<State> m_stack{State{}};
    // While this is positive, every token except braces is dropped; the braces are counted to find
    // the end of the skipped group.
    int m_skippedDepth = 0; // groups deeper than the limit, skipped whole
    // Set by \* and cleared by the next word, symbol or closing brace. It makes the next word's
    // group skipped unless that word is shppict.
    bool m_starPending = false;
    int m_skipChars = 0; // characters still to skip after \uN

    // 1252 until \ansicpg, \mac, \pc or \pca changes it.
    int m_documentCodePage = 1252;
    int m_defaultFont = 0;
    QHash<int, Font> m_fonts;
    // The \f number of the font-table entry being read. m_fontName collects the bytes of its name,
    // up to 256 of them.
    int m_fontTableId = 0;
    QByteArray m_fontName;
    // True when name bytes have come in since the last ';', so that closing the table can finish
    // an entry that lacks its ';'.
    bool m_fontSeen = false;
    // An invalid QColor stands for an automatic entry. m_red, m_green and m_blue stay -1 until a
    // component word sets them for the next entry.
    QList<QColor> m_colours;
    int m_red = -1, m_green = -1, m_blue = -1;
    Picture m_picture;

    QString m_pending; // text of the current character format, not yet inserted
    // Bytes of the current run not yet decoded; all of them share m_pendingCodePage and
    // m_pendingSymbol. Holding them until the code page changes lets a double-byte character
    // written as two escapes decode as one character.
    QByteArray m_pendingBytes;
    int m_pendingCodePage = 0;
    bool m_pendingSymbol = false;
    // Counted against maxTextLength: characters, byte escapes, paragraph, cell and row marks, and
    // the cells of each table row.
    qsizetype m_length = 0;
    bool m_truncated = false;
    // Whether text or a picture has gone into the cursor's current paragraph. It decides whether
    // an empty paragraph is removed at the end, or when a table starts.
    bool m_blockHasContent = false;
    int m_imageCount = 0;
    qsizetype m_pictureBytes = 0;  // stored bytes of the pictures read so far
    qsizetype m_pictureMemory = 0; // decoded bytes of the pictures and boxes so far

    // The table being read.
    QTextTable *m_table = nullptr;
    // Index of the open row in m_table; m_column is the cell the cursor is in.
    int m_row = -1;
    int m_column = 0;
    // True from the first content of a row until \row. enterTableCell creates a new row only while
    // this is false.
    bool m_rowOpen = false;
    QList<int> m_cellEdges; // \cellx of the row definition, twips
    // Set by any \clbrdr or \trbrdr word since the last \trowd. m_borderWidth is the last \brdrw
    // in twips, and the default of 15 is one pixel.
    bool m_borders = false;
    int m_borderWidth = 15;
    // A set, so a message raised for many pictures or groups is reported only once.
    QSet<QString> m_warned;
};

// Reads the whole input into a cleared document. Pending text is flushed before each push and pop,
// so text keeps the format of the group it was read in. After the last token, groups left open are
// closed, an open row is ended and a trailing empty paragraph is removed.
QStringList Reader::run(QByteArrayView input)
{
    QStringList warnings;
    Tokenizer tokens(input);
    m_doc.clear();
    m_cursor = QTextCursor(&m_doc);
    for (;;) {
        const Token t = tokens.next();
        if (t.kind == Token::End)
            break;
        // Inside a group that is nested too deeply, only braces count, so that its matching end
        // can be found.
        if (m_skippedDepth > 0) {
            if (t.kind == Token::GroupStart)
                ++m_skippedDepth;
            else if (t.kind == Token::GroupEnd)
                --m_skippedDepth;
            continue;
        }
        switch (t.kind) {
        case Token::GroupStart:
            m_skipChars = 0;
            // The group at the limit is not pushed. Its contents are dropped up to the matching
            // brace, and the enclosing formatting carries on after it.
            if (int(m_stack.size()) >= m_limits.maxDepth) {
                warn(QStringLiteral("the rich text nests groups too deeply: the deepest are left out"));
                m_skippedDepth = 1;
                break;
            }
            flush();
            // The child group inherits everything except pictureOwner, so only the group that read
            // \pict finishes the picture.
            m_stack.push_back(top());
            m_stack.back().pictureOwner = false;
            break;
        case Token::GroupEnd: {
            m_skipChars = 0;
            m_starPending = false;
            // The outermost State is never popped, so top() always has a state to return.
            if (m_stack.size() <= 1)
                break; // an unbalanced brace: ignored
            flush();
            const State popped = top();
            m_stack.pop_back();
            // Runs after the pop, so finishPicture's check of the destination sees the group the
            // picture lands in.
            if (popped.pictureOwner)
                finishPicture();
            if (popped.dest == Destination::FontTable && top().dest != Destination::FontTable && m_fontSeen) {
                // A last entry without its ';'.
                fontTableText(";");
            }
            break;
        }
        case Token::Word:
            if (m_skipChars > 0) {
                --m_skipChars;
                break;
            }
            word(t);
            break;
        case Token::Symbol:
            if (m_skipChars > 0) {
                --m_skipChars;
                break;
            }
            symbol(t.symbol);
            break;
        case Token::Hex:
            if (m_skipChars > 0) {
                --m_skipChars;
                break;
            }
            hexByte(t.param);
            break;
        case Token::Text: {
            QByteArray bytes = t.data;
            if (m_skipChars > 0) {
                const qsizetype skip = std::min<qsizetype>(m_skipChars, bytes.size());
                m_skipChars -= int(skip);
                bytes.remove(0, skip);
            }
            if (!bytes.isEmpty())
                text(bytes);
            break;
        }
        // Binary data counts only inside a picture, and it is checked against the picture budget
        // together with the pictures already read.
        case Token::Binary:
            m_skipChars = 0;
            if (top().dest == Destination::Picture) {
                if (m_pictureBytes + m_picture.data.size() + t.data.size() > m_limits.maxPictureBytes)
                    m_picture.tooLarge = true;
                else
                    m_picture.data += t.data;
            }
            break;
        case Token::End:
            break;
        }
    }
    flush();
    // Pictures whose group is never closed are still finished.
    while (m_stack.size() > 1) { // braces left open at the end
        const State popped = top();
        m_stack.pop_back();
        if (popped.pictureOwner)
            finishPicture();
    }
    if (m_rowOpen)
        endRow();
    // The paragraph mark that ends the text leaves an empty paragraph behind: not a line.
    if (!m_blockHasContent && m_cursor.block().previous().isValid() && m_cursor.block().text().isEmpty()
        && !m_cursor.currentTable()) {
        // Removes the paragraph separator before the empty last block. This applies only when
        // there is a block before it and the cursor is not in a table cell.
        m_cursor.deletePreviousChar();
    }
    if (m_truncated)
        warn(QStringLiteral("the rich text is longer than %1 characters: the rest is left out").arg(m_limits.maxTextLength));
    for (const QString &w : std::as_const(m_warned))
        warnings.append(w);
    // Sorting makes the order of the warnings independent of the set's iteration order.
    warnings.sort();
    return warnings;
}

void Reader::warn(const QString &message)
{
    m_warned.insert(message);
}

// The code page of the current font: its \cpg, else its charset's code page, else the document's.
// For example, a font with \fcharset204 and no \cpg reads as 1251.
int Reader::codePage() const
{
    const auto it = m_fonts.constFind(top().chr.font);
    if (it != m_fonts.constEnd()) {
        if (it->codePage)
            return it->codePage;
        if (const int cp = codePageOfCharset(it->charset))
            return cp;
    }
    return m_documentCodePage;
}

// Charset 2 marks a symbol font, whose bytes go through symbolCharacter.
bool Reader::symbolFont() const
{
    const auto it = m_fonts.constFind(top().chr.font);
    return it != m_fonts.constEnd() && it->charset == 2;
}

// Builds the character format of the innermost group. A family is set only for a named font that
// is not a symbol font, and the font's charset is recorded on the format under kCharsetProperty.
QTextCharFormat Reader::charFormat() const
{
    const CharState &c = top().chr;
    QTextCharFormat f;
    const auto it = m_fonts.constFind(c.font);
    // Symbol fonts are read as the Unicode characters they show; those print in the
    // text's own font.
    if (it != m_fonts.constEnd() && it->charset != 2 && !it->name.isEmpty()) {
        f.setFontFamilies(QStringList{it->name});
        f.setProperty(kCharsetProperty, it->charset);
    }
    // The size is clamped to 1 to 1600 pt, so \fs0 gives 1 pt and not 0; for example \fs20 gives
    // 10 pt.
    f.setFontPointSize(std::clamp(c.halfPoints, 2, 3200) / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    f.setFontStrikeOut(c.strike);
    if (c.valign == 1)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (c.valign == 2)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    // Index 0, indices past the table and automatic entries all leave the colour unset.
    if (c.foreground > 0 && c.foreground < m_colours.size() && m_colours[c.foreground].isValid())
        f.setForeground(m_colours[c.foreground]);
    if (c.background > 0 && c.background < m_colours.size() && m_colours[c.background].isValid())
        f.setBackground(m_colours[c.background]);
    return f;
}

// Converts the innermost ParaState to pixels. Negative indents and spaces become 0; only the
// first-line indent may stay negative, which gives a hanging line.
QTextBlockFormat Reader::blockFormat() const
{
    const ParaState &p = top().para;
    QTextBlockFormat f;
    // Left and right as on paper, whatever the text's direction (justified text is justified
    // only when the alignment is that alone).
    static constexpr Qt::Alignment aligns[] = {Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignRight | Qt::AlignAbsolute,
                                               Qt::AlignHCenter, Qt::AlignJustify};
    f.setAlignment(aligns[std::clamp(p.align, 0, 3)]);
    f.setLeftMargin(std::max(0, p.leftIndent) / kTwipsPerPixel);
    f.setRightMargin(std::max(0, p.rightIndent) / kTwipsPerPixel);
    f.setTextIndent(p.firstIndent / kTwipsPerPixel);
    f.setTopMargin(std::max(0, p.spaceBefore) / kTwipsPerPixel);
    f.setBottomMargin(std::max(0, p.spaceAfter) / kTwipsPerPixel);
    // \sl0 means automatic spacing, so no line height is set. A positive value means at least that
    // height, and a negative one means exactly that height. For example, \sl360\slmult1 gives
    // 150%, and \sl-300 gives a fixed 20 px.
    if (p.lineSpacing != 0) {
        if (p.lineMultiple) {
            // \slN\slmult1: N/240 lines.
            f.setLineHeight(std::clamp(std::abs(p.lineSpacing) * 100.0 / 240, 10.0, 1000.0),
                            QTextBlockFormat::ProportionalHeight);
        } else if (p.lineSpacing > 0) {
            f.setLineHeight(p.lineSpacing / kTwipsPerPixel, QTextBlockFormat::MinimumHeight);
        } else {
            f.setLineHeight(-p.lineSpacing / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
        }
    }
    // A hanging first line (a bullet or a number before the paragraph's text) has a tab
    // stop at the paragraph's indent, where the text after the bullet's tab starts.
    QList<int> stops = p.tabs;
    // For example, \fi-360\li720 with no tab stops gets one stop at 48 px.
    if (p.firstIndent < 0 && p.leftIndent > 0 && !stops.contains(p.leftIndent))
        stops.append(p.leftIndent);
    std::sort(stops.begin(), stops.end());
    if (!stops.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (int t : stops)
            tabs.append(QTextOption::Tab(t / kTwipsPerPixel, QTextOption::LeftTab));
        f.setTabPositions(tabs);
    }
    return f;
}

// Decodes all pending bytes in one call, so multi-byte sequences are kept together.
void Reader::flushBytes()
{
    if (m_pendingBytes.isEmpty())
        return;
    if (m_pendingSymbol) {
        for (char b : std::as_const(m_pendingBytes))
            m_pending += symbolCharacter(uchar(b));
    } else {
        m_pending += decodeCodePage(m_pendingBytes, m_pendingCodePage);
    }
    m_pendingBytes.clear();
}

// Inserts the pending text into the cursor's paragraph with the current character format. In a
// table paragraph it first opens a row if none is open. Text after a finished table clears
// m_table, so that a later table starts afresh and does not get rows appended to the old one.
void Reader::flush()
{
    flushBytes();
    if (m_pending.isEmpty())
        return;
    if (top().para.inTable)
        enterTableCell();
    else if (m_table && !m_rowOpen)
        m_table = nullptr; // the text after a table
    // The block format is set on every insertion, so the paragraph takes its latest formatting.
    m_cursor.setBlockFormat(blockFormat());
    m_cursor.insertText(m_pending, charFormat());
    m_blockHasContent = true;
    m_pending.clear();
}

// Characters outside the body, and hidden ones, are dropped. Pending bytes are decoded first so
// that the character comes after them.
void Reader::appendChar(QChar c)
{
    if (top().dest != Destination::Text || top().chr.hidden)
        return;
    flushBytes();
    if (m_length >= m_limits.maxTextLength) {
        m_truncated = true;
        return;
    }
    ++m_length;
    m_pending += c;
}

// Sends plain text to its destination. Body text goes through hexByte byte by byte, so literal
// bytes and \'hh escapes are decoded the same way.
void Reader::text(const QByteArray &bytes)
{
    switch (top().dest) {
    case Destination::Skip:
        return;
    case Destination::FontTable:
        fontTableText(bytes);
        return;
    case Destination::ColourTable:
        colourTableText(bytes);
        return;
    case Destination::Picture:
        // Bytes that are not hex digits, such as spaces and line breaks, are skipped. The digits
        // pair up across them, so "a b" gives the byte 0xab.
        for (char ch : bytes) {
            const int v = hexValue(ch);
            if (v < 0)
                continue;
            if (m_picture.nibble < 0) {
                m_picture.nibble = v;
            } else {
                if (m_pictureBytes + m_picture.data.size() >= m_limits.maxPictureBytes)
                    m_picture.tooLarge = true;
                else
                    m_picture.data.append(char(m_picture.nibble * 16 + v));
                m_picture.nibble = -1;
            }
        }
        return;
    case Destination::Text:
        break;
    }
    for (char b : bytes)
        hexByte(uchar(b));
}

// Escaped bytes in the font table join the entry's name, which is decoded with the entry's own
// code page when its ';' is read. In other non-body destinations they are dropped.
void Reader::hexByte(int byte)
{
    switch (top().dest) {
    case Destination::FontTable:
        fontTableText(QByteArray(1, char(byte)));
        return;
    case Destination::Text:
        break;
    default:
        return;
    }
    if (top().chr.hidden)
        return;
    const int cp = codePage();
    const bool symbol = symbolFont();
    // When the code page or the symbol-font choice changes between bytes, the earlier bytes are
    // decoded first, so each run is decoded its own way.
    if (!m_pendingBytes.isEmpty() && (cp != m_pendingCodePage || symbol != m_pendingSymbol))
        flushBytes();
    if (m_length >= m_limits.maxTextLength) {
        m_truncated = true;
        return;
    }
    // Counted per byte: a double-byte character counts twice, which only errs on the safe side.
    ++m_length;
    m_pendingCodePage = cp;
    m_pendingSymbol = symbol;
    m_pendingBytes.append(char(byte));
}

// A ';' ends an entry: its name is decoded with the entry's \cpg, else its charset's code page,
// else the document's, and then trimmed. Bytes past 256 in one name are dropped.
void Reader::fontTableText(const QByteArray &bytes)
{
    for (char ch : bytes) {
        if (ch == ';') {
            Font &f = m_fonts[m_fontTableId];
            const int cp = f.codePage ? f.codePage : codePageOfCharset(f.charset);
            f.name = decodeCodePage(m_fontName, cp ? cp : m_documentCodePage).trimmed();
            m_fontName.clear();
            m_fontSeen = false;
        } else if (m_fontName.size() < 256) {
            m_fontName.append(ch);
            m_fontSeen = true;
        }
    }
}

// Each ';' closes one entry. For example, "\red255\green0\blue0;" is red, and a bare ";" is
// automatic. A component that is missing while others are set counts as 0. Entries past 1024 are
// ignored.
void Reader::colourTableText(const QByteArray &bytes)
{
    for (char ch : bytes) {
        if (ch != ';' || m_colours.size() >= 1024)
            continue;
        if (m_red < 0 && m_green < 0 && m_blue < 0)
            m_colours.append(QColor()); // the automatic colour
        else
            m_colours.append(QColor(std::clamp(m_red, 0, 255), std::clamp(m_green, 0, 255), std::clamp(m_blue, 0, 255)));
        m_red = m_green = m_blue = -1;
    }
}

// The ending paragraph gets its block format before insertBlock, so it keeps its last formatting;
// the new block starts with the current formats. Inside a table, \par makes a new paragraph within
// the same cell.
void Reader::endParagraph()
{
    flush();
    if (top().para.inTable)
        enterTableCell();
    else if (m_table && !m_rowOpen)
        m_table = nullptr;
    m_cursor.setBlockFormat(blockFormat());
    m_cursor.insertBlock(blockFormat(), charFormat());
    m_blockHasContent = false;
}

// Places the cursor in the current cell of the table, starting the table or its next row
// when the text of a row begins.
void Reader::enterTableCell()
{
    // Once a row is open, the cursor is already in one of its cells.
    if (m_rowOpen)
        return;
    // The column count comes from the number of \cellx edges, at least 1 and at most
    // maxTableColumns.
    const int columns = std::clamp(int(m_cellEdges.size()), 1, m_limits.maxTableColumns);
    // A row's cells are marks of the document as paragraphs are.
    m_length += columns;
    if (!m_table) {
        QTextTableFormat format;
        format.setCellPadding(2);
        format.setCellSpacing(0);
        format.setBorderCollapse(true);
        // For example, \brdrw30 gives a 2-pixel border, the default of 15 twips gives 1 pixel, and
        // a row with no border words gives no border.
        format.setBorder(m_borders ? std::max(1.0, m_borderWidth / kTwipsPerPixel) : 0);
        format.setBorderBrush(Qt::black);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setAlignment(Qt::AlignLeft);
        QList<QTextLength> widths;
        int left = 0;
        // Each width is the gap between neighbouring edges; for example \cellx2000\cellx5000 gives
        // 133.3 px and 200 px. An edge that is not past the previous one gives 1 twip.
        for (int i = 0; i < columns && i < m_cellEdges.size(); ++i) {
            widths.append(QTextLength(QTextLength::FixedLength, std::max(1, m_cellEdges[i] - left) / kTwipsPerPixel));
            left = m_cellEdges[i];
        }
        if (!widths.isEmpty())
            format.setColumnWidthConstraints(widths);
        // The table takes the place of the empty paragraph it starts in.
        if (!m_blockHasContent && m_cursor.block().text().isEmpty() && m_cursor.block().previous().isValid()
            && !m_cursor.currentTable())
            m_cursor.deletePreviousChar();
        // The table starts with one row; each later row is appended to it.
        m_table = m_cursor.insertTable(1, columns, format);
        m_row = 0;
    } else {
        // A row with more cells widens the whole table; a row with fewer leaves the remaining
        // cells empty.
        m_table->appendRows(1);
        m_row = m_table->rows() - 1;
        if (m_table->columns() < columns)
            m_table->appendColumns(columns - m_table->columns());
    }
    m_rowOpen = true;
    m_column = 0;
    m_cursor = m_table->cellAt(m_row, 0).firstCursorPosition();
    m_blockHasContent = false;
}

// Handles \cell: opens the row if needed, so that an empty cell still counts, then moves to the
// next cell. Past the last column the cursor stays where it is, so any further text joins the last
// cell.
void Reader::endCell()
{
    flush();
    enterTableCell();
    m_cursor.setBlockFormat(blockFormat());
    ++m_column;
    if (m_column < m_table->columns())
        m_cursor = m_table->cellAt(m_row, m_column).firstCursorPosition();
    m_blockHasContent = false;
}

// Moves the cursor one past the table's last position, into the block after the table, and closes
// the row so that the next table content opens a new one.
void Reader::endRow()
{
    flush();
    if (!m_rowOpen)
        return;
    m_rowOpen = false;
    m_cursor.setPosition(m_table->lastPosition() + 1);
    m_blockHasContent = false;
}

// Moves the data out of m_picture, so a later \pict starts empty. The picture is dropped unless
// the enclosing group is body text.
void Reader::finishPicture()
{
    Picture pic = std::move(m_picture);
    m_picture = {};
    if (top().dest != Destination::Text)
        return;
    // The stored bytes count toward the budget even when the picture is not printed.
    m_pictureBytes += pic.data.size();
    if (pic.tooLarge) {
        warn(QStringLiteral("the pictures in the rich text are larger than %1 bytes: the rest are left out")
                 .arg(m_limits.maxPictureBytes));
        return;
    }
    // At 4 bytes per pixel, the decoded size has to fit in the memory that is left; for example,
    // 1000×1000 needs 4,000,000 bytes.
    auto fits = [&](QSize size) {
        return size.isValid() && size.width() <= m_limits.maxPictureSide && size.height() <= m_limits.maxPictureSide
               && m_pictureMemory + qsizetype(size.width()) * size.height() * 4 <= m_limits.maxPictureMemory;
    };
    QImage image;
    if (pic.supported) {
        QBuffer buffer(&pic.data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The size is read from the header, so a picture that does not fit is never decoded.
        const QSize size = reader.size();
        if (fits(size))
            image = reader.read();
        if (image.isNull())
            warn(QStringLiteral("a picture in the rich text cannot be read or is too large: left out"));
    }
    // The size it prints at: the goal size (twips) scaled, else the picture's own.
    double w = pic.goalWidth > 0 ? pic.goalWidth / kTwipsPerPixel : (image.isNull() ? 0 : image.width());
    double h = pic.goalHeight > 0 ? pic.goalHeight / kTwipsPerPixel : (image.isNull() ? 0 : image.height());
    w *= std::clamp(pic.scaleX, 1, 1000) / 100.0;
    h *= std::clamp(pic.scaleY, 1, 1000) / 100.0;
    // A PNG or JPEG that cannot be read is left out, with the warning above. Other kinds print as
    // a grey box with a frame and crossed diagonals.
    if (image.isNull()) {
        if (pic.supported)
            return;
        // Metafiles and bitmaps of other kinds: a framed box of the picture's size.
        warn(QStringLiteral("pictures in the rich text other than PNG and JPEG print as framed boxes"));
        // A box with no known size is 48 by 48 px.
        if (w <= 0 || h <= 0) {
            w = 48;
            h = 48;
        }
        w = std::min(w, 2000.0);
        h = std::min(h, 2000.0);
        if (!fits(QSize(std::max(1, int(w)), std::max(1, int(h)))))
            return;
        image = QImage(QSize(std::max(1, int(w)), std::max(1, int(h))), QImage::Format_ARGB32);
        image.fill(QColor(0xf0, 0xf0, 0xf0));
        QPainter painter(&image);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
        painter.drawLine(0, 0, image.width() - 1, image.height() - 1);
        painter.drawLine(0, image.height() - 1, image.width() - 1, 0);
    }
    // Falls back to the image's own pixel size.
    if (w <= 0 || h <= 0) {
        w = image.width();
        h = image.height();
    }
    m_pictureMemory += qsizetype(image.width()) * image.height() * 4;
    // Pending text is inserted before the image, so it comes first.
    flush();
    // Each picture gets its own resource name in the document, and the image format refers to it.
    const QString name = QStringLiteral("rtf-picture-%1").arg(++m_imageCount);
    m_doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    // The printed size is at most 4000 px in each direction.
    format.setWidth(std::min(w, 4000.0));
    format.setHeight(std::min(h, 4000.0));
    if (top().para.inTable)
        enterTableCell();
    m_cursor.insertImage(format);
    m_blockHasContent = true;
}

void Reader::symbol(char c)
{
    switch (c) {
    case '*':
        // \* makes the next control word an optional destination.
        m_starPending = true;
        return;
    case '\\':
    case '{':
    case '}':
        // A byte of the code page: in double-byte code pages it may be the second byte of a
        // character.
        hexByte(uchar(c));
        break;
    // \~ is a non-breaking space, and \_ is a non-breaking hyphen.
    case '~': appendChar(QChar(0x00A0)); break;
    case '_': appendChar(QChar(0x2011)); break;
    case '-': break; // an optional hyphen
    case '|':
    case ':':
    default:
        break;
    }
    // Any symbol other than \* cancels a pending \*.
    m_starPending = false;
}

// The order of the checks matters: skipped groups, then destinations, then words of the font
// table, colour table and picture, then document settings, characters, tables and finally
// formatting. on is true for a bare word or a non-zero parameter, so \b turns bold on and \b0
// turns it off.
void Reader::word(const Token &t)
{
    State &s = top();
    const QByteArray &w = t.word;
    const int p = t.param;
    const bool on = !t.hasParam || p != 0;

    // Nothing inside a skipped destination counts, tables of fonts and colours included.
    if (s.dest == Destination::Skip) {
        m_starPending = false;
        if (w == "u")
            m_skipChars = s.unicodeSkip;
        return;
    }

    // Destinations.
    if (m_starPending) {
        m_starPending = false;
        if (w != "shppict") {
            flush();
            s.dest = Destination::Skip;
            return;
        }
    }
    if (w == "fonttbl") {
        flush();
        s.dest = Destination::FontTable;
        return;
    }
    if (w == "colortbl") {
        flush();
        s.dest = Destination::ColourTable;
        // A new colour table replaces any earlier one.
        m_colours.clear();
        return;
    }
    if (w == "pict") {
        flush();
        // Only a picture in body text is read; a \pict in the font or colour table is ignored.
        if (s.dest == Destination::Text) {
            s.dest = Destination::Picture;
            s.pictureOwner = true;
            m_picture = {};
        }
        return;
    }
    if (isSkippedDestination(w)) {
        flush();
        s.dest = Destination::Skip;
        return;
    }

    if (s.dest == Destination::FontTable) {
        if (w == "f")
            m_fontTableId = p;
        else if (w == "fcharset")
            m_fonts[m_fontTableId].charset = p;
        else if (w == "cpg")
            m_fonts[m_fontTableId].codePage = p;
        else if (w == "u")
            m_skipChars = s.unicodeSkip;
        return;
    }
    if (s.dest == Destination::ColourTable) {
        if (w == "red")
            m_red = p;
        else if (w == "green")
            m_green = p;
        else if (w == "blue")
            m_blue = p;
        return;
    }
    if (s.dest == Destination::Picture) {
        Picture &pic = m_picture;
        if (w == "pngblip" || w == "jpegblip") {
            pic.supported = true;
            pic.known = true;
        } else if (w == "emfblip" || w == "wmetafile" || w == "dibitmap" || w == "wbitmap" || w == "macpict"
                   || w == "pmmetafile") {
            pic.known = true;
        } else if (w == "picw") {
            pic.width = p;
        } else if (w == "pich") {
            pic.height = p;
        } else if (w == "picwgoal") {
            pic.goalWidth = std::max(0, p);
        } else if (w == "pichgoal") {
            pic.goalHeight = std::max(0, p);
        } else if (w == "picscalex") {
            pic.scaleX = p;
        } else if (w == "picscaley") {
            pic.scaleY = p;
        }
        return;
    }

    // Document settings.
    if (w == "ansicpg") {
        m_documentCodePage = p > 0 ? p : 1252;
        return;
    }
    if (w == "ansi") {
        m_documentCodePage = 1252;
        return;
    }
    if (w == "mac") {
        m_documentCodePage = 10000;
        return;
    }
    if (w == "pc") {
        m_documentCodePage = 437;
        return;
    }
    if (w == "pca") {
        m_documentCodePage = 850;
        return;
    }
    if (w == "deff") {
        // \deff sets the font that \plain returns to, and it becomes the current font if none has
        // been chosen yet.
        m_defaultFont = p;
        if (s.chr.font < 0)
            s.chr.font = p;
        return;
    }
    if (w == "uc") {
        // Clamped to 0–16 fallback characters.
        s.unicodeSkip = std::clamp(p, 0, 16);
        return;
    }
    if (w == "u") {
        if (s.dest == Destination::Text) {
            appendChar(QChar(char16_t(p < 0 ? p + 65536 : p)));
        }
        m_skipChars = s.unicodeSkip;
        return;
    }

    // Special characters.
    if (w == "par" || w == "sect" || w == "page") {
        if (s.dest == Destination::Text) {
            // Each paragraph mark counts as one character. Past the limit, the paragraph does not
            // end and the rest of the text is truncated.
            if (m_length >= m_limits.maxTextLength) {
                m_truncated = true;
                return;
            }
            ++m_length;
            endParagraph();
        }
        return;
    }
    // The words below apply only to body text.
    if (s.dest != Destination::Text)
        return;
    static const QHash<QByteArray, char16_t> characters = {
        {"line", 0x2028},     {"tab", u'\t'},        {"emdash", 0x2014},    {"endash", 0x2013},
        {"bullet", 0x2022},   {"lquote", 0x2018},    {"rquote", 0x2019},    {"ldblquote", 0x201C},
        {"rdblquote", 0x201D}, {"emspace", 0x2003},  {"enspace", 0x2002},   {"qmspace", 0x2005},
        {"zwj", 0x200D},      {"zwnj", 0x200C},      {"ltrmark", 0x200E},   {"rtlmark", 0x200F},
    };
    // \line becomes U+2028, a line break inside the paragraph.
    if (const auto it = characters.constFind(w); it != characters.constEnd()) {
        appendChar(QChar(*it));
        return;
    }

    // Tables.
    if (w == "trowd") {
        // \trowd starts a row definition: its edges and border flag are reset, while m_borderWidth
        // keeps its last value.
        flush();
        m_cellEdges.clear();
        m_borders = false;
        return;
    }
    if (w == "cellx") {
        // Edges past maxTableColumns are dropped.
        if (m_cellEdges.size() < m_limits.maxTableColumns)
            m_cellEdges.append(std::clamp(p, 0, kMaxTwips));
        return;
    }
    if (w.startsWith("clbrdr") || w.startsWith("trbrdr")) {
        m_borders = true;
        return;
    }
    if (w == "brdrnone" || w == "brdrnil") {
        return;
    }
    if (w == "brdrw") {
        m_borderWidth = std::clamp(p, 1, 150);
        return;
    }
    if (w == "intbl") {
        flush();
        // Pending text is flushed first so it stays outside the table. The cell itself is entered
        // only at the next flush, paragraph end or cell end.
        s.para.inTable = true;
        return;
    }
    if (w == "cell" || w == "row") {
        // Cell and row marks count against the text length like paragraph marks.
        if (m_length >= m_limits.maxTextLength) {
            m_truncated = true;
            return;
        }
        ++m_length;
        if (w == "cell")
            endCell();
        else
            endRow();
        return;
    }

    // Formatting changes: what came before keeps the old format.
    flush();
    CharState &c = s.chr;
    ParaState &para = s.para;
    if (w == "plain") {
        // \plain restores the default character state, with the \deff font.
        c = CharState{};
        c.font = m_defaultFont;
    } else if (w == "f") {
        c.font = p;
    } else if (w == "fs") {
        // A bare \fs goes back to 12 pt.
        c.halfPoints = t.hasParam ? p : 24;
    } else if (w == "b") {
        c.bold = on;
    } else if (w == "i") {
        c.italic = on;
    } else if (w == "ul" || w == "uld" || w == "uldash" || w == "uldb" || w == "ulth" || w == "ulw" || w == "ulwave"
               || w == "uldashd" || w == "uldashdd" || w == "ulhwave" || w == "ulldash" || w == "ulthd") {
        c.underline = on;
    } else if (w == "ulnone") {
        c.underline = false;
    } else if (w == "strike" || w == "striked") {
        c.strike = on;
    } else if (w == "super") {
        c.valign = on ? 1 : 0;
    } else if (w == "sub") {
        c.valign = on ? 2 : 0;
    } else if (w == "v") {
        c.hidden = on;
    } else if (w == "nosupersub") {
        c.valign = 0;
    } else if (w == "cf") {
        c.foreground = p;
    } else if (w == "cb" || w == "highlight" || w == "chcbpat") {
        c.background = p;
    } else if (w == "pard") {
        // \pard also clears inTable, so text after it is outside any table until \intbl comes
        // again.
        para = ParaState{};
    } else if (w == "ql") {
        para.align = 0;
    } else if (w == "qr") {
        para.align = 1;
    } else if (w == "qc") {
        para.align = 2;
    } else if (w == "qj" || w == "qd") {
        para.align = 3;
    } else if (w == "li") {
        para.leftIndent = std::clamp(p, -kMaxTwips, kMaxTwips);
    } else if (w == "ri") {
        para.rightIndent = std::clamp(p, -kMaxTwips, kMaxTwips);
    } else if (w == "fi") {
        para.firstIndent = std::clamp(p, -kMaxTwips, kMaxTwips);
    } else if (w == "sb") {
        para.spaceBefore = std::clamp(p, 0, kMaxTwips);
    } else if (w == "sa") {
        para.spaceAfter = std::clamp(p, 0, kMaxTwips);
    } else if (w == "sl") {
        para.lineSpacing = std::clamp(p, -20000, 20000);
    } else if (w == "slmult") {
        para.lineMultiple = on;
    } else if (w == "tx" || w == "tb") {
        // At most 64 tab stops per paragraph.
        if (para.tabs.size() < 64)
            para.tabs.append(std::clamp(p, 0, kMaxTwips));
    }
    // Everything else (page layout, languages, revision marks, ...) changes nothing printed.
}

} // namespace

QStringList read(QByteArrayView rtf, QTextDocument &doc, const Limits &limits)
{
    Reader reader(doc, limits);
    return reader.run(rtf);
}

} // namespace kovra::engine::rtf
