// The subcommands of qstpack and their help texts.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "archive/archive_block.h"
#include "archive/archive_writer.h"
#include "code_page.h"
#include "code_signing.h"
#include "exit_codes.h"
#include "file_walk.h"
#include "installer.h"
#include "package_reader.h"
#include "package_writer.h"
#include "product_installer.h"
#include "progress.h"
#include "tool_platform.h"
#include "qst_version.h"

// The version line printed by --version; the header's version macro is joined at compile time with
// the fixed text that names the package format and the code pages that LoadCodePage accepts.
const char kQstpackVersion[] = QST_VERSION_TEXT " (package format KVCF, code pages 874 and 1250 to 1258)";

namespace fs = std::filesystem;

namespace {

// Appended to the top-level help footer in ParseCommandLine; the numbers shown here must keep
// matching the EXIT_ constants that the Run functions return.
const char kExitCodes[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  internal error\n"
    "  2  bad command line or option value\n"
    "  3  an input cannot be read, or is not a package\n"
    "  4  an output cannot be written\n"
    "  5  the package is damaged: record or content CRC, unknown method,\n"
    "     missing volume, or an entry name that would leave the target folder\n"
    "  6  the bootstrap executable or its settings block is unusable\n"
    "  7  a pattern of list or extract matched no entry\n"
    "  8  installer --sign: the signing command failed or left no program\n";

// Every failure message passes through here, so each one goes to standard error on one line with
// the "qstpack: " prefix.
void Fail(const std::string& reason) { fprintf(stderr, "qstpack: %s\n", reason.c_str()); }

// RefuseUnknownCommand checks the first argument against this list, so each name must match a
// subcommand name given in the Add*Command functions, or that command would be refused before
// CLI11 sees it.
const char* const kCommands[] = {"create", "list", "test", "extract", "installer"};

// --block-size: from 1 MiB (below that the blocks' matches reach too little)
// to 256 MiB (the whole product in one block, decoded on one core).
constexpr unsigned kMinBlockMiB = 1;
// Both bounds feed the CLI::Range check of --block-size, so PreparePacking only ever shifts values
// from 1 to 256, which fit an unsigned after "<< 20".
constexpr unsigned kMaxBlockMiB = 256;

// Loads the code page of --codepage, or says why not.
bool LoadCodePage(unsigned number, CodePage* codePage) {
    // Load fills `reason` only on failure; the message then names the option, since the number
    // reaches here unchecked by the parser.
    std::string reason;
    if (codePage->Load(number, &reason)) return true;
    Fail("--codepage: " + reason);
    return false;
}


// What create and installer --tree share, so that each means the same in
// both: the code page of the stored names, the times (SOURCE_DATE_EPOCH:
// entry times clamped, header times fixed, for byte-identical output), the
// method, the volumes and the threads. The walk points at the code page held here.
struct Packing {
    // PreparePacking sets walk.codePage to the address of this member, so a copy of a filled
    // Packing would still point at the original's code page; keep each Packing where it was
    // prepared.
    CodePage codePage;
    WalkOptions walk;
    WriteOptions write;
};

// Fills `packing` from the command line and the environment; false after saying why.
bool PreparePacking(const CommandLine& line, Packing* packing) {
    // Both stay at their defaults when the variable is unset, and `now` below then falls back to
    // the clock.
    uint32_t epoch = 0;
    bool reproducible = false;
    if (!SourceDateEpoch(getenv("SOURCE_DATE_EPOCH"), &reproducible, &epoch)) {
        Fail("SOURCE_DATE_EPOCH is not a count of seconds");
        return false;
    }
    // The code page is loaded before the walk points at it, and an unknown number stops the
    // command here.
    if (!LoadCodePage(line.codePage, &packing->codePage)) return false;
    packing->walk.clamp = reproducible;
    packing->walk.clampTime = epoch;
    packing->walk.codePage = &packing->codePage;
    packing->walk.output = line.output;
    WriteOptions& options = packing->write;
    const std::string& method = line.method;
    // The parser allows only the three names and CheckCommandLine fills in an empty method, so the
    // final zlib branch catches "zlib" itself.
    options.method = method == "stored" ? METHOD_STORED : method == "lzma" ? METHOD_LZMA_BLOCK : METHOD_ZLIB;
    // MiB into bytes: the default 16 gives 16 << 20 = 16777216 bytes per solid block.
    options.blockSize = line.blockSize << 20;
    // An unset --dictionary stays 0 after the shift, which leaves the choice to the writer's
    // default.
    options.dictionarySize = line.dictionary << 20;
    // LZMA blocks need the directory layout, so this pairing is refused here rather than in the
    // writer.
    if (options.method == METHOD_LZMA_BLOCK && line.sequential) {
        Fail("--method lzma needs the directory layout (not --sequential)");
        return false;
    }
    options.sequential = line.sequential;
    options.volumeSize = line.splitSize;
    // A reproducible run stamps the header with the epoch; otherwise it uses the current clock,
    // truncated to 32 bits.
    options.now = reproducible ? epoch : static_cast<uint32_t>(time(nullptr));
    // --threads is range-checked to 1 to 256, so 0 means not given; hardware_concurrency may
    // itself return 0, which the next line turns into one thread.
    options.threads = line.threads != 0 ? line.threads : std::thread::hardware_concurrency();
    if (options.threads == 0) options.threads = 1;
    return true;
}

// Packing is prepared first, then the inputs are collected, then the package is written; each
// stage maps its failure to its own exit code (usage, input, or the writer's result).
int RunCreate(const CommandLine& line) {
    Packing packing;
    if (!PreparePacking(line, &packing)) return EXIT_USAGE;
    std::vector<PackInput> inputs;
    // Bare inputs carry an empty Windows path, which stores their files under their bare names.
    for (const std::string& input : line.inputs) inputs.push_back(PackInput{input, ""});
    for (const std::string& tree : line.trees) {
        PackInput input;
        std::string reason;
        // A --tree value that does not parse as SOURCE=WINDOWSPATH is a usage error, and nothing
        // has been read yet.
        if (!ParseTreeInput(tree, &input, &reason)) {
            Fail("--tree: " + reason);
            return EXIT_USAGE;
        }
        inputs.push_back(input);
    }
    std::vector<PackItem> items;
    std::string reason;
    // The walk turns every file and folder into items; a source that cannot be read ends the
    // command with EXIT_INPUT.
    if (!CollectInputs(inputs, packing.walk, &items, &reason)) {
        Fail(reason);
        return EXIT_INPUT;
    }
    // The progress display is told whether standard error is a terminal.
    Progress progress(StandardErrorIsTerminal());
    std::vector<std::string> volumes;
    int result = WritePackage(line.output, items, packing.write, &progress, &volumes, &reason);
    // Finish runs before any message or summary, so neither is printed over the progress line.
    progress.Finish();
    if (result != EXIT_OK) {
        Fail(reason);
        return result;
    }
    // The summary names the first volume; the names of the further volumes are only counted.
    printf("%zu entries written to %s", items.size(), volumes.front().c_str());
    // With 3 volumes this prints " and 2 more volumes"; with exactly 2 the noun stays singular.
    if (volumes.size() > 1) printf(" and %zu more volume%s", volumes.size() - 1, volumes.size() == 2 ? "" : "s");
    printf("\n");
    return EXIT_OK;
}

// With no --tree, an existing package is put behind the bootstrap; with --tree, a package is built
// from the product's files and the installer is made from it. Failure text goes to `reason` for
// RunCommand to print.
int RunInstaller(const CommandLine& line, std::string* reason) {
    if (line.trees.empty()) {
        std::string bootstrap = line.bootstrap;
        // Bootstrap lookup: --bootstrap first, else qstboot.exe in --runtime or the default
        // runtime folder, else a bare "qstboot.exe" when no folder is known.
        if (bootstrap.empty()) {
            std::string runtime = line.runtime.empty() ? DefaultRuntimeFolder() : line.runtime;
            bootstrap = runtime.empty() ? "qstboot.exe" : runtime + "/qstboot.exe";
        }
        // Without --sign the installer is written straight to the output path.
        if (line.sign.empty()) return MakeInstaller(bootstrap, line.package, line.settings, line.output, reason);
        // With --sign the installer is first built inside a separate signing folder under the
        // output's file name, then signed; SignInstaller receives both the staged file and the
        // final output path. Each step runs only if the one before it succeeded.
        SigningFolder signing;
        int result = signing.Create(line.output, reason);
        // The staged path is computed even when Create failed, but it is used only after success.
        fs::path staged = signing.path() / HostPath(line.output).filename();
        if (result == EXIT_OK) result = MakeInstaller(bootstrap, line.package, line.settings, PathText(staged), reason);
        if (result == EXIT_OK) result = SignInstaller(line.sign, staged, line.output, reason);
        return result;
    }
    Packing packing;
    // PreparePacking has already printed its reason, so `reason` is emptied to stop RunCommand
    // from printing a second message.
    if (!PreparePacking(line, &packing)) {
        reason->clear();
        return EXIT_USAGE;
    }
    // The request copies the installer's options one by one; the packing options travel separately
    // as walk and write.
    ProductInstaller request;
    request.output = line.output;
    request.trees = line.trees;
    request.name = line.name;
    request.languages = line.languages;
    request.classic = line.classic;
    request.setupProgram = line.setupProgram;
    request.extras = line.inputs;
    request.runtime = line.runtime;
    request.bootstrap = line.bootstrap;
    request.settings = line.settings;
    request.ship = line.ship;
    request.sign = line.sign;
    request.split = line.splitSize;
    std::vector<std::string> volumes;
    // The build reports one or more volume names; only a split result lists them.
    int result = MakeProductInstaller(request, packing.walk, packing.write, &volumes, reason);
    if (result == EXIT_OK && volumes.size() > 1) {
        printf("%zu volumes: %s", volumes.size(), volumes.front().c_str());
        // Prints the remaining volumes as a comma-separated list after the first.
        for (size_t i = 1; i < volumes.size(); i++) printf(", %s", volumes[i].c_str());
        printf(" (ship them side by side)\n");
    }
    return result;
}

}  // namespace

// Counts the leading digits and treats what follows as an optional unit.
bool ParseSize(const std::string& text, uint64_t* bytes) {
    size_t digits = 0;
    while (digits < text.size() && isdigit(static_cast<unsigned char>(text[digits]))) digits++;
    // At most 10 digits keeps the value below 2^34, so stoull cannot throw and even a "G" shift
    // stays within 64 bits.
    if (digits == 0 || digits > 10) return false;
    // The digit run is converted on its own; the rest of the text is checked as a unit below.
    uint64_t value = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    // Units are matched without regard to case: "1440k" becomes 1440 << 10 = 1474560 bytes.
    for (char& c : unit) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (unit == "K" || unit == "KB" || unit == "KIB") {
        value <<= 10;
    } else if (unit == "M" || unit == "MB" || unit == "MIB") {
        value <<= 20;
    } else if (unit == "G" || unit == "GB" || unit == "GIB") {
        value <<= 30;
    } else if (!unit.empty()) {
        // Any other tail, a space included, makes the whole text invalid.
        return false;
    }
    // Zero and anything above kMaxVolumeSize are refused after the unit is applied, so "2G" fails
    // while "2047M" may pass.
    if (value == 0 || value > kMaxVolumeSize) return false;
    *bytes = value;
    return true;
}

// Both outputs are reset first, so callers may read them after any return.
bool SourceDateEpoch(const char* value, bool* set, uint32_t* time) {
    *time = 0;
    *set = false;
    // An unset variable is not an error: it returns true with `set` still false.
    if (value == nullptr) return true;
    std::string text = value;
    // An empty value, a sign, spaces or more than 10 characters are all refused before stoull
    // runs, so it cannot throw.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    uint64_t seconds = std::stoull(text);
    // Ten digits can exceed 32 bits: "4294967296" is refused, and "4294967295" is the largest
    // value accepted.
    if (seconds > 0xFFFFFFFFu) return false;
    *time = static_cast<uint32_t>(seconds);
    *set = true;
    return true;
}

namespace {

// A first argument that is not an option and names no command: EXIT_USAGE
// with its message; else -1.
int RefuseUnknownCommand(int argc, const char* const* argv, std::ostream& err) {
    // Only the first argument is checked, and only when it does not start with '-', so "qstpack
    // --help" and "qstpack --version" reach the parser.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        // Scans every known name; one exact, case-sensitive match is enough.
        for (const char* command : kCommands) known = known || strcmp(argv[1], command) == 0;
        if (!known) {
            err << "qstpack: unknown command \"" << argv[1] << "\" (commands: create, list, test, extract, "
                   "installer; qstpack --help tells more)\n";
            return EXIT_USAGE;
        }
    }
    // -1 tells ParseCommandLine to go on parsing.
    return -1;
}

// --codepage, in every command that reads or writes names.
void AddCodePageOption(CLI::App* command, CommandLine* line) {
    // capture_default_str shows the default 1252 in the help; the parser does not check the
    // number, LoadCodePage does.
    command->add_option("--codepage", line->codePage, "Windows code page of the stored names: 874 or 1250 to 1258")
        ->capture_default_str();
}

// The options of writing a package, the same in create and installer.
void AddPackingOptions(CLI::App* command, CommandLine* line) {
    // When -m is not given the method stays empty, and CheckCommandLine picks the default for the
    // command.
    command->add_option("-m,--method", line->method,
                        "stored, zlib (best compression) or lzma (solid LZMA blocks for the --tree files; "
                        "bare files stay zlib, which the bootstrap reads); default: zlib for create, lzma "
                        "for installer")
        ->check(CLI::IsMember({"stored", "zlib", "lzma"}));
    // An unset --block-size keeps the CommandLine default of 16 MiB.
    command->add_option("--block-size", line->blockSize,
                        "MiB of content per solid LZMA block (1 to 256): larger blocks compress a little "
                        "better, smaller ones decode on more cores")
        ->check(CLI::Range(kMinBlockMiB, kMaxBlockMiB))
        ->capture_default_str();
    // The help text is built at run time from the library's default dictionary, given in MiB; the
    // range check applies only when the option is given.
    command->add_option("--dictionary", line->dictionary,
                        "MiB of LZMA dictionary for the solid blocks (1 to 64, default " +
                            std::to_string(kBlockDefaultDictionary >> 20) +
                            "): a larger one finds matches further back; extracting needs about that "
                            "much memory per block decoded at once")
        ->check(CLI::Range(1u, kBlockMaxDictionary >> 20));
    // The range excludes 0, so a 0 that reaches PreparePacking always means the option was not
    // given.
    command->add_option("-j,--threads", line->threads,
                        "Threads that compress (default: one per processor); the output is the same for any "
                        "number")
        ->check(CLI::Range(1, 256));
    AddCodePageOption(command, line);
}

// The create command: its options, the packing ones, its help.
CLI::App* AddCreateCommand(CLI::App* app, CommandLine* line) {
    // One line is shared by every subcommand, so an option read by several commands has the same
    // meaning in each.
    CLI::App* create = app->add_subcommand("create", "Make a package from files and folders");
    // The output is required here; the ".DUV" that the help text mentions is not added in this
    // function.
    create->add_option("-o,--output", line->output, "Package file to write (\".DUV\" added without an extension)")
        ->required();
    // Every positional argument that is not an option lands in `inputs`.
    create->add_option("inputs", line->inputs,
                       "Files, and folders whose files, stored under their bare file names (the bootstrap's "
                       "runtime files: SETUP.LNG, BOOT*.DLL, KVSETUP.EXE ...)");
    create->add_option("-t,--tree", line->trees,
                       "SOURCE=WINDOWSPATH: a file, or every file below a folder, stored under a full Windows "
                       "path (the product's files)");
    create->add_flag("--sequential", line->sequential, "Sequential layout instead of the directory layout");
    // --split is parsed by a callback so that sizes with units can be read; the lambda writes
    // through `line`, which must outlive app.parse.
    create->add_option_function<std::string>(
               "-s,--split",
               [line](const std::string& text) {
                   if (!ParseSize(text, &line->splitSize)) {
                       // Throwing ValidationError sends the message through CLI11's error path,
                       // which ParseCommandLine maps to EXIT_USAGE.
                       throw CLI::ValidationError("--split", "\"" + text + "\" is not a size from 1 byte below 2G");
                   }
               },
               "Cut into volumes of at most SIZE bytes (K, M, G suffixes); volume n>1 is NAME_n.DUV")
        ->type_name("SIZE");
    // The packing options are added after create's own, in the same order the installer uses.
    AddPackingOptions(create, line);
    create->footer(
        "Examples:\n"
        "  qstpack create -o product.pkg SETUP.LNG BOOT0409.DLL KVSETUP.EXE SETUP0409.DLL \\\n"
        "      --tree 'dist=C:\\Program Files\\Example'\n"
        "  qstpack create -o disk.pkg --split 1440K --method stored runtime/\n"
        "  SOURCE_DATE_EPOCH=1700000000 qstpack create -o same.pkg runtime/   # byte-identical runs\n"
        "Bare entries come first in the package, then the tree entries, each sorted by name.\n"
        "Files of equal content are stored once, all their entries pointing at the same data\n"
        "(not with --sequential or --split, where each entry keeps its own data).\n"
        "Names are stored in the code page of --codepage; one that it cannot hold is refused.\n"
        "The package is written under a temporary name and put in place when complete: a\n"
        "package of the same name stays as it was when anything fails.");
    return create;
}

// The list command.
CLI::App* AddListCommand(CLI::App* app, CommandLine* line) {
    // list, test and extract each take one package and add only the code page option from the
    // shared set.
    CLI::App* list = app->add_subcommand("list", "List the entries of a package, over all its volumes");
    // The value is "package", which RunCommand passes to the package reader.
    list->add_option("package", line->package, "Package or installer")->required();
    // With no patterns every entry is listed; the matching itself is left to the reader.
    list->add_option("patterns", line->patterns,
                     "Entry names, with ? and * (a bare pattern matches by file name); all when none given");
    AddCodePageOption(list, line);
    list->footer("Examples:\n  qstpack list setup.exe\n  qstpack list setup.exe '*.DLL'");
    return list;
}

// The test command.
CLI::App* AddTestCommand(CLI::App* app, CommandLine* line) {
    // test takes no patterns, so ReadOptions.patterns stays empty for it.
    CLI::App* test = app->add_subcommand("test", "Decode every entry and check every CRC");
    test->add_option("package", line->package, "Package or installer")->required();
    AddCodePageOption(test, line);
    test->footer("Example:\n  qstpack test product.pkg && echo intact");
    return test;
}

// The extract command: its patterns, its folder, --overwrite or --keep.
CLI::App* AddExtractCommand(CLI::App* app, CommandLine* line) {
    CLI::App* extract = app->add_subcommand("extract", "Extract entries into a folder");
    extract->add_option("package", line->package, "Package or installer")->required();
    extract->add_option("patterns", line->patterns,
                        "Entry names, with ? and * (a bare pattern matches by file name); all when none given");
    // The folder defaults to ".", and the help shows that default.
    extract->add_option("-C,--directory", line->folder, "Target folder (created when missing)")
        ->capture_default_str();
    CLI::Option* overwrite =
        extract->add_flag("--overwrite", line->overwrite, "Replace files that are there already");
    // excludes makes CLI11 refuse --keep together with --overwrite; RunCommand would still prefer
    // overwrite if both were ever set.
    extract->add_flag("--keep", line->keep, "Leave files that are there already, without a message")
        ->excludes(overwrite);
    AddCodePageOption(extract, line);
    extract->footer(
        "Examples:\n"
        "  qstpack extract setup.exe -C out\n"
        "  qstpack extract product.pkg '*.DLL' SETUP.LNG -C out\n"
        "Drive letters and roots of stored names are dropped (C:\\App\\a.txt -> out/App/a.txt);\n"
        "names with \"..\" or device names are refused, and no link below the folder is\n"
        "followed: nothing is written outside the folder. A file that is there already is\n"
        "reported and left as it is, unless --overwrite or --keep says otherwise.");
    return extract;
}

// The installer command: from a tree or a package, with its shipping options.
CLI::App* AddInstallerCommand(CLI::App* app, CommandLine* line) {
    CLI::App* installer = app->add_subcommand("installer", "Make a self-extracting installer");
    installer->add_option("-o,--output", line->output, "Installer to write")->required();
    // allow_extra_args(false) limits each --tree to one value, so the arguments after it are left
    // as positional inputs.
    installer->add_option("-t,--tree", line->trees,
                          "SOURCE=WINDOWSPATH: the product's files, as for create; the package is built here from "
                          "them, the runtime files and a SETUP.LNG")
        ->allow_extra_args(false);
    installer->add_option("-n,--name", line->name, "The product's name (with --tree), shown by the setup program");
    // Each --language takes exactly one value and may be repeated; order is kept, so the first one
    // given is the default.
    installer->add_option("-l,--language", line->languages,
                          "A language to offer (0409, 0407 ...), repeated; the first is the default "
                          "(with --tree; default: every language of the runtime folder)")
        ->allow_extra_args(false);
    installer->add_flag("--classic", line->classic, "The classic look instead of the wizard look (with --tree)");
    installer->add_option("--setup", line->setupProgram,
                          "Your own setup program, stored as KVSETUP.EXE (with --tree; default: the reference "
                          "setup program)");
    installer->add_option("inputs", line->inputs,
                          "More runtime files under their bare names, replacing those of the same name "
                          "(with --tree; your SETUP0409.DLL, say)");
    installer->add_option("--runtime", line->runtime,
                          "Folder of the runtime files (default: the one installed or built with this tool)");
    installer->add_option("-b,--bootstrap", line->bootstrap,
                          "The bootstrap executable (default: qstboot.exe of the runtime folder)");
    // The shipping options are defined with ShipOptions and filled into line->ship.
    AddShipOptions(installer, &line->ship);
    installer->add_option("--sign", line->sign,
                          "COMMAND run on each program qstpack makes or changes (the setup program, the "
                          "uninstaller) before it is packed, and on the installer last; {} stands for the file, "
                          "quoted by qstpack (POSIX: run by /bin/sh -c; Windows: no shell). A command that fails "
                          "stops the tool (exit 8)");
    // Same SIZE parsing as create's --split; CheckCommandLine later refuses it without --tree.
    installer->add_option_function<std::string>(
               "-s,--split",
               [line](const std::string& text) {
                   if (!ParseSize(text, &line->splitSize)) {
                       throw CLI::ValidationError("--split", "\"" + text + "\" is not a size from 1 byte below 2G");
                   }
               },
               "With --tree: cut the installer into volumes of at most SIZE bytes (K, M, G suffixes; below 2G, "
               "which the bootstrap reads at most), OUTPUT and OUTPUT_n.DUV beside it; the first holds the setup "
               "program and its files, and the setup program follows the others")
        ->type_name("SIZE");
    // --package and --tree exclude each other; CheckCommandLine enforces this, not CLI11.
    installer->add_option("-p,--package", line->package, "A package in one volume, instead of --tree");
    installer->add_option("--settings", line->settings,
                          "File of exactly 1024 bytes beginning \"KVPLS\" that replaces the bootstrap's settings "
                          "block (resource type 260, id 3)");
    // The packing options are added last, so the installer's options list ends with them, as
    // create's does.
    AddPackingOptions(installer, line);
    installer->footer(
        "Examples:\n"
        "  qstpack installer -o setup.exe --tree 'dist=C:\\Program Files\\Example' --name Example\n"
        "  qstpack installer -o setup.exe --tree 'dist=C:\\Program Files\\Example' --name Example \\\n"
        "      --language 0407 --language 0409 --classic --setup mysetup.exe SETUP0407.DLL SETUP0409.DLL\n"
        "  qstpack installer --bootstrap qstboot.exe --package product.pkg --settings settings.bin -o setup.exe\n"
        "With --tree, --method, --threads, --codepage and SOURCE_DATE_EPOCH mean what they mean\n"
        "for create (SOURCE_DATE_EPOCH=1700000000: byte-identical installers). The installer is\n"
        "written under a temporary name beside it and put in place when complete.");
    return installer;
}

// The checks that span options, after a parse: -1 when the line is
// complete (the method chosen), else the exit code, with its message.
int CheckCommandLine(CommandLine* line, std::ostream& err) {
    // An installer's product files go into solid LZMA blocks unless told
    // otherwise: its download is what the customer waits for.
    if (line->method.empty()) line->method = line->command == "installer" ? "lzma" : "zlib";
    // create needs at least one bare input or one --tree.
    if (line->command == "create" && line->inputs.empty() && line->trees.empty()) {
        err << "qstpack create: nothing to pack: name files or folders, or --tree SOURCE=WINDOWSPATH\n";
        return EXIT_USAGE;
    }
    // Exactly one source: the two emptiness tests are equal both when neither --tree nor --package
    // is given and when both are.
    if (line->command == "installer" && line->trees.empty() == line->package.empty()) {
        err << "qstpack installer: give either --tree SOURCE=WINDOWSPATH (with --name) or --package PACKAGE\n";
        return EXIT_USAGE;
    }
    // Only a built package can be split; a given package is attached as it is.
    if (line->command == "installer" && line->trees.empty() && line->splitSize != 0) {
        err << "qstpack installer: --split needs --tree (a --package is put behind the bootstrap as it is)\n";
        return EXIT_USAGE;
    }
    // A tree build needs a product name.
    if (line->command == "installer" && !line->trees.empty() && line->name.empty()) {
        err << "qstpack installer: --tree needs --name, the product's name\n";
        return EXIT_USAGE;
    }
    // A tab or line break would cut the value short in SETUP.LNG, or make
    // the install record that carries it unreadable to the uninstaller.
    std::string unused;
    // The command is expanded with an empty file name only to see whether it holds the
    // placeholder; the expansion itself is discarded.
    if (line->command == "installer" && !line->sign.empty() && !SignCommandLine(line->sign, "", &unused)) {
        err << "qstpack installer: --sign: the command must name the file to sign with " << kSignPlaceholder << "\n";
        return EXIT_USAGE;
    }
    // Only the installer's texts are checked; other commands get an empty result and pass.
    std::string control = line->command == "installer" ? OptionWithControlCharacter(line->name, line->ship) : "";
    if (!control.empty()) {
        err << "qstpack installer: " << control
            << ": the value holds a control character (a tab, a line break ...), which it cannot have\n";
        // A control character counts as bad input, not bad usage, so it ends with EXIT_INPUT
        // rather than EXIT_USAGE.
        return EXIT_INPUT;
    }
    // Every cross-option check passed; the method is now set for every command.
    return -1;
}

}  // namespace

