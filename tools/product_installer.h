// One command from a product folder to an installer: the package is built
// from the runtime files (bootstrap libraries, the reference setup program
// and its texts, or a setup program of the caller's own), a SETUP.LNG made
// here, and the product's trees, and written behind the bootstrap's image in
// the same pass.
#ifndef TOOLS_PRODUCT_INSTALLER_H
#define TOOLS_PRODUCT_INSTALLER_H

#include <map>
#include <string>
#include <vector>

#include "file_walk.h"
#include "package_writer.h"
#include "ship_options.h"

class CodePage;

struct ProductInstaller {
    std::string output;                  // the installer to write
    std::vector<std::string> trees;      // SOURCE=WINDOWSPATH, as for create
    std::string name;                    // ProductName
    std::vector<std::string> languages;  // keys such as 0409; empty: every one the runtime has, 0409 first
    bool classic = false;                // Wizard97=0 and no SETUPNTR.DLL
    std::string setupProgram;            // your own KVSETUP.EXE; empty: the reference one
    std::vector<std::string> extras;     // more runtime files under bare names (replace ones of the same name)
    std::string runtime;                 // folder of the runtime files; empty: DefaultRuntimeFolder()
    std::string bootstrap;               // empty: qstboot.exe of the runtime folder
    std::string settings;                // as for installer --settings
    ShipOptions ship;                    // scope, publisher, shortcuts ...
    std::string sign;                    // --sign COMMAND ({} the file); empty: nothing signed
    uint64_t split = 0;                  // --split: most bytes of a volume; 0: one file
};

// The uninstaller of a machine-wide install that the tool makes for the
// reference setup program when it signs (the same program asking for
// administrator rights), stored as this bare entry. The setup program
// copies it into the install folder as uninstall.exe byte for byte; without
// it (a per-user install, an installer made without signing) the setup
// program copies itself, as before, and changes only a machine-wide copy.
extern const char kPackedUninstaller[];

// Where the runtime files are when --runtime is not given, found relative
// to the running tool in its folder's parent: beside an installed tool
// (<prefix>/share/quillstone/runtime), or in the tree that built it
// (<tree>/runtime: a Linux tree links it to the Windows tree beside it).
// The first that holds KVSETUP.EXE; "" when none does.
std::string DefaultRuntimeFolder();

// The SETUP.LNG text for `languages` (the first one is the default), CR LF,
// its names in `codePage`: a known language's own name where the code page
// holds it, else its English name; another one by its name in `ownNames`
// where the code page holds it, else under its key.
std::string LanguageFileText(const std::vector<std::string>& languages, const std::string& name, bool classic,
                             const CodePage& codePage, const std::map<std::string, std::u32string>& ownNames = {});

// The name a language's setup library (SETUP<key>.DLL) gives its language:
// its string 1. Empty when the file cannot be read, is no PE image or holds
// no such string.
std::u32string SetupLibraryLanguageName(const std::string& library);

// The product's entries (those stored under a path) keep their long path
// alone, in the first name field, the second left empty, which a reader
// takes as "one name": the directory is read whole at every start, and
// nothing looks a product file up by its 8.3 path. The runtime entries,
// stored by bare name, keep both forms.
void StoreProductNamesOnce(std::vector<PackItem>* items);

// Builds the installer: the bootstrap's image (settings replaced when asked),
// then the package, into one temporary file beside request.output that is
// renamed into place when complete (an installer there before stays as it
// was after a failure). `walk` and `write` come from the options create
// shares (code page, time, method, threads); the code page also holds the
// product's name in SETUP.LNG. Short names are assigned once, by the walk.
// With `sign`, the branded setup program and the uninstaller are signed
// before they are packed and the installer last, in a private folder
// beside the output (code_signing.h); a reference setup program signed
// already is packed as it is, without the brand (with --icon: EXIT_INPUT,
// the icon would break its signature), and its copy as a machine-wide
// uninstaller is signed anew (without `sign`: EXIT_INPUT). EXIT_OK, or an
// exit code with `reason` (EXIT_SIGN: the command failed).
// With request.split, the installer is cut into volumes of at most that
// many bytes: request.output (volume 1, which must hold the bootstrap's
// image and all the runtime files, else EXIT_USAGE before anything is
// written) and "<output without extension>_n.DUV" beside it; `volumes`
// names the files written (request.output first). Only the first volume
// is signed.
int MakeProductInstaller(const ProductInstaller& request, WalkOptions walk, WriteOptions write,
                         std::vector<std::string>* volumes, std::string* reason);

#endif
