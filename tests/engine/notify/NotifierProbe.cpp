// A program that tells the desktop what its standard input says, one event a line ("refused
// <reason>", "lost <why>", "found <engine>", "error <text>"), with the notifier the library
// makes (VORANDEL_NOTIFY decides which). It answers "posted <n>" as soon as each call returned
// and prints the notifier's journal lines as "journal: <line>"; at the end of its input it lets
// the notifier go and says "ended".
#include "engine/notify/Notifier.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

int main() {
    std::mutex outMutex;
    auto say = [&](const std::string& line) {
        std::lock_guard lock(outMutex);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    };
    auto notifier =
        vor::notify::makeNotifier(vor::notify::notificationsOn(vor::engine::processEnvironment()),
                                  [&](std::string line) { say("journal: " + line); });
    std::string line;
    int posted = 0;
    while (std::getline(std::cin, line)) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        std::string text = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "refused")
            notifier->refused(std::move(text));
        else if (verb == "lost")
            notifier->connectionLost(std::move(text));
        else if (verb == "found")
            notifier->connectionFound(std::move(text));
        else if (verb == "error")
            notifier->engineError(std::move(text));
        else
            continue;
        say("posted " + std::to_string(++posted));
    }
    notifier.reset();
    say("ended");
    return 0;
}
