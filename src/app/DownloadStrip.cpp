/*
 * Lays out, labels and limits the download panels. FlowLayout places the visible items in rows,
 * wrapping at the right edge. The two free functions turn a path and byte counts into label and
 * state text. A DownloadPanel keeps its state, byte counts and interface locale, and rebuilds its
 * state line from them whenever one changes. DownloadStrip owns a FlowLayout, adds each new panel
 * at its end and deletes the oldest panels beyond kMaxDownloadPanels.
 */
#include "DownloadStrip.h"

#include "Multilanguage.h"
#include "Paths.h"
#include "UiText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

namespace kovra {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns only its item wrappers, not the widgets in them. takeAt(0) returns nullptr
    // once the list is empty, which ends the loop.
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
    // QList::value gives nullptr for an index out of range, which is what QLayout expects when it
    // walks the items.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // No expanding direction: each item keeps its size hint.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Runs the same placement as setGeometry without moving anything, and returns the total height
    // for that width.
    return doLayout(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item, since any item may end up on a line of its own. With no visible
    // item the QSize stays invalid and (0, 0) is returned.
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
        // An item wraps only if it is not first on its line and its right edge would pass the
        // rect's. QRect::right() is one less than x + width. Example at width 620, spacing 2,
        // panels 300 wide: the second panel spans 302–602 and fits; the third, at 604, wraps to y
        // = 72.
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
    // Height from the rect's top to the bottom of the last row; 0 when every item is hidden.
    return any ? y + lineHeight - rect.y() : 0;
}

QString DownloadLabelText(const QFontMetrics &metrics, const QString &path, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Without a slash there is no folder to shorten, so the path comes back whole even if it is
    // too wide.
    if (slash < 0)
        return path;
    const QString name = path.mid(slash + 1);
    const QString folder = path.left(slash + 1);
    const int room = width - metrics.horizontalAdvance(name);
    // Less than an ellipsis and a separator's room: the folder says nothing any more.
    if (room < metrics.horizontalAdvance(QStringLiteral("\u2026/")) * 2)
        return name;
    // elidedText may leave only an ellipsis, or nothing, when the room is tight; the name alone is
    // returned then.
    QString elided = metrics.elidedText(folder, Qt::ElideMiddle, room);
    if (elided.isEmpty() || elided == QStringLiteral("\u2026"))
        return name;
    return elided + name;
}

QString DownloadSizeText(qint64 received, qint64 total, bool finished, const QLocale &locale)
{
    // Unit symbols rather than words: they read the same in every interface language.
    auto size = [&locale](qint64 bytes) {
        // A negative count, such as the unknown total of -1, shows as 0 B.
        bytes = std::max<qint64>(bytes, 0);
        if (bytes < 1024)
            return locale.toString(bytes) + QStringLiteral(" B");
        static const char *const units[] = {"KB", "MB", "GB", "TB"};
        double value = double(bytes) / 1024.0;
        int unit = 0;
        // Divides until the value is below 1024, stopping at TB. For example, 1536 gives 1.5 KB,
        // and 5,000,000 gives 4882.8 and then 4.8 MB.
        while (value >= 1024.0 && unit < 3) {
            value /= 1024.0;
            ++unit;
        }
        return locale.toString(value, 'f', 1) + u' ' + QLatin1String(units[unit]);
    };
    if (finished || total <= 0)
        return size(received);
    return size(received) + QStringLiteral(" / ") + size(total);
}

DownloadPanel::DownloadPanel(quint32 id, const QString &fileName, QWidget *parent) : QWidget(parent), m_id(id)
{
    setObjectName(QStringLiteral("PanelDownload"));
    // The children below are placed at fixed positions inside this 300 × 70 area.
    setFixedSize(300, 70);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PanelDownload{border:1px solid #c8c8c8;}"));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("labelFileName"));
    m_label->setGeometry(7, 6, 260, m_label->sizeHint().height());
    // Shortened once, for the label's 260 pixels; the tooltip keeps the full path.
    m_label->setText(DownloadLabelText(QFontMetrics(m_label->font()), fileName, 260));
    m_label->setToolTip(fileName);

    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("labelState"));
    m_state->setGeometry(7, 24, 260, m_state->sizeHint().height());
    // The state line is drawn in the palette's disabled text colour.
    QPalette palette = m_state->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    m_state->setPalette(palette);

    auto button = [this](const char *name, const QRect &geometry) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        b->setFlat(true);
        return b;
    };
    m_open = button("btnOpenFile", QRect(5, 44, 96, 22));
    m_folder = button("btnOpenFolder", QRect(102, 44, 96, 22));
    m_delete = button("btnDeleteFile", QRect(198, 44, 96, 22));
    // The three action buttons share the progress bar's row and stay hidden until showCompleted
    // swaps them in.
    m_open->hide();
    m_folder->hide();
    m_delete->hide();
    m_close = button("btnCloseDown", QRect(272, 4, 23, 22));
    m_close->setText(QStringLiteral("X"));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setGeometry(5, 46, 290, 17);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    // Called last because it sets the button captions and the state line, which need all the
    // widgets and m_locale.
    retranslate();
}

