/*
 * Builds the preview's find-text and page-settings dialogs in code, gives each widget an object
 * name, and ends each constructor with attachTranslator. The page-settings form is filled from a
 * PageSettings before its handlers are connected. After that, choosing a paper, turning the
 * orientation and typing a size keep the paper combo and the size fields consistent with each
 * other. The m_updating flag stops one handler's own value changes from setting off another.
 * settings() reads the current state back, with the combo's position deciding the paper number.
 */
#include "DialogForms.h"

#include "TMultilanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Returns a layout that the caller adds to its own layout. The OK button is the dialog's default,
// so Enter accepts the dialog, and Cancel rejects it.
QHBoxLayout *okCancel(QDialog *dialog, const QString &okText)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(okText, dialog);
    ok->setObjectName(QStringLiteral("OkB"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("CancelB"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    return buttons;
}

// The range runs from 0 to max, with one decimal place. Callers that need a larger lower bound
// raise the minimum afterwards, as the paper sizes do.
QDoubleSpinBox *millimetres(QWidget *parent, const QString &name, double max)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setObjectName(name);
    spin->setDecimals(1);
    spin->setRange(0, max);
    spin->setSuffix(QStringLiteral(" mm"));
    return spin;
}

} // namespace

TfrxSearchDialog::TfrxSearchDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Find text"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Text to find:"), this);
    label->setObjectName(QStringLiteral("TextL"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("TextE"));
    m_text->setMinimumWidth(280);
    label->setBuddy(m_text);
    layout->addWidget(label);
    layout->addWidget(m_text);
    m_top = new QCheckBox(QStringLiteral("Search from the first page"), this);
    m_top->setObjectName(QStringLiteral("TopCB"));
    m_case = new QCheckBox(QStringLiteral("Match case"), this);
    m_case->setObjectName(QStringLiteral("CaseCB"));
    layout->addWidget(m_top);
    layout->addWidget(m_case);
    layout->addLayout(okCancel(this, QStringLiteral("Find")));
    kovra::attachTranslator(this, false);
}

QString TfrxSearchDialog::text() const
{
    return m_text->text();
}

void TfrxSearchDialog::setText(const QString &text)
{
    m_text->setText(text);
    // The previous search text is selected, so typing replaces it.
    m_text->selectAll();
}

bool TfrxSearchDialog::matchCase() const
{
    return m_case->isChecked();
}

bool TfrxSearchDialog::fromFirstPage() const
{
    return m_top->isChecked();
}

