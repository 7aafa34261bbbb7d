// The parser of report scripts: recursive descent over the text, building the statement
// tree and the expression nodes, resolving names to variables, procedures and library
// functions while it reads. Calls of procedures declared further down, and bare names that
// turn out to be such procedures or later globals, are resolved once the whole text is read.
#include "Script.h"

#include "FunctionTable.h"
#include "Lexing.h"
#include "ScriptNodes.h"

#include <algorithm>

namespace kovra::engine {

using namespace detail;
using namespace script;

namespace {

// Deeper nesting is refused: running and destroying the tree recurse over it.
constexpr int kMaxNesting = 200;

constexpr QStringView kReserved[] = {
    u"AND",   u"ARRAY",   u"AS",     u"BEGIN",   u"CASE",  u"CONST",  u"DIV",       u"DO",     u"DOWNTO",
    u"ELSE",  u"END",     u"EXCEPT", u"FINALLY", u"FOR",   u"FUNCTION", u"GOTO",    u"IF",     u"IN",
    u"IS",    u"LABEL",   u"MOD",    u"NIL",     u"NOT",   u"OF",     u"OR",        u"PROCEDURE", u"PROGRAM",
    u"RAISE", u"RECORD",  u"REPEAT", u"SHL",     u"SHR",   u"THEN",   u"TO",        u"TRY",    u"TYPE",
    u"UNTIL", u"USES",    u"VAR",    u"WHILE",   u"WITH",  u"XOR",
};

bool isReserved(const QString &upper)
{
    return std::find(std::begin(kReserved), std::end(kReserved), QStringView(upper)) != std::end(kReserved);
}

// Named constants: colours (0x00BBGGRR; negative values are system colours), font styles
// and frame sides as the bits Font.Style and Frame.Typ hold, text alignments.
struct NamedConstant {
    QStringView name; // upper case
    qlonglong value;
};

constexpr NamedConstant kConstants[] = {
    {u"CLBLACK", 0x000000},      {u"CLMAROON", 0x000080},     {u"CLGREEN", 0x008000},
    {u"CLOLIVE", 0x008080},      {u"CLNAVY", 0x800000},       {u"CLPURPLE", 0x800080},
    {u"CLTEAL", 0x808000},       {u"CLGRAY", 0x808080},       {u"CLGREY", 0x808080},
    {u"CLSILVER", 0xC0C0C0},     {u"CLRED", 0x0000FF},        {u"CLLIME", 0x00FF00},
    {u"CLYELLOW", 0x00FFFF},     {u"CLBLUE", 0xFF0000},       {u"CLFUCHSIA", 0xFF00FF},
    {u"CLAQUA", 0xFFFF00},       {u"CLWHITE", 0xFFFFFF},      {u"CLLTGRAY", 0xC0C0C0},
    {u"CLDKGRAY", 0x808080},     {u"CLMONEYGREEN", 0xC0DCC0}, {u"CLSKYBLUE", 0xF0CAA6},
    {u"CLCREAM", 0xF0FBFF},      {u"CLMEDGRAY", 0xA4A0A0},    {u"CLNONE", 0x1FFFFFFF},
    {u"CLTRANSPARENT", 0x1FFFFFFF},
    {u"CLWINDOWTEXT", -16777208}, {u"CLWINDOW", -16777211},   {u"CLBTNFACE", -16777201},
    {u"CLINFOBK", -16777194},
    {u"FSBOLD", 1},              {u"FSITALIC", 2},            {u"FSUNDERLINE", 4},
    {u"FSSTRIKEOUT", 8},
    {u"FTLEFT", 1},              {u"FTRIGHT", 2},             {u"FTTOP", 4},
    {u"FTBOTTOM", 8},
    {u"HALEFT", 0},              {u"HARIGHT", 1},             {u"HACENTER", 2},
    {u"HABLOCK", 3},
    {u"VATOP", 0},               {u"VACENTER", 1},            {u"VABOTTOM", 2},
};

std::optional<qlonglong> namedConstant(const QString &upper)
{
    for (const NamedConstant &c : kConstants) {
        if (c.name == upper)
            return c.value;
    }
    return std::nullopt;
}

// Type names; anything else that names a type (TfrxMemoView, TObject) holds any value.
std::optional<VarType> typeNamed(const QString &upper)
{
    static const QHash<QString, VarType> types = {
        {QStringLiteral("INTEGER"), VarType::Integer},   {QStringLiteral("LONGINT"), VarType::Integer},
        {QStringLiteral("INT64"), VarType::Integer},     {QStringLiteral("CARDINAL"), VarType::Integer},
        {QStringLiteral("WORD"), VarType::Integer},      {QStringLiteral("BYTE"), VarType::Integer},
        {QStringLiteral("SMALLINT"), VarType::Integer},  {QStringLiteral("SHORTINT"), VarType::Integer},
        {QStringLiteral("LONGWORD"), VarType::Integer},  {QStringLiteral("DOUBLE"), VarType::Float},
        {QStringLiteral("EXTENDED"), VarType::Float},    {QStringLiteral("REAL"), VarType::Float},
        {QStringLiteral("SINGLE"), VarType::Float},      {QStringLiteral("CURRENCY"), VarType::Float},
        {QStringLiteral("STRING"), VarType::Text},       {QStringLiteral("ANSISTRING"), VarType::Text},
        {QStringLiteral("WIDESTRING"), VarType::Text},   {QStringLiteral("UNICODESTRING"), VarType::Text},
        {QStringLiteral("SHORTSTRING"), VarType::Text},  {QStringLiteral("CHAR"), VarType::Text},
        {QStringLiteral("WIDECHAR"), VarType::Text},     {QStringLiteral("ANSICHAR"), VarType::Text},
        {QStringLiteral("BOOLEAN"), VarType::Boolean},   {QStringLiteral("TDATETIME"), VarType::DateTime},
        {QStringLiteral("TDATE"), VarType::DateTime},    {QStringLiteral("TTIME"), VarType::DateTime},
        {QStringLiteral("VARIANT"), VarType::Variant},   {QStringLiteral("OLEVARIANT"), VarType::Variant},
    };
    auto it = types.constFind(upper);
    if (it == types.constEnd())
        return std::nullopt;
    return it.value();
}

// Object type names of templates, accepted in declarations and as casts (TfrxMemoView(Sender)).
bool isObjectTypeName(const QString &upper)
{
    return upper.startsWith(u"TFRX") || upper == u"TOBJECT" || upper == u"TCOMPONENT" || upper == u"TSTRINGS"
        || upper == u"TSTRINGLIST" || upper == u"TFONT";
}

bool isAggregateName(const QString &upper)
{
    return upper == u"SUM" || upper == u"AVG" || upper == u"COUNT";
}

QString describe(QStringView text, qsizetype pos)
{
    if (pos >= text.size())
        return QStringLiteral("the end of the script");
    qsizetype end = pos + 1;
    if (isIdentStart(text[pos])) {
        while (end < text.size() && isIdentPart(text[end]))
            ++end;
    } else if (text[pos].isHighSurrogate()) {
        end = std::min(text.size(), pos + 2);
    }
    return QStringLiteral("'%1'").arg(text.mid(pos, end - pos));
}

struct Parsed {
    ExprPtr node;
    int depth = 1;
};

} // namespace

class ScriptParserAccess
{
public:
    static std::shared_ptr<const Script> make(std::unique_ptr<Program> program)
    {
        std::shared_ptr<Script> s(new Script);
        s->m_program = std::move(program);
        return s;
    }
};

class ScriptParser
{
public:
    explicit ScriptParser(const QString &text)
        : m_text(text), m_program(std::make_unique<Program>())
    {
        m_program->text = text;
    }

