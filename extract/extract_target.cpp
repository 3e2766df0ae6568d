// The target folder of one call: folders held step by step, files created
// in place or beside their name, and the removal of exactly what the call
// created.
#include <cerrno>
#include <cstdlib>
#include <new>

#include "extract/extract.h"
#include "extract_platform.h"

namespace extract {

namespace {

// Each output stream gets a buffer of 1 << 16 = 65536 bytes, handed to SetFileBuffering.
constexpr size_t kOutputBuffer = 1 << 16;
// Beside names tried per Create; each call takes a block of this many counter values under the
// lock, so two threads never try the same name.
constexpr unsigned kBesideAttempts = 100;

}  // namespace

Target::~Target() {
    // RollBack nulls the slot of each folder it hands to RemoveIn, which releases it; a null slot
    // is skipped here so no folder is released twice.
    for (HeldFolder* folder : folders_) {
        if (folder != nullptr) ReleaseFolder(folder);
    }
}

int Target::Open(const NativePath& root, bool create, std::unique_ptr<Target>* target) {
    std::unique_ptr<Target> made(new Target());
    // The deepest part of the path that exists is held by path; each missing
    // folder below it is made relative to its parent.
    std::vector<NativePath> missing;
    NativePath at = root;
    HeldFolder* held = nullptr;
    // Walks up from the root until a folder can be held. For C:\a\b\c with only C:\a present,
    // missing becomes {c, b} and C:\a is held at index 0.
    for (;;) {
        int result = OK;
        held = HoldFolderPath(at, &result);
        if (held != nullptr) break;
        NativePath parent, name;
        if (result != NO_ENTRY || !create || !SplitNative(at, &parent, &name)) {
            // A missing root that may not be made, or cannot be split further, is reported as
            // WRITE_FAILED rather than NO_ENTRY.
            return result == NO_ENTRY ? WRITE_FAILED : result;
        }
        missing.push_back(name);
        at = parent;
    }
    made->folders_.push_back(held);
    size_t folder = 0;
    // Made from the shallowest missing name down. Each made folder lands in made_, so RollBack
    // removes those made so far.
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        int result = made->Hold(folder, *name, true, &folder);
        if (result != OK) {
            made->RollBack();
            return result;
        }
    }
    made->root_ = folder;
    // Keys are relative to the root, so the root's key is empty.
    made->keys_[folder] = NativePath();
    made->known_.clear();  // the folders above the root are no folders of the tree
    *target = std::move(made);
    return OK;
}

int Target::Hold(size_t parent, const NativePath& name, bool create, size_t* folder) {
    bool created = false;
    int result = OK;
    // On success folders_ and keys_ each grow by one, keeping their indexes matched.
    HeldFolder* held = HoldFolderIn(folders_[parent], name, create, &created, &result);
    if (held == nullptr) return result;
    folders_.push_back(held);
    *folder = folders_.size() - 1;
    keys_.push_back(JoinNative(keys_[parent], name));
    known_[keys_.back()] = *folder;
    if (created) {
        // Only folders this call made are recorded, with their held index, so that removal goes
        // through their own handle.
        Made m{parent, name, {0, 0}, true, *folder};
        FolderIdentity(held, m.identity);
        std::lock_guard<std::mutex> hold(lock_);
        made_.push_back(m);
    }
    return OK;
}

// For {x, y} the keys are "x" then "x\y"; known ones are reused, and the rest are held or made in
// turn below the last one.
int Target::Folder(const std::vector<NativePath>& components, size_t* folder) {
    size_t at = root_;
    NativePath key;
    for (size_t i = 0; i < components.size(); i++) {
        key = JoinNative(key, components[i]);
        auto known = known_.find(key);
        if (known != known_.end()) {
            at = known->second;
            continue;
        }
        int result = Hold(at, components[i], true, &at);
        if (result != OK) return result;
    }
    *folder = at;
    return OK;
}

