#include "DesignView.h"

#include "LayoutRun.h"

namespace kovra::engine {

const DesignObject *DesignView::find(const TemplateObject *source) const
{
    for (const DesignObject &o : objects) {
        if (o.source == source)
            return &o;
    }
    return nullptr;
}

std::unique_ptr<DesignView> buildDesignView(const Template &report, const TemplateObject &page)
{
    auto view = std::make_unique<DesignView>();
    layout::CReport compiled;
    layout::compileReport(report, {}, compiled);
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
    for (auto &band : cpage->bands) {
        for (layout::CObject &o : band->objects) {
            layout::BandInstance inst = run.designObject(o);
            DesignObject d;
            d.source = o.source;
            d.page.items = std::move(inst.items);
            d.page.polygons = std::move(inst.polygons);
            view->objects.push_back(std::move(d));
        }
    }
    return view;
}

} // namespace kovra::engine