    std::unique_ptr<Program> run()
    {
        parseProgram();
        resolveLater();
        return std::move(m_program);
    }

    // The procedure being read when the parser failed, for the message.
    QString where() const
    {
        if (m_procedure)
            return m_procedure->name;
        return m_inDeclarations ? QStringLiteral("(declarations)") : QString();
    }

private:
    [[noreturn]] void fail(const QString &message, qsizetype position) { throw ParseFailure{message, int(position)}; }

    // --- characters, comments, words -----------------------------------------------------

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'/') {
                while (m_pos < m_text.size() && m_text[m_pos] != u'\n')
                    ++m_pos;
            } else if (c == u'{') {
                const qsizetype end = m_text.indexOf(u'}', m_pos + 1);
                if (end < 0)
                    fail(QStringLiteral("comment opened with '{' is not closed"), m_pos);
                m_pos = end + 1;
            } else if (c == u'(' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'*') {
                const qsizetype end = m_text.indexOf(QStringLiteral("*)"), m_pos + 2);
                if (end < 0)
                    fail(QStringLiteral("comment opened with '(*' is not closed"), m_pos);
                m_pos = end + 2;
            } else {
                break;
            }
        }
    }

    bool atEnd()
    {
        skipSpace();
        return m_pos >= m_text.size();
    }

    bool peekSymbol(QStringView symbol)
    {
        skipSpace();
        if (QStringView(m_text).mid(m_pos, symbol.size()) != symbol)
            return false;
        // "." is not the start of "..", ":" not of ":=", "<" not of "<=" or "<>".
        const qsizetype end = m_pos + symbol.size();
        if (end < m_text.size()) {
            const QChar next = m_text[end];
            if (symbol == u"." && next == u'.')
                return false;
            if (symbol == u":" && next == u'=')
                return false;
            if ((symbol == u"<" || symbol == u">") && next == u'=')
                return false;
            if (symbol == u"<" && next == u'>')
                return false;
        }
        return true;
    }

    bool acceptSymbol(QStringView symbol)
    {
        if (!peekSymbol(symbol))
            return false;
        m_pos += symbol.size();
        return true;
    }

    void expectSymbol(QStringView symbol)
    {
        if (!acceptSymbol(symbol))
            fail(QStringLiteral("'%1' expected but %2 found").arg(symbol, describe(m_text, m_pos)), m_pos);
    }

    bool peekKeyword(QStringView word)
    {
        skipSpace();
        if (QStringView(m_text).mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = m_pos + word.size();
        return end >= m_text.size() || !isIdentPart(m_text[end]);
    }

    bool acceptKeyword(QStringView word)
    {
        if (!peekKeyword(word))
            return false;
        m_pos += word.size();
        return true;
    }

    void expectKeyword(QStringView word)
    {
        if (!acceptKeyword(word))
            fail(QStringLiteral("'%1' expected but %2 found").arg(word.toString().toLower(), describe(m_text, m_pos)),
                 m_pos);
    }

    bool peekIdentifier()
    {
        skipSpace();
        return m_pos < m_text.size() && isIdentStart(m_text[m_pos]);
    }

    QString readIdentifier()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isIdentPart(m_text[m_pos]))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // A name that is not a reserved word.
    QString expectName(const QString &what)
    {
        if (!peekIdentifier())
            fail(QStringLiteral("%1 expected but %2 found").arg(what, describe(m_text, m_pos)), m_pos);
        const qsizetype at = m_pos;
        const QString name = readIdentifier();
        if (isReserved(name.toUpper()))
            fail(QStringLiteral("%1 expected but the word '%2' found").arg(what, name), at);
        return name;
    }

    struct Nesting {
        Nesting(ScriptParser *p, qsizetype pos)
            : parser(p)
        {
            if (++parser->m_nesting > kMaxNesting)
                parser->fail(QStringLiteral("the script is nested too deeply"), pos);
        }
        ~Nesting() { --parser->m_nesting; }
        ScriptParser *parser;
    };

    static Parsed combine(ExprPtr node, int depth)
    {
        if (depth > kMaxNesting)
            throw ParseFailure{QStringLiteral("expression nested too deeply"), node->position()};
        return Parsed{std::move(node), depth};
    }

    // --- declarations ------------------------------------------------------------------

    void parseProgram()
    {
        if (acceptKeyword(u"program")) {
            expectName(QStringLiteral("the program's name"));
            expectSymbol(u";");
        }
        for (;;) {
            if (atEnd())
                return;
            const qsizetype at = m_pos;
            if (acceptKeyword(u"var")) {
                m_inDeclarations = true;
                parseVariables(true);
                m_inDeclarations = false;
            } else if (acceptKeyword(u"const")) {
                m_inDeclarations = true;
                parseConstants(true);
                m_inDeclarations = false;
            } else if (peekKeyword(u"procedure") || peekKeyword(u"function")) {
                parseProcedure();
            } else if (peekKeyword(u"begin")) {
                auto main = parseCompound();
                m_program->mainHasStatements = !static_cast<const BlockStmt *>(main.get())->empty();
                m_program->main = std::move(main);
                acceptSymbol(u".");
                return; // whatever follows "end." is not part of the program
            } else if (peekKeyword(u"uses")) {
                fail(QStringLiteral("'uses' is not supported: a report script cannot include other files"), at);
            } else if (peekKeyword(u"type")) {
                fail(QStringLiteral("type declarations are not supported"), at);
            } else {
                fail(QStringLiteral("'begin', 'var', 'const', 'procedure' or 'function' expected but %1 found")
                         .arg(describe(m_text, m_pos)),
                     at);
            }
        }
    }

    bool atSectionEnd()
    {
        return atEnd() || peekKeyword(u"begin") || peekKeyword(u"var") || peekKeyword(u"const")
            || peekKeyword(u"procedure") || peekKeyword(u"function") || peekKeyword(u"type");
    }

    VarType parseType()
    {
        skipSpace();
        const qsizetype at = m_pos;
        if (peekKeyword(u"array") || peekKeyword(u"record") || peekKeyword(u"set") || peekSymbol(u"^"))
            fail(QStringLiteral("arrays, records, sets and pointers are not supported as types"), at);
        const QString name = expectName(QStringLiteral("a type"));
        const QString upper = name.toUpper();
        if (acceptSymbol(u"[")) { // string[20]
            parseExpression();
            expectSymbol(u"]");
        }
        if (auto t = typeNamed(upper))
            return *t;
        return VarType::Variant;
    }

    // name, name: Type [= value];  for globals and locals.
    void parseVariables(bool global)
    {
        do {
            std::vector<std::pair<QString, qsizetype>> names;
            do {
                skipSpace();
                const qsizetype at = m_pos;
                names.emplace_back(expectName(QStringLiteral("a variable name")), at);
            } while (acceptSymbol(u","));
            expectSymbol(u":");
            const VarType type = parseType();
            ExprPtr initial;
            if (acceptSymbol(u"=")) {
                if (names.size() > 1)
                    fail(QStringLiteral("an initial value needs a variable of its own"), m_pos);
                initial = parseExpression().node;
            }
            expectSymbol(u";");
            for (auto &[name, at] : names) {
                const int slot = declare(name, type, false, global, at);
                if (initial)
                    addInitialValue(global, slot, std::move(initial));
            }
        } while (!atSectionEnd());
    }

    // name = value;  name: Type = value;
    void parseConstants(bool global)
    {
        do {
            skipSpace();
            const qsizetype at = m_pos;
            const QString name = expectName(QStringLiteral("a constant name"));
            VarType type = VarType::Variant;
            if (acceptSymbol(u":"))
                type = parseType();
            expectSymbol(u"=");
            ExprPtr value = parseExpression().node;
            expectSymbol(u";");
            const int slot = declare(name, type, true, global, at);
            addInitialValue(global, slot, std::move(value));
        } while (!atSectionEnd());
    }

    void addInitialValue(bool global, int slot, ExprPtr value)
    {
        if (global)
            m_program->globalInitialValues.emplace_back(slot, std::move(value));
        else
            m_procedure->initialValues.emplace_back(slot, std::move(value));
    }

    int declare(const QString &name, VarType type, bool constant, bool global, qsizetype at)
    {
        const QString upper = name.toUpper();
        if (global) {
            if (m_program->globalIndex.contains(upper) || m_program->procedureIndex.contains(upper))
                fail(QStringLiteral("'%1' is declared twice").arg(name), at);
            const int slot = int(m_program->globals.size());
            m_program->globals.push_back(Slot{name, type, constant});
            m_program->globalIndex.insert(upper, slot);
            return slot;
        }
        if (m_locals.contains(upper))
            fail(QStringLiteral("'%1' is declared twice").arg(name), at);
        const int slot = int(m_procedure->cells.size());
        m_procedure->cells.push_back(Slot{name, type, constant});
        m_locals.insert(upper, slot);
        return slot;
    }

    void parseProcedure()
    {
        const bool isFunction = acceptKeyword(u"function");
        if (!isFunction)
            expectKeyword(u"procedure");
        skipSpace();
        const qsizetype at = m_pos;
        const QString name = expectName(QStringLiteral("a procedure name"));
        if (peekSymbol(u"."))
            fail(QStringLiteral("methods of classes cannot be declared in a report script"), m_pos);
        const QString upper = name.toUpper();
        if (m_program->procedureIndex.contains(upper) || m_program->globalIndex.contains(upper))
            fail(QStringLiteral("'%1' is declared twice").arg(name), at);

        // Owned by the program at once: an error further down still names it.
        Procedure *proc = m_program->procedures.emplace_back(std::make_unique<Procedure>()).get();
        proc->name = name;
        proc->position = int(at);
        proc->isFunction = isFunction;
        m_procedure = proc;
        m_locals.clear();

        if (acceptSymbol(u"(") && !acceptSymbol(u")")) {
            do {
                bool byReference = false;
                if (acceptKeyword(u"var") || acceptKeyword(u"out"))
                    byReference = true;
                else
                    acceptKeyword(u"const");
                std::vector<std::pair<QString, qsizetype>> names;
                do {
                    skipSpace();
                    const qsizetype nameAt = m_pos;
                    names.emplace_back(expectName(QStringLiteral("a parameter name")), nameAt);
                } while (acceptSymbol(u","));
                VarType type = VarType::Variant;
                if (acceptSymbol(u":"))
                    type = parseType();
                if (peekSymbol(u"="))
                    fail(QStringLiteral("default values of parameters are not supported"), m_pos);
                for (auto &[paramName, paramAt] : names) {
                    declare(paramName, type, false, false, paramAt);
                    proc->byReference.push_back(byReference);
                    ++proc->parameterCount;
                }
            } while (acceptSymbol(u";"));
            expectSymbol(u")");
        }
        if (isFunction) {
            expectSymbol(u":");
            const VarType type = parseType();
            proc->resultSlot = int(proc->cells.size());
            proc->cells.push_back(Slot{QStringLiteral("Result"), type, false});
            m_locals.insert(QStringLiteral("RESULT"), proc->resultSlot);
        }
        expectSymbol(u";");
        if (peekKeyword(u"forward") || peekKeyword(u"external"))
            fail(QStringLiteral("'forward' and 'external' declarations are not needed: declare the procedure once"), m_pos);

        // Registered before its body so that it may call itself.
        m_program->procedureIndex.insert(upper, proc);

        for (;;) {
            if (acceptKeyword(u"var"))
                parseVariables(false);
            else if (acceptKeyword(u"const"))
                parseConstants(false);
            else if (peekKeyword(u"procedure") || peekKeyword(u"function"))
                fail(QStringLiteral("procedures inside procedures are not supported"), m_pos);
            else
                break;
        }
        if (!peekKeyword(u"begin"))
            fail(QStringLiteral("'begin' expected but %1 found").arg(describe(m_text, m_pos)), m_pos);
        m_procedure->body = parseCompound();
        acceptSymbol(u";");
        m_procedure = nullptr;
        m_locals.clear();
    }

    // --- statements ----------------------------------------------------------------------

    StmtPtr parseCompound()
    {
        skipSpace();
        const qsizetype at = m_pos;
        expectKeyword(u"begin");
        auto statements = parseStatementList();
        if (!acceptKeyword(u"end"))
            fail(QStringLiteral("'end' expected for the 'begin' at line %1 but %2 found")
                     .arg(m_program->lineColumn(int(at)).first)
                     .arg(describe(m_text, m_pos)),
                 m_pos);
        return std::make_unique<BlockStmt>(int(at), std::move(statements));
    }

    bool atStatementListEnd()
    {
        return atEnd() || peekKeyword(u"end") || peekKeyword(u"until") || peekKeyword(u"except")
            || peekKeyword(u"finally");
    }

    std::vector<StmtPtr> parseStatementList()
    {
        std::vector<StmtPtr> statements;
        for (;;) {
            if (atStatementListEnd())
                break;
            if (acceptSymbol(u";"))
                continue;
            if (StmtPtr s = parseStatement())
                statements.push_back(std::move(s));
            if (atStatementListEnd())
                break;
            if (!acceptSymbol(u";"))
                fail(QStringLiteral("';' expected but %1 found").arg(describe(m_text, m_pos)), m_pos);
        }
        return statements;
    }

    // A statement, or null for an empty one.
    StmtPtr parseStatement()
    {
        Nesting nesting(this, m_pos);
        skipSpace();
        const qsizetype at = m_pos;
        if (peekSymbol(u";") || peekKeyword(u"end") || peekKeyword(u"else") || peekKeyword(u"until"))
            return nullptr;
        if (peekKeyword(u"begin"))
            return parseCompound();
        if (acceptKeyword(u"if"))
            return parseIf(at);
        if (acceptKeyword(u"case"))
            return parseCase(at);
        if (acceptKeyword(u"for"))
            return parseFor(at);
        if (acceptKeyword(u"while")) {
            ExprPtr condition = parseExpression().node;
            expectKeyword(u"do");
            ++m_loops;
            StmtPtr body = parseStatement();
            --m_loops;
            return std::make_unique<WhileStmt>(int(at), std::move(condition), std::move(body));
        }
        if (acceptKeyword(u"repeat")) {
            ++m_loops;
            auto statements = parseStatementList();
            --m_loops;
            expectKeyword(u"until");
            ExprPtr condition = parseExpression().node;
            return std::make_unique<RepeatStmt>(int(at), std::make_unique<BlockStmt>(int(at), std::move(statements)),
                                                std::move(condition));
        }
        if (acceptKeyword(u"try"))
            return parseTry(at);
        if (peekKeyword(u"with"))
            fail(QStringLiteral("'with' is not supported: name the object in each statement (Memo1.Visible := False)"), at);
        if (peekKeyword(u"raise"))
            fail(QStringLiteral("'raise' is not supported"), at);
        if (peekKeyword(u"goto"))
            fail(QStringLiteral("'goto' is not supported"), at);
        if (!peekIdentifier() && !peekSymbol(u"<"))
            fail(QStringLiteral("statement expected but %1 found").arg(describe(m_text, m_pos)), at);

        if (peekIdentifier()) {
            // exit, break, continue, Inc and Dec, unless the script declares them itself.
            const qsizetype save = m_pos;
            const QString word = readIdentifier();
            const QString upper = word.toUpper();
            const bool declared = m_locals.contains(upper) || m_program->globalIndex.contains(upper)
                               || m_program->procedureIndex.contains(upper);
            if (!declared && !peekSymbol(u":=") && !peekSymbol(u".")) {
                if (upper == u"EXIT")
                    return parseExit(at);
                if (upper == u"BREAK" || upper == u"CONTINUE") {
                    if (m_loops == 0)
                        fail(QStringLiteral("'%1' outside a loop").arg(word), at);
                    return std::make_unique<JumpStmt>(int(at), upper == u"BREAK" ? Flow::Break : Flow::Continue);
                }
                if ((upper == u"INC" || upper == u"DEC") && peekSymbol(u"("))
                    return parseIncDec(at, upper == u"DEC");
            }
            m_pos = save;
        }

        Parsed designator = parseDesignator();
        if (acceptSymbol(u":=")) {
            TargetPtr target = makeTarget(std::move(designator.node), at);
            ExprPtr value = parseExpression().node;
            return std::make_unique<AssignStmt>(int(at), std::move(target), std::move(value));
        }
        if (peekSymbol(u"="))
            fail(QStringLiteral("':=' expected: '=' compares, ':=' assigns"), m_pos);
        Expr *node = designator.node.get();
        if (auto *name = dynamic_cast<NameExpr *>(node)) {
            m_statementNames.push_back(name);
        } else if (!dynamic_cast<UserCallExpr *>(node) && !dynamic_cast<MethodCallExpr *>(node)
                   && !dynamic_cast<MemberExpr *>(node) && !dynamic_cast<CallExpr *>(node)
                   && !dynamic_cast<ScriptCallExpr *>(node)) {
            fail(QStringLiteral("a statement cannot be only a value: assign it with ':=' or call a procedure"), at);
        }
        return std::make_unique<CallStmt>(int(at), std::move(designator.node));
    }

    StmtPtr parseIf(qsizetype at)
    {
        ExprPtr condition = parseExpression().node;
        expectKeyword(u"then");
        StmtPtr then = parseStatement();
        StmtPtr otherwise;
        if (acceptKeyword(u"else"))
            otherwise = parseStatement();
        return std::make_unique<IfStmt>(int(at), std::move(condition), std::move(then), std::move(otherwise));
    }

    StmtPtr parseCase(qsizetype at)
    {
        ExprPtr selector = parseExpression().node;
        expectKeyword(u"of");
        std::vector<CaseStmt::Branch> branches;
        StmtPtr otherwise;
        for (;;) {
            if (acceptKeyword(u"end"))
                break;
            if (acceptKeyword(u"else") || acceptKeyword(u"otherwise")) {
                skipSpace();
                const qsizetype elseAt = m_pos;
                otherwise = std::make_unique<BlockStmt>(int(elseAt), parseStatementList());
                expectKeyword(u"end");
                break;
            }
            if (atEnd())
                fail(QStringLiteral("'end' expected for the 'case' at line %1").arg(m_program->lineColumn(int(at)).first),
                     m_pos);
            CaseStmt::Branch branch;
            do {
                CaseStmt::Label label;
                label.low = parseExpression().node;
                if (acceptSymbol(u".."))
                    label.high = parseExpression().node;
                branch.labels.push_back(std::move(label));
            } while (acceptSymbol(u","));
            expectSymbol(u":");
            branch.body = parseStatement();
            branches.push_back(std::move(branch));
            if (!acceptSymbol(u";") && !peekKeyword(u"end") && !peekKeyword(u"else"))
                fail(QStringLiteral("';' expected but %1 found").arg(describe(m_text, m_pos)), m_pos);
        }
        return std::make_unique<CaseStmt>(int(at), std::move(selector), std::move(branches), std::move(otherwise));
    }

    StmtPtr parseFor(qsizetype at)
    {
        skipSpace();
        const qsizetype varAt = m_pos;
        Parsed variable = parseDesignator();
        auto *slot = dynamic_cast<SlotExpr *>(variable.node.get());
        if (!slot)
            fail(QStringLiteral("the loop needs a variable declared with 'var'"), varAt);
        TargetPtr target = makeTarget(std::move(variable.node), varAt);
        expectSymbol(u":=");
        ExprPtr from = parseExpression().node;
        bool down = false;
        if (acceptKeyword(u"downto"))
            down = true;
        else
            expectKeyword(u"to");
        ExprPtr to = parseExpression().node;
        expectKeyword(u"do");
        ++m_loops;
        StmtPtr body = parseStatement();
        --m_loops;
        return std::make_unique<ForStmt>(int(at), std::move(target), std::move(from), std::move(to), down,
                                         std::move(body));
    }

    StmtPtr parseTry(qsizetype at)
    {
        StmtPtr body = std::make_unique<BlockStmt>(int(at), parseStatementList());
        skipSpace();
        const qsizetype handlerAt = m_pos;
        bool finally = false;
        if (acceptKeyword(u"finally"))
            finally = true;
        else if (!acceptKeyword(u"except"))
            fail(QStringLiteral("'except' or 'finally' expected but %1 found").arg(describe(m_text, m_pos)), m_pos);
        if (!finally && peekKeyword(u"on"))
            fail(QStringLiteral("'on ... do' handlers are not supported: the except part handles every error"), m_pos);
        StmtPtr handler = std::make_unique<BlockStmt>(int(handlerAt), parseStatementList());
        expectKeyword(u"end");
        return std::make_unique<TryStmt>(int(at), std::move(body), std::move(handler), finally);
    }

    StmtPtr parseExit(qsizetype at)
    {
        if (!acceptSymbol(u"("))
            return std::make_unique<JumpStmt>(int(at), Flow::Exit);
        if (acceptSymbol(u")"))
            return std::make_unique<JumpStmt>(int(at), Flow::Exit);
        if (!m_procedure || !m_procedure->isFunction)
            fail(QStringLiteral("Exit with a value is only for functions"), at);
        ExprPtr value = parseExpression().node;
        expectSymbol(u")");
        const Slot &result = m_procedure->cells[size_t(m_procedure->resultSlot)];
        auto target = std::make_unique<SlotTarget>(int(at), false, m_procedure->resultSlot, result.type);
        return std::make_unique<JumpStmt>(int(at), Flow::Exit, std::move(target), std::move(value));
    }

    StmtPtr parseIncDec(qsizetype at, bool decrement)
    {
        expectSymbol(u"(");
        skipSpace();
        const qsizetype varAt = m_pos;
        Parsed variable = parseDesignator();
        TargetPtr target = makeTarget(std::move(variable.node), varAt);
        ExprPtr amount;
        if (acceptSymbol(u","))
            amount = parseExpression().node;
        expectSymbol(u")");
        return std::make_unique<IncStmt>(int(at), std::move(target), std::move(amount), decrement);
    }

    TargetPtr makeTarget(ExprPtr node, qsizetype at)
    {
        if (auto *slot = dynamic_cast<SlotExpr *>(node.get())) {
            const Slot &s = slot->global() ? m_program->globals[size_t(slot->index())]
                                           : m_procedure->cells[size_t(slot->index())];
            if (s.constant)
                fail(QStringLiteral("'%1' is a constant").arg(s.name), at);
            return std::make_unique<SlotTarget>(int(at), slot->global(), slot->index(), s.type);
        }
        if (auto *member = dynamic_cast<MemberExpr *>(node.get())) {
            const QString path = member->path();
            return std::make_unique<PropertyTarget>(int(at), member->takeBase(), path);
        }
        if (auto *variable = dynamic_cast<ReportVariableExpr *>(node.get()))
            return std::make_unique<ReportVariableTarget>(int(at), variable->takeName());
        if (auto *name = dynamic_cast<NameExpr *>(node.get()))
            fail(QStringLiteral("'%1' is not declared: declare it with 'var', or set a report variable with "
                                "Report.Variables['%1']")
                     .arg(name->name()),
                 at);
        if (dynamic_cast<IndexExpr *>(node.get()))
            fail(QStringLiteral("characters of a text cannot be assigned one by one"), at);
        fail(QStringLiteral("only variables, properties and report variables can be assigned"), at);
    }

    // --- expressions ---------------------------------------------------------------------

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

    // expression := simple [(= <> < <= > >= in) simple]
    Parsed parseExpression()
    {
        Nesting nesting(this, m_pos);
        Parsed left = parseSimple();
        std::optional<std::pair<BinaryOp, int>> op = peekRelation();
        bool in = false;
        if (!op && peekKeyword(u"in")) {
            in = true;
            op = std::pair{BinaryOp::Eq, 2};
        }
        if (!op)
            return left;
        const qsizetype opAt = m_pos;
        m_pos += op->second;
        Parsed right = parseSimple();
        const int depth = std::max(left.depth, right.depth) + 1;
        left = combine(std::make_unique<ScriptBinaryExpr>(int(opAt), in ? ScriptBinaryExpr::In : ScriptBinaryExpr::Operator,
                                                          op->first, std::move(left.node), std::move(right.node)),
                       depth);
        if (peekRelation() || peekKeyword(u"in"))
            fail(QStringLiteral("a second comparison needs parentheses: write (a = b) and (c = d)"), m_pos);
        return left;
    }

    // simple := term { (+ | - | or | xor) term }
    Parsed parseSimple()
    {
        Parsed left = parseTerm();
        for (;;) {
            BinaryOp op;
            int length = 1;
            if (peekSymbol(u"+")) {
                op = BinaryOp::Add;
            } else if (peekSymbol(u"-")) {
                op = BinaryOp::Sub;
            } else if (peekKeyword(u"or")) {
                op = BinaryOp::Or;
                length = 2;
            } else if (peekKeyword(u"xor")) {
                op = BinaryOp::Xor;
                length = 3;
            } else {
                return left;
            }
            const qsizetype at = m_pos;
            m_pos += length;
            Parsed right = parseTerm();
            const int depth = std::max(left.depth, right.depth) + 1;
            left = combine(std::make_unique<ScriptBinaryExpr>(int(at), ScriptBinaryExpr::Operator, op,
                                                              std::move(left.node), std::move(right.node)),
                           depth);
        }
    }

    // term := factor { (* | / | div | mod | and | shl | shr) factor }
    Parsed parseTerm()
    {
        Parsed left = parseFactor();
        for (;;) {
            BinaryOp op;
            int length = 3;
            if (peekSymbol(u"*")) {
                op = BinaryOp::Mul;
                length = 1;
            } else if (peekSymbol(u"/")) {
                op = BinaryOp::Div;
                length = 1;
            } else if (peekKeyword(u"div")) {
                op = BinaryOp::IntDiv;
            } else if (peekKeyword(u"mod")) {
                op = BinaryOp::Mod;
            } else if (peekKeyword(u"and")) {
                op = BinaryOp::And;
            } else if (peekKeyword(u"shl")) {
                op = BinaryOp::Shl;
            } else if (peekKeyword(u"shr")) {
                op = BinaryOp::Shr;
            } else {
                return left;
            }
            const qsizetype at = m_pos;
            m_pos += length;
            Parsed right = parseFactor();
            const int depth = std::max(left.depth, right.depth) + 1;
            left = combine(std::make_unique<ScriptBinaryExpr>(int(at), ScriptBinaryExpr::Operator, op,
                                                              std::move(left.node), std::move(right.node)),
                           depth);
        }
    }

    // factor := (not | - | +) factor | primary
    Parsed parseFactor()
    {
        Nesting nesting(this, m_pos);
        skipSpace();
        const qsizetype at = m_pos;
        std::optional<UnaryOp> op;
        int length = 1;
        if (peekKeyword(u"not")) {
            op = UnaryOp::Not;
            length = 3;
        } else if (peekSymbol(u"-")) {
            op = UnaryOp::Neg;
        } else if (peekSymbol(u"+")) {
            op = UnaryOp::Plus;
        }
        if (!op)
            return parsePrimary();
        m_pos += length;
        Parsed operand = parseFactor();
        // A minus before a number is part of the number.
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
            fail(QStringLiteral("a value expected at the end of the script"), m_pos);
        const qsizetype at = m_pos;
        const QChar c = m_text[m_pos];
        if (isAsciiDigit(c) || (c == u'$' && m_pos + 1 < m_text.size() && isHexDigit(m_text[m_pos + 1])))
            return Parsed{parseNumber(), 1};
        if (c == u'\'' || c == u'#')
            return Parsed{parseString(), 1};
        if (c == u'(') {
            ++m_pos;
            Parsed inner = parseExpression();
            expectSymbol(u")");
            return inner;
        }
        if (c == u'[')
            return parseList();
        if (c == u'<')
            return Parsed{parseAngleReference(), 1};
        if (c == u'"')
            fail(QStringLiteral("a field name in double quotes needs its dataset: DataSet.\"Field\""), m_pos);
        if (isIdentStart(c)) {
            if (peekKeyword(u"nil")) {
                m_pos += 3;
                return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant()), 1};
            }
            return parseDesignator();
        }
        fail(QStringLiteral("a value expected but %1 found").arg(describe(m_text, m_pos)), m_pos);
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
        QString value = scanTextLiteral(m_text, m_pos, TextLiteralRules{true, QStringLiteral("text without its closing quote")});
        return std::make_unique<LiteralExpr>(int(start), QVariant(std::move(value)));
    }

    // [a, b]: a list for Format, a set for Font.Style.
    Parsed parseList()
    {
        const qsizetype open = m_pos;
        ++m_pos;
        std::vector<ExprPtr> items;
        int depth = 1;
        if (!acceptSymbol(u"]")) {
            do {
                Parsed item = parseExpression();
                if (peekSymbol(u".."))
                    fail(QStringLiteral("ranges inside [ ] are not supported"), m_pos);
                depth = std::max(depth, item.depth + 1);
                items.push_back(std::move(item.node));
            } while (acceptSymbol(u","));
            expectSymbol(u"]");
        }
        return combine(std::make_unique<ListExpr>(int(open), std::move(items)), depth);
    }

    void noteDataset(const QString &dataset)
    {
        if (!m_program->datasets.contains(dataset))
            m_program->datasets << dataset;
    }

    // <DS."Field">, <Line#>, <Variable>: the text up to the closing '>' outside quotes.
    ExprPtr parseAngleReference()
    {
        const qsizetype open = m_pos;
        const AngleReference reference = scanAngleReference(m_text, m_pos, TextLiteralRules{true, QStringLiteral("'<' without its closing '>' on the same line")});
        if (reference.isField) {
            noteDataset(reference.dataset);
            return std::make_unique<FieldExpr>(int(open), reference.dataset, reference.field);
        }
        if (const auto sys = systemVariableNamed(reference.name.toUpper()))
            return std::make_unique<SysVarExpr>(int(open), *sys);
        return std::make_unique<VariableExpr>(int(open), reference.name);
    }

    std::vector<Parsed> parseArguments()
    {
        std::vector<Parsed> args;
        expectSymbol(u"(");
        if (acceptSymbol(u")"))
            return args;
        do {
            args.push_back(parseExpression());
        } while (acceptSymbol(u","));
        expectSymbol(u")");
        return args;
    }

    static std::vector<ExprPtr> nodesOf(std::vector<Parsed> &args, int *depth)
    {
        std::vector<ExprPtr> nodes;
        for (Parsed &a : args) {
            *depth = std::max(*depth, a.depth + 1);
            nodes.push_back(std::move(a.node));
        }
        return nodes;
    }

    static QString argumentCount(int min, int max)
    {
        if (min == max)
            return min == 1 ? QStringLiteral("1 argument") : QStringLiteral("%1 arguments").arg(min);
        return QStringLiteral("%1 to %2 arguments").arg(min).arg(max);
    }

    // A name with what follows it: .Property, (arguments), [index].
    Parsed parseDesignator()
    {
        Nesting nesting(this, m_pos);
        skipSpace();
        if (peekSymbol(u"<"))
            return Parsed{parseAngleReference(), 1};
        const qsizetype at = m_pos;
        if (!peekIdentifier())
            fail(QStringLiteral("a name expected but %1 found").arg(describe(m_text, m_pos)), m_pos);
        const QString name = readIdentifier();
        const QString upper = name.toUpper();
        if (isReserved(upper))
            fail(QStringLiteral("a value expected but the word '%1' found").arg(name), at);

        Parsed head = parseHead(name, upper, at);
        return parsePostfix(std::move(head));
    }

    Parsed parseHead(const QString &name, const QString &upper, qsizetype at)
    {
        // DataSet."Field"
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && m_text[m_pos + 1] == u'"') {
            m_pos += 2;
            QString field;
            for (;;) {
                if (m_pos >= m_text.size() || m_text[m_pos] == u'\n')
                    fail(QStringLiteral("field name without its closing '\"'"), at);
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
        // Page#, Line#, TotalPages#
        if (m_pos < m_text.size() && m_text[m_pos] == u'#') {
            ++m_pos;
            if (const auto sys = systemVariableNamed(upper + u'#'))
                return Parsed{std::make_unique<SysVarExpr>(int(at), *sys), 1};
            return Parsed{std::make_unique<VariableExpr>(int(at), name + u'#'), 1};
        }

        // Variables, parameters, Result and the function's own name, constants.
        if (m_procedure) {
            int slot = m_locals.value(upper, -1);
            if (slot < 0 && m_procedure->isFunction && upper == m_procedure->name.toUpper() && !peekSymbol(u"("))
                slot = m_procedure->resultSlot;
            if (slot >= 0)
                return Parsed{std::make_unique<SlotExpr>(int(at), false, slot, name), 1};
        }
        if (const int slot = m_program->globalIndex.value(upper, -1); slot >= 0)
            return Parsed{std::make_unique<SlotExpr>(int(at), true, slot, name), 1};

        // The script's own procedures and functions.
        if (const Procedure *p = m_program->procedureIndex.value(upper)) {
            Q_UNUSED(p);
            return parseUserCall(name, at);
        }

        // Report.Variables['Name'] (also Report.Variables.Variables['Name']).
        if (upper == u"REPORT" && peekMember(u"Variables")) {
            const qsizetype save = m_pos;
            skipMember();
            if (peekMember(u"Variables"))
                skipMember();
            if (acceptSymbol(u"[")) {
                Parsed key = parseExpression();
                expectSymbol(u"]");
                return combine(std::make_unique<ReportVariableExpr>(int(at), std::move(key.node)), key.depth + 1);
            }
            m_pos = save;
        }

        const bool call = peekSymbol(u"(");
        if (call)
            return parseLibraryCall(name, upper, at);

        if (upper == u"TRUE")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant(true)), 1};
        if (upper == u"FALSE")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant(false)), 1};
        if (upper == u"NULL" || upper == u"UNASSIGNED")
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant()), 1};
        if (const auto value = namedConstant(upper))
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant(*value)), 1};
        if (const auto sys = systemVariableNamed(upper))
            return Parsed{std::make_unique<SysVarExpr>(int(at), *sys), 1};

        auto node = std::make_unique<NameExpr>(int(at), name);
        m_names.push_back(node.get());
        return Parsed{std::move(node), 1};
    }

    bool peekMember(QStringView member)
    {
        skipSpace();
        if (m_pos >= m_text.size() || m_text[m_pos] != u'.')
            return false;
        qsizetype p = m_pos + 1;
        while (p < m_text.size() && m_text[p].isSpace())
            ++p;
        if (QStringView(m_text).mid(p, member.size()).compare(member, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = p + member.size();
        return end >= m_text.size() || !isIdentPart(m_text[end]);
    }

    void skipMember()
    {
        skipSpace();
        ++m_pos; // '.'
        skipSpace();
        readIdentifier();
    }

    Parsed parseUserCall(const QString &name, qsizetype at)
    {
        std::vector<Parsed> args;
        if (peekSymbol(u"("))
            args = parseArguments();
        int depth = 1;
        auto nodes = nodesOf(args, &depth);
        auto node = std::make_unique<UserCallExpr>(int(at), name, std::move(nodes));
        m_calls.push_back(node.get());
        return combine(std::move(node), depth);
    }

    // name(arguments) that is no procedure declared so far: the library, casts, or a
    // procedure declared further down.
    Parsed parseLibraryCall(const QString &name, const QString &upper, qsizetype at)
    {
        if (isAggregateName(upper))
            fail(QStringLiteral("totals (%1) are not available in scripts: put them in a memo").arg(upper), at);
        if (upper == u"INC" || upper == u"DEC")
            fail(QStringLiteral("%1 is a statement of its own, not a value").arg(name), at);
        if (upper == u"DATE" || upper == u"TIME" || upper == u"NOW") {
            expectSymbol(u"(");
            expectSymbol(u")");
            return Parsed{std::make_unique<SysVarExpr>(int(at), *systemVariableNamed(upper)), 1};
        }
        const BuiltinFunction *builtin = findBuiltin(upper);
        const ScriptFunctionDef *added = builtin ? nullptr : FindScriptFunction(upper);
        const std::optional<VarType> cast = typeNamed(upper);
        const bool objectCast = !cast && isObjectTypeName(upper);
        const bool minMax = upper == u"MIN" || upper == u"MAX";
        if (upper != u"IIF" && !builtin && !added && !cast && !objectCast && !minMax)
            return parseUserCall(name, at); // resolved once the whole script is read

        std::vector<Parsed> args = parseArguments();
        const int count = int(args.size());
        int depth = 1;
        auto nodes = nodesOf(args, &depth);
        if (upper == u"IIF") {
            if (count != 3)
                fail(QStringLiteral("IIF takes 3 arguments (condition, value if true, value if false), not %1").arg(count),
                     at);
            return combine(std::make_unique<IifExpr>(int(at), std::move(nodes[0]), std::move(nodes[1]), std::move(nodes[2])),
                           depth);
        }
        if (cast || objectCast) {
            if (count != 1)
                fail(QStringLiteral("the conversion %1(...) takes 1 argument, not %2").arg(name).arg(count), at);
            return combine(std::make_unique<CastExpr>(int(at), cast.value_or(VarType::Variant), std::move(nodes[0])),
                           depth);
        }
        if (minMax) {
            if (count != 2)
                fail(QStringLiteral("%1 takes 2 arguments in scripts, not %2 (totals belong in memos)").arg(name).arg(count),
                     at);
            return combine(std::make_unique<MinMaxExpr>(int(at), upper == u"MAX", std::move(nodes[0]), std::move(nodes[1])),
                           depth);
        }
        if (builtin) {
            if (count < builtin->minArgs || count > builtin->maxArgs)
                fail(QStringLiteral("%1 takes %2, not %3").arg(name, argumentCount(builtin->minArgs, builtin->maxArgs)).arg(count),
                     at);
            return combine(std::make_unique<CallExpr>(int(at), builtin, std::move(nodes)), depth);
        }
        const int wanted = int(added->arguments.size());
        if (count != wanted)
            fail(QStringLiteral("%1 takes %2, not %3").arg(name, argumentCount(wanted, wanted)).arg(count), at);
        return combine(std::make_unique<ScriptCallExpr>(int(at), added, std::move(nodes)), depth);
    }

    Parsed parsePostfix(Parsed head)
    {
        for (;;) {
            skipSpace();
            if (m_pos + 1 < m_text.size() && m_text[m_pos] == u'.' && m_text[m_pos + 1] != u'.') {
                const qsizetype dot = m_pos;
                ++m_pos;
                skipSpace();
                if (!peekIdentifier())
                    fail(QStringLiteral("a property name expected after '.' but %1 found").arg(describe(m_text, m_pos)),
                         m_pos);
                const QString member = readIdentifier();
                if (auto *m = dynamic_cast<MemberExpr *>(head.node.get())) {
                    const QString path = m->path() + u'.' + member;
                    const int pos = m->position();
                    head = Parsed{std::make_unique<MemberExpr>(pos, m->takeBase(), path), head.depth};
                } else {
                    head = combine(std::make_unique<MemberExpr>(int(dot), std::move(head.node), member), head.depth + 1);
                }
                continue;
            }
            if (peekSymbol(u"(")) {
                auto *m = dynamic_cast<MemberExpr *>(head.node.get());
                if (!m)
                    fail(QStringLiteral("only procedures, functions and methods can be called"), m_pos);
                std::vector<Parsed> args = parseArguments();
                int depth = head.depth;
                auto nodes = nodesOf(args, &depth);
                const QString path = m->path();
                const int pos = m->position();
                head = combine(std::make_unique<MethodCallExpr>(pos, m->takeBase(), path, std::move(nodes)), depth + 1);
                continue;
            }
            if (peekSymbol(u"[")) {
                const qsizetype open = m_pos;
                ++m_pos;
                Parsed index = parseExpression();
                if (acceptSymbol(u","))
                    fail(QStringLiteral("only one index is supported"), m_pos);
                expectSymbol(u"]");
                const int depth = std::max(head.depth, index.depth) + 1;
                head = combine(std::make_unique<IndexExpr>(int(open), std::move(head.node), std::move(index.node)), depth);
                continue;
            }
            return head;
        }
    }

    // --- after the whole script is read --------------------------------------------------

    void resolveLater()
    {
        for (NameExpr *n : m_names) {
            const QString upper = n->name().toUpper();
            if (const Procedure *p = m_program->procedureIndex.value(upper)) {
                checkArguments(p, {}, n->position());
                n->resolveProcedure(p);
            }
            else if (const int slot = m_program->globalIndex.value(upper, -1); slot >= 0)
                n->resolveGlobal(slot);
        }
        for (NameExpr *n : m_statementNames) {
            if (n->procedure())
                checkArguments(n->procedure(), {}, n->position());
            else
                fail(QStringLiteral("'%1' is not a procedure of the script").arg(n->name()), n->position());
        }
        for (UserCallExpr *c : m_calls) {
            const Procedure *p = m_program->procedureIndex.value(c->name().toUpper());
            if (!p)
                fail(QStringLiteral("unknown function or procedure '%1'").arg(c->name()), c->position());
            checkArguments(p, c->arguments(), c->position());
            c->resolve(p);
        }
    }

    void checkArguments(const Procedure *p, const std::vector<ExprPtr> &args, int position)
    {
        if (int(args.size()) != p->parameterCount) {
            // Events are called with the Sender; called from the script they may leave it out.
            fail(QStringLiteral("%1 takes %2, not %3").arg(p->name, argumentCount(p->parameterCount, p->parameterCount))
                     .arg(args.size()),
                 position);
        }
        for (size_t i = 0; i < args.size(); ++i) {
            if (p->byReference[i] && !dynamic_cast<const SlotExpr *>(args[i].get()))
                fail(QStringLiteral("argument %1 of %2 must be a variable (it is a var parameter)").arg(i + 1).arg(p->name),
                     args[i]->position());
            if (p->byReference[i]) {
                // A constant may not be passed where the procedure can change it.
                const auto *slot = static_cast<const SlotExpr *>(args[i].get());
                if (slot->global() && m_program->globals[size_t(slot->index())].constant)
                    fail(QStringLiteral("the constant '%1' cannot be passed as a var parameter").arg(slot->name()),
                         args[i]->position());
            }
        }
    }

    const QString &m_text;
    std::unique_ptr<Program> m_program;
    qsizetype m_pos = 0;
    int m_nesting = 0;
    int m_loops = 0;
    bool m_inDeclarations = false;
    Procedure *m_procedure = nullptr;
    QHash<QString, int> m_locals; // upper-case name -> slot of m_procedure
    std::vector<NameExpr *> m_names;
    std::vector<NameExpr *> m_statementNames;
    std::vector<UserCallExpr *> m_calls;
};

std::pair<int, int> script::Program::lineColumn(int position) const
{
    if (position < 0)
        return {0, 0};
    const qsizetype end = std::min<qsizetype>(position, text.size());
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == u'\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return {line, int(end - lineStart) + 1};
}

std::shared_ptr<const Script> Script::parse(const QString &text, ScriptFault *error)
{
    ScriptParser parser(text);
    try {
        return ScriptParserAccess::make(parser.run());
    } catch (const ParseFailure &f) {
        if (error) {
            Program lines;
            lines.text = text;
            const auto [line, column] = lines.lineColumn(f.position);
            *error = ScriptFault{parser.where(), line, column, f.message};
        }
        return nullptr;
    }
}

} // namespace kovra::engine
