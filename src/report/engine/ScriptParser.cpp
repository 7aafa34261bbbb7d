// The parser of report scripts: declarations and statements by recursive descent, values
// by the grammar shared with memo expressions (ExprGrammar.h), resolving names to
// variables, procedures and library functions while it reads. Calls of procedures declared
// further down, and bare names that turn out to be such procedures or later globals, are
// resolved once the whole text is read.
#include "Script.h"

#include "ExprGrammar.h"
#include "ScriptNodes.h"
#include "TemplateSchema.h"

#include <algorithm>

namespace kovra::engine {

using namespace detail;
using namespace script;

namespace {

constexpr QStringView kReserved[] = {
    u"AND",   u"ARRAY",   u"AS",     u"BEGIN",   u"CASE",  u"CONST",  u"DIV",       u"DO",     u"DOWNTO",
    u"ELSE",  u"END",     u"EXCEPT", u"FINALLY", u"FOR",   u"FUNCTION", u"GOTO",    u"IF",     u"IN",
    u"IS",    u"LABEL",   u"MOD",    u"NIL",     u"NOT",   u"OF",     u"OR",        u"PROCEDURE", u"PROGRAM",
    u"RAISE", u"RECORD",  u"REPEAT", u"SHL",     u"SHR",   u"THEN",   u"TO",        u"TRY",    u"TYPE",
    u"UNTIL", u"USES",    u"VAR",    u"WHILE",   u"WITH",  u"XOR",
};

// Compares by exact case, so callers pass the upper-cased spelling: isReserved("begin") finds
// nothing, while isReserved("BEGIN") is true.
bool isReserved(const QString &upper)
{
    return std::find(std::begin(kReserved), std::end(kReserved), QStringView(upper)) != std::end(kReserved);
}

// Named constants: the standard colours (the template format's table), font styles and
// frame sides as the bits Font.Style and Frame.Typ hold, text alignments, the results of
// dialog pages.
struct NamedConstant {
    QStringView name; // upper case
    qlonglong value;
};

// The same value appears under several names, so FSBOLD and FTLEFT are both 1 and VATOP and MRNONE
// are both 0. Only the name tells which property it belongs to. parseHead looks these up after the
// script's own variables, procedures and literal words, so a script variable named MROK hides the
// constant.
constexpr NamedConstant kConstants[] = {
    {u"FSBOLD", 1},              {u"FSITALIC", 2},            {u"FSUNDERLINE", 4},
    {u"FSSTRIKEOUT", 8},
    {u"FTLEFT", 1},              {u"FTRIGHT", 2},             {u"FTTOP", 4},
    {u"FTBOTTOM", 8},
    {u"HALEFT", 0},              {u"HARIGHT", 1},             {u"HACENTER", 2},
    {u"HABLOCK", 3},
    {u"VATOP", 0},               {u"VACENTER", 1},            {u"VABOTTOM", 2},
    // How a dialog page ends (ModalResult).
    {u"MRNONE", 0},              {u"MROK", 1},                {u"MRCANCEL", 2},
    {u"MRABORT", 3},             {u"MRRETRY", 4},             {u"MRIGNORE", 5},
    {u"MRYES", 6},               {u"MRNO", 7},                {u"MRALL", 8},
    {u"MRNOTOALL", 9},           {u"MRYESTOALL", 10},         {u"MRCLOSE", 11},
};

// Colour names are tried first, so a colour of the template format's table wins over an entry of
// kConstants with the same name. Returns nullopt when neither knows the name; parseHead then goes
// on to system variables.
std::optional<qlonglong> namedConstant(const QString &upper)
{
    if (const schema::NamedColour *colour = schema::namedColour(upper))
        return colour->number;
    for (const NamedConstant &c : kConstants) {
        if (c.name == upper)
            return c.value;
    }
    return std::nullopt;
}

// Type names; anything else that names a type (TfrxMemoView, TObject) holds any value.
std::optional<VarType> typeNamed(const QString &upper)
{
    // Built once on first use, with upper-case keys. Many spellings share one VarType (BYTE, INT64
    // and CARDINAL all give Integer), so sizes and ranges are not kept, only the kind of value.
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
    // A name not in the table is not an error here; parseType turns it into Variant and
    // parseLibraryCall uses the absence to tell casts from calls.
    auto it = types.constFind(upper);
    if (it == types.constEnd())
        return std::nullopt;
    return it.value();
}

// Object type names of templates, accepted in declarations and as casts (TfrxMemoView(Sender)).
bool isObjectTypeName(const QString &upper)
{
    // Any name starting with TFRX passes, e.g. TFRXMEMOVIEW. parseLibraryCall treats such a name
    // followed by '(' as a one-argument cast to Variant rather than a call.
    return upper.startsWith(u"TFRX") || upper == u"TOBJECT" || upper == u"TCOMPONENT" || upper == u"TSTRINGS"
        || upper == u"TSTRINGLIST" || upper == u"TFONT";
}

// Built once, on first call, by the lambda; the same Dialect object is handed to every
// ExprGrammar, so values read inside statements report errors in the script's own wording.
const Dialect &scriptDialect()
{
    static const Dialect dialect = [] {
        Dialect d;
        d.endOfText = QStringLiteral("the end of the script");
        d.quoteWholeWords = true;
        d.nestedTooDeeply = QStringLiteral("the script is nested too deeply");
        d.valueExpectedAtEnd = QStringLiteral("a value expected at the end of the script");
        d.valueExpectedBefore = QStringLiteral("a value expected but %1 found");
        d.inOperator = true;
        d.rangesRefusedInLists = true;
        d.text = TextLiteralRules{true, QStringLiteral("text without its closing quote")};
        d.angle = TextLiteralRules{true, QStringLiteral("'<' without its closing '>' on the same line")};
        d.fieldName = TextLiteralRules{true, QStringLiteral("field name without its closing '\"'")};
        return d;
    }();
    return dialect;
}

} // namespace

// Wraps a finished Program into a Script by setting its program member directly; Script::parse is
// its only user shown.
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

// Besides reading statements itself, it is the NodeFactory and NameResolver of m_grammar, so
// values read by the shared grammar call back into binary, membership, systemVariable, field and
// name and come out as script nodes.
class ScriptParser final : private NodeFactory, private NameResolver
{
public:
    // Members are built in declaration order, m_in before m_grammar, which keeps a reference to
    // it; the program keeps the text for lineColumn.
    explicit ScriptParser(const QString &text)
        : m_in(text, true)
        , m_grammar(m_in, scriptDialect(), *this, *this)
        , m_program(std::make_unique<Program>())
    {
        m_program->text = text;
    }

