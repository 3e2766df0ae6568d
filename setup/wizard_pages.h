// The wizard's pages as one table: each page's texts, the controls it
// shows, what its Next button does, and when it is skipped; the order in
// which they come. A new page is one row here plus its texts
// (setup_texts.h and each resources/setup/setup<key>.rc). Portable: the
// window work is wizard.cpp's.
#ifndef SETUP_WIZARD_PAGES_H
#define SETUP_WIZARD_PAGES_H

#include <cstddef>

// A page's number is the one the log writes ("page %d"): a new page takes
// the next free number, so that the others keep theirs.
enum Page { PAGE_WELCOME, PAGE_FOLDER, PAGE_PROGRESS, PAGE_FINISH, PAGE_LICENSE };

// What a page shows besides its title and the buttons.
enum PageControls : unsigned {
    SHOWS_BODY = 1u << 0,      // the body text
    SHOWS_LICENSE = 1u << 1,   // the licence text and its Accept box
    SHOWS_FOLDER = 1u << 2,    // the folder field, Browse and the space figures
    SHOWS_PROGRESS = 1u << 3,  // the gauge and the current file
    SHOWS_RUN = 1u << 4,       // the box to start the product (when it names a program)
    SHOWS_BACK = 1u << 5,      // the Back button
};

// What Next does on a page.
enum class NextAction {
    Advance,  // to the next page shown
    Accept,   // to the next page once the licence is accepted (Next stays off until then)
    Install,  // takes the folder and installs: the progress page, then the finish page
    Finish,   // ends the wizard (starting the product when asked)
    None,     // Next is off
};

// What the skip rules look at.
struct WizardFacts {
    bool license = false;     // the product has a licence to accept
    bool runProgram = false;  // the product names a program to start at the end
    // The bootstrap's language dialog, which has welcomed the user already,
    // came before us (LanguageDialogShown): no welcome page of our own.
    bool languageDialog = false;
};

struct PageRow {
    Page page;
    unsigned title;       // text ids (setup_texts.h); the body gets %s: product, %s: folder
    unsigned body;
    unsigned nextButton;  // the Next button's text
    unsigned controls;    // PageControls
    NextAction next;
    bool cancel;          // Cancel is on (off: the page ends the wizard as installed)
    bool (*shown)(const WizardFacts& facts);  // null: always shown
};

// The row of `page`; the welcome page's for a number that is none.
const PageRow& PageOf(Page page);

// The page the wizard opens with: the first one shown.
Page FirstPage(const WizardFacts& facts);

// The page after `page` in the wizard's order, skipped ones left out;
// `page` itself when it is the last.
Page NextPage(Page page, const WizardFacts& facts);
// The page Back leads to: the one before `page` in that order that is shown.
Page PreviousPage(Page page, const WizardFacts& facts);

// Whether a control group (PageControls) shows on `page`: the row's, with
// the Run box only when there is a program to start and Back only when a
// shown page comes before.
bool PageShows(Page page, unsigned control, const WizardFacts& facts);

#endif
