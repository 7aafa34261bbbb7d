// The parser of report expressions: recursive descent over the text, resolving every name
// (functions, system variables, aggregates) while it builds the tree.
#include "Expression.h"

#include "ExprNodes.h"
#include "FunctionTable.h"
#include "Lexing.h"

namespace kovra::engine {

using namespace detail;

namespace {

// Deeper trees are refused: evaluation and destruction recurse over them.
constexpr int kMaxDepth = 200;

bool isAggregateName(const QString &upper)
{
    return upper == u"SUM" || upper == u"AVG" || upper == u"MIN" || upper == u"MAX" || upper == u"COUNT";
}

bool isReservedWord(const QString &upper)
{
    return upper == u"DIV" || upper == u"MOD" || upper == u"AND" || upper == u"OR" || upper == u"XOR"
        || upper == u"SHL" || upper == u"SHR" || upper == u"NOT";
}

QString describe(QStringView text, qsizetype pos)
{
    if (pos >= text.size())
        return QStringLiteral("the end");
    return QStringLiteral("'%1'").arg(text.mid(pos, text[pos].isHighSurrogate() ? 2 : 1));
}

struct Parsed {
    ExprPtr node;
    int depth = 1;
};

} // namespace

class ExprParser
{
public:
    explicit ExprParser(const QString &text)
        : m_text(text)
        , m_expr(new Expression)
    {
        m_expr->m_text = text;
    }

    std::shared_ptr<const Expression> run()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("empty expression"), 0);
        Parsed root = parseExpression();
        skipSpace();
        if (m_pos < m_text.size()) {
            if (m_text[m_pos] == u')')
                fail(QStringLiteral("')' without a matching '('"), m_pos);
            fail(QStringLiteral("operator expected before %1").arg(describe(m_text, m_pos)), m_pos);
        }
        m_expr->m_root = std::move(root.node);
        return std::shared_ptr<const Expression>(m_expr.release());
    }

