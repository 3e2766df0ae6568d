// The extraction of the setup program on a second thread, so that it runs
// while the window's thread registers the gauge class, creates, shows and
// paints the progress window: start-up then costs the longer of the two
// instead of their sum. What is extracted, and into which files, is the run
// sequence's work; here are the thread, the hand-over of its progress to the
// gauge, the wait for its end, and its stop when the session ends. One
// extraction at a time. Win32 only.
//
// The work owns its archive from open to close and touches nothing that the
// window's thread uses (no window, no message, no text buffer of the state)
// until FinishSetupExtraction has returned; it may use the state's paths,
// `languageKey`, `filesDone` and `filesTotal`, which the window's thread
// leaves alone meanwhile. ArchiveError is process-wide: the window's thread
// makes no archive call in between either.
#ifndef BOOTSTRAP_SETUP_EXTRACTION_H
#define BOOTSTRAP_SETUP_EXTRACTION_H

#include <windows.h>

#include <cstdint>

// Starts `work(context)` on a second thread and sets sessionEndHook, so that
// a session's end stops the work before the work directory is removed. When
// no thread can be made, nothing starts: FinishSetupExtraction then runs the
// work on the window's thread, as a run without threads would. Always
// followed by FinishSetupExtraction, on the same thread, before the run
// goes on or returns.
void StartSetupExtraction(void (*work)(void* context), void* context);

// The ArchiveCallback of the work. For ARCHIVE_PROGRESS: the gauge's
// position for bootstrapState->filesDone and filesTotal (GaugeProgress) is
// handed to the window's thread when it is due (at most once a frame, always
// at an entry's last report); returns 1, or ARCHIVE_CANCEL once a session's
// end asked the work to stop. Every other code returns 0 (a further volume
// is declined). When the work runs on the window's thread it is
// ExtractProgress.
int32_t HandOverProgress(int32_t code, void* data, uint32_t value);

// On the window's thread: dispatches its messages and moves the gauge of
// bootstrapState->progressWindow to each position handed over, until the
// work has ended; then shows the last position handed over, clears
// sessionEndHook and lets go of the thread. A WM_QUIT met meanwhile is
// posted again after. Returns true when the work ran to its end; false when
// a session's end stopped it (the work directory was then removed and the
// window destroyed: nothing is left to report or to start).
bool FinishSetupExtraction();

#endif