    // The order matters: resolveLater needs every procedure and global already known. Any error
    // leaves by a ParseFailure thrown from fail, and the program is moved out, so run is called
    // once.
    std::unique_ptr<Program> run()
    {
        parseProgram();
        resolveLater();
        return std::move(m_program);
    }

    // The procedure being read when the parser failed, for the message.
    QString where() const
    {
        // m_procedure is cleared only at the normal end of parseProcedure, so after a failure it
        // still names the procedure being read. m_inDeclarations likewise stays true when a global
        // var or const section throws; the main block and resolveLater give an empty string.
        if (m_procedure)
            return m_procedure->name;
        return m_inDeclarations ? QStringLiteral("(declarations)") : QString();
    }

private:
    // Every syntax error goes through here; the exception is caught by Script::parse, which turns
    // the position into line and column.
    [[noreturn]] void fail(const QString &message, qsizetype position) { throw ParseFailure{message, int(position)}; }

    // --- symbols, words and names --------------------------------------------------------

    void expectSymbol(QStringView symbol)
    {
        // The message shows what stands at the current position, e.g. "';' expected but ...
        // found".
        if (!m_in.acceptSymbol(symbol))
            fail(QStringLiteral("'%1' expected but %2 found").arg(symbol, m_grammar.describe(m_in.pos)), m_in.pos);
    }

    void expectKeyword(QStringView word)
    {
        // The keyword is shown in lower case in the message, e.g. "'then' expected".
        if (!m_in.acceptWord(word))
            fail(QStringLiteral("'%1' expected but %2 found").arg(word.toString().toLower(), m_grammar.describe(m_in.pos)),
                 m_in.pos);
    }

    // A name that is not a reserved word.
    QString expectName(const QString &what)
    {
        // peekIdentifier fails on a symbol, a number or the end of text; the reserved-word check
        // comes after, on the identifier actually read.
        if (!m_in.peekIdentifier())
            fail(QStringLiteral("%1 expected but %2 found").arg(what, m_grammar.describe(m_in.pos)), m_in.pos);
        // Kept before reading so the error points at the start of the refused word, as in "var
        // begin: Integer", which fails with "a variable name expected but the word 'begin' found".
        const qsizetype at = m_in.pos;
        const QString name = m_in.readIdentifier();
        if (isReserved(name.toUpper()))
            fail(QStringLiteral("%1 expected but the word '%2' found").arg(what, name), at);
        return name;
    }

    // --- declarations ------------------------------------------------------------------

    void parseProgram()
    {
        // The optional header "program Name;" is checked and its name thrown away.
        if (m_in.acceptWord(u"program")) {
            expectName(QStringLiteral("the program's name"));
            expectSymbol(u";");
        }
        // Sections may come in any order and any number of times; text that ends without a main
        // block leaves main as Program left it.
        for (;;) {
            if (m_in.atEnd())
                return;
            const qsizetype at = m_in.pos;
            // m_inDeclarations is set only around global sections, so where() reports
            // "(declarations)" for an error in them; procedures have their own name.
            if (m_in.acceptWord(u"var")) {
                m_inDeclarations = true;
                parseVariables(true);
                m_inDeclarations = false;
            } else if (m_in.acceptWord(u"const")) {
                m_inDeclarations = true;
                parseConstants(true);
                m_inDeclarations = false;
            } else if (m_in.peekWord(u"procedure") || m_in.peekWord(u"function")) {
                parseProcedure();
            } else if (m_in.peekWord(u"begin")) {
                auto main = parseCompound();
                // parseCompound always builds a BlockStmt, so the cast holds; "begin end." gives
                // false, any statement gives true.
                m_program->mainHasStatements = !static_cast<const BlockStmt *>(main.get())->empty();
                m_program->main = std::move(main);
                // The final dot is optional.
                m_in.acceptSymbol(u".");
                return; // whatever follows "end." is not part of the program
            } else if (m_in.peekWord(u"uses")) {
                fail(QStringLiteral("'uses' is not supported: a report script cannot include other files"), at);
            } else if (m_in.peekWord(u"type")) {
                fail(QStringLiteral("type declarations are not supported"), at);
            } else {
                fail(QStringLiteral("'begin', 'var', 'const', 'procedure' or 'function' expected but %1 found")
                         .arg(m_grammar.describe(m_in.pos)),
                     at);
            }
        }
    }

    // A declaration section ends at any word that starts another section. "type" is here so
    // parseProgram can report it as unsupported; parseVariables and parseConstants loop with
    // do-while, so each var or const takes at least one declaration.
    bool atSectionEnd()
    {
        return m_in.atEnd() || m_in.peekWord(u"begin") || m_in.peekWord(u"var") || m_in.peekWord(u"const")
            || m_in.peekWord(u"procedure") || m_in.peekWord(u"function") || m_in.peekWord(u"type");
    }

    // Returns the VarType of a plain type name; an unknown name such as TfrxMemoView gives
    // Variant.
    VarType parseType()
    {
        m_in.skipSpace();
        const qsizetype at = m_in.pos;
        if (m_in.peekWord(u"array") || m_in.peekWord(u"record") || m_in.peekWord(u"set") || m_in.peekSymbol(u"^"))
            fail(QStringLiteral("arrays, records, sets and pointers are not supported as types"), at);
        const QString name = expectName(QStringLiteral("a type"));
        const QString upper = name.toUpper();
        // The length of string[20] is read only to check its syntax; the value is thrown away.
        if (m_in.acceptSymbol(u"[")) { // string[20]
            m_grammar.expression();
            expectSymbol(u"]");
        }
        if (auto t = typeNamed(upper))
            return *t;
        return VarType::Variant;
    }

