/*
 * Applies translated texts from INI language files to a window's components, and writes the keys a
 * window needs into the language file. A TMultilanguage is owned by one window and uses the
 * section that window's class declares. UpdateLanguage reads that section from the customization
 * file and from the language file, plus the language file's "strings" section, then runs a Pass
 * over every translated component the window owns. KeyCollector walks the same components to list
 * keys with their current texts for GenIniFile. SetActive builds the language menu, generates keys
 * and runs a first pass, in that order; an event filter repeats the pass on show and puts a
 * focused widget's hint in the status bar.
 */
#include "TMultilanguage.h"

#include "CommaText.h"
#include "LanguageFileGen.h"
#include "Multilanguage.h"
#include "Paths.h"
#include "WidgetKinds.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaClassInfo>
#include <QStatusBar>
#include <QTabWidget>
#include <QWidget>

#include <stdexcept>

namespace kovra {

namespace {

// The section shared by all windows, the last fallback in Pass::find.
const QString kStringsSection = QStringLiteral("strings");

// The section the window's class declares (Q_CLASSINFO "LanguageSection", inherited by
// subclasses that declare none); empty when there is none.
QString declaredSection(const QWidget *window)
{
    const QMetaObject *meta = window->metaObject();
    const int index = meta->indexOfClassInfo(kLanguageSectionInfo);
    return index < 0 ? QString() : QString::fromUtf8(meta->classInfo(index).value());
}

// The entries of one section, looked up by key without regard to case; where a key occurs
// twice the first one counts.
class SectionTexts
{
public:
    SectionTexts() = default;
    explicit SectionTexts(const QList<IniFile::Entry> &entries)
    {
        for (const IniFile::Entry &e : entries) {
            // Keys are folded here and again in value(), so "OkB.Caption" and "okb.caption" are
            // one key.
            const QString key = e.key.toCaseFolded();
            if (!m_values.contains(key))
                m_values.insert(key, e.value);
        }
    }
    // A missing key gives "", which Pass::find treats like an empty value and falls through.
    QString value(const QString &key) const { return m_values.value(key.toCaseFolded()); }

private:
    QHash<QString, QString> m_values;
};

bool isBlank(const QString &text)
{
    // Whitespace-only texts count as blank, so a value of spaces never replaces a design text.
    return text.trimmed().isEmpty();
}

QString columnKey(const QString &name, int column, const char *suffix)
{
    // columnKey("Grid1", 2, ".Title.Caption") gives "Grid1.Columns[2].Title.Caption".
    return name + QStringLiteral(".Columns[") + QString::number(column) + QLatin1String("]")
        + QLatin1String(suffix);
}

// One translation pass: the window's section of the customization file, of the language
// file, and the language file's "strings" section, applied to the window's components.
class Pass
{
public:
    // The sections are held by reference, so a Pass must not outlive the SectionTexts it was built
    // from; UpdateLanguage keeps all of them as locals.
    Pass(TMultilanguage *translator, const SectionTexts &customize, const SectionTexts &ident,
         const SectionTexts &strings)
        : m_translator(translator), m_customize(customize), m_ident(ident), m_strings(strings)
    {
    }

    // The value from the customization file; where that is empty, from the language
    // file's section; where that is empty too, from its "strings" section.
    QString find(const QString &key) const
    {
        // Empty and absent are treated alike, so a key set to "" in the customization file still
        // falls through to the language file.
        QString value = m_customize.value(key);
        if (value.isEmpty())
            value = m_ident.value(key);
        if (value.isEmpty())
            value = m_strings.value(key);
        return value;
    }
    // The language file's section alone, skipping both the customization file and "strings".
    QString ident(const QString &key) const { return m_ident.value(key); }