// Unknown commands are refused before CLI11 parses anything, and the cross-option checks run only
// after a parse that succeeded.
int ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::ostream& out, std::ostream& err) {
    CLI::App app{"qstpack: makes packages and self-extracting installers, and lists, tests and extracts packages.",
                 "qstpack"};
    // Refused lines end here, before any subcommand is added.
    int refused = RefuseUnknownCommand(argc, argv, err);
    if (refused >= 0) return refused;
    // Exactly one subcommand must be given, so a bare "qstpack --version" makes parse throw; the
    // catch below answers the version first.
    app.require_subcommand(1);
    // fallthrough lets the top-level options, such as --verbose, also be written after the
    // subcommand.
    app.fallthrough();
    bool version = false;
    app.add_flag("--version", version, "Show the version and exit");
    app.add_flag("-v,--verbose", line->verbose, "Give the package library's error codes in messages");
    app.footer(std::string("Run \"qstpack COMMAND --help\" for a command's options and examples.\n\n") + kExitCodes);
    // Every subcommand writes into the same `line`; the pointers are kept to find which one was
    // parsed.
    CLI::App* create = AddCreateCommand(&app, line);
    CLI::App* list = AddListCommand(&app, line);
    CLI::App* test = AddTestCommand(&app, line);
    CLI::App* extract = AddExtractCommand(&app, line);
    CLI::App* installer = AddInstallerCommand(&app, line);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --version wins over any parse error, such as the missing subcommand.
        if (version) {
            out << "qstpack " << kQstpackVersion << "\n";
            return EXIT_OK;
        }
        // app.exit prints the help or the error; it returns 0 only for help requests, and every
        // other code becomes EXIT_USAGE.
        int code = app.exit(error, out, err);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }
    if (version) {
        out << "qstpack " << kQstpackVersion << "\n";
        return EXIT_OK;
    }
    // At most one subcommand can have parsed, so this loop sets the command name at most once.
    for (CLI::App* command : {create, list, test, extract, installer}) {
        if (command->parsed()) line->command = command->get_name();
    }
    return CheckCommandLine(line, err);
}