    // name, name: Type [= value];  for globals and locals.
    void parseVariables(bool global)
    {
        // Each pass reads one declaration group; names keep their own positions so a duplicate is
        // reported where it stands.
        do {
            std::vector<std::pair<QString, qsizetype>> names;
            do {
                m_in.skipSpace();
                const qsizetype at = m_in.pos;
                names.emplace_back(expectName(QStringLiteral("a variable name")), at);
            } while (m_in.acceptSymbol(u","));
            expectSymbol(u":");
            const VarType type = parseType();
            ExprPtr initial;
            if (m_in.acceptSymbol(u"=")) {
                // "a, b: Integer = 1" is refused, so at most one name carries an initial value.
                if (names.size() > 1)
                    fail(QStringLiteral("an initial value needs a variable of its own"), m_in.pos);
                initial = m_grammar.expression().node;
            }
            expectSymbol(u";");
            // Slots are declared only after the ';', so the initial value was read before its own
            // variable existed.
            for (auto &[name, at] : names) {
                const int slot = declare(name, type, false, global, at);
                // Moving initial out inside the loop is enough because the check above leaves one
                // name whenever it is set.
                if (initial)
                    addInitialValue(global, slot, std::move(initial));
            }
        } while (!atSectionEnd());
    }

    // name = value;  name: Type = value;
    void parseConstants(bool global)
    {
        // Untyped constants are Variant. Each constant always gets an initial value, and its
        // constant flag makes makeTarget and checkArguments refuse to write it.
        do {
            m_in.skipSpace();
            const qsizetype at = m_in.pos;
            const QString name = expectName(QStringLiteral("a constant name"));
            VarType type = VarType::Variant;
            if (m_in.acceptSymbol(u":"))
                type = parseType();
            expectSymbol(u"=");
            ExprPtr value = m_grammar.expression().node;
            expectSymbol(u";");
            const int slot = declare(name, type, true, global, at);
            addInitialValue(global, slot, std::move(value));
        } while (!atSectionEnd());
    }

    // Local values go to the procedure being read, so m_procedure must be set whenever global is
    // false.
    void addInitialValue(bool global, int slot, ExprPtr value)
    {
        if (global)
            m_program->globalInitialValues.emplace_back(slot, std::move(value));
        else
            m_procedure->initialValues.emplace_back(slot, std::move(value));
    }

    // The key is the upper-cased name and the slot is the index in the vector, e.g. the third
    // global gets slot 2, while Slot keeps the spelling as written. Globals share one namespace
    // with procedures. Locals are checked only against the locals of the same procedure, so a
    // local may hide a global or a procedure of that name.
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
        const bool isFunction = m_in.acceptWord(u"function");
        if (!isFunction)
            expectKeyword(u"procedure");
        m_in.skipSpace();
        const qsizetype at = m_in.pos;
        const QString name = expectName(QStringLiteral("a procedure name"));
        // A dotted name such as TForm1.Button1Click is refused right after its first part.
        if (m_in.peekSymbol(u"."))
            fail(QStringLiteral("methods of classes cannot be declared in a report script"), m_in.pos);
        const QString upper = name.toUpper();
        // Checked against globals too, so a procedure cannot reuse a global's name in any case
        // spelling.
        if (m_program->procedureIndex.contains(upper) || m_program->globalIndex.contains(upper))
            fail(QStringLiteral("'%1' is declared twice").arg(name), at);

        // Owned by the program at once: an error further down still names it.
        Procedure *proc = m_program->procedures.emplace_back(std::make_unique<Procedure>()).get();
        proc->name = name;
        proc->position = int(at);
        proc->isFunction = isFunction;
        // m_procedure is set and m_locals cleared before the parameters, so parameters become the
        // first cells; parameter i is cell i.
        m_procedure = proc;
        m_locals.clear();

        // Both "()" and a missing list mean no parameters.
        if (m_in.acceptSymbol(u"(") && !m_in.acceptSymbol(u")")) {
            do {
                bool byReference = false;
                // var and out pass by reference; const is accepted and passes by value like no
                // modifier.
                if (m_in.acceptWord(u"var") || m_in.acceptWord(u"out"))
                    byReference = true;
                else
                    m_in.acceptWord(u"const");
                std::vector<std::pair<QString, qsizetype>> names;
                do {
                    m_in.skipSpace();
                    const qsizetype nameAt = m_in.pos;
                    names.emplace_back(expectName(QStringLiteral("a parameter name")), nameAt);
                } while (m_in.acceptSymbol(u","));
                // An untyped parameter is Variant.
                VarType type = VarType::Variant;
                if (m_in.acceptSymbol(u":"))
                    type = parseType();
                if (m_in.peekSymbol(u"="))
                    fail(QStringLiteral("default values of parameters are not supported"), m_in.pos);
                // A group shares its modifier and type: "(var a, b: Integer; c)" gives byReference
                // {true, true, false} and parameterCount 3.
                for (auto &[paramName, paramAt] : names) {
                    declare(paramName, type, false, false, paramAt);
                    proc->byReference.push_back(byReference);
                    ++proc->parameterCount;
                }
            } while (m_in.acceptSymbol(u";"));
            expectSymbol(u")");
        }
        // Result takes the cell after the parameters, before any local variable, e.g. slot 2 for a
        // function of two parameters. Registering it under RESULT lets "Result := ..." find it
        // through m_locals.
        if (isFunction) {
            expectSymbol(u":");
            const VarType type = parseType();
            proc->resultSlot = int(proc->cells.size());
            proc->cells.push_back(Slot{QStringLiteral("Result"), type, false});
            m_locals.insert(QStringLiteral("RESULT"), proc->resultSlot);
        }
        expectSymbol(u";");
        // Checked after the ';' of the heading, as in "procedure P; forward;".
        if (m_in.peekWord(u"forward") || m_in.peekWord(u"external"))
            fail(QStringLiteral("'forward' and 'external' declarations are not needed: declare the procedure once"),
                 m_in.pos);

        // Registered before its body so that it may call itself.
        m_program->procedureIndex.insert(upper, proc);