    // The design text stays unless the files give a text that is not blank.
    void captionRule(QObject *c, const QString &key) const
    {
        const QString text = find(key);
        if (!isBlank(text))
            setCaption(c, text);
    }
    // Whatever the files give, nothing included.
    void captionAlways(QObject *c, const QString &key) const { setCaption(c, find(key)); }
    // A hint is always set, so a key the files lack clears the design hint.
    void hintAlways(QObject *c, const QString &key) const { setHint(c, find(key)); }
    // Makes this translator the widget's enter handler unless it already has one, so that
    // eventFilter's FocusIn branch shows the widget's hint; an existing handler is kept.
    void hintDisplay(QObject *c) const
    {
        auto *widget = qobject_cast<QWidget *>(c);
        if (widget && !enterHandler(widget))
            setEnterHandler(widget, m_translator);
    }
    void captionAndHint(QObject *c, const QString &name) const
    {
        captionRule(c, name + QStringLiteral(".Caption"));
        hintAlways(c, name + QStringLiteral(".Hint"));
    }
    void columns(QObject *view, const QString &name, const char *suffix) const
    {
        // Only columns with a non-blank text change; the rest keep their titles.
        for (int i = 0, n = columnCount(view); i < n; ++i) {
            const QString text = find(columnKey(name, i, suffix));
            if (!isBlank(text))
                setColumnTitle(view, i, text);
        }
    }

    // The title changes only for a non-blank text, but the tooltip is always set and cleared when
    // the section has no Hint.
    void window(QWidget *form) const
    {
        const QString caption = ident(QStringLiteral("Caption"));
        if (!isBlank(caption))
            form->setWindowTitle(caption);
        form->setToolTip(ident(QStringLiteral("Hint")));
    }

    // Dispatches on componentKind using keys under the object name; e.g. a combo box "FormatCB"
    // reads "FormatCB.Hint" and "FormatCB.Items.CommaText".
    void component(QObject *c) const
    {
        const QString name = c->objectName();
        const QString hintKey = name + QStringLiteral(".Hint");
        switch (componentKind(c)) {
        case ComponentKind::MainMenu:
        case ComponentKind::PopupMenu:
            // Menu texts come from the language file's section alone.
            for (QAction *item : menuItems(c)) {
                const QString text = ident(menuItemName(item) + QStringLiteral(".Caption"));
                if (!isBlank(text))
                    item->setText(text);
            }
            break;
        case ComponentKind::Label:
        case ComponentKind::Button:
        case ComponentKind::ToolButton:
        case ComponentKind::RadioButton:
        case ComponentKind::GroupBox:
        case ComponentKind::Action:
            captionAndHint(c, name);
            break;
        // Edits and memos get only a hint, plus the status-bar hint display.
        case ComponentKind::Edit:
        case ComponentKind::Memo:
            hintAlways(c, hintKey);
            hintDisplay(c);
            break;
        // Items are replaced only by a non-blank comma text; the hint is set either way.
        case ComponentKind::ComboBox: {
            hintAlways(c, hintKey);
            const QString items = find(name + QStringLiteral(".Items.CommaText"));
            if (!isBlank(items))
                setComboItems(c, ReadCommaText(items));
            hintDisplay(c);
            break;
        }
        // Unlike captionRule, an empty text here empties the check box's caption.
        case ComponentKind::CheckBox:
            captionAlways(c, name + QStringLiteral(".Caption"));
            hintAlways(c, hintKey);
            hintDisplay(c);
            break;
        case ComponentKind::RadioGroup: {
            auto *box = static_cast<QGroupBox *>(c);
            // The items are cleared before the lookup, so a group whose items key is blank ends up
            // with no items.
            setRadioGroupItems(box, {});
            captionAndHint(c, name);
            const QString items = find(name + QStringLiteral(".Items.CommaText"));
            if (!isBlank(items))
                setRadioGroupItems(box, ReadCommaText(items));
            break;
        }
        // Tabs are keyed by each page widget's object name; an unnamed page is skipped, and a
        // named one always gets its tooltip set.
        case ComponentKind::PageControl: {
            auto *pages = static_cast<QTabWidget *>(c);
            for (int i = 0; i < pages->count(); ++i) {
                const QString page = pages->widget(i)->objectName();
                if (page.isEmpty())
                    continue;
                const QString caption = find(page + QStringLiteral(".Caption"));
                if (!isBlank(caption))
                    pages->setTabText(i, caption);
                pages->setTabToolTip(i, find(page + QStringLiteral(".Hint")));
            }
            break;
        }
        case ComponentKind::Grid:
            columns(c, name, ".Title.Caption");
            break;
        case ComponentKind::TabControl: {
            const QString tabs = find(name + QStringLiteral(".Tabs"));
            if (!isBlank(tabs))
                setTabTexts(c, ReadCommaText(tabs));
            break;
        }
        case ComponentKind::ListView:
            columns(c, name, ".Caption");
            break;
        // Members are keyed under the frame's name, e.g. "Frame1.Edit1.Hint", and only named
        // members are translated.
        case ComponentKind::Frame:
            for (QObject *member : ownedComponents(static_cast<QWidget *>(c))) {
                if (isNamedComponent(member))
                    frameMember(member, name + QLatin1Char('.') + member->objectName());
            }
            break;
        default:
            break;
        }
    }

