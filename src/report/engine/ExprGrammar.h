// The grammar of values that memo expressions and report scripts share: operators and their
// precedence, literals, lists, field references, calls of the function library, and the
// nesting limits. The expression parser and the script parser each read through one
// ExprGrammar, giving it the nodes their language builds (NodeFactory) and what a name means
// there (NameResolver); the script parser adds statements, declarations and `in`.
#pragma once

#include "ExprNodes.h"
#include "Lexing.h"

#include <optional>
#include <vector>

namespace kovra::engine::detail {

// Deeper trees are refused: evaluation, running and destruction recurse over them.
constexpr int kMaxNesting = 200;

// The aggregates, the same in both languages: SUM, AVG, MIN, MAX, COUNT (upper case). Memos
// total them; scripts have no totals.
enum class Aggregate { Sum, Avg, Min, Max, Count };
// The aggregate an upper-case name calls; nullopt for a name that is none.
std::optional<Aggregate> aggregateNamed(QStringView upper);
bool isAggregateName(QStringView upper);

// The words the grammar reads as operators (DIV, MOD, AND, OR, XOR, SHL, SHR, NOT).
bool isOperatorWord(QStringView upper);

// A parsed value and the depth of its tree.
struct Parsed {
    ExprPtr node;
    int depth = 1;
};

// The node of a tree `depth` deep; refused past kMaxNesting.
Parsed combine(ExprPtr node, int depth);
// The nodes of parsed arguments; `depth` grows to hold each one's depth plus one.
std::vector<ExprPtr> nodesOf(std::vector<Parsed> &args, int *depth);
// "1 argument", "2 arguments", "2 to 3 arguments".
QString argumentCount(int min, int max);

// How a language words what the grammar reports, and the little it reads differently
// (comments are the Cursor's).
struct Dialect {
    QString endOfText;                // how messages name the end of the text
    bool quoteWholeWords = false;     // messages quote the word found, not only its first character
    QString nestedTooDeeply;          // the message for nesting past kMaxNesting
    QString valueExpectedAtEnd;       // an operand missing at the end of the text
    QString valueExpectedBefore;      // an operand missing before what "%1" describes
    QString valueExpectedBeforeClose; // ... before ')'; empty: as before anything else
    bool closingNamesItsOpening = false; // "')' expected for the one opened at character N" at the end
    bool inOperator = false;          // `value in set`
    bool rangesRefusedInLists = false; // [1..3] is refused by name (sets of ranges)
    TextLiteralRules text;            // 'text'
    TextLiteralRules angle;           // <...>
    TextLiteralRules fieldName;       // DataSet."Field"
};

// The nodes whose meaning is the language's own.
class NodeFactory
{
public:
    virtual ExprPtr binary(int at, BinaryOp op, ExprPtr left, ExprPtr right) = 0;
    // `value in set`; asked only of languages whose dialect reads `in`.
    virtual ExprPtr membership(int at, ExprPtr value, ExprPtr set);
    virtual ExprPtr systemVariable(int at, SysVar v) = 0;
    virtual ExprPtr field(int at, const QString &dataset, const QString &field) = 0;

protected:
    ~NodeFactory() = default;
};

// What a name at the cursor stands for: a function call, a variable, an object...
class NameResolver
{
public:
    // The cursor is on the name's first character; reads the name and what belongs to it.
    virtual Parsed name() = 0;

protected:
    ~NameResolver() = default;
};

class ExprGrammar
{
public:
    ExprGrammar(Cursor &in, const Dialect &dialect, NodeFactory &factory, NameResolver &names)
        : m_in(in)
        , m_dialect(dialect)
        , m_factory(factory)
        , m_names(names)
    {
    }

    // expression := simple [(= | <> | < | <= | > | >= | in) simple]
    Parsed expression();
    // simple := term { (+ | - | or | xor) term }
    Parsed simple();
    // term := factor { (* | / | div | mod | and | shl | shr) factor }
    Parsed term();
    // factor := (not | - | +) factor | primary; a minus before a number is part of it.
    Parsed factor();
    // A number, a text, (expression), [list], <reference>, or a name (NameResolver).
    Parsed primary();

    // (arguments), the cursor on the '('.
    std::vector<Parsed> arguments();
    // <DS."Field">, <Variable>, <Line#>, the cursor on the '<'.
    ExprPtr angleReference();
    // DataSet."Field", or Page#, Line#, TotalPages# (another Name# is a variable of that
    // name), right after the name just read from `at`; nullopt for a name followed by neither.
    std::optional<Parsed> fieldOrNumberedName(const QString &name, const QString &upper, qsizetype at);
    // A call of the function library at `at`, the cursor before its '(': Date(), Time() and
    // Now(), IIF, the engine's functions and the client's; nullopt (nothing read) for a name
    // that is none of them.
    std::optional<Parsed> libraryCall(const QString &name, const QString &upper, qsizetype at);

    // The closing character of what opened at `openedAt`.
    void expectClosing(QChar c, qsizetype openedAt);
    // The text at `pos` as messages quote it ("'x'", or the end).
    QString describe(qsizetype pos) const;
    [[noreturn]] void fail(const QString &message, qsizetype position) const;

    // Counts one level of nesting while alive (expressions and, in scripts, statements).
    class Nesting
    {
    public:
        Nesting(ExprGrammar &grammar, qsizetype pos);
        ~Nesting() { --m_grammar.m_nesting; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        ExprGrammar &m_grammar;
    };

private:
    std::optional<std::pair<BinaryOp, int>> peekRelation();
    ExprPtr number();
    ExprPtr text();
    Parsed list();

    Cursor &m_in;
    const Dialect &m_dialect;
    NodeFactory &m_factory;
    NameResolver &m_names;
    int m_nesting = 0;
};

} // namespace kovra::engine::detail
