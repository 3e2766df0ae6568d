// An install over an earlier one as one transaction: the new files are
// written into a staging folder of ours inside the install folder, then
// renamed into place, each file they replace renamed aside beside itself
// first. A journal in the install folder, written and flushed before the
// first rename, lists every move, so that a failure, a cancel or a killed
// run (found by the next one) puts the earlier version back as it was, and
// nothing of ours is left once the install completed.
//
// The journal is UTF-8 text, one item a line, fields separated by tabs,
// paths relative to the install folder, read with the install record's
// reader (ReadTextLines) and name rules:
//   KVSETUP TRANSACTION 1
//   token    <32 hex digits>             random, this run's; also stored in the
//                                        product's own registry entry
//   staging  ~kvsetup.<n>.staging        the staging folder (removed whole)
//   created  <folder>                    made before the staging ("" the install folder)
//   folder   <folder>                    made by the commit
//   replace  <path>  <path>.<n>.qstold   set aside, the staged file put in its place
//   add      <path>                      a staged file put where nothing was
//   remove   <path>  <path>.<n>.qstold   set aside, nothing in its place
//   keep     <path>  <path>.<n>.qstold   set aside, a copy left in its place for
//                                        the registration to rewrite
//   complete                             the install completed: only asides to delete
// The plan (folder ... keep) is written in one go before the first rename;
// what each item reached is read from the disk, so a line per move is not
// needed. The install folder may be writable by others: a journal is acted
// on only when its token is the one the product's registry entry holds for
// this folder (where only the installing user, or an administrator for a
// machine-wide install, writes); any other is left alone. Portable: the disk is reached through TransactionFiles, whose
// Win32 table is install_transaction_win32.h's and whose test double is in
// memory.
#ifndef SETUP_INSTALL_TRANSACTION_H
#define SETUP_INSTALL_TRANSACTION_H

#include <cstddef>
#include <string>
#include <vector>

// The journal's name in the install folder.
extern const char kJournalName[];

enum class PathKind { None, File, Folder, Link };

// The disk below one install folder. Paths are relative to it, UTF-8, with
// '\\'; "" is the folder itself. No call follows a link or reparse point.
class TransactionFiles {
public:
    virtual ~TransactionFiles() = default;
    // What is at `path`; Link for any reparse point or symbolic link.
    virtual PathKind Kind(const std::string& path) = 0;
    // Renames the file or folder (with all it holds) `from` to `to`, which
    // must not exist.
    virtual bool Move(const std::string& from, const std::string& to) = 0;
    // Copies the file `from` to `to`, which must not exist, and flushes it.
    virtual bool Copy(const std::string& from, const std::string& to) = 0;
    // Deletes a file (read-only too) or the link itself.
    virtual bool Delete(const std::string& path) = 0;
    // Deletes the file at the next restart.
    virtual bool DeleteAtRestart(const std::string& path) = 0;
    virtual bool MakeFolder(const std::string& path) = 0;
    // Removes an empty folder.
    virtual bool RemoveFolder(const std::string& path) = 0;
    // Removes a folder of ours and all below it; links inside are removed
    // as links, never entered.
    virtual bool RemoveTree(const std::string& path) = 0;
    // The journal: replaced whole or appended to, flushed before returning.
    virtual bool WriteJournal(const std::string& text, bool append) = 0;
    // False when there is none (or it cannot be read).
    virtual bool ReadJournal(std::string* text) = 0;
    virtual bool DeleteJournal() = 0;
    // Why the last call failed, as a QstResult code (QST_DISK_FULL ...).
    virtual int LastResult() = 0;
};

// Carry: a staged folder whose place was free, moved in whole with all it
// holds (one rename instead of one per file).
enum class ItemKind { Staging, Created, Folder, Replace, Add, Remove, Keep, Carry };

struct JournalItem {
    ItemKind kind;
    std::string path;   // the staging folder, a folder, or the file in its place
    std::string aside;  // Replace, Remove, Keep: where the earlier file waits
};

