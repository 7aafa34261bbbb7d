// Display formats of report values: the general form a value prints in without a format,
// "%" formats ("%2.2n", "%d", "%m"), number pictures ("#,##0.00;(#,##0.00);zero") and
// date-time formats ("dd/mm/yyyy", "MMMM yyyy", "yyyy 年 mm 月 dd 日"), all with the
// separators and names of the locale the client runs in.
#pragma once

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace kovra::engine {

// The locale data the formats use. Date and time formats here are written in the letters
// of formatDateTime ("dd/mm/yyyy", "hh:nn:ss"), where "/" and ":" stand for the date and
// time separators.
struct FormatSettings {
    QChar decimalSeparator = u'.';
    QChar thousandSeparator = u',';
    QChar dateSeparator = u'/';
    QChar timeSeparator = u':';
    QString shortDateFormat = QStringLiteral("yyyy-mm-dd");
    QString longDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QString timeAmString = QStringLiteral("AM");
    QString timePmString = QStringLiteral("PM");
    // Money ("%m"): the text around the digits of a positive and of a negative amount.
    QString currencyPrefix;
    QString currencySuffix;
    QString negativeCurrencyPrefix = QStringLiteral("-");
    QString negativeCurrencySuffix;
    int currencyDecimals = 2;
    QStringList shortMonthNames; // 12, January first
    QStringList longMonthNames;
    QStringList shortDayNames;   // 7, Sunday first
    QStringList longDayNames;
    // The locale's name ("pt_BR"; "C" for the C locale): the language text is hyphenated in.
    QString localeName = QStringLiteral("C");

    // The settings of a Qt locale. The C locale gives "." and ",", ISO short dates
    // (yyyy-mm-dd) with "/" as the date separator, English names and no currency sign.
    // Two-digit years of a locale's short date are widened to four.
    static FormatSettings fromLocale(const QLocale &locale);
    // The settings of the locale named `name` ("ru_RU", "de-DE"); nullopt for a name Qt does
    // not know (only "C" and "POSIX" name the C locale).
    static std::optional<FormatSettings> fromLocaleName(const QString &name);

    // The settings in use: those of the system locale unless setCurrent chose others.
    // setCurrent is meant for start-up and tests; it must not run while reports print.
    static const FormatSettings &current();
    static void setCurrent(const FormatSettings &settings);

    // The separator used for thousands next to `decimal`: the locale's own unless it is
    // the same character, then "." under a "," decimal and "," otherwise.
    QChar thousandsFor(QChar decimal) const;
};

// A memo's display format (DisplayFormat.Kind / FormatStr / DecimalSeparator, or an inline
// "#n%2.2f" after an expression).
struct DisplayFormat {
    enum Kind { Text, Numeric, DateTime, Boolean } kind = Text;
    QString formatStr;
    QChar decimalSeparator; // null: the locale's

    // From the template's properties: kind "fkText", "fkNumeric", "fkDateTime" or
    // "fkBoolean" (anything else counts as fkText); decimal separator as written (its
    // first character, empty for the locale's).
    static DisplayFormat fromProperties(const QString &kind, const QString &formatStr,
                                        const QString &decimalSeparator = QString());

    bool operator==(const DisplayFormat &) const = default;
};

// The value as the memo shows it with format f. A null value prints as nothing under every
// kind. A value the format cannot take (a text that is not a number under fkNumeric, an
// unknown date text under fkDateTime, a bad "%" format) prints in general form instead:
// a display format never stops a report.
QString formatValue(const QVariant &v, const DisplayFormat &f);
QString formatValue(const QVariant &v, const DisplayFormat &f, const FormatSettings &settings);

// The templates' number-to-text rule: up to 15 significant digits (rounded half away
// from zero on the number's shortest decimal form), no thousands separator, no trailing
// zeros, and scientific form ("1E20", "1.5E-6") below 1E-5 and from 1E15: 0.00001 prints
// as it is, 0.000001 as "1E-6". Every number printed without a format follows it: the
// general form below, function arguments taken as text, numbers written into template
// files and spreadsheet cells.
inline constexpr int kGeneralPrecision = 15;
// Numbers from 10^kSmallestFixedExponent up print in fixed form, smaller ones in
// scientific form.
inline constexpr int kSmallestFixedExponent = -5;

// A floating-point number by that rule with `precision` significant digits (scientific
// from 10^precision) and the given decimal separator; "NAN", "INF" and "-INF" for
// values that are not finite.
QString generalNumber(double v, int precision, QChar decimalSeparator,
                      int smallestFixedExponent = kSmallestFixedExponent);

// General form: integers as they are; floating point by the rule above with the locale's
// decimal separator; True/False; date-times in
// the short date form, plus the long time form when there is a time of day (a time alone,
// on 1899-12-30, prints the time only); null as nothing.
QString generalForm(const QVariant &v);
QString generalForm(const QVariant &v, const FormatSettings &settings);

// A "%" format with one value ("%2.2n", "Total: %d", "%2,2m" where "," is read as "."),
// falling back to the general form when the format does not fit the value.
QString formatPercent(const QString &fmt, const QVariant &v);
QString formatPercent(const QString &fmt, const QVariant &v, const FormatSettings &settings);

// The Format function of expressions: "%" directives "%[index:][-][width][.precision]type"
// with types d u e f g n m s x and "%%"; width and precision may be "*" (taken from the
// arguments). Numbers round half away from zero on their shortest decimal form; %d rounds
// fractions half to even. Returns the text, or nullopt with `error` naming the directive
// and what is wrong.
std::optional<QString> formatArguments(const QString &fmt, const QVariantList &args,
                                       const FormatSettings &settings, QString *error);

// A number picture: 0 digit, # optional digit, . decimal point, , thousands, E+ E- e+ e-
// exponent, text in quotes, up to three ";" sections for positive;negative;zero. An empty
// picture gives the general form.
QString formatPicture(const QString &picture, double v);
QString formatPicture(const QString &picture, double v, const FormatSettings &settings);

// A date-time format: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after h),
// yy yyyy, h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm, c, / and : separators, text in
// quotes; letters in any case; every other character as it is. An empty format gives the
// general form.
QString formatDateTime(const QString &fmt, const QDateTime &dt);
QString formatDateTime(const QString &fmt, const QDateTime &dt, const FormatSettings &settings);

} // namespace kovra::engine
