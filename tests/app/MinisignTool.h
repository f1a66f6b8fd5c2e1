#pragma once
// The minisign tool, run by tests as a publisher runs it: a key pair without a password made in a
// folder, and files signed with it in either form. A missing tool, or one that fails, raises.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// The two forms of a minisign signature.
enum class TSignatureForm {
    Prehashed,  // "ED", the tool's default: the file's BLAKE2b-512 hash is signed
    Legacy      // "Ed", minisign -l: the whole file is signed
};

class TMinisignKeyPair {
  public:
    // Makes a key pair in folder: minisign.pub and minisign.key.
    explicit TMinisignKeyPair(const std::string& folder)
        : FPublicFile(folder + "/minisign.pub"), FSecretFile(folder + "/minisign.key") {
        Run({"minisign", "-G", "-W", "-p", FPublicFile, "-s", FSecretFile});
    }

    // The public key's base64 line, as SignatureKey takes it.
    std::string PublicKey() const { return PublicFileLine(1); }
    // The key id the tool names in the public key file's untrusted comment.
    std::string KeyId() const {
        const std::string comment = PublicFileLine(0);
        return comment.substr(comment.rfind(' ') + 1);
    }

    // Signs file into file + ".minisig" in form, with trustedComment unless it is empty (the
    // tool's own then), and returns the signature file's text.
    std::string Sign(const std::string& file, TSignatureForm form,
                     const std::string& trustedComment = "") const {
        std::vector<std::string> argv = {"minisign", "-S", "-s", FSecretFile,
                                         "-m",       file, "-x", file + ".minisig"};
        if (form == TSignatureForm::Legacy) argv.push_back("-l");
        if (!trustedComment.empty()) argv.insert(argv.end(), {"-t", trustedComment});
        Run(argv);
        return FileText(file + ".minisig");
    }

  private:
    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string PublicFileLine(int index) const {
        std::ifstream in(FPublicFile);
        std::string line;
        for (int i = 0; i <= index; ++i) std::getline(in, line);
        return line;
    }

    // Runs argv (looked up on PATH) with nothing on its standard input and output; raises when
    // it cannot start or does not succeed.
    static void Run(const std::vector<std::string>& argv) {
        std::vector<char*> pointers;
        for (const std::string& argument : argv)
            pointers.push_back(const_cast<char*>(argument.c_str()));
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int error =
            posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            throw std::runtime_error("minisign " + argv[1] + " failed (is minisign installed?)");
    }

    std::string FPublicFile;
    std::string FSecretFile;
};
