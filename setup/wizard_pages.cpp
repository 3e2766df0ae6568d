// The wizard's page table (wizard_pages.h).
#include "wizard_pages.h"

#include "setup_texts.h"

namespace {

bool HasLicense(const WizardFacts& facts) { return facts.license; }
bool NotWelcomed(const WizardFacts& facts) { return !facts.languageDialog; }

// In the order the wizard shows them.
const PageRow kPages[] = {
    {PAGE_WELCOME, TEXT_WELCOME_TITLE, TEXT_WELCOME, TEXT_NEXT, SHOWS_BODY, NextAction::Advance, true,
     NotWelcomed},
    {PAGE_LICENSE, TEXT_LICENSE_TITLE, TEXT_LICENSE, TEXT_NEXT, SHOWS_LICENSE | SHOWS_BACK, NextAction::Accept, true,
     HasLicense},
    {PAGE_FOLDER, TEXT_FOLDER_TITLE, TEXT_FOLDER, TEXT_INSTALL_BUTTON, SHOWS_BODY | SHOWS_FOLDER | SHOWS_BACK,
     NextAction::Install, true, nullptr},
    {PAGE_PROGRESS, TEXT_PROGRESS_TITLE, TEXT_PROGRESS, TEXT_NEXT, SHOWS_BODY | SHOWS_PROGRESS, NextAction::None, true,
     nullptr},
    {PAGE_FINISH, TEXT_FINISH_TITLE, TEXT_FINISH, TEXT_FINISH_BUTTON, SHOWS_BODY | SHOWS_RUN, NextAction::Finish, false,
     nullptr},
};
constexpr size_t kPageCount = sizeof kPages / sizeof kPages[0];

// Finds a page's row by linear search, because the enum numbers (PAGE_LICENSE is 4) differ from
// the table order (license is row 1); an unknown page falls back to row 0.
size_t PlaceOf(Page page) {
    for (size_t i = 0; i < kPageCount; i++) {
        if (kPages[i].page == page) return i;
    }
    return 0;
}

// A row with no skip rule counts as shown.
bool Shown(const PageRow& row, const WizardFacts& facts) { return row.shown == nullptr || row.shown(facts); }

}  // namespace

const PageRow& PageOf(Page page) { return kPages[PlaceOf(page)]; }

Page FirstPage(const WizardFacts& facts) {
    for (const PageRow& row : kPages) {
        if (Shown(row, facts)) return row.page;
    }
    return kPages[0].page;
}

// Example: from the welcome page with facts.license false, row 1 (license) is skipped and the
// folder page is returned.
Page NextPage(Page page, const WizardFacts& facts) {
    for (size_t i = PlaceOf(page) + 1; i < kPageCount; i++) {
        if (Shown(kPages[i], facts)) return kPages[i].page;
    }
    return page;
}

Page PreviousPage(Page page, const WizardFacts& facts) {
    // `i-- > 0` tests before decrementing, so the scan covers rows PlaceOf-1 down to 0 without the
    // unsigned index wrapping.
    for (size_t i = PlaceOf(page); i-- > 0;) {
        if (Shown(kPages[i], facts)) return kPages[i].page;
    }
    return page;
}

bool PageShows(Page page, unsigned control, const WizardFacts& facts) {
    if ((PageOf(page).controls & control) == 0) return false;
    // Example: the folder page with languageDialog true and no license has no shown page before
    // it, so PreviousPage returns the page itself and Back stays hidden.
    if (control == SHOWS_BACK) return PreviousPage(page, facts) != page;
    // `control` is expected to be a single bit; the Run box also needs facts.runProgram.
    return control != SHOWS_RUN || facts.runProgram;
}
