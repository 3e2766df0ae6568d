// Running the product's prerequisites (prerequisite_run.h).
#include "prerequisite_run.h"

#include "exit_codes.h"
#include "prerequisite.h"
#include "setup_texts.h"

namespace {

// The package entry of `file` (relative to the install folder), by the
// name the extraction would give it (without regard to ASCII case, as
// the record compares names); false when the product has none.
bool FindProductFile(const InstallState& state, const std::wstring& file, size_t* index) {
    for (size_t i = 0; i < QstEntryCount(state.package); i++) {
        QstEntryInfo info;
        std::string relative;
        if (QstGetEntry(state.package, i, &info) != QST_OK || !TargetPath(state, state.root, info.name, &relative)) {
            continue;
        }
        if (ListsName({relative}, Utf8(file))) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Waits for `process` to end, the wizard's window answering meanwhile;
// its exit code.
DWORD WaitForEnd(HANDLE process, const ProgressView& view) {
    while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (view.dialog == nullptr || !IsDialogMessageW(view.dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) code = GetLastError();
    return code;
}

// A folder of our own for one prerequisite, new in the work folder: its
// name relative to `disk`'s root, or "" when none can be made.
std::string NewFolder(QstDisk* disk) {
    for (int i = 1; i < 100; i++) {
        std::string name = "prerequisite" + std::to_string(i);
        if (QstDiskMakeFolder(disk, name.c_str()) == QST_OK) return name;
    }
    return std::string();
}

// Extracts and runs one prerequisite: true with its exit code, false when
// it could not be started.
bool RunOne(InstallState& state, const ProgressView& view, QstDisk* disk, const PrerequisiteSetting& prerequisite,
            const std::wstring& name, DWORD* code) {
    size_t entry = 0;
    if (!FindProductFile(state, prerequisite.file, &entry)) {
        state.log.Write("prerequisite %s: not a file of the product", Utf8(prerequisite.file).c_str());
        return false;
    }
    std::string folder = NewFolder(disk);
    if (folder.empty()) {
        state.log.Write("prerequisite %s: no folder for it in %s", Utf8(name).c_str(), Utf8(state.directory).c_str());
        return false;
    }
    std::string file = folder + "\\" + Utf8(name);
    std::wstring where = state.directory + L"\\" + Utf16(folder), program = where + L"\\" + name;
    int result = QstExtractEntryW(state.package, entry, program.c_str(), nullptr, nullptr);
    bool started = false;
    if (result != QST_OK) {
        state.log.Write("prerequisite %s: cannot be extracted: %s", Utf8(name).c_str(), QstErrorText(result));
    } else {
        std::wstring command = L"\"" + program + L"\"";
        if (!prerequisite.arguments.empty()) command += L" " + prerequisite.arguments;
        state.log.Write("running %s", Utf8(command).c_str());
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        started = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, where.c_str(),
                                 &startup, &process) != 0;
        if (!started) {
            state.log.Write("prerequisite %s: cannot be started (error %lu)", Utf8(name).c_str(), GetLastError());
        } else {
            CloseHandle(process.hThread);
            *code = WaitForEnd(process.hProcess, view);
            CloseHandle(process.hProcess);
        }
    }
    // What this run made, and only that: the file extracted and its folder
    // (left, with what the prerequisite put there, to the work folder's removal).
    if (result == QST_OK) QstDiskRemoveFile(disk, file.c_str(), nullptr, nullptr);
    QstDiskRemoveFolder(disk, folder.c_str());
    return started;
}

}  // namespace

int RunPrerequisites(InstallState& state, ProgressView& view) {
    state.prerequisitesRun.clear();
    if (state.settings.prerequisites.empty()) return EXIT_INSTALLED;
    QstDisk* disk = nullptr;
    if (QstDiskOpenW(state.directory.c_str(), &disk) != QST_OK) disk = nullptr;
    int exitCode = EXIT_INSTALLED;
    for (const PrerequisiteSetting& prerequisite : state.settings.prerequisites) {
        std::wstring name = prerequisite.file.substr(prerequisite.file.find_last_of(L"\\/") + 1);
        if (view.dialog != nullptr) {
            SetDlgItemTextW(view.dialog, ID_BODY, Format(state.texts, TEXT_PREREQUISITE_RUNNING, name).c_str());
            SetDlgItemTextW(view.dialog, ID_CURRENT_FILE, L"");
        }
        DWORD code = 0;
        if (disk == nullptr || !RunOne(state, view, disk, prerequisite, name, &code)) {
            ShowMessage(state, view.dialog, Format(state.texts, TEXT_PREREQUISITE_NOT_STARTED, name), MB_ICONERROR);
            exitCode = EXIT_PREREQUISITE;
            break;
        }
        static const char* const kOutcomes[] = {"installed", "installed, a restart is needed", "failed"};
        PrerequisiteOutcome outcome = OutcomeOfPrerequisite(code);
        state.log.Write("prerequisite %s: exit code %lu, %s", Utf8(prerequisite.file).c_str(),
                        static_cast<unsigned long>(code), kOutcomes[static_cast<int>(outcome)]);
        state.prerequisitesRun.push_back(RecordPrerequisite{Utf8(prerequisite.file), code});
        if (outcome == PrerequisiteOutcome::RestartNeeded) state.restartNeeded = true;
        if (outcome == PrerequisiteOutcome::Failed) {
            ShowMessage(state, view.dialog,
                        Format(state.texts, TEXT_PREREQUISITE_FAILED, name, std::to_wstring(code)), MB_ICONERROR);
            exitCode = EXIT_PREREQUISITE;
            break;
        }
        if (view.cancelRequested) {
            exitCode = EXIT_CANCELLED;
            break;
        }
    }
    if (disk != nullptr) QstDiskClose(disk);
    if (view.dialog != nullptr) {
        SetDlgItemTextW(view.dialog, ID_BODY, Format(state.texts, TEXT_PROGRESS, state.product).c_str());
    }
    return exitCode;
}
