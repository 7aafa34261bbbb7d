/*
 * A recursive-descent parser for expression values. expression allows at most one comparison or
 * `in`. simple folds additive and or/xor operators left to right, term folds the multiplicative
 * and and/shl/shr ones, factor reads prefix operators, and primary dispatches on the first
 * character. Each level returns a Parsed holding the node and its tree depth: combine refuses
 * trees deeper than kMaxNesting, while the Nesting guard in expression and factor limits
 * recursion. Binary, field and system-variable nodes come from the NodeFactory, and bare names go
 * to the NameResolver. Every error is thrown as ParseFailure carrying a character offset.
 */
#include "ExprGrammar.h"

#include "FunctionTable.h"

#include <algorithm>
#include <utility>

namespace kovra::engine::detail {

namespace {

// Names are compared exactly and case-sensitively, so callers pass them already upper-cased: "SUM"
// finds Sum, "sum" finds nothing.
constexpr std::pair<QStringView, Aggregate> kAggregates[] = {
    {u"SUM", Aggregate::Sum}, {u"AVG", Aggregate::Avg}, {u"MIN", Aggregate::Min},
    {u"MAX", Aggregate::Max}, {u"COUNT", Aggregate::Count},
};
// Upper-case spellings, compared exactly by isOperatorWord.
constexpr QStringView kOperatorWords[] = {u"DIV", u"MOD", u"AND", u"OR", u"XOR", u"SHL", u"SHR", u"NOT"};

} // namespace

std::optional<Aggregate> aggregateNamed(QStringView upper)
{
    for (const auto &[name, aggregate] : kAggregates) {
        if (name == upper)
            return aggregate;
    }
    return std::nullopt;
}

bool isAggregateName(QStringView upper)
{
    return aggregateNamed(upper).has_value();
}

bool isOperatorWord(QStringView upper)
{
    return std::find(std::begin(kOperatorWords), std::end(kOperatorWords), upper) != std::end(kOperatorWords);
}

// The default for languages that do not read `in`; expression calls it only when the dialect's
// inOperator is set.
ExprPtr NodeFactory::membership(int at, ExprPtr, ExprPtr)
{
    throw ParseFailure{QStringLiteral("'in' is not an operator here"), at};
}

ExprGrammar::Nesting::Nesting(ExprGrammar &grammar, qsizetype pos)
    : m_grammar(grammar)
{
    // The count is raised first and lowered again before throwing, because the destructor does not
    // run when the constructor throws. Without the decrement the counter would stay one too high
    // for the rest of the parse.
    if (++m_grammar.m_nesting > kMaxNesting) {
        --m_grammar.m_nesting;
        m_grammar.fail(m_grammar.m_dialect.nestedTooDeeply, pos);
    }
}

void ExprGrammar::fail(const QString &message, qsizetype position) const
{
    throw ParseFailure{message, int(position)};
}

QString ExprGrammar::describe(qsizetype pos) const
{
    const QString &text = m_in.text;
    if (pos >= text.size())
        return m_dialect.endOfText;
    qsizetype end = pos + 1;
    // With quoteWholeWords an identifier is quoted whole ("'Total'" rather than "'T'"). A high
    // surrogate is quoted with its partner so the character is not split; anything else is quoted
    // as one character.
    if (m_dialect.quoteWholeWords && isIdentStart(text[pos])) {
        while (end < text.size() && isIdentPart(text[end]))
            ++end;
    } else if (text[pos].isHighSurrogate()) {
        end = std::min(text.size(), pos + 2);
    }
    return QStringLiteral("'%1'").arg(text.mid(pos, end - pos));
}

void ExprGrammar::expectClosing(QChar c, qsizetype openedAt)
{
    if (m_in.acceptSymbol(QStringView(&c, 1)))
        return;
    // Only at the end of the text, and only if the dialect asks, the message names the opening
    // one-based: a '(' at offset 4 gives "character 5". fail never returns, so the general message
    // below is reached only otherwise.
    if (m_dialect.closingNamesItsOpening && m_in.pos >= m_in.text.size())
        fail(QStringLiteral("'%1' expected for the one opened at character %2").arg(c).arg(openedAt + 1), m_in.pos);
    fail(QStringLiteral("'%1' expected but %2 found").arg(c, describe(m_in.pos)), m_in.pos);
}

Parsed combine(ExprPtr node, int depth)
{
    if (depth > kMaxNesting)
        throw ParseFailure{QStringLiteral("expression nested too deeply"), node->position()};
    return Parsed{std::move(node), depth};
}

std::vector<ExprPtr> nodesOf(std::vector<Parsed> &args, int *depth)
{
    std::vector<ExprPtr> nodes;
    nodes.reserve(args.size());
    // Each node is moved out, leaving the Parsed entries empty. The depth becomes the deepest
    // argument plus one: arguments of depth 1 and 3, starting from 1, give 4.
    for (Parsed &a : args) {
        *depth = std::max(*depth, a.depth + 1);
        nodes.push_back(std::move(a.node));
    }
    return nodes;
}

// (1,1) gives "1 argument", (2,2) gives "2 arguments", (1,3) gives "1 to 3 arguments".
QString argumentCount(int min, int max)
{
    if (min == max)
        return min == 1 ? QStringLiteral("1 argument") : QStringLiteral("%1 arguments").arg(min);
    return QStringLiteral("%1 to %2 arguments").arg(min).arg(max);
}

// Looks at the operator without consuming it and returns its length. Two-character forms are tried
// first, so "<=" is not read as '<' followed by an operand starting with '='; "<>" gives Ne with
// length 2.
std::optional<std::pair<BinaryOp, int>> ExprGrammar::peekRelation()
{
    m_in.skipSpace();
    const QString &text = m_in.text;
    const qsizetype pos = m_in.pos;
    if (pos >= text.size())
        return std::nullopt;
    const QChar c = text[pos];
    const QChar next = pos + 1 < text.size() ? text[pos + 1] : QChar();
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

Parsed ExprGrammar::expression()
{
    Nesting nesting(*this, m_in.pos);
    Parsed left = simple();
    const auto relation = peekRelation();
    // `in` is looked for only when no symbol relation follows.
    const bool in = !relation && m_dialect.inOperator && m_in.peekWord(u"in");
    if (!relation && !in)
        return left;
    const qsizetype at = m_in.pos;
    // The cursor already stands on the operator, since peekRelation skipped the spaces, so `at` is
    // the operator's own offset.
    m_in.pos += in ? 2 : relation->second;
    Parsed right = simple();
    const int depth = std::max(left.depth, right.depth) + 1;
    ExprPtr node = in ? m_factory.membership(int(at), std::move(left.node), std::move(right.node))
                      : m_factory.binary(int(at), relation->first, std::move(left.node), std::move(right.node));
    left = combine(std::move(node), depth);
    // Comparisons do not chain: "a = b = c" is refused rather than read as (a = b) = c.
    if (peekRelation() || (m_dialect.inOperator && m_in.peekWord(u"in")))
        fail(QStringLiteral("a second comparison needs parentheses: write (a = b) and (c = d)"), m_in.pos);
    return left;
}

Parsed ExprGrammar::simple()
{
    Parsed left = term();
    // Left-associative: "a - b - c" builds ((a - b) - c), and each operator adds one to the depth.
    for (;;) {
        BinaryOp op;
        int length = 1;
        if (m_in.peekSymbol(u"+")) {
            op = BinaryOp::Add;
        } else if (m_in.peekSymbol(u"-")) {
            op = BinaryOp::Sub;
        } else if (m_in.peekWord(u"or")) {
            op = BinaryOp::Or;
            length = 2;
        } else if (m_in.peekWord(u"xor")) {
            op = BinaryOp::Xor;
            length = 3;
        } else {
            return left;
        }
        const qsizetype at = m_in.pos;
        m_in.pos += length;
        Parsed right = term();
        const int depth = std::max(left.depth, right.depth) + 1;
        left = combine(m_factory.binary(int(at), op, std::move(left.node), std::move(right.node)), depth);
    }
}

Parsed ExprGrammar::term()
{
    Parsed left = factor();
    for (;;) {
        BinaryOp op;
        // 3 is the length of every word operator here (div, mod, and, shl, shr); the symbols set
        // it back to 1.
        int length = 3;
        if (m_in.peekSymbol(u"*")) {
            op = BinaryOp::Mul;
            length = 1;
        } else if (m_in.peekSymbol(u"/")) {
            op = BinaryOp::Div;
            length = 1;
        } else if (m_in.peekWord(u"div")) {
            op = BinaryOp::IntDiv;
        } else if (m_in.peekWord(u"mod")) {
            op = BinaryOp::Mod;
        } else if (m_in.peekWord(u"and")) {
            op = BinaryOp::And;
        } else if (m_in.peekWord(u"shl")) {
            op = BinaryOp::Shl;
        } else if (m_in.peekWord(u"shr")) {
            op = BinaryOp::Shr;
        } else {
            return left;
        }
        const qsizetype at = m_in.pos;
        m_in.pos += length;
        Parsed right = factor();
        const int depth = std::max(left.depth, right.depth) + 1;
        left = combine(m_factory.binary(int(at), op, std::move(left.node), std::move(right.node)), depth);
    }
}

Parsed ExprGrammar::factor()
{
    // A chain of prefix operators recurses once per operator, so "- - - 1" uses three levels plus
    // the literal's own.
    Nesting nesting(*this, m_in.pos);
    m_in.skipSpace();
    const qsizetype at = m_in.pos;
    std::optional<UnaryOp> op;
    int length = 1;
    if (m_in.peekWord(u"not")) {
        op = UnaryOp::Not;
        length = 3;
    } else if (m_in.peekSymbol(u"-")) {
        op = UnaryOp::Neg;
    } else if (m_in.peekSymbol(u"+")) {
        op = UnaryOp::Plus;
    }
    if (!op)
        return primary();
    m_in.pos += length;
    Parsed operand = factor();
    // A minus before a numeric literal folds into a single literal: "-5" becomes the literal -5 at
    // depth 1, positioned at the minus. "-x" and "-'a'" stay UnaryExpr nodes.
    if (*op == UnaryOp::Neg) {
        if (auto *lit = dynamic_cast<LiteralExpr *>(operand.node.get())) {
            const ValueKind k = kindOf(lit->value());
            if (k == ValueKind::Integer || k == ValueKind::Float)
                return Parsed{std::make_unique<LiteralExpr>(int(at), applyUnary(UnaryOp::Neg, lit->value())), 1};
        }
    }
    return combine(std::make_unique<UnaryExpr>(int(at), *op, std::move(operand.node)), operand.depth + 1);
}

Parsed ExprGrammar::primary()
{
    m_in.skipSpace();
    const QString &text = m_in.text;
    const qsizetype at = m_in.pos;
    if (at >= text.size())
        fail(m_dialect.valueExpectedAtEnd, at);
    const QChar c = text[at];
    // '$' begins a hexadecimal number only when a hex digit follows it; a lone '$' falls through
    // to the error at the end.
    if (isAsciiDigit(c) || (c == u'$' && at + 1 < text.size() && isHexDigit(text[at + 1])))
        return Parsed{number(), 1};
    // '#' begins a text literal as well, for character codes such as #13.
    if (c == u'\'' || c == u'#')
        return Parsed{this->text(), 1};
    // Parentheses add no depth: the inner tree is returned as it is, while its recursion is
    // counted by the Nesting guard in expression.
    if (c == u'(') {
        ++m_in.pos;
        Parsed inner = expression();
        expectClosing(u')', at);
        return inner;
    }
    if (c == u'[')
        return list();
    if (c == u'<')
        return Parsed{angleReference(), 1};
    // A double-quoted name is accepted only after a dataset name, which fieldOrNumberedName reads.
    if (c == u'"')
        fail(QStringLiteral("a field name in double quotes needs its dataset: DataSet.\"Field\""), at);
    if (isIdentStart(c))
        return m_names.name();
    // A dialect may word a missing operand before ')' differently; when that wording is empty, the
    // general message is used.
    if (c == u')' && !m_dialect.valueExpectedBeforeClose.isEmpty())
        fail(m_dialect.valueExpectedBeforeClose, at);
    fail(m_dialect.valueExpectedBefore.arg(describe(at)), at);
}

ExprPtr ExprGrammar::number()
{
    const qsizetype start = m_in.pos;
    // scanNumber advances m_in.pos past the number, so its start is taken first.
    QVariant value = scanNumber(m_in.text, m_in.pos);
    return std::make_unique<LiteralExpr>(int(start), std::move(value));
}

// 'text' with '' for a quote, joined with #13 / #$0D character codes.
ExprPtr ExprGrammar::text()
{
    const qsizetype start = m_in.pos;
    QString value = scanTextLiteral(m_in.text, m_in.pos, m_dialect.text);
    return std::make_unique<LiteralExpr>(int(start), QVariant(std::move(value)));
}

// [a, b]: a list for Format, a set for Font.Style.
Parsed ExprGrammar::list()
{
    const qsizetype open = m_in.pos;
    ++m_in.pos;
    std::vector<ExprPtr> items;
    int depth = 1;
    // "[]" gives a ListExpr with no items, at depth 1.
    if (!m_in.acceptSymbol(u"]")) {
        do {
            Parsed item = expression();
            if (m_dialect.rangesRefusedInLists && m_in.peekSymbol(u".."))
                fail(QStringLiteral("ranges inside [ ] are not supported"), m_in.pos);
            depth = std::max(depth, item.depth + 1);
            items.push_back(std::move(item.node));
        } while (m_in.acceptSymbol(u","));
        expectClosing(u']', open);
    }
    return combine(std::make_unique<ListExpr>(int(open), std::move(items)), depth);
}

std::vector<Parsed> ExprGrammar::arguments()
{
    m_in.skipSpace();
    const qsizetype open = m_in.pos;
    // Precondition: after the spaces the cursor stands on '('. It is stepped over without being
    // checked.
    ++m_in.pos; // '('
    std::vector<Parsed> args;
    if (m_in.acceptSymbol(u")"))
        return args;
    do {
        args.push_back(expression());
    } while (m_in.acceptSymbol(u","));
    expectClosing(u')', open);
    return args;
}

// The text up to the closing '>' outside double quotes.
ExprPtr ExprGrammar::angleReference()
{
    const qsizetype open = m_in.pos;
    // scanAngleReference moves the cursor past the closing '>'. A field goes to the factory;
    // otherwise the name, upper-cased, is tried as a system variable, and failing that it becomes
    // a variable spelled as written.
    const AngleReference reference = scanAngleReference(m_in.text, m_in.pos, m_dialect.angle);
    if (reference.isField)
        return m_factory.field(int(open), reference.dataset, reference.field);
    if (const auto sys = systemVariableNamed(reference.name.toUpper()))
        return m_factory.systemVariable(int(open), *sys);
    return std::make_unique<VariableExpr>(int(open), reference.name);
}

std::optional<Parsed> ExprGrammar::fieldOrNumberedName(const QString &name, const QString &upper, qsizetype at)
{
    const QString &text = m_in.text;
    qsizetype &pos = m_in.pos;
    // A doubled quote inside the field name stands for one quote: Orders."Say ""hi""" names the
    // field Say "hi".
    if (pos + 1 < text.size() && text[pos] == u'.' && text[pos + 1] == u'"') {
        const qsizetype quote = pos + 1;
        pos += 2;
        QString field;
        for (;;) {
            // The reference is unclosed at the end of the text, or at a newline when the dialect
            // keeps field names on one line. The message gets the one-based offset of the opening
            // quote if it has a %1, but the failure is reported at the start of the name.
            if (pos >= text.size() || (m_dialect.fieldName.singleLine && text[pos] == u'\n')) {
                QString message = m_dialect.fieldName.unclosedMessage;
                if (message.contains(u"%1"))
                    message = message.arg(quote + 1);
                fail(message, at);
            }
            if (text[pos] == u'"') {
                if (pos + 1 < text.size() && text[pos + 1] == u'"') {
                    field.append(u'"');
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            field.append(text[pos]);
            ++pos;
        }
        return Parsed{m_factory.field(int(at), name, field), 1};
    }
    // For Name#, the system variable with that name is used when one exists; otherwise the result
    // is a variable whose name keeps the '#'.
    if (pos < text.size() && text[pos] == u'#') {
        ++pos;
        if (const auto sys = systemVariableNamed(upper + u'#'))
            return Parsed{m_factory.systemVariable(int(at), *sys), 1};
        return Parsed{std::make_unique<VariableExpr>(int(at), name + u'#'), 1};
    }
    return std::nullopt;
}

std::optional<Parsed> ExprGrammar::libraryCall(const QString &name, const QString &upper, qsizetype at)
{
    // Precondition: the cursor is on '('. The ')' must follow at once, so these three take no
    // arguments.
    if (upper == u"DATE" || upper == u"TIME" || upper == u"NOW") {
        m_in.skipSpace();
        const qsizetype open = m_in.pos;
        ++m_in.pos; // '('
        expectClosing(u')', open);
        return Parsed{m_factory.systemVariable(int(at), *systemVariableNamed(upper)), 1};
    }
    const BuiltinFunction *builtin = findBuiltin(upper);
    // A built-in function hides a script function of the same name.
    const ScriptFunctionDef *client = builtin ? nullptr : FindScriptFunction(upper);
    // Nothing has been read at this point, so the caller can try another reading of the name.
    if (upper != u"IIF" && !builtin && !client)
        return std::nullopt;

    std::vector<Parsed> args = arguments();
    const int count = int(args.size());
    int depth = 1;
    // depth starts at 1, so a call without arguments has depth 1.
    std::vector<ExprPtr> nodes = nodesOf(args, &depth);
    // IIF is recognised before any library lookup, and it needs exactly three arguments.
    if (upper == u"IIF") {
        if (count != 3)
            fail(QStringLiteral("IIF takes 3 arguments (condition, value if true, value if false), not %1").arg(count), at);
        return combine(std::make_unique<IifExpr>(int(at), std::move(nodes[0]), std::move(nodes[1]), std::move(nodes[2])),
                       depth);
    }
    if (builtin) {
        // Both bounds are inclusive.
        if (count < builtin->minArgs || count > builtin->maxArgs)
            fail(QStringLiteral("%1 takes %2, not %3").arg(name, argumentCount(builtin->minArgs, builtin->maxArgs)).arg(count),
                 at);
        return combine(std::make_unique<CallExpr>(int(at), builtin, std::move(nodes)), depth);
    }
    // A script function takes exactly as many arguments as it declares.
    const int wanted = int(client->arguments.size());
    if (count != wanted)
        fail(QStringLiteral("%1 takes %2, not %3").arg(name, argumentCount(wanted, wanted)).arg(count), at);
    return combine(std::make_unique<ScriptCallExpr>(int(at), client, std::move(nodes)), depth);
}

} // namespace kovra::engine::detail