    // Inside a frame fewer kinds are translated, and some differently: combo box items are
    // not, a check box keeps its caption when no text is found and shows no hint.
    void frameMember(QObject *c, const QString &key) const
    {
        switch (componentKind(c)) {
        case ComponentKind::Label:
        case ComponentKind::CheckBox:
        case ComponentKind::Button:
        case ComponentKind::RadioButton:
        case ComponentKind::GroupBox:
            captionAndHint(c, key);
            break;
        case ComponentKind::Edit:
        case ComponentKind::ComboBox:
            hintAlways(c, key + QStringLiteral(".Hint"));
            hintDisplay(c);
            break;
        case ComponentKind::ListView:
            columns(c, key, ".Caption");
            break;
        case ComponentKind::Grid:
            columns(c, key, ".Title.Caption");
            break;
        default:
            break;
        }
    }

private:
    // Installed by hintDisplay as the enter handler of edits, memos, combo boxes and check boxes.
    TMultilanguage *m_translator;
    const SectionTexts &m_customize;
    const SectionTexts &m_ident;
    const SectionTexts &m_strings;
};

// The keys a component adds to the language file, with its current texts.
class KeyCollector
{
public:
    // Entries in visiting order; duplicate keys are not merged, and SectionTexts later keeps the
    // first.
    QList<IniFile::Entry> keys;

    void add(const QString &key, const QString &value) { keys.append({key, value}); }
    void captionAndHint(const QObject *c, const QString &name)
    {
        add(name + QStringLiteral(".Caption"), captionOf(c));
        add(name + QStringLiteral(".Hint"), hintOf(c));
    }
    void hint(const QObject *c, const QString &name) { add(name + QStringLiteral(".Hint"), hintOf(c)); }
    void columns(const QObject *view, const QString &name, const char *suffix)
    {
        for (int i = 0, n = columnCount(view); i < n; ++i)
            add(columnKey(name, i, suffix), columnTitle(view, i));
    }

    // Uses the same key names as Pass::component, so generated keys are the ones a pass reads; it
    // also lists StaticText, which a pass leaves to its default case.
    void component(const QObject *c)
    {
        const QString name = c->objectName();
        switch (componentKind(c)) {
        case ComponentKind::MainMenu:
        case ComponentKind::PopupMenu:
            // Menu items are keyed by menuItemName alone, without the menu's name.
            for (const QAction *item : menuItems(c))
                captionAndHint(item, menuItemName(item));
            break;
        case ComponentKind::Label:
        case ComponentKind::StaticText:
        case ComponentKind::Button:
        case ComponentKind::ToolButton:
        case ComponentKind::CheckBox:
        case ComponentKind::RadioButton:
        case ComponentKind::GroupBox:
        case ComponentKind::Action:
            captionAndHint(c, name);
            break;
        case ComponentKind::Edit:
        case ComponentKind::Memo:
        case ComponentKind::ComboBox:
            hint(c, name);
            break;
        case ComponentKind::RadioGroup:
            captionAndHint(c, name);
            // Written as one comma text, the form a pass reads back with ReadCommaText.
            add(name + QStringLiteral(".Items.CommaText"),
                WriteCommaText(radioGroupItems(static_cast<const QGroupBox *>(c))));
            break;
        case ComponentKind::PageControl: {
            const auto *pages = static_cast<const QTabWidget *>(c);
            for (int i = 0; i < pages->count(); ++i) {
                const QString page = pages->widget(i)->objectName();
                if (page.isEmpty())
                    continue;
                add(page + QStringLiteral(".Caption"), pages->tabText(i));
                add(page + QStringLiteral(".Hint"), pages->tabToolTip(i));
            }
            break;
        }
        case ComponentKind::Grid:
            columns(c, name, ".Title.Caption");
            break;
        case ComponentKind::TabControl:
            add(name + QStringLiteral(".Tabs"), WriteCommaText(tabTexts(c)));
            break;
        case ComponentKind::ListView:
            columns(c, name, ".Caption");
            break;
        case ComponentKind::Frame:
            for (const QObject *member : ownedComponents(static_cast<const QWidget *>(c))) {
                if (isNamedComponent(member))
                    frameMember(member, name + QLatin1Char('.') + member->objectName());
            }
            break;
        default:
            break;
        }
    }