TfrxPageSettingsForm::TfrxPageSettingsForm(const kovra::ui::PageSettings &s, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Page settings"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    auto *paperBox = new QGroupBox(QStringLiteral("Paper"), this);
    paperBox->setObjectName(QStringLiteral("PaperGB"));
    auto *paperForm = new QFormLayout(paperBox);
    m_paper = new QComboBox(paperBox);
    m_paper->setObjectName(QStringLiteral("SizeCB"));
    // By position: the standard sheets, then the custom size.
    for (const kovra::engine::schema::Paper *k : kovra::ui::offeredPapers())
        m_paper->addItem(k->name.toString());
    // The Custom entry sits at index offeredPapers().size(). settings() maps that index to
    // kCustomPaperSize.
    m_paper->addItem(QStringLiteral("Custom"));
    m_width = millimetres(paperBox, QStringLiteral("WidthE"), 5000);
    m_height = millimetres(paperBox, QStringLiteral("HeightE"), 5000);
    // A sheet is at least 10 mm on each side, while a margin may be 0.
    m_width->setMinimum(10);
    m_height->setMinimum(10);
    auto *sizeLabel = new QLabel(QStringLiteral("Size:"), paperBox);
    sizeLabel->setObjectName(QStringLiteral("SizeL"));
    auto *widthLabel = new QLabel(QStringLiteral("Width:"), paperBox);
    widthLabel->setObjectName(QStringLiteral("WidthL"));
    auto *heightLabel = new QLabel(QStringLiteral("Height:"), paperBox);
    heightLabel->setObjectName(QStringLiteral("HeightL"));
    paperForm->addRow(sizeLabel, m_paper);
    paperForm->addRow(widthLabel, m_width);
    paperForm->addRow(heightLabel, m_height);
    layout->addWidget(paperBox);

    auto *orientationBox = new QGroupBox(QStringLiteral("Orientation"), this);
    orientationBox->setObjectName(QStringLiteral("OrientationGB"));
    auto *orientationLayout = new QHBoxLayout(orientationBox);
    m_portrait = new QRadioButton(QStringLiteral("Portrait"), orientationBox);
    m_portrait->setObjectName(QStringLiteral("PortraitRB"));
    m_landscape = new QRadioButton(QStringLiteral("Landscape"), orientationBox);
    m_landscape->setObjectName(QStringLiteral("LandscapeRB"));
    orientationLayout->addWidget(m_portrait);
    orientationLayout->addWidget(m_landscape);
    layout->addWidget(orientationBox);

    auto *marginBox = new QGroupBox(QStringLiteral("Margins"), this);
    marginBox->setObjectName(QStringLiteral("MarginsGB"));
    auto *grid = new QGridLayout(marginBox);
    m_left = millimetres(marginBox, QStringLiteral("LeftE"), 500);
    m_top = millimetres(marginBox, QStringLiteral("TopE"), 500);
    m_right = millimetres(marginBox, QStringLiteral("RightE"), 500);
    m_bottom = millimetres(marginBox, QStringLiteral("BottomE"), 500);
    const std::pair<const char16_t *, const char16_t *> labels[] = {
        {u"LeftL", u"Left:"}, {u"TopL", u"Top:"}, {u"RightL", u"Right:"}, {u"BottomL", u"Bottom:"}};
    QDoubleSpinBox *spins[] = {m_left, m_top, m_right, m_bottom};
    for (int i = 0; i < 4; ++i) {
        auto *l = new QLabel(QString::fromUtf16(labels[i].second), marginBox);
        l->setObjectName(QString::fromUtf16(labels[i].first));
        // There are two margins per row. Left is at row 0, columns 0 and 1; Top at row 0, columns
        // 2 and 3; Right at row 1, columns 0 and 1; Bottom at row 1, columns 2 and 3.
        grid->addWidget(l, i / 2, (i % 2) * 2);
        grid->addWidget(spins[i], i / 2, (i % 2) * 2 + 1);
    }
    layout->addWidget(marginBox);
    layout->addLayout(okCancel(this, QStringLiteral("OK")));

    // The form is filled before any handler is connected, with m_updating raised as well.
    m_updating = true;
    const auto &papers = kovra::ui::offeredPapers();
    // The index defaults to Custom when no offered paper has the stored number. If several papers
    // match, the last one wins.
    int index = int(papers.size());
    for (size_t i = 0; i < papers.size(); ++i) {
        if (papers[i]->number == s.paperSize)
            index = int(i);
    }
    m_paper->setCurrentIndex(index);
    m_width->setValue(s.widthMm);
    m_height->setValue(s.heightMm);
    (s.landscape ? m_landscape : m_portrait)->setChecked(true);
    m_left->setValue(s.leftMm);
    m_top->setValue(s.topMm);
    m_right->setValue(s.rightMm);
    m_bottom->setValue(s.bottomMm);
    m_updating = false;
    // currentIndexChanged fires only when the index actually changes, so choosing the current
    // paper again does not reset a size that was edited.
    connect(m_paper, &QComboBox::currentIndexChanged, this, &TfrxPageSettingsForm::paperChosen);
    // Only Portrait is connected. In an exclusive group, Portrait's toggled signal fires whichever
    // of the two buttons the user picks.
    connect(m_portrait, &QRadioButton::toggled, this, &TfrxPageSettingsForm::orientationChosen);
    // Typing a size makes the paper a custom one.
    auto custom = [this] {
        if (!m_updating)
            m_paper->setCurrentIndex(m_paper->count() - 1);
    };
    connect(m_width, &QDoubleSpinBox::valueChanged, this, custom);
    connect(m_height, &QDoubleSpinBox::valueChanged, this, custom);
    kovra::attachTranslator(this, false);
}

void TfrxPageSettingsForm::paperChosen()
{
    if (m_updating)
        return;
    const int index = m_paper->currentIndex();
    const auto &papers = kovra::ui::offeredPapers();
    if (index >= 0 && index < int(papers.size())) {
        const kovra::engine::schema::Paper &k = *papers[size_t(index)];
        m_updating = true;
        const bool landscape = m_landscape->isChecked();
        // A landscape sheet takes the paper's sizes swapped. A paper listed as 210 by 297 mm
        // becomes 297 wide and 210 high.
        m_width->setValue(landscape ? k.heightMm : k.widthMm);
        m_height->setValue(landscape ? k.widthMm : k.heightMm);
        m_updating = false;
    }
}

void TfrxPageSettingsForm::orientationChosen()
{
    if (m_updating)
        return;
    // The sheet turns: its long side follows the orientation.
    const double a = m_width->value(), b = m_height->value();
    const bool landscape = m_landscape->isChecked();
    m_updating = true;
    m_width->setValue(landscape ? std::max(a, b) : std::min(a, b));
    m_height->setValue(landscape ? std::min(a, b) : std::max(a, b));
    m_updating = false;
}

kovra::ui::PageSettings TfrxPageSettingsForm::settings() const
{
    kovra::ui::PageSettings s;
    const int index = m_paper->currentIndex();
    const auto &papers = kovra::ui::offeredPapers();
    // Width and height are taken as shown, so for landscape they are already turned.
    s.paperSize = index >= 0 && index < int(papers.size()) ? papers[size_t(index)]->number
                                                           : kovra::engine::schema::kCustomPaperSize;
    s.widthMm = m_width->value();
    s.heightMm = m_height->value();
    s.landscape = m_landscape->isChecked();
    s.leftMm = m_left->value();
    s.topMm = m_top->value();
    s.rightMm = m_right->value();
    s.bottomMm = m_bottom->value();
    return s;
}
