// The progress window: the page being prepared, printed or exported, and a button that
// cancels the work. Modal while it is shown; the work itself runs on a worker.
#pragma once

#include "ReportWindow.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TfrxProgress : public QDialog, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxProgress")
public:
    explicit TfrxProgress(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    // `total` 0: a busy bar without an end.
    void setProgress(const QString &message, int done, int total);
    QString message() const;
    bool cancelling() const { return m_cancelling; }
    // The work is over: the window may close now.
    void finish();

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void requestCancel();

    QLabel *m_message;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    bool m_cancelling = false;
    bool m_finished = false;
};
