/*
 * Gives the mark its out-of-line destructor and detects it by dynamic cast.
 */
#include "ReportWindow.h"

#include <QObject>

namespace kovra::ui {

ReportWindow::~ReportWindow() = default;

bool IsReportWindow(const QObject *window)
{
    return dynamic_cast<const ReportWindow *>(window) != nullptr;
}

} // namespace kovra::ui