        // Local var and const sections may repeat in any order until begin.
        for (;;) {
            if (m_in.acceptWord(u"var"))
                parseVariables(false);
            else if (m_in.acceptWord(u"const"))
                parseConstants(false);
            else if (m_in.peekWord(u"procedure") || m_in.peekWord(u"function"))
                fail(QStringLiteral("procedures inside procedures are not supported"), m_in.pos);
            else
                break;
        }
        if (!m_in.peekWord(u"begin"))
            fail(QStringLiteral("'begin' expected but %1 found").arg(m_grammar.describe(m_in.pos)), m_in.pos);
        // The ';' after the body's end is optional; clearing m_procedure and m_locals makes later
        // top-level code see only globals.
        m_procedure->body = parseCompound();
        m_in.acceptSymbol(u";");
        m_procedure = nullptr;
        m_locals.clear();
    }

    // --- statements ----------------------------------------------------------------------

    StmtPtr parseCompound()
    {
        m_in.skipSpace();
        const qsizetype at = m_in.pos;
        expectKeyword(u"begin");
        auto statements = parseStatementList();
        if (!m_in.acceptWord(u"end"))
            fail(QStringLiteral("'end' expected for the 'begin' at line %1 but %2 found")
                     .arg(m_program->lineColumn(int(at)).first)
                     .arg(m_grammar.describe(m_in.pos)),
                 m_in.pos);
        return std::make_unique<BlockStmt>(int(at), std::move(statements));
    }

    // Any of these words closes a statement list; which one is allowed is checked by the caller
    // (parseCompound, repeat, parseTry, parseCase).
    bool atStatementListEnd()
    {
        return m_in.atEnd() || m_in.peekWord(u"end") || m_in.peekWord(u"until") || m_in.peekWord(u"except")
            || m_in.peekWord(u"finally");
    }

    // Stray semicolons are skipped and a ';' before the closing word is allowed, so "begin ;; x :=
    // 1; end" reads one statement. Empty statements come back null and are not stored.
    std::vector<StmtPtr> parseStatementList()
    {
        std::vector<StmtPtr> statements;
        for (;;) {
            if (atStatementListEnd())
                break;
            if (m_in.acceptSymbol(u";"))
                continue;
            if (StmtPtr s = parseStatement())
                statements.push_back(std::move(s));
            if (atStatementListEnd())
                break;
            if (!m_in.acceptSymbol(u";"))
                fail(QStringLiteral("';' expected but %1 found").arg(m_grammar.describe(m_in.pos)), m_in.pos);
        }
        return statements;
    }

    // A statement, or null for an empty one.
    StmtPtr parseStatement()
    {
        // Counts this statement as one level of nesting in the grammar for as long as it is read,
        // so statements inside statements share the limit with nested values.
        ExprGrammar::Nesting nesting(m_grammar, m_in.pos);
        m_in.skipSpace();
        const qsizetype at = m_in.pos;
        // Nothing is consumed for an empty statement, e.g. in "if c then else x := 1" the then
        // part is null.
        if (m_in.peekSymbol(u";") || m_in.peekWord(u"end") || m_in.peekWord(u"else") || m_in.peekWord(u"until"))
            return nullptr;
        if (m_in.peekWord(u"begin"))
            return parseCompound();
        if (m_in.acceptWord(u"if"))
            return parseIf(at);
        if (m_in.acceptWord(u"case"))
            return parseCase(at);
        if (m_in.acceptWord(u"for"))
            return parseFor(at);
        if (m_in.acceptWord(u"while")) {
            ExprPtr condition = m_grammar.expression().node;
            expectKeyword(u"do");
            // m_loops counts the loop bodies around the statement being read, so break and
            // continue can be checked; it goes back down after the body.
            ++m_loops;
            StmtPtr body = parseStatement();
            --m_loops;
            return std::make_unique<WhileStmt>(int(at), std::move(condition), std::move(body));
        }
        // The repeat body is a list, not one statement, and is counted as a loop body; until
        // closes it.
        if (m_in.acceptWord(u"repeat")) {
            ++m_loops;
            auto statements = parseStatementList();
            --m_loops;
            expectKeyword(u"until");
            ExprPtr condition = m_grammar.expression().node;
            return std::make_unique<RepeatStmt>(int(at), std::make_unique<BlockStmt>(int(at), std::move(statements)),
                                                std::move(condition));
        }
        if (m_in.acceptWord(u"try"))
            return parseTry(at);
        if (m_in.peekWord(u"with"))
            fail(QStringLiteral("'with' is not supported: name the object in each statement (Memo1.Visible := False)"), at);
        if (m_in.peekWord(u"raise"))
            fail(QStringLiteral("'raise' is not supported"), at);
        if (m_in.peekWord(u"goto"))
            fail(QStringLiteral("'goto' is not supported"), at);
        // A statement starts with a name or with '<', the grammar's angle reference, which
        // parseDesignator handles.
        if (!m_in.peekIdentifier() && !m_in.peekSymbol(u"<"))
            fail(QStringLiteral("statement expected but %1 found").arg(m_grammar.describe(m_in.pos)), at);

        // Reads the word ahead, then rewinds to save unless it is one of the built-in statements
        // below.
        if (m_in.peekIdentifier()) {
            // exit, break, continue, Inc and Dec, unless the script declares them itself.
            const qsizetype save = m_in.pos;
            const QString word = m_in.readIdentifier();
            const QString upper = word.toUpper();
            const bool declared = m_locals.contains(upper) || m_program->globalIndex.contains(upper)
                               || m_program->procedureIndex.contains(upper);
            // These words act as built-ins only when the script has not declared the name and it
            // is not followed by ":=" or '.', so a variable named Break keeps its meaning.
            if (!declared && !m_in.peekSymbol(u":=") && !m_in.peekSymbol(u".")) {
                if (upper == u"EXIT")
                    return parseExit(at);
                if (upper == u"BREAK" || upper == u"CONTINUE") {
                    if (m_loops == 0)
                        fail(QStringLiteral("'%1' outside a loop").arg(word), at);
                    return std::make_unique<JumpStmt>(int(at), upper == u"BREAK" ? Flow::Break : Flow::Continue);
                }
                // Inc and Dec are statements only with '('; otherwise they fall through and read
                // as names.
                if ((upper == u"INC" || upper == u"DEC") && m_in.peekSymbol(u"("))
                    return parseIncDec(at, upper == u"DEC");
            }
            m_in.pos = save;
        }

        Parsed designator = parseDesignator();
        // The target is made before the value is read, so assigning to a constant or an undeclared
        // name fails at the target.
        if (m_in.acceptSymbol(u":=")) {
            TargetPtr target = makeTarget(std::move(designator.node), at);
            ExprPtr value = m_grammar.expression().node;
            return std::make_unique<AssignStmt>(int(at), std::move(target), std::move(value));
        }
        // "x = 1" alone would be a comparison used as a statement; the hint names the usual slip.
        if (m_in.peekSymbol(u"="))
            fail(QStringLiteral("':=' expected: '=' compares, ':=' assigns"), m_in.pos);
        Expr *node = designator.node.get();
        // A bare name still unknown here is kept for resolveLater, which accepts it only if it
        // turns out to be a procedure declared further down. Otherwise only calls and member paths
        // may stand alone; a variable or literal alone is refused.
        if (auto *name = dynamic_cast<NameExpr *>(node)) {
            m_statementNames.push_back(name);
        } else if (!dynamic_cast<UserCallExpr *>(node) && !dynamic_cast<MethodCallExpr *>(node)
                   && !dynamic_cast<MemberExpr *>(node) && !dynamic_cast<CallExpr *>(node)
                   && !dynamic_cast<ScriptCallExpr *>(node)) {
            fail(QStringLiteral("a statement cannot be only a value: assign it with ':=' or call a procedure"), at);
        }
        return std::make_unique<CallStmt>(int(at), std::move(designator.node));
    }

