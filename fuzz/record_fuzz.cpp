// The setup program's reader of what it finds in an install folder, over
// arbitrary bytes: the install record and the transaction journal (one
// reader), and the recovery a journal drives. What is read back writes out
// and reads again the same; every path the recovery touches stays inside
// the install folder by the extraction engine's rules.
#include <cstdint>
#include <string>

#include "install_record.h"
#include "install_transaction.h"
#include "qstpkg.h"

namespace {

void Inside(const std::string& path) {
    if (!path.empty() && !IsRelativeInside(path)) __builtin_trap();
}

// A disk where the kind of each path follows from its length, so that the
// recovery takes every branch; every path it is handed is checked.
class CheckingDisk : public TransactionFiles {
public:
    explicit CheckingDisk(const std::string& journal) : journal_(journal) {}
    PathKind Kind(const std::string& p) override {
        Inside(p);
        return static_cast<PathKind>(p.size() % 4);
    }
    bool Move(const std::string& from, const std::string& to) override { return Inside(from), Inside(to), true; }
    bool Copy(const std::string& from, const std::string& to) override { return Inside(from), Inside(to), true; }
    bool Delete(const std::string& p) override { return Inside(p), p.size() % 3 != 0; }
    bool DeleteAtRestart(const std::string& p) override { return Inside(p), true; }
    bool MakeFolder(const std::string& p) override { return Inside(p), true; }
    bool RemoveFolder(const std::string& p) override { return Inside(p), true; }
    bool RemoveTree(const std::string& p) override { return Inside(p), true; }
    bool WriteJournal(const std::string&, bool) override { return true; }
    bool ReadJournal(std::string* text) override { return *text = journal_, true; }
    bool DeleteJournal() override { return true; }
    int LastResult() override { return QST_WRITE_FAILED; }

private:
    std::string journal_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string reason;

    InstallRecord record;
    if (ParseRecord(text, &record, &reason)) {
        for (const RecordFile& file : record.files) Inside(file.path);
        for (const std::string& folder : record.folders) Inside(folder);
        InstallRecord again;
        std::string written = RecordText(record);
        if (!ParseRecord(written, &again, &reason) || RecordText(again) != written) __builtin_trap();
    }

    Journal journal;
    if (ParseJournal(text, &journal, &reason)) {
        Journal again;
        std::string written = JournalText(journal);
        if (!ParseJournal(written, &again, &reason) || JournalText(again) != written) __builtin_trap();
        // Recovery as its owner: the journal's own token.
        CheckingDisk disk(text);
        InstallTransaction transaction(disk, {});
        int result = transaction.Recover({}, journal.token);
        if (journal.token.empty() ? result != TRANSACTION_FOREIGN_JOURNAL : result == TRANSACTION_FOREIGN_JOURNAL) {
            __builtin_trap();
        }
    } else {
        CheckingDisk disk(text);
        InstallTransaction transaction(disk, {});
        if (transaction.Recover({}, "0123456789abcdef0123456789abcdef") != TRANSACTION_FOREIGN_JOURNAL) __builtin_trap();
    }

    std::string path = text.c_str();
    QstCheckRelativePath(path.c_str());
    return 0;
}
