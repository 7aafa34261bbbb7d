// Page ranges typed by the user ("1-3,5"): what is accepted and what is refused.
#include "Exports.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using kovra::exports::parsePageRange;

namespace {

// One row of the accepted-input table: the typed text, the number of pages in the report, and the
// pages that parsePageRange must return.
struct Accepted {
    const char16_t *text;
    // Typed pages count from 1, and no typed page may be above this number; "5-5" with 5 pages is
    // the highest range allowed.
    int pageCount;
    std::vector<int> pages; // indexes from 0
};

class PageRangeAccepted : public ::testing::TestWithParam<Accepted> {};

// The order typed is kept and a repeated page appears only once, at its first place. For example,
// "3,1-3" first gives 2, then 0, 1 and 2; the second 2 is dropped, so the result is {2, 0, 1}.
// Blanks around numbers and dashes are ignored, and "05" is read as page 5.
TEST_P(PageRangeAccepted, GivesThePagesInTheOrderTyped)
{
    const Accepted &c = GetParam();
    std::vector<int> pages;
    QString error;
    // ASSERT rather than EXPECT, so that the parser's message is printed and the comparison of
    // pages is skipped when parsing fails.
    ASSERT_TRUE(parsePageRange(QStringView(c.text), c.pageCount, &pages, &error)) << qPrintable(error);
    EXPECT_EQ(c.pages, pages);
}

INSTANTIATE_TEST_SUITE_P(Table, PageRangeAccepted,
                         ::testing::Values(Accepted{u"1", 5, {0}}, Accepted{u"1-3,5", 5, {0, 1, 2, 4}},
                                           Accepted{u" 2 - 4 , 1 ", 5, {1, 2, 3, 0}}, Accepted{u"5-5", 5, {4}},
                                           Accepted{u"3,1-3", 5, {2, 0, 1}}, Accepted{u"05", 5, {4}}));

// One row of the refused-input table; `message` only has to occur somewhere in the error text.
struct Refused {
    const char16_t *text;
    int pageCount;
    const char16_t *message; // a part of the message
};

class PageRangeRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(PageRangeRefused, SaysWhy)
{
    const Refused &c = GetParam();
    // The list starts with 99 as a marker, so the test can see that a refused range leaves the
    // caller's list untouched.
    std::vector<int> pages{99};
    QString error;
    EXPECT_FALSE(parsePageRange(QStringView(c.text), c.pageCount, &pages, &error));
    EXPECT_TRUE(error.contains(QStringView(c.message))) << qPrintable(error);
    EXPECT_EQ(std::vector<int>{99}, pages) << "the pages are left alone";
}

// The refused inputs include the plus sign, a full-width digit, a decimal point, a semicolon and a
// blank inside a number. The text "1 page." shows that a one-page report is named in the singular.
INSTANTIATE_TEST_SUITE_P(
    Table, PageRangeRefused,
    ::testing::Values(Refused{u"", 5, u"No pages"}, Refused{u"  ", 5, u"No pages"},
                      Refused{u"0", 5, u"there is no page 0"}, Refused{u"6", 5, u"There is no page 6: the report has 5 pages"},
                      Refused{u"1-6", 5, u"no page 6"}, Refused{u"2", 1, u"the report has 1 page."},
                      Refused{u"3-1", 5, u"runs backwards"}, Refused{u"1,,2", 5, u"empty item"},
                      Refused{u"1,", 5, u"empty item"}, Refused{u"a", 5, u"\"a\" is not a page number"},
                      Refused{u"1-", 5, u"not a page range"}, Refused{u"-2", 5, u"not a page range"},
                      Refused{u"1-2-3", 5, u"not a page range"}, Refused{u"+1", 5, u"not a page number"},
                      Refused{u"\uFF11", 5, u"not a page number"}, Refused{u"1 2", 5, u"not a page number"},
                      Refused{u"2.5", 5, u"not a page number"}, Refused{u"1;3", 5, u"not a page number"}));

// A range of 1000 pages expands to every index, in order: 0 at the front and 999 at the back.
TEST(PageRange, LongRangeCoversEveryPage)
{
    std::vector<int> pages;
    QString error;
    ASSERT_TRUE(parsePageRange(u"1-1000", 1000, &pages, &error));
    ASSERT_EQ(1000u, pages.size());
    EXPECT_EQ(0, pages.front());
    EXPECT_EQ(999, pages.back());
}

} // namespace
