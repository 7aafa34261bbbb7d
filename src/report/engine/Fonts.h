// Fonts of templates on this machine: the installed family that stands in for a template's
// font (Arial, 宋体, SimSun are not installed here), with fallbacks that have Chinese and
// Thai glyphs, and the QFont that draws a text style on a device.
#pragma once

#include "DisplayList.h"

#include <QFont>
#include <QStringList>

namespace kovra::engine {

// Fallback families for text the first family has no glyphs for.
inline constexpr QStringView kChineseFamily = u"WenQuanYi Micro Hei";
inline constexpr QStringView kThaiFamily = u"Loma";

// The families to draw a template font with: the installed family fontconfig substitutes
// for the name (a Chinese font name gives the Chinese fallback itself), then the Chinese
// and Thai fallbacks. `charset` is Font.Charset (134/136 Chinese, 222 Thai).
QStringList fontFamiliesFor(const QString &templateFontName, int charset = 1);

// The line metrics (ascent and descent in ems) that the templates were designed with for
// the fonts they commonly name, so that lines keep their height when another font stands
// in; false for other names.
bool designLineMetrics(const QString &templateFontName, double *ascentEm, double *descentEm);

// Whether a character is drawn as one glyph by its advance alone (Latin, Greek, Cyrillic,
// punctuation, Chinese and Japanese characters): such text needs no shaping.
bool isSimpleCharacter(char16_t c);
// Whether a text has characters that need shaping (Thai, Arabic, combining marks, ...).
bool needsShaping(QStringView text);

// A font for drawing `style` on a device with `deviceDpi` dots per inch, such that its em
// is style.pixelSize pixels at 96 per inch once the painter scales by deviceDpi / 96.
// `shaped` for text that needs shaping; other text is laid out by the glyphs' advances
// alone, which is also how the layout measures it.
// `spacingScale`: device pixels per pixel of the style for the character spacing, where the
// font is used at a larger size than the style's on its device (the layout measures at 8x).
QFont fontForStyle(const TextStyle &style, double deviceDpi, bool shaped = false, double spacingScale = 1.0);

} // namespace kovra::engine
