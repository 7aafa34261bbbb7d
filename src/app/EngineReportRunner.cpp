/*
 * Adapts the report windows to ReportRunner: work and show pass each job straight to
 * ui::workReportJob and ui::showReportJob.
 */
#include "EngineReportRunner.h"

#include "ReportWindows.h"

namespace kovra {

namespace {

class EngineReportRunner final : public ReportRunner {
public:
    QString work(ReportJob &job) override { return ui::workReportJob(job); }
    QString show(ReportJob &job, QWidget *parent) override { return ui::showReportJob(job, parent); }
};

} // namespace

std::shared_ptr<ReportRunner> CreateEngineReportRunner()
{
    return std::make_shared<EngineReportRunner>();
}

} // namespace kovra
