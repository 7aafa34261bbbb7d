#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QMutex>

#include <mutex>

namespace kovra::engine {

namespace {

// Chinese and Thai font names that templates use (and their Chinese spellings) and that
// fontconfig would replace by a font without the glyphs.
constexpr QStringView kChineseFonts[] = {
    u"SimSun", u"NSimSun", u"SimHei", u"KaiTi", u"FangSong", u"Microsoft YaHei",
    u"Microsoft JhengHei", u"MingLiU", u"PMingLiU", u"DFKai-SB", u"STSong", u"STHeiti",
    u"STKaiti", u"STFangsong", u"YouYuan", u"LiSu", u"SimSun-ExtB", u"KaiTi_GB2312",
    u"FangSong_GB2312",
};
constexpr QStringView kThaiFonts[] = {
    u"Angsana New", u"AngsanaUPC", u"Cordia New", u"CordiaUPC", u"Browallia New",
    u"BrowalliaUPC", u"TH Sarabun New", u"TH SarabunPSK", u"Leelawadee", u"Leelawadee UI",
    u"DilleniaUPC", u"EucrosiaUPC", u"FreesiaUPC", u"IrisUPC", u"JasmineUPC", u"KodchiangUPC",
    u"LilyUPC",
};

bool isChineseName(const QString &name)
{
    for (QStringView n : kChineseFonts) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    // Chinese spellings (宋体, 黑体, 微软雅黑, ...) and names garbled from GBK bytes.
    for (QChar c : name) {
        if (c.unicode() >= 0x2E80 || c == QChar::ReplacementCharacter)
            return true;
    }
    return false;
}

// Faces that stand in for the fonts templates name and this machine lacks: metric-compatible
// ones where they exist (the same advance widths, so a label sized to its text still fits),
// else a face of the same style. docs/fonts.md lists them and why.
struct StandIn {
    QStringView name;
    QStringView family;
};
constexpr StandIn kStandIns[] = {
    {u"Arial", u"Liberation Sans"},
    {u"Helvetica", u"Liberation Sans"},
    {u"Arial Narrow", u"Liberation Sans Narrow"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Times", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},
    {u"Courier", u"Liberation Mono"},
    {u"Lucida Console", u"Liberation Mono"},
    {u"Consolas", u"Liberation Mono"},
    {u"Calibri", u"Carlito"},
    {u"Cambria", u"Caladea"},
    {u"Tahoma", u"Tahoma"},
    {u"MS Sans Serif", u"MS Sans Serif"},
    {u"Fixedsys", u"Fixedsys"},
    // Song (Ming) faces, Kai faces; Hei faces keep the Chinese fallback (a Hei face).
    {u"SimSun", u"AR PL UMing CN"},
    {u"NSimSun", u"AR PL UMing CN"},
    {u"\u5B8B\u4F53", u"AR PL UMing CN"},         // 宋体
    {u"\u65B0\u5B8B\u4F53", u"AR PL UMing CN"},  // 新宋体
    {u"FangSong", u"AR PL UMing CN"},
    {u"FangSong_GB2312", u"AR PL UMing CN"},
    {u"\u4EFF\u5B8B", u"AR PL UMing CN"},         // 仿宋
    {u"\u4EFF\u5B8B_GB2312", u"AR PL UMing CN"},  // 仿宋_GB2312
    {u"MingLiU", u"AR PL UMing TW"},
    {u"PMingLiU", u"AR PL UMing TW"},
    {u"KaiTi", u"AR PL UKai CN"},
    {u"KaiTi_GB2312", u"AR PL UKai CN"},
    {u"\u6977\u4F53", u"AR PL UKai CN"},          // 楷体
    {u"\u6977\u4F53_GB2312", u"AR PL UKai CN"},   // 楷体_GB2312
    {u"DFKai-SB", u"AR PL UKai TW"},
};

// Where the set-up script's package puts the faces that stand in for Tahoma, MS Sans Serif
// and Fixedsys; fontconfig does not look there, so they are added to this process once.
constexpr const char *kExtraFontFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
    "/usr/share/wine/fonts/ms_sans_serif.ttf",
    "/usr/share/wine/fonts/fixedsys.ttf",
};

void addExtraFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char *file : kExtraFontFiles) {
            if (QFile::exists(QString::fromLatin1(file)))
                QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        }
    });
}

// The stand-in face for a template font name when it is installed, else nothing.
QString standInFamily(const QString &name)
{
    for (const StandIn &s : kStandIns) {
        if (name.compare(s.name, Qt::CaseInsensitive) == 0) {
            addExtraFonts();
            const QString family = s.family.toString();
            return QFontDatabase::hasFamily(family) ? family : QString();
        }
    }
    return QString();
}

bool isThaiName(const QString &name)
{
    for (QStringView n : kThaiFonts) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString installedFamily(const QString &name)
{
    if (name.isEmpty())
        return QFontInfo(QFont(QStringLiteral("Sans Serif"))).family();
    if (QFontDatabase::hasFamily(name))
        return name;
    // fontconfig's substitute ("Arial" -> the metric-compatible sans of this machine).
    return QFontInfo(QFont(name)).family();
}

} // namespace

