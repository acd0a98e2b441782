#pragma once
// A stand-in for a client program, put first in PATH: it records its arguments (one a line),
// its own command line and environment as /proc shows them and everything it reads on its
// standard input, then stays until it is ended.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace tav::test {

class StandInClient {
  public:
    // `stay`: it waits to be ended after recording; else it exits.
    explicit StandInClient(const std::string& program, bool stay = true)
        : path_env_("PATH", (bin_.path().string() + ":" + old_path()).c_str()) {
        const std::filesystem::path script = bin_ / program;
        const std::string out = records_.path().string();
        std::string text = "#!/bin/sh\nout=\"" + out + "\"\n";
        text +=
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out/args.part\"\n"
            "mv \"$out/args.part\" \"$out/args\"\n"
            "tr '\\0' '\\n' < /proc/$$/cmdline > \"$out/cmdline\"\n"
            "tr '\\0' '\\n' < /proc/$$/environ > \"$out/environ\"\n"
            "cat > \"$out/stdin.part\"\n"
            "mv \"$out/stdin.part\" \"$out/stdin\"\n";
        if (stay) text += "exec sleep 30\n";
        write_text(script, text);
        ::chmod(script.c_str(), 0755);
    }

    std::filesystem::path record(const std::string& name) const { return records_ / name; }
    bool has(const std::string& name) const { return std::filesystem::exists(record(name)); }

  private:
    static std::string old_path() {
        const char* p = std::getenv("PATH");
        return p ? p : "/usr/bin:/bin";
    }
    TempDir bin_;
    TempDir records_;
    ScopedEnv path_env_;
};

}  // namespace tav::test
