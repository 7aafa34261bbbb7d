// The RTF tokenizer and reader: snippets of RTF and the text and formats they read as.
#include "RtfReader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

using namespace kovra::engine;

namespace {

// Renders a token compactly so that a whole token stream compares as one string. For example,
// \fs24 becomes "W:fs:24".
QString describe(const rtf::Token &t)
{
    switch (t.kind) {
    case rtf::Token::GroupStart: return QStringLiteral("{");
    case rtf::Token::GroupEnd: return QStringLiteral("}");
    case rtf::Token::Word:
        return QStringLiteral("W:") + QString::fromLatin1(t.word) + (t.hasParam ? QStringLiteral(":%1").arg(t.param) : QString());
    case rtf::Token::Symbol: return QStringLiteral("S:") + QLatin1Char(t.symbol);
    // Base 16 gives lowercase digits, so an escape written as \'4A prints as "H:4a".
    case rtf::Token::Hex: return QStringLiteral("H:%1").arg(t.param, 2, 16, QLatin1Char('0'));
    case rtf::Token::Text: return QStringLiteral("T:") + QString::fromLatin1(t.data);
    case rtf::Token::Binary: return QStringLiteral("B:") + QString::fromLatin1(t.data.toHex());
    case rtf::Token::End: break;
    }
    // End and any other kind fall through to "end".
    return QStringLiteral("end");
}

QString tokens(const QByteArray &input)
{
    rtf::Tokenizer tokenizer(input);
    QStringList out;
    // The 100-token cap stops the loop even if the tokenizer never returns End.
    for (int i = 0; i < 100; ++i) {
        const rtf::Token t = tokenizer.next();
        if (t.kind == rtf::Token::End)
            break;
        out << describe(t);
    }
    return out.join(u' ');
}

// The paragraphs outside tables, joined with "|".
QString paragraphs(const QTextDocument &doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        // Blocks inside a table cell are skipped, so the cells' text never shows up in the joined
        // paragraphs.
        if (!c.currentTable())
            out << b.text();
    }
    return out.join(u'|');
}

QString readText(const QByteArray &rtf, QStringList *warnings = nullptr, const rtf::Limits &limits = {})
{
    QTextDocument doc;
    // The document is filled in place, and the returned warnings are passed on only when asked
    // for.
    const QStringList w = rtf::read(rtf, doc, limits);
    if (warnings)
        *warnings = w;
    return paragraphs(doc);
}

// The character format of the character `at` (from 0) of the document's text.
QTextCharFormat formatAt(QTextDocument &doc, const QString &letter)
{
    // The position of the first occurrence of `letter`. The cursor is set one past it, because
    // QTextCursor::charFormat reports the character before the cursor.
    const int at = int(doc.toPlainText().indexOf(letter));
    QTextCursor c(&doc);
    c.setPosition(at + 1);
    return c.charFormat();
}

} // namespace

TEST(RtfTokenizer, SplitsWordsSymbolsHexTextAndBinary)
{
    struct Case {
        const char *rtf;
        const char *expected;
    };
    // For example, \fs99999999999999 overflows int and is clamped to 2147483647, and \bin3 takes
    // the next three bytes raw, braces included.
    const Case cases[] = {
        {R"({\rtf1 Hi})", "{ W:rtf:1 T:Hi }"},
        {R"(\fs24 x)", "W:fs:24 T:x"},          // the space after a word is its delimiter
        {R"(\b0  two)", "W:b:0 T: two"},        // a second space is text
        {R"(\li-360\fi12x)", "W:li:-360 W:fi:12 T:x"},
        {R"(\'e9\'4A\'zz)", "H:e9 H:4a T:zz"}, // a broken escape reads as what follows it
        {R"(\*\generator \{\}\\\~)", "S:* W:generator S:{ S:} S:\\ S:~"},
        {"a\r\nb", "T:a T:b"},                   // line breaks are not text
        {"a\\\nb", "T:a W:par T:b"},             // a backslash before a line break is \par
        {R"(\bin3 }{xrest)", "B:7d7b78 T:rest"},  // \bin takes its bytes whatever they are
        {R"(\bin99 ab)", "B:6162"},               // ... at most what is left
        {R"(\fs99999999999999 x)", "W:fs:2147483647 T:x"},
        {R"(\u-10179?)", "W:u:-10179 T:?"},
        {"\\", ""},                               // a lone backslash at the end
    };
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), tokens(c.rtf)) << c.rtf;
}

