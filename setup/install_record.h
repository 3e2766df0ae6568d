// The record an install leaves beside its uninstaller: exactly what the
// install made (the product's files with a hash of their content, the
// folders it created, its shortcuts and its registry key), so that removal
// takes that and nothing else. Plain UTF-8 text, one item a line, fields
// separated by tabs; paths of the product are relative to the install
// folder. The install folder may be writable by others than the one who
// installed, so the record (and the transaction's journal, which shares
// this reader) is hostile input: read with one line reader and every path
// checked with the extraction engine's name rules (QstCheckRelativePath);
// what removal then does with a shortcut or a registry key is decided here
// too. Portable: no Windows API, so the Linux tests reach it.
#ifndef SETUP_INSTALL_RECORD_H
#define SETUP_INSTALL_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The content hash of installed files (64-bit FNV-1a): it tells a file the
// user changed from the one installed; it is no defence against an attacker.
// The package library's own (QstAddContentHash), which hands out the hash of
// each file it writes, so that a file read back here hashes alike.
class ContentHash {
public:
    void Add(const void* bytes, size_t length);
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 14695981039346656037ull;  // QST_CONTENT_HASH_START
};

struct RecordFile {
    std::string path;  // relative, backslashes ("bin\\app.exe")
    uint64_t hash = 0;
};

// A file type the install associated with one of its programs: the
// extension's key names `progId`, whose open command runs `program`. The
// install takes no extension that already names another class (it logs
// that and leaves it), so removal has no earlier value to restore.
struct RecordAssociation {
    std::string extension;  // ".ext"
    std::string progId;     // "Vendor.Document"
    std::string program;    // relative, backslashes ("bin\\app.exe")
};

// A prerequisite the install ran (PrerequisiteSetting) and its exit code.
// Only a note for the log and for whoever reads the record: the uninstaller
// leaves a runtime alone, other programs may need it.
struct RecordPrerequisite {
    std::string file;   // relative, backslashes ("redist\\runtime.exe")
    uint32_t code = 0;  // its exit code
};

struct InstallRecord {
    std::string product;                 // the name shown to the user
    std::string id;                      // the product's identity (product_identity.h); empty in older records
    bool machine = true;                 // machine scope (HKLM, all users' shortcuts) or the user's
    std::string registryKey;             // below HKLM or HKCU; empty: none written
    bool nativeView = false;             // a 64-bit product's keys: the system's 64-bit registry view
    std::vector<RecordFile> files;       // in the order written
    std::vector<std::string> folders;    // created by the install, relative; "" is the install folder
    std::vector<std::string> shortcuts;  // full paths of .lnk files
    std::vector<std::string> paths;      // folders added to the scope's PATH, relative
    std::vector<RecordAssociation> associations;
    // Start-menu folders the install made for its shortcuts (full paths),
    // removed once empty; one that was there before is not listed.
    std::vector<std::string> startMenuFolders;
    std::vector<RecordPrerequisite> prerequisites;  // in the order run
    // The product's settings files (qstpack installer --keep), relative: once
    // the user changed one, an upgrade leaves it and removal keeps it. Older
    // records have none.
    std::vector<std::string> settings;
};

// The text of `record`: a first line naming the format, then one line per item.
std::string RecordText(const InstallRecord& record);

// Reads a record's text (ReadTextLines, whole: no cut last line). False
// with `reason` when the text is not a record or holds an item that removal
// must never act on, which damages the whole record: a product path that
// breaks IsRelativeInside, a shortcut that is no full path ("C:\\...") to a
// .lnk file whose part below the drive keeps the same rules, a registry key
// other than one directly below the Uninstall key of Windows, a line of
// unknown kind or field count, a second product, id, scope, view or registry line,
// a PATH folder that breaks IsRelativeInside, an association whose parts
// break IsExtensionName, IsProgIdName or IsRelativeInside, a Start-menu
// folder that is no full path ("C:\\...") whose part below the drive keeps
// IsRelativeInside, a prerequisite whose code is not a decimal number below
// 2^32 or whose file breaks IsRelativeInside, a settings file that breaks
// IsRelativeInside.
bool ParseRecord(const std::string& text, InstallRecord* record, std::string* reason);

// One line of a record or a journal as ReadTextLines gives it.
struct TextLine {
    unsigned number;                  // 1 is the first line
    std::vector<std::string> fields;  // separated by tabs; at least one
};