private:
    [[noreturn]] void fail(const QString &message, qsizetype position)
    {
        throw ParseFailure{message, int(position)};
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    bool peekChar(QChar c)
    {
        skipSpace();
        return m_pos < m_text.size() && m_text[m_pos] == c;
    }

    void expectChar(QChar c, qsizetype openedAt = -1)
    {
        if (!peekChar(c)) {
            QString message = QStringLiteral("'%1' expected but %2 found").arg(c, describe(m_text, m_pos));
            if (openedAt >= 0 && m_pos >= m_text.size())
                message = QStringLiteral("'%1' expected for the one opened at character %2").arg(c).arg(openedAt + 1);
            fail(message, m_pos);
        }
        ++m_pos;
    }

    QString readIdentifier()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isIdentPart(m_text[m_pos]))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // A word operator at the current position ("div", "and"), not part of a longer name.
    bool peekWord(QStringView word)
    {
        skipSpace();
        if (m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = m_pos + word.size();
        return end >= m_text.size() || !isIdentPart(m_text[end]);
    }

    static Parsed combine(ExprPtr node, int depth)
    {
        if (depth > kMaxDepth)
            throw ParseFailure{QStringLiteral("expression nested too deeply"), node->position()};
        return Parsed{std::move(node), depth};
    }

    struct Guard {
        explicit Guard(ExprParser *p, qsizetype pos)
            : parser(p)
        {
            if (++parser->m_nesting > kMaxDepth)
                parser->fail(QStringLiteral("expression nested too deeply"), pos);
        }
        ~Guard() { --parser->m_nesting; }
        ExprParser *parser;
    };

    // expression := simple [relation simple]
    Parsed parseExpression()
    {
        Guard guard(this, m_pos);
        Parsed left = parseSimple();
        if (auto op = peekRelation()) {
            const qsizetype at = m_pos;
            m_pos += op->second;
            Parsed right = parseSimple();
            const int depth = std::max(left.depth, right.depth) + 1;
            left = combine(std::make_unique<BinaryExpr>(int(at), op->first, std::move(left.node), std::move(right.node)), depth);
            if (peekRelation()) {
                fail(QStringLiteral("a second comparison needs parentheses: write (a = b) and (c = d)"), m_pos);
            }
        }
        return left;
    }

    std::optional<std::pair<BinaryOp, int>> peekRelation()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            return std::nullopt;
        const QChar c = m_text[m_pos];
        const QChar next = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : QChar();
        if (c == u'=')
            return std::pair{BinaryOp::Eq, 1};
        if (c == u'<') {
            if (next == u'>')
                return std::pair{BinaryOp::Ne, 2};
            if (next == u'=')
                return std::pair{BinaryOp::Le, 2};
            return std::pair{BinaryOp::Lt, 1};
        }
        if (c == u'>') {
            if (next == u'=')
                return std::pair{BinaryOp::Ge, 2};
            return std::pair{BinaryOp::Gt, 1};
        }
        return std::nullopt;
    }

    // simple := term { (+ | - | or | xor) term }
    Parsed parseSimple()
    {
        Parsed left = parseTerm();
        for (;;) {
            skipSpace();
            BinaryOp op;
            int length = 0;
            if (peekChar(u'+')) {
                op = BinaryOp::Add;
                length = 1;
            } else if (peekChar(u'-')) {
                op = BinaryOp::Sub;
                length = 1;
            } else if (peekWord(u"or")) {
                op = BinaryOp::Or;
                length = 2;
            } else if (peekWord(u"xor")) {
                op = BinaryOp::Xor;
                length = 3;
            } else {
                return left;
            }
            const qsizetype at = m_pos;
            m_pos += length;
            Parsed right = parseTerm();
            const int depth = std::max(left.depth, right.depth) + 1;
            left = combine(std::make_unique<BinaryExpr>(int(at), op, std::move(left.node), std::move(right.node)), depth);
        }
    }

    // term := factor { (* | / | div | mod | and | shl | shr) factor }
    Parsed parseTerm()
    {
        Parsed left = parseFactor();
        for (;;) {
            skipSpace();
            BinaryOp op;
            int length = 0;
            if (peekChar(u'*')) {
                op = BinaryOp::Mul;
                length = 1;
            } else if (peekChar(u'/')) {
                op = BinaryOp::Div;
                length = 1;
            } else if (peekWord(u"div")) {
                op = BinaryOp::IntDiv;
                length = 3;
            } else if (peekWord(u"mod")) {
                op = BinaryOp::Mod;
                length = 3;
            } else if (peekWord(u"and")) {
                op = BinaryOp::And;
                length = 3;
            } else if (peekWord(u"shl")) {
                op = BinaryOp::Shl;
                length = 3;
            } else if (peekWord(u"shr")) {
                op = BinaryOp::Shr;
                length = 3;
            } else {
                return left;
            }
            const qsizetype at = m_pos;
            m_pos += length;
            Parsed right = parseFactor();
            const int depth = std::max(left.depth, right.depth) + 1;
            left = combine(std::make_unique<BinaryExpr>(int(at), op, std::move(left.node), std::move(right.node)), depth);
        }
    }

    // factor := (not | - | +) factor | primary
    Parsed parseFactor()
    {
        Guard guard(this, m_pos);
        skipSpace();
        const qsizetype at = m_pos;
        std::optional<UnaryOp> op;
        int length = 0;
        if (peekWord(u"not")) {
            op = UnaryOp::Not;
            length = 3;
        } else if (peekChar(u'-')) {
            op = UnaryOp::Neg;
            length = 1;
        } else if (peekChar(u'+')) {
            op = UnaryOp::Plus;
            length = 1;
        }
        if (!op)
            return parsePrimary();
        m_pos += length;
        Parsed operand = parseFactor();
        // A minus before a number literal is part of the number.
        if (*op == UnaryOp::Neg) {
            if (auto *lit = dynamic_cast<LiteralExpr *>(operand.node.get())) {
                const ValueKind k = kindOf(lit->value());
                if (k == ValueKind::Integer || k == ValueKind::Float)
                    return Parsed{std::make_unique<LiteralExpr>(int(at), applyUnary(UnaryOp::Neg, lit->value())), 1};
            }
        }
        return combine(std::make_unique<UnaryExpr>(int(at), *op, std::move(operand.node)), operand.depth + 1);
    }

    Parsed parsePrimary()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("operand expected at the end"), m_pos);
        const qsizetype at = m_pos;
        const QChar c = m_text[m_pos];
        if (isAsciiDigit(c) || (c == u'$' && m_pos + 1 < m_text.size() && isHexDigit(m_text[m_pos + 1])))
            return Parsed{parseNumber(), 1};
        if (c == u'\'' || c == u'#')
            return Parsed{parseString(), 1};
        if (c == u'(') {
            ++m_pos;
            Parsed inner = parseExpression();
            expectChar(u')', at);
            return inner;
        }
        if (c == u'[')
            return parseList();
        if (c == u'<')
            return Parsed{parseAngleReference(), 1};
        if (c == u'"')
            fail(QStringLiteral("a field name in double quotes needs its dataset: DataSet.\"Field\""), m_pos);
        if (isIdentStart(c))
            return parseName();
        if (c == u')')
            fail(QStringLiteral("operand expected before ')'"), m_pos);
        fail(QStringLiteral("unexpected %1").arg(describe(m_text, m_pos)), m_pos);
    }

    ExprPtr parseNumber()
    {
        const qsizetype start = m_pos;
        QVariant value = scanNumber(m_text, m_pos);
        return std::make_unique<LiteralExpr>(int(start), std::move(value));
    }

    // 'text' with '' for a quote, joined with #13 / #$0D character codes.
    ExprPtr parseString()
    {
        const qsizetype start = m_pos;
        QString value = scanTextLiteral(m_text, m_pos, TextLiteralRules{false, QStringLiteral("text opened at character %1 has no closing quote")});
        return std::make_unique<LiteralExpr>(int(start), QVariant(std::move(value)));
    }

    Parsed parseList()
    {
        const qsizetype open = m_pos;
        ++m_pos;
        std::vector<ExprPtr> items;
        int depth = 1;
        if (!peekChar(u']')) {
            for (;;) {
                Parsed item = parseExpression();
                depth = std::max(depth, item.depth + 1);
                items.push_back(std::move(item.node));
                if (peekChar(u',')) {
                    ++m_pos;
                    continue;
                }
                break;
            }
        }
        expectChar(u']', open);
        return combine(std::make_unique<ListExpr>(int(open), std::move(items)), depth);
    }

    // <DS."Field">, <Variable>, <Line#>: the text up to the closing '>' outside quotes.
    ExprPtr parseAngleReference()
    {
        const qsizetype open = m_pos;
        const AngleReference reference = scanAngleReference(m_text, m_pos, TextLiteralRules{false, QStringLiteral("'<' at character %1 has no closing '>'")});
        if (reference.isField) {
            noteDataset(reference.dataset);
            return std::make_unique<FieldExpr>(int(open), reference.dataset, reference.field);
        }
        if (const auto sys = systemVariableNamed(reference.name.toUpper()))
            return makeSystemVariable(*sys, open);
        return std::make_unique<VariableExpr>(int(open), reference.name);
    }

    ExprPtr makeSystemVariable(SysVar v, qsizetype at)
    {
        if (v == SysVar::TotalPages)
            m_expr->m_usesTotalPages = true;
        else if (v == SysVar::Line)
            m_expr->m_usesLine = true;
        else if (v == SysVar::Page)
            m_expr->m_usesPage = true;
        return std::make_unique<SysVarExpr>(int(at), v);
    }

    void noteDataset(const QString &dataset)
    {
        if (!m_expr->m_datasets.contains(dataset))
            m_expr->m_datasets << dataset;
    }

    // Names: DS."Field", Page#, functions, aggregates, True/False/Null, system variables,
    // object properties (A.B), report variables.
    Parsed parseName()
    {
        const qsizetype at = m_pos;
        const QString name = readIdentifier();
        const QString upper = name.toUpper();

        // DataSet."Field"
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && m_text[m_pos + 1] == u'"') {
            m_pos += 2;
            QString field;
            for (;;) {
                if (m_pos >= m_text.size())
                    fail(QStringLiteral("field name opened at character %1 has no closing '\"'").arg(at + name.size() + 2),
                         at);
                if (m_text[m_pos] == u'"') {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'"') {
                        field.append(u'"');
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                field.append(m_text[m_pos]);
                ++m_pos;
            }
            noteDataset(name);
            return Parsed{std::make_unique<FieldExpr>(int(at), name, field), 1};
        }

        // Page#, Line#, TotalPages#; another Name# is a variable of that name.
        if (m_pos < m_text.size() && m_text[m_pos] == u'#') {
            ++m_pos;
            if (const auto sys = systemVariableNamed(upper + u'#'))
                return Parsed{makeSystemVariable(*sys, at), 1};
            return Parsed{std::make_unique<VariableExpr>(int(at), name + u'#'), 1};
        }

        if (isReservedWord(upper))
            fail(QStringLiteral("operand expected before '%1'").arg(name), at);

        if (peekChar(u'('))
            return parseCall(name, upper, at);

        if (upper == u"TRUE")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant(true)), 1};
        if (upper == u"FALSE")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant(false)), 1};
        if (upper == u"NULL" || upper == u"NIL")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant()), 1};

        // Object.Property[.Property...]
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && isIdentStart(m_text[m_pos + 1])) {
            QStringList path{name};
            while (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && isIdentStart(m_text[m_pos + 1])) {
                ++m_pos;
                path << readIdentifier();
            }
            if (peekChar(u'('))
                fail(QStringLiteral("unknown function '%1'").arg(path.join(u'.')), at);
            return Parsed{std::make_unique<ObjectExpr>(int(at), path), 1};
        }

        if (const auto sys = systemVariableNamed(upper))
            return Parsed{makeSystemVariable(*sys, at), 1};
        if (isAggregateName(upper))
            fail(QStringLiteral("%1 needs its argument in parentheses").arg(upper), at);
        return Parsed{std::make_unique<VariableExpr>(int(at), name), 1};
    }

    std::vector<Parsed> parseArguments(qsizetype open)
    {
        std::vector<Parsed> args;
        ++m_pos; // '('
        if (peekChar(u')')) {
            ++m_pos;
            return args;
        }
        for (;;) {
            args.push_back(parseExpression());
            if (peekChar(u',')) {
                ++m_pos;
                continue;
            }
            expectChar(u')', open);
            return args;
        }
    }

    static QString argumentCount(int min, int max)
    {
        if (min == max)
            return min == 1 ? QStringLiteral("1 argument") : QStringLiteral("%1 arguments").arg(min);
        return QStringLiteral("%1 to %2 arguments").arg(min).arg(max);
    }

    Parsed parseCall(const QString &name, const QString &upper, qsizetype at)
    {
        skipSpace();
        const qsizetype open = m_pos;
        if (isAggregateName(upper))
            return parseAggregate(upper, at, open);

        if (upper == u"DATE" || upper == u"TIME" || upper == u"NOW") {
            m_pos = open + 1;
            expectChar(u')', open);
            return Parsed{makeSystemVariable(*systemVariableNamed(upper), at), 1};
        }

        const BuiltinFunction *builtin = findBuiltin(upper);
        const ScriptFunctionDef *script = builtin ? nullptr : FindScriptFunction(upper);
        if (upper != u"IIF" && !builtin && !script)
            fail(QStringLiteral("unknown function '%1'").arg(name), at);

        std::vector<Parsed> args = parseArguments(open);
        const int count = int(args.size());
        int depth = 1;
        std::vector<ExprPtr> nodes;
        for (Parsed &a : args) {
            depth = std::max(depth, a.depth + 1);
            nodes.push_back(std::move(a.node));
        }
        if (upper == u"IIF") {
            if (count != 3)
                fail(QStringLiteral("IIF takes 3 arguments (condition, value if true, value if false), not %1").arg(count), at);
            return combine(std::make_unique<IifExpr>(int(at), std::move(nodes[0]), std::move(nodes[1]), std::move(nodes[2])),
                           depth);
        }
        if (builtin) {
            if (count < builtin->minArgs || count > builtin->maxArgs)
                fail(QStringLiteral("%1 takes %2, not %3").arg(name, argumentCount(builtin->minArgs, builtin->maxArgs)).arg(count),
                     at);
            return combine(std::make_unique<CallExpr>(int(at), builtin, std::move(nodes)), depth);
        }
        const int wanted = int(script->arguments.size());
        if (count != wanted)
            fail(QStringLiteral("%1 takes %2, not %3").arg(name, argumentCount(wanted, wanted)).arg(count), at);
        return combine(std::make_unique<ScriptCallExpr>(int(at), script, std::move(nodes)), depth);
    }

    // SUM(expr[, Band[, Flags]]), COUNT([Band[, Flags]]).
    Parsed parseAggregate(const QString &upper, qsizetype at, qsizetype open)
    {
        if (m_inAggregate)
            fail(QStringLiteral("%1 inside another aggregate").arg(upper), at);
        m_pos = open + 1;
        AggregateCall call;
        call.function = upper;
        Parsed argument;
        const bool isCount = upper == u"COUNT";
        bool more = true;
        if (!isCount) {
            if (peekChar(u')'))
                fail(QStringLiteral("%1 needs the expression to total").arg(upper), m_pos);
            m_inAggregate = true;
            argument = parseExpression();
            m_inAggregate = false;
            more = peekChar(u',');
            if (more)
                ++m_pos;
        } else if (peekChar(u')')) {
            more = false;
        }
        if (more) {
            // The band: a name, or left out ("SUM(x, , 2)").
            skipSpace();
            if (m_pos < m_text.size() && isIdentStart(m_text[m_pos])) {
                call.bandName = readIdentifier();
            } else if (m_pos < m_text.size() && m_text[m_pos] == u'\'') {
                const auto literal = parseString();
                call.bandName = static_cast<LiteralExpr *>(literal.get())->value().toString();
            } else if (!peekChar(u',')) {
                fail(QStringLiteral("band name expected in %1 but %2 found").arg(upper, describe(m_text, m_pos)), m_pos);
            }
            if (peekChar(u',')) {
                ++m_pos;
                skipSpace();
                const qsizetype flagsAt = m_pos;
                while (m_pos < m_text.size() && isAsciiDigit(m_text[m_pos]))
                    ++m_pos;
                bool ok = false;
                call.flags = m_text.mid(flagsAt, m_pos - flagsAt).toInt(&ok);
                if (!ok || call.flags > 3)
                    fail(QStringLiteral("flags of %1 must be 0, 1, 2 or 3").arg(upper), flagsAt);
            }
        }
        expectChar(u')', open);
        call.id = int(m_expr->m_aggregates.size());
        const int depth = argument.node ? argument.depth + 1 : 1;
        auto node = std::make_unique<AggregateExpr>(int(at), call, std::move(argument.node));
        m_expr->m_aggregates << node->call();
        return combine(std::move(node), depth);
    }

    const QString &m_text;
    std::unique_ptr<Expression> m_expr;
    qsizetype m_pos = 0;
    int m_nesting = 0;
    bool m_inAggregate = false;
};

std::shared_ptr<const Expression> Expression::parse(const QString &text, ExprError &error)
{
    try {
        return ExprParser(text).run();
    } catch (const ParseFailure &f) {
        error.position = f.position;
        error.message = QStringLiteral("Expression \"%1\": %2 at character %3").arg(text, f.message).arg(f.position + 1);
        return nullptr;
    }
}

std::shared_ptr<const Expression> Expression::parse(const QString &text, QString *error)
{
    ExprError e;
    auto result = parse(text, e);
    if (!result && error)
        *error = e.message;
    return result;
}

} // namespace kovra::engine
