/*
 * Runs the report designer window: page tabs over a design surface, an object inspector, a data
 * tree, a script editor and a messages list, all showing one template model. Every change goes
 * through edit(), which serialises the template before and after the change and pushes a
 * DesignerSnapshot holding both texts; undo and redo rebuild the whole model from text through
 * restore(), which is why the selection is kept as object paths rather than pointers.
 * modelChanged() refreshes every view and restarts a short timer that checks the template for
 * messages. Saving uploads the template text on a worker thread with the window disabled until
 * finishSave(), and designReportJob shows the window modally and waits in a local event loop until
 * it closes.
 */
#include "DesignerForm.h"

#include "DesignerSurface.h"
#include "DialogForms.h"
#include "DialogPageForm.h"
#include "ErpClient.h"
#include "FunctionTable.h"
#include "PreviewForm.h"
#include "ReportDataSet.h"
#include "ReportSession.h"
#include "Settings.h"
#include "TMultilanguage.h"
#include "UiText.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

using namespace kovra;
using namespace kovra::ui::designer;
using kovra::engine::TemplateObject;

namespace {

// One hook is shared by every designer window; when it is set, message() passes each box to it
// instead of showing a QMessageBox, and setMessageBoxHook replaces it.
DesignerMessageBox &messageBoxHook()
{
    static DesignerMessageBox hook;
    return hook;
}

// Properties the inspector offers for an object even when the template leaves them out:
// those the template schema lists for its class (for a class it does not know, the place
// and visibility).
QStringList offeredProperties(const QString &className)
{
    using namespace engine::schema;
    // The rows offered for a class the schema does not list: its name, place, size and visibility.
    static constexpr const Property *kUnknownClass[] = {&prop::Name,  &prop::Left,   &prop::Top,
                                                        &prop::Width, &prop::Height, &prop::Visible};
    std::span<const Property *const> rows = kUnknownClass;
    if (const ClassInfo *c = findClass(className))
        rows = c->properties;
    QStringList names;
    for (const Property *p : rows)
        names.append(p->name.toString());
    return names;
}

// How the inspector takes a typed value, by the property's type in the schema.
enum class Entry { Number, WholeNumber, Boolean, Text };

// Decides how setProperty() checks and stores a typed value: a property the schema does not list
// is plain text; lengths take decimals; integers, flags and colours take whole numbers; booleans
// take True or False; every other type is text.
Entry entryOf(const QString &className, const QString &name)
{
    using Type = engine::schema::PropertyType;
    const engine::schema::Property *p = engine::schema::findProperty(className, name);
    if (!p)
        return Entry::Text;
    switch (p->type) {
    case Type::Length:
        return Entry::Number;
    case Type::Integer:
    case Type::Flags:
    case Type::Colour:
        return Entry::WholeNumber;
    case Type::Bool:
        return Entry::Boolean;
    default:
        return Entry::Text;
    }
}

// The data tree: datasets with their fields (dragged onto a band they make a bound memo)
// and the functions the reports can call.
class DataTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(kFieldMimeType)}; }
    // Only a single field item can be dragged: dataset items, function entries and the roots carry
    // no dataset name in UserRole, so they give no drag data.
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        if (items.size() != 1 || items.first()->data(0, Qt::UserRole).toString().isEmpty())
            return nullptr;
        auto *data = new QMimeData;
        // The payload is "dataset\nfield" in UTF-8 under the field MIME type; the plain text is
        // the item's tooltip, the bracketed field expression.
        data->setData(QString::fromLatin1(kFieldMimeType),
                      (items.first()->data(0, Qt::UserRole).toString() + QLatin1Char('\n')
                       + items.first()->data(0, Qt::UserRole + 1).toString())
                          .toUtf8());
        data->setText(items.first()->toolTip(0));
        return data;
    }
};

