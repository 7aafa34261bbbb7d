// The preview's small dialogs: finding a text, and the page settings of this print.
#pragma once

#include "ReportSession.h"
#include "ReportWindow.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;

// Find text: what to look for, whether letter case counts, and whether to start at the
// first page rather than after the current place.
class TfrxSearchDialog : public QDialog, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxSearchDialog")
public:
    explicit TfrxSearchDialog(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    bool matchCase() const;
    bool fromFirstPage() const;

    QLineEdit *textEdit() const { return m_text; }
    QCheckBox *caseCheck() const { return m_case; }
    QCheckBox *topCheck() const { return m_top; }

private:
    QLineEdit *m_text;
    QCheckBox *m_case;
    QCheckBox *m_top;
};

// Paper, orientation and margins for this print (the template is not changed).
class TfrxPageSettingsForm : public QDialog, public kovra::ui::ReportWindow
{
    Q_OBJECT
    Q_CLASSINFO("LanguageSection", "frxPageSettingsForm")
public:
    explicit TfrxPageSettingsForm(const kovra::ui::PageSettings &settings, QWidget *parent = nullptr);

    kovra::ui::PageSettings settings() const;

    QComboBox *paperCombo() const { return m_paper; }
    QRadioButton *portraitRadio() const { return m_portrait; }
    QRadioButton *landscapeRadio() const { return m_landscape; }
    QDoubleSpinBox *leftMargin() const { return m_left; }

private:
    void paperChosen();
    void orientationChosen();

    QComboBox *m_paper;
    QDoubleSpinBox *m_width;
    QDoubleSpinBox *m_height;
    QRadioButton *m_portrait;
    QRadioButton *m_landscape;
    QDoubleSpinBox *m_left;
    QDoubleSpinBox *m_top;
    QDoubleSpinBox *m_right;
    QDoubleSpinBox *m_bottom;
    bool m_updating = false;
};