    void frameMember(const QObject *c, const QString &key)
    {
        switch (componentKind(c)) {
        case ComponentKind::Label:
        case ComponentKind::StaticText:
        case ComponentKind::Button:
        case ComponentKind::CheckBox:
        case ComponentKind::RadioButton:
        case ComponentKind::GroupBox:
            captionAndHint(c, key);
            break;
        case ComponentKind::Edit:
        case ComponentKind::ComboBox:
            hint(c, key);
            break;
        case ComponentKind::ListView:
            columns(c, key, ".Caption");
            break;
        case ComponentKind::Grid:
            columns(c, key, ".Title.Caption");
            break;
        default:
            break;
        }
    }
};

} // namespace

// Parenting to the owner ties the translator's lifetime to the window; a null owner, a widget that
// is not a window, or a class with no section throws std::invalid_argument.
TMultilanguage::TMultilanguage(QWidget *owner)
    : QObject(owner), m_form(owner)
{
    if (!owner || !owner->isWindow())
        throw std::invalid_argument("TMultilanguage: the owner must be a window");
    m_section = declaredSection(owner);
    if (m_section.isEmpty())
        throw std::invalid_argument("TMultilanguage: the window's class declares no language section");
}

void TMultilanguage::SetActive(bool value)
{
    // Turning it off only clears the flag and undoes no earlier translation.
    m_active = value;
    if (!value)
        return;
    if (m_showLanguageMenu)
        CreateLanguageMenu();
    if (m_autoGenIniFile) {
        QString error;
        // A failure to write keys is only logged; the pass still runs.
        if (!GenIniFile(&error))
            qWarning("%s", qUtf8Printable(error));
    }
    UpdateLanguage();
}

void TMultilanguage::SetTranslateOnShow(bool value)
{
    if (value == m_translateOnShow)
        return;
    m_translateOnShow = value;
    // Only true installs the filter; turning it off leaves the filter in place, and eventFilter's
    // m_translateOnShow check stops the show pass.
    if (value)
        m_form->installEventFilter(this);
}

void TMultilanguage::UpdateLanguage()
{
    const QString languageFile = GetDefaultLanguageIniFile();
    // With no language file, or no section for this window in it, nothing changes and
    // OnLanguageChange is not emitted.
    if (!QFileInfo(languageFile).isFile())
        return;
    const IniFile customizeIni(GetCustomizeLanguageIniFile());
    const IniFile languageIni(languageFile);
    if (!languageIni.sectionExists(m_section))
        return;

    const SectionTexts customize(customizeIni.readSection(m_section));
    const SectionTexts ident(languageIni.readSection(m_section));
    const SectionTexts strings(languageIni.readSection(kStringsSection));
    const Pass pass(this, customize, ident, strings);

    pass.window(m_form);
    // Taken before the loop: what the pass itself creates (radio group items) is no
    // component of this pass, and what it deletes is skipped.
    QList<QPointer<QObject>> components;
    for (QObject *c : ownedComponents(m_form)) {
        if (isTranslatedComponent(c))
            components.append(c);
    }
    for (const QPointer<QObject> &c : components) {
        if (c)
            pass.component(c);
    }
    // Emitted only after a complete pass.
    emit OnLanguageChange(this);
}

bool TMultilanguage::GenIniFile(QString *error)
{
    // Keys are written only under a debugger; otherwise this reports success without touching the
    // file.
    if (!IsDebuggerPresent())
        return true;
    // Any result other than Failed counts as success.
    return AddMissingLanguageKeys(GetDefaultLanguageIniFile(), m_section, LanguageFileKeys(m_form), error)
        != LanguageKeysResult::Failed;
}

void TMultilanguage::CreateLanguageMenu()
{
    // Built at most once per translator.
    if (m_languageMenuCreated)
        return;
    const QString folder = LanguageFilesFolder();
    if (!QFileInfo(folder).isDir())
        return;
    QMenuBar *menuBar = nullptr;
    for (QObject *c : ownedComponents(m_form)) {
        if ((menuBar = qobject_cast<QMenuBar *>(c)))
            break;
    }
    // With no language folder or no menu bar the flag stays false, so a later SetActive tries
    // again.
    if (!menuBar)
        return;

    m_languageMenuCreated = true;
    const QString defaultLang = GetDefaultLang();
    m_languageMenu = new QMenu(QStringLiteral("&Language"), menuBar);
    m_languageMenu->setObjectName(QStringLiteral("LanguageMenu"));
    menuBar->addMenu(m_languageMenu);

    auto *group = new QActionGroup(m_languageMenu);
    group->setExclusive(true);
    // Hidden files are included and sorted by name; each "name.ini" that IsSupportedLanguage
    // accepts becomes a checkable item "name", since chopped(4) drops ".ini".
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.ini")},
                                                     QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &file : files) {
        const QString name = file.chopped(4);
        if (!IsSupportedLanguage(name))
            continue;
        auto *item = new QAction(name, m_languageMenu);
        item->setObjectName(name);
        item->setCheckable(true);
        item->setActionGroup(group);
        // Matched without regard to case; this item is the one restored if saving a later choice
        // fails.
        if (name.compare(defaultLang, Qt::CaseInsensitive) == 0) {
            item->setChecked(true);
            m_checkedLanguageItem = item;
        }
        m_languageMenu->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { menuItemTriggered(item); });
    }
}

