// The transaction's disk on Windows (TransactionFiles below one install
// folder, through the C interface's disk: held folders, never a link
// followed, removal by handle) and the check for files held open by other
// programs. Win32.
#ifndef SETUP_INSTALL_TRANSACTION_WIN32_H
#define SETUP_INSTALL_TRANSACTION_WIN32_H

#include <windows.h>

#include <string>
#include <vector>

#include "install_transaction.h"
#include "qstpkg.h"

// Each call holds the install folder (and every folder on its way) while
// it runs, and nothing between calls: the caller may remove the folder
// itself afterwards.
class Win32TransactionFiles : public TransactionFiles {
public:
    explicit Win32TransactionFiles(const std::wstring& folder) : folder_(folder) {}

    PathKind Kind(const std::string& path) override;
    bool Move(const std::string& from, const std::string& to) override;
    bool Copy(const std::string& from, const std::string& to) override;
    bool Delete(const std::string& path) override;
    bool DeleteAtRestart(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    bool RemoveFolder(const std::string& path) override;
    bool RemoveTree(const std::string& path) override;
    bool WriteJournal(const std::string& text, bool append) override;
    bool ReadJournal(std::string* text) override;
    bool DeleteJournal() override;
    int LastResult() override;

    std::wstring Full(const std::string& path) const;

private:
    // Runs `step` on the install folder's disk; its result kept for LastResult.
    template <typename Step>
    bool Run(Step step);
    bool Done(int result);

    std::wstring folder_;
    int result_ = QST_OK;
};

struct HeldFile {
    std::string path;     // relative, UTF-8
    std::wstring holder;  // the program holding it, where the system can tell; else empty
};

// The first of `files` (relative to `folder`, UTF-8) that exists and cannot
// be opened for deletion and writing without sharing, because another
// program holds it. Links and folders are not opened (the commit refuses
// them). False when none is held.
bool FindHeldFile(const std::wstring& folder, const std::vector<std::string>& files, HeldFile* held);

#endif
