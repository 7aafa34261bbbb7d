/*
 * Lets the user pick the interface language and applies it at once. offeredLanguages gives the
 * fixed set whose language file exists, and the dialog shows each under its own name with the
 * current one preselected. chooseLanguage runs the dialog and, for a different choice, calls
 * switchLanguage, which saves the choice, reloads the strings, updates every translator in the
 * open windows and then signals listeners through the single LanguageNotifier.
 */
#include "LanguageChoice.h"

#include "Multilanguage.h"
#include "Paths.h"
#include "IniFile.h"
#include "TMultilanguage.h"
#include "UiText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

namespace kovra::ui {

QList<OfferedLanguage> offeredLanguages()
{
    // This order is the order in the dialog; each entry pairs the file's base name with the
    // language's name in itself.
    static const OfferedLanguage all[] = {
        {QStringLiteral("CHINESE_SIMPLIFIED"), QStringLiteral("简体中文")},
        {QStringLiteral("CHINESE_TRADITIONAL"), QStringLiteral("繁體中文")},
        {QStringLiteral("THAI"), QStringLiteral("ภาษาไทย")},
        {QStringLiteral("INDONESIAN"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("VIETNAMESE"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("ENGLISH"), QStringLiteral("English")},
    };
    QList<OfferedLanguage> offered;
    for (const OfferedLanguage &language : all) {
        // A language is offered only when its .ini file is in the language folder, so a missing
        // file drops it from the list.
        if (QFileInfo::exists(LanguageFilesFolder() + language.name + QStringLiteral(".ini")))
            offered.append(language);
    }
    return offered;
}

LanguageNotifier *LanguageNotifier::instance()
{
    // One notifier for the whole program, made on first use, so every listener connects to the
    // same signal.
    static LanguageNotifier notifier;
    return &notifier;
}

bool switchLanguage(const QString &name, QString *error)
{
    // The folder is made before saving, so the selection file can be written even when its folder
    // does not yet exist.
    EnsureFolder(QFileInfo(LanguageSelectionFile()).absolutePath());
    IniFile selection(LanguageSelectionFile());
    selection.writeString(QStringLiteral("Default"), QStringLiteral("Language"), name);
    // When saving fails the error goes back to the caller and nothing is reloaded, so the running
    // language stays as it was.
    if (!selection.save(error))
        return false;
    InitLanguage(); // the strings, and Qt's own texts (a language-change event to every widget)
    // Every top-level window's translators are refreshed before the signal, so listeners already
    // see the new texts.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (TMultilanguage *translator : window->findChildren<TMultilanguage *>())
            translator->UpdateLanguage();
    }
    Q_EMIT LanguageNotifier::instance()->languageSwitched();
    return true;
}

LanguageChoiceDialog::LanguageChoiceDialog(QWidget *parent) : QDialog(parent), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("languageChoice"));
    setWindowTitle(uiText("language", QStringLiteral("Language")));
    m_list->setObjectName(QStringLiteral("languageList"));
    const QString current = GetDefaultLang();
    for (const OfferedLanguage &language : offeredLanguages()) {
        auto *item = new QListWidgetItem(language.ownName, m_list);
        item->setData(Qt::UserRole, language.name);
        // The stored name is matched without regard to case.
        if (language.name.compare(current, Qt::CaseInsensitive) == 0)
            m_list->setCurrentItem(item);
    }
    // With no match the first row is chosen; an empty list leaves no current item, and chosen()
    // then returns an empty string.
    if (!m_list->currentItem() && m_list->count() > 0)
        m_list->setCurrentRow(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating an item accepts the dialog just as OK does.
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    m_list->setFocus();
}

QString LanguageChoiceDialog::chosen() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

bool chooseLanguage(QWidget *parent)
{
    LanguageChoiceDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString name = dialog.chosen();
    // An empty choice or the language already in use changes nothing and returns false.
    if (name.isEmpty() || name.compare(GetDefaultLang(), Qt::CaseInsensitive) == 0)
        return false;
    QString error;
    if (!switchLanguage(name, &error)) {
        // The save error is shown to the user and false tells the caller nothing changed.
        QMessageBox::critical(parent, QGuiApplication::applicationDisplayName(), error);
        return false;
    }
    return true;
}

} // namespace kovra::ui
