// Outputs written through AtomicFile are complete or absent: the final name
// holds the previous file until commit, no temporary file survives an error,
// and leftovers of killed runs are cleaned by the next writer.
#include "textio/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;

// Each test uses its own folder, named by process id and test name, so concurrent runs and tests
// do not share files; the folder is cleared before and after.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("nexal-atomic-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Names in the folder other than the given ones.
    std::vector<std::string> others(std::initializer_list<std::string> known) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            bool listed = false;
            for (const auto& k : known) listed = listed || name == k;
            if (!listed) found.push_back(name);
        }
        return found;
    }

    fs::path folder_;
};

TEST_F(AtomicFileTest, CommitReplacesThePreviousFileAndKeepsItsMode) {
    const std::string path = file("NET.EINNEXAL.TRV");
    put(path, "previous\n");
    // A mode other than the default lets the test see that the replacement takes on the previous
    // file's mode.
    chmod(path.c_str(), 0640);
    {
        AtomicFile out(path);
        out.write("new ");
        // The bytes written so far are not yet under the final name.
        EXPECT_EQ(contents(path), "previous\n");  // untouched until commit
        out.write("content\n");
        out.commit();
    }
    EXPECT_EQ(contents(path), "new content\n");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_TRUE(others({"NET.EINNEXAL.TRV"}).empty());
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesThePreviousOneAndNoTemporaryFile) {
    const std::string path = file("out.kov");
    put(path, "complete old file\n");
    {
        AtomicFile out(path);
        out.write("half of a new fi");
        // The temporary exists while writing and is removed when the writer is destroyed without
        // commit.
        EXPECT_TRUE(fs::exists(out.temporaryPath()));
    }  // an exception unwinding through here does the same
    EXPECT_EQ(contents(path), "complete old file\n");
    EXPECT_TRUE(others({"out.kov"}).empty());
}

// A streamed file (disk blocks of 4 KiB here, fdatasync every 8 KiB) holds
// exactly the bytes written, whatever the sizes of the pieces and whether
// something was written before streaming began (then the offset is not
// aligned and the page cache takes every block); until commit the final
// name keeps the previous file, and an uncommitted one leaves nothing.
TEST_F(AtomicFileTest, AStreamedFileHoldsExactlyTheBytesWritten) {
    struct Case {
        std::size_t before;  // bytes written before streamToDisk
        std::vector<std::size_t> pieces;
    };
    // Piece sizes straddle the 4096-byte block: nothing, one byte, exactly one block, three
    // blocks, odd sizes across boundaries, and 17 bytes before streaming, which leaves the offset
    // unaligned.
    const Case cases[] = {
        {0, {}},
        {0, {1}},
        {0, {4096}},
        {0, {4096, 4096, 4096}},
        {0, {1, 4095, 4097, 10000, 3, 20000}},
        {17, {4096, 5000, 12289}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << round++);
        // Every case runs twice, once committed and once abandoned.
        for (const bool commit : {true, false}) {
            const std::string path = file("NET.EINNEXAL.KOV");
            put(path, "previous\n");
            std::string expected;
            // Each byte is derived from its absolute offset modulo 23. Since 4096 mod 23 = 2,
            // consecutive blocks differ, so a dropped, repeated or shifted block changes the
            // content.
            auto piece = [&](std::size_t size) {
                std::string text;
                for (std::size_t k = 0; k < size; ++k)
                    text += static_cast<char>('a' + (expected.size() + k) % 23);
                expected += text;
                return text;
            };
            {
                AtomicFile out(path);
                if (c.before > 0) out.write(piece(c.before));
                out.streamToDisk(4096, 8192);
                for (const std::size_t size : c.pieces) out.write(piece(size));
                EXPECT_EQ(contents(path), "previous\n");
                if (commit) out.commit();
            }
            EXPECT_EQ(contents(path), commit ? expected : "previous\n");
            EXPECT_TRUE(others({"NET.EINNEXAL.KOV"}).empty());
        }
    }
    AtomicFile out(file("x"));
    // A block size of 5000 is refused with std::invalid_argument.
    EXPECT_THROW(out.streamToDisk(5000), std::invalid_argument);
}

