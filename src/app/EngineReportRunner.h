// The report runner of the client: the report engine with its windows.
#pragma once

#include "ReportRunner.h"

#include <memory>

namespace kovra {

// The engine's runner.
std::shared_ptr<ReportRunner> CreateEngineReportRunner();

} // namespace kovra
