// The archive tool as its users run it: each command's output, exit code and error line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "archive_test_support.h"

namespace {

struct TToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments (each quoted for the shell) inside folder.
TToolResult RunTool(const TTempFolder& folder, const std::vector<std::string>& args) {
    std::string command = "cd '" + folder.Path.string() + "' && '" GETSOURCE_ARCHIVE_TOOL "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " >tool.out 2>tool.err";
    int status = std::system(command.c_str());
    TToolResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadWhole(folder.Path / "tool.out");
    result.err = ReadWhole(folder.Path / "tool.err");
    fs::remove(folder.Path / "tool.out");
    fs::remove(folder.Path / "tool.err");
    return result;
}

TEST(ArchiveTool, ListsTheWorkedExample) {
    TTempFolder folder;
    WriteWhole(folder.Path / "ex.lzh", RawArchive({PlainMember("a.txt", "abc")}));
    TToolResult result = RunTool(folder, {"list", "ex.lzh"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "         3          3 NON  00000126 -      2004-06-15 12:00:00  a.txt\n");
}

TEST(ArchiveTool, CreateListTestAndExtractSelectedMembers) {
    TTempFolder folder;
    WriteWhole(folder.Path / "src/top.txt", "top");
    WriteWhole(folder.Path / "src/sub/inner.txt", std::string(20000, 'i'));
    ASSERT_EQ(RunTool(folder, {"create", "-m", "RLE", "a.lzh", "src"}).exitCode, 0);
    TToolResult list = RunTool(folder, {"list", "a.lzh"});
    EXPECT_NE(list.out.find(" RLE "), std::string::npos);
    EXPECT_NE(list.out.find("  sub\\inner.txt\n"), std::string::npos);
    EXPECT_EQ(RunTool(folder, {"test", "a.lzh"}).out, "2 members OK\n");
    TToolResult extract = RunTool(folder, {"extract", "-C", "out", "a.lzh", "SUB/INNER.TXT"});
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(TreeOf(folder.Path / "out"), (std::vector<std::string>{"sub", "sub/inner.txt"}));
    EXPECT_EQ(ReadWhole(folder.Path / "out/sub/inner.txt"), std::string(20000, 'i'));
}

TEST(ArchiveTool, MethodOptionsAmongThePathsMixMethodsInOneArchive) {
    TTempFolder folder;
    const char* const methods[] = {"NON", "RLE", "LZH", "LH5"};
    std::vector<std::string> args = {"create", "mixed.lzh"};
    for (const char* method : methods) {
        WriteWhole(folder.Path / method / "sub" / (std::string(method) + ".txt"),
                   std::string(5000, method[0]) + method);
        args.insert(args.end(), {"-m", method, method});
    }
    ASSERT_EQ(RunTool(folder, args).exitCode, 0);
    TToolResult list = RunTool(folder, {"list", "mixed.lzh"});
    for (const char* method : methods) {
        EXPECT_NE(list.out.find(std::string(" ") + method + " "), std::string::npos) << list.out;
        EXPECT_NE(list.out.find(std::string("sub\\") + method + ".txt\n"), std::string::npos);
    }
    EXPECT_EQ(RunTool(folder, {"extract", "-C", "out", "mixed.lzh"}).exitCode, 0);
    for (const char* method : methods) {
        EXPECT_EQ(ReadWhole(folder.Path / "out/sub" / (std::string(method) + ".txt")),
                  std::string(5000, method[0]) + method);
    }
    EXPECT_NE(RunTool(folder, {"create", "x.lzh", "NON", "-m", "CUS", "RLE"}).exitCode, 0);
}

TEST(ArchiveTool, FailuresGiveOneLineAndNonZeroExit) {
    TTempFolder folder;
    WriteWhole(folder.Path / "src/\xE4\xB8\xAD.txt", "x");
    TRawMember damaged = PlainMember("bad.txt", "abc");
    damaged.Stored = "abd";
    WriteWhole(folder.Path / "bad.lzh", RawArchive({PlainMember("good.txt", "g"), damaged}));
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"create", "new.lzh", "src"}, "not representable in Windows-1252"},
        {{"create", "-m", "CUS", "new.lzh", "src"}, "unknown method CUS"},
        {{"test", "bad.lzh"}, "bad.txt: Bad checksum during expansion -- data may be invalid"},
        {{"list", "missing.lzh"}, "missing.lzh"},
        {{"extract"}, "no archive given"},
        {{"frobnicate"}, "unknown command frobnicate"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args[0]);
        TToolResult result = RunTool(folder, args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_FALSE(fs::exists(folder.Path / "new.lzh"));  // a refused archive is not left behind
}

TEST(ArchiveTool, EveryCommandHasHelp) {
    TTempFolder folder;
    for (const char* command : {"list", "test", "extract", "create"}) {
        TToolResult result = RunTool(folder, {command, "--help"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out.rfind(std::string("usage: getsource-archive ") + command, 0), 0u);
    }
    EXPECT_NE(RunTool(folder, {"--help"}).out.find("create [-m NON|RLE|LZH|LH5]"),
              std::string::npos);
}

}  // namespace
