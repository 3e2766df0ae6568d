// The decoders on their own: report cadence, piece bookkeeping, inflater
// kept across pieces, cancellation, and the context's tag.
#include <cstring>
#include <vector>

#include "archive_fixture.h"
#ifdef QST_ARCHIVE_NO_EXCEPTIONS
#include "archive_internal.h"
#endif

namespace {

// How a decoder abandons its entry: a throw in the library, a result in its
// lean variant (archive_internal.h).
#ifdef QST_ARCHIVE_NO_EXCEPTIONS
#define EXPECT_ABANDONS(call) EXPECT_EQ((call), DECODE_ABANDONED)
#else
#define EXPECT_ABANDONS(call) EXPECT_THROW((call), TXDCS)
#endif

struct Report {
    uint32_t total;
    uint32_t done;
    int32_t finished;
    bool operator==(const Report& o) const { return total == o.total && done == o.done && finished == o.finished; }
};
std::vector<Report> reports;
int32_t cancelAt = -1;  // index of the report answered with ARCHIVE_CANCEL

int32_t Recorder(int32_t code, void* data, uint32_t) {
    if (code != ARCHIVE_PROGRESS) return 0;
    const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
    reports.push_back({record->total, record->done, record->finished});
    return static_cast<int32_t>(reports.size() - 1) == cancelAt ? ARCHIVE_CANCEL : 1;
}

class DecodeTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        memset(&archive, 0, sizeof archive);
        archive.tag = PACKAGE_ARCHIVE_TAG;
        archive.callback = Recorder;
        memset(&entry, 0, sizeof entry);
        reports.clear();
        cancelAt = -1;
        output = OpenArchiveFile(Path("out").c_str(), "w+b");
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override {
        if (input != nullptr) CloseArchiveFile(input);
        CloseArchiveFile(output);
        if (archive.state & ARCHIVE_INFLATING) inflateEnd(&archive.inflater);
        free(archive.inBuffer);
        free(archive.outBuffer);
        ArchiveTest::TearDown();
    }
    // Input file holding `bytes`; a context over it with the given sizes.
    DecodeContext* Prepare(const Bytes& bytes, uint32_t pieceSize, uint32_t totalSize) {
        if (input != nullptr) CloseArchiveFile(input);
        WriteWholeFile(Path("in"), bytes);
        input = OpenArchiveFile(Path("in").c_str(), "rb");
        DecodeContext* context = CreateDecodeContext();
        context->archive = &archive;
        context->entry = &entry;
        context->pieceSize = pieceSize;
        context->totalSize = totalSize;
        context->runningCrc = 0xFFFFFFFFu;
        return context;
    }
    Bytes Output() {
        FlushArchiveFile(output);
        return ReadWholeFile(Path("out"));
    }
    PackageArchive archive;
    ArchiveEntry entry;
    ArchiveFile* input = nullptr;
    ArchiveFile* output = nullptr;
};

