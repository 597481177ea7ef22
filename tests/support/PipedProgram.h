#pragma once
// A program the test talks to through its standard input and output, started with this
// process's environment less what reaches a desktop or an engine (the session bus, the display,
// every VORANDEL_ variable), plus the variables the test gives it. Its output is read as it
// comes, without waiting.
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vor::test {

class PipedProgram {
  public:
    using Env = std::map<std::string, std::string>;

    PipedProgram(const char* path, const Env& env) {
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0 &&
                entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("VORANDEL_", 0) != 0)
                vars.push_back(entry);
        }
        for (const auto& [name, value] : env)
            vars.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            char* argv[] = {const_cast<char*>(path), nullptr};
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~PipedProgram() {
        CloseInput();
        ::close(out_);
    }
    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // True when all of `text` went to the program's input.
    bool Write(const std::string& text) {
        return ::write(in_, text.data(), text.size()) == ssize_t(text.size());
    }
    // Ends the program's input: it sees the end of its input.
    void CloseInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    // What the program wrote so far.
    const std::string& Output() {
        pollfd p{out_, POLLIN, 0};
        char buf[4096];
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, std::size_t(n));
        }
        return output_;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string output_;
};

} // namespace vor::test
