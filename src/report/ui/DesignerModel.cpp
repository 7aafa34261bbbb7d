/*
 * Helpers over a template's object tree. Object paths, lists of child indexes from the root, name
 * objects by position: pathOf builds them and objectAt follows them back. Class tests defer to the
 * engine schema. Page and object geometry is worked out in pixels from millimetre page settings,
 * fonts are resolved through ParentFont, and fresh names are made. removeElement cuts an element
 * out of template XML text using the same kind of index path, counting only elements and starting
 * below the root element.
 */
#include "DesignerModel.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace kovra::ui::designer {

// Walks from the object up to the root, prepending the object's index among its parent's children
// at each level. The root, or a null object, gives an empty path; an object missing from its
// parent's list adds no index at that level.
ObjectPath pathOf(const TemplateObject *object)
{
    ObjectPath path;
    for (const TemplateObject *o = object; o && o->parent(); o = o->parent()) {
        const auto &siblings = o->parent()->children();
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i].get() == o) {
                path.prepend(int(i));
                break;
            }
        }
    }
    return path;
}

// An empty path gives the root itself; any negative or out-of-range index along the way gives
// nullptr rather than a wrong object.
TemplateObject *objectAt(Template &report, const ObjectPath &path)
{
    TemplateObject *o = report.root();
    for (int index : path) {
        if (!o || index < 0 || size_t(index) >= o->children().size())
            return nullptr;
        o = o->children()[size_t(index)].get();
    }
    return o;
}

namespace {

using engine::schema::ClassKind;

const engine::schema::ClassInfo *classOf(const QString &className)
{
    return engine::schema::findClass(className);
}

} // namespace

bool isPage(const QString &className)
{
    const auto *c = classOf(className);
    return c && c->isPage();
}

bool isReportPage(const QString &className)
{
    const auto *c = classOf(className);
    return c && c->kind == ClassKind::ReportPage;
}

const QStringList &bandClasses()
{
    // Built once on first use, in schema order, and kept only for band classes that have an insert
    // command.
    static const QStringList bands = [] {
        QStringList list;
        for (const auto &c : engine::schema::classes()) {
            if (c.isBand() && c.insertCommand)
                list.append(c.name.toString());
        }
        return list;
    }();
    return bands;
}

bool isBand(const QString &className)
{
    const auto *c = classOf(className);
    return c && c->isBand();
}

bool isDataBand(const QString &className)
{
    const auto *c = classOf(className);
    return c && c->isDataBand();
}

bool isKnownObject(const QString &className)
{
    const auto *c = classOf(className);
    return c && c->isDrawnObject();
}

bool isDialogControl(const QString &className)
{
    const auto *c = classOf(className);
    return c && c->kind == ClassKind::DialogControl;
}

// True when any one of the four position or size properties is present, even if the others are
// missing.
bool hasGeometry(const TemplateObject &object)
{
    return object.has(u"Left") || object.has(u"Top") || object.has(u"Width") || object.has(u"Height");
}

QList<TemplateObject *> pagesOf(Template &report)
{
    QList<TemplateObject *> pages;
    for (const auto &child : report.root()->children()) {
        if (isPage(child->className()))
            pages.append(child.get());
    }
    return pages;
}

