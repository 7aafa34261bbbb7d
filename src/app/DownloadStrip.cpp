#include "DownloadStrip.h"

#include "Multilanguage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kovra {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    return size.isValid() ? size : QSize(0, 0);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    bool any = false;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) // hidden panels take no room
            continue;
        const QSize size = item->sizeHint();
        if (x > rect.x() && x + size.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_spacing;
        lineHeight = std::max(lineHeight, size.height());
        any = true;
    }
    return any ? y + lineHeight - rect.y() : 0;
}

DownloadPanel::DownloadPanel(quint32 id, const QString &fileName, QWidget *parent) : QWidget(parent), m_id(id)
{
    setObjectName(QStringLiteral("PanelDownload"));
    setFixedSize(300, 55);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PanelDownload{border:1px solid #c8c8c8;}"));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("labelFileName"));
    m_label->setGeometry(7, 11, 260, m_label->sizeHint().height());
    m_label->setText(QFontMetrics(m_label->font()).elidedText(fileName, Qt::ElideRight, 260));
    m_label->setToolTip(fileName);

    auto button = [this](const char *name, const QString &caption, const QRect &geometry) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        b->setFlat(true);
        return b;
    };
    m_open = button("btnOpenFile", GetString(QStringLiteral("openfile")), QRect(5, 28, 96, 22));
    m_folder = button("btnOpenFolder", GetString(QStringLiteral("openfolder")), QRect(102, 28, 96, 22));
    m_delete = button("btnDeleteFile", GetString(QStringLiteral("deletefile")), QRect(198, 28, 96, 22));
    m_open->hide();
    m_folder->hide();
    m_delete->hide();
    m_close = button("btnCloseDown", QStringLiteral("X"), QRect(272, 6, 23, 22));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setGeometry(5, 30, 290, 17);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
}

void DownloadPanel::setPercent(int percent)
{
    if (percent >= 0 && percent <= 100)
        m_progress->setValue(percent);
}

void DownloadPanel::showCompleted()
{
    m_open->show();
    m_folder->show();
    m_delete->show();
    m_progress->hide();
}

DownloadStrip::DownloadStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DownloadPanelContainer"));
    new FlowLayout(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

DownloadPanel *DownloadStrip::addPanel(quint32 id, const QString &fileName)
{
    auto *panel = new DownloadPanel(id, fileName, this);
    layout()->addWidget(panel);
    panel->show();
    return panel;
}

QList<DownloadPanel *> DownloadStrip::panels() const
{
    return findChildren<DownloadPanel *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace kovra
