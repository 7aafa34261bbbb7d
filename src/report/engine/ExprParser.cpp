// The parser of report expressions: the shared grammar (ExprGrammar.h) with the names of
// memos resolved while it builds the tree: functions, system variables, aggregates, fields,
// object properties and report variables.
#include "Expression.h"

#include "ExprGrammar.h"

namespace kovra::engine {

using namespace detail;

namespace {

// Built once on first use, as a function-local static, and shared by every parser. aggregate()
// also reads quoted band names with its text rules, so those quotes follow the same rules as text
// literals.
const Dialect &memoDialect()
{
    static const Dialect dialect = [] {
        Dialect d;
        d.endOfText = QStringLiteral("the end");
        d.nestedTooDeeply = QStringLiteral("expression nested too deeply");
        d.valueExpectedAtEnd = QStringLiteral("operand expected at the end");
        d.valueExpectedBefore = QStringLiteral("unexpected %1");
        d.valueExpectedBeforeClose = QStringLiteral("operand expected before ')'");
        d.closingNamesItsOpening = true;
        d.text = TextLiteralRules{false, QStringLiteral("text opened at character %1 has no closing quote")};
        d.angle = TextLiteralRules{false, QStringLiteral("'<' at character %1 has no closing '>'")};
        d.fieldName = TextLiteralRules{false, QStringLiteral("field name opened at character %1 has no closing '\"'")};
        return d;
    }();
    return dialect;
}

} // namespace

// The grammar calls back into this object to build nodes and resolve names, which is why *this is
// passed twice. One instance parses one text, and run() gives away the Expression it filled, so
// run() is meant to be called once.
class ExprParser final : private NodeFactory, private NameResolver
{
public:
    // Members initialize in declaration order, not list order. m_grammar keeps a reference to
    // m_in, so m_in must stay declared before m_grammar.
    explicit ExprParser(const QString &text)
        : m_in(text, false)
        , m_grammar(m_in, memoDialect(), *this, *this)
        , m_expr(new Expression)
    {
        // Kept so evaluation errors can quote the whole expression.
        m_expr->m_text = text;
    }

    std::shared_ptr<const Expression> run()
    {
        // fail throws a ParseFailure, which Expression::parse turns into an error, so nothing
        // after a failing check runs.
        if (m_in.atEnd())
            m_grammar.fail(QStringLiteral("empty expression"), 0);
        Parsed root = m_grammar.expression();
        // Text left over after a full expression is an error. A stray ')' gets its own message: in
        // "1+2)" the ')' is at index 3, which is reported as character 4.
        if (!m_in.atEnd()) {
            if (m_in.text[m_in.pos] == u')')
                m_grammar.fail(QStringLiteral("')' without a matching '('"), m_in.pos);
            m_grammar.fail(QStringLiteral("operator expected before %1").arg(m_grammar.describe(m_in.pos)), m_in.pos);
        }
        m_expr->m_root = std::move(root.node);
        // Ownership moves from the unique_ptr into a shared_ptr to const, so the finished tree can
        // no longer be changed.
        return std::shared_ptr<const Expression>(m_expr.release());
    }

private:
    // --- NodeFactory -----------------------------------------------------------------------

    ExprPtr binary(int at, BinaryOp op, ExprPtr left, ExprPtr right) override
    {
        return std::make_unique<BinaryExpr>(at, op, std::move(left), std::move(right));
    }

    ExprPtr systemVariable(int at, SysVar v) override
    {
        // Records on the Expression whether it reads TotalPages, Line or Page. Any other system
        // variable leaves these flags alone.
        if (v == SysVar::TotalPages)
            m_expr->m_usesTotalPages = true;
        else if (v == SysVar::Line)
            m_expr->m_usesLine = true;
        else if (v == SysVar::Page)
            m_expr->m_usesPage = true;
        return std::make_unique<SysVarExpr>(at, v);
    }

    ExprPtr field(int at, const QString &dataset, const QString &field) override
    {
        // Each dataset is listed once, in the order first met: A."x" + B."y" + A."z" gives [A, B].
        if (!m_expr->m_datasets.contains(dataset))
            m_expr->m_datasets << dataset;
        return std::make_unique<FieldExpr>(at, dataset, field);
    }

    // --- NameResolver ----------------------------------------------------------------------