// Every injected fault: the message names the file and the system's reason,
// the previous file survives, no temporary file is left.
TEST_F(AtomicFileTest, InjectedFaultsLeaveThePreviousFileAndNoTemporaryFile) {
    struct Case {
        const char* plan;
        const char* reason;
    };
    // A plan reads "operation:count:errno", e.g. "write:3:EIO" makes the third write fail with
    // EIO. The expected message is the path, ": ", then the reason with the system's error text.
    const Case cases[] = {
        {"write:1:ENOSPC", "the output file cannot be written (No space left on device)"},
        {"write:3:EIO", "the output file cannot be written (Input/output error)"},
        {"rename:1:EIO", "the output file cannot be renamed into place (Input/output error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        const std::string path = file("result.json");
        put(path, "{\"old\": true}\n");
        OutputFaults faults = OutputFaults::parse(c.plan);
        try {
            AtomicFile out(path, &faults);
            for (int k = 0; k < 4; ++k) out.write("{\"new\": 1}\n");
            out.commit();
            // Reached only when no fault was raised.
            ADD_FAILURE() << "no fault was injected";
        } catch (const OutputFileError& error) {
            EXPECT_EQ(std::string(error.what()), path + ": " + c.reason);
            EXPECT_EQ(error.path(), path);
        }
        EXPECT_EQ(contents(path), "{\"old\": true}\n");
        EXPECT_TRUE(others({"result.json"}).empty());
    }
}

TEST_F(AtomicFileTest, FaultPlansParseOrAreRefused) {
    // Only operations of the planned kind are counted: the rename does not advance the count, the
    // third write returns ENOSPC and later writes succeed again.
    OutputFaults writeThird = OutputFaults::parse("write:3:ENOSPC");
    EXPECT_EQ(writeThird.next(OutputFaults::Operation::Write), 0);
    EXPECT_EQ(writeThird.next(OutputFaults::Operation::Rename), 0);
    EXPECT_EQ(writeThird.next(OutputFaults::Operation::Write), 0);
    EXPECT_EQ(writeThird.next(OutputFaults::Operation::Write), ENOSPC);
    EXPECT_EQ(writeThird.next(OutputFaults::Operation::Write), 0);
    // Refused plans include empty or partial ones, a zero, negative or non-numeric count, an
    // unknown operation, an error name such as EPERM and a blank inside a field.
    for (const char* bad : {"", "write", "write:0:EIO", "write:2", "write:x:EIO", "move:1:EIO",
                            "write:1:EPERM", "rename:-1:EIO", "write:1 :EIO"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(OutputFaults::parse(bad), std::invalid_argument);
    }
}

TEST_F(AtomicFileTest, LeftoversOfDeadRunsAreRemovedThoseOfLiveRunsKept) {
    const std::string path = file("NET.EINNEXAL.KOV");
    // A process id above the kernel's pid_max exists nowhere.
    const std::string dead = AtomicFile::temporaryPrefix(path) + "2147483646-00ab12";
    const std::string live = AtomicFile::temporaryPrefix(path) + std::to_string(getpid()) + "-ffffff";
    const std::string unrelated = AtomicFile::temporaryPrefix(file("OTHER.KOV")) + "2147483646-000001";
    for (const auto& name : {dead, live, unrelated}) put(name, "cut off");
    {
        AtomicFile out(path);
        out.write("x");
        out.commit();
    }
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(unrelated));
}

TEST_F(AtomicFileTest, ALinkIsWrittenThroughAndAFolderIsRefused) {
    const std::string target = file("real.csv");
    const std::string link = file("link.csv");
    put(target, "old\n");
    fs::create_symlink(target, link);
    {
        // Writing through a symbolic link replaces the target's content, and the link remains a
        // link.
        AtomicFile out(link);
        out.write("new\n");
        out.commit();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), "new\n");

    fs::create_directories(file("folder.svg"));
    // A folder at the final name is refused when the writer is constructed.
    EXPECT_THROW(AtomicFile(file("folder.svg")), OutputFileError);
    try {
        // The third argument names the output in the message, as in "the plot cannot be opened for
        // writing".
        AtomicFile(file("missing/x.svg"), nullptr, "the plot");
        ADD_FAILURE() << "a file in a missing folder was opened";
    } catch (const OutputFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  file("missing/x.svg") + ": the plot cannot be opened for writing (No such file "
                                          "or directory)");
    }
}

} // namespace
} // namespace nexal
