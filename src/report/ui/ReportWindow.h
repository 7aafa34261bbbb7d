// The mark of the report engine's windows (preview, designer, print dialog, progress
// window and the dialogs they open). While one of them is the active window the client
// is busy with a report: the local service answers report requests with the busy reply
// and the main window keeps that window in front. The mark, not the class name, says so.
#pragma once

class QObject;

namespace kovra::ui {

// Carried as a second base beside QDialog or QMainWindow:
//   class TfrxPreviewForm : public QDialog, public kovra::ui::ReportWindow
class ReportWindow
{
public:
    virtual ~ReportWindow();

protected:
    ReportWindow() = default;
    ReportWindow(const ReportWindow &) = default;
    ReportWindow &operator=(const ReportWindow &) = default;
};

// Whether `window` is one of the report engine's windows; false for null.
bool IsReportWindow(const QObject *window);

} // namespace kovra::ui
