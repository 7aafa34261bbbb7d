/*
 * Loads a report template from XML into a tree of TemplateObject nodes, lets callers read and
 * change typed property values, and writes the tree back as XML. Template::fromText parses the
 * bytes with pugixml and keeps only well-formed declaration items. It builds the tree through
 * readElement, marks every loaded property as the file's own, learns the file's decimal separator,
 * and reads the root's ARGB colour flag. Getters parse the property text on every call and fall
 * back to a default, while setters record edits and keep the written text when the value is
 * unchanged. toText writes the tree back, dropping added properties that equal their schema
 * default, and saveToFile writes that text through QSaveFile.
 */
#include "Template.h"

#include "Format.h"

#include <QStringDecoder>

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <sstream>

namespace kovra::engine {

namespace {

// Names of properties that hold fractional numbers; fromText looks through them to learn which
// decimal separator the file uses.
constexpr QStringView kNumberStyleProperties[] = {
    u"Left", u"Top", u"Width", u"Height", u"PaperWidth", u"PaperHeight", u"LeftMargin",
    u"RightMargin", u"TopMargin", u"BottomMargin", u"ReportOptions.CreateDate",
    u"ReportOptions.LastChange", u"Font.Height", u"ColumnWidth",
};

// The default system colours that templates name by index (the low byte of a system
// colour value).
constexpr QRgb kSystemColours[] = {
    0xffc8c8c8, 0xff000000, 0xff99b4d1, 0xffbfcddb, 0xfff0f0f0, 0xffffffff, 0xff646464,
    0xff000000, 0xff000000, 0xff000000, 0xffb4b4b4, 0xfff4f7fc, 0xffababab, 0xff0078d7,
    0xffffffff, 0xfff0f0f0, 0xffa0a0a0, 0xff6d6d6d, 0xff000000, 0xff000000, 0xffffffff,
    0xff696969, 0xffe3e3e3, 0xff000000, 0xffffffe1, 0xffffffff, 0xff0066cc, 0xffb9d1ea,
    0xffd7e4f2, 0xff3399ff, 0xfff0f0f0,
};

// Returns true and sets *separator only for digits with exactly one '.' or ','. For example "12"
// has no separator and is rejected, while "1.5e3" is accepted with '.' because scanning stops at
// the exponent.
bool looksLikeDecimal(QStringView text, QChar *separator)
{
    // A plain number with one separator: "-13,3333", "18.89765" (not "2022.1.3").
    int seps = 0;
    QChar sep;
    int digits = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit()) {
            ++digits;
        } else if (c == u'.' || c == u',') {
            ++seps;
            sep = c;
        } else if ((c == u'-' || c == u'+') && i == 0) {
        } else if (c == u'E' || c == u'e') {
            // The exponent's sign and digits are never examined.
            break;
        } else {
            return false;
        }
    }
    // Rejects a lone separator such as "." as well as values with none or several.
    if (seps != 1 || digits == 0)
        return false;
    *separator = sep;
    return true;
}

QString fromUtf8(const char *s)
{
    // A U+FEFF at the start of an attribute or text value is part of the value: plain
    // QString::fromUtf8 would drop it and the value would not come back as it was.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // The argument must be NUL-terminated, since the view is measured up to the terminator.
    return decoder(QByteArrayView(s));
}

QByteArray toUtf8(const QString &s)
{
    return s.toUtf8();
}

// Line and column (both from 1) of a byte offset.
void lineAndColumn(const QByteArray &text, qsizetype offset, int *line, int *column)
{
    int l = 1;
    qsizetype lineStart = 0;
    // Clamping keeps an offset reported past the end from reading outside the buffer.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    for (qsizetype i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++l;
            lineStart = i + 1;
        }
    }
    *line = l;
    *column = int(QString::fromUtf8(text.constData() + lineStart, offset - lineStart).size()) + 1;
}

// The name of the last element opened before the offset ("TfrxMemoView").
QString elementBefore(const QByteArray &text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    // Scans backwards from the offset, starting at the offset itself (guarded when it equals the
    // size), to the nearest '<' that opens a tag.
    for (qsizetype i = offset; i >= 0; --i) {
        if (i < text.size() && text[i] == '<' && i + 1 < text.size()) {
            const char next = text[i + 1];
            // Closing tags, declarations, comments and CDATA are passed over, so after a "</Band>"
            // the result is whichever element was opened before it.
            if (next == '/' || next == '?' || next == '!')
                continue;
            qsizetype end = i + 1;
            // The name ends at whitespace, '>' or '/', so "<TfrxMemoView/>" yields "TfrxMemoView".
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))
                   && text[end] != '>' && text[end] != '/')
                ++end;
            return QString::fromUtf8(text.mid(i + 1, end - i - 1));
        }
    }
    // Empty when no opening tag precedes the offset, for example an error in the declaration.
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------