// Dispatches on line.command as set by ParseCommandLine; create and the installer's tree mode load
// the code page themselves through PreparePacking.
int RunCommand(const CommandLine& line) {
    std::string reason;
    int result = EXIT_OK;
    // create returns before the read options are built, since it writes rather than reads.
    if (line.command == "create") return RunCreate(line);
    CodePage codePage;
    // The reading commands share these options; codePage lives on this stack frame, which outlives
    // every call below.
    ReadOptions read;
    read.codePage = &codePage;
    read.patterns = line.patterns;
    read.verbose = line.verbose;
    // The installer does not read names through this code page: its tree mode loads one in
    // PreparePacking, and package mode attaches the package as it is.
    if (line.command != "installer" && !LoadCodePage(line.codePage, &codePage)) return EXIT_USAGE;
    if (line.command == "list") return ListPackage(line.package, read, stdout, stderr);
    if (line.command == "test") {
        Progress progress(StandardErrorIsTerminal());
        return TestPackage(line.package, read, &progress, stderr);
    }
    if (line.command == "extract") {
        Progress progress(StandardErrorIsTerminal());
        // Overwrite is tested before keep; with neither flag, an existing file is refused and
        // reported.
        Existing existing = line.overwrite ? Existing::OVERWRITE : line.keep ? Existing::KEEP : Existing::REFUSE;
        return ExtractPackage(line.package, line.folder, read, existing, &progress, stderr);
    }
    if (line.command == "installer") {
        result = RunInstaller(line, &reason);
        // An empty reason means the message was already printed (PreparePacking), so nothing more
        // is printed.
        if (result != EXIT_OK) {
            if (!reason.empty()) Fail(reason);
        } else {
            printf("installer written to %s\n", line.output.c_str());
        }
        return result;
    }
    // Reached only when line.command names no known command, for example when RunCommand is called
    // without a successful parse.
    return EXIT_INTERNAL;
}
