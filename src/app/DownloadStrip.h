// The strip of download panels under the browser: one panel per download, laid out left
// to right and wrapped into further rows; no height while it shows nothing.
#pragma once

#include <QLayout>
#include <QList>
#include <QLocale>
#include <QWidget>

class QFontMetrics;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kovra {

// Lays its items out in rows like words in a line of text.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent, int spacing = 2);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool testOnly) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

// The text of a download's file label for a label `width` pixels wide: the file name
// always in full, the folder before it cut in its middle to what room is left ("/home/…
// /Documents/report.xlsx"); the name alone when no room is left for the folder.
QString DownloadLabelText(const QFontMetrics &metrics, const QString &path, int width);

enum class DownloadState { InProgress, Completed, Cancelled, Failed };

// "12.3 KB" for a finished size; "4.1 KB / 12.3 KB" while running with a known total;
// the received size alone when the total is unknown. Units and digits of `locale`.
QString DownloadSizeText(qint64 received, qint64 total, bool finished, const QLocale &locale);

// One download's panel (300 × 70): the file label, its state and size, the progress bar and
// "X" while the download runs; the open, show-in-folder and delete buttons once it has
// completed.
class DownloadPanel : public QWidget {
    Q_OBJECT
public:
    DownloadPanel(quint32 id, const QString &fileName, QWidget *parent);

    QLabel *stateLabel() const { return m_state; }
    DownloadState state() const { return m_stateValue; }
    void setBytes(qint64 received, qint64 total);
    void setState(DownloadState state);
    // Captions and state text again, in the language now in force.
    void retranslate();

    quint32 downloadId() const { return m_id; }
    QLabel *label() const { return m_label; }
    QPushButton *btnOpenFile() const { return m_open; }
    QPushButton *btnOpenFolder() const { return m_folder; }
    QPushButton *btnDeleteFile() const { return m_delete; }
    QPushButton *btnCloseDown() const { return m_close; }
    QProgressBar *progressBar() const { return m_progress; }

    void setPercent(int percent);
    void showCompleted();

private:
    void updateStateText();

    quint32 m_id;
    DownloadState m_stateValue = DownloadState::InProgress;
    qint64 m_received = 0;
    qint64 m_total = -1;
    QLocale m_locale; // of the interface language
    QLabel *m_label;
    QLabel *m_state;
    QPushButton *m_open;
    QPushButton *m_folder;
    QPushButton *m_delete;
    QPushButton *m_close;
    QProgressBar *m_progress;
};

// The strip keeps the panels of the last downloads: when a new one would make more than
// this many, the oldest panel goes.
constexpr int kMaxDownloadPanels = 10;

class DownloadStrip : public QWidget {
    Q_OBJECT
public:
    explicit DownloadStrip(QWidget *parent = nullptr);
    // The new panel; the oldest panels beyond kMaxDownloadPanels are deleted (their ids
    // in `dropped`).
    DownloadPanel *addPanel(quint32 id, const QString &fileName, QList<quint32> *dropped = nullptr);
    QList<DownloadPanel *> panels() const;
};

} // namespace kovra