QString fromTemplateText(QString text)
{
    // The template stores line breaks as CRLF; the editors work with LF alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString toTemplateText(QString text)
{
    // Everything is first brought to LF so existing CRLF pairs are not doubled: "a\r\nb\nc"
    // becomes "a\nb\nc" and then "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

} // namespace

// One undo step: the template text before and after the edit, with the selection and page
// of each side.
class DesignerSnapshot : public QUndoCommand
{
public:
    // Both sides are full template texts, so a step restores the whole model; the same page index
    // applies to undo and redo.
    DesignerSnapshot(TfrxDesignerForm *form, const QString &label, QByteArray before, QByteArray after,
                     QList<ObjectPath> selectionBefore, QList<ObjectPath> selectionAfter, int page)
        : QUndoCommand(label), m_form(form), m_before(std::move(before)), m_after(std::move(after)),
          m_selBefore(std::move(selectionBefore)), m_selAfter(std::move(selectionAfter)), m_page(page)
    {
    }
    void undo() override;
    void redo() override;

private:
    TfrxDesignerForm *m_form;
    QByteArray m_before, m_after;
    QList<ObjectPath> m_selBefore, m_selAfter;
    int m_page;
    // QUndoStack::push calls redo() at once; the flag makes that first call do nothing because
    // edit() already changed the model, while a redo after an undo restores m_after.
    bool m_applied = true; // the edit is already in the model when the step is pushed
};

void DesignerSnapshot::undo()
{
    // The model is rebuilt from text, so every TemplateObject pointer taken before the undo is no
    // longer valid.
    m_form->restore(m_before, m_selBefore, m_page);
    m_applied = false;
}

void DesignerSnapshot::redo()
{
    if (m_applied)
        return;
    m_form->restore(m_after, m_selAfter, m_page);
    m_applied = true;
}

// ---------------------------------------------------------------------------------------

TfrxDesignerForm::TfrxDesignerForm(std::unique_ptr<engine::Template> report, Options options, QWidget *parent)
    : QMainWindow(parent), m_report(std::move(report)), m_options(std::move(options)),
      m_undo(new QUndoStack(this))
{
    setObjectName(QStringLiteral("frxDesignerForm"));
    // The window lives on the caller's stack in designReportJob, so closing must only hide it,
    // never delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A missing template is replaced with an empty one, so m_report is never null after
    // construction.
    if (!m_report)
        m_report = engine::Template::createEmpty();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Workspace"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pageTabs = new QTabBar(central);
    m_pageTabs->setObjectName(QStringLiteral("PageTabs"));
    m_pageTabs->setExpanding(false);
    layout->addWidget(m_pageTabs);
    m_scroll = new QScrollArea(central);
    m_scroll->setObjectName(QStringLiteral("ScrollBox"));
    m_surface = new DesignSurface(this);
    m_scroll->setWidget(m_surface);
    m_scroll->setBackgroundRole(QPalette::Dark);
    layout->addWidget(m_scroll, 1);
    setCentralWidget(central);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    statusBar()->addWidget(m_statusLabel, 1);

    buildCommands();
    buildDocks();

    connect(m_pageTabs, &QTabBar::currentChanged, this, [this](int index) {
        // refreshPageTabs sets the current tab itself while m_filling is set; those changes are
        // not user choices and are ignored.
        if (!m_filling && index >= 0)
            setCurrentPage(index);
    });
    connect(m_undo, &QUndoStack::cleanChanged, this, &TfrxDesignerForm::updateCaption);
    connect(&m_saveWatcher, &QFutureWatcher<ui::UploadOutcome>::finished, this, [this] {
        // m_closing is read when the upload ends, so a save started from the close question closes
        // the window once it succeeds.
        finishSave(m_saveWatcher.result(), m_closing);
    });

    // Start on the first report page.
    const QList<TemplateObject *> pages = pagesOf(*m_report);
    // Dialog pages are skipped; when no page is a report page, m_page keeps the value it had.
    for (int i = 0; i < pages.size(); ++i) {
        if (isReportPage(pages[i]->className())) {
            m_page = i;
            break;
        }
    }
    ui::placeWindow(this, QStringLiteral("Designer"), QSize(1200, 850), parentWidget());
    // Fills the tabs, surface, inspector and script from the model and starts the first template
    // check.
    modelChanged();
    attachTranslator(this, true);
}

TfrxDesignerForm::~TfrxDesignerForm()
{
    // An upload still running is awaited so its finished signal cannot arrive after the window's
    // members are gone.
    if (m_saving)
        m_saveWatcher.waitForFinished();
    // The undo stack goes before the model; its last signals must not reach this window.
    disconnect(m_undo, nullptr, this, nullptr);
    delete m_undo;
}

void TfrxDesignerForm::setMessageBoxHook(DesignerMessageBox hook)
{
    messageBoxHook() = std::move(hook);
}

QMessageBox::StandardButton TfrxDesignerForm::message(QMessageBox::Icon icon, const QString &caption,
                                                      const QString &text, QMessageBox::StandardButtons buttons)
{
    // A set hook answers instead of the user, e.g. so a box can be answered without being shown.
    if (messageBoxHook())
        return messageBoxHook()(this, icon, caption, text, buttons);
    QMessageBox box(icon, caption, text, buttons, this);
    return QMessageBox::StandardButton(box.exec());
}

QAction *TfrxDesignerForm::command(const QString &objectName) const
{
    // The object names given in buildCommands are the keys this lookup and trimCommands rely on.
    return findChild<QAction *>(objectName);
}

void TfrxDesignerForm::buildCommands()
{
    // Every action is owned by the window; an empty key sequence leaves the action without a
    // shortcut.
    auto make = [this](const char *name, const QString &text, const QKeySequence &key = {}) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    QToolBar *tools = addToolBar(QStringLiteral("Standard"));
    tools->setObjectName(QStringLiteral("StandardTB"));

    // File
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    // Commands of the full designer that this window never offers; the show handler hides
    // them with every menu item and button that shows them.
    QAction *newItem = make("NewItemCmd", QStringLiteral("&New..."));
    QAction *newReport = make("NewReportCmd", QStringLiteral("New &report"), QKeySequence::New);
    QAction *newPage = make("NewPageCmd", QStringLiteral("New &page"));
    QAction *newDialog = make("NewDialogCmd", QStringLiteral("New &dialog"));
    file->addActions({newItem, newReport, newPage, newDialog});
    file->addSeparator();
    QAction *saveCmd = make("SaveCmd", QStringLiteral("&Save"), QKeySequence::Save);
    // Save keeps the window open; only a save started from the close question closes it.
    connect(saveCmd, &QAction::triggered, this, [this] { save(false); });
    QAction *saveAs = make("SaveAsCmd", QStringLiteral("Save &as..."), QKeySequence::SaveAs);
    file->addActions({saveCmd, saveAs});
    file->addSeparator();
    // Ctrl+P opens the preview here rather than printing.
    QAction *preview = make("PreviewCmd", QStringLiteral("Pre&view"), QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(preview, &QAction::triggered, this, &TfrxDesignerForm::showPreview);
    QAction *pageSettings = make("PageSettingsCmd", QStringLiteral("Page se&ttings..."));
    connect(pageSettings, &QAction::triggered, this, &TfrxDesignerForm::editPageSettings);
    file->addActions({preview, pageSettings});
    file->addSeparator();
    QAction *exitCmd = make("ExitCmd", QStringLiteral("&Close"), QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(exitCmd, &QAction::triggered, this, &QWidget::close);
    file->addAction(exitCmd);

    // Edit
    QMenu *editMenu = bar->addMenu(QStringLiteral("&Edit"));
    editMenu->setObjectName(QStringLiteral("EditMenu"));
    // The stack's own actions enable and disable themselves with canUndo and canRedo.
    QAction *undo = m_undo->createUndoAction(this, QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("UndoCmd"));
    undo->setShortcut(QKeySequence::Undo);
    QAction *redo = m_undo->createRedoAction(this, QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("RedoCmd"));
    redo->setShortcut(QKeySequence::Redo);
    m_undoAction = undo;
    m_redoAction = redo;
    // After the stack's own updates, so these texts are the ones that stay.
    connect(m_undo, &QUndoStack::undoTextChanged, this, &TfrxDesignerForm::retextUndoRedo);
    connect(m_undo, &QUndoStack::redoTextChanged, this, &TfrxDesignerForm::retextUndoRedo);
    connect(m_undo, &QUndoStack::canUndoChanged, this, &TfrxDesignerForm::retextUndoRedo);
    connect(m_undo, &QUndoStack::canRedoChanged, this, &TfrxDesignerForm::retextUndoRedo);
    editMenu->addActions({undo, redo});
    editMenu->addSeparator();
    QAction *editCmd = make("EditCmd", QStringLiteral("&Edit memo..."));
    connect(editCmd, &QAction::triggered, this, [this] {
        const auto selected = selectedObjects();
        if (selected.size() == 1 && selected.first()->className().contains(u"MemoView"))
            editMemo(selected.first());
    });
    QAction *deleteCmd = make("DeleteCmd", QStringLiteral("&Delete"));
    connect(deleteCmd, &QAction::triggered, this, &TfrxDesignerForm::deleteSelection);
    QAction *selectAll = make("SelectAllCmd", QStringLiteral("Select &all"), QKeySequence::SelectAll);
    // Restricted to the surface and its children, so Ctrl+A in the script editor or the inspector
    // still selects their own text.
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_surface->addAction(selectAll);
    // Collects the positioned objects lying directly on the current page and those directly on its
    // bands; the bands themselves and the page are not selected.
    connect(selectAll, &QAction::triggered, this, [this] {
        QList<TemplateObject *> all;
        if (TemplateObject *page = currentPage()) {
            for (const auto &c : page->children()) {
                if (isBand(c->className())) {
                    for (const auto &g : c->children())
                        if (hasGeometry(*g))
                            all.append(g.get());
                } else if (hasGeometry(*c)) {
                    all.append(c.get());
                }
            }
        }
        setSelection(all);
    });
    editMenu->addActions({editCmd, deleteCmd, selectAll});

    // Insert
    QMenu *insert = bar->addMenu(QStringLiteral("&Insert"));
    insert->setObjectName(QStringLiteral("InsertMenu"));
    // The objects the template schema gives an insert command, in its order.
    for (const engine::schema::ClassInfo &cls : engine::schema::classes()) {
        if (cls.kind != engine::schema::ClassKind::ReportObject || !cls.insertCommand)
            continue;
        const QString className = cls.name.toString();
        QAction *a = make(cls.insertCommand, classCaption(className));
        connect(a, &QAction::triggered, this, [this, className] { insertObject(className); });
        insert->addAction(a);
        tools->addAction(a);
    }
    QMenu *bands = insert->addMenu(QStringLiteral("&Band"));
    bands->setObjectName(QStringLiteral("BandMenu"));
    for (const QString &cls : bandClasses()) {
        auto *a = new QAction(classCaption(cls), this);
        // The object name drops the first four characters of the class name, e.g. "TfrxMasterData"
        // gives "InsertBandMasterData".
        a->setObjectName(QStringLiteral("InsertBand") + cls.mid(4));
        connect(a, &QAction::triggered, this, [this, cls] { insertBand(cls); });
        bands->addAction(a);
    }

    // View
    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("ViewMenu"));
    QAction *grid = make("GridAlignCmd", QStringLiteral("&Snap to grid"));
    grid->setCheckable(true);
    grid->setChecked(true);
    connect(grid, &QAction::toggled, this, [this](bool on) { m_surface->setSnapToGrid(on); });
    QAction *zoomIn = make("ZoomInCmd", QStringLiteral("Zoom &in"), QKeySequence::ZoomIn);
    // Each step multiplies the zoom by 1.25, e.g. 1.0 to 1.25 to 1.5625; zooming out divides by
    // the same factor.
    connect(zoomIn, &QAction::triggered, this, [this] { m_surface->setZoom(m_surface->zoom() * 1.25); });
    QAction *zoomOut = make("ZoomOutCmd", QStringLiteral("Zoom &out"), QKeySequence::ZoomOut);
    connect(zoomOut, &QAction::triggered, this, [this] { m_surface->setZoom(m_surface->zoom() / 1.25); });
    QAction *zoom100 = make("Zoom100Cmd", QStringLiteral("&100%"));
    connect(zoom100, &QAction::triggered, this, [this] { m_surface->setZoom(1.0); });
    view->addActions({grid, zoomIn, zoomOut, zoom100});

    // Help
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    QAction *helpContents = make("HelpContentsCmd", QStringLiteral("Help &contents"), QKeySequence::HelpContents);
    QAction *about = make("AboutCmd", QStringLiteral("&About..."));
    help->addActions({helpContents, about});

    // The five main commands go in front of the insert commands already on the toolbar; value(0)
    // is null on an empty toolbar, which appends them instead.
    tools->insertActions(tools->actions().value(0), {newReport, saveCmd, undo, redo, preview});
    // The separator goes before the sixth action, i.e. right after the five just inserted; with no
    // sixth action it is appended at the end.
    tools->insertSeparator(tools->actions().value(5));
}

void TfrxDesignerForm::buildDocks()
{
    // Object inspector
    auto *inspectorDock = new QDockWidget(QStringLiteral("Object inspector"), this);
    inspectorDock->setObjectName(QStringLiteral("ObjectInspector"));
    m_inspector = new QTableWidget(0, 2, inspectorDock);
    m_inspector->setObjectName(QStringLiteral("InspectorGrid"));
    m_inspector->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    m_inspector->horizontalHeader()->setStretchLastSection(true);
    m_inspector->verticalHeader()->hide();
    m_inspector->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_inspector, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Changes made while the inspector is being filled, and any change to the property-name
        // column, are not edits.
        if (!m_filling && item->column() == 1)
            inspectorEdited(item->row());
    });
    inspectorDock->setWidget(m_inspector);
    addDockWidget(Qt::LeftDockWidgetArea, inspectorDock);

    // Data tree
    auto *dataDock = new QDockWidget(QStringLiteral("Data"), this);
    dataDock->setObjectName(QStringLiteral("DataTreeDock"));
    m_dataTree = new DataTree(dataDock);
    m_dataTree->setObjectName(QStringLiteral("DataTree"));
    m_dataTree->setHeaderHidden(true);
    m_dataTree->setDragEnabled(true);
    m_dataTree->setDragDropMode(QAbstractItemView::DragOnly);
    auto *dataRoot = new QTreeWidgetItem(m_dataTree, {QStringLiteral("Data")});
    QList<QPair<QString, QStringList>> sets;
    for (ReportDataSet *ds : m_options.datasets) {
        // Null dataset pointers are skipped.
        if (ds)
            sets.append({ds->name(), ds->fieldNames()});
    }
    // Without datasets, five dataset names are listed with no fields, so the tree shows them but
    // nothing in it can be dragged or double-clicked into a memo.
    if (sets.isEmpty()) {
        for (const char *name : {"Head", "MasterData", "SlaveData", "Summary", "Foot"})
            sets.append({QString::fromLatin1(name), {}});
    }
    for (const auto &[name, fields] : sets) {
        auto *dsItem = new QTreeWidgetItem(dataRoot, {name});
        for (const QString &field : fields) {
            auto *f = new QTreeWidgetItem(dsItem, {field});
            // UserRole holds the dataset and UserRole + 1 the field; DataTree::mimeData and the
            // double-click handler read exactly these two roles.
            f->setData(0, Qt::UserRole, name);
            f->setData(0, Qt::UserRole + 1, field);
            // The tooltip is the same bracketed expression insertBoundMemo writes as the memo
            // text.
            f->setToolTip(0, QStringLiteral("[%1.\"%2\"]").arg(name, field));
        }
    }
    auto *functions = new QTreeWidgetItem(m_dataTree, {QStringLiteral("Functions")});
    auto *conv = new QTreeWidgetItem(functions, {kovra::kScriptFunctionCategory.toString()});
    for (const ScriptFunctionDef &def : ScriptFunctionTable()) {
        auto *f = new QTreeWidgetItem(conv, {def.declaration});
        f->setToolTip(0, def.declaration);
    }
    dataRoot->setExpanded(true);
    // Only field items react; the field goes into the band of the first selected object that has
    // one, at the band's top-left corner.
    connect(m_dataTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        const QString ds = item->data(0, Qt::UserRole).toString();
        if (ds.isEmpty())
            return;
        TemplateObject *band = nullptr;
        for (TemplateObject *o : selectedObjects()) {
            band = const_cast<TemplateObject *>(bandOf(o));
            if (band)
                break;
        }
        if (!band) {
            message(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("Select the band the field goes on, then double-click the field again."));
            return;
        }
        insertBoundMemo(band, QPointF(0, 0), ds, item->data(0, Qt::UserRole + 1).toString());
    });
    dataDock->setWidget(m_dataTree);
    addDockWidget(Qt::RightDockWidgetArea, dataDock);

    // Script
    auto *scriptDock = new QDockWidget(QStringLiteral("Script"), this);
    scriptDock->setObjectName(QStringLiteral("CodeDock"));
    m_script = new QPlainTextEdit(scriptDock);
    m_script->setObjectName(QStringLiteral("CodeWindow"));
    m_script->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The script is taken into the model when the editor loses focus; see eventFilter.
    m_script->installEventFilter(this);
    scriptDock->setWidget(m_script);
    addDockWidget(Qt::BottomDockWidgetArea, scriptDock);
    resizeDocks({scriptDock}, {120}, Qt::Vertical);

    // The template's warnings and errors (unknown datasets, expressions that cannot be
    // read, objects that do not print), beside the script; open while there are any.
    m_messagesDock = new QDockWidget(ui::uiText("frxMessages", QStringLiteral("Messages")), this);
    m_messagesDock->setObjectName(QStringLiteral("MessagesDock"));
    m_messages = new QListWidget(m_messagesDock);
    m_messages->setObjectName(QStringLiteral("MessagesLB"));
    m_messages->setWordWrap(true);
    m_messages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messagesDock->setWidget(m_messages);
    addDockWidget(Qt::BottomDockWidgetArea, m_messagesDock);
    splitDockWidget(scriptDock, m_messagesDock, Qt::Horizontal);
    // Hidden until checkTemplate finds a message.
    m_messagesDock->hide();
    // A single-shot timer that modelChanged restarts, so a run of quick edits is checked once, 400
    // ms after the last one.
    m_checkTimer = new QTimer(this);
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(400);
    connect(m_checkTimer, &QTimer::timeout, this, &TfrxDesignerForm::checkTemplate);
    resizeDocks({inspectorDock, dataDock}, {260, 220}, Qt::Horizontal);
}

