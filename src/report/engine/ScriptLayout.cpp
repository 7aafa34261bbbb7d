// The report script in the band layout: binding events when the template is compiled, and
// the host that runs them while the layout prints (see ScriptLayout.h).
#include "ScriptLayout.h"

#include "Fonts.h"
#include "LayoutRun.h"

#include <cmath>

namespace kovra::engine::layout {

namespace {

// True for master, detail and subdetail data bands only; compileScript binds OnAfterData on a band
// just for these kinds, while objects get it in any band.
bool isDataBand(const CBand &b)
{
    return b.kind == BandKind::MasterData || b.kind == BandKind::DetailData || b.kind == BandKind::SubdetailData;
}

// Bands printed while a page starts or ends: a page break or another band from their
// events would recurse into the page flow itself.
bool isPageLevel(BandKind k)
{
    // Used twice: ShowBand refuses to show a band of these kinds, and pageLevelFrameOpen refuses
    // ShowBand and NewPage while any frame of these kinds is on the stack.
    return k == BandKind::PageHeader || k == BandKind::PageFooter || k == BandKind::ColumnHeader
        || k == BandKind::ColumnFooter || k == BandKind::Overlay || k == BandKind::PageObjects || k == BandKind::Title;
}

// Colours as scripts see them: the template's colour numbers (kNoColourNumber for none).
qlonglong colourNumber(QRgb rgb)
{
    // A plain RGB value is wrapped as a solid template colour, so font and frame colours reach
    // scripts with the same encoding as template fill colours.
    return encodeTemplateColour(TemplateColour::solid(rgb));
}

qlonglong colourNumber(const TemplateColour &c)
{
    return encodeTemplateColour(c);
}

// The reverse of colourNumber: the script value is taken as an integer and decoded; the result's
// none flag then tells apply whether a colour was chosen at all.
TemplateColour colourOf(const QVariant &v)
{
    return decodeTemplateColour(toInteger(v));
}

} // namespace

// --- Compiling ---------------------------------------------------------------------------

void compileScript(const Template &tpl, CReport &report)
{
    // Without a root object there is nothing to read the script from, and report.script is left as
    // it was.
    const TemplateObject *root = tpl.root();
    if (!root)
        return;
    auto diagnostic = [&](Severity severity, const QString &object, const QString &message) {
        report.diagnostics.push_back({severity, object, QString(), message});
    };

    const QString language = root->text(u"ScriptLanguage").trimmed();
    const QString text = root->text(u"ScriptText.Text");
    // An empty ScriptLanguage counts as PascalScript. Another language returns without binding
    // anything, and warns only when there is script text to ignore.
    if (!language.isEmpty() && language.compare(u"PascalScript", Qt::CaseInsensitive) != 0) {
        if (!text.trimmed().isEmpty())
            diagnostic(Severity::Warning, QString(),
                       QStringLiteral("scripts in %1 are not supported: the script is not run").arg(language));
        return;
    }
    ScriptFault fault;
    // A script that fails to parse gives one error diagnostic and no setup, so no event of the
    // report is bound.
    std::shared_ptr<const Script> script = Script::parse(text, &fault);
    if (!script) {
        diagnostic(Severity::Error, QString(), fault.toString() + QStringLiteral(" (the script is not run)"));
        return;
    }
    // Each dataset the script names but the report lacks is warned about once: the scan over every
    // diagnostic so far, including those pushed by this loop, drops a message that is already
    // there.
    for (const QString &ds : script->referencedDatasets()) {
        if (findDataset(report, ds))
            continue;
        const QString message = QStringLiteral("dataset \"%1\" is not provided: it is empty").arg(ds);
        bool said = false;
        for (const Diagnostic &d : report.diagnostics)
            said = said || d.message == message;
        if (!said)
            diagnostic(Severity::Warning, QString(), message);
    }

    // The setup is filled completely and handed to the report only at the end, so an early return
    // leaves report.script untouched.
    auto setup = std::make_shared<ScriptSetup>();
    setup->script = script;
    bool events = false;
    // Targets are owned through unique_ptr, so the raw pointers in byName and byItem stay valid
    // while the vector grows. byName is keyed in upper case and the first target with a given name
    // keeps it; byItem is keyed by the page, band or object address.
    auto add = [&](ScriptTarget::Kind kind, const QString &name, const QString &path, const void *item) {
        auto t = std::make_unique<ScriptTarget>();
        t->kind = kind;
        t->name = name;
        t->path = path;
        ScriptTarget *raw = t.get();
        setup->targets.push_back(std::move(t));
        if (!name.isEmpty() && !setup->byName.contains(name.toUpper()))
            setup->byName.insert(name.toUpper(), raw);
        if (item)
            setup->byItem.insert(item, raw);
        return raw;
    };
    // An event property names a procedure of the script, or nothing.
    auto bind = [&](const TemplateObject &source, QStringView event, const QString &path) -> QString {
        // The event text is trimmed; an empty one means the event is not bound and the empty
        // procedure name makes fire do nothing.
        const QString procedure = source.text(event).trimmed();
        if (procedure.isEmpty())
            return {};
        if (!script->hasProcedure(procedure)) {
            diagnostic(Severity::Warning, path,
                       QStringLiteral("%1 names \"%2\", which the script does not define: the event is ignored")
                           .arg(event.toString(), procedure));
            return {};
        }
        // Procedures with zero or one parameter are accepted; a single parameter receives the
        // Sender, which fire passes as refOf(&sender). A procedure with two parameters is warned
        // about and left unbound.
        if (script->parameterCount(procedure) > 1) {
            diagnostic(Severity::Warning, path,
                       QStringLiteral("%1 names \"%2\", which takes %3 parameters instead of the Sender: the event is "
                                      "ignored")
                           .arg(event.toString(), procedure)
                           .arg(script->parameterCount(procedure)));
            return {};
        }
        // Records that at least one event is bound, so an empty script can still be kept when
        // events name its procedures.
        events = true;
        // The name is returned as the script knows it, not as the template wrote it.
        return script->procedureName(procedure);
    };

    // The engine target is added first, so the name "Engine" resolves to it even if a page, band
    // or object has the same name.
    setup->engine = add(ScriptTarget::Engine, QStringLiteral("Engine"), QStringLiteral("Engine"), nullptr);
    // Only the root carries OnStartReport; the ScriptBridge constructor runs it once before
    // printing.
    setup->onStartReport = bind(*root, u"OnStartReport", QString());
    for (auto &page : report.pages) {
        // A page without a template source uses its name as its path.
        ScriptTarget *p = add(ScriptTarget::Page, page->name, page->source ? page->source->path() : page->name, page.get());
        p->page = page.get();
        if (page->source) {
            p->beforePrint = bind(*page->source, u"OnBeforePrint", p->path);
            p->afterPrint = bind(*page->source, u"OnAfterPrint", p->path);
        }
        for (auto &band : page->bands) {
            // PageObjects bands get no target of their own, but the loop below still gives each of
            // their objects one.
            if (band->kind != BandKind::PageObjects) {
                ScriptTarget *b = add(ScriptTarget::Band, band->name, band->path, band.get());
                b->page = page.get();
                b->band = band.get();
                if (band->source) {
                    b->beforePrint = bind(*band->source, u"OnBeforePrint", band->path);
                    b->afterPrint = bind(*band->source, u"OnAfterPrint", band->path);
                    if (isDataBand(*band))
                        b->afterData = bind(*band->source, u"OnAfterData", band->path);
                }
            }
            for (CObject &o : band->objects) {
                // An object without a source gets an empty name, so scripts cannot find it by
                // name; only byItem reaches it.
                ScriptTarget *t = add(ScriptTarget::Object, o.source ? o.source->name() : QString(), o.path, &o);
                t->page = page.get();
                t->band = band.get();
                t->object = &o;
                if (o.source) {
                    t->beforePrint = bind(*o.source, u"OnBeforePrint", o.path);
                    t->afterPrint = bind(*o.source, u"OnAfterPrint", o.path);
                    // Objects bind OnAfterData in any band kind; the bridge fires it from
                    // afterData once their text is computed.
                    t->afterData = bind(*o.source, u"OnAfterData", o.path);
                }
            }
        }
    }
    if (script->isEmpty() && !events)
        return; // nothing would ever run
    // Targets keep raw pointers to the report's pages, bands and objects, so these must stay at
    // their addresses for as long as the setup is in use.
    report.script = std::move(setup);
}

// --- Properties ----------------------------------------------------------------------------

enum class ScriptBridge::Prop {
    // Several script names share one value here (TEXT, MEMO.TEXT and LINES.TEXT are all Text;
    // COLOR and FILL.BACKCOLOR are both Color), while each name keeps its own schema row in
    // propertyNamed.
    Visible,
    Text,
    FontColor,
    FontStyle,
    FontSize,
    FontHeight,
    FontName,
    Color,
    Left,
    Top,
    Width,
    Height,
    FrameTyp,
    FrameColor,
    FrameWidth,
    HAlign,
    VAlign,
    WordWrap,
    HideZeros,
    StartNewPage,
    Name,
};

namespace {

using Prop = ScriptBridge::Prop;

// Font.Size, in points, is the script's alone: templates write Font.Height.
constexpr schema::Property kFontSize = schema::length(u"Font.Size");

// A property a script reads or sets: what the bridge changes, and the template's row for
// it (its type decides how a value is taken).
struct ScriptProperty {
    Prop prop;
    // Points at a schema row with static storage; normalized uses its type, name and enumeration
    // values.
    const schema::Property *row;
};

// Expects the name already in upper case, as getProperty and setProperty pass it. The table is
// built once on first use; an unknown name yields nullopt, which makes those callers return false.
std::optional<ScriptProperty> propertyNamed(const QString &upper)
{
    using namespace schema::prop;
    static const QHash<QString, ScriptProperty> names = {
        {QStringLiteral("VISIBLE"), {Prop::Visible, &Visible}},
        {QStringLiteral("TEXT"), {Prop::Text, &Text}},
        {QStringLiteral("MEMO.TEXT"), {Prop::Text, &Text}},
        {QStringLiteral("LINES.TEXT"), {Prop::Text, &Text}},
        {QStringLiteral("FONT.COLOR"), {Prop::FontColor, &FontColor}},
        {QStringLiteral("FONT.STYLE"), {Prop::FontStyle, &FontStyle}},
        {QStringLiteral("FONT.SIZE"), {Prop::FontSize, &kFontSize}},
        {QStringLiteral("FONT.HEIGHT"), {Prop::FontHeight, &FontHeight}},
        {QStringLiteral("FONT.NAME"), {Prop::FontName, &FontName}},
        {QStringLiteral("COLOR"), {Prop::Color, &Color}},
        {QStringLiteral("FILL.BACKCOLOR"), {Prop::Color, &FillBackColor}},
        {QStringLiteral("LEFT"), {Prop::Left, &Left}},
        {QStringLiteral("TOP"), {Prop::Top, &Top}},
        {QStringLiteral("WIDTH"), {Prop::Width, &Width}},
        {QStringLiteral("HEIGHT"), {Prop::Height, &Height}},
        {QStringLiteral("FRAME.TYP"), {Prop::FrameTyp, &FrameTyp}},
        {QStringLiteral("FRAME.COLOR"), {Prop::FrameColor, &FrameColor}},
        {QStringLiteral("FRAME.WIDTH"), {Prop::FrameWidth, &FrameWidth}},
        {QStringLiteral("HALIGN"), {Prop::HAlign, &HAlign}},
        {QStringLiteral("VALIGN"), {Prop::VAlign, &VAlign}},
        {QStringLiteral("WORDWRAP"), {Prop::WordWrap, &WordWrap}},
        {QStringLiteral("HIDEZEROS"), {Prop::HideZeros, &HideZeros}},
        {QStringLiteral("STARTNEWPAGE"), {Prop::StartNewPage, &StartNewPage}},
        {QStringLiteral("NAME"), {Prop::Name, &Name}},
    };
    auto it = names.constFind(upper);
    if (it == names.constEnd())
        return std::nullopt;
    return it.value();
}

// Objects take every property but StartNewPage; bands take only Visible, Height, StartNewPage and
// Name; pages only Name. Engine and dialog targets never reach this table because their callers
// handle them first.
bool appliesTo(Prop p, ScriptTarget::Kind kind)
{
    switch (kind) {
    case ScriptTarget::Object:
        return p != Prop::StartNewPage;
    case ScriptTarget::Band:
        return p == Prop::Visible || p == Prop::Height || p == Prop::StartNewPage || p == Prop::Name;
    case ScriptTarget::Page:
        return p == Prop::Name;
    case ScriptTarget::Engine:
    case ScriptTarget::Dialog:
        return false;
    }
    // Reached only by a kind outside the enumeration.
    return false;
}

// The value a property keeps, converted as its type needs it. Throws ValueError.
QVariant normalized(const schema::Property &row, const QVariant &v)
{
    using Type = schema::PropertyType;
    switch (row.type) {
    case Type::Bool:
        return toBool(v);
    case Type::Text:
    case Type::Font:
    case Type::Expression:
    case Type::Event:
        return toText(v);
    case Type::Colour:
    case Type::Integer:
        return toInteger(v);
    case Type::Flags:
        // Only the low four bits are kept: 0x13 becomes 3.
        return toBitSet(v) & 15;
    case Type::Enum: {
        // Scripts set enumerations by their index (haRight is 1).
        const qlonglong a = toInteger(v);
        // An index past the list raises an error naming it: with three values, 3 gives "3 is not a
        // value of <name> (<value1>, <value2>, <value3>)".
        if (a < 0 || a >= qlonglong(row.values.size())) {
            QStringList values;
            for (QStringView value : row.values)
                values.append(value.toString());
            throw ValueError(QStringLiteral("%1 is not a value of %2 (%3)")
                                 .arg(QString::number(a), row.name.toString(), values.join(QStringLiteral(", "))));
        }
        return a;
    }
    case Type::Length: {
        const double d = toDouble(v);
        // NaN, infinities and magnitudes above 1e6 are rejected: 2e6 raises "2000000 is out of
        // range" (the number as toText writes it).
        if (!std::isfinite(d) || std::abs(d) > 1e6)
            throw ValueError(QStringLiteral("%1 is out of range").arg(toText(v)));
        return d;
    }
    }
    // Types not handled above keep the value as the script gave it.
    return v;
}

} // namespace

// A script-set value wins: the record's highest layer that holds one is returned. Text skips
// records because apply writes it into rawText and currentText also sees text computed in this
// turn; every other property falls back to the live band or object.
bool ScriptBridge::read(ScriptTarget &t, Prop p, QVariant &out)
{
    for (const Record &r : m_records) {
        if (r.target == &t && r.prop == p && p != Prop::Text) {
            for (int s = 2; s >= 0; --s) {
                if (r.has[s]) {
                    out = r.layer[s];
                    return true;
                }
            }
        }
    }
    // Name comes from the target for every kind, so pages answer it too.
    if (p == Prop::Name) {
        out = t.name;
        return true;
    }
    if (t.kind == ScriptTarget::Band) {
        const CBand &b = *t.band;
        switch (p) {
        case Prop::Visible:
            out = b.visible;
            return true;
        case Prop::Height:
            out = b.height;
            return true;
        case Prop::StartNewPage:
            out = b.startNewPage;
            return true;
        default:
            return false;
        }
    }
    if (t.kind != ScriptTarget::Object)
        return false;
    CObject &o = *t.object;
    switch (p) {
    case Prop::Visible:
        out = o.visible;
        return true;
    case Prop::Text:
        out = currentText(o);
        return true;
    case Prop::FontColor:
        out = colourNumber(o.textStyle.colour);
        return true;
    case Prop::FontStyle:
        out = qlonglong(o.textStyle.fontStyle);
        return true;
    case Prop::FontSize:
        // Pixels at 96 per inch become points: 16 px gives 12 pt.
        out = o.textStyle.pixelSize * 72.0 / 96.0;
        return true;
    case Prop::FontHeight:
        // Reported as a negative pixel height: 16 px gives -16.
        out = -o.textStyle.pixelSize;
        return true;
    case Prop::FontName:
        // Taken from the template source rather than the resolved families, so a FontName set by
        // the script is seen only through its record, which the loop above returns first.
        out = o.source ? o.source->text(schema::prop::FontName.name, schema::prop::FontName.defaultText.toString())
                       : schema::prop::FontName.defaultText.toString();
        return true;
    case Prop::Color:
        out = colourNumber(o.fill);
        return true;
    case Prop::Left:
        out = o.rect.left();
        return true;
    case Prop::Top:
        out = o.rect.top();
        return true;
    case Prop::Width:
        out = o.rect.width();
        return true;
    case Prop::Height:
        out = o.rect.height();
        return true;
    case Prop::FrameTyp:
        out = qlonglong(o.frame.typ);
        return true;
    case Prop::FrameColor:
        // A fully transparent pen is reported as no colour, matching apply, which stores none as
        // alpha zero.
        out = qAlpha(o.frame.pen.colour) == 0 ? kNoColourNumber : colourNumber(o.frame.pen.colour);
        return true;
    case Prop::FrameWidth:
        out = o.frame.pen.width;
        return true;
    case Prop::HAlign:
        out = qlonglong(o.hAlign);
        return true;
    case Prop::VAlign:
        out = qlonglong(o.vAlign);
        return true;
    case Prop::WordWrap:
        out = o.wordWrap;
        return true;
    case Prop::HideZeros:
        out = o.hideZeros;
        return true;
    case Prop::StartNewPage:
    case Prop::Name:
        break;
    }
    return false;
}

// Searches from the innermost frame out; within a frame a text set in OnAfterData wins over the
// computed text, and with neither the object's raw text is returned.
QString ScriptBridge::currentText(CObject &o)
{
    for (auto f = m_frames.rbegin(); f != m_frames.rend(); ++f) {
        if (auto it = f->finalText.constFind(&o); it != f->finalText.constEnd())
            return it.value();
        if (auto it = f->computedText.constFind(&o); it != f->computedText.constEnd())
            return it.value();
    }
    return o.rawText;
}

// Changes the live band or object without recording anything; write records first, and restore and
// the destructor use it to put values back.
void ScriptBridge::apply(ScriptTarget &t, Prop p, const QVariant &v)
{
    if (t.kind == ScriptTarget::Band) {
        CBand &b = *t.band;
        if (p == Prop::Visible)
            b.visible = v.toBool();
        else if (p == Prop::Height)
            b.height = std::max(0.0, v.toDouble());
        else if (p == Prop::StartNewPage)
            b.startNewPage = v.toBool();
        return;
    }
    if (t.kind != ScriptTarget::Object)
        return;
    CObject &o = *t.object;
    bool font = false;
    switch (p) {
    case Prop::Visible:
        o.visible = v.toBool();
        break;
    case Prop::Text: {
        o.rawText = v.toString();
        // The text is parsed as a memo template when the object is an expression memo, already
        // holds expressions, or the new text contains '['. Parsed templates are cached by text,
        // and the whole cache is dropped once it passes 1000 entries.
        if ((o.kind == ObjectKind::Memo && o.expressions) || o.memo.hasExpressions() || o.rawText.contains(u'[')) {
            auto it = m_parsedTexts.constFind(o.rawText);
            if (it == m_parsedTexts.constEnd()) {
                QString error;
                const QString delimiters = o.source ? o.source->text(u"ExpressionDelimiters") : QString();
                MemoTemplate m = MemoTemplate::parse(o.rawText, delimiters, &error);
                // On a parse error the memo template is emptied before throwing, while rawText
                // already holds the new text.
                if (!error.isEmpty()) {
                    o.memo = MemoTemplate();
                    throw ValueError(error);
                }
                if (m_parsedTexts.size() > 1000)
                    m_parsedTexts.clear();
                it = m_parsedTexts.insert(o.rawText, m);
            }
            o.memo = it.value();
        }
        break;
    }
    case Prop::FontColor:
        // No colour becomes opaque black for the text.
        o.textStyle.colour = colourOf(v).none ? 0xff000000 : colourOf(v).rgb;
        font = true;
        break;
    case Prop::FontStyle:
        // Only the low four style bits are kept: 0x13 becomes 3.
        o.textStyle.fontStyle = int(v.toLongLong() & 15);
        font = true;
        break;
    case Prop::FontSize:
        // Points become pixels with a floor of one pixel: 12 pt gives 16 px, and 0.5 pt (0.67 px)
        // gives 1.
        o.textStyle.pixelSize = std::max(1.0, v.toDouble() * 96.0 / 72.0);
        font = true;
        break;
    case Prop::FontHeight: {
        TemplateFont f;
        f.height = v.toDouble();
        // The height goes through TemplateFont's own conversion to pixels, again with a floor of
        // one pixel.
        o.textStyle.pixelSize = std::max(1.0, f.pixelSize());
        font = true;
        break;
    }
    case Prop::FontName:
        o.textStyle.families = fontFamiliesFor(v.toString());
        font = true;
        break;
    case Prop::Color:
        o.fill = colourOf(v);
        break;
    case Prop::Left:
        o.rect.moveLeft(v.toDouble());
        break;
    case Prop::Top:
        o.rect.moveTop(v.toDouble());
        break;
    case Prop::Width:
        o.rect.setWidth(std::max(0.0, v.toDouble()));
        break;
    case Prop::Height:
        o.rect.setHeight(std::max(0.0, v.toDouble()));
        break;
    case Prop::FrameTyp:
        o.frame.typ = int(v.toLongLong() & 15);
        break;
    case Prop::FrameColor: {
        const TemplateColour c = colourOf(v);
        // No colour is stored as a fully transparent pen, which read turns back into
        // kNoColourNumber.
        o.frame.pen.colour = c.none ? 0x00000000 : c.rgb;
        break;
    }
    case Prop::FrameWidth:
        o.frame.pen.width = std::max(0.0, v.toDouble());
        break;
    case Prop::HAlign:
        o.hAlign = int(v.toLongLong());
        break;
    case Prop::VAlign:
        o.vAlign = int(v.toLongLong());
        break;
    case Prop::WordWrap:
        o.wordWrap = v.toBool();
        break;
    case Prop::HideZeros:
        o.hideZeros = v.toBool();
        break;
    case Prop::StartNewPage:
    case Prop::Name:
        break;
    }
    // After any font change the style is looked up again in the output's style table, and
    // afterData hands that style to the printed text.
    if (font)
        o.style = m_run.m_out.styles.textStyle(o.textStyle);
}

void ScriptBridge::write(ScriptTarget &t, Prop p, const QVariant &value)
{
    // A text set after the memo's text was computed in this turn (OnAfterData) is the text
    // it prints, without expressions.
    if (p == Prop::Text && t.kind == ScriptTarget::Object && m_scope == Scope::Print) {
        // A text set after the memo text was computed is kept only in the innermost frame that
        // computed it. No record is made, so restore never undoes it; it lasts as long as that
        // frame.
        for (auto f = m_frames.rbegin(); f != m_frames.rend(); ++f) {
            if (f->computedText.contains(t.object)) {
                f->finalText.insert(t.object, value.toString());
                return;
            }
        }
    }
    // The current scope picks the layer: writes from OnStartReport, from page events and from band
    // or object events land in different layers.
    const int layer = int(m_scope);
    Record *record = nullptr;
    // There is at most one record per target and property, because a new one is added only when
    // none is found.
    for (Record &r : m_records) {
        if (r.target == &t && r.prop == p)
            record = &r;
    }
    if (!record) {
        Record r;
        r.target = &t;
        r.prop = p;
        // The design value is captured on the first write. Text takes rawText directly, because
        // read would return text already computed in this turn.
        if (p == Prop::Text)
            r.design = t.object->rawText;
        else
            read(t, p, r.design);
        m_records.push_back(std::move(r));
        record = &m_records.back();
    }
    record->layer[layer] = value;
    record->has[layer] = true;
    // A value set in a layer clears the layers numbered above it, so reads and restores see this
    // value until a higher layer is set again.
    for (int s = layer + 1; s < 3; ++s)
        record->has[s] = false;
    ScriptTarget &target = *record->target;
    // apply may throw ValueError for a text that does not parse, after the record already holds
    // the value.
    apply(target, p, value);
}

// Takes back the changes of one scope (of one band's objects for Print): each property
// returns to what the wider scopes set, or to the template.
void ScriptBridge::restore(Scope scope, const CBand *band)
{
    // Print scope is limited to records whose target belongs to the given band; other scopes touch
    // every record. Each concerned property gets the highest remaining layer or its design value,
    // and records with no layer left are erased without advancing i.
    const int layer = int(scope);
    for (size_t i = 0; i < m_records.size();) {
        Record &r = m_records[i];
        const bool concerned = r.has[layer] && (scope != Scope::Print || r.target->band == band);
        if (concerned) {
            r.has[layer] = false;
            QVariant value = r.design;
            for (int s = 2; s >= 0; --s) {
                if (r.has[s]) {
                    value = r.layer[s];
                    break;
                }
            }
            try {
                apply(*r.target, r.prop, value);
            } catch (const ValueError &) {
                // The template's own text did not parse either; compiling reported it.
            }
        }
        // Each record holds at least one layer, written when it is created, so erasure only
        // follows a restore.
        if (!r.has[0] && !r.has[1] && !r.has[2]) {
            m_records.erase(m_records.begin() + qsizetype(i));
            continue;
        }
        ++i;
    }
}

// --- The bridge ----------------------------------------------------------------------------

ScriptBridge::ScriptBridge(Run &run, ScriptSetup &setup, const std::vector<DialogPage> &dialogs,
                           qint64 statementLimit, qint64 reportStatementLimit)
    : m_run(run), m_setup(setup), m_dialogs(dialogs),
      m_runner(setup.script, *this, statementLimit, reportStatementLimit)
{
    // Startup and OnStartReport run in the Run scope, so their changes persist until the bridge is
    // destroyed; printing then runs in the Print scope by default.
    m_scope = Scope::Run;
    ScriptFault fault;
    if (!m_runner.start(&fault)) {
        m_run.problem(Severity::Error, QString(), QString(), fault.toString());
        // Remembering whether this failure stopped the runner keeps fire from adding a second
        // message about the stop.
        m_reportedStop = m_runner.stopped();
    }
    if (!setup.onStartReport.isEmpty() && !m_runner.stopped()) {
        if (!m_runner.call(setup.onStartReport, {}, &fault))
            m_run.problem(Severity::Error, QString(), QString(), fault.toString());
    }
    m_scope = Scope::Print;
}

// Every recorded property returns to its design value, so the template objects leave the run as
// they entered it; a value that fails to apply is skipped.
ScriptBridge::~ScriptBridge()
{
    for (Record &r : m_records) {
        try {
            apply(*r.target, r.prop, r.design);
        } catch (const ValueError &) {
        }
    }
}

// Events nest, since ShowBand inside one event fires other bands' events, so the scope is saved
// and put back around each call. After the runner has stopped, a single message is reported for
// all later events.
void ScriptBridge::fire(const QString &procedure, ScriptTarget &sender, Scope scope)
{
    if (procedure.isEmpty())
        return;
    if (m_runner.stopped()) {
        if (!m_reportedStop) {
            m_reportedStop = true;
            m_run.problem(Severity::Error, sender.path, QString(),
                          QStringLiteral("the script stopped after an earlier error: its events are not run"));
        }
        return;
    }
    const Scope saved = m_scope;
    m_scope = scope;
    ScriptFault fault;
    // Once the report has stopped nothing more prints: what the call ran into after that
    // is no fault of its own.
    if (!m_runner.call(procedure, refOf(&sender), &fault) && !m_run.m_stop) {
        m_run.problem(Severity::Error, sender.path, QString(), fault.toString());
        m_reportedStop = m_runner.stopped();
    }
    m_scope = saved;
}

// Fires the page's OnBeforePrint in the Page scope.
void ScriptBridge::enterPage(CPage &page)
{
    if (ScriptTarget *t = m_setup.byItem.value(&page))
        fire(t->beforePrint, *t, Scope::Page);
}

// OnAfterPrint runs before the restore, so it still sees the page's changes; afterwards every
// change made in the Page scope is taken back.
void ScriptBridge::leavePage(CPage &page)
{
    if (ScriptTarget *t = m_setup.byItem.value(&page))
        fire(t->afterPrint, *t, Scope::Page);
    restore(Scope::Page, nullptr);
}

// Implicit frames come from beginBand for bands printed without enterBand; they end as soon as
// another band is entered or left.
void ScriptBridge::closeImplicitFrames()
{
    while (!m_frames.empty() && m_frames.back().implicit)
        endFrame();
}

// Entering the innermost band again without a data row only deepens its frame. A data row always
// opens a new frame, fires the band's OnAfterData and then its OnBeforePrint, and marks the frame
// begun so beginBand does not fire OnBeforePrint a second time.
void ScriptBridge::enterBand(CBand &band, bool dataRow)
{
    closeImplicitFrames();
    if (!m_frames.empty() && m_frames.back().band == &band && !dataRow) {
        ++m_frames.back().depth;
        return;
    }
    Frame f;
    f.band = &band;
    m_frames.push_back(std::move(f));
    if (dataRow) {
        if (ScriptTarget *t = m_setup.byItem.value(&band)) {
            fire(t->afterData, *t, Scope::Print);
            fire(t->beforePrint, *t, Scope::Print);
        }
        m_frames.back().begun = true;
    }
}

void ScriptBridge::leaveBand(CBand &band)
{
    closeImplicitFrames();
    if (m_frames.empty() || m_frames.back().band != &band)
        return;
    // Each nested enterBand of the same band must be matched by a leaveBand before the frame ends;
    // a leave for a band other than the innermost is ignored.
    if (--m_frames.back().depth > 0)
        return;
    endFrame();
}

// Only a frame whose band printed fires OnAfterPrint: each object that printed, in the order it
// printed, then the band. The object list is copied and the frame looked up again, because events
// can push frames and move the vector.
void ScriptBridge::endFrame()
{
    Frame &f = m_frames.back();
    if (f.printed) {
        const std::vector<CObject *> objects = f.printedObjects;
        for (CObject *o : objects) {
            if (ScriptTarget *t = m_setup.byItem.value(o))
                fire(t->afterPrint, *t, Scope::Print);
        }
        if (ScriptTarget *t = m_setup.byItem.value(m_frames.back().band))
            fire(t->afterPrint, *t, Scope::Print);
    }
    const CBand *band = m_frames.back().band;
    m_frames.pop_back();
    // The band's Print-layer changes are taken back only after its frame is gone and its
    // after-print events have run.
    restore(Scope::Print, band);
}

// Only the innermost frame counts; a frame deeper in the stack is not returned.
ScriptBridge::Frame *ScriptBridge::frameFor(const CBand *band)
{
    if (!m_frames.empty() && m_frames.back().band == band)
        return &m_frames.back();
    return nullptr;
}

// Counts evaluations of the band in its frame. The first one fires the band's OnBeforePrint, so
// the visibility that event sets decides whether the band prints and whether OnAfterPrint will
// follow.
bool ScriptBridge::beginBand(CBand &band)
{
    Frame *f = frameFor(&band);
    if (!f) {
        closeImplicitFrames();
        Frame implicit;
        implicit.band = &band;
        implicit.implicit = true;
        m_frames.push_back(std::move(implicit));
        f = &m_frames.back();
    }
    ++f->evaluations;
    if (!f->begun) {
        f->begun = true;
        if (ScriptTarget *t = m_setup.byItem.value(&band))
            fire(t->beforePrint, *t, Scope::Print);
        f = &m_frames.back(); // events may have shown other bands meanwhile
    }
    if (band.visible)
        f->printed = true;
    return band.visible;
}

// Object events fire only on the band's first evaluation. An object that is visible after its
// OnBeforePrint is queued for OnAfterPrint.
void ScriptBridge::beforePrint(CObject &o)
{
    if (m_frames.empty() || m_frames.back().evaluations != 1)
        return;
    if (ScriptTarget *t = m_setup.byItem.value(&o))
        fire(t->beforePrint, *t, Scope::Print);
    if (o.visible && !m_frames.empty())
        m_frames.back().printedObjects.push_back(&o);
}

// On the first evaluation the computed text is stored and the object's OnAfterData fires. The
// caller then receives any text set in that event, the object's current style and fill, and
// whether it is still visible; an invisible object gets no OnAfterPrint.
bool ScriptBridge::afterData(CObject &o, QString &text, int &style, TemplateColour &fill)
{
    if (m_frames.empty())
        return o.visible;
    if (m_frames.back().evaluations == 1) {
        m_frames.back().computedText.insert(&o, text);
        if (ScriptTarget *t = m_setup.byItem.value(&o))
            fire(t->afterData, *t, Scope::Print);
    }
    // The stack is checked again after the event before the innermost frame is used.
    if (m_frames.empty())
        return o.visible;
    Frame &f = m_frames.back();
    if (auto it = f.finalText.constFind(&o); it != f.finalText.constEnd())
        text = it.value();
    style = o.style;
    fill = o.fill;
    if (!o.visible)
        std::erase(f.printedObjects, &o);
    return o.visible;
}

// A reprint counts as page level, so ShowBand and NewPage are refused during it.
bool ScriptBridge::pageLevelFrameOpen() const
{
    if (m_run.m_inReprint)
        return true;
    for (const Frame &f : m_frames) {
        if (isPageLevel(f.band->kind))
            return true;
    }
    return false;
}

bool ScriptBridge::globalValue(const QString &name, QVariant &out) const
{
    return m_runner.globalValue(name, out);
}

void ScriptBridge::setGlobals(const QHash<QString, QVariant> &globals)
{
    for (auto it = globals.constBegin(); it != globals.constEnd(); ++it)
        m_runner.setGlobalValue(it.key(), it.value());
}

// A dialog page or control by name, made the first time the script names it.
ScriptTarget *ScriptBridge::dialogTarget(const QString &name)
{
    // Dialog targets are made on demand and cached by upper-case name. A page name gives the page
    // itself (control -1); otherwise the first page that has a control of that name wins. An
    // unknown name is not cached and gives nullptr.
    const QString upper = name.toUpper();
    if (ScriptTarget *t = m_dialogByName.value(upper))
        return t;
    for (size_t p = 0; p < m_dialogs.size(); ++p) {
        const DialogPage &page = m_dialogs[p];
        const int control = page.name.compare(name, Qt::CaseInsensitive) == 0 ? -1 : page.indexOf(name);
        if (control < 0 && page.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        auto t = std::make_unique<ScriptTarget>();
        t->kind = ScriptTarget::Dialog;
        t->name = control < 0 ? page.name : page.controls[size_t(control)].name;
        t->path = control < 0 ? page.name : page.name + u'.' + t->name;
        t->dialogPage = int(p);
        t->dialogControl = control;
        ScriptTarget *raw = t.get();
        m_dialogTargets.push_back(std::move(t));
        m_dialogByName.insert(upper, raw);
        return raw;
    }
    return nullptr;
}

// --- ScriptHost ----------------------------------------------------------------------------

QVariant ScriptBridge::fieldValue(const QString &dataset, const QString &field)
{
    return m_run.fieldValue(dataset, field);
}

bool ScriptBridge::variableValue(const QString &name, QVariant &out)
{
    return m_run.variableValue(name, out);
}

QVariant ScriptBridge::systemVariable(SysVar v)
{
    return m_run.systemVariable(v);
}

QVariant ScriptBridge::aggregateValue(const AggregateCall &)
{
    // Aggregates always yield an empty value.
    return {};
}

ScriptObjectRef ScriptBridge::findObject(const QString &name)
{
    // Report targets are searched first; dialog pages and controls only when none has the name.
    if (ScriptTarget *t = m_setup.byName.value(name.toUpper()))
        return refOf(t);
    return refOf(m_dialogs.empty() ? nullptr : dialogTarget(name));
}

ScriptTarget *ScriptBridge::targetOf(ScriptObjectRef object) const
{
    // The reference's id is the ScriptTarget pointer that refOf stored.
    return const_cast<ScriptTarget *>(static_cast<const ScriptTarget *>(object.id));
}

QString ScriptBridge::objectName(ScriptObjectRef object)
{
    const ScriptTarget *t = targetOf(object);
    return t ? t->name : QString();
}

bool ScriptBridge::getProperty(ScriptObjectRef object, const QString &property, QVariant &out)
{
    ScriptTarget *t = targetOf(object);
    if (!t)
        return false;
    const QString upper = property.toUpper();
    if (t->kind == ScriptTarget::Engine)
        return engineProperty(upper, out);
    if (t->kind == ScriptTarget::Dialog) {
        DialogPage &page = m_dialogs[size_t(t->dialogPage)];
        return dialogProperty(page, t->dialogControl < 0 ? nullptr : &page.controls[size_t(t->dialogControl)], upper, out);
    }
    const std::optional<ScriptProperty> p = propertyNamed(upper);
    if (!p || !appliesTo(p->prop, t->kind))
        return false;
    return read(*t, p->prop, out);
}

bool ScriptBridge::setProperty(ScriptObjectRef object, const QString &property, const QVariant &value)
{
    ScriptTarget *t = targetOf(object);
    if (!t)
        return false;
    const QString upper = property.toUpper();
    if (t->kind == ScriptTarget::Dialog) {
        DialogPage &page = m_dialogs[size_t(t->dialogPage)];
        return setDialogProperty(page, t->dialogControl < 0 ? nullptr : &page.controls[size_t(t->dialogControl)], upper,
                                 value);
    }
    // Engine.CurY is the only engine property a script can set. It is measured from the top margin
    // and clamped to the data area: a value far below zero lands on m_dataTop, one past the bottom
    // on m_yBottom.
    if (t->kind == ScriptTarget::Engine) {
        if (upper != u"CURY")
            return false;
        const double y = toDouble(value);
        if (!std::isfinite(y))
            throw ValueError(QStringLiteral("CurY must be a number"));
        if (!m_run.m_pageOpen)
            throw ValueError(QStringLiteral("no page is being printed"));
        const double top = m_run.m_page->topMargin * kPixelsPerMm;
        m_run.m_y = std::clamp(top + y, m_run.m_dataTop, std::max(m_run.m_dataTop, m_run.m_yBottom));
        return true;
    }
    const std::optional<ScriptProperty> p = propertyNamed(upper);
    // Name can be read but not set.
    if (!p || !appliesTo(p->prop, t->kind) || p->prop == Prop::Name)
        return false;
    write(*t, p->prop, normalized(*p->row, value));
    return true;
}

bool ScriptBridge::engineProperty(const QString &upper, QVariant &out)
{
    const Run &r = m_run;
    if (upper == u"FINALPASS")
        out = r.m_pass == r.m_passes;
    else if (upper == u"PAGENO")
        out = r.m_pageNo;
    else if (upper == u"TOTALPAGES")
        out = r.m_totalPages;
    else if (upper == u"CURLINE")
        out = r.m_line;
    else if (upper == u"CURY")
        out = r.m_pageOpen && r.m_page ? r.m_y - r.m_page->topMargin * kPixelsPerMm : 0.0;
    else if (upper == u"FREESPACE")
        out = r.m_pageOpen ? std::max(0.0, r.m_yBottom - r.m_y) : 0.0;
    // The page's printable area inside its margins, in the units of CurY.
    else if (upper == u"PAGEHEIGHT")
        out = r.m_page ? (r.m_page->paperMm.height() - r.m_page->topMargin - r.m_page->bottomMargin) * kPixelsPerMm : 0.0;
    else if (upper == u"PAGEWIDTH")
        out = r.m_page ? (r.m_page->paperMm.width() - r.m_page->leftMargin - r.m_page->rightMargin) * kPixelsPerMm : 0.0;
    else
        return false;
    return true;
}

bool ScriptBridge::engineMethod(const QString &upper, const QVariantList &arguments)
{
    Run &r = m_run;
    // The argument may be a band reference or its name as text. The checks refuse page-level
    // bands, calls outside a page or from a page-level band, a band already on the frame stack,
    // and nesting beyond 16 frames. Once the report has stopped the call still succeeds but prints
    // nothing.
    if (upper == u"SHOWBAND") {
        if (arguments.size() != 1)
            throw ValueError(QStringLiteral("ShowBand takes the band to print"));
        ScriptTarget *t = nullptr;
        ScriptObjectRef ref;
        if (isScriptObject(arguments[0], &ref))
            t = targetOf(ref);
        else if (kindOf(arguments[0]) == ValueKind::Text)
            t = m_setup.byName.value(arguments[0].toString().toUpper());
        if (!t || t->kind != ScriptTarget::Band)
            throw ValueError(QStringLiteral("'%1' is not a band").arg(t ? t->name : toText(arguments[0])));
        CBand &band = *t->band;
        if (isPageLevel(band.kind))
            throw ValueError(QStringLiteral("%1 prints with the page by itself and cannot be shown").arg(t->name));
        if (!r.m_pageOpen || pageLevelFrameOpen())
            throw ValueError(QStringLiteral("bands can be shown only from events of bands that print on the page"));
        for (const Frame &f : m_frames) {
            if (f.band == &band)
                throw ValueError(QStringLiteral("%1 is printing already: a band cannot show itself").arg(t->name));
        }
        if (m_frames.size() >= 16)
            throw ValueError(QStringLiteral("bands that show bands nest too deeply"));
        if (!r.m_stop)
            r.printFlow(band, 0, nullptr);
        return true;
    }
    if (upper == u"NEWPAGE" || upper == u"NEWCOLUMN") {
        if (!arguments.isEmpty())
            throw ValueError(QStringLiteral("%1 takes no arguments").arg(upper == u"NEWPAGE" ? u"NewPage" : u"NewColumn"));
        // A report that has stopped (cancelled, or at its page limit) ends the call: a
        // loop of new pages goes no further.
        if (r.m_stop)
            throw ValueError(QStringLiteral("the report has stopped: no page can start"));
        if (!r.m_pageOpen || pageLevelFrameOpen())
            throw ValueError(QStringLiteral("a new page can start only from events of bands that print on the page"));
        // On a page of endless height NewPage and NewColumn succeed without doing anything.
        if (r.m_page->endlessHeight)
            return true;
        if (upper == u"NEWCOLUMN") {
            r.advance();
        } else {
            // Label state is reset before the page is finished, and the next page starts only if
            // finishing did not stop the report.
            r.m_labelBand = nullptr;
            r.m_labelColumn = 0;
            r.finishPage(false);
            if (!r.m_stop)
                r.startPage(false);
        }
        return true;
    }
    return false;
}

bool ScriptBridge::callMethod(ScriptObjectRef object, const QString &method, const QVariantList &arguments,
                              QVariant &result)
{
    ScriptTarget *t = targetOf(object);
    if (!t)
        return false;
    const QString upper = method.toUpper();
    if (t->kind == ScriptTarget::Engine)
        return engineMethod(upper, arguments);
    if (t->kind == ScriptTarget::Dialog) {
        DialogPage &page = m_dialogs[size_t(t->dialogPage)];
        return callDialogMethod(page, t->dialogControl < 0 ? nullptr : &page.controls[size_t(t->dialogControl)], upper,
                                arguments, result);
    }
    if (t->kind != ScriptTarget::Object)
        return false;
    if (upper == u"MEMO.CLEAR" || upper == u"LINES.CLEAR") {
        // Clearing is writing an empty text, so it is recorded and restored like any other text
        // change.
        write(*t, Prop::Text, QString());
        return true;
    }
    if (upper == u"MEMO.ADD" || upper == u"LINES.ADD") {
        if (arguments.size() != 1)
            throw ValueError(QStringLiteral("Add takes the line to add"));
        const QString current = currentText(*t->object);
        const QString line = toText(arguments[0]);
        if (current.size() + line.size() > kScriptTextLimit)
            throw ValueError(QStringLiteral("the text would be longer than %1 characters").arg(kScriptTextLimit));
        // Lines are joined with CR LF, and the first line gets no separator: "A" then Add("B")
        // gives "A\r\nB".
        write(*t, Prop::Text, current.isEmpty() ? line : current + QStringLiteral("\r\n") + line);
        return true;
    }
    return false;
}

void ScriptBridge::setVariable(const QString &name, const QVariant &value)
{
    // Host variables are stored under the name in upper case.
    m_run.m_hostVariables.insert(name.toUpper(), value);
}

} // namespace kovra::engine::layout
