// Rich-text objects: the RTF stored in an object's PropData read into a document, laid out
// at the object's width with the fonts that print it, and turned into display items (text
// runs with their styles, fills, rules and pictures) that every renderer draws alike.
#pragma once

#include "DisplayList.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <memory>
#include <vector>

class QTextDocument;

namespace kovra::engine {

// One named block of a PropData hex text (a length-prefixed name, a type byte, a 4-byte
// little-endian length, the bytes); empty when the block is missing or cut short.
QByteArray propDataBlock(const QString &hex, QByteArrayView name);

// Reads an object's PropData into a document: the RTF of its RichEdit block. Null when
// there is none; what the reader left out goes to `warnings`.
std::shared_ptr<const QTextDocument> readRichText(const QString &propDataHex, QStringList *warnings);

// Every character of a document, one for each cursor position (paragraph and table marks
// included), so that an index in the text is a position in the document.
QString documentCharacters(const QTextDocument &doc);

// A document laid out at a width.
struct RichLayout {
    std::shared_ptr<QTextDocument> document;
    double width = 0;
    double height = 0; // of the content, pixels
};

// Gives every run of `doc` the installed fonts that print it (the fonts the RTF names
// stand in for as a memo's do) and lays it out `width` pixels wide. Takes the document.
RichLayout layoutRichText(std::shared_ptr<QTextDocument> doc, double width);

// Items of a laid-out document with its top-left corner at `origin`, in page or band
// coordinates; text is clipped to `clip` (null: not clipped) and items that start below
// its bottom are left out.
struct RichItem {
    DisplayItem item;
    QPolygonF polygon; // of Polygon items
};
std::vector<RichItem> richTextItems(const RichLayout &layout, QPointF origin, const QRectF &clip, StyleTable &styles);

} // namespace kovra::engine