double parseTemplateNumber(QStringView text, bool *ok)
{
    // Trims the text, turns every ',' into '.' and parses the C form, so "13,5" gives 13.5.
    // "1,234.5" becomes "1.234.5", fails, and returns 0 with *ok false, as empty text does.
    QStringView t = text.trimmed();
    bool good = false;
    double value = 0;
    if (!t.isEmpty()) {
        QString copy = t.toString();
        copy.replace(u',', u'.');
        value = copy.toDouble(&good); // QString::toDouble reads the C locale form
        if (!good)
            value = 0;
    }
    if (ok)
        *ok = good;
    return value;
}

QString formatTemplateNumber(double value, QChar decimalSeparator)
{
    // Infinity and NaN are written as "0" instead of being passed to generalNumber.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return generalNumber(value, kGeneralPrecision, decimalSeparator);
}

// In ARGB mode a zero alpha byte means transparent and any other alpha is made fully opaque, so
// 0x80FF0000 reads as opaque red.
TemplateColour decodeTemplateColour(qint64 value, bool argb)
{
    const quint32 u = quint32(value);
    if (argb) {
        if ((u >> 24) == 0)
            return TemplateColour::transparent();
        return TemplateColour::solid(u | 0xff000000u);
    }
    if (value == kNoColourNumber || value == 0x20000000) // none, or the default colour
        return TemplateColour::transparent();
    // A non-negative number is 0x00BBGGRR with the top byte ignored: 255 gives qRgb(255, 0, 0).
    if (value >= 0) {
        const int r = int(u & 0xff), g = int((u >> 8) & 0xff), b = int((u >> 16) & 0xff);
        return TemplateColour::solid(qRgb(r, g, b));
    }
    // A negative number is a desktop colour: 0xFF000000 or 0x80000000 plus its index, so
    // -16777216 is index 0, the scroll-bar grey (only files that write ARGB, above, mean
    // opaque black by it). An index the table does not have reads as black.
    const quint32 high = u & 0xff000000u;
    const quint32 index = u & 0x00ffffffu;
    // Besides an index the table lacks, a negative number with any other high byte also falls
    // through to black.
    if ((high == 0x80000000u || high == 0xff000000u) && index < std::size(kSystemColours))
        return TemplateColour::solid(kSystemColours[index]);
    return TemplateColour::solid(0xff000000);
}

// Numeric types compare by parsed value, so "1,0" matches a default of 1; other types compare the
// text to the default text ignoring case. An unknown property or one without a default never
// counts as default.
bool isDefaultPropertyValue(QStringView className, QStringView name, QStringView text)
{
    const schema::Property *p = schema::findProperty(className, name);
    if (!p || !p->hasDefault())
        return false;
    switch (p->type) {
    case schema::PropertyType::Length:
    case schema::PropertyType::Integer:
    case schema::PropertyType::Flags:
    case schema::PropertyType::Colour: {
        bool ok = false;
        const double a = parseTemplateNumber(text, &ok);
        return ok && a == p->defaultValue;
    }
    default:
        return text.compare(p->defaultText, Qt::CaseInsensitive) == 0;
    }
}

// Packs as 0x00BBGGRR, the non-ARGB form decodeTemplateColour reads, dropping alpha: qRgb(255, 0,
// 0) becomes 255.
qint64 encodeTemplateColour(const TemplateColour &colour)
{
    if (colour.none)
        return kNoColourNumber;
    return qint64(qBlue(colour.rgb)) << 16 | qint64(qGreen(colour.rgb)) << 8 | qRed(colour.rgb);
}

// A negative height is the pixel size itself (-13 gives 13), a positive one is divided by 1.15 (23
// gives 20), and zero falls back to 13.
double TemplateFont::pixelSize() const
{
    if (height < 0)
        return -height;
    if (height > 0)
        return height / 1.15; // a cell height holds the internal leading as well
    return 13;
}

