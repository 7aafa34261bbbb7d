// The strip of download panels under the browser: one panel per download, laid out left
// to right and wrapped into further rows; no height while it shows nothing.
#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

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

// One download's panel (300 × 55): the file label, the progress bar and "X" while the
// download runs; the open, show-in-folder and delete buttons once it has completed.
class DownloadPanel : public QWidget {
    Q_OBJECT
public:
    DownloadPanel(quint32 id, const QString &fileName, QWidget *parent);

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
    quint32 m_id;
    QLabel *m_label;
    QPushButton *m_open;
    QPushButton *m_folder;
    QPushButton *m_delete;
    QPushButton *m_close;
    QProgressBar *m_progress;
};

class DownloadStrip : public QWidget {
    Q_OBJECT
public:
    explicit DownloadStrip(QWidget *parent = nullptr);
    DownloadPanel *addPanel(quint32 id, const QString &fileName);
    QList<DownloadPanel *> panels() const;
};

} // namespace kovra
