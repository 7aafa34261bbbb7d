#include "ReportJob.h"

namespace kovra {

QString ReportModeName(ReportMode mode)
{
    switch (mode) {
    case ReportMode::Print:
        return QStringLiteral("print");
    case ReportMode::Preview:
        return QStringLiteral("preview");
    case ReportMode::Design:
        return QStringLiteral("design");
    }
    return QString();
}

} // namespace kovra