// The stored copy reports its 1st, 17th, 33rd ... chunk and a final report.
TEST_F(DecodeTest, StoredReportCadence) {
    struct Case {
        uint32_t size;
        std::vector<Report> expected;
    };
    const Case kCases[] = {
        {0, {{0, 0, 1}}},
        {300, {{300, 256, 0}, {300, 300, 1}}},
        {4097, {{4097, 256, 0}, {4097, 4097, 0}, {4097, 4097, 1}}},
        {8192, {{8192, 256, 0}, {8192, 4352, 0}, {8192, 8192, 1}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        reports.clear();
        Bytes content = MakeContent(c.size, false);
        DecodeContext* context = Prepare(content, c.size, c.size);
        EXPECT_EQ(DecodeStored(input, output, context), 1u);
        EXPECT_EQ(reports, c.expected);
        EXPECT_EQ(context->producedBytes, c.size);
        EXPECT_EQ(~context->runningCrc, ArchiveCrc(content.data(), content.size()));
        ReleaseDecodeContext(context);
    }
}

// Pieces of a stored entry: VOLUME_CONTINUES until exactly totalSize came out.
TEST_F(DecodeTest, StoredPieces) {
    Bytes content = MakeContent(150, true);
    DecodeContext* context = Prepare(content, 100, 150);
    entry.flags = ENTRY_CONTINUED;
    EXPECT_EQ(DecodeStored(input, output, context), VOLUME_CONTINUES);
    EXPECT_EQ(context->producedBytes, 100u);
    context->producedBytes = 100;
    context->pieceSize = 50;
    EXPECT_EQ(DecodeStored(input, output, context), 1u);
    EXPECT_EQ(context->producedBytes, 50u);
    EXPECT_EQ(reports.back(), (Report{150, 150, 1}));
    EXPECT_EQ(Output(), content);
    ReleaseDecodeContext(context);
}

// Content that does not add up to contentSize is damage (5) in either
// decoder: a piece holding more than the rest is refused before anything is
// written, inflated content stops at the bound, and an entry that ends short
// of it, with no further piece marked, fails too. A piece marked continued
// may leave content for the next volume.
TEST_F(DecodeTest, ContentMustMatchItsSize) {
    Bytes content = MakeContent(3000, true);
    Bytes zeros(1 << 20, '\0');
    struct Case {
        const char* what;
        uint16_t method;
        Bytes content;
        uint32_t totalSize;
        uint32_t before;
        uint16_t flags;
        uint32_t result;
        size_t mostWritten;
    };
    const Case kCases[] = {
        {"stored, longer than declared", METHOD_STORED, content, 2999, 0, 0, CONTENT_SIZE_WRONG, 0},
        {"stored, longer than the rest", METHOD_STORED, content, 4000, 1001, ENTRY_CONTINUED, CONTENT_SIZE_WRONG, 0},
        {"stored, shorter and not continued", METHOD_STORED, content, 3001, 0, 0, CONTENT_SIZE_WRONG, 3000},
        {"stored, nothing of 4 GiB", METHOD_STORED, Bytes(), 0xFFFFFFFFu, 0, 0, CONTENT_SIZE_WRONG, 0},
        {"stored, shorter and continued", METHOD_STORED, content, 3001, 0, ENTRY_CONTINUED, VOLUME_CONTINUES, 3000},
        {"stored, empty piece continued", METHOD_STORED, Bytes(), 10, 0, ENTRY_CONTINUED, VOLUME_CONTINUES, 0},
        {"zlib, zero run past its size", METHOD_ZLIB, zeros, 10, 0, 0, CONTENT_SIZE_WRONG, 10},
        {"zlib, one byte past", METHOD_ZLIB, content, 2999, 0, 0, CONTENT_SIZE_WRONG, 2999},
        {"zlib, stream ends short", METHOD_ZLIB, content, 3001, 0, 0, CONTENT_SIZE_WRONG, 3000},
        {"zlib, ends short in a continued piece", METHOD_ZLIB, content, 3001, 0, ENTRY_CONTINUED, CONTENT_SIZE_WRONG,
         3000},
        {"zlib, nothing of 4 GiB", METHOD_ZLIB, Bytes(), 0xFFFFFFFFu, 0, 0, CONTENT_SIZE_WRONG, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes stored = c.method == METHOD_ZLIB ? Compress(c.content) : c.content;
        CloseArchiveFile(output);
        output = OpenArchiveFile(Path("out").c_str(), "w+b");
        DecodeContext* context = Prepare(stored, static_cast<uint32_t>(stored.size()), c.totalSize);
        context->producedBytes = c.before;
        entry.flags = c.flags;
        SetArchiveError(ARCHIVE_OK);
        uint32_t result = c.method == METHOD_ZLIB ? DecodeDeflate(input, output, context)
                                                  : DecodeStored(input, output, context);
        EXPECT_EQ(result, c.result);
        if (result == CONTENT_SIZE_WRONG) {
            EXPECT_EQ(context->error, ARCHIVE_CONTENT_CRC);
            EXPECT_EQ(GetArchiveError(), ARCHIVE_OK) << "the decoders leave ArchiveError alone";
        }
        EXPECT_EQ(archive.state & ARCHIVE_INFLATING, 0u);
        EXPECT_LE(Output().size(), c.mostWritten);
        ReleaseDecodeContext(context);
    }
}

// Cancellation through a report raises; a cancel answer to the final report
// is ignored.
TEST_F(DecodeTest, Cancellation) {
    Bytes content = MakeContent(5000, false);
    DecodeContext* context = Prepare(content, 5000, 5000);
    cancelAt = 1;
    EXPECT_ABANDONS(DecodeStored(input, output, context));
    EXPECT_EQ(context->error, ARCHIVE_ABORTED);
    ReleaseDecodeContext(context);

    reports.clear();
    cancelAt = 2;  // the final report of a 4097-byte copy
    context = Prepare(content, 4097, 4097);
    EXPECT_EQ(DecodeStored(input, output, context), 1u);
    ReleaseDecodeContext(context);

    reports.clear();
    cancelAt = 0;
    Bytes packed = Compress(content);
    context = Prepare(packed, static_cast<uint32_t>(packed.size()), 5000);
    EXPECT_ABANDONS(DecodeDeflate(input, output, context));
    EXPECT_EQ(archive.state & ARCHIVE_INFLATING, 0u);
    EXPECT_EQ(archive.inBuffer, nullptr);
    ReleaseDecodeContext(context);
}

// A stored read cut short by the end of the file raises with reason 7.
TEST_F(DecodeTest, StoredShortRead) {
    DecodeContext* context = Prepare(MakeContent(100, false), 300, 300);
    EXPECT_ABANDONS(DecodeStored(input, output, context));
    EXPECT_EQ(context->error, ARCHIVE_READ_FAILED);
    ReleaseDecodeContext(context);
}

// The inflater is kept across pieces marked continued, with content still
// waiting in its buffer, and ends where the stream ends.
TEST_F(DecodeTest, DeflateAcrossPieces) {
    Bytes content = MakeContent(100000, true, 3);
    Bytes packed = Compress(content);
    const uint32_t firstPiece = static_cast<uint32_t>(packed.size() / 3);
    DecodeContext* context = Prepare(packed, firstPiece, static_cast<uint32_t>(content.size()));
    entry.flags = ENTRY_CONTINUED;
    EXPECT_EQ(DecodeDeflate(input, output, context), VOLUME_CONTINUES);
    EXPECT_NE(archive.state & ARCHIVE_INFLATING, 0u);
    uint32_t produced = context->producedBytes;
    EXPECT_LT(produced, content.size());
    EXPECT_EQ(produced % 2048, 0u) << "partly filled buffer stays for the next piece";
    EXPECT_EQ(reports.back().finished, 1);

    entry.flags = 0;
    context->producedBytes = produced;
    context->pieceSize = static_cast<uint32_t>(packed.size()) - firstPiece;
    EXPECT_EQ(DecodeDeflate(input, output, context), 1u);
    EXPECT_EQ(produced + context->producedBytes, content.size());
    EXPECT_EQ(archive.state & ARCHIVE_INFLATING, 0u);
    EXPECT_EQ(Output(), content);
    EXPECT_EQ(~context->runningCrc, ArchiveCrc(content.data(), content.size()));
    EXPECT_EQ(reports.back(), (Report{100000, 100000, 1}));
    ReleaseDecodeContext(context);
}

// A stream that ends inside a piece marked continued ends the entry.
TEST_F(DecodeTest, DeflateStreamEndingInContinuedPiece) {
    Bytes content = MakeContent(3000, true);
    Bytes packed = Compress(content);
    DecodeContext* context = Prepare(packed + "trailing", static_cast<uint32_t>(packed.size() + 8), 3000);
    entry.flags = ENTRY_CONTINUED;
    EXPECT_EQ(DecodeDeflate(input, output, context), 1u);
    EXPECT_EQ(archive.state & ARCHIVE_INFLATING, 0u);
    EXPECT_EQ(Output(), content);
    ReleaseDecodeContext(context);
}

// Damaged or cut streams end with TXDCS and a released inflater, never a loop.
TEST_F(DecodeTest, DeflateBadStreams) {
    Bytes content = MakeContent(20000, true);
    Bytes packed = Compress(content);
    Bytes flipped = packed;
    flipped[packed.size() / 2] ^= 0x10;
    Bytes badTrailer = packed;
    badTrailer[packed.size() - 1] ^= 0x01;
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t pieceSize;
    };
    const Case kCases[] = {
        {"garbage", MakeContent(5000, false), 5000},
        {"flipped byte", flipped, static_cast<uint32_t>(flipped.size())},
        {"bad Adler-32", badTrailer, static_cast<uint32_t>(badTrailer.size())},
        {"piece ends early", packed, static_cast<uint32_t>(packed.size() / 2)},
        {"file ends early", packed.substr(0, 100), static_cast<uint32_t>(packed.size())},
        {"empty piece", packed, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        DecodeContext* context = Prepare(c.bytes, c.pieceSize, 20000);
        EXPECT_ABANDONS(DecodeDeflate(input, output, context));
        EXPECT_EQ(archive.state & ARCHIVE_INFLATING, 0u);
        EXPECT_EQ(archive.inBuffer, nullptr);
        ReleaseDecodeContext(context);
    }
}

// The stream's Adler-32 check is passed by content of every shape: sizes
// around the vector sums' blocks and reduction spans, and long runs of
// 0xFF, the largest sums there are.
TEST_F(DecodeTest, DeflateCheckOfEveryShape) {
    std::vector<Bytes> contents;
    for (size_t size : {0, 1, 31, 32, 33, 63, 64, 65, 5551, 5552, 5553, 5600, 11104, 70001})
        contents.push_back(MakeContent(size, size % 2 == 0, static_cast<uint32_t>(size)));
    contents.push_back(Bytes(1 << 20, '\xFF'));
    contents.push_back(Bytes(5552 * 3 + 17, '\xFF'));
    for (const Bytes& content : contents) {
        SCOPED_TRACE(content.size());
        Bytes packed = Compress(content);
        DecodeContext* context =
            Prepare(packed, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(content.size()));
        EXPECT_EQ(DecodeDeflate(input, output, context), 1u);
        ReleaseDecodeContext(context);
        EXPECT_EQ(Output(), content);
        CloseArchiveFile(output);
        output = OpenArchiveFile(Path("out").c_str(), "w+b");
    }
}

// The trailer is read wherever the 2048-byte input buffer or the end of a
// piece cuts it, and a change to any of its bytes fails the stream before
// the stream's last content is written.
TEST_F(DecodeTest, DeflateTrailerWhereverItFalls) {
    // Streams whose length leaves 0 to 4 bytes after a buffer boundary.
    std::vector<Bytes> contents(5);
    for (size_t size = 4000; size < 8000; size++) {
        Bytes content = MakeContent(size, false, 7);
        size_t over = Compress(content).size() % 2048;
        if (over < contents.size() && contents[over].empty()) contents[over] = content;
    }
    for (size_t over = 0; over < contents.size(); over++) {
        SCOPED_TRACE(over);
        const Bytes& content = contents[over];
        ASSERT_FALSE(content.empty());
        Bytes packed = Compress(content);
        const uint32_t size = static_cast<uint32_t>(packed.size());
        for (int damaged = -1; damaged < 4; damaged++) {
            SCOPED_TRACE(damaged);
            Bytes bytes = packed;
            if (damaged >= 0) bytes[bytes.size() - 4 + damaged] ^= 0x20;
            for (uint32_t split : {0u, 2u}) {  // the last piece holds `split` trailer bytes
                CloseArchiveFile(output);
                output = OpenArchiveFile(Path("out").c_str(), "w+b");
                DecodeContext* context = Prepare(bytes, size - split, static_cast<uint32_t>(content.size()));
                if (split > 0) {
                    entry.flags = ENTRY_CONTINUED;
                    ASSERT_EQ(DecodeDeflate(input, output, context), VOLUME_CONTINUES);
                    entry.flags = 0;
                    context->pieceSize = split;  // producedBytes: what the first piece gave
                }
                if (damaged < 0) {
                    EXPECT_EQ(DecodeDeflate(input, output, context), 1u);
                    EXPECT_EQ(Output(), content);
                } else {
                    EXPECT_ABANDONS(DecodeDeflate(input, output, context));
                    EXPECT_EQ(context->error, ARCHIVE_ABORTED);
                    EXPECT_EQ(archive.state & ARCHIVE_INFLATING, 0u);
                    EXPECT_LT(Output().size(), content.size());
                }
                ReleaseDecodeContext(context);
            }
        }
    }
}

TEST(DecodeContextTest, TagIsChecked) {
    DecodeContext* context = CreateDecodeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->tag, DECODE_CONTEXT_TAG);
    EXPECT_EQ(ReleaseDecodeContext(context), 1);
    EXPECT_EQ(ReleaseDecodeContext(nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
    DecodeContext fake = {};
    EXPECT_EQ(ReleaseDecodeContext(&fake), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
}

}  // namespace