bool TfrxDesignerForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_script && event->type() == QEvent::FocusOut)
        commitScript();
    // The event is never swallowed; the editor still handles its own focus-out.
    return QMainWindow::eventFilter(watched, event);
}

void TfrxDesignerForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Trimmed once, on the first show only; later shows leave the menus as they are.
    if (!m_trimmed) {
        m_trimmed = true;
        trimCommands();
    }
}

void TfrxDesignerForm::trimCommands()
{
    // Disabled as well as hidden, so their shortcuts (e.g. New) cannot trigger them.
    for (const char *name : {"NewItemCmd", "NewReportCmd", "NewPageCmd", "NewDialogCmd", "SaveAsCmd",
                             "HelpContentsCmd", "AboutCmd"}) {
        if (QAction *a = command(QString::fromLatin1(name))) {
            a->setVisible(false);
            a->setEnabled(false);
        }
    }
    // The whole Help menu disappears, not just its items.
    if (auto *help = findChild<QMenu *>(QStringLiteral("HelpMenu")))
        help->menuAction()->setVisible(false);
    // Entries of recently opened files (tag 100), from the last to the first.
    if (auto *file = findChild<QMenu *>(QStringLiteral("FileMenu"))) {
        const QList<QAction *> items = file->actions();
        // Walks a copy of the action list from the end, so removing entries does not disturb the
        // walk; each removed action is deleted later by the event loop.
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            if ((*it)->property("tag").toInt() == 100) {
                file->removeAction(*it);
                (*it)->deleteLater();
            }
        }
    }
}

