// What ties an install to the next one: the derived identity, the order of
// versions, and the files an upgrade must remove.
#include "product_identity.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The identity without --id: the same for the same name and publisher in
// any spacing, and without a publisher the name alone.
TEST(ProductIdentity, DerivedFromPublisherAndName) {
    struct Case {
        const char* publisher;
        const char* name;
        const char* id;
    };
    const Case kCases[] = {
        {"Example Corp", "Example", "Example Corp\\Example"},
        {"  Example \t Corp ", " Example  Tool ", "Example Corp\\Example Tool"},
        {"", "Example", "Example"},
        {"   ", "Example", "Example"},
        {"Caf\xC3\xA9 GmbH", "Caf\xC3\xA9", "Caf\xC3\xA9 GmbH\\Caf\xC3\xA9"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(DerivedProductId(c.publisher, c.name), c.id);
    }
    // Its Add/Remove Programs key is one key, not a subkey per part.
    EXPECT_EQ(UninstallKey(DerivedProductId("Example Corp", "Example")),
              "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example Corp_5CExample");
}

const std::string kRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Each identity has a key of its own: '_' and '\\' are escaped, never
// folded, so ids that once shared a key ("A_B", "A\\B") no longer do, and
// an id with neither keeps the key it always had.
TEST(ProductIdentity, KeysIdentitiesOneToOne) {
    struct Case {
        const char* id;
        const char* key;
    };
    const Case kCases[] = {
        {"Example", "Example"},
        {"Example Corp\\Example", "Example Corp_5CExample"},
        {"Example Corp_Example", "Example Corp__Example"},
        {"A_5CB", "A__5CB"},
        {"A__B", "A____B"},
        {"_\\_", "___5C__"},
        {"Caf\xC3\xA9 {1.0} 100%", "Caf\xC3\xA9 {1.0} 100%"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(UninstallKey(c.id), kRoot + c.key);
        EXPECT_EQ(UninstallKey(c.id).find('\\', kRoot.size()), std::string::npos);  // no subkey
    }
    // Ids that differ (other than in case, as keys do) never share a key: every pair of
    // these, which an earlier build folded to few keys.
    const char* const kIds[] = {"A\\B", "A_B", "A__B", "A_5CB", "A\\5CB", "A\\_B", "A_\\B", "A\\\\B", "AB", "A\\\\5cB"};
    for (const char* a : kIds) {
        for (const char* b : kIds) {
            if (a == b) continue;
            EXPECT_FALSE(SameIdentity(UninstallKey(a), UninstallKey(b))) << a << " and " << b;
        }
    }
}

// The keys looked at for a previous install: the identity's own first,
// then an earlier build's by identity and by name, each once.
TEST(ProductIdentity, LooksAtEarlierBuildsKeysToo) {
    struct Case {
        const char* id;
        const char* product;
        std::vector<std::string> keys;
    };
    const Case kCases[] = {
        {"Example Corp\\Example", "Example", {"Example Corp_5CExample", "Example Corp_Example", "Example"}},
        {"Example Corp_Example", "Example", {"Example Corp__Example", "Example Corp_Example", "Example"}},
        {"Example", "Example", {"Example"}},
        {"EXAMPLE", "example", {"EXAMPLE"}},
        {"Tools\\Example", "Tools\\Example", {"Tools_5CExample", "Tools_Example"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> keys;
        for (const std::string& key : c.keys) keys.push_back(kRoot + key);
        EXPECT_EQ(CandidateKeys(c.id, c.product), keys);
    }
}

// Whose an entry is: never ours when its record names another entry; under
// a key another identity folded to in an earlier build, ours only when its
// name and publisher (or our own --id) make it so.
TEST(ProductIdentity, TellsOurEntryFromAnotherProducts) {
    struct Case {
        const char* what;
        const char* key;  // below the Uninstall key
        const char* name;
        const char* publisher;
        bool recordNamesKey;
        const char* id;         // ours
        const char* derivedId;  // what our name and publisher give
        bool ours;
    };
    const Case kCases[] = {
        // Under our own key.
        {"our entry", "Example Corp_5CExample", "Example", "Example Corp", true, "Example Corp\\Example",
         "Example Corp\\Example", true},
        {"ours, renamed since", "Example Corp__Example", "Example 2", "Other", true, "Example Corp_Example",
         "Other\\Example 2", true},
        {"its record names another entry", "Example", "Example", "", false, "Example", "Example", false},
        // An earlier build's key by identity: "Example Corp_Example" was the
        // key of both "Example Corp\\Example" and --id "Example Corp_Example".
        {"earlier build, our derived identity", "Example Corp_Example", "Example", "Example Corp", true,
         "Example Corp\\Example", "Example Corp\\Example", true},
        {"earlier build, the --id product's entry", "Example Corp_Example", "Tool", "Other", true,
         "Example Corp\\Example", "Example Corp\\Example", false},
        {"earlier build, our --id", "Example Corp_Example", "Tool", "Other", true, "Example Corp_Example",
         "Other\\Tool", true},
        {"earlier build, the derived product's entry", "Example Corp_Example", "Example", "Example Corp", true,
         "Example Corp_Example", "Other\\Tool", false},
        {"earlier build, folded to our own key", "A__B", "B", "A_", true, "A_B", "X\\Y", false},
        // An earlier build's key by name.
        {"by name, our name and publisher", "Example", "Example", "Example Corp", true, "Example Corp\\Example",
         "Example Corp\\Example", true},
        {"by name, another publisher", "Example", "Example", "Rival Ltd", true, "Example Corp\\Example",
         "Example Corp\\Example", false},
        {"by name, record names another", "Example", "Example", "Example Corp", false, "Example Corp\\Example",
         "Example Corp\\Example", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FoundEntry entry;
        entry.key = kRoot + c.key;
        entry.name = c.name;
        entry.publisher = c.publisher;
        entry.recordNamesKey = c.recordNamesKey;
        EXPECT_EQ(EntryIsOurs(entry, c.id, c.derivedId), c.ours);
    }
}

// An install folder is ours when its record names our key (or the one the
// previous install was found under) in our scope; a record of another key,
// of the other scope, or without a key and of another name is another
// product's install.
TEST(ProductIdentity, TellsWhoseInstallAFolderHolds) {
    struct Case {
        const char* what;
        bool there;
        const char* product;
        bool machine;
        const char* key;  // below the Uninstall key; "" none
        FolderOwner owner;
    };
    const Case kCases[] = {
        {"no record", false, "", true, "", FolderOwner::Free},
        {"our key", true, "Example", true, "Example Corp_5CExample", FolderOwner::Ours},
        {"our key in other case", true, "Example", true, "EXAMPLE CORP_5cEXAMPLE", FolderOwner::Ours},
        {"the earlier build's key found", true, "Example", true, "Example Corp_Example", FolderOwner::Ours},
        {"a colliding id", true, "Example", true, "Example Corp__Example", FolderOwner::Another},
        {"another product", true, "Rival", true, "Rival", FolderOwner::Another},
        {"our key, the other scope", true, "Example", false, "Example Corp_5CExample", FolderOwner::Another},
        {"no key, our name", true, "Example", true, "", FolderOwner::Ours},
        {"no key, another name", true, "Rival", true, "", FolderOwner::Another},
    };
    std::vector<std::string> ours = {kRoot + "Example Corp_5CExample", kRoot + "Example Corp_Example"};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        InstallRecord record;
        record.product = c.product;
        record.machine = c.machine;
        record.registryKey = *c.key ? kRoot + c.key : "";
        EXPECT_EQ(InstallFolderOwner(c.there, record, ours, "Example", true), c.owner);
    }
}

// Versions compare part by part as numbers; a missing part is 0; anything
// but dotted numbers cannot be ordered.
TEST(ProductIdentity, ComparesVersionsNumerically) {
    struct Case {
        const char* version;
        const char* other;
        VersionOrder order;
    };
    const Case kCases[] = {
        {"1.0", "2.0", VersionOrder::Older},
        {"1.9", "1.10", VersionOrder::Older},
        {"1.10", "1.9", VersionOrder::Newer},
        {"2", "1.99.99.99", VersionOrder::Newer},
        {"1.2", "1.2.0.0", VersionOrder::Same},
        {"1.2.0.1", "1.2", VersionOrder::Newer},
        {"01.002", "1.2", VersionOrder::Same},
        {"3.0.0", "3.0.0", VersionOrder::Same},
        {"", "1.0", VersionOrder::Unknown},
        {"1.0", "", VersionOrder::Unknown},
        {"1.0beta", "1.0", VersionOrder::Unknown},
        // Pre-releases: before the release, identifiers one by one.
        {"1.0.0-beta1", "1.0.0", VersionOrder::Older},
        {"1.0-rc.1", "1.0.0", VersionOrder::Older},
        {"1.0.0-beta1", "0.9.9", VersionOrder::Newer},
        {"1.0.0-beta2", "1.0.0-beta10", VersionOrder::Older},
        {"1.0.0-beta.2", "1.0.0-beta.10", VersionOrder::Older},
        {"1.0.0-alpha", "1.0.0-beta", VersionOrder::Older},
        {"1.0.0-alpha", "1.0.0-alpha.1", VersionOrder::Older},
        {"1.0.0-1", "1.0.0-alpha", VersionOrder::Older},
        {"2.1-rc.2", "2.1.0-rc.2", VersionOrder::Same},
        {"2.1-rc.02", "2.1-rc.2", VersionOrder::Same},
        {"1.0-RC1", "1.0-rc1", VersionOrder::Older},
        {"1.0-pre-2", "1.0-pre-1", VersionOrder::Newer},
        {"1.0-", "1.0", VersionOrder::Unknown},
        {"1.0-beta..1", "1.0", VersionOrder::Unknown},
        {"1.0-beta_1", "1.0", VersionOrder::Unknown},
        {"-beta", "1.0", VersionOrder::Unknown},
        {"1..2", "1.2", VersionOrder::Unknown},
        {"1.2.", "1.2", VersionOrder::Unknown},
        {"-1", "1", VersionOrder::Unknown},
        {"1.0", "v2", VersionOrder::Unknown},
        {"99999999999999999999", "1", VersionOrder::Unknown},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.version) + " vs " + c.other);
        EXPECT_EQ(CompareVersions(c.version, c.other), c.order);
    }
}

// Paths compare as Windows names do: without regard to case, also beyond
// ASCII, and either slash.
TEST(ProductIdentity, SamePathIgnoresCaseAndSlash) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case kCases[] = {
        {"bin\\App.EXE", "BIN\\app.exe", true},
        {"bin/app.exe", "bin\\app.exe", true},
        {"\xC3\x84rger.txt", "\xC3\xA4rger.txt", true},      // Ä ä
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\x93" "D\xC5\xB9", true},  // Łódź łÓDŹ
        {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD0\xA0\xD0\x98", true},  // При пРИ
        {"a.txt", "a.txt ", false},
        {"a.txt", "b.txt", false},
        {"bin\\a.txt", "a.txt", false},
        {"\xC3\xA9", "e", false},
        {"\xFF", "\xFF", true},  // not UTF-8: byte for byte
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(SamePath(c.a, c.b), c.same);
    }
}

// The files the earlier version installed and the new one does not have are
// dropped, whatever the case of their names; of those, only what the user
// left as installed is removed.
TEST(ProductIdentity, DropsOnlyUnchangedFilesTheNewVersionLacks) {
    InstallRecord earlier;
    earlier.files = {{"bin\\app.exe", 1}, {"Help\\Read Me.txt", 2}, {"bin\\old.dll", 3},
                     {"\xC3\x84nderungen.txt", 4}, {"notes.txt", 5}, {"gone.txt", 6}};
    std::vector<std::string> current = {"BIN\\App.exe", "help/read me.txt", "\xC3\xA4NDERUNGEN.TXT"};
    std::vector<RecordFile> dropped = DroppedFiles(earlier, current);
    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[0].path, "bin\\old.dll");
    EXPECT_EQ(dropped[1].path, "notes.txt");
    EXPECT_EQ(dropped[2].path, "gone.txt");

    // notes.txt changed since the install, gone.txt is no longer there.
    std::map<std::string, uint64_t> now = {{"bin\\old.dll", 3}, {"notes.txt", 55}};
    auto hashOf = [&](const std::string& path, uint64_t* hash) {
        auto found = now.find(path);
        if (found == now.end()) return false;
        *hash = found->second;
        return true;
    };
    EXPECT_EQ(UnchangedFiles(dropped, hashOf), std::vector<std::string>{"bin\\old.dll"});
}

}  // namespace
