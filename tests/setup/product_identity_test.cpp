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
              "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example Corp_Example");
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