QByteArray TfrxDesignerForm::templateText()
{
    // Typed script is committed first so the text includes it; this may push an undo step.
    commitScript();
    return m_report->toText();
}

bool TfrxDesignerForm::isModified() const
{
    // A stack that is not clean means unsaved edits, whatever the script editor holds.
    if (!m_undo->isClean())
        return true;
    // Script typed but not yet taken into the model.
    const TemplateObject *root = m_report->root();
    // The editor counts as changed when its text, in CRLF form, differs from the stored script,
    // except when the editor is empty and the template has no script property at all; commitScript
    // uses the same test.
    return m_script && toTemplateText(m_script->toPlainText()) != root->text(u"ScriptText.Text")
        && !(m_script->toPlainText().isEmpty() && !root->has(u"ScriptText.Text"));
}

TemplateObject *TfrxDesignerForm::currentPage() const
{
    const QList<TemplateObject *> pages = pagesOf(*m_report);
    // value() gives nullptr for an index past the last page, e.g. in a template without pages.
    return pages.value(m_page);
}

void TfrxDesignerForm::setCurrentPage(int index)
{
    if (index == m_page)
        return;
    m_page = index;
    // The selection paths belong to the old page and are dropped.
    m_selection.clear();
    modelChanged();
    emit selectionChanged();
}

QList<TemplateObject *> TfrxDesignerForm::selectedObjects() const
{
    QList<TemplateObject *> objects;
    for (const ObjectPath &path : m_selection) {
        // Paths that no longer lead to an object, e.g. after an undo, are skipped.
        if (TemplateObject *o = objectAt(*m_report, path))
            objects.append(o);
    }
    return objects;
}

void TfrxDesignerForm::setSelection(const QList<TemplateObject *> &objects)
{
    QList<ObjectPath> paths;
    for (TemplateObject *o : objects) {
        if (o)
            paths.append(pathOf(o));
    }
    // The same paths in the same order change nothing and emit no signal.
    if (paths == m_selection)
        return;
    m_selection = paths;
    refreshInspector();
    m_surface->update();
    emit selectionChanged();
}

void TfrxDesignerForm::selectByName(const QString &name)
{
    TemplateObject *o = m_report->root()->findObject(name);
    if (o) {
        const QList<TemplateObject *> pages = pagesOf(*m_report);
        // indexOf gives -1 when the object's page is not among the pages, and the page is then
        // left as it is.
        const int page = int(pages.indexOf(pageOf(o)));
        if (page >= 0 && page != m_page)
            setCurrentPage(page);
    }
    // setCurrentPage clears the selection, so the object is selected afterwards; an unknown name
    // clears the selection.
    setSelection(o ? QList<TemplateObject *>{o} : QList<TemplateObject *>{});
}

void TfrxDesignerForm::edit(const QString &label, const std::function<void()> &change,
                            const std::function<QList<TemplateObject *>()> &selectAfter)
{
    // Edits are ignored while an upload runs, when the window is disabled anyway.
    if (m_saving)
        return;
    const QByteArray before = m_report->toText();
    const QList<ObjectPath> selectionBefore = m_selection;
    change();
    // Without selectAfter the old paths are kept even if the change moved what they point at.
    if (selectAfter) {
        m_selection.clear();
        for (TemplateObject *o : selectAfter())
            m_selection.append(pathOf(o));
    }
    const QByteArray after = m_report->toText();
    // A change that leaves the template text as it was pushes no undo step, yet the views are
    // still refreshed and the selection signal still sent.
    if (after != before)
        m_undo->push(new DesignerSnapshot(this, label, before, after, selectionBefore, m_selection, m_page));
    modelChanged();
    emit selectionChanged();
}

void TfrxDesignerForm::restore(const QByteArray &text, const QList<ObjectPath> &selection, int page)
{
    engine::TemplateLoadError error;
    auto report = engine::Template::fromText(text, &error);
    // Text that does not parse leaves the current model and selection untouched, after a message.
    if (!report) {
        // Cannot happen for text this window wrote; keep what is there rather than lose it.
        message(QMessageBox::Critical, QStringLiteral("Error"),
                QStringLiteral("The step could not be undone: %1").arg(error.toString()));
        return;
    }
    // Replacing the model invalidates every pointer into the old one; only the paths that still
    // resolve in the new model stay selected.
    m_report = std::move(report);
    m_selection.clear();
    for (const ObjectPath &p : selection) {
        if (objectAt(*m_report, p))
            m_selection.append(p);
    }
    m_page = page;
    modelChanged();
    emit selectionChanged();
}

void TfrxDesignerForm::modelChanged()
{
    const int pages = int(pagesOf(*m_report).size());
    // Clamps the page after pages disappear: with 3 pages and m_page 5 it becomes 2; with no pages
    // it becomes 0.
    if (m_page >= pages)
        m_page = std::max(0, pages - 1);
    refreshPageTabs();
    m_surface->modelChanged();
    refreshInspector();
    refreshScript();
    updateCaption();
    // Restarting the timer defers the template check until edits pause.
    m_checkTimer->start();
}

void TfrxDesignerForm::checkTemplate()
{
    // Stopped as well, in case the check is called while the timer is pending.
    m_checkTimer->stop();
    const engine::ReportEngine compiled(*m_report, m_options.datasets);
    const bool any = ui::fillDiagnostics(m_messages, compiled.templateDiagnostics()) > 0;
    // The dock is only opened and sized when it goes from hidden to having messages, so a user's
    // own size is kept while messages remain.
    if (any && m_messagesDock->isHidden()) {
        m_messagesDock->show();
        // Half of the bottom row, so each message reads on a line or two.
        const QList<QDockWidget *> bottom{findChild<QDockWidget *>(QStringLiteral("CodeDock")), m_messagesDock};
        // Each dock gets half of the window's width, e.g. 600 and 600 for a 1200-pixel window.
        resizeDocks(bottom, {width() / 2, width() / 2}, Qt::Horizontal);
    } else if (!any) {
        m_messagesDock->hide();
    }
}

void TfrxDesignerForm::refreshPageTabs()
{
    m_filling = true;
    const QList<TemplateObject *> pages = pagesOf(*m_report);
    // Extra tabs are removed from the end, existing ones renamed and missing ones added, so the
    // tab bar is never rebuilt from scratch.
    while (m_pageTabs->count() > pages.size())
        m_pageTabs->removeTab(m_pageTabs->count() - 1);
    for (int i = 0; i < pages.size(); ++i) {
        // An unnamed page shows its class caption.
        const QString name = pages[i]->name().isEmpty() ? classCaption(pages[i]->className()) : pages[i]->name();
        if (i < m_pageTabs->count())
            m_pageTabs->setTabText(i, name);
        else
            m_pageTabs->addTab(name);
    }
    m_pageTabs->setCurrentIndex(m_page);
    m_filling = false;
}

void TfrxDesignerForm::refreshScript()
{
    if (!m_script)
        return;
    const QString text = fromTemplateText(m_report->root()->text(u"ScriptText.Text"));
    // The text is only replaced when it differs, so the editor keeps its cursor and its own undo
    // history when nothing changed.
    if (m_script->toPlainText() != text)
        m_script->setPlainText(text);
}

void TfrxDesignerForm::commitScript()
{
    // Skipped during an upload; the text sent was taken before the upload started.
    if (!m_script || m_saving)
        return;
    const QString text = toTemplateText(m_script->toPlainText());
    TemplateObject *root = m_report->root();
    // Nothing is written when the script is unchanged, or when the editor is empty and the
    // template has no script, so no empty property is created.
    if (text == root->text(u"ScriptText.Text") || (text.isEmpty() && !root->has(u"ScriptText.Text")))
        return;
    // The lambda keeps the root pointer; edit() runs it at once, before any restore could replace
    // the model.
    edit(QStringLiteral("Edit script"), [root, text] { root->setText(u"ScriptText.Text", text); });
}