// The one reader of the record's and the journal's text: the first line
// must be `firstLine`; lines end in CR LF (or LF); empty lines are
// skipped; any other byte below 0x20 than the tab damages the text. With
// `lastMayBeCut` (the journal, which a kill can cut while it is appended
// to), a last line without its end is left out, and a text cut within its
// first line (empty too) holds no lines; without, a text must hold its
// first line and its last line may lack its end. False with `reason`.
bool ReadTextLines(const std::string& text, const char* firstLine, bool lastMayBeCut, std::vector<TextLine>* lines,
                   std::string* reason);

// True for a path inside a folder, relative, by the extraction engine's
// rules (QstCheckRelativePath: no "..", drive, root, device name, stream,
// control character ...).
bool IsRelativeInside(const std::string& path);

// True when `path` lies inside `folder` (both full, '\\'), compared
// without regard to ASCII case, and its part below keeps IsRelativeInside.
bool IsInsideFolder(const std::string& path, const std::string& folder);

// The same folder, without regard to ASCII case and trailing separators.
bool SameFolderName(const std::string& a, const std::string& b);

// Whether the uninstaller removes the shortcut `link` of the record:
// null to remove it, else why it stays. It goes only from the scope's
// Start-menu Programs folder `programs` (or below) or its desktop folder
// `desktop`, and only while it points (`target`, read from the link; empty
// when unreadable) into `installFolder`.
const char* WhyShortcutStays(const std::string& link, const std::string& target, const std::string& programs,
                             const std::string& desktop, const std::string& installFolder);

// Whether the uninstaller removes the record's Start-menu folder `folder`
// (once it is empty): null to remove it, else why it stays. Only a folder
// directly inside the scope's Programs folder `programs`, the one place the
// install makes one, that holds one of the record's `shortcuts` (the
// reason it was made).
const char* WhyStartMenuFolderStays(const std::string& folder, const std::vector<std::string>& shortcuts,
                                    const std::string& programs);

// Whether the uninstaller deletes the record's registry key: null to
// delete it, else why it stays. Only the key the record's identity maps to
// (UninstallKey of its id; of its product name for a record from before
// identities), and only when that key's InstallLocation
// (`installLocation`, empty when none) is `installFolder`.
const char* WhyEntryStays(const InstallRecord& record, const std::string& installLocation,
                          const std::string& installFolder);

// True when `names` holds `name`, compared without regard to ASCII case, as
// Windows compares names.
bool ListsName(const std::vector<std::string>& names, const std::string& name);

// The folders in the order they can be removed: deepest first, the install
// folder ("") last.
std::vector<std::string> RemovalOrder(const std::vector<std::string>& folders);

// An install over an earlier one in the same folder (an update) takes on
// what the earlier record lists and this one does not make again: its
// folders, its files (with their hashes then, so that removal still keeps
// one the user changed), its shortcuts, its Start-menu folders and its
// settings files. Paths compare without regard to
// ASCII case, as Windows names do.
void MergeEarlierInstall(InstallRecord* record, const InstallRecord& earlier);

// ".ext": one dot, then one or more of [A-Za-z0-9_-].
bool IsExtensionName(const std::string& extension);

// A class name below Software\\Classes the install may own: one or more of
// [A-Za-z0-9._-], not all dots (so no subkey, no "." or "..").
bool IsProgIdName(const std::string& progId);

// The program an open command ("\"C:\\x\\app.exe\" \"%1\"") runs: the quoted
// first part, or up to the first blank; empty for an unclosed quote.
std::string ProgramOfCommand(const std::string& command);

// A PATH value with `element` (a full folder) appended as one more
// `;`-separated element, unless an element is already it (compared
// without regard to ASCII case): then the value unchanged. An empty value
// becomes the element alone; a trailing ';' is not doubled.
std::string WithPathElement(const std::string& value, const std::string& element);

// A PATH value without the first element that is `element` (whole, compared
// without regard to ASCII case), every other byte as it was; the value
// unchanged when no element is it. `*removed` (may be null) tells which.
std::string WithoutPathElement(const std::string& value, const std::string& element, bool* removed);

// The registry key of a product's Add/Remove Programs entry, below HKLM or
// HKCU, from its identity (product_identity.h), one to one: '_' becomes
// "__" and '\\' (which would make a subkey) "_5C"; an identity without
// either is the key's name as it stands. Keys of earlier builds:
// EarlierUninstallKey (product_identity.h).
std::string UninstallKey(const std::string& id);

#endif
