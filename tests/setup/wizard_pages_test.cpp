// The wizard's page table: the way through the pages with and without a
// licence, where Back leads, and what each page shows.
#include "wizard_pages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

WizardFacts Facts(bool license, bool run) {
    WizardFacts facts;
    facts.license = license;
    facts.runProgram = run;
    return facts;
}

// Next from the welcome page to the end, as the user meets the pages.
std::vector<Page> WayThrough(const WizardFacts& facts) {
    std::vector<Page> way = {PAGE_WELCOME};
    for (Page page = NextPage(PAGE_WELCOME, facts); page != way.back(); page = NextPage(page, facts)) {
        way.push_back(page);
    }
    return way;
}

TEST(WizardPages, TheLicencePageComesSecondOnlyWhenThereIsOne) {
    EXPECT_EQ(WayThrough(Facts(false, false)),
              (std::vector<Page>{PAGE_WELCOME, PAGE_FOLDER, PAGE_PROGRESS, PAGE_FINISH}));
    EXPECT_EQ(WayThrough(Facts(true, true)),
              (std::vector<Page>{PAGE_WELCOME, PAGE_LICENSE, PAGE_FOLDER, PAGE_PROGRESS, PAGE_FINISH}));
}

// After the bootstrap's language dialog, which welcomed the user already,
// the wizard opens on the next page, and Back never leads to a welcome.
TEST(WizardPages, NoWelcomePageAfterTheLanguageDialog) {
    for (bool license : {false, true}) {
        WizardFacts facts = Facts(license, false);
        EXPECT_EQ(FirstPage(facts), PAGE_WELCOME);
        facts.languageDialog = true;
        Page first = FirstPage(facts);
        EXPECT_EQ(first, license ? PAGE_LICENSE : PAGE_FOLDER);
        EXPECT_FALSE(PageShows(first, SHOWS_BACK, facts)) << license;
        EXPECT_EQ(PreviousPage(PAGE_FOLDER, facts), license ? PAGE_LICENSE : PAGE_FOLDER);
        EXPECT_EQ(NextPage(first, facts), license ? PAGE_FOLDER : PAGE_PROGRESS);
    }
}

// The log names pages by number; tests and readers of old logs know them.
TEST(WizardPages, PageNumbersStayAsTheLogWritesThem) {
    EXPECT_EQ(PAGE_WELCOME, 0);
    EXPECT_EQ(PAGE_FOLDER, 1);
    EXPECT_EQ(PAGE_PROGRESS, 2);
    EXPECT_EQ(PAGE_FINISH, 3);
    EXPECT_EQ(PAGE_LICENSE, 4);
    for (Page page : {PAGE_WELCOME, PAGE_FOLDER, PAGE_PROGRESS, PAGE_FINISH, PAGE_LICENSE}) {
        EXPECT_EQ(PageOf(page).page, page);
    }
}

TEST(WizardPages, BackLeadsToTheShownPageBefore) {
    struct Case {
        Page from;
        bool license;
        bool backShown;
        Page to;
    } cases[] = {
        {PAGE_FOLDER, true, true, PAGE_LICENSE},
        {PAGE_FOLDER, false, true, PAGE_WELCOME},
        {PAGE_LICENSE, true, true, PAGE_WELCOME},
        {PAGE_WELCOME, true, false, PAGE_WELCOME},
        {PAGE_PROGRESS, true, false, PAGE_FOLDER},
        {PAGE_FINISH, false, false, PAGE_PROGRESS},
    };
    for (const Case& c : cases) {
        WizardFacts facts = Facts(c.license, false);
        EXPECT_EQ(PageShows(c.from, SHOWS_BACK, facts), c.backShown) << c.from;
        if (c.backShown) {
            EXPECT_EQ(PreviousPage(c.from, facts), c.to) << c.from;
        }
    }
}

TEST(WizardPages, EachPageShowsItsControlsAndButtons) {
    struct Case {
        Page page;
        bool run;
        unsigned shown;
        NextAction next;
        bool cancel;
    } cases[] = {
        {PAGE_WELCOME, true, SHOWS_BODY, NextAction::Advance, true},
        {PAGE_LICENSE, true, SHOWS_LICENSE | SHOWS_BACK, NextAction::Accept, true},
        {PAGE_FOLDER, true, SHOWS_BODY | SHOWS_FOLDER | SHOWS_BACK, NextAction::Install, true},
        {PAGE_PROGRESS, true, SHOWS_BODY | SHOWS_PROGRESS, NextAction::None, true},
        {PAGE_FINISH, true, SHOWS_BODY | SHOWS_RUN, NextAction::Finish, false},
        // No program to start: no box to start it.
        {PAGE_FINISH, false, SHOWS_BODY, NextAction::Finish, false},
    };
    const unsigned all[] = {SHOWS_BODY, SHOWS_LICENSE, SHOWS_FOLDER, SHOWS_PROGRESS, SHOWS_RUN, SHOWS_BACK};
    for (const Case& c : cases) {
        unsigned shown = 0;
        for (unsigned control : all) {
            if (PageShows(c.page, control, Facts(true, c.run))) shown |= control;
        }
        EXPECT_EQ(shown, c.shown) << c.page;
        EXPECT_EQ(PageOf(c.page).next, c.next) << c.page;
        EXPECT_EQ(PageOf(c.page).cancel, c.cancel) << c.page;
    }
}

}  // namespace