void TfrxDesignerForm::refreshInspector()
{
    if (!m_inspector)
        return;
    m_filling = true;
    m_inspector->setRowCount(0);
    const QList<TemplateObject *> selected = selectedObjects();
    // One selected object is shown; with nothing selected the current page is shown; with several
    // selected the table stays empty.
    TemplateObject *o = selected.size() == 1 ? selected.first() : selected.isEmpty() ? currentPage() : nullptr;
    if (o) {
        // The schema's properties come first in schema order, then those the object has that the
        // schema does not list.
        QStringList names = offeredProperties(o->className());
        for (const auto &p : o->properties()) {
            if (!names.contains(p.name))
                names.append(p.name);
        }
        // A memo that stores its text in Memo.Text drops the separate Text row.
        if (o->className().contains(u"MemoView") && o->has(u"Memo.Text"))
            names.removeAll(QStringLiteral("Text"));
        m_inspector->setRowCount(int(names.size()));
        for (int row = 0; row < names.size(); ++row) {
            auto *key = new QTableWidgetItem(names[row]);
            key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // An unset property shows an empty grey cell; typing into it creates the property.
            const QString *value = o->find(names[row]);
            auto *cell = new QTableWidgetItem(value ? *value : QString());
            // Texts of several lines are edited in their own editors (memo, script).
            if (value && (value->contains(u'\n') || value->contains(u'\r'))) {
                cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                cell->setText(fromTemplateText(*value).replace(QLatin1Char('\n'), QStringLiteral(" \u00b6 ")));
            }
            if (!value)
                cell->setForeground(QColor(140, 140, 140));
            m_inspector->setItem(row, 0, key);
            m_inspector->setItem(row, 1, cell);
        }
        // The object's path is stored on the table so an edit goes to the object shown, even if
        // the selection changes before the queued call runs.
        m_inspector->setProperty("objectPath", QVariant::fromValue(pathOf(o)));
    }
    m_filling = false;
}

void TfrxDesignerForm::inspectorEdited(int row)
{
    const ObjectPath path = m_inspector->property("objectPath").value<ObjectPath>();
    TemplateObject *o = objectAt(*m_report, path);
    if (!o || !m_inspector->item(row, 0) || !m_inspector->item(row, 1))
        return;
    const QString name = m_inspector->item(row, 0)->text();
    const QString value = m_inspector->item(row, 1)->text();
    // Deferred: the table must not be rebuilt inside its own signal.
    QMetaObject::invokeMethod(this, [this, path, name, value] {
        TemplateObject *target = objectAt(*m_report, path);
        // A rejected value rebuilds the table so the cell shows the stored value again; an
        // accepted one is refreshed through edit() and modelChanged().
        if (!target || !setProperty(target, name, value))
            refreshInspector();
    }, Qt::QueuedConnection);
}

bool TfrxDesignerForm::setProperty(TemplateObject *object, const QString &name, const QString &text)
{
    const QString *old = object->find(name);
    // An unchanged value, or an empty value for a property not set, counts as success and writes
    // nothing.
    if ((old && *old == text) || (!old && text.isEmpty()))
        return true;
    const QString trimmed = text.trimmed();
    if (name == u"Name") {
        // Names are trimmed identifiers unique in the report: "Memo 1" or "1Memo" is refused, and
        // so is a name another object already has; the object's own name is allowed.
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        TemplateObject *same = m_report->root()->findObject(trimmed);
        if (!identifier.match(trimmed).hasMatch() || (same && same != object)) {
            message(QMessageBox::Warning, QStringLiteral("Error"),
                    QStringLiteral("\"%1\" cannot be a name: names are letters, digits and \"_\", start with a "
                                   "letter and are unique in the report.").arg(text));
            return false;
        }
    }
    const Entry entry = entryOf(object->className(), name);
    if (entry == Entry::Number) {
        bool ok = false;
        const double v = engine::parseTemplateNumber(trimmed, &ok);
        // Decimal values must parse and be finite; values that do not are refused with a warning.
        if (!ok || !std::isfinite(v)) {
            message(QMessageBox::Warning, QStringLiteral("Error"),
                    QStringLiteral("%1 must be a number; \"%2\" is not.").arg(name, text));
            return false;
        }
        edit(QStringLiteral("Change %1").arg(name), [object, name, v] { object->setNumber(name, v); });
        return true;
    }
    if (entry == Entry::WholeNumber) {
        bool ok = false;
        // Whole numbers must parse as 64-bit integers: "12.5" or "12pt" is refused.
        const qint64 v = trimmed.toLongLong(&ok);
        if (!ok) {
            message(QMessageBox::Warning, QStringLiteral("Error"),
                    QStringLiteral("%1 must be a whole number; \"%2\" is not.").arg(name, text));
            return false;
        }
        edit(QStringLiteral("Change %1").arg(name), [object, name, v] { object->setInteger(name, v); });
        return true;
    }
    if (entry == Entry::Boolean) {
        const QString lower = trimmed.toLower();
        // Booleans accept True or False in any letter case, e.g. "TRUE"; "yes" or "1" is refused.
        if (lower != u"true" && lower != u"false") {
            message(QMessageBox::Warning, QStringLiteral("Error"),
                    QStringLiteral("%1 is True or False; \"%2\" is neither.").arg(name, text));
            return false;
        }
        edit(QStringLiteral("Change %1").arg(name), [object, name, lower] { object->setBoolean(name, lower == u"true"); });
        return true;
    }
    // Other text is stored exactly as typed, spaces included; only a name is trimmed.
    const QString value = name == u"Name" ? trimmed : text;
    edit(QStringLiteral("Change %1").arg(name), [object, name, value] { object->setText(name, value); });
    return true;
}

void TfrxDesignerForm::updateCaption()
{
    const QString name = m_report->root()->text(u"ReportOptions.Name");
    // The "[*]" placeholder shows the modified mark that setWindowModified switches on and off.
    setWindowTitle(QStringLiteral("Report designer - %1[*]").arg(name.isEmpty() ? QStringLiteral("report") : name));
    setWindowModified(isModified());
    // During an upload the status label keeps the saving message.
    if (!m_saving)
        m_statusLabel->setText(isModified() ? QStringLiteral("Modified") : QString());
}

// --- edits ------------------------------------------------------------------------------

void TfrxDesignerForm::moveSelection(double dx, double dy, TemplateObject *into)
{
    // Moving into a band happens only when that band lies on the current page and every selected
    // object is a positioned object that is neither a band nor a page; otherwise nothing moves.
    if (into) {
        QList<TemplateObject *> objects = selectedObjects();
        const bool movable = isBand(into->className()) && pageOf(into) == currentPage() && !objects.isEmpty()
            && std::all_of(objects.begin(), objects.end(), [](TemplateObject *o) {
                   return !isBand(o->className()) && !isPage(o->className()) && hasGeometry(*o);
               });
        if (!movable)
            return;
        edit(QStringLiteral("Move"), [objects, dx, dy, into] {
            const QPointF origin = pageRect(*into).topLeft();
            for (TemplateObject *o : objects) {
                // The shift between the old and the new origin; the same left edge (as bands
                // usually have) leaves Left moving by dx alone.
                const QPointF from = pageRect(*o).topLeft() - QPointF(o->number(u"Left", 0), o->number(u"Top", 0));
                double shiftX = from.x() - origin.x();
                if (std::abs(shiftX) < 1e-9)
                    shiftX = 0;
                const double left = o->number(u"Left", 0) + dx + shiftX;
                // Worked case: Top 5 in a band starting at 100 on the page, dragged down by 110
                // into a band starting at 200, gives 5 + 110 + 100 - 200 = 15, rounded to five
                // decimals.
                const double top = std::round((o->number(u"Top", 0) + dy + from.y() - origin.y()) * 1e5) / 1e5;
                // An object that cannot be moved into the band is skipped and keeps its place and
                // offsets.
                if (o->parent() != into && !o->moveTo(into))
                    continue;
                o->setNumber(u"Left", left);
                o->setNumber(u"Top", top);
            }
        }, [objects] { return objects; });
        return;
    }

    QList<TemplateObject *> objects = selectedObjects();
    // An object whose band moves too goes with its band.
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&objects](TemplateObject *o) {
                                     // An object whose band is also selected is dropped because
                                     // the band's move carries it; a band is its own band and so
                                     // is kept, while pages are always dropped.
                                     const TemplateObject *band = bandOf(o);
                                     return isPage(o->className())
                                         || (band != o && objects.contains(const_cast<TemplateObject *>(band)));
                                 }),
                  objects.end());
    if (objects.isEmpty())
        return;
    edit(QStringLiteral("Move"), [objects, dx, dy] {
        for (TemplateObject *o : objects) {
            // Bands only move vertically and never above the page top; other objects can move to
            // any offset, the -1e9 floor aside.
            if (!isBand(o->className()))
                o->setNumber(u"Left", o->number(u"Left", 0) + dx);
            o->setNumber(u"Top", std::max(isBand(o->className()) ? 0.0 : -1e9, o->number(u"Top", 0) + dy));
        }
    });
}