QString TemplateLoadError::toString() const
{
    QString s;
    if (line > 0)
        s = QStringLiteral("line %1, column %2: ").arg(line).arg(column);
    if (!element.isEmpty())
        s += QStringLiteral("element %1: ").arg(element);
    return s + message;
}

// ---------------------------------------------------------------------------------------

TemplateObject::TemplateObject(QString className, TemplateObject *parent, Template *owner)
    : m_className(std::move(className)), m_parent(parent), m_owner(owner)
{
}

QString TemplateObject::name() const
{
    return text(u"Name");
}

// Walks upwards but stops before the root, which has no parent, using each object's Name or else
// its class name. A memo "Memo1" in an unnamed TfrxMasterData gives "TfrxMasterData.Memo1", and
// the root alone gives its class name.
QString TemplateObject::path() const
{
    QStringList parts;
    for (const TemplateObject *o = this; o && o->m_parent; o = o->m_parent) {
        const QString n = o->name();
        parts.prepend(n.isEmpty() ? o->m_className : n);
    }
    if (parts.isEmpty())
        return m_className;
    return parts.join(u'.');
}

// Linear search by exact, case-sensitive name; the first match wins.
const QString *TemplateObject::find(QStringView name) const
{
    for (const TemplateProperty &p : m_properties) {
        if (p.name == name)
            return &p.text;
    }
    return nullptr;
}