PageGeometry pageGeometry(const TemplateObject &page)
{
    PageGeometry g;
    using namespace engine::schema;
    // Paper is in millimetres; e.g. a 210 by 297 paper in landscape becomes w 297, h 210 before
    // PaperWidth and PaperHeight may override both.
    const Paper &paper = paperSize(page.integer(prop::PaperSize.name, prop::PaperSize.defaultInt()));
    double w = paper.widthMm, h = paper.heightMm;
    if (prop::Orientation.enumIndex(page.text(prop::Orientation.name)) == 1) // poLandscape
        std::swap(w, h);
    w = page.number(u"PaperWidth", w);
    h = page.number(u"PaperHeight", h);
    g.width = w * kPixelsPerMm;
    g.height = h * kPixelsPerMm;
    g.left = page.number(prop::LeftMargin.name, prop::LeftMargin.defaultValue) * kPixelsPerMm;
    g.top = page.number(prop::TopMargin.name, prop::TopMargin.defaultValue) * kPixelsPerMm;
    g.right = page.number(prop::RightMargin.name, prop::RightMargin.defaultValue) * kPixelsPerMm;
    g.bottom = page.number(prop::BottomMargin.name, prop::BottomMargin.defaultValue) * kPixelsPerMm;
    // Dialog pages take ClientWidth/ClientHeight, falling back to Width/Height and then 400 by
    // 300, as pixels with no millimetre conversion and no margins.
    if (const auto *c = classOf(page.className()); c && c->kind == ClassKind::DialogPage) {
        // The form's client area, where its controls are placed.
        g.width = page.number(u"ClientWidth", page.number(u"Width", 400));
        g.height = page.number(u"ClientHeight", page.number(u"Height", 300));
        g.left = g.top = g.right = g.bottom = 0;
    }
    return g;
}

TemplateObject *pageOf(TemplateObject *object)
{
    for (TemplateObject *o = object; o; o = o->parent()) {
        if (isPage(o->className()))
            return o;
    }
    return nullptr;
}

// The object itself counts when it is a band; the search stops at the page, so objects placed
// straight on a page get nullptr.
const TemplateObject *bandOf(const TemplateObject *object)
{
    for (const TemplateObject *o = object; o; o = o->parent()) {
        if (isBand(o->className()))
            return o;
        if (isPage(o->className()))
            return nullptr;
    }
    return nullptr;
}

// Band Left/Top are offsets from the page's margin corner, and a band's width defaults to the
// printable width. Other objects are offset from their parent band's rectangle, found recursively,
// or from the margin corner. E.g. left margin 10, band Top 50 and memo Left 5, Top 3 gives x 15, y
// top margin + 53. With no page, a default PageGeometry is used.
QRectF pageRect(const TemplateObject &object)
{
    const TemplateObject *page = pageOf(const_cast<TemplateObject *>(&object));
    const PageGeometry g = page ? pageGeometry(*page) : PageGeometry();
    if (isBand(object.className())) {
        return QRectF(g.left + object.number(u"Left", 0), g.top + object.number(u"Top", 0),
                      object.number(u"Width", g.printableWidth()), object.number(u"Height", 0));
    }
    QPointF origin(g.left, g.top);
    if (const TemplateObject *band = object.parent(); band && isBand(band->className()))
        origin = pageRect(*band).topLeft();
    return QRectF(origin.x() + object.number(u"Left", 0), origin.y() + object.number(u"Top", 0),
                  object.number(u"Width", 0), object.number(u"Height", 0));
}

QString memoTextProperty(const TemplateObject &memo)
{
    // "Memo.Text" is used only when "Text" is absent and "Memo.Text" is present; otherwise "Text"
    // is the name, even for a memo that has neither.
    if (!memo.has(u"Text") && memo.has(u"Memo.Text"))
        return QStringLiteral("Memo.Text");
    return QStringLiteral("Text");
}

engine::TemplateFont effectiveFont(const TemplateObject &object)
{
    // The chain runs from the page (or the tree's top) down to the object, so inherited fonts are
    // applied outermost first.
    QList<const TemplateObject *> chain;
    for (const TemplateObject *o = &object; o; o = o->parent()) {
        chain.prepend(o);
        if (isPage(o->className()))
            break;
    }
    engine::TemplateFont font;
    for (const TemplateObject *o : chain) {
        // The page always applies its font; a lower object applies its own font, over the
        // inherited one, only when its ParentFont is false.
        if (isPage(o->className()) || !o->boolean(engine::schema::prop::ParentFont.name, engine::schema::prop::ParentFont.defaultBool()))
            font = o->font(font);
    }
    return font;
}