    // A nested if takes an else first, so else binds to the nearest if; either branch may be empty
    // (null).
    StmtPtr parseIf(qsizetype at)
    {
        ExprPtr condition = m_grammar.expression().node;
        expectKeyword(u"then");
        StmtPtr then = parseStatement();
        StmtPtr otherwise;
        if (m_in.acceptWord(u"else"))
            otherwise = parseStatement();
        return std::make_unique<IfStmt>(int(at), std::move(condition), std::move(then), std::move(otherwise));
    }

    // Labels are any values, single or "low..high"; branches are separated by ';', and the last
    // may go without it before end or else.
    StmtPtr parseCase(qsizetype at)
    {
        ExprPtr selector = m_grammar.expression().node;
        expectKeyword(u"of");
        std::vector<CaseStmt::Branch> branches;
        StmtPtr otherwise;
        for (;;) {
            if (m_in.acceptWord(u"end"))
                break;
            // "else" and "otherwise" both start the default part, which is a statement list
            // running to end, so it needs no begin.
            if (m_in.acceptWord(u"else") || m_in.acceptWord(u"otherwise")) {
                m_in.skipSpace();
                const qsizetype elseAt = m_in.pos;
                otherwise = std::make_unique<BlockStmt>(int(elseAt), parseStatementList());
                expectKeyword(u"end");
                break;
            }
            // Gives the line of the case keyword when the text runs out inside it.
            if (m_in.atEnd())
                fail(QStringLiteral("'end' expected for the 'case' at line %1").arg(m_program->lineColumn(int(at)).first),
                     m_in.pos);
            CaseStmt::Branch branch;
            do {
                CaseStmt::Label label;
                label.low = m_grammar.expression().node;
                if (m_in.acceptSymbol(u".."))
                    label.high = m_grammar.expression().node;
                branch.labels.push_back(std::move(label));
            } while (m_in.acceptSymbol(u","));
            expectSymbol(u":");
            branch.body = parseStatement();
            branches.push_back(std::move(branch));
            if (!m_in.acceptSymbol(u";") && !m_in.peekWord(u"end") && !m_in.peekWord(u"else"))
                fail(QStringLiteral("';' expected but %1 found").arg(m_grammar.describe(m_in.pos)), m_in.pos);
        }
        return std::make_unique<CaseStmt>(int(at), std::move(selector), std::move(branches), std::move(otherwise));
    }

    // The loop variable must come out of parseDesignator as a SlotExpr, that is a declared local
    // or global; properties are refused. makeTarget still refuses a constant.
    StmtPtr parseFor(qsizetype at)
    {
        m_in.skipSpace();
        const qsizetype varAt = m_in.pos;
        Parsed variable = parseDesignator();
        auto *slot = dynamic_cast<SlotExpr *>(variable.node.get());
        if (!slot)
            fail(QStringLiteral("the loop needs a variable declared with 'var'"), varAt);
        TargetPtr target = makeTarget(std::move(variable.node), varAt);
        expectSymbol(u":=");
        ExprPtr from = m_grammar.expression().node;
        bool down = false;
        if (m_in.acceptWord(u"downto"))
            down = true;
        else
            expectKeyword(u"to");
        ExprPtr to = m_grammar.expression().node;
        expectKeyword(u"do");
        ++m_loops;
        StmtPtr body = parseStatement();
        --m_loops;
        return std::make_unique<ForStmt>(int(at), std::move(target), std::move(from), std::move(to), down,
                                         std::move(body));
    }

    // The try keyword is already read; the body runs up to except or finally, and only one of them
    // is accepted per try.
    StmtPtr parseTry(qsizetype at)
    {
        StmtPtr body = std::make_unique<BlockStmt>(int(at), parseStatementList());
        m_in.skipSpace();
        const qsizetype handlerAt = m_in.pos;
        bool finally = false;
        if (m_in.acceptWord(u"finally"))
            finally = true;
        else if (!m_in.acceptWord(u"except"))
            fail(QStringLiteral("'except' or 'finally' expected but %1 found").arg(m_grammar.describe(m_in.pos)), m_in.pos);
        // "on E: Exception do" is refused in the except part; plain statements there run for every
        // error.
        if (!finally && m_in.peekWord(u"on"))
            fail(QStringLiteral("'on ... do' handlers are not supported: the except part handles every error"), m_in.pos);
        StmtPtr handler = std::make_unique<BlockStmt>(int(handlerAt), parseStatementList());
        expectKeyword(u"end");
        return std::make_unique<TryStmt>(int(at), std::move(body), std::move(handler), finally);
    }