TEST(RtfReader, ReadsTextInCodePagesUnicodeAndSpecialCharacters)
{
    struct Case {
        const char *what;
        const char *rtf;
        const char *expected; // paragraphs joined with "|"
    };
    const Case cases[] = {
        {"paragraphs", R"({\rtf1\ansi Hello\par World})", "Hello|World"},
        {"the last paragraph mark adds no line", "{\\rtf1 Hello\\par\r\n}", "Hello"},
        {"word delimiters", R"({\rtf1\b Bold\b0  two})", "Bold two"},
        {"code page 1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80})", "café €"},
        {"GBK by the document's code page", R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})", "中文"},
        {"GBK by the font's charset",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}}\f0 \'d6\'d0\'ce\'c4 ok})", "中文 ok"},
        {"Big5", R"({\rtf1\ansi{\fonttbl{\f0\fcharset136 MingLiU;}}\f0 \'a4\'a4\'a4\'e5})", "中文"},
        {"Thai", R"({\rtf1\ansi{\fonttbl{\f0\fcharset222 Tahoma;}}\f0 \'ca\'c7\'d1\'ca\'b4\'d5})", "สวัสดี"},
        {"Cyrillic", R"({\rtf1\ansi{\fonttbl{\f0\fcharset204 Arial;}}\f0 \'cf\'f0\'e8\'e2\'e5\'f2})", "Привет"},
        {"a code page by \\cpg", R"({\rtf1\ansi{\fonttbl{\f0\cpg1251 Arial;}}\f0 \'e4\'e0})", "да"},
        {"code pages change between runs",
         R"({\rtf1\ansi{\fonttbl{\f0\fcharset204 A;}{\f1\fcharset134 B;}}\f0\'e4\f1\'d6\'d0\f0\'e4})", "д中д"},
        {"Big5 with an escaped backslash as the second byte", R"({\rtf1\ansi\ansicpg950 \'a5\\\'af\'e0})", "功能"},
        {"hidden text", R"({\rtf1 a\v x\v0 b{\v y\'41\u20013?}c})", "abc"},
        {"\\u with one fallback character", R"({\rtf1\uc1\u20013?\u25991?})", "中文"},
        {"\\uc0", R"({\rtf1\uc0\u20013\u25991 x})", "中文x"},
        {"\\uc2 skips escapes", R"({\rtf1\uc2\u20013\'d6\'d0 x})", "中 x"},
        {"negative \\u: a surrogate pair", R"({\rtf1\u-10179?\u-8704?})", "😀"},
        {"skipping ends with the group", R"({\rtf1\uc3{\u20013?}x})", "中x"},
        {"skipped destinations",
         R"({\rtf1{\*\generator Msftedit;}{\info{\title T}}A{\*\unknown B}{\stylesheet{\s0 Normal;}}C})", "AC"},
        {"a font table inside a skipped group changes nothing",
         R"({\rtf1{\fonttbl{\f0\fcharset204 A;}}\f0{\*\x{\fonttbl{\f0\fcharset134 B;}}}\'e4})", "д"},
        {"tables of fonts and colours", R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green0\blue0;}X})", "X"},
        {"escaped braces and backslash", R"({\rtf1 a\{b\}c\\d})", "a{b}c\\d"},
        {"tab, line, hard space, dash", R"({\rtf1 a\tab b\line c\~d\emdash})", "a\tb\u2028c\u00a0d—"},
        {"binary data in a skipped group", R"({\rtf1 a{\*\x\bin3 }}{}b})", "ab"},
        {"bullet text kept, bullet definition skipped",
         R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset2 Symbol;}}{\pntext\f1\'b7\tab}{\*\pn\pnlvlblt{\pntxtb\'b7}}\f0 Item\par})",
         "•\tItem"},
        {"numbering text", R"({\rtf1{\pntext 1.\tab}{\pn\pnlvlbody{\pntxta .}}One\par{\pntext 2.\tab}Two})",
         "1.\tOne|2.\tTwo"},
        {"field result shown, instruction not", R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt Link}}})", "Link"},
        {"unbalanced closing braces", R"({\rtf1 a}}}b)", "ab"},
        {"cut short", R"({\rtf1 a\b b\')", "ab"},
        {"no rtf header at all", "plain", "plain"},
        {"empty", "", ""},
    };
    // Each RTF snippet must read as exactly the expected paragraphs, joined with "|".
    for (const Case &c : cases)
        EXPECT_EQ(QString::fromUtf8(c.expected), readText(c.rtf)) << c.what;
}