    // DS."Field", Page#, functions, aggregates, True/False/Null, system variables, object
    // properties (A.B), report variables.
    Parsed name() override
    {
        const QString &text = m_in.text;
        const qsizetype at = m_in.pos;
        const QString name = m_in.readIdentifier();
        const QString upper = name.toUpper();

        // Qualified and numbered names are tried first, so they win over every rule below.
        if (auto qualified = m_grammar.fieldOrNumberedName(name, upper, at))
            return std::move(*qualified);

        // An operator word found where an operand belongs means the operand is missing.
        if (isOperatorWord(upper))
            m_grammar.fail(QStringLiteral("operand expected before '%1'").arg(name), at);

        // A following '(' makes any name a call, before the literal and variable checks, so
        // "True(" is reported as a function problem.
        if (m_in.peekSymbol(u"("))
            return call(name, upper, at);

        // Compared in upper case, so "true", "True" and "TRUE" all match.
        if (upper == u"TRUE")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant(true)), 1};
        if (upper == u"FALSE")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant(false)), 1};
        if (upper == u"NULL" || upper == u"NIL")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant()), 1};

        // Object.Property[.Property...]
        qsizetype &pos = m_in.pos;
        // A dot counts only when an identifier starts right after it. "Memo1.Text" gives the path
        // [Memo1, Text], while "Memo1." leaves the dot for the grammar.
        if (pos + 1 < text.size() && text[pos] == u'.' && isIdentStart(text[pos + 1])) {
            QStringList path{name};
            while (pos + 1 < text.size() && text[pos] == u'.' && isIdentStart(text[pos + 1])) {
                ++pos;
                path << m_in.readIdentifier();
            }
            if (m_in.peekSymbol(u"("))
                m_grammar.fail(QStringLiteral("unknown function '%1'").arg(path.join(u'.')), at);
            return Parsed{std::make_unique<ObjectExpr>(int(at), path), 1};
        }

        // Checked after the dotted form, so a system variable's name followed by ".X" becomes an
        // ObjectExpr.
        if (const auto sys = systemVariableNamed(upper))
            return Parsed{systemVariable(int(at), *sys), 1};
        if (isAggregateName(upper))
            m_grammar.fail(QStringLiteral("%1 needs its argument in parentheses").arg(upper), at);
        // Any other name is a report variable, looked up at evaluation; a name the context does
        // not know gives null.
        return Parsed{std::make_unique<VariableExpr>(int(at), name), 1};
    }

    Parsed call(const QString &name, const QString &upper, qsizetype at)
    {
        // Aggregates are tried before the library, so an aggregate name always means the
        // aggregate.
        if (isAggregateName(upper))
            return aggregate(upper, at);
        if (auto library = m_grammar.libraryCall(name, upper, at))
            return std::move(*library);
        m_grammar.fail(QStringLiteral("unknown function '%1'").arg(name), at);
    }

    // SUM(expr[, Band[, Flags]]), COUNT([Band[, Flags]]).
    Parsed aggregate(const QString &upper, qsizetype at)
    {
        const QString &text = m_in.text;
        qsizetype &pos = m_in.pos;
        m_in.skipSpace();
        // The position of '(' is kept so that a missing ')' can be reported against its opening.
        const qsizetype open = pos;
        // Nesting is refused through m_inAggregate. The flag is set only while the argument is
        // parsed, so it is also set inside IIF or calls within that argument.
        if (m_inAggregate)
            m_grammar.fail(QStringLiteral("%1 inside another aggregate").arg(upper), at);
        // Safe to step over because call() only runs after peekSymbol found '('.
        ++pos; // '('
        AggregateCall call;
        call.function = upper;
        Parsed argument;
        const bool isCount = upper == u"COUNT";
        bool more = true;
        // Every aggregate except COUNT needs an expression to total. COUNT has none, so its first
        // slot is already the band: COUNT(Band1).
        if (!isCount) {
            if (m_in.peekSymbol(u")"))
                m_grammar.fail(QStringLiteral("%1 needs the expression to total").arg(upper), pos);
            m_inAggregate = true;
            argument = m_grammar.expression();
            m_inAggregate = false;
            more = m_in.acceptSymbol(u",");
        } else if (m_in.peekSymbol(u")")) {
            more = false;
        }
        // "SUM(x, , 2)" leaves the band empty and sets the flags to 2. "SUM(x, Band1)" keeps the
        // default flags from AggregateCall.
        if (more) {
            // The band: a name, or left out ("SUM(x, , 2)").
            m_in.skipSpace();
            if (pos < text.size() && isIdentStart(text[pos])) {
                call.bandName = m_in.readIdentifier();
            } else if (pos < text.size() && text[pos] == u'\'') {
                call.bandName = scanTextLiteral(text, pos, memoDialect().text);
            } else if (!m_in.peekSymbol(u",")) {
                m_grammar.fail(QStringLiteral("band name expected in %1 but %2 found").arg(upper, m_grammar.describe(pos)),
                               pos);
            }
            if (m_in.acceptSymbol(u",")) {
                m_in.skipSpace();
                const qsizetype flagsAt = pos;
                while (pos < text.size() && isAsciiDigit(text[pos]))
                    ++pos;
                bool ok = false;
                // Only digits are read, so an empty or signed value fails toInt and is reported.
                call.flags = text.mid(flagsAt, pos - flagsAt).toInt(&ok);
                if (!ok || call.flags > 3)
                    m_grammar.fail(QStringLiteral("flags of %1 must be 0, 1, 2 or 3").arg(upper), flagsAt);
            }
        }
        m_grammar.expectClosing(u')', open);
        // The id is the aggregate's index in m_aggregates, so the first aggregate in the text gets
        // 0.
        call.id = int(m_expr->m_aggregates.size());
        // Depth counts the aggregate node as one level above its argument; COUNT, which has no
        // argument, counts as 1.
        const int depth = argument.node ? argument.depth + 1 : 1;
        // The AggregateExpr constructor points call.argument at the node it now owns.
        auto node = std::make_unique<AggregateExpr>(int(at), call, std::move(argument.node));
        // The copy is taken only after construction, so it carries the argument pointer. That
        // pointer stays valid as long as the node lives in the tree.
        m_expr->m_aggregates << node->call();
        return combine(std::move(node), depth);
    }

    Cursor m_in;
    ExprGrammar m_grammar;
    std::unique_ptr<Expression> m_expr;
    bool m_inAggregate = false;
};

std::shared_ptr<const Expression> Expression::parse(const QString &text, ExprError &error)
{
    try {
        return ExprParser(text).run();
    } catch (const ParseFailure &f) {
        error.position = f.position;
        // Positions are 0-based in ParseFailure but shown 1-based: a failure at 0 reads "at
        // character 1".
        error.message = QStringLiteral("Expression \"%1\": %2 at character %3").arg(text, f.message).arg(f.position + 1);
        return nullptr;
    }
}

std::shared_ptr<const Expression> Expression::parse(const QString &text, QString *error)
{
    ExprError e;
    auto result = parse(text, e);
    // Only the message is passed on, and only when the caller gave somewhere to put it.
    if (!result && error)
        *error = e.message;
    return result;
}

} // namespace kovra::engine