QStringList fontFamiliesFor(const QString &templateFontName, int charset)
{
    static QMutex mutex;
    static QHash<QPair<QString, int>, QStringList> cache;
    QString name = templateFontName.trimmed();
    if (name.startsWith(u'@')) // vertical variant of a font: the same glyphs upright
        name.remove(0, 1);
    const QPair<QString, int> key(name, charset);
    {
        QMutexLocker lock(&mutex);
        auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return it.value();
    }

    QStringList families;
    const QString chinese = kChineseFamily.toString();
    const QString thai = kThaiFamily.toString();
    const QString standIn = standInFamily(name);
    const bool chineseName = isChineseName(name);
    if (chineseName && !standIn.isEmpty())
        families = {standIn, chinese, thai};
    else if (chineseName || charset == 134 || charset == 136)
        families = {chinese, thai};
    else if (isThaiName(name) || charset == 222)
        families = {thai, chinese};
    else
        families = {standIn.isEmpty() ? installedFamily(name) : standIn, chinese, thai};

    QMutexLocker lock(&mutex);
    cache.insert(key, families);
    return families;
}

bool designLineMetrics(const QString &templateFontName, double *ascentEm, double *descentEm)
{
    struct Metrics {
        QStringView name;
        double ascent, descent;
    };
    // Each font's usWinAscent and usWinDescent over its units per em: the line height the
    // templates were laid out with.
    static const Metrics table[] = {
        {u"Arial", 0.9053, 0.2119},           {u"Helvetica", 0.9053, 0.2119},
        {u"Times New Roman", 0.8911, 0.2163}, {u"Courier New", 0.8325, 0.3003},
        {u"Tahoma", 1.0005, 0.2065},          {u"Verdana", 1.0054, 0.2100},
        {u"Microsoft Sans Serif", 0.9219, 0.2100}, {u"Segoe UI", 1.0791, 0.2510},
        {u"Calibri", 0.9521, 0.2686},         {u"SimSun", 0.8594, 0.1406},
        {u"NSimSun", 0.8594, 0.1406},         {u"\u5B8B\u4F53", 0.8594, 0.1406},      // 宋体
        {u"\u65B0\u5B8B\u4F53", 0.8594, 0.1406},                                   // 新宋体
        {u"SimHei", 0.8594, 0.1406},          {u"\u9ED1\u4F53", 0.8594, 0.1406},      // 黑体
        {u"KaiTi", 0.8594, 0.1406},           {u"\u6977\u4F53", 0.8594, 0.1406},      // 楷体
        {u"FangSong", 0.8594, 0.1406},        {u"\u4EFF\u5B8B", 0.8594, 0.1406},      // 仿宋
        {u"Microsoft YaHei", 1.0581, 0.2617}, {u"\u5FAE\u8F6F\u96C5\u9ED1", 1.0581, 0.2617}, // 微软雅黑
    };
    QString name = templateFontName.trimmed();
    if (name.startsWith(u'@'))
        name.remove(0, 1);
    for (const Metrics &m : table) {
        if (name.compare(m.name, Qt::CaseInsensitive) == 0) {
            *ascentEm = m.ascent;
            *descentEm = m.descent;
            return true;
        }
    }
    return false;
}

bool isSimpleCharacter(char16_t c)
{
    if (c < 0x250)
        return c >= 0x20 && !(c >= 0x7f && c < 0xa0);
    return (c >= 0x370 && c < 0x483) || (c >= 0x48a && c < 0x530)
        || (c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x2060) || (c >= 0x20a0 && c < 0x20c0)
        || (c >= 0x2100 && c < 0x2200) || (c >= 0x2500 && c < 0x2600)
        || (c >= 0x3000 && c < 0x3100 && !(c >= 0x302a && c <= 0x302f) && c != 0x3099 && c != 0x309a)
        || (c >= 0x3400 && c < 0x4dc0) || (c >= 0x4e00 && c < 0xa000) || (c >= 0xff01 && c < 0xffef);
}

bool needsShaping(QStringView text)
{
    for (QChar c : text) {
        if (!isSimpleCharacter(c.unicode()))
            return true;
    }
    return false;
}

QFont fontForStyle(const TextStyle &style, double deviceDpi, bool shaped, double spacingScale)
{
    QFont font;
    font.setFamilies(style.families);
    font.setPointSizeF(std::max(0.01, style.pixelSize * 72.0 / deviceDpi));
    font.setBold(style.fontStyle & FontBold);
    font.setItalic(style.fontStyle & FontItalic);
    font.setUnderline(style.fontStyle & FontUnderline);
    font.setStrikeOut(style.fontStyle & FontStrikeOut);
    // Measuring and drawing must agree at every resolution: no hinting, no kerning.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (style.charSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.charSpacing * spacingScale);
    if (!shaped)
        font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace kovra::engine