void DownloadPanel::retranslate()
{
    // The locale is set before updateStateText, so the digits of the sizes follow the interface
    // language.
    m_locale = QLocale(BrowserLanguageFor(GetDefaultLang()).locale);
    m_open->setText(GetString(QStringLiteral("openfile")));
    m_folder->setText(GetString(QStringLiteral("openfolder")));
    m_delete->setText(GetString(QStringLiteral("deletefile")));
    updateStateText();
}

void DownloadPanel::setPercent(int percent)
{
    // Values outside 0–100, such as -1 for an unknown total, leave the bar where it was.
    if (percent >= 0 && percent <= 100)
        m_progress->setValue(percent);
}

void DownloadPanel::setBytes(qint64 received, qint64 total)
{
    m_received = received;
    m_total = total;
    updateStateText();
}

void DownloadPanel::setState(DownloadState state)
{
    m_stateValue = state;
    updateStateText();
}

void DownloadPanel::updateStateText()
{
    QString state;
    switch (m_stateValue) {
    case DownloadState::InProgress:
        state = ui::uiText("downloading", QStringLiteral("Downloading"));
        break;
    case DownloadState::Completed:
        state = ui::uiText("downloaded", QStringLiteral("Completed"));
        break;
    case DownloadState::Cancelled:
        state = ui::uiText("downloadcancelled", QStringLiteral("Cancelled"));
        break;
    case DownloadState::Failed:
        state = ui::uiText("downloadfailed", QStringLiteral("Failed"));
        break;
    }
    // Only Completed shows the received size alone; cancelled and failed downloads still show
    // received / total.
    const bool finished = m_stateValue == DownloadState::Completed;
    m_state->setText(state + QStringLiteral(" \u00b7 ") + DownloadSizeText(m_received, m_total, finished, m_locale));
}

void DownloadPanel::showCompleted()
{
    m_open->show();
    m_folder->show();
    m_delete->show();
    m_progress->hide();
    setState(DownloadState::Completed);
}

DownloadStrip::DownloadStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DownloadPanelContainer"));
    // Parented to this widget, the FlowLayout becomes its layout. With the height-for-width policy
    // the strip's height follows its width, and it has none while no panel is visible.
    new FlowLayout(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

DownloadPanel *DownloadStrip::addPanel(quint32 id, const QString &fileName, QList<quint32> *dropped)
{
    auto *panel = new DownloadPanel(id, fileName, this);
    layout()->addWidget(panel);
    panel->show();
    // Children come in the order they were added, so the first entries are the oldest. Closed
    // panels are only hidden, so they still count toward the limit.
    QList<DownloadPanel *> all = panels();
    for (qsizetype i = 0; i + kMaxDownloadPanels < all.size(); ++i) {
        if (dropped)
            dropped->append(all[i]->downloadId());
        layout()->removeWidget(all[i]);
        // Deleting a panel deletes its buttons with it; the caller learns the dropped ids through
        // `dropped`.
        delete all[i];
    }
    return panel;
}

QList<DownloadPanel *> DownloadStrip::panels() const
{
    return findChildren<DownloadPanel *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace kovra