    // "Exit" and "Exit()" leave without a value. "Exit(v)" is allowed only in a function and
    // carries a target on Result plus the value; at top level m_procedure is null, so it is
    // refused there too.
    StmtPtr parseExit(qsizetype at)
    {
        if (!m_in.acceptSymbol(u"("))
            return std::make_unique<JumpStmt>(int(at), Flow::Exit);
        if (m_in.acceptSymbol(u")"))
            return std::make_unique<JumpStmt>(int(at), Flow::Exit);
        if (!m_procedure || !m_procedure->isFunction)
            fail(QStringLiteral("Exit with a value is only for functions"), at);
        ExprPtr value = m_grammar.expression().node;
        expectSymbol(u")");
        // The Result cell's type goes into the target so the value is stored with the function's
        // type.
        const Slot &result = m_procedure->cells[size_t(m_procedure->resultSlot)];
        auto target = std::make_unique<SlotTarget>(int(at), false, m_procedure->resultSlot, result.type);
        return std::make_unique<JumpStmt>(int(at), Flow::Exit, std::move(target), std::move(value));
    }

    // The target goes through makeTarget, so a constant cannot be incremented; a missing amount
    // leaves the node null.
    StmtPtr parseIncDec(qsizetype at, bool decrement)
    {
        expectSymbol(u"(");
        m_in.skipSpace();
        const qsizetype varAt = m_in.pos;
        Parsed variable = parseDesignator();
        TargetPtr target = makeTarget(std::move(variable.node), varAt);
        ExprPtr amount;
        if (m_in.acceptSymbol(u","))
            amount = m_grammar.expression().node;
        expectSymbol(u")");
        return std::make_unique<IncStmt>(int(at), std::move(target), std::move(amount), decrement);
    }