struct Journal {
    std::string token;  // "" when the journal holds none
    std::vector<JournalItem> items;
    bool complete = false;
};

// Recover's result for a journal it cannot prove this product's: damaged,
// without a token, or with another one than `token`. Not a QstResult code.
constexpr int TRANSACTION_FOREIGN_JOURNAL = 0x1000;

// True for a journal token: 32 lower-case hex digits.
bool IsToken(const std::string& text);

std::string JournalText(const Journal& journal);
std::string JournalLine(const JournalItem& item);

// Reads a journal's text (ReadTextLines, a cut last line left out). False
// with `reason` for anything but a journal whose every path keeps the
// extraction engine's name rules (IsRelativeInside) and names only what a
// transaction makes: a staging folder "~kvsetup.<n>.staging" of one
// component, asides "<path>.<n>.qstold" beside their file; at most one
// token, of IsToken's form.
bool ParseJournal(const std::string& text, Journal* journal, std::string* reason);

// Told of each file as it is moved, forwards (done grows) and while a
// rollback takes moves back (done shrinks). Return false to ask to stop
// (heeded only while committing).
struct TransactionProgress {
    bool (*step)(void* context, const std::string& path, size_t done, size_t total) = nullptr;
    void* context = nullptr;
};

// Log lines of the transaction (UTF-8), one per event.
struct TransactionLog {
    void (*line)(void* context, const std::string& text) = nullptr;
    void* context = nullptr;
};

// The results of Begin, Commit, Recover, as QstResult codes: 0 success,
// QST_CANCELLED, or the reason from TransactionFiles::LastResult.
class InstallTransaction {
public:
    InstallTransaction(TransactionFiles& files, TransactionLog log) : files_(files), log_(log) {}

    // Puts back what a killed run's journal lists (or, past its completion,
    // deletes its asides), then removes the journal. 0 also when there is
    // none. Acts only on a journal whose token is `token` (the one the
    // product's entry holds for this folder; "" when none): one that does
    // not parse, holds no token or another is left alone and logged:
    // TRANSACTION_FOREIGN_JOURNAL. A move through a folder that has become
    // a link is not made (logged).
    int Recover(TransactionProgress progress, const std::string& token);

    // Before anything is written: writes the journal with `token` (stored
    // by the caller beforehand where Recover's caller finds it), naming a
    // free staging folder and `createdInstallFolder` (the caller made the
    // install folder for this run), then makes that folder, empty and ours
    // (`staging`, relative).
    int Begin(bool createdInstallFolder, const std::string& token, std::string* staging);

    // After the new files are complete in the staging folder: plans, writes
    // the plan to the journal, then moves. `files` are the staged files
    // (relative to the staging folder, the same below the install folder);
    // `obsolete` files of the earlier install to remove (missing ones are
    // skipped); `kept` files that the registration rewrites, set aside with a
    // copy in place when they exist. On any failure or a stop asked by
    // `progress`, everything is put back (RollBack) before returning.
    int Commit(const std::vector<std::string>& files, const std::vector<std::string>& obsolete,
               const std::vector<std::string>& kept, TransactionProgress progress);

    // Puts the earlier install back: each item from the last one, the
    // staging folder and the folders made removed, the journal deleted.
    // What cannot be put back is logged and kept (with the journal, so that
    // the next run tries again). True when all was put back.
    bool RollBack(TransactionProgress progress);

    // The install completed: marks the journal complete, deletes the asides
    // (one still in use at the next restart, logged), the staging folder and
    // the journal.
    void Complete();

private:
    bool LinkAbove(const std::string& path);
    bool PutBack(const JournalItem& item);
    void Note(const std::string& text);
    int MoveIntoPlace(const std::vector<JournalItem>& plan, const std::string& staging, TransactionProgress progress);

    TransactionFiles& files_;
    TransactionLog log_;
    Journal journal_;
};

// The relative folders above `path`, outermost first ("a\\b\\c" gives "a", "a\\b").
std::vector<std::string> FoldersAbove(const std::string& path);

#endif