bool TMultilanguage::LanguageMenuItemClick(QAction *item, QString *error)
{
    // Checked before saving; if the save fails the previous item is checked again, or this one
    // unchecked when there was none, and false returns with *error from save.
    item->setChecked(true);
    IniFile selection(LanguageSelectionFile());
    selection.writeString(QStringLiteral("Default"), QStringLiteral("Language"), item->objectName());
    if (!selection.save(error)) {
        if (m_checkedLanguageItem)
            m_checkedLanguageItem->setChecked(true);
        else
            item->setChecked(false);
        return false;
    }
    // The new item is only kept as the restore target, and the window only retranslated, after a
    // successful save.
    m_checkedLanguageItem = item;
    InitLanguage();
    UpdateLanguage();
    return true;
}

void TMultilanguage::menuItemTriggered(QAction *item)
{
    QString error;
    if (!LanguageMenuItemClick(item, &error))
        QMessageBox::critical(m_form, QGuiApplication::applicationDisplayName(), error);
}

void TMultilanguage::OnEnter(QWidget *sender)
{
    // Shows the sender's hint, even an empty one, in the first status bar the window owns; without
    // a status bar nothing happens.
    for (QObject *c : ownedComponents(m_form)) {
        if (auto *statusBar = qobject_cast<QStatusBar *>(c)) {
            statusBar->showMessage(hintOf(sender));
            return;
        }
    }
}

bool TMultilanguage::eventFilter(QObject *watched, QEvent *event)
{
    // Sent once the window's own show handling is done, so the pass comes last.
    if (watched == m_form && event->type() == QEvent::ShowToParent && m_translateOnShow)
        UpdateLanguage();
    else if (event->type() == QEvent::FocusIn && watched->isWidgetType()
             && enterHandler(static_cast<QWidget *>(watched)) == this)
        OnEnter(static_cast<QWidget *>(watched));
    // The event is always passed on, so the filter only observes.
    return QObject::eventFilter(watched, event);
}

TMultilanguage *attachTranslator(QWidget *window, bool showLanguageMenu)
{
    // Options are set before SetActive, which reads them; translate-on-show comes after, so the
    // first pass happens at once and again when the window is shown.
    auto *translator = new TMultilanguage(window);
    translator->setObjectName(QStringLiteral("Multilanguage1"));
    translator->SetLanguageMenu(showLanguageMenu);
    translator->SetAutoGenIniFile(true);
    translator->SetActive(true);
    translator->SetTranslateOnShow(true);
    return translator;
}

QList<IniFile::Entry> LanguageFileKeys(QWidget *window)
{
    KeyCollector collector;
    // The lowercase "caption" still matches Pass::window's "Caption" because SectionTexts folds
    // case.
    collector.add(QStringLiteral("caption"), window->windowTitle());
    collector.add(QStringLiteral("Hint"), window->toolTip());
    for (const QObject *c : ownedComponents(window)) {
        if (isTranslatedComponent(c))
            collector.component(c);
    }
    return collector.keys;
}

} // namespace kovra
