/*
 * Shows a modal wait window with a message, a progress bar and a Cancel button, driven from
 * outside through setProgress and finish. The Cancel button, Escape and closing the window all
 * lead to requestCancel, which acts once: it sets m_cancelling, disables the button, shows a
 * cancelling message and emits cancelRequested. After that, progress updates are ignored. The
 * window refuses to close until finish() has set m_finished, so whoever shows it must call
 * finish() once the work has stopped.
 */
#include "ProgressForm.h"

#include "UiText.h"
#include "TMultilanguage.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfrxProgress::TfrxProgress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frxProgress"));
    setWindowTitle(QStringLiteral("Please wait"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    m_message = new QLabel(QStringLiteral("Preparing the report..."), this);
    m_message->setObjectName(QStringLiteral("MessageL"));
    m_message->setMinimumWidth(320);
    layout->addWidget(m_message);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 0 draws a busy bar with no end until setProgress gives a total.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("CancelB"));
    connect(m_cancel, &QPushButton::clicked, this, &TfrxProgress::requestCancel);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    kovra::attachTranslator(this, false);
}

void TfrxProgress::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TfrxProgress::setProgress(const QString &message, int done, int total)
{
    // Once cancelling, worker reports would overwrite the cancelling message, so they are dropped.
    if (m_cancelling)
        return;
    m_message->setText(message);
    if (total > 0) {
        m_bar->setRange(0, total);
        // Clamped so an overshoot still shows a full bar: done 12 of total 10 sets 10, since
        // QProgressBar ignores values outside its range.
        m_bar->setValue(std::min(done, total));
    } else {
        m_bar->setRange(0, 0);
    }
}

QString TfrxProgress::message() const
{
    return m_message->text();
}

void TfrxProgress::finish()
{
    // Must be set before close(), or closeEvent would treat the close as a cancel and ignore it.
    m_finished = true;
    close();
}

void TfrxProgress::requestCancel()
{
    // A second Cancel click, Escape or close while cancelling emits nothing more.
    if (m_cancelling)
        return;
    m_cancelling = true;
    m_cancel->setEnabled(false);
    m_message->setText(kovra::ui::uiText("frxCancelling", QStringLiteral("Cancelling...")));
    emit cancelRequested();
}

void TfrxProgress::closeEvent(QCloseEvent *event)
{
    // Closing the window cancels the work; the window goes once the work has stopped.
    if (!m_finished) {
        requestCancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrxProgress::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject the dialog on Escape; while the work runs, Escape cancels instead and
    // the window stays.
    if (event->key() == Qt::Key_Escape && !m_finished) {
        requestCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}
