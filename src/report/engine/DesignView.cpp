/*
 * Builds a designer's picture of one page. It compiles the whole report, finds the compiled page
 * whose source is the given page, and asks a layout run for each band object's drawing as the
 * template places it. Each object's polygons and items are shifted from band coordinates onto page
 * pixels and stored in band order. An index from template object to entry backs find().
 */
#include "DesignView.h"

#include "LayoutRun.h"

namespace kovra::engine {

const DesignObject *DesignView::find(const TemplateObject *source) const
{
    const auto it = m_index.constFind(source);
    return it == m_index.constEnd() ? nullptr : &objects[it.value()];
}

std::unique_ptr<DesignView> buildDesignView(const Template &report, const TemplateObject &page)
{
    auto view = std::make_unique<DesignView>();
    layout::CReport compiled;
    layout::compileReport(report, {}, compiled);
    // The diagnostics are copied before the page is looked for, so a view returned for an unknown
    // page still carries them, with no objects.
    view->report.diagnostics = compiled.diagnostics;
    layout::CPage *cpage = nullptr;
    for (auto &p : compiled.pages) {
        if (p->source == &page)
            cpage = p.get();
    }
    if (!cpage)
        return view;
    static const PrepareOptions options;
    layout::Run run(compiled, view->report, options, nullptr, true, 1, 1, 0, QDateTime());
    const double left = cpage->leftMargin * kPixelsPerMm;
    const double top = cpage->topMargin * kPixelsPerMm;
    for (auto &band : cpage->bands) {
        // Placed as a printed band is placed, so that the items land on the same pixels.
        const bool onPage = band->kind == layout::BandKind::PageObjects;
        // Page-object bands start at the margins themselves; every other band is offset from the
        // margins by its own left and top.
        const QPointF at(onPage ? left : left + band->left, onPage ? top : top + band->top);
        for (layout::CObject &o : band->objects) {
            const layout::BandInstance inst = run.designObject(o);
            DesignObject d;
            d.source = o.source;
            for (const QPolygonF &polygon : inst.polygons)
                d.page.polygons.push_back(polygon.translated(at));
            for (DisplayItem item : inst.items) {
                // A rotated item is drawn about its pivot, so only the pivot moves; an unrotated
                // item moves its rect, and its clip too when it has one.
                if (item.angle != 0)
                    item.pivot += at;
                else
                    item.rect.translate(at);
                if (!item.clip.isEmpty() && item.angle == 0)
                    item.clip.translate(at);
                d.page.items.push_back(std::move(item));
            }
            // The stored value is the position the object is about to take in `objects`; a source
            // seen twice maps to the later entry.
            view->m_index.insert(d.source, view->objects.size());
            view->objects.push_back(std::move(d));
        }
    }
    return view;
}

} // namespace kovra::engine
