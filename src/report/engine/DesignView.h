// The design view of a report page: each object drawn as it prints, at the place the
// template gives it, so the designer shows what the preview and the printer will show.
// Memos show their text as written ([expressions] are not evaluated), pictures their
// embedded picture, lines, shapes, barcodes and check boxes are drawn by the layout's own
// routines; bands do not stretch and no script runs.
#pragma once

#include "DisplayList.h"
#include "Template.h"

#include <QHash>

#include <memory>
#include <vector>

namespace kovra::engine {

struct DesignObject {
    const TemplateObject *source = nullptr;
    // The object's items (drawn with PageRenderer and `DesignView::report.styles`) on the
    // page: its band lies at the margins moved by the band's Left and Top, an object outside
    // the bands is placed from the margins.
    PreparedPage page;
};

struct DesignView {
    PreparedReport report; // the styles, pens and images the items name; no pages
    std::vector<DesignObject> objects; // in drawing order: bands as the page holds them
    const DesignObject *find(const TemplateObject *source) const;

private:
    friend std::unique_ptr<DesignView> buildDesignView(const Template &, const TemplateObject &);
    QHash<const TemplateObject *, size_t> m_index;
};

// The design view of `page`, a report page of `report`; empty when it is none.
std::unique_ptr<DesignView> buildDesignView(const Template &report, const TemplateObject &page);

} // namespace kovra::engine
