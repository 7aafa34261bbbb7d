// Qt's own texts follow the interface language: message-box buttons and the undo/redo
// prefixes, from Debian's Qt translations (Chinese) or the program's own (Thai,
// Indonesian, Vietnamese).
#include "DesignerForm.h"
#include "QtTexts.h"
#include "Template.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoStack>

#include <gtest/gtest.h>

using namespace kovra;

namespace {

// An undo command whose undo and redo do nothing, so only its text reaches the stack's undo and
// redo actions.
class Named : public QUndoCommand {
public:
    explicit Named(const QString &text) { setText(text); }
    void undo() override {}
    void redo() override {}
};

} // namespace

TEST(QtTexts, ButtonsAndUndoPrefixesFollowTheLanguage)
{
    // One row per language: the expected Yes and Cancel button texts, the undo action's text, and
    // what InstallQtTranslations should return; English and French keep Qt's built-in texts and
    // return false.
    struct Case {
        const char *language;
        const char *yes;
        const char *cancel;
        const char *undo; // the undo action of a command named "Move"
        bool installed;
    } cases[] = {
        {"THAI", "ใช่(&Y)", "ยกเลิก", "เลิกทำ Move", true},
        {"CHINESE_SIMPLIFIED", "是(&Y)", "取消", "撤消 Move", true},
        {"CHINESE_TRADITIONAL", "是(&Y)", "取消", "復原 Move", true},
        {"INDONESIAN", "&Ya", "Batal", "Urungkan Move", true},
        {"VIETNAMESE", "&Có", "Hủy", "Hoàn tác Move", true},
        {"ENGLISH", "&Yes", "Cancel", "Undo Move", false},
        {"FRENCH", "&Yes", "Cancel", "Undo Move", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(c.installed, InstallQtTranslations(QString::fromLatin1(c.language)));
        // The box is built after the install, so its buttons take their texts from the
        // translations current at that moment.
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Yes | QMessageBox::Cancel);
        EXPECT_EQ(QString::fromUtf8(c.yes), box.button(QMessageBox::Yes)->text());
        EXPECT_EQ(QString::fromUtf8(c.cancel), box.button(QMessageBox::Cancel)->text());
        QUndoStack stack;
        stack.push(new Named(QStringLiteral("Move")));
        // Given no parent, the action is owned by the unique_ptr and deleted at the end of each
        // pass.
        std::unique_ptr<QAction> undo(stack.createUndoAction(nullptr));
        EXPECT_EQ(QString::fromUtf8(c.undo), undo->text());
    }
    // Restores English so that later tests start from Qt's own texts.
    InstallQtTranslations(QStringLiteral("ENGLISH"));
}

TEST(QtTexts, AnOpenMessageBoxFollowsASwitch)
{
    // The box is built under Thai, and the language is then switched while the box stays open.
    ASSERT_TRUE(InstallQtTranslations(QStringLiteral("THAI")));
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(QStringLiteral("ไม่(&N)"), box.button(QMessageBox::No)->text());
    ASSERT_TRUE(InstallQtTranslations(QStringLiteral("CHINESE_SIMPLIFIED")));
    // Delivers the posted LanguageChange events now, so the open box retranslates its buttons
    // before the check instead of waiting for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(QStringLiteral("否(&N)"), box.button(QMessageBox::No)->text());
    InstallQtTranslations(QStringLiteral("ENGLISH"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(QStringLiteral("&No"), box.button(QMessageBox::No)->text());
}

TEST(QtTexts, TheDesignersUndoAndRedoSpeakTheLanguageAndFollowASwitch)
{
    // A report with one empty page is enough to open the designer.
    auto report = engine::Template::fromText("<TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>");
    ASSERT_TRUE(report);
    TfrxDesignerForm designer(std::move(report), TfrxDesignerForm::Options{});
    // The designer's undo and redo actions, found by object name; the test stops if either is
    // missing.
    QAction *undo = designer.findChild<QAction *>(QStringLiteral("UndoCmd"));
    QAction *redo = designer.findChild<QAction *>(QStringLiteral("RedoCmd"));
    ASSERT_TRUE(undo && redo);
    // The steps run in order on the same designer and stack; a step without a push checks that a
    // command pushed earlier is relabelled by the switch alone.
    struct Step {
        const char *language;
        const char *push; // a command done in that language, or none
        const char *undo;
        const char *redo; // after one undo
    } steps[] = {
        {"THAI", "Move", "เลิกทำ Move", "ทำซ้ำ Move"},
        {"CHINESE_SIMPLIFIED", nullptr, "撤消 Move", "重做 Move"},
        {"CHINESE_SIMPLIFIED", "Resize", "撤消 Resize", "重做 Resize"},
        {"ENGLISH", nullptr, "Undo Resize", "Redo Resize"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.language);
        InstallQtTranslations(QString::fromLatin1(step.language));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        if (step.push)
            designer.undoStack()->push(new Named(QString::fromLatin1(step.push)));
        EXPECT_EQ(QString::fromUtf8(step.undo), undo->text());
        // Undoing makes the redo action's text available, and the redo after the check restores
        // the stack, so the next step still finds the last command on top.
        designer.undoStack()->undo();
        EXPECT_EQ(QString::fromUtf8(step.redo), redo->text());
        designer.undoStack()->redo();
    }
}
