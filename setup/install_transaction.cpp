// The transaction's journal, plan, commit and rollback over TransactionFiles.
// No Windows API: the Linux tests run it over a disk in memory.
#include "install_transaction.h"

#include <cctype>
#include <cstdio>

#include "install_record.h"
#include "qstpkg.h"

// Name of the journal file, used only in the notes Recover writes; which file the journal is lives
// with TransactionFiles' ReadJournal and WriteJournal.
const char kJournalName[] = "~kvsetup.journal";

namespace {

// Header that ParseJournal requires as the first line, so text without it is never taken for a
// journal of this program.
const char kFirstLine[] = "KVSETUP TRANSACTION 1";
// Staging folders are named "<start><n><end>", for example "~kvsetup.3.staging"; ParseJournal
// accepts a staging line only in that form.
const char kStagingStart[] = "~kvsetup.";
const char kStagingEnd[] = ".staging";
// Set-aside copies are named "<path>.<n>.qstold", for example "bin\app.exe.2.qstold", so each one
// stays next to the file it stands for.
const char kAsideEnd[] = ".qstold";

// One journal word per ItemKind; `aside` says whether its line carries a third field, the
// set-aside path.
struct KindName {
    ItemKind kind;
    const char* name;
    bool aside;
};
// Only replace, remove and keep lines carry a set-aside path, and only those kinds are given one
// by Commit.
const KindName kKinds[] = {
    {ItemKind::Staging, "staging", false}, {ItemKind::Created, "created", false},
    {ItemKind::Folder, "folder", false},   {ItemKind::Replace, "replace", true},
    {ItemKind::Add, "add", false},         {ItemKind::Remove, "remove", true},
    {ItemKind::Keep, "keep", true},        {ItemKind::Carry, "carry", false},
};

// Linear search of kKinds; a kind that is not listed falls back to the first entry and is written
// as "staging".
const KindName& Describe(ItemKind kind) {
    for (const KindName& known : kKinds) {
        if (known.kind == kind) return known;
    }
    return kKinds[0];
}

// Between one and nine digits, so any number accepted here is below 10^9.
bool AllDigits(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// "<start><digits><end>".
bool HasNumberedForm(const std::string& name, const std::string& start, const char* end) {
    // The name must be longer than start plus end together, so at least one character lies between
    // them: "~kvsetup..staging" is refused, "~kvsetup.12.staging" passes with "12".
    std::string tail = end;
    if (name.size() <= start.size() + tail.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    return AllDigits(name.substr(start.size(), name.size() - start.size() - tail.size()));
}

// Sixteen bytes hold any unsigned value written with %u.
std::string Numbered(const std::string& start, unsigned n, const char* end) {
    char number[16];
    snprintf(number, sizeof number, "%u", n);
    return start + number + end;
}

// Points into journal.items, so the pointer is invalid once items are added or the journal is
// reset; callers that keep the name copy it.
const std::string* StagingOf(const Journal& journal) {
    for (const JournalItem& item : journal.items) {
        if (item.kind == ItemKind::Staging) return &item.path;
    }
    return nullptr;
}

}  // namespace

// Each prefix of `path` ending before a backslash, outermost first: "a\b\c.txt" gives "a", then
// "a\b"; a name with no backslash gives none.
std::vector<std::string> FoldersAbove(const std::string& path) {
    std::vector<std::string> folders;
    for (size_t slash = path.find('\\'); slash != std::string::npos; slash = path.find('\\', slash + 1)) {
        folders.push_back(path.substr(0, slash));
    }
    return folders;
}

// Tab-separated and ending in CRLF, in the same layout that ParseJournal reads back.
std::string JournalLine(const JournalItem& item) {
    const KindName& kind = Describe(item.kind);
    std::string line = std::string(kind.name) + "\t" + item.path;
    if (kind.aside) line += "\t" + item.aside;
    return line + "\r\n";
}

// The whole journal as Begin writes it; plan lines and "complete" are added later by WriteJournal
// with its second argument true.
std::string JournalText(const Journal& journal) {
    std::string text = std::string(kFirstLine) + "\r\n";
    if (!journal.token.empty()) text += "token\t" + journal.token + "\r\n";
    for (const JournalItem& item : journal.items) text += JournalLine(item);
    if (journal.complete) text += "complete\r\n";
    return text;
}

// Refuses the whole text on the first bad line and leaves `reason` as "line N: ...", so a damaged
// journal is never half used.
bool ParseJournal(const std::string& text, Journal* journal, std::string* reason) {
    *journal = Journal();
    std::vector<TextLine> lines;
    if (!ReadTextLines(text, kFirstLine, true, &lines, reason)) return false;
    for (const TextLine& line : lines) {
        const std::vector<std::string>& fields = line.fields;
        std::string where = "line " + std::to_string(line.number) + ": ";
        // "complete" may stand on any line; Complete appends it after the plan lines.
        if (fields.size() == 1 && fields[0] == "complete") {
            journal->complete = true;
            continue;
        }
        // At most one token, and it must be 32 lowercase hex digits.
        if (fields.size() == 2 && fields[0] == "token") {
            if (!journal->token.empty() || !IsToken(fields[1])) {
                *reason = where + "not a token of this program";
                return false;
            }
            journal->token = fields[1];
            continue;
        }
        const KindName* kind = nullptr;
        for (const KindName& known : kKinds) {
            if (fields[0] == known.name) kind = &known;
        }
        // The word must be known and the field count must match its kind: three fields for kinds
        // with a set-aside path, two for the others.
        if (kind == nullptr || fields.size() != (kind->aside ? 3u : 2u)) {
            *reason = where + "not understood";
            return false;
        }
        JournalItem item = {kind->kind, fields[1], kind->aside ? fields[2] : std::string()};
        bool good = IsRelativeInside(item.path);
        // An empty path on a created line stands for the install folder itself, the one that Begin
        // records.
        if (item.kind == ItemKind::Created) good = good || item.path.empty();
        // Only one staging line is allowed, so StagingOf always finds the folder the run made.
        if (item.kind == ItemKind::Staging) {
            good = good && HasNumberedForm(item.path, kStagingStart, kStagingEnd) && StagingOf(*journal) == nullptr;
        }
        // The set-aside name must be this item's own path plus ".<digits>.qstold", so a rollback
        // or completion never touches an unrelated file.
        if (kind->aside) good = good && IsRelativeInside(item.aside) && HasNumberedForm(item.aside, item.path + ".", kAsideEnd);
        if (!good) {
            *reason = where + "a path that is not one of ours inside the folder";
            return false;
        }
        journal->items.push_back(item);
    }
    return true;
}

// 32 lowercase hex characters; uppercase is refused.
bool IsToken(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void InstallTransaction::Note(const std::string& text) {
    if (log_.line != nullptr) log_.line(log_.context, text);
}

// Acts on a journal left by an earlier run before a new one begins.
int InstallTransaction::Recover(TransactionProgress progress, const std::string& token) {
    std::string text, reason;
    // No journal that can be read counts as nothing to recover.
    if (!files_.ReadJournal(&text)) return QST_OK;
    // Clearing journal_ before returning keeps RollBack and Complete from acting on a journal that
    // may belong to something else.
    if (!ParseJournal(text, &journal_, &reason)) {
        Note(std::string("journal ") + kJournalName + " of an earlier run is damaged (" + reason +
             "): not this product's for certain, left as it is");
        journal_ = Journal();
        return TRANSACTION_FOREIGN_JOURNAL;
    }
    // The caller's token has to match the journal's exactly; an invalid caller token refuses even
    // a journal that has no token.
    if (!IsToken(token) || journal_.token != token) {
        Note(std::string("journal ") + kJournalName + " of an earlier run " +
             (journal_.token.empty() ? "holds no token" : "holds a token that this product's entry does not") +
             ": not this product's for certain, left as it is");
        journal_ = Journal();
        return TRANSACTION_FOREIGN_JOURNAL;
    }
    // The earlier run's moves all happened, so only its set-aside copies and its staging folder
    // remain to delete.
    if (journal_.complete) {
        Note("an earlier run completed: removing what it set aside");
        Complete();
        return QST_OK;
    }
    // The journal is kept when something cannot be put back, and the next Recover tries again.
    Note("an earlier run did not complete: putting the earlier files back");
    return RollBack(progress) ? QST_OK : QST_WRITE_FAILED;
}

// Tries names 1 to 1000; the journal naming the folder is written before the folder is made, so a
// stop between the two still leaves Recover a record of it.
int InstallTransaction::Begin(bool createdInstallFolder, const std::string& token, std::string* staging) {
    // The staging folder is made here, where its making fails if the name is
    // taken: one put there by someone else (a link, say) is never used.
    for (unsigned n = 1; n <= 1000; n++) {
        *staging = Numbered(kStagingStart, n, kStagingEnd);
        // A name already present is skipped, whatever it is.
        if (files_.Kind(*staging) != PathKind::None) continue;
        journal_ = Journal();
        journal_.token = token;
        journal_.items.push_back({ItemKind::Staging, *staging, ""});
        if (createdInstallFolder) journal_.items.push_back({ItemKind::Created, "", ""});
        // Writes a fresh journal rather than appending to one.
        bool written = files_.WriteJournal(JournalText(journal_), false);
        if (written && files_.MakeFolder(*staging)) return QST_OK;
        // The folder appeared between the check and MakeFolder, so the next number is tried.
        if (written && files_.Kind(*staging) != PathKind::None) continue;  // taken meanwhile
        int result = files_.LastResult();
        // The error code is read before deleting, so it is the failure of writing or making, not
        // of the delete.
        files_.DeleteJournal();  // what a full disk let through of it
        journal_ = Journal();
        return result;
    }
    // All 1000 names were taken.
    journal_ = Journal();
    files_.DeleteJournal();
    return QST_WRITE_FAILED;
}

// Needs the staging item that Begin recorded, since it dereferences StagingOf. The files are
// expected to be extracted below staging under the same relative paths.
int InstallTransaction::Commit(const std::vector<std::string>& files, const std::vector<std::string>& obsolete,
                               const std::vector<std::string>& kept, TransactionProgress progress) {
    // Copied because appending the plan to journal_.items can reallocate the vector that StagingOf
    // points into.
    const std::string staging = *StagingOf(journal_);
    // The plan: every check before the first move.
    std::vector<JournalItem> plan;
    std::vector<std::string> folders, asides;
    // The first free number that no earlier item of this plan took: with "app.exe.1.qstold" on
    // disk, "app.exe" gets "app.exe.2.qstold".
    auto aside = [&](const std::string& path) {
        unsigned n = 1;
        std::string name;
        do {
            name = Numbered(path + ".", n++, kAsideEnd);
        } while (files_.Kind(name) != PathKind::None || ListsName(asides, name));
        asides.push_back(name);
        return name;
    };
    // A folder that is not there yet comes whole from the staging folder,
    // with every file below it: `carried` tells the caller so.
    std::vector<std::string> carriedFolders;
    // Walks the folders outermost first. With make false it plans nothing and reports a missing
    // folder as QST_NO_ENTRY.
    auto checkAbove = [&](const std::string& path, bool make, bool* carried) {
        for (const std::string& folder : FoldersAbove(path)) {
            // The folder is already planned to arrive whole, so this file comes with it and needs
            // no line of its own.
            if (ListsName(carriedFolders, folder)) return *carried = true, QST_OK;
            if (ListsName(folders, folder)) continue;
            PathKind kind = files_.Kind(folder);
            if (kind == PathKind::Link) return QST_LINK_IN_TARGET;
            if (kind == PathKind::File) return QST_WRITE_FAILED;
            if (kind == PathKind::None && !make) return QST_NO_ENTRY;
            // The first missing folder is carried with everything below it, so the walk stops
            // there: for "data\x\a.txt" with no "data", one carry line for "data" covers the file.
            if (kind == PathKind::None) {
                plan.push_back({ItemKind::Carry, folder, ""});
                carriedFolders.push_back(folder);
                return *carried = true, QST_OK;
            }
            folders.push_back(folder);
        }
        return QST_OK;
    };
    // Any file that cannot be placed stops the whole install before a single move; the rollback
    // only removes the staging folder and the journal, since nothing has moved yet.
    for (const std::string& file : files) {
        bool carried = false;
        int result = checkAbove(file, true, &carried);
        if (result != QST_OK) {
            Note("cannot install " + file + ": a link or file is in its path");
            // The comma operator rolls back first and then returns `result`.
            return RollBack(progress), result;
        }
        if (carried) continue;
        switch (files_.Kind(file)) {
        case PathKind::None: plan.push_back({ItemKind::Add, file, ""}); break;
        case PathKind::File: plan.push_back({ItemKind::Replace, file, aside(file)}); break;
        case PathKind::Folder:
            Note("cannot install " + file + ": a folder is in its place");
            return RollBack(progress), QST_WRITE_FAILED;
        case PathKind::Link:
            Note("cannot install " + file + ": a link is in its place");
            return RollBack(progress), QST_LINK_IN_TARGET;
        }
    }
    // Obsolete files are skipped rather than failing the install when they are also installed, not
    // inside the folder, below a link or a missing or carried folder, or no longer a plain file.
    for (const std::string& file : obsolete) {
        bool carried = false;
        if (ListsName(files, file) || !IsRelativeInside(file) || checkAbove(file, false, &carried) != QST_OK ||
            carried || files_.Kind(file) != PathKind::File) {
            continue;
        }
        plan.push_back({ItemKind::Remove, file, aside(file)});
    }
    // A kept file that is gone needs no line.
    for (const std::string& file : kept) {
        if (files_.Kind(file) == PathKind::File) plan.push_back({ItemKind::Keep, file, aside(file)});
    }
    std::string text;
    for (const JournalItem& item : plan) text += JournalLine(item);
    // The plan is appended to the journal before the first move, so a run stopped mid-move can be
    // undone by Recover.
    if (!files_.WriteJournal(text, true)) {
        int result = files_.LastResult();
        Note("cannot write the journal");
        RollBack(progress);
        return result;
    }
    // Added to journal_ only after the write succeeded, so a failed write rolls back just the
    // staging folder and the created install folder.
    journal_.items.insert(journal_.items.end(), plan.begin(), plan.end());

    return MoveIntoPlace(plan, staging, progress);
}

// Carries out the journalled plan, one move at a time; the first failure or
// a cancel takes back every move made.
int InstallTransaction::MoveIntoPlace(const std::vector<JournalItem>& plan, const std::string& staging,
                                      TransactionProgress progress) {
    // Counts finished moves for progress: a plan of 3 reports 1, 2 and 3 of 3.
    size_t done = 0;
    for (const JournalItem& item : plan) {
        std::string staged = staging + "\\" + item.path;
        bool moved = true;
        switch (item.kind) {
        case ItemKind::Folder: moved = files_.MakeFolder(item.path); break;
        // If the second move fails, the original sits at the set-aside name and the path is empty;
        // PutBack moves it back.
        case ItemKind::Replace: moved = files_.Move(item.path, item.aside) && files_.Move(staged, item.path); break;
        case ItemKind::Add:
        case ItemKind::Carry: moved = files_.Move(staged, item.path); break;
        case ItemKind::Remove: moved = files_.Move(item.path, item.aside); break;
        // The original is set aside and a copy of it takes its place; a rollback puts the original
        // itself back.
        case ItemKind::Keep: moved = files_.Move(item.path, item.aside) && files_.Copy(item.aside, item.path); break;
        default: break;
        }
        int result = moved ? QST_OK : files_.LastResult();
        if (!moved) Note("cannot move " + item.path + " into place");
        // Returning false from the step cancels even after the last move, and everything is rolled
        // back.
        if (moved && progress.step != nullptr && !progress.step(progress.context, item.path, ++done, plan.size())) {
            result = QST_CANCELLED;
        }
        if (result != QST_OK) {
            RollBack(progress);
            return result;
        }
    }
    return QST_OK;
}

// True when any folder above `path` is a link.
bool InstallTransaction::LinkAbove(const std::string& path) {
    for (const std::string& folder : FoldersAbove(path)) {
        if (files_.Kind(folder) == PathKind::Link) return true;
    }
    return false;
}

// Returns true when there is nothing to undo, so RollBack counts that item as done; it undoes only
// what the plan evidently moved.
bool InstallTransaction::PutBack(const JournalItem& item) {
    // A folder turned into a link since the plan leads elsewhere: nothing
    // there is ours, and it is left.
    if (LinkAbove(item.path) || (!item.aside.empty() && LinkAbove(item.aside))) {
        Note("left: a link lies in the path of " + item.path);
        return true;
    }
    const std::string* staging = StagingOf(journal_);
    std::string staged = staging != nullptr ? *staging + "\\" + item.path : std::string();
    PathKind aside = item.aside.empty() ? PathKind::None : files_.Kind(item.aside);
    PathKind path = files_.Kind(item.path);
    switch (item.kind) {
    case ItemKind::Replace:
        // When the staged copy is still in staging, the new file never moved in, and whatever is
        // at the path is not removed.
        if (aside != PathKind::File) return true;  // never moved, or already back
        // The new file is ours only once it has left the staging folder.
        if (path == PathKind::File && files_.Kind(staged) == PathKind::None && !files_.Delete(item.path)) return false;
        return files_.Kind(item.path) == PathKind::None && files_.Move(item.aside, item.path);
    case ItemKind::Add:
        // Deletes only a file that evidently came from staging: one not there, or with its staged
        // copy still in staging, is left.
        if (path != PathKind::File || staging == nullptr || files_.Kind(staged) != PathKind::None) return true;
        return files_.Delete(item.path);
    case ItemKind::Carry:
        // Back into the staging folder, whose removal takes it away.
        if (path != PathKind::Folder || staging == nullptr || files_.Kind(staged) != PathKind::None) return true;
        return files_.Move(item.path, staged);
    case ItemKind::Remove:
        if (aside != PathKind::File) return true;
        // The original goes back only if nothing has taken its place.
        return path == PathKind::None && files_.Move(item.aside, item.path);
    case ItemKind::Keep:
        if (aside != PathKind::File) return true;
        // The copy made by MoveIntoPlace is deleted, then the original comes back.
        if (path == PathKind::File && !files_.Delete(item.path)) return false;
        return files_.Move(item.aside, item.path);
    default:
        return true;
    }
}

// Undoes the newest item first, then removes staging and the folders made. True only if every item
// went back and staging is gone.
bool InstallTransaction::RollBack(TransactionProgress progress) {
    bool all = true;
    // Counts the kinds that PutBack handles, which are exactly the kinds not skipped below, so
    // progress counts down to 0: with 4 such items it reports 3, 2, 1, 0 of 4.
    size_t files = 0;
    for (const JournalItem& item : journal_.items) {
        files += item.kind == ItemKind::Replace || item.kind == ItemKind::Add || item.kind == ItemKind::Remove ||
                 item.kind == ItemKind::Keep || item.kind == ItemKind::Carry;
    }
    size_t left = files;
    // Counts down from the end without underflow: the test sees i before the decrement.
    for (size_t i = journal_.items.size(); i-- > 0;) {
        const JournalItem& item = journal_.items[i];
        if (item.kind == ItemKind::Staging || item.kind == ItemKind::Created || item.kind == ItemKind::Folder) continue;
        if (!PutBack(item)) {
            Note("cannot put back " + item.path);
            all = false;
        }
        // The step's answer is ignored, so a rollback cannot be cancelled.
        if (progress.step != nullptr) progress.step(progress.context, item.path, --left, files);
    }
    const std::string* staging = StagingOf(journal_);
    // Carried folders that were moved back into staging go with it.
    if (staging != nullptr && files_.Kind(*staging) == PathKind::Folder && !files_.RemoveTree(*staging)) {
        Note("cannot remove " + *staging);
        all = false;
    }
    bool installFolder = false;
    // The install folder itself is only noted here, and removed last.
    for (size_t i = journal_.items.size(); i-- > 0;) {
        const JournalItem& item = journal_.items[i];
        if (item.kind == ItemKind::Created && item.path.empty()) installFolder = true;
        else if (item.kind == ItemKind::Folder || item.kind == ItemKind::Created) files_.RemoveFolder(item.path);
    }
    // Kept when something could not be put back: the next run tries again.
    if (all) files_.DeleteJournal();
    // The install folder Begin was told it created is removed only after a full rollback, after
    // the journal is deleted.
    if (all && installFolder) files_.RemoveFolder("");
    journal_ = Journal();
    return all;
}

// Ends a transaction whose moves all succeeded, by deleting the set-aside originals and the
// staging folder; failures are only noted.
void InstallTransaction::Complete() {
    // "complete" is appended before any deletion, so a run stopped during cleanup is finished by
    // Recover rather than rolled back; a journal already complete is not marked twice.
    if (!journal_.complete && !files_.WriteJournal("complete\r\n", true)) Note("cannot mark the journal complete");
    journal_.complete = true;
    for (const JournalItem& item : journal_.items) {
        // Set-aside paths below a link, or no longer plain files, are left alone; a successful
        // delete moves on to the next item.
        if (item.aside.empty() || LinkAbove(item.aside) || files_.Kind(item.aside) != PathKind::File ||
            files_.Delete(item.aside)) {
            continue;
        }
        // A set-aside copy still open is scheduled for deletion at restart, so it does not hold up
        // the install.
        if (files_.DeleteAtRestart(item.aside)) {
            Note("in use, deleted at the next restart: " + item.aside);
        } else {
            Note("cannot delete " + item.aside);
        }
    }
    const std::string* staging = StagingOf(journal_);
    // Only leftovers should remain in staging here, since added, replaced and carried items were
    // moved out of it.
    if (staging != nullptr && files_.Kind(*staging) == PathKind::Folder && !files_.RemoveTree(*staging)) {
        Note("cannot remove " + *staging);
    }
    // The journal is deleted even when some deletions failed; remaining set-aside copies are only
    // noted.
    files_.DeleteJournal();
    journal_ = Journal();
}