void TfrxDesignerForm::setObjectRect(TemplateObject *o, const QRectF &r)
{
    if (!o || isPage(o->className()))
        return;
    const QRectF old = pageRect(*o);
    // `origin` is the parent's page position, so the page rectangle `r` becomes offsets: with the
    // parent at (20, 100) and r.left 50, Left becomes 30.
    const QPointF origin = old.topLeft() - QPointF(o->number(u"Left", 0), o->number(u"Top", 0));
    edit(QStringLiteral("Resize"), [o, r, origin] {
        // A band only takes the new height; its place and width stay as they are.
        if (isBand(o->className())) {
            o->setNumber(u"Height", std::max(0.0, r.height()));
            return;
        }
        o->setNumber(u"Left", r.left() - origin.x());
        o->setNumber(u"Top", r.top() - origin.y());
        o->setNumber(u"Width", std::max(0.0, r.width()));
        o->setNumber(u"Height", std::max(0.0, r.height()));
    });
}

void TfrxDesignerForm::resizeSelection(double dw, double dh)
{
    const QList<TemplateObject *> objects = selectedObjects();
    if (objects.isEmpty())
        return;
    edit(QStringLiteral("Resize"), [objects, dw, dh] {
        for (TemplateObject *o : objects) {
            // Pages are skipped; bands only change height; no size goes below zero.
            if (isPage(o->className()))
                continue;
            if (!isBand(o->className()))
                o->setNumber(u"Width", std::max(0.0, o->number(u"Width", 0) + dw));
            o->setNumber(u"Height", std::max(0.0, o->number(u"Height", 0) + dh));
        }
    });
}

TemplateObject *TfrxDesignerForm::insertObject(const QString &className, TemplateObject *band, QPointF at)
{
    TemplateObject *page = currentPage();
    // Only a report page takes objects; on a dialog page or with no page the user is told and
    // nothing is inserted.
    if (!page || !isReportPage(page->className())) {
        message(QMessageBox::Information, QStringLiteral("Information"),
                QStringLiteral("Objects go on a report page; choose one first."));
        return nullptr;
    }
    // Without an explicit band the object goes into the band of the first selected object that has
    // one, else the page's first band, else directly onto the page.
    if (!band) {
        for (TemplateObject *o : selectedObjects()) {
            if ((band = const_cast<TemplateObject *>(bandOf(o))))
                break;
        }
    }
    if (!band) {
        for (const auto &c : page->children()) {
            if (isBand(c->className())) {
                band = c.get();
                break;
            }
        }
    }
    TemplateObject *parent = band ? band : page;
    TemplateObject *created = nullptr;
    // The name is taken before the edit, unique in the whole report, from the class's name prefix.
    const QString name = uniqueName(*m_report, namePrefix(className));
    // The size the schema gives new objects of the class (a memo's for the others).
    const engine::schema::ClassInfo *info = engine::schema::findClass(className);
    // A class unknown to the schema or without an insert command gets a memo's size.
    if (!info || !info->insertCommand)
        info = engine::schema::findClass(u"TfrxMemoView");
    const double width = info->insertWidth, height = info->insertHeight;
    // The lambda captures by reference; edit() runs it before returning, so `created` is set when
    // selectAfter reads it.
    edit(QStringLiteral("Insert %1").arg(classCaption(className)), [&] {
        created = parent->addChild(className);
        created->setText(u"Name", name);
        created->setNumber(u"Left", at.x());
        created->setNumber(u"Top", at.y());
        created->setNumber(u"Width", width);
        created->setNumber(u"Height", height);
        if (className == u"TfrxLineView")
            created->setInteger(u"Frame.Typ", 4);
        if (className == u"TfrxBarCodeView") {
            created->setText(u"BarType", QStringLiteral("bcCode128"));
            created->setText(u"Text", QStringLiteral("12345678"));
        }
    }, [&created] { return QList<TemplateObject *>{created}; });
    // Returns the inserted object through the new selection.
    return selectedObjects().value(0);
}

TemplateObject *TfrxDesignerForm::insertBand(const QString &className)
{
    TemplateObject *page = currentPage();
    // Only band classes on a report page are inserted; anything else returns nullptr without a
    // message.
    if (!page || !isReportPage(page->className()) || !isBand(className))
        return nullptr;
    double bottom = 0;
    // `bottom` is the lowest band edge on the page, the largest Top + Height; with no bands it
    // stays 0.
    for (const auto &c : page->children()) {
        if (isBand(c->className()))
            bottom = std::max(bottom, c->number(u"Top", 0) + c->number(u"Height", 0));
    }
    const PageGeometry g = pageGeometry(*page);
    const QString name = uniqueName(*m_report, namePrefix(className));
    TemplateObject *created = nullptr;
    edit(QStringLiteral("Insert %1").arg(classCaption(className)), [&] {
        created = page->addChild(className);
        created->setText(u"Name", name);
        created->setNumber(u"Left", 0);
        // The new band starts 18.89765 below that edge, rounded to five decimals: with bands
        // ending at 100 its Top is 118.89765; it spans the page's printable width.
        created->setNumber(u"Top", std::round((bottom + 18.89765) * 1e5) / 1e5);
        created->setNumber(u"Width", std::round(g.printableWidth() * 1e5) / 1e5);
        created->setNumber(u"Height", 22.67718);
    }, [&created] { return QList<TemplateObject *>{created}; });
    return selectedObjects().value(0);
}

TemplateObject *TfrxDesignerForm::insertBoundMemo(TemplateObject *band, QPointF at, const QString &dataset,
                                                  const QString &field)
{
    if (!band)
        return nullptr;
    // Memo names come from the "Memo" prefix, unique in the report.
    const QString name = uniqueName(*m_report, QStringLiteral("Memo"));
    TemplateObject *created = nullptr;
    edit(QStringLiteral("Insert field"), [&] {
        created = band->addChild(QStringLiteral("TfrxMemoView"));
        created->setText(u"Name", name);
        created->setNumber(u"Left", at.x());
        created->setNumber(u"Top", at.y());
        created->setNumber(u"Width", 94.48819);
        created->setNumber(u"Height", 18.89765);
        // DataSet and DataSetName both get the dataset name; the text is the field expression,
        // e.g. dataset "Head" and field "Date" give [Head."Date"].
        created->setText(u"DataSet", dataset);
        created->setText(u"DataSetName", dataset);
        created->setText(u"DataField", field);
        created->setText(u"Text", QStringLiteral("[%1.\"%2\"]").arg(dataset, field));
    }, [&created] { return QList<TemplateObject *>{created}; });
    return selectedObjects().value(0);
}