int Target::Create(size_t folder, const NativePath& name, uint32_t attributes, Taken taken, OutputFile* file) {
    HeldFolder* in = folders_[folder];
    file->folder = folder;
    file->name = name;
    int result = OK;
    FILE* stream = CreateFileIn(in, name, attributes, file->identity, &result);
    file->inPlace = stream != nullptr;
    file->written = name;
    if (stream == nullptr) {
        // A plain write failure is refined by WriteFailure, which may report DISK_FULL instead.
        if (result != NAME_TAKEN) return result == WRITE_FAILED ? WriteFailure(folder, 0, 0) : result;
        // The name is taken: a link is replaced only under REPLACE_FILE_OR_LINK, and a folder or
        // other object never. Otherwise the data goes to a beside name that Commit renames over
        // it.
        Kind kind = InspectIn(in, name);
        if (kind == Kind::LINK && taken != Taken::REPLACE_FILE_OR_LINK) return LINK_IN_TARGET;
        if (kind == Kind::FOLDER || kind == Kind::OTHER) return WRITE_FAILED;
        if (taken == Taken::KEEP) return NAME_TAKEN;
        unsigned start;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // With the counter at 0 this call tries name.0.qsttmp to name.99.qsttmp, and the next
            // starts at 100.
            start = temporaryCounter_;
            temporaryCounter_ += kBesideAttempts;
        }
        for (unsigned n = 0; n < kBesideAttempts && stream == nullptr; n++) {
            file->written = BesideName(name, start + n);
            // Created with no attributes; Commit applies the real ones after the rename.
            stream = CreateFileIn(in, file->written, 0, file->identity, &result);
            if (stream == nullptr && result != NAME_TAKEN) return result;
        }
        if (stream == nullptr) return WRITE_FAILED;
    }
    file->file = static_cast<ArchiveFile*>(malloc(sizeof(ArchiveFile)));
    if (file->file == nullptr) {
        fclose(stream);
        // The new file is removed through its identity, so only the object this call created goes.
        RemoveIn(in, file->written, file->identity, false, nullptr);
        return NO_MEMORY;
    }
    file->file->stream = stream;
    file->file->buffer = nullptr;
    SetFileBuffering(file->file, nullptr, _IOFBF, kOutputBuffer);
    return OK;
}

int Target::WriteFailure(size_t folder, int error, uint64_t size) { return WriteFailureIn(folders_[folder], error, size); }

int Target::Commit(OutputFile* file, uint32_t attributes, uint64_t size) {
    HeldFolder* in = folders_[file->folder];
    errno = 0;
    bool written = FlushArchiveFile(file->file) == 0 && ferror(file->file->stream) == 0;
    // errno is taken before the close can change it. A close failure counts only when the flush
    // succeeded.
    int error = errno;
    if (CloseArchiveFile(file->file) != 0 && written) {
        written = false;
        error = errno;
    }
    // Cleared so a later Abandon does not close the stream a second time.
    file->file = nullptr;
    int result = written ? OK : WriteFailureIn(in, error, size);
    if (result == OK && !file->inPlace) {
        result = RenameIn(in, file->written, file->name);
        if (result == OK) ApplyAttributesIn(in, file->name, attributes);
    } else if (result == OK && !CreationSetsAttributes(attributes)) {
        ApplyAttributesIn(in, file->name, attributes);
    }
    if (result != OK) {
        RemoveIn(in, file->written, file->identity, false, nullptr);
        return result;
    }
    // Only files made in place are recorded; a file that replaced an existing name is not removed
    // by RollBack.
    if (file->inPlace) {
        Made m{file->folder, file->name, {file->identity[0], file->identity[1]}, false, 0};
        std::lock_guard<std::mutex> hold(lock_);
        made_.push_back(m);
    }
    return OK;
}

void Target::Abandon(OutputFile* file) {
    if (file->file != nullptr) CloseArchiveFile(file->file);
    file->file = nullptr;
    // Removes the written file, whether in place or beside, and only while its identity matches.
    RemoveIn(folders_[file->folder], file->written, file->identity, false, nullptr);
}

void Target::RollBack(Removal removal) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t done = 0;
    // Newest first, so files and inner folders go before the folders holding them; a folder is
    // removed only when empty.
    for (auto m = made_.rbegin(); m != made_.rend(); ++m) {
        HeldFolder* held = m->isFolder ? folders_[m->held] : nullptr;
        if (m->isFolder) folders_[m->held] = nullptr;
        RemoveIn(folders_[m->folder], m->name, m->identity, m->isFolder, held);
        if (removal.removed == nullptr) continue;
        // The folders numbered up to the root's lie above the tree. Without
        // memory for the path the object is still counted, as the root.
        NativePath path;
        try {
            if (!m->isFolder || m->held > root_) path = JoinNative(keys_[m->folder], m->name);
        } catch (const std::bad_alloc&) {
        }
        // Reported with a 1-based count out of made_.size(); folders numbered up to root_ get an
        // empty path.
        removal.removed(removal.context, path, ++done, made_.size());
    }
    made_.clear();
}

}  // namespace extract
