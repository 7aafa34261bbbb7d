#include "DesignerModel.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace kovra::ui::designer {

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

bool isPage(const QString &className)
{
    return className == u"TfrxReportPage" || className == u"TfrxDialogPage";
}

bool isReportPage(const QString &className)
{
    return className == u"TfrxReportPage";
}

const QStringList &bandClasses()
{
    static const QStringList bands = {
        QStringLiteral("TfrxReportTitle"),   QStringLiteral("TfrxReportSummary"), QStringLiteral("TfrxPageHeader"),
        QStringLiteral("TfrxPageFooter"),    QStringLiteral("TfrxHeader"),        QStringLiteral("TfrxFooter"),
        QStringLiteral("TfrxMasterData"),    QStringLiteral("TfrxDetailData"),    QStringLiteral("TfrxSubdetailData"),
        QStringLiteral("TfrxGroupHeader"),   QStringLiteral("TfrxGroupFooter"),   QStringLiteral("TfrxColumnHeader"),
        QStringLiteral("TfrxColumnFooter"),  QStringLiteral("TfrxChild"),         QStringLiteral("TfrxOverlay"),
    };
    return bands;
}

bool isBand(const QString &className)
{
    return bandClasses().contains(className);
}

bool isDataBand(const QString &className)
{
    return className == u"TfrxMasterData" || className == u"TfrxDetailData" || className == u"TfrxSubdetailData";
}

bool isKnownObject(const QString &className)
{
    static const QSet<QString> known = {
        QStringLiteral("TfrxMemoView"),  QStringLiteral("TfrxSysMemoView"),  QStringLiteral("TfrxDMPMemoView"),
        QStringLiteral("TfrxPictureView"), QStringLiteral("TfrxLineView"),   QStringLiteral("TfrxShapeView"),
        QStringLiteral("TfrxBarCodeView"), QStringLiteral("TfrxCheckBoxView"), QStringLiteral("TfrxDMPSysMemoView"),
        QStringLiteral("TfrxDMPLineView"), QStringLiteral("TfrxDMPShapeView"), QStringLiteral("TfrxGradientView"),
        QStringLiteral("TfrxBarcode2DView"),
    };
    return known.contains(className);
}

bool isDialogControl(const QString &className)
{
    return className.endsWith(u"Control") || className == u"TfrxDBLookupComboBox";
}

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
    double w = 210, h = 297;
    switch (page.integer(u"PaperSize", 9)) {
    case 8: w = 297, h = 420; break;   // A3
    case 11: w = 148, h = 210; break;  // A5
    case 1: w = 215.9, h = 279.4; break; // Letter
    default: break;
    }
    if (page.text(u"Orientation") == u"poLandscape")
        std::swap(w, h);
    w = page.number(u"PaperWidth", w);
    h = page.number(u"PaperHeight", h);
    g.width = w * kPixelsPerMm;
    g.height = h * kPixelsPerMm;
    g.left = page.number(u"LeftMargin", 10) * kPixelsPerMm;
    g.top = page.number(u"TopMargin", 10) * kPixelsPerMm;
    g.right = page.number(u"RightMargin", 10) * kPixelsPerMm;
    g.bottom = page.number(u"BottomMargin", 10) * kPixelsPerMm;
    if (page.className() == u"TfrxDialogPage") {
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
    if (!memo.has(u"Text") && memo.has(u"Memo.Text"))
        return QStringLiteral("Memo.Text");
    return QStringLiteral("Text");
}

engine::TemplateFont effectiveFont(const TemplateObject &object)
{
    QList<const TemplateObject *> chain;
    for (const TemplateObject *o = &object; o; o = o->parent()) {
        chain.prepend(o);
        if (isPage(o->className()))
            break;
    }
    engine::TemplateFont font;
    for (const TemplateObject *o : chain) {
        if (isPage(o->className()) || !o->boolean(u"ParentFont", true))
            font = o->font(font);
    }
    return font;
}

namespace {

void collectNames(const TemplateObject &o, QSet<QString> &names)
{
    const QString name = o.name();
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
    for (int n = 1;; ++n) {
        const QString candidate = prefix + QString::number(n);
        if (!names.contains(candidate.toLower()))
            return candidate;
    }
}

QString namePrefix(const QString &className)
{
    QString prefix = className;
    if (prefix.startsWith(u"Tfrx"))
        prefix = prefix.mid(4);
    if (prefix.endsWith(u"View"))
        prefix.chop(4);
    return prefix.isEmpty() ? QStringLiteral("Object") : prefix;
}

QString classCaption(const QString &className)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("TfrxReportTitle"), QStringLiteral("Report title")},
        {QStringLiteral("TfrxReportSummary"), QStringLiteral("Report summary")},
        {QStringLiteral("TfrxPageHeader"), QStringLiteral("Page header")},
        {QStringLiteral("TfrxPageFooter"), QStringLiteral("Page footer")},
        {QStringLiteral("TfrxHeader"), QStringLiteral("Header")},
        {QStringLiteral("TfrxFooter"), QStringLiteral("Footer")},
        {QStringLiteral("TfrxMasterData"), QStringLiteral("Master data")},
        {QStringLiteral("TfrxDetailData"), QStringLiteral("Detail data")},
        {QStringLiteral("TfrxSubdetailData"), QStringLiteral("Subdetail data")},
        {QStringLiteral("TfrxGroupHeader"), QStringLiteral("Group header")},
        {QStringLiteral("TfrxGroupFooter"), QStringLiteral("Group footer")},
        {QStringLiteral("TfrxColumnHeader"), QStringLiteral("Column header")},
        {QStringLiteral("TfrxColumnFooter"), QStringLiteral("Column footer")},
        {QStringLiteral("TfrxChild"), QStringLiteral("Child")},
        {QStringLiteral("TfrxOverlay"), QStringLiteral("Overlay")},
        {QStringLiteral("TfrxMemoView"), QStringLiteral("Memo")},
        {QStringLiteral("TfrxPictureView"), QStringLiteral("Picture")},
        {QStringLiteral("TfrxLineView"), QStringLiteral("Line")},
        {QStringLiteral("TfrxShapeView"), QStringLiteral("Shape")},
        {QStringLiteral("TfrxBarCodeView"), QStringLiteral("Barcode")},
        {QStringLiteral("TfrxCheckBoxView"), QStringLiteral("Check box")},
    };
    return captions.value(className, namePrefix(className));
}

QByteArray removeElement(const QByteArray &utf8, const ObjectPath &path)
{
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
            if (!childCounts.isEmpty())
                current.append(childCounts.back()++);
            childCounts.append(0);
            // The reader may have taken the "<" already with the text before it.
            if (start < 0 && current == path)
                start = text.lastIndexOf(u'<', std::min<qint64>(before, text.size() - 1));
        } else if (token == QXmlStreamReader::EndElement) {
            if (start >= 0 && current == path) {
                qint64 end = reader.characterOffset();
                // Take the element's own line with it when nothing else stands on it.
                qint64 lineStart = start;
                while (lineStart > 0 && (text[lineStart - 1] == u' ' || text[lineStart - 1] == u'\t'))
                    --lineStart;
                qint64 lineEnd = end;
                while (lineEnd < text.size() && (text[lineEnd] == u' ' || text[lineEnd] == u'\t'))
                    ++lineEnd;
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
            childCounts.removeLast();
            if (!current.isEmpty())
                current.removeLast();
        }
    }
    return {};
}

} // namespace kovra::ui::designer
