#pragma once
// The scripted engine process (FakeEngineMain.cpp) as a test drives it: started in a folder of
// the test's own, told what to do through its standard input, observed through its log. Each
// command returns once the engine has done it.
#include "tests/engine/bridge/Observe.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vor::test {

class FakeEngine {
  public:
    // Listens at socketPath, greeting each panel with the lines of greeting (more may be added
    // with Greet). Unprivileged: runs as the user nobody (the caller checks that this process is
    // root, and that nobody may write the folder).
    FakeEngine(const std::string& socketPath, const std::string& logPath,
               const std::vector<std::string>& greeting = {}, bool unprivileged = false)
        : log_(logPath) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<const char*> argv{VORANDEL_FAKE_ENGINE, socketPath.c_str(), logPath.c_str()};
        for (const std::string& line : greeting)
            argv.push_back(line.c_str());
        argv.push_back(nullptr);
        const Nobody nobody = FindNobody();
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            if (unprivileged && !BecomeNobody(nobody)) ::_exit(kCannotDrop);
            ::execv(VORANDEL_FAKE_ENGINE, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(in[0]);
        commands_ = in[1];
        EXPECT_TRUE(WaitFor([&] { return Log().find("listening\n") != std::string::npos; }))
            << "the fake engine did not start";
    }
    ~FakeEngine() {
        ::close(commands_); // the engine ends at the end of its input
        int status = 0;
        if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    void Command(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(commands_, text.data(), text.size()), ssize_t(text.size()));
        const std::string done = "done " + std::to_string(++sent_) + "\n";
        EXPECT_TRUE(WaitFor([&] { return Log().find(done) != std::string::npos; }))
            << "the fake engine did not do: " << line;
    }
    void Greet(const std::string& line) { Command("greet " + line); }
    void Send(const std::string& line) { Command("send " + line); }

    std::string Log() const { return ReadText(log_); }
    int Connections() const { return int(CountOf(Log(), "accept ")); }

    // The lines the n-th connection sent, in order.
    std::vector<std::string> Received(int connection) const {
        std::vector<std::string> out;
        std::istringstream in(Log());
        const std::string prefix = std::to_string(connection) + " ";
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        return out;
    }

    // The calls of the n-th connection written as "_Name" or "_Name(value)" (Bools as 0/1,
    // Reals in their shortest exact form), the way the recording engine logs them. Their seq
    // counts from 1 without a gap.
    std::vector<std::string> Calls(int connection) const {
        std::vector<std::string> out;
        std::uint64_t seq = 0;
        for (const auto& line : Received(connection)) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_object() || j.value("type", "") != "call") continue;
            EXPECT_EQ(j.value("seq", std::uint64_t(0)), ++seq) << line;
            std::string call = j.value("fn", "");
            if (j.contains("value")) call += "(" + ValueText(j["value"]) + ")";
            out.push_back(call);
        }
        return out;
    }

  private:
    static std::string ValueText(const nlohmann::json& v) {
        if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
        if (v.is_number_float()) {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
            return std::string(buf, r.ptr);
        }
        return v.dump();
    }

    std::string log_;
    pid_t pid_ = -1;
    int commands_ = -1;
    int sent_ = 0;
};

} // namespace vor::test
