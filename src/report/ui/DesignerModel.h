// What the designer knows about a template's objects: which are pages, bands and report
// objects, where they lie on the page, their names, and structural edits done on the
// template text (removing an element keeps every other byte of the text).
#pragma once

#include "Template.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace kovra::ui::designer {

using engine::Template;
using engine::TemplateObject;

inline constexpr double kPixelsPerMm = 96.0 / 25.4;

// The place of an object in the tree: the child indexes from the root down.
using ObjectPath = QList<int>;
ObjectPath pathOf(const TemplateObject *object);
TemplateObject *objectAt(Template &report, const ObjectPath &path);

bool isPage(const QString &className);       // report and dialog pages
bool isReportPage(const QString &className);
bool isBand(const QString &className);
bool isDataBand(const QString &className);
// Report objects the report engine draws (memo, picture, line, shape, barcode, check box);
// the designer shows the others as placeholders.
bool isKnownObject(const QString &className);
// Controls of a dialog page (TfrxButtonControl, TfrxLabelControl, ...).
bool isDialogControl(const QString &className);
// Whether an object on a page or band has a place on it (Left, Top, Width or Height).
bool hasGeometry(const TemplateObject &object);

// Every band kind a page may hold, in the order the insert menu offers them.
const QStringList &bandClasses();

// The pages of a report in file order.
QList<TemplateObject *> pagesOf(Template &report);

// Paper and margins of a report page in pixels at 96 per inch.
struct PageGeometry {
    double width = 210 * kPixelsPerMm;
    double height = 297 * kPixelsPerMm;
    double left = 10 * kPixelsPerMm, top = 10 * kPixelsPerMm;
    double right = 10 * kPixelsPerMm, bottom = 10 * kPixelsPerMm;
    double printableWidth() const { return width - left - right; }
};
PageGeometry pageGeometry(const TemplateObject &page);

// An object's rectangle on its page (pixels from the paper's top-left corner): bands from
// the margins, objects in bands from their band, objects on the page from the margins.
QRectF pageRect(const TemplateObject &object);
// The band an object lies on (the object itself for a band), or nullptr.
const TemplateObject *bandOf(const TemplateObject *object);
// The page an object lies on, or nullptr.
TemplateObject *pageOf(TemplateObject *object);

// The text of a memo: Text, or Memo.Text of older files; the property that holds it.
QString memoTextProperty(const TemplateObject &memo);
// The font a memo prints with: its own when ParentFont is False, else its band's or page's.
engine::TemplateFont effectiveFont(const TemplateObject &object);

// The smallest "<prefix>N" (N from 1) that no object of the report is named.
QString uniqueName(Template &report, const QString &prefix);
// The name prefix of new objects of a class: TfrxMemoView gives "Memo".
QString namePrefix(const QString &className);
// A readable kind: "Master data" for TfrxMasterData, "Memo" for TfrxMemoView.
QString classCaption(const QString &className);

// The template text without the element at `path` (and the line it stood on when it had
// one to itself). Every other character stays as it was. Empty when there is no such
// element or the text does not read as XML.
QByteArray removeElement(const QByteArray &utf8, const ObjectPath &path);

} // namespace kovra::ui::designer
