// The disk below one root folder (extract_disk.h): relative paths checked
// with the engine's name rules, each folder on the way held from the root
// down, the platform reached through extract_platform.h. Portable.
#include <memory>

#include "extract/extract_disk.h"
#include "extract_platform.h"

namespace extract {

// Makes one attempt, then repeats it while it answers HELD_FOR_NOW or ACCESS_DENIED, up to
// policy.tries attempts in all, pausing pauseMs before each repeat through the caller's wait when
// one is given. With tries 3 there are at most 3 attempts and 2 pauses; tries 0 or 1 give the
// first attempt only.
int RetryWhileHeld(int (*attempt)(void* context), void* context, const RetryPolicy& policy) {
    int result = attempt(context);
    for (unsigned tried = 1; tried < policy.tries && (result == HELD_FOR_NOW || result == ACCESS_DENIED); tried++) {
        if (policy.wait != nullptr) {
            policy.wait(policy.context, policy.pauseMs);
        } else {
            PauseMilliseconds(policy.pauseMs);
        }
        result = attempt(context);
    }
    // A hold that outlasts every try ends as WRITE_FAILED, while ACCESS_DENIED is passed on as it
    // is, so that Again can note it.
    return result == HELD_FOR_NOW ? WRITE_FAILED : result;
}

Disk::~Disk() {
    // root_ stays null when Open could not hold the root, so it is released only when set.
    if (root_ != nullptr) ReleaseFolder(root_);
}

// The root is held before anything else; when that fails, the half-made Disk is destroyed,
// HoldFolderPath's result is returned and *disk is left as it was.
int Disk::Open(const NativePath& root, std::unique_ptr<Disk>* disk, const RetryPolicy& retry) {
    std::unique_ptr<Disk> made(new Disk());
    int result = OK;
    made->root_ = HoldFolderPath(root, &result);
    if (made->root_ == nullptr) return result;
    made->rootPath_ = root;
    made->retry_ = retry;
    *disk = std::move(made);
    return OK;
}

template <typename Attempt>
int Disk::Again(Attempt&& attempt) {
    // A copy, so that cutting the tries for a denied disk never changes retry_ itself.
    RetryPolicy policy = retry_;
    // No rights is no scanner: once a refusal outlasted the tries, the
    // next ones are taken at their word rather than waited for again.
    if (denied_) policy.tries = 1;
    int result = RetryWhileHeld(attempt, policy);
    if (result == ACCESS_DENIED) denied_ = true;
    return result;
}

// Every folder above the last component ends up held from the root down, place->folder is the
// deepest of them (the root when there is none) and place->name is the last component; an empty
// path is the root itself with an empty name. A failure while holding leaves the whole place, so
// callers never let go of a half-built one.
int Disk::Reach(const std::string& path, Place* place) {
    if (root_ == nullptr) return NO_ENTRY;
    std::vector<NativePath> names;
    if (!path.empty()) {
        std::vector<std::string> components;
        std::string reason;
        // Every name is checked and converted before any folder is held, so a bad name touches
        // nothing on disk.
        if (!SplitRelativeName(path, &components, &reason)) return UNSAFE_NAME;
        names.resize(components.size());
        for (size_t i = 0; i < components.size(); i++) {
            int result = NativeNameUtf8(components[i], &names[i]);
            if (result != OK) return result;
        }
    }
    // The folders a place holds already, as far as this path goes through
    // them too, stay held; the rest are let go of, deepest first.
    size_t folders = names.empty() ? 0 : names.size() - 1, kept = 0;
    while (kept < place->held.size() && kept < folders && place->names[kept] == names[kept]) kept++;
    while (place->held.size() > kept) {
        ReleaseFolder(place->held.back());
        place->held.pop_back();
        place->names.pop_back();
    }
    place->folder = place->held.empty() ? root_ : place->held.back();
    for (size_t i = kept; i < folders; i++) {
        HeldFolder* held = nullptr;
        int result = Again([&] {
            bool created = false;
            int why = OK;
            held = HoldFolderIn(place->folder, names[i], false, &created, &why);
            return held != nullptr ? OK : why;
        });
        if (held == nullptr) {
            Leave(place);
            return result;
        }
        place->held.push_back(held);
        place->names.push_back(names[i]);
        place->folder = held;
    }
    place->name = names.empty() ? NativePath() : names.back();
    return OK;
}

void Disk::Leave(Place* place) {
    for (auto held = place->held.rbegin(); held != place->held.rend(); ++held) ReleaseFolder(*held);
    place->held.clear();
    place->names.clear();
    place->folder = nullptr;
}

// A link on the way reports LINK, and any other failure to reach reports NONE, both with OK; only
// UNSAFE_NAME and BAD_PATH come back as errors, with no place to leave since Reach leaves its own
// on failure.
int Disk::KindOf(const std::string& path, DiskKind* kind) {
    Place place;
    int result = Reach(path, &place);
    *kind = DiskKind::NONE;
    if (result == LINK_IN_TARGET) *kind = DiskKind::LINK;
    if (result == UNSAFE_NAME || result == BAD_PATH) return result;
    if (result != OK) return OK;
    // An empty name is the root, always a folder; an entry that is neither missing, a folder nor a
    // link counts as a file.
    if (place.name.empty()) {
        *kind = DiskKind::FOLDER;
    } else {
        switch (InspectIn(place.folder, place.name)) {
        case Kind::MISSING: *kind = DiskKind::NONE; break;
        case Kind::FOLDER: *kind = DiskKind::FOLDER; break;
        case Kind::LINK: *kind = DiskKind::LINK; break;
        case Kind::FILE:
        case Kind::OTHER: *kind = DiskKind::FILE; break;
        }
    }
    Leave(&place);
    return OK;
}

int Disk::MakeFolder(const std::string& path) {
    Place place;
    int result = Reach(path, &place);
    if (result != OK) return result;
    // The root exists already, so asking for it is NAME_TAKEN.
    result = place.name.empty() ? NAME_TAKEN : MakeFolderIn(place.folder, place.name);
    Leave(&place);
    return result;
}

// Both places are held at once and step runs on their folders and names, retried through Again;
// neither side may be the root (BAD_PATH). When the target cannot be reached the source is still
// left, and leaving a place already left does nothing.
template <typename Step>
int Disk::Between(const std::string& from, const std::string& to, Step&& step) {
    Place source, target;
    int result = Reach(from, &source);
    if (result != OK) return result;
    result = Reach(to, &target);
    if (result == OK && (source.name.empty() || target.name.empty())) result = BAD_PATH;
    if (result == OK) result = Again([&] { return step(source.folder, source.name, target.folder, target.name); });
    Leave(&target);
    Leave(&source);
    return result;
}

int Disk::Move(const std::string& from, const std::string& to) { return Between(from, to, MoveBetween); }

int Disk::Copy(const std::string& from, const std::string& to) { return Between(from, to, CopyBetween); }

int Disk::RemoveFile(const std::string& path, FileCheck check, void* context) {
    Place place;
    int result = Reach(path, &place);
    if (result != OK) return result;
    result = RemoveFileAt(place, check, context);
    Leave(&place);
    return result;
}

// results needs count slots; the return is the first result that is not OK, so OK, NO_ENTRY,
// WRITE_FAILED returns NO_ENTRY. A path that cannot be reached has left the place, so the next
// path starts from the root again.
int Disk::RemoveFiles(size_t count, const char* const* paths, FileCheck check, void* const* contexts, int* results) {
    // One place for the whole list: a folder that the next file lies in
    // too is held on, not opened again from the root.
    Place place;
    int first = OK;
    for (size_t i = 0; i < count; i++) {
        int result = Reach(paths[i], &place);
        if (result == OK) result = RemoveFileAt(place, check, contexts != nullptr ? contexts[i] : nullptr);
        results[i] = result;
        if (first == OK) first = result;
    }
    Leave(&place);
    return first;
}

// The file is opened inside its held folder, check approves the content read through that same
// handle, and only then is the file removed through it. A refusal gives CANCELLED, a read error
// its own result; the file is then closed and kept. The root, with its empty name, is
// WRITE_FAILED.
int Disk::RemoveFileAt(const Place& place, FileCheck check, void* context) {
    OpenedFile* file = nullptr;
    int result = OK;
    if (place.name.empty()) {
        result = WRITE_FAILED;
    } else {
        result = Again([&] { return OpenFileIn(place.folder, place.name, true, &file); });
    }
    if (result == OK && check != nullptr) {
        // The whole content through the open file; 64 KiB at a time.
        std::unique_ptr<char[]> buffer(new char[1 << 16]);
        bool approved = true;
        for (;;) {
            size_t got = 0;
            result = ReadOpened(file, buffer.get(), 1 << 16, &got);
            if (result != OK) break;
            // End of content reaches check as a call with null and 0, and its answer there
            // decides.
            if (got == 0) {
                approved = check(context, nullptr, 0);
                break;
            }
            if (!check(context, buffer.get(), got)) {
                approved = false;
                break;
            }
        }
        if (result == OK && !approved) result = CANCELLED;
    }
    if (result == OK) {
        result = RemoveOpened(file);
    } else if (file != nullptr) {
        CloseOpened(file);
    }
    return result;
}

int Disk::RemoveFolder(const std::string& path) {
    Place place;
    int result = RemoveFolderIn(path, &place);
    Leave(&place);
    return result;
}

int Disk::RemoveFolders(size_t count, const char* const* paths, int* results) {
    // As RemoveFiles: one place for the list. The folder removed is never
    // one the place holds (Reach holds only those above the last component).
    Place place;
    int first = OK;
    for (size_t i = 0; i < count; i++) {
        results[i] = RemoveFolderIn(paths[i], &place);
        if (first == OK) first = results[i];
    }
    Leave(&place);
    return first;
}

// The place stays held on return, for RemoveFolders to reuse; the caller leaves it. For the empty
// path the place is left first, so nothing inside the root stays held, and root_ is tested on each
// try because RemoveRootFolder gets its address.
int Disk::RemoveFolderIn(const std::string& path, Place* place) {
    if (path.empty() && root_ != nullptr) {
        Leave(place);
        return Again([&] { return root_ == nullptr ? static_cast<int>(NO_ENTRY) : RemoveRootFolder(&root_, rootPath_); });
    }
    int result = Reach(path, place);
    if (result != OK) return result;
    HeldFolder* folder = nullptr;
    result = Again([&] {
        int why = OK;
        folder = HoldFolderForRemoval(place->folder, place->name, &why);
        return folder != nullptr ? OK : why;
    });
    if (result == OK) result = RemoveHeldFolder(place->folder, place->name, folder);
    // A removal refused by a holder is not retried at this step and reaches the caller as
    // WRITE_FAILED.
    if (result == HELD_FOR_NOW) result = WRITE_FAILED;
    return result;
}

// Removes depth first, holding each folder for removal before listing it; each child is removed by
// the kind it shows now, and a link is removed itself, never followed. The first failure among the
// children wins, a child already gone (NO_ENTRY) counting as removed.
int Disk::RemoveTreeIn(HeldFolder* parent, const NativePath& name) {
    HeldFolder* folder = nullptr;
    int result = Again([&] {
        int why = OK;
        folder = HoldFolderForRemoval(parent, name, &why);
        return folder != nullptr ? OK : why;
    });
    if (result != OK) return result;
    std::vector<NativePath> names;
    result = Again([&] { return ListFolderIn(folder, &names); });
    for (const NativePath& child : names) {
        int removed = OK;
        switch (InspectIn(folder, child)) {
        case Kind::MISSING: break;
        case Kind::LINK: removed = Again([&] { return RemoveLinkIn(folder, child); }); break;
        case Kind::FOLDER:
            removed = RemoveTreeIn(folder, child);
            // Became a link since it was looked at: removed as one.
            if (removed == LINK_IN_TARGET) removed = Again([&] { return RemoveLinkIn(folder, child); });
            break;
        case Kind::FILE:
        case Kind::OTHER: {
            OpenedFile* file = nullptr;
            removed = Again([&] { return OpenFileIn(folder, child, true, &file); });
            // A file that became a link since it was looked at is refused by OpenFileIn with
            // LINK_IN_TARGET and removed as a link instead.
            if (removed == LINK_IN_TARGET) removed = Again([&] { return RemoveLinkIn(folder, child); });
            if (removed == OK) removed = RemoveOpened(file);
            break;
        }
        }
        if (result == OK && removed != NO_ENTRY) result = removed;
    }
    // Removed while held, through its own handle, also after a failure above
    // (then it is not empty, and stays).
    int own = RemoveHeldFolder(parent, name, folder);
    if (own == HELD_FOR_NOW) own = WRITE_FAILED;
    return result != OK ? result : own;
}

int Disk::RemoveTree(const std::string& path) {
    Place place;
    int result = Reach(path, &place);
    if (result != OK) return result;
    if (place.name.empty()) {
        Leave(&place);
        return BAD_PATH;
    }
    // A link named by the path itself is refused rather than removed; links further down are
    // removed without being followed.
    result = InspectIn(place.folder, place.name) == Kind::LINK ? LINK_IN_TARGET : RemoveTreeIn(place.folder, place.name);
    Leave(&place);
    return result;
}

// A file longer than limit gives BAD_PATH with the chunks before the overflowing one kept: with
// limit 10000 and 8192-byte chunks, the second would make 16384, so bytes ends at 8192.
int Disk::ReadFile(const std::string& path, size_t limit, std::string* bytes) {
    Place place;
    int result = Reach(path, &place);
    if (result != OK) return result;
    OpenedFile* file = nullptr;
    result = place.name.empty() ? WRITE_FAILED : Again([&] { return OpenFileIn(place.folder, place.name, false, &file); });
    // Cleared only once the path is reached; a failure in Reach leaves bytes as it was.
    bytes->clear();
    if (result == OK) {
        char buffer[1 << 13];
        size_t got = 0;
        while ((result = ReadOpened(file, buffer, sizeof buffer, &got)) == OK && got > 0) {
            if (bytes->size() + got > limit) {
                result = BAD_PATH;
                break;
            }
            bytes->append(buffer, got);
        }
        CloseOpened(file);
    }
    Leave(&place);
    return result;
}

int Disk::WriteFile(const std::string& path, const std::string& bytes, bool append) {
    Place place;
    int result = Reach(path, &place);
    if (result != OK) return result;
    // The whole write is one attempt of Again, so a held file is retried from the start.
    result = place.name.empty() ? WRITE_FAILED : Again([&] { return WriteFileIn(place.folder, place.name, bytes, append); });
    Leave(&place);
    return result;
}

}  // namespace extract