TEST(RtfReader, ReadsCharacterFormats)
{
    QTextDocument doc;
    // \fs counts half points, so \fs20 gives 10 points and \fs32 gives 16. The f1 family name is
    // written as escapes, and it is read in that font's own charset 134.
    rtf::read(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset134 \'cb\'ce\'cc\'e5;}})"
              R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
              R"(\f0\fs20 a\b b\b0 c\i d\i0 e\ul f\ulnone g\ul0\strike h\strike0 i\cf1 j\cf0 k\highlight2 l\highlight0 m)"
              R"(\f1\fs32 n\plain o\super p\nosupersub q{\b r}s})",
              doc);
    ASSERT_EQ(QStringLiteral("abcdefghijklmnopqrs"), doc.toPlainText());
    struct Case {
        const char *letter;
        bool bold, italic, underline, strike;
        QColor foreground, background;
        double points;
        const char *family;
    };
    // An invalid QColor stands for "no colour set". It is compared against whenever the format has
    // no brush property.
    const QColor none;
    const QColor red(255, 0, 0), blue(0, 0, 255);
    const Case cases[] = {
        {"a", false, false, false, false, none, none, 10, "Arial"},
        {"b", true, false, false, false, none, none, 10, "Arial"},
        {"c", false, false, false, false, none, none, 10, "Arial"},
        {"d", false, true, false, false, none, none, 10, "Arial"},
        {"f", false, false, true, false, none, none, 10, "Arial"},
        {"g", false, false, false, false, none, none, 10, "Arial"},
        {"h", false, false, false, true, none, none, 10, "Arial"},
        {"j", false, false, false, false, red, none, 10, "Arial"},
        {"k", false, false, false, false, none, none, 10, "Arial"},
        {"l", false, false, false, false, none, blue, 10, "Arial"},
        {"n", false, false, false, false, none, none, 16, "宋体"},
        {"o", false, false, false, false, none, none, 12, "Arial"}, // \plain: the default font at 12 points
        {"r", true, false, false, false, none, none, 12, "Arial"},
        {"s", false, false, false, false, none, none, 12, "Arial"}, // the group's bold ended with it
    };
    for (const Case &c : cases) {
        const QTextCharFormat f = formatAt(doc, QString::fromLatin1(c.letter));
        EXPECT_EQ(c.bold, f.fontWeight() == QFont::Bold) << c.letter;
        EXPECT_EQ(c.italic, f.fontItalic()) << c.letter;
        EXPECT_EQ(c.underline, f.fontUnderline()) << c.letter;
        EXPECT_EQ(c.strike, f.fontStrikeOut()) << c.letter;
        // The colour is read only when the brush property is present, so an absent colour and an
        // explicit default are told apart.
        EXPECT_EQ(c.foreground, f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor()) << c.letter;
        EXPECT_EQ(c.background, f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor()) << c.letter;
        EXPECT_DOUBLE_EQ(c.points, f.fontPointSize()) << c.letter;
        EXPECT_EQ(QStringList{QString::fromUtf8(c.family)}, f.fontFamilies().toStringList()) << c.letter;
    }
    // The font's charset is kept on the character format as a custom property.
    EXPECT_EQ(134, formatAt(doc, QStringLiteral("n")).intProperty(rtf::kCharsetProperty));
    EXPECT_EQ(QTextCharFormat::AlignSuperScript, formatAt(doc, QStringLiteral("p")).verticalAlignment());
    EXPECT_EQ(QTextCharFormat::AlignNormal, formatAt(doc, QStringLiteral("q")).verticalAlignment());
}