namespace {

void collectNames(const TemplateObject &o, QSet<QString> &names)
{
    const QString name = o.name();
    // Lower-cased so uniqueName compares names without regard to case.
    if (!name.isEmpty())
        names.insert(name.toLower());
    for (const auto &child : o.children())
        collectNames(*child, names);
}

} // namespace

QString uniqueName(Template &report, const QString &prefix)
{
    QSet<QString> names;
    collectNames(*report.root(), names);
    // Returns the first free number from 1: with "Memo1" and "memo2" taken, prefix "Memo" gives
    // "Memo3". The loop ends because the set of names is finite.
    for (int n = 1;; ++n) {
        const QString candidate = prefix + QString::number(n);
        if (!names.contains(candidate.toLower()))
            return candidate;
    }
}

QString namePrefix(const QString &className)
{
    QString prefix = className;
    // E.g. "TfrxMemoView" becomes "Memo"; "TfrxView" strips to nothing and becomes "Object".
    if (prefix.startsWith(u"Tfrx"))
        prefix = prefix.mid(4);
    if (prefix.endsWith(u"View"))
        prefix.chop(4);
    return prefix.isEmpty() ? QStringLiteral("Object") : prefix;
}

QString classCaption(const QString &className)
{
    if (const auto *c = classOf(className))
        return c->caption.toString();
    return namePrefix(className);
}

QByteArray removeElement(const QByteArray &utf8, const ObjectPath &path)
{
    // The root element cannot be removed; an empty path, like a path not found, gives an empty
    // array.
    if (path.isEmpty())
        return {};
    const QString text = QString::fromUtf8(utf8);
    QXmlStreamReader reader(text);
    QList<int> childCounts; // per open element: element children seen so far
    ObjectPath current;     // path of the open element below the root
    qint64 start = -1;
    while (!reader.atEnd()) {
        const qint64 before = reader.characterOffset();
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The root element has no parent count, so it keeps the empty path; each child takes
            // its parent's next element index.
            if (!childCounts.isEmpty())
                current.append(childCounts.back()++);
            childCounts.append(0);
            // The reader may have taken the "<" already with the text before it.
            if (start < 0 && current == path)
                start = text.lastIndexOf(u'<', std::min<qint64>(before, text.size() - 1));
        } else if (token == QXmlStreamReader::EndElement) {
            if (start >= 0 && current == path) {
                // The offset just past the end tag, or past "/>" for an empty element.
                qint64 end = reader.characterOffset();
                // Take the element's own line with it when nothing else stands on it.
                qint64 lineStart = start;
                while (lineStart > 0 && (text[lineStart - 1] == u' ' || text[lineStart - 1] == u'\t'))
                    --lineStart;
                qint64 lineEnd = end;
                while (lineEnd < text.size() && (text[lineEnd] == u' ' || text[lineEnd] == u'\t'))
                    ++lineEnd;
                // The element counts as on its own line when only spaces or tabs precede it from
                // the line start and a line break follows. Then the indentation and one LF or CRLF
                // are removed with it, so no blank line is left.
                const bool ownLine = (lineStart == 0 || text[lineStart - 1] == u'\n')
                    && (lineEnd < text.size() && (text[lineEnd] == u'\r' || text[lineEnd] == u'\n'));
                if (ownLine) {
                    start = lineStart;
                    end = lineEnd;
                    if (end < text.size() && text[end] == u'\r')
                        ++end;
                    if (end < text.size() && text[end] == u'\n')
                        ++end;
                }
                QString result = text;
                result.remove(start, end - start);
                return result.toUtf8();
            }
            // Popped on every end element, so the counts and the current path follow the nesting
            // of open elements.
            childCounts.removeLast();
            if (!current.isEmpty())
                current.removeLast();
        }
    }
    return {};
}

} // namespace kovra::ui::designer
