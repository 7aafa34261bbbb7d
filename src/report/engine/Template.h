// The template model: a report template as the tree of objects its XML text describes.
// Every property keeps the text it was read with, so a template that is loaded and saved
// without edits comes back with the same elements, attributes and attribute text; edits
// are written in the file's own number style.
#pragma once

#include <QByteArray>
#include "TemplateSchema.h"

#include <QChar>
#include <QColor>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace kovra::engine {

// One attribute of an element, in file order.
struct TemplateProperty {
    QString name;
    QString text;
    bool original = true; // read from the file; false for a property an edit added
    bool edited = false;  // changed (or added) since loading
};

// A colour property resolved for drawing. `none` is "no colour" (transparent).
struct TemplateColour {
    bool none = true;
    QRgb rgb = 0xff000000;

    static TemplateColour transparent() { return {}; }
    static TemplateColour solid(QRgb rgb) { return {false, rgb}; }
    bool operator==(const TemplateColour &) const = default;
};

// Font properties as the template writes them (Font.Name, Font.Height, ...).
struct TemplateFont {
    QString name = schema::prop::FontName.defaultText.toString();
    // Negative: the character height in pixels at 96 per inch; positive: the cell height.
    double height = schema::prop::FontHeight.defaultValue;
    int style = schema::prop::FontStyle.defaultInt(); // 1 bold, 2 italic, 4 underline, 8 strike-out
    TemplateColour colour = TemplateColour::solid(0xff000000);
    int charset = schema::prop::FontCharset.defaultInt();

    // Em size in pixels at 96 per inch.
    double pixelSize() const;
    bool operator==(const TemplateFont &) const = default;
};

// Frame properties (Frame.Typ, Frame.Width, Frame.Color, Frame.Style).
struct TemplateFrame {
    int typ = schema::prop::FrameTyp.defaultInt(); // 1 left, 2 right, 4 top, 8 bottom
    double width = schema::prop::FrameWidth.defaultValue;
    TemplateColour colour = TemplateColour::solid(0xff000000);
    QString style = schema::prop::FrameStyle.defaultText.toString();
};

class Template;

// One element of the template: its class name (the element name), its properties in
// order and the objects it owns.
class TemplateObject
{
public:
    TemplateObject(QString className, TemplateObject *parent, Template *owner);
    TemplateObject(const TemplateObject &) = delete;
    TemplateObject &operator=(const TemplateObject &) = delete;

    const QString &className() const { return m_className; }
    // The Name property (empty when the object has none).
    QString name() const;
    // A readable place for messages: the names (or class names) from the page down,
    // "Page1.MasterData1.Memo3".
    QString path() const;
    TemplateObject *parent() const { return m_parent; }
    Template *owner() const { return m_owner; }

    const std::vector<TemplateProperty> &properties() const { return m_properties; }
    const std::vector<std::unique_ptr<TemplateObject>> &children() const { return m_children; }
    // Character data inside the element (rare; kept for the round trip).
    const QString &content() const { return m_content; }
    void setContent(const QString &text) { m_content = text; }

    // Typed reading. Each reads the property's text without changing it; an absent
    // property, or one whose text does not read as the type, gives the default (ok false
    // when the text is present but unreadable).
    const QString *find(QStringView name) const;
    bool has(QStringView name) const { return find(name) != nullptr; }
    QString text(QStringView name, const QString &defaultValue = {}) const;
    double number(QStringView name, double defaultValue, bool *ok = nullptr) const;
    int integer(QStringView name, int defaultValue, bool *ok = nullptr) const;
    bool boolean(QStringView name, bool defaultValue, bool *ok = nullptr) const;
    TemplateColour colour(QStringView name, TemplateColour defaultValue, bool *ok = nullptr) const;
    // The Font.* properties over `inherited` (properties that are absent keep its values).
    TemplateFont font(const TemplateFont &inherited = {}) const;
    // The Frame.* properties; Frame.Typ as a number or as the older set "[ftLeft,ftTop]".
    TemplateFrame frame() const;

    // Editing. A changed property is marked edited; a new one is appended (and left out
    // on saving when it equals the engine's default).
    void setText(QStringView name, const QString &text);
    void setNumber(QStringView name, double value);
    void setInteger(QStringView name, qint64 value);
    void setBoolean(QStringView name, bool value);
    bool remove(QStringView name);
    TemplateObject *addChild(const QString &className);
    // Moves this object, with everything it holds, to the end of `newParent`'s children
    // (an object of the same template, not inside this one). False when it cannot.
    bool moveTo(TemplateObject *newParent);
    bool isEdited(QStringView name) const;

    // The first object named `name` in this subtree (this object included), or nullptr.
    TemplateObject *findObject(QStringView name);

private:
    friend class Template;
    TemplateProperty *findProperty(QStringView name);

    QString m_className;
    TemplateObject *m_parent;
    Template *m_owner;
    std::vector<TemplateProperty> m_properties;
    std::vector<std::unique_ptr<TemplateObject>> m_children;
    QString m_content;
};

// A problem found while loading: where (line, column, element) and what.
struct TemplateLoadError {
    int line = 0;
    int column = 0;
    QString element; // the element being read when the problem was found
    QString message;

    QString toString() const;
};

class Template
{
public:
    Template();
    ~Template();
    Template(const Template &) = delete;
    Template &operator=(const Template &) = delete;

    // Reads the template text (UTF-8; bytes that are not valid UTF-8 read as U+FFFD).
    // Returns nullptr and fills `error` when the text is not a report template.
    static std::unique_ptr<Template> fromText(const QByteArray &utf8, TemplateLoadError *error = nullptr);
    static std::unique_ptr<Template> fromFile(const QString &path, TemplateLoadError *error = nullptr);
    // A new empty report (root TfrxReport).
    static std::unique_ptr<Template> createEmpty();

    // The XML text as the designer saves it: UTF-8, unedited properties with their text,
    // new properties that equal their default left out.
    QByteArray toText() const;
    bool saveToFile(const QString &path, QString *error = nullptr) const;

    TemplateObject *root() { return m_root.get(); }
    const TemplateObject *root() const { return m_root.get(); }

    // The file's number style: the decimal separator its numbers are written with.
    QChar decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(QChar separator) { m_decimalSeparator = separator; }
    // A number written in the file's style: up to 15 significant digits, "E" exponents.
    QString formatNumber(double value) const;
    // Templates marked ReportOptions.IsFMXReport write their colours as ARGB.
    bool argbColours() const { return m_argbColours; }

private:
    std::unique_ptr<TemplateObject> m_root;
    std::vector<std::pair<QString, QString>> m_declaration;
    QChar m_decimalSeparator = QLatin1Char('.');
    bool m_argbColours = false;
};

// Number text as templates write it: "." or "," as the decimal separator, optional
// exponent ("5E-8", "-6,94E-6"), surrounding blanks allowed.
double parseTemplateNumber(QStringView text, bool *ok = nullptr);
// The templates' number-to-text rule (generalNumber in Format.h) with the given decimal
// separator; "0" for values that are not finite.
QString formatTemplateNumber(double value, QChar decimalSeparator);
// A colour number (0x00BBGGRR; kNoColourNumber none; negative system colours) for drawing.
TemplateColour decodeTemplateColour(qint64 value, bool argb = false);
// The colour number of a drawing colour, as templates and scripts write it.
qint64 encodeTemplateColour(const TemplateColour &colour);
// Whether a property of an object of `className` that an edit added can be left out because
// it equals the default the schema gives it.
bool isDefaultPropertyValue(QStringView className, QStringView name, QStringView text);

} // namespace kovra::engine