TEST(RtfReader, ReadsParagraphFormats)
{
    QTextDocument doc;
    // Twips become pixels by dividing by 15 (1440 per inch against 96 per inch). \sl360 with
    // \slmult1 is 360 / 240 = 1.5 lines, while a negative \sl is an exact height: 300 / 15 = 20
    // pixels.
    rtf::read(R"({\rtf1\pard\qc centre\par\pard\qr\li720\ri360\fi-360\sb120\sa240 right\par)"
              R"(\pard\qj\sl360\slmult1 justified\par\pard\sl-300 exact\par\pard\tx1440 tabs\par plain})",
              doc);
    ASSERT_EQ(QStringLiteral("centre|right|justified|exact|tabs|plain"), paragraphs(doc));
    std::vector<QTextBlockFormat> f;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        f.push_back(b.blockFormat());
    // AlignAbsolute is masked off, so only the horizontal direction is compared.
    EXPECT_EQ(Qt::AlignHCenter, f[0].alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    EXPECT_EQ(Qt::AlignRight, f[1].alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    EXPECT_DOUBLE_EQ(48, f[1].leftMargin()); // twips to pixels: 720 / 15
    EXPECT_DOUBLE_EQ(24, f[1].rightMargin());
    EXPECT_DOUBLE_EQ(-24, f[1].textIndent());
    EXPECT_DOUBLE_EQ(8, f[1].topMargin());
    EXPECT_DOUBLE_EQ(16, f[1].bottomMargin());
    EXPECT_EQ(Qt::AlignJustify, f[2].alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    EXPECT_EQ(int(QTextBlockFormat::ProportionalHeight), f[2].lineHeightType());
    // 150 percent, from 360 twips against the 240 of a single line.
    EXPECT_DOUBLE_EQ(150, f[2].lineHeight());
    EXPECT_EQ(int(QTextBlockFormat::FixedHeight), f[3].lineHeightType());
    EXPECT_DOUBLE_EQ(20, f[3].lineHeight());
    ASSERT_EQ(1, f[4].tabPositions().size());
    // \tx1440 is one inch, which is 96 pixels.
    EXPECT_DOUBLE_EQ(96, f[4].tabPositions().front().position);
    // \par keeps the paragraph's settings for the next one until \pard.
    EXPECT_EQ(Qt::AlignLeft, f[5].alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    // The "plain" paragraph follows "tabs" without \pard, so it keeps the \tx1440 tab stop.
    EXPECT_TRUE(f[5].tabPositions().size() == 1);
}

TEST(RtfReader, ReadsTablesWithBorders)
{
    QTextDocument doc;
    // The first row sets a top and bottom border 30 twips wide on its first cell and has two
    // cells. The second row has three.
    rtf::read(R"({\rtf1 Before\par\trowd\clbrdrt\brdrs\brdrw30\clbrdrb\brdrs\cellx1440\cellx2880\intbl A\cell B\cell\row)"
              R"(\trowd\cellx1440\cellx2880\cellx4320\intbl C\cell D\cell E\cell\row\pard After\par})",
              doc);
    // Cell text is left out by paragraphs(), so only the text around the table shows.
    EXPECT_EQ(QStringLiteral("Before|After"), paragraphs(doc));
    QTextTable *table = nullptr;
    // The table is found as the first child frame that casts to QTextTable.
    for (QTextFrame *f : doc.rootFrame()->childFrames()) {
        if ((table = qobject_cast<QTextTable *>(f)))
            break;
    }
    ASSERT_NE(nullptr, table);
    ASSERT_EQ(2, table->rows());
    ASSERT_EQ(3, table->columns()); // the wider second row adds a column
    auto cellText = [&](int r, int c) {
        QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
        // Selects from the cell's first position to its last to read all of its text.
        cursor.setPosition(table->cellAt(r, c).lastPosition(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    EXPECT_EQ(QStringLiteral("A"), cellText(0, 0));
    EXPECT_EQ(QStringLiteral("B"), cellText(0, 1));
    EXPECT_EQ(QStringLiteral(""), cellText(0, 2));
    EXPECT_EQ(QStringLiteral("C"), cellText(1, 0));
    EXPECT_EQ(QStringLiteral("E"), cellText(1, 2));
    const QTextTableFormat format = table->format();
    // 30 twips / 15 = 2 pixels.
    EXPECT_DOUBLE_EQ(2, format.border()); // \brdrw30: 2 pixels
    ASSERT_GE(format.columnWidthConstraints().size(), 2);
    // The first \cellx1440 bounds a 96-pixel column.
    EXPECT_DOUBLE_EQ(96, format.columnWidthConstraints()[0].rawValue());

    // A table that ends the text, and one that starts it.
    for (const char *rtf : {R"({\rtf1 x\par\trowd\cellx100\intbl a\cell\row})", R"({\rtf1\trowd\cellx100\intbl a\cell\row\pard x})"}) {
        QTextDocument last;
        rtf::read(rtf, last);
        const auto frames = last.rootFrame()->childFrames();
        ASSERT_EQ(1, frames.size()) << rtf;
        auto *t = qobject_cast<QTextTable *>(frames.front());
        ASSERT_TRUE(t) << rtf;
        EXPECT_EQ(QStringLiteral("a"), t->cellAt(0, 0).firstCursorPosition().block().text()) << rtf;
        EXPECT_EQ(QStringLiteral("x"), paragraphs(last).remove(u'|')) << rtf;
    }
}

TEST(RtfReader, ReadsPicturesAndBoxesThoseItCannot)
{
    // A 6×4 PNG encoded in memory, which is embedded as hex or as raw \bin bytes.
    QImage png(6, 4, QImage::Format_RGB32);
    png.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");

    struct Case {
        const char *what;
        QByteArray rtf;
        rtf::Limits limits;
        int images;        // image characters in the document
        double width;      // of the first, pixels
        QSize imageSize;   // of its resource
        bool warned;
    };
    rtf::Limits tiny;
    tiny.maxPictureBytes = 16;
    // A goal of 450 twips gives 30 pixels. Without a goal, the picture takes its own 6 pixels, and
    // \picscalex50 halves that to 3. A metafile becomes a 20×20 box, 300 twips each way, and a
    // warning. A PNG that can't be decoded, or one over the 16-byte limit, leaves no image and
    // gives a warning.
    const Case cases[] = {
        {"PNG at its goal size", "{\\rtf1 x{\\pict\\pngblip\\picwgoal450\\pichgoal300 " + bytes.toHex() + "}y}", {}, 1, 30,
         QSize(6, 4), false},
        {"PNG after \\bin", "{\\rtf1 x{\\pict\\pngblip\\bin" + QByteArray::number(bytes.size()) + " " + bytes + "}y}", {},
         1, 6, QSize(6, 4), false},
        {"scaled", "{\\rtf1 {\\pict\\pngblip\\picscalex50\\picscaley50 " + bytes.toHex() + "}}", {}, 1, 3, QSize(6, 4),
         false},
        {"a metafile: a box of its goal size", "{\\rtf1 {\\pict\\emfblip\\picwgoal300\\pichgoal300 0102}}", {}, 1, 20,
         QSize(20, 20), true},
        {"damaged PNG", "{\\rtf1 {\\pict\\pngblip 89504e47}}", {}, 0, 0, QSize(), true},
        {"larger than allowed", "{\\rtf1 {\\pict\\pngblip " + bytes.toHex() + "}}", tiny, 0, 0, QSize(), true},
    };
    for (const Case &c : cases) {
        QTextDocument doc;
        const QStringList warnings = rtf::read(c.rtf, doc, c.limits);
        int images = 0;
        QTextImageFormat first;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.isImageFormat()) {
                    // The format of the first image character is kept, and every image is counted.
                    if (images++ == 0)
                        first = f.toImageFormat();
                }
            }
        }
        EXPECT_EQ(c.images, images) << c.what;
        EXPECT_EQ(c.warned, !warnings.isEmpty()) << c.what << ": " << warnings.join(u'\n').toStdString();
        if (images) {
            EXPECT_DOUBLE_EQ(c.width, first.width()) << c.what;
            // The image is looked up as a document resource under the name stored in the format.
            const QImage resource = doc.resource(QTextDocument::ImageResource, QUrl(first.name())).value<QImage>();
            EXPECT_EQ(c.imageSize, resource.size()) << c.what;
        }
    }
}

TEST(RtfReader, BoundsDamagedAndHostileInput)
{
    QStringList warnings;
    // Nesting deeper than the limit: the deep groups are left out, the rest reads.
    const QByteArray deep = "{\\rtf1 a" + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "b}";
    // 100000 nested groups go past the depth limit. Only a and b survive, with a single warning.
    EXPECT_EQ(QStringLiteral("ab"), readText(deep, &warnings));
    EXPECT_EQ(1, warnings.size());

    rtf::Limits limits;
    limits.maxTextLength = 5;
    // Text stops at 5 characters, and the second paragraph is dropped as well.
    EXPECT_EQ(QStringLiteral("abcde"), readText("{\\rtf1 abcdefgh\\par ijk}", &warnings, limits));
    EXPECT_EQ(1, warnings.size());

    // Every prefix of a real snippet reads without failing.
    const QByteArray snippet = R"({\rtf1\ansi\ansicpg936{\fonttbl{\f0\fcharset134 \'cb\'ce;}}{\colortbl;\red1;})"
                               R"(\trowd\cellx100\intbl\f0\'d6\'d0\u20013?\cell\row{\pict\pngblip 8950}\bin5 ab})";
    // Every cut of the snippet, from empty to whole, must read without crashing, including cuts
    // inside escapes, \bin and table rows.
    for (qsizetype n = 0; n <= snippet.size(); ++n) {
        QTextDocument doc;
        rtf::read(snippet.left(n), doc);
    }
    // Pictures together take no more memory than allowed: the third box is left out.
    rtf::Limits memory;
    // Room for exactly two 20×20 boxes at 4 bytes per pixel: 3200 bytes.
    memory.maxPictureMemory = 2 * 20 * 20 * 4;
    const QByteArray box = "{\\pict\\emfblip\\picwgoal300\\pichgoal300 01}";
    {
        QTextDocument doc;
        warnings = rtf::read("{\\rtf1 " + box + box + box + "}", doc, memory);
        // characterCount includes the document's final paragraph separator.
        EXPECT_EQ(2 + 1, doc.characterCount()) << "two pictures and the paragraph mark";
    }
    // Indents are bounded (50 inches).
    {
        QTextDocument doc;
        rtf::read("{\\rtf1\\li999999999\\fi-999999999 x}", doc);
        // 50 inches × 96 = 4800 pixels, whatever the RTF asks for.
        EXPECT_DOUBLE_EQ(50 * 96, doc.begin().blockFormat().leftMargin());
        EXPECT_DOUBLE_EQ(-50 * 96, doc.begin().blockFormat().textIndent());
    }
    // A million table columns and colours ask for no more than the limits.
    QByteArray wide = "{\\rtf1\\trowd";
    // 5000 \cellx stops, far more than the column limit.
    for (int i = 1; i <= 5000; ++i)
        wide += "\\cellx" + QByteArray::number(i * 10);
    wide += "\\intbl x\\cell\\row}";
    QTextDocument doc;
    rtf::read(wide, doc);
    const auto frames = doc.rootFrame()->childFrames();
    ASSERT_EQ(1, frames.size());
    // The table is capped at the default Limits' column count.
    EXPECT_EQ(rtf::Limits{}.maxTableColumns, qobject_cast<QTextTable *>(frames.front())->columns());
}
