// The interface language chosen from anywhere in the client (a shortcut in the main
// window, the tray menu of the service alone): the shipped languages, each in its own
// name; a choice is stored, and every open window follows it at once.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;

namespace kovra::ui {

struct OfferedLanguage {
    QString name;    // the language name of its file: "THAI"
    QString ownName; // how the language calls itself: "ภาษาไทย"
};

// The shipped languages whose language file is there, in a fixed order.
QList<OfferedLanguage> offeredLanguages();

// Stores `name` as the interface language, reloads the strings and Qt's own texts, and
// translates every open window again (their translators, then whoever listens to
// languageSwitched). False with *error when the choice cannot be stored; nothing changes
// then.
bool switchLanguage(const QString &name, QString *error = nullptr);

// Tells windows that build their texts themselves that the language changed.
class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    static LanguageNotifier *instance();
Q_SIGNALS:
    void languageSwitched();
};

// The Language choice: the offered languages in their own names, the current one
// selected; OK switches to the selected one.
class LanguageChoiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit LanguageChoiceDialog(QWidget *parent = nullptr);
    QListWidget *list() const { return m_list; }
    // The selected language's name.
    QString chosen() const;

private:
    QListWidget *m_list;
};

// Shows the dialog and switches when the user picks another language; an error to store
// the choice is shown. True when the language changed.
bool chooseLanguage(QWidget *parent);

} // namespace kovra::ui