void TfrxDesignerForm::deleteSelection()
{
    QList<ObjectPath> paths;
    for (TemplateObject *o : selectedObjects()) {
        // Controls of a dialog page are moved and sized here, not removed.
        const TemplateObject *page = pageOf(o);
        // Only objects on report pages that have a parent are deleted; pages and the controls of
        // dialog pages stay.
        if (!isPage(o->className()) && o->parent() && page && isReportPage(page->className()))
            paths.append(pathOf(o));
    }
    if (paths.isEmpty())
        return;
    // Later and deeper elements first, so the places of the others stay valid.
    std::sort(paths.begin(), paths.end(), [](const ObjectPath &a, const ObjectPath &b) { return b < a; });
    QByteArray text = m_report->toText();
    for (const ObjectPath &p : paths) {
        const QByteArray shorter = removeElement(text, p);
        // An empty result means the element could not be removed; the whole delete is then
        // abandoned and the model stays as it was.
        if (shorter.isEmpty()) {
            message(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("The selection could not be deleted."));
            return;
        }
        text = shorter;
    }
    // The reduced text must parse again before it replaces the model.
    auto reduced = engine::Template::fromText(text);
    if (!reduced) {
        message(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("The selection could not be deleted."));
        return;
    }
    // The new model is swapped in inside edit(), so the step holds the full text before and after;
    // the selection is cleared since its paths may no longer exist.
    edit(QStringLiteral("Delete"), [this, &reduced] { m_report = std::move(reduced); },
         [] { return QList<TemplateObject *>{}; });
}

