// Dialog pages: the model read from the template, the script's access to it, and the run
// that shows the pages through a host (see Dialogs.h).
#include "Dialogs.h"

#include "CommaText.h"
#include "ReportDataSet.h"

#include <QSet>

#include <cmath>

namespace kovra::engine {

namespace {

// A window's frame around its client area, as the templates' authors' windows have it
// (the corpus's pages store both: 226 x 187 outside, 210 x 149 inside).
constexpr double kFrameWidth = 16;
constexpr double kFrameHeight = 38;

// Compares exactly, including letter case. Both button classes share one kind, as do both list box
// classes; any unlisted class is Other and gets only the common properties.
DialogControlKind controlKindOf(QStringView className)
{
    struct Row {
        QStringView name;
        DialogControlKind kind;
    };
    static constexpr Row rows[] = {
        {u"TfrxButtonControl", DialogControlKind::Button},
        {u"TfrxBitBtnControl", DialogControlKind::Button},
        {u"TfrxLabelControl", DialogControlKind::Label},
        {u"TfrxEditControl", DialogControlKind::Edit},
        {u"TfrxMemoControl", DialogControlKind::Memo},
        {u"TfrxCheckBoxControl", DialogControlKind::CheckBox},
        {u"TfrxRadioButtonControl", DialogControlKind::RadioButton},
        {u"TfrxListBoxControl", DialogControlKind::ListBox},
        {u"TfrxCheckListBoxControl", DialogControlKind::ListBox},
        {u"TfrxComboBoxControl", DialogControlKind::ComboBox},
        {u"TfrxDBLookupComboBox", DialogControlKind::LookupComboBox},
        {u"TfrxDateEditControl", DialogControlKind::DateEdit},
        {u"TfrxTimeEditControl", DialogControlKind::TimeEdit},
        {u"TfrxGroupBoxControl", DialogControlKind::GroupBox},
        {u"TfrxPanelControl", DialogControlKind::Panel},
    };
    for (const Row &r : rows) {
        if (r.name == className)
            return r.kind;
    }
    return DialogControlKind::Other;
}

// ModalResult and a bitmap button's Kind: a number or a name.
int modalResultOf(const QString &text)
{
    static const QHash<QString, int> names = {
        {QStringLiteral("MRNONE"), 0},  {QStringLiteral("MROK"), 1},       {QStringLiteral("MRCANCEL"), 2},
        {QStringLiteral("MRABORT"), 3}, {QStringLiteral("MRRETRY"), 4},    {QStringLiteral("MRIGNORE"), 5},
        {QStringLiteral("MRYES"), 6},   {QStringLiteral("MRNO"), 7},       {QStringLiteral("MRALL"), 8},
        {QStringLiteral("MRNOTOALL"), 9}, {QStringLiteral("MRYESTOALL"), 10}, {QStringLiteral("MRCLOSE"), 11},
        {QStringLiteral("BKOK"), 1},    {QStringLiteral("BKCANCEL"), 2},   {QStringLiteral("BKABORT"), 3},
        {QStringLiteral("BKRETRY"), 4}, {QStringLiteral("BKIGNORE"), 5},   {QStringLiteral("BKYES"), 6},
        {QStringLiteral("BKNO"), 7},    {QStringLiteral("BKALL"), 8},      {QStringLiteral("BKCLOSE"), 11},
    };
    // A number is taken as it stands. Otherwise the name is looked up in upper case: "mrCancel"
    // gives 2 and "bkClose" gives 11, and an unknown or empty name gives 0.
    const QString t = text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok)
        return n;
    return names.value(t.toUpper(), 0);
}

// Lines of a text list (Items.Text, Lines.Text): a final line break adds no empty item.
QStringList linesOf(const QString &text)
{
    // "a\r\nb\r\n" gives ("a", "b"), and lone CRs break lines too. Only one final break is
    // dropped, so "a\n\n" gives ("a", "").
    if (text.isEmpty())
        return {};
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    if (t.endsWith(u'\n'))
        t.chop(1);
    return t.split(u'\n');
}

QString textOfLines(const QStringList &lines)
{
    // The inverse of linesOf: CRLF after every line, the last one included, so ("a", "b") gives
    // "a\r\nb\r\n" and reads back unchanged. No lines give an empty string.
    return lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// A missing or unparsable property gives an invalid QDateTime, which callers test with isValid.
QDateTime dateTimeNumber(const TemplateObject &o, QStringView name)
{
    bool ok = false;
    const QString *t = o.find(name);
    if (!t)
        return {};
    const double n = parseTemplateNumber(*t, &ok);
    return ok ? fromDateTimeNumber(n) : QDateTime();
}

// Event properties are named On plus an upper-case letter and have a non-blank value, so "OnClick"
// counts and "Online" does not. Keys are upper-cased for the lookups in fire() and click().
QHash<QString, QString> eventsOf(const TemplateObject &o)
{
    QHash<QString, QString> events;
    for (const TemplateProperty &p : o.properties()) {
        if (p.name.size() > 2 && p.name.startsWith(u"On") && p.name[2].isUpper() && !p.text.trimmed().isEmpty())
            events.insert(p.name.toUpper(), p.text.trimmed());
    }
    return events;
}

// Walks the control tree depth first and appends each control to the page's flat list before its
// children. A parent's index is therefore always lower than its children's, and `parent` holds it
// (-1 for the page). Children inherit the font their parent ended up with.
void readControls(const TemplateObject &parent, int parentIndex, const TemplateFont &parentFont, DialogPage &page)
{
    for (const auto &child : parent.children()) {
        const TemplateObject &o = *child;
        DialogControl c;
        c.className = o.className();
        c.kind = controlKindOf(c.className);
        c.name = o.name();
        c.parent = parentIndex;
        c.geometry = QRectF(o.number(u"Left", 0), o.number(u"Top", 0), o.number(u"Width", 0), o.number(u"Height", 0));
        c.visible = o.boolean(u"Visible", true);
        c.enabled = o.boolean(u"Enabled", true);
        c.caption = o.text(u"Caption");
        c.hint = o.text(u"Hint");
        // As memos do: a control takes its page's (or group's) font unless ParentFont is False.
        c.font = o.boolean(u"ParentFont", true) ? parentFont : o.font(parentFont);
        c.colour = o.colour(u"Color", TemplateColour::transparent());
        c.events = eventsOf(o);
        c.readOnly = o.boolean(u"ReadOnly", false);
        // A negative MaxLength becomes 0.
        c.maxLength = std::max(0, o.integer(u"MaxLength", 0));
        const QString password = o.text(u"PasswordChar");
        // PasswordChar is either a character or # followed by a character code, and "#0" means
        // none. "#42" gives the character with code 42, "*" gives '*', and a lone "#" gives '#'
        // itself.
        if (!password.isEmpty() && password != u"#0")
            c.passwordChar = password.startsWith(u'#') && password.size() > 1 ? QChar(password.mid(1).toInt())
                                                                                : password.front();
        switch (c.kind) {
        case DialogControlKind::Label: {
            c.autoSize = o.boolean(u"AutoSize", true);
            c.wordWrap = o.boolean(u"WordWrap", false);
            const QString a = o.text(u"Alignment");
            // 1 and 2 for the two listed values; any other text, missing included, gives 0.
            c.alignment = a == u"taRightJustify" ? 1 : a == u"taCenter" ? 2 : 0;
            break;
        }
        case DialogControlKind::Edit:
            c.text = o.text(u"Text");
            break;
        case DialogControlKind::Memo:
            c.wordWrap = o.boolean(u"WordWrap", true);
            c.text = o.has(u"Lines.Text") ? o.text(u"Lines.Text") : o.text(u"Text");
            break;
        case DialogControlKind::Button:
            // ModalResult wins when it is present, otherwise Kind decides. A button with neither
            // reads an empty text, which gives 0.
            c.modalResult = o.has(u"ModalResult") ? modalResultOf(o.text(u"ModalResult")) : modalResultOf(o.text(u"Kind"));
            c.isDefault = o.boolean(u"Default", false);
            c.isCancel = o.boolean(u"Cancel", false);
            break;
        case DialogControlKind::CheckBox:
        case DialogControlKind::RadioButton:
            // Either a true Checked or a cbChecked State checks the box.
            c.checked = o.boolean(u"Checked", false) || o.text(u"State") == u"cbChecked";
            break;
        case DialogControlKind::ListBox:
        case DialogControlKind::ComboBox:
            c.items = linesOf(o.text(u"Items.Text"));
            c.itemIndex = o.integer(u"ItemIndex", -1);
            // An ItemIndex past the last item becomes -1, so a later `items[itemIndex]` stays in
            // range.
            if (c.itemIndex >= c.items.size())
                c.itemIndex = -1;
            // Only a combo box whose Style is not csDropDownList takes free text; list boxes never
            // do.
            c.editable = c.kind == DialogControlKind::ComboBox && o.text(u"Style") != u"csDropDownList";
            c.text = o.text(u"Text");
            // A selected item supplies the text unless the box is editable and already has text of
            // its own.
            if (c.itemIndex >= 0 && (!c.editable || c.text.isEmpty()))
                c.text = c.items[c.itemIndex];
            break;
        case DialogControlKind::LookupComboBox:
            c.editable = false;
            c.dataSetName = o.has(u"DataSetName") ? o.text(u"DataSetName") : o.text(u"DataSet");
            c.keyField = o.text(u"KeyField");
            c.listField = o.text(u"ListField");
            break;
        case DialogControlKind::DateEdit: {
            // Time left out: the time of day is Date's fraction.
            const QDateTime date = dateTimeNumber(o, u"Date");
            const QDateTime time = o.has(u"Time") ? dateTimeNumber(o, u"Time") : date;
            // An invalid Date leaves a null date part, and a missing time is midnight. A Date with
            // a .5 fraction and no Time keeps noon.
            c.dateTime = makeDateTime(date.isValid() ? date.date() : QDate(), time.isValid() ? time.time() : QTime(0, 0));
            break;
        }
        case DialogControlKind::TimeEdit: {
            const QDateTime time = dateTimeNumber(o, o.has(u"Time") ? u"Time" : u"DateTime");
            // A time edit carries only a time, with its date pinned to 1899-12-30, the same base
            // that the TIME property and the Time system variable use.
            c.dateTime = makeDateTime(QDate(1899, 12, 30), time.isValid() ? time.time() : QTime(0, 0));
            break;
        }
        case DialogControlKind::GroupBox:
        case DialogControlKind::Panel:
        case DialogControlKind::Other:
            break;
        }
        page.controls.push_back(std::move(c));
        // The index is taken after the push, so the children read next get this control as parent.
        // Their font comes from the stored control because `c` has been moved.
        const int index = int(page.controls.size()) - 1;
        if (!o.children().empty())
            readControls(o, index, page.controls.back().font, page);
    }
}

int checkedIndex(const QVariant &v, const DialogControl &c)
{
    // -1 (no item) through the last index are allowed. Anything else throws ValueError naming the
    // list's size, and the caller lets the error through.
    const qlonglong i = toInteger(v);
    if (i < -1 || i >= c.items.size())
        throw ValueError(QStringLiteral("%1 is not an item of %2 (it has %3)").arg(i).arg(c.name).arg(c.items.size()));
    return int(i);
}

bool sameKey(const QVariant &a, const QVariant &b)
{
    // Keys match only when compareValues finds them equal and neither is null, so a null key value
    // never selects an item. Values that compareValues cannot compare count as different instead
    // of throwing.
    try {
        return compareValues(a, b) == 0 && kindOf(a) != ValueKind::Null && kindOf(b) != ValueKind::Null;
    } catch (const ValueError &) {
        return false;
    }
}

void selectItem(DialogControl &c, int index)
{
    // Index -1 clears the text only of a non-editable box, so an editable combo keeps what was
    // typed. A lookup box also takes the key at the index, or null when the index is past its
    // keys.
    c.itemIndex = index;
    if (index >= 0)
        c.text = c.items[index];
    else if (!c.editable)
        c.text.clear();
    if (c.kind == DialogControlKind::LookupComboBox)
        c.keyValue = index >= 0 && index < c.keys.size() ? c.keys[index] : QVariant();
}

void itemsChanged(DialogControl &c)
{
    // A lookup box's keys are kept the same length as its items: items added without keys use
    // their own text as key, and extra keys are dropped. The selection is then recomputed from
    // keyValue.
    if (c.kind == DialogControlKind::LookupComboBox) {
        while (c.keys.size() < c.items.size())
            c.keys.append(c.items[c.keys.size()]);
        c.keys = c.keys.mid(0, c.items.size());
        // A key set before the items came selects its item now.
        int index = -1;
        for (int i = 0; i < c.keys.size() && index < 0; ++i) {
            if (sameKey(c.keys[i], c.keyValue))
                index = i;
        }
        c.itemIndex = index;
        c.text = index >= 0 ? c.items[index] : QString();
        return;
    }
    // Other lists lose only a selection that now points past the end.
    if (c.itemIndex >= c.items.size())
        selectItem(c, -1);
}

bool isList(const DialogControl &c)
{
    return c.kind == DialogControlKind::ListBox || c.kind == DialogControlKind::ComboBox
        || c.kind == DialogControlKind::LookupComboBox;
}

QVariantList itemValues(const QStringList &items)
{
    QVariantList list;
    for (const QString &s : items)
        list.append(s);
    return list;
}

} // namespace

int DialogPage::indexOf(const QString &controlName) const
{
    // Compares names case-insensitively; the first match wins when names repeat, and -1 means
    // none.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].name.compare(controlName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool DialogPage::hasOkButton() const
{
    // Used by click(): on a page with no OK button, a plain button without an OnClick handler
    // closes the page with OK.
    for (const DialogControl &c : controls) {
        if (c.kind == DialogControlKind::Button && c.modalResult == kModalOk)
            return true;
    }
    return false;
}

std::vector<DialogPage> readDialogPages(const Template &tpl)
{
    std::vector<DialogPage> pages;
    const TemplateObject *root = tpl.root();
    if (!root)
        return pages;
    // Each visible root child whose schema class is a dialog page becomes a page, in template
    // order; invisible dialog pages are skipped entirely.
    for (const auto &child : root->children()) {
        const schema::ClassInfo *cls = schema::findClass(child->className());
        if (!cls || cls->kind != schema::ClassKind::DialogPage)
            continue;
        const TemplateObject &o = *child;
        if (!o.boolean(u"Visible", true))
            continue;
        DialogPage p;
        p.name = o.name();
        p.caption = o.text(u"Caption");
        p.left = o.number(u"Left", 0);
        p.top = o.number(u"Top", 0);
        // The outer and client sizes are derived from each other through the frame. With only
        // ClientWidth 210, Width becomes 226; with only Width 226, ClientWidth becomes 210. With
        // neither, the client area is 300 by 200 and the outer size 316 by 238.
        const bool hasWidth = o.has(u"Width"), hasHeight = o.has(u"Height");
        const bool hasClientWidth = o.has(u"ClientWidth"), hasClientHeight = o.has(u"ClientHeight");
        p.width = o.number(u"Width", 0);
        p.height = o.number(u"Height", 0);
        p.clientWidth = hasClientWidth ? o.number(u"ClientWidth", 0) : std::max(0.0, p.width - kFrameWidth);
        p.clientHeight = hasClientHeight ? o.number(u"ClientHeight", 0) : std::max(0.0, p.height - kFrameHeight);
        if (!hasWidth)
            p.width = p.clientWidth + kFrameWidth;
        if (!hasHeight)
            p.height = p.clientHeight + kFrameHeight;
        if (!hasWidth && !hasClientWidth) {
            p.clientWidth = 300;
            p.width = p.clientWidth + kFrameWidth;
        }
        if (!hasHeight && !hasClientHeight) {
            p.clientHeight = 200;
            p.height = p.clientHeight + kFrameHeight;
        }
        // Unlisted or missing values keep DialogPage's default position.
        const QString position = o.text(u"Position");
        if (position == u"poDesigned")
            p.position = DialogPage::Position::Designed;
        else if (position == u"poMainFormCenter" || position == u"poOwnerFormCenter")
            p.position = DialogPage::Position::OwnerCenter;
        else if (position.startsWith(u"poDefault"))
            p.position = DialogPage::Position::Default;
        const QString border = o.text(u"BorderStyle");
        p.sizeable = border == u"bsSizeable" || border == u"bsSizeToolWin";
        p.font = o.font();
        p.colour = o.colour(u"Color", TemplateColour::transparent());
        p.events = eventsOf(o);
        // Top-level controls get parent -1 and the page's font.
        readControls(o, -1, p.font, p);
        pages.push_back(std::move(p));
    }
    return pages;
}

// --- Script access ---------------------------------------------------------------------------

bool dialogProperty(const DialogPage &page, const DialogControl *c, const QString &upper, QVariant &out)
{
    // With no control, the page's own properties are read. Names arrive upper-cased, so the
    // comparisons are exact. An unknown name returns false and leaves `out` untouched.
    if (!c) {
        if (upper == u"NAME")
            out = page.name;
        else if (upper == u"CAPTION")
            out = page.caption;
        else if (upper == u"MODALRESULT")
            out = page.modalResult;
        else if (upper == u"LEFT")
            out = page.left;
        else if (upper == u"TOP")
            out = page.top;
        else if (upper == u"WIDTH")
            out = page.width;
        else if (upper == u"HEIGHT")
            out = page.height;
        else if (upper == u"CLIENTWIDTH")
            out = page.clientWidth;
        else if (upper == u"CLIENTHEIGHT")
            out = page.clientHeight;
        else if (upper == u"COLOR")
            out = encodeTemplateColour(page.colour);
        else
            return false;
        return true;
    }
    using K = DialogControlKind;
    const K k = c->kind;
    // Each property is answered only for the kinds that have it; a name used outside its kinds
    // falls through to false, as CHECKED does on an edit. TEXT reads the caption of captioned
    // kinds, matching setDialogProperty.
    if (upper == u"NAME")
        out = c->name;
    else if (upper == u"CAPTION" && k != K::Edit && k != K::Memo && !isList(*c))
        out = c->caption;
    else if (upper == u"TEXT")
        out = (k == K::Label || k == K::Button || k == K::CheckBox || k == K::RadioButton || k == K::GroupBox
               || k == K::Panel)
            ? c->caption
            : c->text;
    else if (upper == u"HINT")
        out = c->hint;
    else if (upper == u"VISIBLE")
        out = c->visible;
    else if (upper == u"ENABLED")
        out = c->enabled;
    else if (upper == u"LEFT")
        out = c->geometry.left();
    else if (upper == u"TOP")
        out = c->geometry.top();
    else if (upper == u"WIDTH")
        out = c->geometry.width();
    else if (upper == u"HEIGHT")
        out = c->geometry.height();
    else if (upper == u"COLOR")
        out = encodeTemplateColour(c->colour);
    else if (upper == u"FONT.COLOR")
        out = encodeTemplateColour(c->font.colour);
    else if (upper == u"FONT.STYLE")
        out = qlonglong(c->font.style);
    else if (upper == u"FONT.NAME")
        out = c->font.name;
    else if (upper == u"FONT.SIZE")
        out = c->font.pixelSize() * 72.0 / 96.0;
    else if (upper == u"FONT.HEIGHT")
        out = -c->font.pixelSize();
    else if (upper == u"READONLY" && (k == K::Edit || k == K::Memo))
        out = c->readOnly;
    else if (upper == u"CHECKED" && (k == K::CheckBox || k == K::RadioButton))
        out = c->checked;
    else if (upper == u"MODALRESULT" && k == K::Button)
        out = c->modalResult;
    else if ((upper == u"DATE" || upper == u"DATETIME") && k == K::DateEdit)
        out = upper == u"DATE" ? makeDateTime(c->dateTime.date()) : c->dateTime;
    else if (upper == u"TIME" && (k == K::DateEdit || k == K::TimeEdit))
        out = makeDateTime(QDate(1899, 12, 30), c->dateTime.time());
    else if (upper == u"KEYVALUE" && k == K::LookupComboBox)
        out = c->keyValue;
    else if (upper == u"ITEMINDEX" && isList(*c))
        out = c->itemIndex;
    else if ((upper == u"ITEMS" || upper == u"ITEMS.STRINGS") && isList(*c))
        out = itemValues(c->items);
    else if (upper == u"ITEMS.TEXT" && isList(*c))
        out = textOfLines(c->items);
    else if (upper == u"ITEMS.COMMATEXT" && isList(*c))
        out = WriteCommaText(c->items);
    else if (upper == u"ITEMS.COUNT" && isList(*c))
        out = c->items.size();
    else if ((upper == u"LINES" || upper == u"LINES.STRINGS") && k == K::Memo)
        out = itemValues(linesOf(c->text));
    else if (upper == u"LINES.TEXT" && k == K::Memo)
        out = c->text;
    else if (upper == u"LINES.COUNT" && k == K::Memo)
        out = linesOf(c->text).size();
    else
        return false;
    return true;
}

bool setDialogProperty(DialogPage &page, DialogControl *c, const QString &upper, const QVariant &v)
{
    // Setting a page's outer size recomputes its client size through the frame, and the reverse:
    // WIDTH 400 gives CLIENTWIDTH 384. A page's LEFT, TOP and NAME cannot be set here, and they
    // return false.
    if (!c) {
        if (upper == u"CAPTION")
            page.caption = toText(v);
        else if (upper == u"MODALRESULT")
            page.modalResult = int(toInteger(v));
        else if (upper == u"COLOR")
            page.colour = decodeTemplateColour(toInteger(v));
        else if (upper == u"WIDTH")
            page.width = toDouble(v), page.clientWidth = std::max(0.0, page.width - kFrameWidth);
        else if (upper == u"HEIGHT")
            page.height = toDouble(v), page.clientHeight = std::max(0.0, page.height - kFrameHeight);
        else if (upper == u"CLIENTWIDTH")
            page.clientWidth = toDouble(v), page.width = page.clientWidth + kFrameWidth;
        else if (upper == u"CLIENTHEIGHT")
            page.clientHeight = toDouble(v), page.height = page.clientHeight + kFrameHeight;
        else
            return false;
        return true;
    }
    using K = DialogControlKind;
    const K k = c->kind;
    // Geometry and font sizes must be finite and at most 1e5 in magnitude, or ValueError is
    // thrown. Negative widths and heights are then clamped to 0.
    auto length = [&v] {
        const double d = toDouble(v);
        if (!std::isfinite(d) || std::abs(d) > 1e5)
            throw ValueError(QStringLiteral("%1 is out of range").arg(toText(v)));
        return d;
    };
    // TEXT and CAPTION set the caption of a captioned kind. CAPTION on any other kind, and
    // LINES.TEXT on a non-memo, are refused.
    if (upper == u"TEXT" || upper == u"CAPTION" || upper == u"LINES.TEXT") {
        const bool captioned = k == K::Label || k == K::Button || k == K::CheckBox || k == K::RadioButton
            || k == K::GroupBox || k == K::Panel;
        if (captioned && upper != u"LINES.TEXT") {
            c->caption = toText(v);
        } else if (upper == u"CAPTION") {
            return false;
        } else if (upper == u"LINES.TEXT" && k != K::Memo) {
            return false;
        } else if (isList(*c)) {
            // A list's text picks the matching item. An editable combo keeps the text even when
            // nothing matches (index -1); a fixed list selects the match, or clears its text when
            // nothing matches.
            const QString t = toText(v);
            const int index = c->items.indexOf(t);
            if (c->editable) {
                c->text = t;
                c->itemIndex = index;
            } else {
                selectItem(*c, index);
            }
        } else {
            c->text = toText(v);
        }
    } else if (upper == u"HINT") {
        c->hint = toText(v);
    } else if (upper == u"VISIBLE") {
        c->visible = toBool(v);
    } else if (upper == u"ENABLED") {
        c->enabled = toBool(v);
    } else if (upper == u"LEFT") {
        c->geometry.moveLeft(length());
    } else if (upper == u"TOP") {
        c->geometry.moveTop(length());
    } else if (upper == u"WIDTH") {
        c->geometry.setWidth(std::max(0.0, length()));
    } else if (upper == u"HEIGHT") {
        c->geometry.setHeight(std::max(0.0, length()));
    } else if (upper == u"COLOR") {
        c->colour = decodeTemplateColour(toInteger(v));
    } else if (upper == u"FONT.COLOR") {
        c->font.colour = decodeTemplateColour(toInteger(v));
    } else if (upper == u"FONT.STYLE") {
        // Only the low four style bits are kept.
        c->font.style = int(toBitSet(v) & 15);
    } else if (upper == u"FONT.NAME") {
        c->font.name = toText(v);
    } else if (upper == u"FONT.SIZE") {
        // Stores a negative pixel height and ignores the sign of the given size: 12 points gives
        // -16.
        c->font.height = -std::abs(length()) * 96.0 / 72.0;
    } else if (upper == u"FONT.HEIGHT") {
        c->font.height = length();
    } else if (upper == u"READONLY" && (k == K::Edit || k == K::Memo)) {
        c->readOnly = toBool(v);
    } else if (upper == u"CHECKED" && (k == K::CheckBox || k == K::RadioButton)) {
        c->checked = toBool(v);
    } else if (upper == u"MODALRESULT" && k == K::Button) {
        c->modalResult = int(toInteger(v));
    } else if ((upper == u"DATE" || upper == u"DATETIME") && k == K::DateEdit) {
        const QDateTime d = toDateTime(v);
        // DATE replaces the date and keeps the time; DATETIME replaces both.
        c->dateTime = upper == u"DATE" ? makeDateTime(d.date(), c->dateTime.time()) : d;
    } else if (upper == u"TIME" && (k == K::DateEdit || k == K::TimeEdit)) {
        c->dateTime = makeDateTime(c->dateTime.date(), toDateTime(v).time());
    } else if (upper == u"KEYVALUE" && k == K::LookupComboBox) {
        // The key is stored even when no item matches, so itemsChanged can select it once the
        // items arrive. No match clears the selection and the text.
        c->keyValue = v;
        int index = -1;
        for (int i = 0; i < c->keys.size() && index < 0; ++i) {
            if (sameKey(c->keys[i], v))
                index = i;
        }
        c->itemIndex = index;
        c->text = index >= 0 ? c->items[index] : QString();
    } else if (upper == u"ITEMINDEX" && isList(*c)) {
        selectItem(*c, checkedIndex(v, *c));
    } else if (upper == u"ITEMS.TEXT" && isList(*c)) {
        // An index still in range survives new items, and a lookup box re-derives its keys and
        // selection.
        c->items = linesOf(toText(v));
        itemsChanged(*c);
    } else if (upper == u"ITEMS.COMMATEXT" && isList(*c)) {
        c->items = ReadCommaText(toText(v));
        itemsChanged(*c);
    } else {
        return false;
    }
    return true;
}

bool callDialogMethod(DialogPage &page, DialogControl *c, const QString &upper, const QVariantList &args,
                      QVariant &result)
{
    // Argument-count and range errors throw ValueError; unknown methods return false.
    auto arity = [&](int n, const char *what) {
        if (args.size() != n)
            throw ValueError(QString::fromLatin1(what));
    };
    if (!c) {
        if (upper == u"CLOSE" || upper == u"HIDE") {
            arity(0, "Close takes no arguments");
            // A result the script chose earlier survives Close; only an unset result becomes
            // Cancel.
            if (page.modalResult == kModalNone)
                page.modalResult = kModalCancel;
            return true;
        }
        return false;
    }
    // These are accepted for every control and have no effect.
    if (upper == u"SETFOCUS" || upper == u"REPAINT" || upper == u"REFRESH")
        return true;
    if (c->kind == DialogControlKind::Memo && (upper == u"LINES.ADD" || upper == u"LINES.CLEAR" || upper == u"CLEAR")) {
        // Appends through linesOf and joins with CRLF, with no final break, and returns the new
        // line's index. Text "a" plus "b" gives "a\r\nb" and the result 1.
        if (upper == u"LINES.ADD") {
            arity(1, "Lines.Add takes the line to add");
            QStringList lines = linesOf(c->text);
            lines.append(toText(args[0]));
            c->text = lines.join(QStringLiteral("\r\n"));
            result = lines.size() - 1;
        } else {
            c->text.clear();
        }
        return true;
    }
    if (c->kind == DialogControlKind::Edit && upper == u"CLEAR") {
        c->text.clear();
        return true;
    }
    if (!isList(*c))
        return false;
    if (upper == u"ITEMS.ADD") {
        arity(1, "Items.Add takes the item to add");
        // Each list is capped at 100000 items.
        if (c->items.size() >= 100000)
            throw ValueError(QStringLiteral("the list holds too many items"));
        c->items.append(toText(args[0]));
        // A lookup box keys an added item by the argument itself, which keeps keys aligned with
        // items; itemsChanged then reselects by keyValue.
        if (c->kind == DialogControlKind::LookupComboBox)
            c->keys.append(args[0]);
        result = c->items.size() - 1;
        itemsChanged(*c);
    } else if (upper == u"ITEMS.CLEAR" || upper == u"CLEAR") {
        arity(0, "Clear takes no arguments");
        c->items.clear();
        c->keys.clear();
        selectItem(*c, -1);
        // selectItem(-1) keeps an editable combo's text, so that text is cleared here.
        if (c->editable)
            c->text.clear();
    } else if (upper == u"ITEMS.DELETE") {
        arity(1, "Items.Delete takes the index of the item");
        // An index of -1 is accepted and deletes nothing. Deleting the selected item clears the
        // selection; a selection after the deleted item moves down by one so it stays on the same
        // item.
        const int i = checkedIndex(args[0], *c);
        if (i >= 0) {
            c->items.removeAt(i);
            if (i < c->keys.size())
                c->keys.removeAt(i);
            if (c->itemIndex == i)
                selectItem(*c, -1);
            else if (c->itemIndex > i)
                --c->itemIndex;
        }
    } else if (upper == u"ITEMS.INDEXOF") {
        arity(1, "Items.IndexOf takes the item to find");
        result = c->items.indexOf(toText(args[0]));
    } else {
        return false;
    }
    return true;
}

// --- The run -------------------------------------------------------------------------------

namespace {

// What a script reference points at: a page, a control given by page and control indexes, or a
// dataset. ScriptObjectRef carries a pointer to one of these, and Impl::targets owns them.
struct Target {
    enum Kind { Page, Control, Dataset } kind = Control;
    int page = -1;
    int control = -1;
    QString name;
    QString path;
    ReportDataSet *dataset = nullptr; // null: a dataset the template names that is not provided
};

} // namespace

// The script host of a dialog run. It owns the pages, resolves names to Targets, reads dataset
// fields and variables, and counts every change the script makes in `revision`.
struct DialogRun::Impl final : public ScriptHost {
    std::vector<DialogPage> pages;
    QList<ReportDataSet *> datasets;
    QHash<QString, QString> datasetAliases; // upper-case component name -> dataset name
    QHash<QString, QVariant> hostVariables;  // upper-case
    QHash<QString, QVariant> setVariables;   // upper-case
    QDateTime now;
    std::shared_ptr<const Script> script;
    std::unique_ptr<ScriptRunner> runner;
    std::vector<std::unique_ptr<Target>> targets;
    QHash<QString, Target *> byName; // upper-case
    std::vector<Diagnostic> diagnostics;
    // Warnings already given, keyed by place and message.
    QSet<QString> warned;
    quint64 revision = 0;
    std::shared_ptr<DialogAnswers> answers;

    void warn(Severity severity, const QString &where, const QString &message)
    {
        // Each place-and-message pair is reported only once per run.
        if (warned.contains(where + QChar(1) + message))
            return;
        warned.insert(where + QChar(1) + message);
        diagnostics.push_back({severity, where, QString(), message});
    }

    ReportDataSet *findDataset(const QString &name) const
    {
        // Matches the name itself or, when the Datasets list maps it as a component, the dataset
        // name it maps to, both case-insensitively. Disabled datasets are returned too, and
        // callers check enabled().
        const QString alias = datasetAliases.value(name.toUpper(), name);
        for (ReportDataSet *ds : datasets) {
            if (ds && (ds->name().compare(name, Qt::CaseInsensitive) == 0 || ds->name().compare(alias, Qt::CaseInsensitive) == 0))
                return ds;
        }
        return nullptr;
    }

    Target *add(Target::Kind kind, const QString &name, const QString &path)
    {
        // Targets are heap-allocated so that their addresses, handed out as script references,
        // stay valid as the vector grows. The first target of a name keeps it: pages are added
        // first, then controls, then datasets.
        auto t = std::make_unique<Target>();
        t->kind = kind;
        t->name = name;
        t->path = path;
        Target *raw = t.get();
        targets.push_back(std::move(t));
        if (!name.isEmpty() && !byName.contains(name.toUpper()))
            byName.insert(name.toUpper(), raw);
        return raw;
    }

    // The id is the Target pointer that findObject handed out; an unknown name gives a null id and
    // so a null target.
    Target *target(ScriptObjectRef ref) const { return const_cast<Target *>(static_cast<const Target *>(ref.id)); }

    void datasetIgnored(const Target &t, const QString &what)
    {
        warn(Severity::Warning, QString(),
             QStringLiteral("dataset \"%1\" is not provided: %2 is ignored").arg(t.name, what));
    }

    // ScriptHost
    QVariant fieldValue(const QString &dataset, const QString &field) override
    {
        // A missing or disabled dataset reads as null with a warning. A dataset whose cursor is
        // past its last row also reads null.
        ReportDataSet *ds = findDataset(dataset);
        if (!ds || !ds->enabled()) {
            warn(Severity::Warning, QString(), QStringLiteral("dataset \"%1\" is not provided: it is empty").arg(dataset));
            return {};
        }
        if (ds->hasCursor() && ds->eof())
            return {};
        return ds->value(field);
    }
    bool variableValue(const QString &name, QVariant &out) override
    {
        const QString upper = name.toUpper();
        // Variables the script set shadow the host's variables of the same name.
        if (auto it = setVariables.constFind(upper); it != setVariables.constEnd()) {
            out = it.value();
            return true;
        }
        if (auto it = hostVariables.constFind(upper); it != hostVariables.constEnd()) {
            out = it.value();
            return true;
        }
        return false;
    }
    QVariant systemVariable(SysVar v) override
    {
        // Date and Time split the run's fixed `now`, Time on the 1899-12-30 base date. Page and
        // line counters read 0, and aggregates read null.
        switch (v) {
        case SysVar::Date:
            return makeDateTime(now.date());
        case SysVar::Time:
            return makeDateTime(QDate(1899, 12, 30), now.time());
        case SysVar::Now:
            return now;
        case SysVar::Page:
        case SysVar::TotalPages:
        case SysVar::Line:
            return 0;
        }
        return {};
    }
    QVariant aggregateValue(const AggregateCall &) override { return {}; }
    ScriptObjectRef findObject(const QString &name) override { return ScriptObjectRef{byName.value(name.toUpper())}; }
    QString objectName(ScriptObjectRef object) override
    {
        const Target *t = target(object);
        return t ? t->name : QString();
    }
    bool getProperty(ScriptObjectRef object, const QString &property, QVariant &out) override
    {
        Target *t = target(object);
        if (!t)
            return false;
        const QString upper = property.toUpper();
        // A dataset target answers only these names. A missing or disabled dataset is inactive,
        // holds 0 records and reports EOF, BOF and ISEMPTY as true. For a provided one, BOF and
        // ISEMPTY are true only when it is empty.
        if (t->kind == Target::Dataset) {
            if (upper == u"ACTIVE")
                out = t->dataset != nullptr && t->dataset->enabled();
            else if (upper == u"RECORDCOUNT")
                out = t->dataset && t->dataset->enabled() ? t->dataset->rowCount() : 0;
            else if (upper == u"EOF" || upper == u"BOF" || upper == u"ISEMPTY")
                out = !t->dataset || !t->dataset->enabled() || t->dataset->rowCount() == 0
                    || (upper == u"EOF" && t->dataset->eof());
            else
                return false;
            return true;
        }
        DialogPage &page = pages[size_t(t->page)];
        return dialogProperty(page, t->kind == Target::Control ? &page.controls[size_t(t->control)] : nullptr, upper, out);
    }
    bool setProperty(ScriptObjectRef object, const QString &property, const QVariant &value) override
    {
        Target *t = target(object);
        if (!t)
            return false;
        const QString upper = property.toUpper();
        if (t->kind == Target::Dataset) {
            // Only ACTIVE can be set, and the value is not used; a dataset that is not provided
            // gives a warning.
            if (upper != u"ACTIVE")
                return false;
            if (!t->dataset)
                datasetIgnored(*t, t->name + QStringLiteral(".Active"));
            return true;
        }
        DialogPage &page = pages[size_t(t->page)];
        const bool done =
            setDialogProperty(page, t->kind == Target::Control ? &page.controls[size_t(t->control)] : nullptr, upper, value);
        // Only changes that were made advance `revision`.
        if (done)
            ++revision;
        return done;
    }
    bool callMethod(ScriptObjectRef object, const QString &method, const QVariantList &arguments,
                    QVariant &result) override
    {
        Target *t = target(object);
        if (!t)
            return false;
        const QString upper = method.toUpper();
        if (t->kind == Target::Dataset) {
            static const QSet<QString> methods = {QStringLiteral("OPEN"),  QStringLiteral("CLOSE"),
                                                  QStringLiteral("FIRST"), QStringLiteral("LAST"),
                                                  QStringLiteral("NEXT"),  QStringLiteral("PRIOR"),
                                                  QStringLiteral("REFRESH")};
            if (!methods.contains(upper))
                return false;
            if (!arguments.isEmpty())
                throw ValueError(QStringLiteral("%1 takes no arguments").arg(method));
            ReportDataSet *ds = t->dataset;
            if (!ds) {
                datasetIgnored(*t, t->name + u'.' + method);
                return true;
            }
            // The report starts every dataset from its first row; moving here only
            // changes what the dialog's own field references read.
            if (upper == u"FIRST" || upper == u"OPEN" || upper == u"REFRESH") {
                ds->first();
            } else if (upper == u"NEXT") {
                ds->next();
            } else if (upper == u"PRIOR") {
                ds->prior();
            } else if (upper == u"LAST") {
                // Walks from the first row with rowCount - 1 calls to next, so a 5-row dataset
                // ends on its fifth row.
                ds->first();
                for (int i = 1; i < ds->rowCount(); ++i)
                    ds->next();
            }
            return true;
        }
        DialogPage &page = pages[size_t(t->page)];
        const bool done = callDialogMethod(page, t->kind == Target::Control ? &page.controls[size_t(t->control)] : nullptr,
                                           upper, arguments, result);
        if (done)
            ++revision;
        return done;
    }
    void setVariable(const QString &name, const QVariant &value) override
    {
        // Stored upper-cased; later reads and the answers of run() see it.
        setVariables.insert(name.toUpper(), value);
        ++revision;
    }
};

DialogRun::DialogRun(const Template &tpl, const QList<ReportDataSet *> &datasets,
                     const QHash<QString, QVariant> &variables, const QDateTime &now)
    : d(std::make_unique<Impl>())
{
    // Reads the pages first, and only if there are any goes on to register script targets, fill
    // lookup boxes and parse the script. A non-empty page list means readDialogPages found a root,
    // so `root` is used below without a null check.
    d->pages = readDialogPages(tpl);
    d->datasets = datasets;
    // An invalid `now` falls back to the current time, and every later Date, Time and Now read
    // uses this fixed value.
    d->now = now.isValid() ? now : currentDateTime();
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
        d->hostVariables.insert(it.key().toUpper(), it.value());
    if (d->pages.empty())
        return;
    const TemplateObject *root = tpl.root();

    // Objects the script may name: the pages, their controls, and the datasets the template
    // knows (its Datasets list, the database objects of its data page, the provided ones).
    for (size_t p = 0; p < d->pages.size(); ++p) {
        DialogPage &page = d->pages[p];
        Target *t = d->add(Target::Page, page.name, page.name);
        t->page = int(p);
        for (size_t c = 0; c < page.controls.size(); ++c) {
            Target *ct = d->add(Target::Control, page.controls[c].name, page.name + u'.' + page.controls[c].name);
            ct->page = int(p);
            ct->control = int(c);
        }
    }
    // Names come from the provided datasets, then from each Datasets item's component and name,
    // then from the data page's objects and their user names.
    QStringList datasetNames;
    for (ReportDataSet *ds : datasets) {
        if (ds)
            datasetNames << ds->name();
    }
    for (const auto &child : root->children()) {
        if (child->className() == u"Datasets") {
            for (const auto &item : child->children()) {
                const QString component = item->text(u"DataSet");
                const QString name = item->text(u"DataSetName");
                if (!component.isEmpty() && !name.isEmpty())
                    d->datasetAliases.insert(component.toUpper(), name);
                datasetNames << component << name;
            }
        } else if (const schema::ClassInfo *cls = schema::findClass(child->className());
                   cls && cls->kind == schema::ClassKind::DataPage) {
            for (const auto &object : child->children())
                datasetNames << object->name() << object->text(u"UserName");
        }
    }
    for (const QString &name : std::as_const(datasetNames)) {
        // Empty names, and names already taken by a page, a control or an earlier dataset, are
        // skipped case-insensitively. A target whose dataset is missing or disabled keeps a null
        // dataset, so its calls only warn.
        if (name.isEmpty() || d->byName.contains(name.toUpper()))
            continue;
        Target *t = d->add(Target::Dataset, name, name);
        t->dataset = d->findDataset(name);
        if (t->dataset && !t->dataset->enabled())
            t->dataset = nullptr;
    }

    // Lookup boxes whose dataset is provided list its rows.
    for (DialogPage &page : d->pages) {
        for (DialogControl &c : page.controls) {
            if (c.kind != DialogControlKind::LookupComboBox || c.dataSetName.isEmpty())
                continue;
            ReportDataSet *ds = d->findDataset(c.dataSetName);
            if (!ds || !ds->enabled() || c.listField.isEmpty())
                continue;
            // Each row's list field becomes an item, keyed by the key field or, without one, by
            // the listed value. The cursor is put back on the first row afterwards.
            ds->first();
            for (int row = 0; row < ds->rowCount() && !ds->eof(); ++row, ds->next()) {
                c.items.append(toText(ds->value(c.listField)));
                c.keys.append(c.keyField.isEmpty() ? ds->value(c.listField) : ds->value(c.keyField));
            }
            ds->first();
        }
    }

    // A script in another language leaves the runner null, so events do nothing and run() starts
    // no script.
    const QString language = root->text(u"ScriptLanguage").trimmed();
    if (!language.isEmpty() && language.compare(u"PascalScript", Qt::CaseInsensitive) != 0)
        return; // the report's compilation says the script is not run
    d->script = Script::parse(root->text(u"ScriptText.Text"));
    // When parse gives null, no runner is made.
    if (d->script)
        d->runner = std::make_unique<ScriptRunner>(d->script, *d);
}

DialogRun::~DialogRun() = default;

bool DialogRun::empty() const
{
    return d->pages.empty();
}

std::vector<DialogPage> &DialogRun::pages()
{
    return d->pages;
}

quint64 DialogRun::revision() const
{
    return d->revision;
}

const std::vector<Diagnostic> &DialogRun::diagnostics() const
{
    return d->diagnostics;
}

void DialogRun::fire(int pageIndex, int control, const QString &event)
{
    // Control -1 fires a page event and a valid index fires a control event. Indexes out of range,
    // events with no handler and runs with no script do nothing.
    if (pageIndex < 0 || size_t(pageIndex) >= d->pages.size())
        return;
    DialogPage &page = d->pages[size_t(pageIndex)];
    if (control >= int(page.controls.size()))
        return;
    const QString upper = event.toUpper();
    const QString procedure = control < 0 ? page.events.value(upper) : page.controls[size_t(control)].events.value(upper);
    if (procedure.isEmpty() || !d->runner)
        return;
    const QString name = control < 0 ? page.name : page.controls[size_t(control)].name;
    const QString where = control < 0 ? page.name : page.name + u'.' + name;
    // The handler must exist and take at most one parameter, the Sender, which receives the page
    // or control found by name.
    if (!d->script->hasProcedure(procedure)) {
        d->warn(Severity::Warning, where,
                QStringLiteral("%1 names \"%2\", which the script does not define: the event is ignored").arg(event, procedure));
        return;
    }
    if (d->script->parameterCount(procedure) > 1) {
        d->warn(Severity::Warning, where,
                QStringLiteral("%1 names \"%2\", which takes %3 parameters instead of the Sender: the event is ignored")
                    .arg(event, procedure)
                    .arg(d->script->parameterCount(procedure)));
        return;
    }
    ScriptFault fault;
    // A failed call is reported as an error, and `revision` advances either way.
    if (!d->runner->call(d->script->procedureName(procedure), d->findObject(name), &fault))
        d->warn(Severity::Error, where, fault.toString());
    ++d->revision;
}

int DialogRun::click(int pageIndex, int control)
{
    if (pageIndex < 0 || size_t(pageIndex) >= d->pages.size())
        return kModalNone;
    DialogPage &page = d->pages[size_t(pageIndex)];
    if (control < 0 || size_t(control) >= page.controls.size())
        return kModalNone;
    // OnClick runs first, then the result is decided in this order: a result the script set on the
    // page; for buttons, the button's own ModalResult; else OK when the page has no OK button and
    // this button has no OnClick handler. A lone button with neither closes its page with OK.
    fire(pageIndex, control, QStringLiteral("OnClick"));
    if (page.modalResult != kModalNone)
        return page.modalResult;
    const DialogControl &c = page.controls[size_t(control)];
    if (c.kind != DialogControlKind::Button)
        return kModalNone;
    if (c.modalResult != kModalNone)
        return c.modalResult;
    if (!page.hasOkButton() && !c.events.contains(QStringLiteral("ONCLICK")))
        return kModalOk;
    return kModalNone;
}

DialogRun::Outcome DialogRun::run(DialogHost &host)
{
    // The script is started once before any page is shown; a start failure is reported and the
    // pages are still shown.
    if (d->runner) {
        ScriptFault fault;
        if (!d->runner->start(&fault))
            d->warn(Severity::Error, QString(), fault.toString());
    }
    // Each page's result is reset before the host shows it. Any result other than OK cancels the
    // whole run, and `answers` stays unset.
    for (size_t p = 0; p < d->pages.size(); ++p) {
        d->pages[p].modalResult = kModalNone;
        const int result = host.showDialog(*this, int(p));
        d->pages[p].modalResult = result;
        if (result != kModalOk)
            return Outcome::Cancelled;
    }
    // The answers are the variables the script set, the script's global values under upper-case
    // names, a copy of the pages and the diagnostics.
    auto answers = std::make_shared<DialogAnswers>();
    answers->variables = d->setVariables;
    if (d->runner) {
        for (const QString &name : d->script->globalNames()) {
            QVariant value;
            if (d->runner->globalValue(name, value))
                answers->globals.insert(name.toUpper(), value);
        }
    }
    answers->pages = d->pages;
    answers->diagnostics = d->diagnostics;
    d->answers = std::move(answers);
    return Outcome::Answered;
}

std::shared_ptr<const DialogAnswers> DialogRun::answers() const
{
    // Null until a run ends with every page answered OK.
    return d->answers;
}

} // namespace kovra::engine
