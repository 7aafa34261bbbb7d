#include "EngineReportRunner.h"

namespace kovra {

// A build without the report windows runs no reports; the window tells the user so.
std::shared_ptr<ReportRunner> CreateEngineReportRunner()
{
    return nullptr;
}

} // namespace kovra