TemplateProperty *TemplateObject::findProperty(QStringView name)
{
    for (TemplateProperty &p : m_properties) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

QString TemplateObject::text(QStringView name, const QString &defaultValue) const
{
    const QString *t = find(name);
    return t ? *t : defaultValue;
}

// A missing property gives the default with *ok true, while present but unparsable text gives the
// default with *ok false.
double TemplateObject::number(QStringView name, double defaultValue, bool *ok) const
{
    const QString *t = find(name);
    if (!t) {
        if (ok)
            *ok = true;
        return defaultValue;
    }
    bool good = false;
    const double v = parseTemplateNumber(*t, &good);
    if (ok)
        *ok = good;
    return good ? v : defaultValue;
}

// Rounds half away from zero (2.5 gives 3). A value outside int range returns the default while
// *ok still reports only whether the text parsed.
int TemplateObject::integer(QStringView name, int defaultValue, bool *ok) const
{
    bool good = false;
    const double v = number(name, defaultValue, &good);
    if (ok)
        *ok = good;
    if (!good || !std::isfinite(v) || std::abs(v) > 2147483647.0)
        return defaultValue;
    return int(std::lround(v));
}

bool TemplateObject::boolean(QStringView name, bool defaultValue, bool *ok) const
{
    const QString *t = find(name);
    if (ok)
        *ok = true;
    if (!t)
        return defaultValue;
    // After trimming, "True"/"False" in any case or "1"/"0" are accepted; anything else returns
    // the default with *ok false.
    const QStringView v = QStringView(*t).trimmed();
    if (v.compare(u"True", Qt::CaseInsensitive) == 0 || v == u"1")
        return true;
    if (v.compare(u"False", Qt::CaseInsensitive) == 0 || v == u"0")
        return false;
    if (ok)
        *ok = false;
    return defaultValue;
}

TemplateColour TemplateObject::colour(QStringView name, TemplateColour defaultValue, bool *ok) const
{
    const QString *t = find(name);
    if (ok)
        *ok = true;
    if (!t)
        return defaultValue;
    bool good = false;
    // Numeric text is decoded in the owner's ARGB mode; an object without an owner reads it as
    // 0x00BBGGRR.
    const qint64 v = QStringView(*t).trimmed().toLongLong(&good);
    if (!good) {
        // A standard colour by name; its number is 0x00BBGGRR even where the file writes ARGB.
        const schema::NamedColour *named = schema::namedColour(QStringView(*t).trimmed());
        // Names without the inTemplates flag are treated like unreadable text.
        if (named && named->inTemplates)
            return decodeTemplateColour(named->number, false);
        if (ok)
            *ok = false;
        return defaultValue;
    }
    return decodeTemplateColour(v, m_owner && m_owner->argbColours());
}

TemplateFont TemplateObject::font(const TemplateFont &inherited) const
{
    // Only properties present on this object override the inherited font. Unparsable values keep
    // the inherited ones, because each getter returns its default on failure.
    TemplateFont f = inherited;
    if (const QString *n = find(u"Font.Name"))
        f.name = *n;
    f.height = number(u"Font.Height", f.height);
    f.style = integer(u"Font.Style", f.style);
    f.colour = colour(u"Font.Color", f.colour);
    f.charset = integer(u"Font.Charset", f.charset);
    return f;
}

TemplateFrame TemplateObject::frame() const
{
    TemplateFrame f;
    if (const QString *t = find(u"Frame.Typ")) {
        bool ok = false;
        // A number keeps its low four bits. Otherwise the text is searched for each side name, so
        // "[ftLeft,ftTop]" gives 1 | 4 = 5.
        const int v = QStringView(*t).trimmed().toInt(&ok);
        if (ok) {
            f.typ = v & 15;
        } else {
            static const std::pair<QStringView, int> sides[] = {
                {u"ftLeft", 1}, {u"ftRight", 2}, {u"ftTop", 4}, {u"ftBottom", 8}};
            for (const auto &[side, bit] : sides) {
                if (t->contains(side))
                    f.typ |= bit;
            }
        }
    }
    // A negative frame width is clamped to 0.
    f.width = std::max(0.0, number(schema::prop::FrameWidth.name, schema::prop::FrameWidth.defaultValue));
    f.colour = colour(u"Frame.Color", f.colour);
    f.style = text(u"Frame.Style", f.style);
    return f;
}

void TemplateObject::setText(QStringView name, const QString &text)
{
    // An existing property is changed, and flagged as edited, only when the text really differs. A
    // new one is appended, so it is written after the loaded properties.
    if (TemplateProperty *p = findProperty(name)) {
        if (p->text != text) {
            p->text = text;
            p->edited = true;
        }
        return;
    }
    m_properties.push_back({name.toString(), text, false, true});
}

void TemplateObject::setNumber(QStringView name, double value)
{
    const QChar sep = m_owner ? m_owner->decimalSeparator() : QLatin1Char('.');
    // If the stored text already parses to the same value, nothing is touched, so "13,50" is not
    // rewritten as "13,5".
    if (TemplateProperty *p = findProperty(name)) {
        bool ok = false;
        if (parseTemplateNumber(p->text, &ok) == value && ok)
            return; // same value: keep the text as it was written
    }
    // Formats with the template's separator, or '.' for an object without an owner.
    setText(name, formatTemplateNumber(value, sep));
}

void TemplateObject::setInteger(QStringView name, qint64 value)
{
    setText(name, QString::number(value));
}

void TemplateObject::setBoolean(QStringView name, bool value)
{
    setText(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TemplateObject::remove(QStringView name)
{
    // Only the first property with this name is removed.
    for (auto it = m_properties.begin(); it != m_properties.end(); ++it) {
        if (it->name == name) {
            m_properties.erase(it);
            return true;
        }
    }
    return false;
}

TemplateObject *TemplateObject::addChild(const QString &className)
{
    // The child shares this object's owner and is owned by the children list; moveTo moves the
    // pointer itself, so the returned address stays valid.
    m_children.push_back(std::make_unique<TemplateObject>(className, this, m_owner));
    return m_children.back().get();
}

bool TemplateObject::moveTo(TemplateObject *newParent)
{
    // The root cannot be moved, and neither can an object into another template.
    if (!m_parent || !newParent || newParent->m_owner != m_owner)
        return false;
    // Walking up from the new parent finds this object if the target lies in its own subtree.
    for (const TemplateObject *o = newParent; o; o = o->m_parent) {
        if (o == this)
            return false; // not into its own subtree
    }
    auto &siblings = m_parent->m_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto &c) { return c.get() == this; });
    if (it == siblings.end())
        return false;
    std::unique_ptr<TemplateObject> self = std::move(*it);
    siblings.erase(it);
    m_parent = newParent;
    // The object goes to the end of the new parent's children, which is also the order toText
    // writes them in. Moving to the current parent just moves it last.
    newParent->m_children.push_back(std::move(self));
    return true;
}

bool TemplateObject::isEdited(QStringView name) const
{
    for (const TemplateProperty &p : m_properties) {
        if (p.name == name)
            return p.edited;
    }
    return false;
}

// Depth-first, parent before children, returning the first object whose Name matches exactly.
TemplateObject *TemplateObject::findObject(QStringView name)
{
    if (const QString *n = find(u"Name"); n && *n == name)
        return this;
    for (const auto &c : m_children) {
        if (TemplateObject *o = c->findObject(name))
            return o;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------

Template::Template() = default;
Template::~Template() = default;

namespace {

// What an XML declaration can hold: version, encoding and standalone, with values of their
// own forms. The parser takes anything between "<?xml" and "?>" as attributes; anything
// else found there (a value holding "?>", made-up names) would not read back the same
// from the saved text, or would end the declaration early, so it is not kept.
bool isDeclarationItem(const QString &name, const QString &value)
{
    // Compiled once on first use; version accepts "1.0" or "1.1" but not "2.0".
    static const QRegularExpression version(QStringLiteral("^1\\.[0-9]+$"));
    static const QRegularExpression encoding(QStringLiteral("^[A-Za-z][A-Za-z0-9._-]*$"));
    if (name == u"version")
        return version.match(value).hasMatch();
    if (name == u"encoding")
        return encoding.match(value).hasMatch();
    if (name == u"standalone")
        return value == u"yes" || value == u"no";
    return false;
}

void readElement(const pugi::xml_node &node, TemplateObject *object)
{
    // Attributes become properties in document order through setText; fromText clears the edit
    // marks afterwards.
    for (const pugi::xml_attribute &a : node.attributes())
        object->setText(fromUtf8(a.name()), fromUtf8(a.value()));
    QString content;
    for (const pugi::xml_node &child : node.children()) {
        if (child.type() == pugi::node_element) {
            TemplateObject *c = object->addChild(fromUtf8(child.name()));
            readElement(child, c);
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            // All text and CDATA pieces are joined into one content string, so where they stood
            // among child elements is lost; comments and processing instructions are dropped.
            content += fromUtf8(child.value());
        }
    }
    object->setContent(content);
}

void writeElement(pugi::xml_node &node, const TemplateObject &object)
{
    for (const TemplateProperty &p : object.properties()) {
        // Properties read from the file are always written; only properties added later are
        // dropped when they equal the schema default.
        if (!p.original && isDefaultPropertyValue(object.className(), p.name, p.text))
            continue;
        node.append_attribute(toUtf8(p.name).constData()).set_value(toUtf8(p.text).constData());
    }
    // Content is written before the children, whatever order it had in the file.
    if (!object.content().isEmpty())
        node.append_child(pugi::node_pcdata).set_value(toUtf8(object.content()).constData());
    for (const auto &c : object.children()) {
        pugi::xml_node child = node.append_child(toUtf8(c->className()).constData());
        writeElement(child, *c);
    }
}

} // namespace

std::unique_ptr<Template> Template::fromText(const QByteArray &utf8, TemplateLoadError *error)
{
    // Bytes that are not UTF-8 become U+FFFD; the parser then sees valid UTF-8 only.
    QByteArray text = QString::fromUtf8(utf8).toUtf8();
    // The BOM is removed so the parser and the error offsets both work on the text without it.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);

    // Offsets are counted in the re-encoded text, so line and column refer to it; an offset of -1
    // leaves the line at 0, which toString shows without a position.
    auto fail = [&](qsizetype offset, const QString &element, const QString &message) {
        if (error) {
            *error = {};
            if (offset >= 0)
                lineAndColumn(text, offset, &error->line, &error->column);
            error->element = element;
            error->message = message;
        }
        return std::unique_ptr<Template>();
    };

    // Whitespace-only input counts as empty.
    if (text.trimmed().isEmpty())
        return fail(-1, {}, QStringLiteral("the template text is empty"));

    pugi::xml_document doc;
    // parse_declaration keeps the declaration as a node so its attributes can be read below.
    const unsigned options = pugi::parse_default | pugi::parse_declaration;
    const pugi::xml_parse_result result =
        doc.load_buffer(text.constData(), size_t(text.size()), options, pugi::encoding_utf8);
    if (!result) {
        return fail(result.offset, elementBefore(text, result.offset),
                    QString::fromUtf8(result.description()));
    }

    auto t = std::make_unique<Template>();
    pugi::xml_node rootNode;
    for (const pugi::xml_node &n : doc.children()) {
        if (n.type() == pugi::node_declaration) {
            for (const pugi::xml_attribute &a : n.attributes()) {
                const QString name = fromUtf8(a.name());
                const QString value = fromUtf8(a.value());
                // When a name repeats, only its first valid value is kept.
                const bool seen = std::any_of(t->m_declaration.begin(), t->m_declaration.end(),
                                              [&](const auto &item) { return item.first == name; });
                if (!seen && isDeclarationItem(name, value))
                    t->m_declaration.emplace_back(name, value);
            }
        } else if (n.type() == pugi::node_element && !rootNode) {
            rootNode = n;
        }
    }
    if (!rootNode)
        return fail(-1, {}, QStringLiteral("the text holds no element"));
    const QString rootName = fromUtf8(rootNode.name());
    const schema::ClassInfo *rootClass = schema::findClass(rootName);
    if (!rootClass || rootClass->kind != schema::ClassKind::Report) { // TfrxReport, or "inherited"
        return fail(rootNode.offset_debug(), rootName,
                    QStringLiteral("the root element is %1, not a report (TfrxReport)").arg(rootName));
    }

    // The root has no parent and its owner is the new template, which colour and setNumber consult
    // through m_owner.
    t->m_root = std::make_unique<TemplateObject>(rootName, nullptr, t.get());
    readElement(rootNode, t->m_root.get());

    // Reading marked every property as set by an edit; they are the file's own.
    std::function<void(TemplateObject *)> mark = [&](TemplateObject *o) {
        for (TemplateProperty &p : o->m_properties) {
            p.original = true;
            p.edited = false;
        }
        for (const auto &c : o->m_children)
            mark(c.get());
    };
    mark(t->m_root.get());

    // The number style of the file: the first geometry value with a separator decides.
    std::function<bool(const TemplateObject *)> detect = [&](const TemplateObject *o) {
        for (const TemplateProperty &p : o->m_properties) {
            for (QStringView n : kNumberStyleProperties) {
                QChar sep;
                if (p.name == n && looksLikeDecimal(p.text, &sep)) {
                    t->m_decimalSeparator = sep;
                    return true;
                }
            }
        }
        for (const auto &c : o->m_children) {
            if (detect(c.get()))
                return true;
        }
        return false;
    };
    detect(t->m_root.get());
    // Read last so that colour lookups after loading decode in the file's own mode.
    t->m_argbColours = t->m_root->boolean(schema::prop::IsFMXReport.name, schema::prop::IsFMXReport.defaultBool());
    return t;
}

std::unique_ptr<Template> Template::fromFile(const QString &path, TemplateLoadError *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // An open failure carries no line, column or element, only the message.
        if (error) {
            *error = {};
            error->message = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        }
        return nullptr;
    }
    return fromText(f.readAll(), error);
}

std::unique_ptr<Template> Template::createEmpty()
{
    auto t = std::make_unique<Template>();
    // The root has no properties and the declaration is empty, so toText writes the standard
    // declaration for it.
    t->m_root = std::make_unique<TemplateObject>(QStringLiteral("TfrxReport"), nullptr, t.get());
    return t;
}

QString Template::formatNumber(double value) const
{
    return formatTemplateNumber(value, m_decimalSeparator);
}

QByteArray Template::toText() const
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    // Without kept declaration items, a standard declaration is written.
    if (m_declaration.empty()) {
        decl.append_attribute("version").set_value("1.0");
        decl.append_attribute("encoding").set_value("utf-8");
        decl.append_attribute("standalone").set_value("no");
    } else {
        for (const auto &[n, v] : m_declaration)
            decl.append_attribute(toUtf8(n).constData()).set_value(toUtf8(v).constData());
    }
    // With no root, only the declaration is written.
    if (m_root) {
        pugi::xml_node root = doc.append_child(toUtf8(m_root->className()).constData());
        writeElement(root, *m_root);
    }
    std::ostringstream out;
    // Children are indented by two spaces.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string s = out.str();
    QByteArray text(s.data(), qsizetype(s.size()));
    // The writer escapes carriage returns in attribute values but leaves them raw in an
    // element's text, where reading folds "\r\n" and a lone "\r" into "\n": the text would
    // not come back as it was. Attributes and indentation hold no raw "\r", so every one
    // left in the output belongs to element text and is written as a reference instead.
    text.replace('\r', QByteArrayLiteral("&#13;"));
    return text;
}

bool Template::saveToFile(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves any existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    f.write(toText());
    // A write error is reported here too, since commit fails once a write has failed.
    if (!f.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace kovra::engine
