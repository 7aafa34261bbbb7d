// Every expression in the third-party templates of the shared corpus parses, and evaluates
// without an error against empty data (unknown datasets, unset variables), as the engine
// must print those templates with empty data.
#include "Expression.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace kovra::engine;

namespace {

// Expressions that name functions of the programs the templates were written for, which no
// client provides: the memo text or expression as written, and why it cannot parse here.
// The visible corpus needs none; an entry added here is a decision, not a fallback.
struct HostFunctionUse {
    QString text;
    QString reason;
};
const QList<HostFunctionUse> kHostFunctions = {};

bool isAllowedFailure(const QString &text)
{
    for (const HostFunctionUse &h : kHostFunctions) {
        if (text == h.text)
            return true;
    }
    return false;
}

// No data at all: what a template sees when the client does not provide its datasets.
class EmptyContext : public EvalContext
{
public:
    QVariant fieldValue(const QString &, const QString &) override { return {}; }
    bool variableValue(const QString &, QVariant &) override { return false; }
    QVariant systemVariable(SysVar v) override
    {
        return (v == SysVar::Page || v == SysVar::TotalPages || v == SysVar::Line) ? QVariant(1) : QVariant();
    }
    QVariant aggregateValue(const AggregateCall &) override { return {}; }
};

bool isMemo(QStringView element)
{
    return element.endsWith(u"MemoView");
}

TEST(ExprCorpusTest, EveryExpressionOfTheCorpusTemplatesParsesAndEvaluates)
{
    const FormatSettings saved = FormatSettings::current();
    FormatSettings::setCurrent(FormatSettings::fromLocale(QLocale::c()));
    const QDir dir(kovra::test::sharedDir() + QStringLiteral("corpus/templates"));
    const QStringList files = dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no templates in " << dir.path().toStdString();

    EmptyContext empty;
    int memos = 0;
    int inlineFormats = 0;
    int aggregates = 0;
    int conditions = 0;
    QStringList failures;
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString element = xml.name().toString();
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString where = name + QStringLiteral(" ") + element + QStringLiteral(" ")
                + attributes.value(QStringLiteral("Name")).toString() + QStringLiteral(": ");

            if (isMemo(element) && attributes.value(QStringLiteral("AllowExpressions")) != u"False") {
                for (const QString &attribute : {QStringLiteral("Text"), QStringLiteral("Memo.Text")}) {
                    if (!attributes.hasAttribute(attribute))
                        continue;
                    QString error;
                    const MemoTemplate memo = MemoTemplate::parse(attributes.value(attribute).toString(),
                                                                  attributes.value(QStringLiteral("ExpressionDelimiters")).toString(),
                                                                  &error);
                    if (!error.isEmpty()) {
                        if (!isAllowedFailure(attributes.value(attribute).toString()))
                            failures << where + error;
                        continue;
                    }
                    ++memos;
                    for (const auto &segment : memo.segments()) {
                        inlineFormats += segment.hasInlineFormat ? 1 : 0;
                        aggregates += segment.expression ? int(segment.expression->aggregates().size()) : 0;
                    }
                    try {
                        memo.expand(empty, DisplayFormat{});
                    } catch (const EvalError &e) {
                        failures << where + e.message();
                    }
                }
            }
            for (const QString &attribute : {QStringLiteral("Condition"), QStringLiteral("Filter"),
                                            QStringLiteral("Expression"), QStringLiteral("Highlight.Condition")}) {
                const QString text = attributes.value(attribute).toString();
                if (text.trimmed().isEmpty())
                    continue;
                QString error;
                const auto e = Expression::parse(text, &error);
                if (!e) {
                    if (!isAllowedFailure(text))
                        failures << where + error;
                    continue;
                }
                ++conditions;
                try {
                    e->evaluate(empty);
                } catch (const EvalError &err) {
                    failures << where + err.message();
                }
            }
        }
        EXPECT_FALSE(xml.hasError()) << name.toStdString() << ": " << xml.errorString().toStdString();
    }
    FormatSettings::setCurrent(saved);

    EXPECT_EQ(QStringList(), failures);
    // The walk reached the memos, the inline formats of 08, the totals of 04 and 16 and the
    // group conditions of 04, 07 and 16.
    EXPECT_LT(100, memos);
    EXPECT_LE(4, inlineFormats);
    EXPECT_LE(8, aggregates);
    EXPECT_LE(4, conditions);
}

} // namespace
