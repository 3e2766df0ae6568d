// One entry into a caller's file through the package library's per-call
// entry point: progress to the caller's callback with its context, further
// volumes only when their files exist.
#include "extract/extract.h"

namespace extract {

namespace {

int32_t Answer(void* context, int32_t code, void* data) {
    EntryCall* call = static_cast<EntryCall*>(context);
    if (code == ARCHIVE_PROGRESS) {
        return call->progress != nullptr ? call->progress(call->context, static_cast<const ProgressRecord*>(data)) : 1;
    }
    if (code != ARCHIVE_NEXT_VOLUME) return 1;
    VolumeRequest* request = static_cast<VolumeRequest*>(data);
    call->volumeChanges++;
    std::string next;
    int found = NextVolumeFile(call->firstVolume, request->volumeNumber, &next);
    if (found != OK || next.size() >= sizeof request->name) {
        call->missingVolume = next;
        return 0;
    }
    snprintf(request->name, sizeof request->name, "%s", next.c_str());
    return 1;
}

}  // namespace

uint32_t ExtractEntryTo(PackageArchive* archive, ArchiveEntry* entry, ArchiveFile* target, EntryCall* call) {
    call->missingVolume.clear();
    call->volumeChanges = 0;
    return ExtractEntryWith(archive, entry, target, Answer, call);
}

}  // namespace extract
