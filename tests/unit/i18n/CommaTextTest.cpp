// Comma text: the items of combo boxes and radio groups and the tabs of tab strips as the
// language files hold them.
#include "CommaText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace kovra;
using namespace Qt::StringLiterals;

namespace {

struct ReadCase {
    const char16_t *text;
    QStringList items;
};

const ReadCase kReadCases[] = {
    {u"", {}},
    {u"   ", {}},
    {u"a", {u"a"_s}},
    {u"a,b,c", {u"a"_s, u"b"_s, u"c"_s}},
    // An unquoted blank separates items, as a comma does.
    {u"one two", {u"one"_s, u"two"_s}},
    {u"a , b", {u"a"_s, u"b"_s}},
    {u"  a,\tb", {u"a"_s, u"b"_s}},
    // Quoted items keep their blanks and commas; "" inside stands for one quote.
    {u"one,\"two words\"", {u"one"_s, u"two words"_s}},
    {u"\"a,b\",c", {u"a,b"_s, u"c"_s}},
    {u"\"say \"\"hi\"\"\"", {u"say \"hi\""_s}},
    {u"\"\"", {u""_s}},
    {u"\"\",\"\"", {u""_s, u""_s}},
    // Empty items between commas; a comma that ends the text adds an empty item.
    {u"a,,b", {u"a"_s, u""_s, u"b"_s}},
    {u",a", {u""_s, u"a"_s}},
    {u"a,", {u"a"_s, u""_s}},
    {u"a ,", {u"a"_s, u""_s}},
    {u",", {u""_s, u""_s}},
    // A comma followed by blanks does not end the text.
    {u"a, ", {u"a"_s}},
    // Text right after a closing quote starts a new item.
    {u"\"ab\"cd,e", {u"ab"_s, u"cd"_s, u"e"_s}},
    {u"\"a b\" c", {u"a b"_s, u"c"_s}},
    // A quote that never closes runs to the end of the text.
    {u"a,\"b c", {u"a"_s, u"b c"_s}},
    {u"\"", {u""_s}},
    {u"\"x\"\"", {u"x\""_s}},
    // A quote inside an unquoted item is part of it.
    {u"ab\"c", {u"ab\"c"_s}},
    {u"中文,ภาษาไทย", {u"中文"_s, u"ภาษาไทย"_s}},
};

struct WriteCase {
    QStringList items;
    const char16_t *text;
};

const WriteCase kWriteCases[] = {
    {{}, u""},
    {{u""_s}, u"\"\""},
    {{u"a"_s}, u"a"},
    {{u"a"_s, u"b"_s}, u"a,b"},
    {{u"one"_s, u"two words"_s}, u"one,\"two words\""},
    {{u"a,b"_s}, u"\"a,b\""},
    {{u"say \"hi\""_s}, u"\"say \"\"hi\"\"\""},
    {{u"tab\there"_s}, u"\"tab\there\""},
    {{u"a"_s, u""_s, u"b"_s}, u"a,,b"},
    {{u""_s, u""_s}, u","},
    {{u"a"_s, u""_s}, u"a,"},
    {{u"中文"_s, u"ภาษา ไทย"_s}, u"中文,\"ภาษา ไทย\""},
};

} // namespace

TEST(CommaText, Reads)
{
    for (const ReadCase &c : kReadCases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(c.items, ReadCommaText(text));
    }
}

TEST(CommaText, Writes)
{
    for (const WriteCase &c : kWriteCases) {
        SCOPED_TRACE(c.items.join(u'|').toStdString());
        EXPECT_EQ(QString::fromUtf16(c.text), WriteCommaText(c.items));
    }
}

TEST(CommaText, WhatIsWrittenReadsBack)
{
    const QList<QStringList> lists = {
        {u"a"_s},
        {u""_s},
        {u"two words"_s, u""_s, u"\"quoted\""_s, u"a,b"_s},
        {u""_s, u"x"_s},
        {u"x"_s, u""_s},
        {u""_s, u""_s, u""_s},
        {u" lead"_s, u"trail "_s, u"line\r\nbreak"_s},
    };
    for (const QStringList &items : lists) {
        SCOPED_TRACE(items.join(u'|').toStdString());
        EXPECT_EQ(items, ReadCommaText(WriteCommaText(items)));
    }
}