    // Turns a parsed designator into something assignable. A local SlotExpr indexes the current
    // procedure's cells; parseHead makes local slots only while m_procedure is set, so that
    // procedure is there.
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
            // The path is copied before takeBase moves the base out; the emptied MemberExpr is
            // dropped with node.
            const QString path = member->path();
            return std::make_unique<PropertyTarget>(int(at), member->takeBase(), path);
        }
        if (auto *variable = dynamic_cast<ReportVariableExpr *>(node.get()))
            return std::make_unique<ReportVariableTarget>(int(at), variable->takeName());
        // A name still unresolved here fails at once, not in resolveLater, so an assigned global
        // must be declared above the statement.
        if (auto *name = dynamic_cast<NameExpr *>(node.get()))
            fail(QStringLiteral("'%1' is not declared: declare it with 'var', or set a report variable with "
                                "Report.Variables['%1']")
                     .arg(name->name()),
                 at);
        // Assigning s[1] is refused; indexes are for reading only.
        if (dynamic_cast<IndexExpr *>(node.get()))
            fail(QStringLiteral("characters of a text cannot be assigned one by one"), at);
        fail(QStringLiteral("only variables, properties and report variables can be assigned"), at);
    }

    // --- values ----------------------------------------------------------------------------

    ExprPtr binary(int at, BinaryOp op, ExprPtr left, ExprPtr right) override
    {
        // Every binary operator of the grammar becomes a ScriptBinaryExpr of the Operator kind.
        return std::make_unique<ScriptBinaryExpr>(at, ScriptBinaryExpr::Operator, op, std::move(left), std::move(right));
    }

    ExprPtr membership(int at, ExprPtr value, ExprPtr set) override
    {
        // "x in [1, 2]" becomes a ScriptBinaryExpr of the In kind with the value as left and the
        // set as right.
        return std::make_unique<ScriptBinaryExpr>(at, ScriptBinaryExpr::In, BinaryOp::Eq, std::move(value), std::move(set));
    }

    ExprPtr systemVariable(int at, SysVar v) override { return std::make_unique<SysVarExpr>(at, v); }

    // Each dataset is listed once, in order of first use; QStringList::contains compares by exact
    // case, so "Orders" and "ORDERS" are listed apart.
    ExprPtr field(int at, const QString &dataset, const QString &field) override
    {
        if (!m_program->datasets.contains(dataset))
            m_program->datasets << dataset;
        return std::make_unique<FieldExpr>(at, dataset, field);
    }

    // nil, or a name with what follows it.
    Parsed name() override
    {
        const qsizetype at = m_in.pos;
        // nil is a null QVariant literal of depth 1.
        if (m_in.acceptWord(u"nil"))
            return Parsed{std::make_unique<LiteralExpr>(int(at), QVariant()), 1};
        return parseDesignator();
    }

    // A name with what follows it: .Property, (arguments), [index].
    Parsed parseDesignator()
    {
        // Counts one nesting level like parseStatement; a name's arguments and indexes nest inside
        // it.
        ExprGrammar::Nesting nesting(m_grammar, m_in.pos);
        m_in.skipSpace();
        // An angle reference such as <Name> is left entirely to the grammar.
        if (m_in.peekSymbol(u"<"))
            return Parsed{m_grammar.angleReference(), 1};
        const qsizetype at = m_in.pos;
        if (!m_in.peekIdentifier())
            fail(QStringLiteral("a name expected but %1 found").arg(m_grammar.describe(m_in.pos)), m_in.pos);
        const QString name = m_in.readIdentifier();
        const QString upper = name.toUpper();
        // Reached when a reserved word stands where a value should be, e.g. "x := then".
        if (isReserved(upper))
            fail(QStringLiteral("a value expected but the word '%1' found").arg(name), at);

        // The head is resolved first; parsePostfix then adds any .member, (arguments) and [index].
        Parsed head = parseHead(name, upper, at);
        return parsePostfix(std::move(head));
    }

    // The lookup order decides what hides what: qualified names, then locals, globals, the
    // script's procedures, Report.Variables, calls, literal words, named constants, system
    // variables, and last a name left for resolveLater.
    Parsed parseHead(const QString &name, const QString &upper, qsizetype at)
    {
        // DataSet."Field", Page#, Line#, TotalPages#
        if (auto qualified = m_grammar.fieldOrNumberedName(name, upper, at))
            return std::move(*qualified);

        // Variables, parameters, Result and the function's own name, constants.
        if (m_procedure) {
            int slot = m_locals.value(upper, -1);
            // In function Fact, a bare "Fact" means its Result, while "Fact(n - 1)" misses this
            // test and becomes a recursive call through procedureIndex.
            if (slot < 0 && m_procedure->isFunction && upper == m_procedure->name.toUpper() && !m_in.peekSymbol(u"("))
                slot = m_procedure->resultSlot;
            if (slot >= 0)
                return Parsed{std::make_unique<SlotExpr>(int(at), false, slot, name), 1};
        }
        // Only globals declared above are found here; later ones are bound by resolveLater.
        if (const int slot = m_program->globalIndex.value(upper, -1); slot >= 0)
            return Parsed{std::make_unique<SlotExpr>(int(at), true, slot, name), 1};

        // The script's own procedures and functions.
        if (const Procedure *p = m_program->procedureIndex.value(upper)) {
            Q_UNUSED(p);
            // A procedure is called even without parentheses; parseUserCall reads the arguments
            // when there are any.
            return parseUserCall(name, at);
        }

        // Report.Variables['Name'] (also Report.Variables.Variables['Name']).
        if (upper == u"REPORT" && peekMember(u"Variables")) {
            const qsizetype save = m_in.pos;
            skipMember();
            if (peekMember(u"Variables"))
                skipMember();
            if (m_in.acceptSymbol(u"[")) {
                Parsed key = m_grammar.expression();
                expectSymbol(u"]");
                // Report.Variables['Total'] becomes a ReportVariableExpr whose key is any value;
                // depth is the key's plus one.
                return combine(std::make_unique<ReportVariableExpr>(int(at), std::move(key.node)), key.depth + 1);
            }
            m_in.pos = save;
        }

        // By now name( is no local, global or earlier procedure.
        const bool call = m_in.peekSymbol(u"(");
        if (call)
            return parseLibraryCall(name, upper, at);

        // TRUE, FALSE, NULL and UNASSIGNED are not reserved, so a declared variable of that name
        // wins, being looked up first.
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

        // The node is owned by the tree being built; m_names keeps only a pointer for
        // resolveLater.
        auto node = std::make_unique<NameExpr>(int(at), name);
        m_names.push_back(node.get());
        return Parsed{std::move(node), 1};
    }

    // Moves past spaces but never past the dot. The name is compared case-insensitively and must
    // end there, so ".VariablesX" does not match ".Variables".
    bool peekMember(QStringView member)
    {
        m_in.skipSpace();
        if (m_in.pos >= m_in.text.size() || m_in.text[m_in.pos] != u'.')
            return false;
        qsizetype p = m_in.pos + 1;
        while (p < m_in.text.size() && m_in.text[p].isSpace())
            ++p;
        if (QStringView(m_in.text).mid(p, member.size()).compare(member, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = p + member.size();
        return end >= m_in.text.size() || !isIdentPart(m_in.text[end]);
    }

    // Assumes peekMember has just returned true: steps over the dot and reads the member's name.
    void skipMember()
    {
        m_in.skipSpace();
        ++m_in.pos; // '.'
        m_in.skipSpace();
        m_in.readIdentifier();
    }

    // nodesOf raises depth from the argument trees. Every user call is recorded in m_calls, so
    // resolveLater checks argument counts and binds calls to procedures declared above and below
    // alike.
    Parsed parseUserCall(const QString &name, qsizetype at)
    {
        std::vector<Parsed> args;
        if (m_in.peekSymbol(u"("))
            args = m_grammar.arguments();
        int depth = 1;
        auto nodes = nodesOf(args, &depth);
        auto node = std::make_unique<UserCallExpr>(int(at), name, std::move(nodes));
        m_calls.push_back(node.get());
        return combine(std::move(node), depth);
    }

    // name(arguments) that is no procedure declared so far: the library, casts, Min and Max,
    // or a procedure declared further down.
    Parsed parseLibraryCall(const QString &name, const QString &upper, qsizetype at)
    {
        // "x := Inc(i)" is refused: Inc and Dec change a variable and give no value.
        if (upper == u"INC" || upper == u"DEC")
            fail(QStringLiteral("%1 is a statement of its own, not a value").arg(name), at);
        // Library functions come before casts and later procedures, but after procedures declared
        // above, which parseHead finds first.
        if (auto library = m_grammar.libraryCall(name, upper, at))
            return std::move(*library);
        if (isAggregateName(upper))
            return parseAggregateName(name, upper, at);
        // A name that is neither a type nor an object type is taken as a procedure declared
        // further down; if none exists, resolveLater fails with "unknown function or procedure".
        const std::optional<VarType> cast = typeNamed(upper);
        if (!cast && !isObjectTypeName(upper))
            return parseUserCall(name, at); // resolved once the whole script is read

        std::vector<Parsed> args = m_grammar.arguments();
        int depth = 1;
        auto nodes = nodesOf(args, &depth);
        // Integer(x) becomes a CastExpr to Integer; an object type such as TfrxMemoView(Sender)
        // casts to Variant. Any count but one is refused.
        if (nodes.size() != 1)
            fail(QStringLiteral("the conversion %1(...) takes 1 argument, not %2").arg(name).arg(nodes.size()), at);
        return combine(std::make_unique<CastExpr>(int(at), cast.value_or(VarType::Variant), std::move(nodes[0])), depth);
    }

    // Scripts have no totals: an aggregate is refused, except that Min and Max of two values
    // are the smaller and the larger of them.
    Parsed parseAggregateName(const QString &name, const QString &upper, qsizetype at)
    {
        // Sum(x) fails with the message; Max(a, b) becomes a MinMaxExpr with the larger-of flag
        // set. Any other count of arguments fails, with the count added.
        const QString refused = QStringLiteral("totals (%1) are not available in scripts: put them in a memo").arg(upper);
        if (upper != u"MIN" && upper != u"MAX")
            fail(refused, at);
        std::vector<Parsed> args = m_grammar.arguments();
        int depth = 1;
        auto nodes = nodesOf(args, &depth);
        if (nodes.size() != 2)
            fail(refused + QStringLiteral(" (%1 of values takes 2 arguments, not %2)").arg(name).arg(nodes.size()), at);
        return combine(std::make_unique<MinMaxExpr>(int(at), upper == u"MAX", std::move(nodes[0]), std::move(nodes[1])),
                       depth);
    }

    Parsed parsePostfix(Parsed head)
    {
        for (;;) {
            m_in.skipSpace();
            // A '.' followed by another '.' is a range, as in the case label "1..5", so it ends
            // the designator instead of starting a member.
            if (m_in.pos + 1 < m_in.text.size() && m_in.text[m_in.pos] == u'.' && m_in.text[m_in.pos + 1] != u'.') {
                const qsizetype dot = m_in.pos;
                ++m_in.pos;
                m_in.skipSpace();
                if (!m_in.peekIdentifier())
                    fail(QStringLiteral("a property name expected after '.' but %1 found")
                             .arg(m_grammar.describe(m_in.pos)),
                         m_in.pos);
                const QString member = m_in.readIdentifier();
                // Members in a row fold into one MemberExpr with a dotted path and the first dot's
                // position: Memo1.Font.Size is Memo1 with path "Font.Size", and the fold adds no
                // depth.
                if (auto *m = dynamic_cast<MemberExpr *>(head.node.get())) {
                    const QString path = m->path() + u'.' + member;
                    const int pos = m->position();
                    head = Parsed{std::make_unique<MemberExpr>(pos, m->takeBase(), path), head.depth};
                } else {
                    head = combine(std::make_unique<MemberExpr>(int(dot), std::move(head.node), member), head.depth + 1);
                }
                continue;
            }
            // Only a member path can be called, e.g. Memo1.Lines.Add('x') becomes a MethodCallExpr
            // with path "Lines.Add"; a plain name with '(' was already taken by parseHead.
            if (m_in.peekSymbol(u"(")) {
                auto *m = dynamic_cast<MemberExpr *>(head.node.get());
                if (!m)
                    fail(QStringLiteral("only procedures, functions and methods can be called"), m_in.pos);
                std::vector<Parsed> args = m_grammar.arguments();
                int depth = head.depth;
                auto nodes = nodesOf(args, &depth);
                const QString path = m->path();
                const int pos = m->position();
                head = combine(std::make_unique<MethodCallExpr>(pos, m->takeBase(), path, std::move(nodes)), depth + 1);
                continue;
            }
            if (m_in.peekSymbol(u"[")) {
                const qsizetype open = m_in.pos;
                ++m_in.pos;
                Parsed index = m_grammar.expression();
                // Only one index is allowed, so "a[1, 2]" is refused at the comma.
                if (m_in.acceptSymbol(u","))
                    fail(QStringLiteral("only one index is supported"), m_in.pos);
                expectSymbol(u"]");
                // The node is one deeper than its deeper child: a head of depth 1 with an index of
                // depth 3 gives 4.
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
        // Binds names left unknown during reading. A procedure found here must take no parameters,
        // since it is given an empty list; a name that is neither stays unresolved.
        for (NameExpr *n : m_names) {
            const QString upper = n->name().toUpper();
            if (const Procedure *p = m_program->procedureIndex.value(upper)) {
                checkArguments(p, {}, n->position());
                n->resolveProcedure(p);
            }
            else if (const int slot = m_program->globalIndex.value(upper, -1); slot >= 0)
                n->resolveGlobal(slot);
        }
        // A bare name used as a statement must have become a procedure in the pass above; a later
        // global or an unknown name fails here.
        for (NameExpr *n : m_statementNames) {
            if (n->procedure())
                checkArguments(n->procedure(), {}, n->position());
            else
                fail(QStringLiteral("'%1' is not a procedure of the script").arg(n->name()), n->position());
        }
        // Every user call, early or late, must now find its procedure; the argument check comes
        // before binding.
        for (UserCallExpr *c : m_calls) {
            const Procedure *p = m_program->procedureIndex.value(c->name().toUpper());
            if (!p)
                fail(QStringLiteral("unknown function or procedure '%1'").arg(c->name()), c->position());
            checkArguments(p, c->arguments(), c->position());
            c->resolve(p);
        }
    }

    // The count must match exactly. A var parameter needs a SlotExpr (a local or global variable),
    // and a global constant is refused: P(1) for procedure P(var x) fails with "argument 1 of P
    // must be a variable".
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

    // m_grammar keeps references to m_in and to this parser, so the declaration order here is also
    // the construction order.
    Cursor m_in;
    ExprGrammar m_grammar;
    // Owns every node; the pointers in m_names, m_statementNames and m_calls point into its tree
    // and are used before run moves it out.
    std::unique_ptr<Program> m_program;
    // Number of loop bodies around the statement being read; zero makes break and continue fail.
    int m_loops = 0;
    bool m_inDeclarations = false;
    Procedure *m_procedure = nullptr;
    QHash<QString, int> m_locals; // upper-case name -> slot of m_procedure
    // Names met while reading that matched nothing, for resolveLater's first pass.
    std::vector<NameExpr *> m_names;
    // The subset of those names that stood alone as a statement, which must become procedures.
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

// Only ParseFailure is caught; other exceptions leave the function. On failure it returns null and
// fills error only when one is given.
std::shared_ptr<const Script> Script::parse(const QString &text, ScriptFault *error)
{
    ScriptParser parser(text);
    try {
        return ScriptParserAccess::make(parser.run());
    } catch (const ParseFailure &f) {
        if (error) {
            // A Program holding only the text is enough for lineColumn; where() is asked after the
            // failure and names the procedure being read then.
            Program lines;
            lines.text = text;
            const auto [line, column] = lines.lineColumn(f.position);
            *error = ScriptFault{parser.where(), line, column, f.message};
        }
        return nullptr;
    }
}

} // namespace kovra::engine