bool TfrxDesignerForm::editMemo(TemplateObject *memo)
{
    if (!memo)
        return false;
    const engine::TemplateFont tf = effectiveFont(*memo);
    QFont font(tf.name);
    // The template's font height is in pixels at 96 dpi, negative or not: a height of -13 gives 13
    // * 72 / 96 = 9.75 pt.
    font.setPointSizeF(std::abs(tf.height) * 72.0 / 96.0);
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
    font.setBold(tf.style & 1);
    font.setItalic(tf.style & 2);
    font.setUnderline(tf.style & 4);
    font.setStrikeOut(tf.style & 8);
    // The path is kept across the modal dialog and resolved again afterwards; a memo no longer
    // found gets no change.
    const ObjectPath path = pathOf(memo);
    TfrxMemoEditorForm dialog(fromTemplateText(memo->text(memoTextProperty(*memo))), font, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    TemplateObject *target = objectAt(*m_report, path);
    return target && applyMemoEdit(target, dialog.text(), dialog.chosenFont(), dialog.fontChanged());
}

bool TfrxDesignerForm::applyMemoEdit(TemplateObject *memo, const QString &text, const QFont &font, bool fontChanged)
{
    // The undo index before the edit tells whether edit() pushed a step, i.e. whether anything
    // really changed.
    const int before = m_undo->index();
    // The inherited font is read before the edit, while the memo may still take its font from its
    // parent.
    const engine::TemplateFont inherited = effectiveFont(*memo);
    edit(QStringLiteral("Edit memo"), [&] {
        const QString property = memoTextProperty(*memo);
        const QString value = toTemplateText(text);
        if (value != memo->text(property))
            memo->setText(property, value);
        // Without a font change only the text is written and the font properties stay as they are.
        if (!fontChanged)
            return;
        int style = 0;
        style |= font.bold() ? 1 : 0;
        style |= font.italic() ? 2 : 0;
        style |= font.underline() ? 4 : 0;
        style |= font.strikeOut() ? 8 : 0;
        memo->setBoolean(u"ParentFont", false);
        memo->setText(u"Font.Name", font.family());
        // Points go back to negative pixels at 96 dpi: 12 pt gives -16.
        memo->setNumber(u"Font.Height", -std::round(font.pointSizeF() * 96.0 / 72.0));
        memo->setInteger(u"Font.Style", style);
        // A memo that stops using its parent's font keeps the inherited colour and charset unless
        // it already sets them.
        if (!memo->has(u"Font.Color"))
            memo->setInteger(u"Font.Color", engine::encodeTemplateColour(inherited.colour));
        if (!memo->has(u"Font.Charset"))
            memo->setInteger(u"Font.Charset", inherited.charset);
    });
    return m_undo->index() != before;
}

void TfrxDesignerForm::editPageSettings()
{
    TemplateObject *page = currentPage();
    // Only report pages have page settings here; otherwise nothing happens.
    if (!page || !isReportPage(page->className()))
        return;
    // The preview's page settings dialog; here its choice is written into the template.
    const ui::PageSettings before = ui::pageSettingsOf(*page);
    TfrxPageSettingsForm dialog(before, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ui::PageSettings after = dialog.settings();
    // Only what changed is written, so the other properties keep their text.
    auto setMm = [page](QStringView name, double now, double was) {
        // Margins and paper sizes are written only when they moved more than 0.004 mm, rounded to
        // two decimals: 210.126 is written as 210.13, 210.003 against 210 is not written.
        if (std::abs(now - was) > 0.004)
            page->setNumber(name, std::round(now * 100) / 100);
    };
    edit(QStringLiteral("Page settings"), [&] {
        if (after.paperSize != before.paperSize)
            page->setInteger(u"PaperSize", after.paperSize);
        if (after.landscape != before.landscape)
            page->setText(u"Orientation", after.landscape ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
        setMm(u"PaperWidth", after.widthMm, before.widthMm);
        setMm(u"PaperHeight", after.heightMm, before.heightMm);
        setMm(u"LeftMargin", after.leftMm, before.leftMm);
        setMm(u"RightMargin", after.rightMm, before.rightMm);
        setMm(u"TopMargin", after.topMm, before.topMm);
        setMm(u"BottomMargin", after.bottomMm, before.bottomMm);
    });
}

void TfrxDesignerForm::showPreview()
{
    QString error;
    // templateText() commits the script first, so the preview runs what the editor holds.
    auto preparer = ui::ReportPreparer::fromText(templateText(), m_options.datasets, &error);
    if (!preparer) {
        message(QMessageBox::Critical, QStringLiteral("Error"), error);
        return;
    }
    // The preview runs the report as its users will: its dialog pages first.
    if (preparer->hasDialogs()) {
        ui::WidgetDialogHost host(this);
        // Dialog pages that are not completed end the preview without a message.
        if (!preparer->runDialogs(host))
            return;
    }
    engine::PreparedReport prepared;
    ui::runWithProgress(this, QStringLiteral("Preparing the report"), true, [&](ui::Progress &progress) {
        engine::PrepareOptions options;
        options.cancel = progress.cancelFlag();
        prepared = preparer->prepare(options);
    });
    // A preparation the user cancelled ends silently.
    if (prepared.cancelled)
        return;
    if (prepared.pages.empty()) {
        // With no pages, the report's errors are shown when there are any, otherwise a general
        // message.
        const QString errors = ui::reportErrors(prepared);
        message(QMessageBox::Warning, QStringLiteral("Error"),
                errors.isEmpty() ? QStringLiteral("The report has no pages.") : errors);
        return;
    }
    TfrxPreviewForm preview(std::move(prepared), this, preparer.get());
    preview.exec();
}

// --- saving -----------------------------------------------------------------------------

void TfrxDesignerForm::save(bool closeWhenSaved)
{
    // One upload at a time; later requests are ignored until finishSave.
    if (m_saving)
        return;
    // The script is committed before m_saving is set, since commitScript does nothing once it is.
    commitScript();
    const QString text = QString::fromUtf8(m_report->toText());
    // The token is read on the GUI thread when the save starts; the worker only gets copies of the
    // token, text, target and client factory.
    const QString token = m_options.upload.token ? m_options.upload.token() : QString();
    const ui::UploadTarget target = m_options.upload;
    auto factory = m_options.client;
    m_saving = true;
    m_closing = closeWhenSaved;
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
    for (QToolBar *bar : findChildren<QToolBar *>())
        bar->setEnabled(false);
    for (QDockWidget *dock : findChildren<QDockWidget *>())
        dock->setEnabled(false);
    m_statusLabel->setText(QStringLiteral("Saving the template to the server..."));
    setCursor(Qt::BusyCursor);
    m_saveWatcher.setFuture(QtConcurrent::run([target, token, text, factory] {
        // The client is created on the worker thread, from the factory when one is given,
        // otherwise from the current settings.
        std::unique_ptr<ErpClient> client =
            factory ? factory() : std::make_unique<ErpClient>(ErpClient::fromSettings(Settings::current()));
        return ui::uploadTemplate(target, token, text, *client);
    }));
}

void TfrxDesignerForm::finishSave(const ui::UploadOutcome &outcome, bool closeWhenSaved)
{
    // The flags are reset first, so the updateCaption and close calls below see the window as no
    // longer saving.
    m_saving = false;
    m_closing = false;
    unsetCursor();
    centralWidget()->setEnabled(true);
    menuBar()->setEnabled(true);
    for (QToolBar *bar : findChildren<QToolBar *>())
        bar->setEnabled(true);
    for (QDockWidget *dock : findChildren<QDockWidget *>())
        dock->setEnabled(true);
    if (outcome.saved) {
        // Marks the current state as saved, so isModified is false until the next edit or script
        // change.
        m_undo->setClean();
        updateCaption();
        m_statusLabel->setText(QStringLiteral("Saved"));
        emit saveFinished(true, {});
        if (closeWhenSaved) {
            // m_closing makes closeEvent skip the save question for this close.
            m_closing = true;
            close();
            m_closing = false;
        }
        return;
    }
    // A failed save leaves the window open, with its edits still marked as modified.
    updateCaption();
    m_statusLabel->setText(QStringLiteral("Not saved"));
    message(QMessageBox::Critical, QStringLiteral("Error"), outcome.message);
    emit saveFinished(false, outcome.message);
}

void TfrxDesignerForm::retextUndoRedo()
{
    // Only non-empty stacks are retexted; the stack's actions keep their own texts otherwise.
    if (m_undoAction && m_undo->canUndo())
        m_undoAction->setText(QUndoStack::tr("Undo %1").arg(m_undo->undoText()));
    if (m_redoAction && m_undo->canRedo())
        m_redoAction->setText(QUndoStack::tr("Redo %1").arg(m_undo->redoText()));
}

void TfrxDesignerForm::changeEvent(QEvent *event)
{
    // After a language change the undo and redo texts are built again from the translated pattern.
    if (event->type() == QEvent::LanguageChange)
        retextUndoRedo();
    QMainWindow::changeEvent(event);
}

void TfrxDesignerForm::closeEvent(QCloseEvent *event)
{
    // The window cannot be closed while an upload runs.
    if (m_saving) {
        event->ignore();
        return;
    }
    // Typed script is committed first so that it counts as a change.
    commitScript();
    // No question is asked when finishSave closes the window after a successful save.
    if (!m_closing && isModified()) {
        const auto answer = message(QMessageBox::Question, QStringLiteral("Confirm"),
                                    QStringLiteral("The report has been changed. Save the changes?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            // Yes keeps the window open for now; finishSave closes it only once the upload
            // succeeded.
            event->ignore();
            save(true); // closes the window once the server has the template
            return;
        }
        // Cancel, or any other answer such as a closed box, keeps the window open.
        if (answer != QMessageBox::No) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // closed ends the event loop designReportJob waits in.
    emit closed();
}

// --- memo editor ------------------------------------------------------------------------

TfrxMemoEditorForm::TfrxMemoEditorForm(const QString &text, const QFont &font, QWidget *parent)
    : QDialog(parent), m_initial(font)
{
    setObjectName(QStringLiteral("frxMemoEditorForm"));
    setWindowTitle(QStringLiteral("Memo"));
    auto *layout = new QVBoxLayout(this);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("MemoText"));
    m_text->setPlainText(text);
    layout->addWidget(m_text, 1);
    auto *fontRow = new QHBoxLayout;
    m_family = new QLineEdit(this);
    m_family->setObjectName(QStringLiteral("FontNameE"));
    m_size = new QDoubleSpinBox(this);
    m_size->setObjectName(QStringLiteral("FontSizeE"));
    // Sizes from 1 to 400 pt with one decimal.
    m_size->setRange(1, 400);
    m_size->setDecimals(1);
    m_size->setSuffix(QStringLiteral(" pt"));
    m_bold = new QCheckBox(QStringLiteral("Bold"), this);
    m_bold->setObjectName(QStringLiteral("BoldCB"));
    m_italic = new QCheckBox(QStringLiteral("Italic"), this);
    m_italic->setObjectName(QStringLiteral("ItalicCB"));
    m_underline = new QCheckBox(QStringLiteral("Underline"), this);
    m_underline->setObjectName(QStringLiteral("UnderlineCB"));
    m_strike = new QCheckBox(QStringLiteral("Strike out"), this);
    m_strike->setObjectName(QStringLiteral("StrikeCB"));
    auto *fontButton = new QPushButton(QStringLiteral("Font..."), this);
    fontButton->setObjectName(QStringLiteral("FontB"));
    connect(fontButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, chosenFont(), this);
        if (ok)
            setChosenFont(f);
    });
    fontRow->addWidget(new QLabel(QStringLiteral("Font"), this));
    fontRow->addWidget(m_family, 1);
    fontRow->addWidget(m_size);
    fontRow->addWidget(m_bold);
    fontRow->addWidget(m_italic);
    fontRow->addWidget(m_underline);
    fontRow->addWidget(m_strike);
    fontRow->addWidget(fontButton);
    layout->addLayout(fontRow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The controls are filled from the given font; m_initial keeps it for fontChanged.
    setChosenFont(font);
    resize(560, 360);
    attachTranslator(this, false);
}

void TfrxMemoEditorForm::setChosenFont(const QFont &font)
{
    m_family->setText(font.family());
    // A font set in pixels has no point size (-1), and the spin box then shows 10 pt.
    m_size->setValue(font.pointSizeF() > 0 ? font.pointSizeF() : 10);
    m_bold->setChecked(font.bold());
    m_italic->setChecked(font.italic());
    m_underline->setChecked(font.underline());
    m_strike->setChecked(font.strikeOut());
}

QString TfrxMemoEditorForm::text() const
{
    return m_text->toPlainText();
}

QFont TfrxMemoEditorForm::chosenFont() const
{
    // The family is trimmed; the font is built from the controls each time, not kept.
    QFont f(m_family->text().trimmed());
    f.setPointSizeF(m_size->value());
    f.setBold(m_bold->isChecked());
    f.setItalic(m_italic->isChecked());
    f.setUnderline(m_underline->isChecked());
    f.setStrikeOut(m_strike->isChecked());
    return f;
}

bool TfrxMemoEditorForm::fontChanged() const
{
    const QFont f = chosenFont();
    // Size differences up to 0.05 pt are not counted as a change.
    return f.family() != m_initial.family() || std::abs(f.pointSizeF() - m_initial.pointSizeF()) > 0.05
        || f.bold() != m_initial.bold() || f.italic() != m_initial.italic()
        || f.underline() != m_initial.underline() || f.strikeOut() != m_initial.strikeOut();
}

// --- entry point ------------------------------------------------------------------------

namespace kovra::ui {

QString designReportJob(ReportJob &job, QWidget *parent)
{
    engine::TemplateLoadError error;
    auto report = engine::Template::fromText(job.reportTemplate.utf8, &error);
    // A template that does not parse never opens the window; the returned text says why.
    if (!report)
        return QStringLiteral("The template cannot be opened in the designer: %1").arg(error.toString());
    TfrxDesignerForm::Options options;
    options.upload.etrId = job.etrId;
    options.upload.mtrId = job.mtrId;
    options.upload.saveReportURL = job.saveReportURL;
    // The token as it is when a save starts: the browser may have renewed it since.
    options.upload.token = job.currentToken ? job.currentToken : std::function<QString()>([token = job.token] { return token; });
    if (job.data)
        options.datasets = job.data->dataSets();
    TfrxDesignerForm form(std::move(report), std::move(options), parent);
    // Application-modal, so the rest of the program stays blocked while the designer is open.
    form.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(&form, &TfrxDesignerForm::closed, &loop, &QEventLoop::quit);
    form.show();
    // Returns once the window has closed, saved or not; an empty string only means the designer
    // could open.
    loop.exec();
    return {};
}

} // namespace kovra::ui
