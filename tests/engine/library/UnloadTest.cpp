// The library in bridge mode loaded by name and unloaded while connected: the bridge's threads
// are stopped and joined, and its journal written, before the code goes.
#include "tests/engine/bridge/FakeEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <dirent.h>
#include <dlfcn.h>

namespace {

using vor::test::WaitFor;

int Threads() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return -1;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

template <class F> F* Bind(void* lib, const char* name) {
    return reinterpret_cast<F*>(::dlsym(lib, name));
}

TEST(BridgeUnload, StopsTheThreadAndWritesTheJournal) {
    vor::test::TempFolder folder;
    const std::string socket = folder.path + "/engine.sock";
    const std::string journal = folder.path + "/journal.log";
    vor::test::FakeEngine engine(socket, folder.path + "/engine.log");
    engine.Greet(R"({"type":"hello","protocol":1,"role":"engine","name":"fake"})");
    engine.Greet(R"({"type":"state","shared":true,"digits":5,"max_positions":20,)"
                 R"("max_orders":20,"positions":[3],"orders":[]})");
    ::setenv("VORANDEL_ENGINE", "bridge", 1);
    ::setenv("VORANDEL_ENGINE_SOCKET", socket.c_str(), 1);
    ::setenv("VORANDEL_ENGINE_JOURNAL", journal.c_str(), 1);

    void* lib = ::dlopen("libVorandel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << ::dlerror();
    auto shared = Bind<std::uint8_t()>(lib, "_Shared");
    auto breakeven = Bind<void(std::int32_t)>(lib, "_SetBreakeven");
    ASSERT_TRUE(shared && breakeven);
    ASSERT_TRUE(WaitFor([&] { return shared() == 1; }));
    const int running = Threads(); // the bridge's, and a sanitizer's of its own maybe
    breakeven(7);
    ASSERT_TRUE(WaitFor([&] { return engine.Calls(1).size() == 4; }));
    EXPECT_EQ(engine.Calls(1).back(), "_SetBreakeven(7)");

    ASSERT_EQ(::dlclose(lib), 0);
    EXPECT_EQ(Threads(), running - 2); // the bridge's own and its notifier's
    EXPECT_NE(vor::test::ReadText(journal).find("connected to the engine \"fake\""),
              std::string::npos);
    // The engine sees the panel go.
    EXPECT_TRUE(WaitFor([&] { return engine.Log().find("eof 1") != std::string::npos; }));
}

} // namespace
