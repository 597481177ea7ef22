// fontconfig's answers kept between runs: they stand while fontconfig's configuration, its
// font folders and the environment that steers it are unchanged, and not a moment longer.
#include "platform/graphics/FontCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <sys/stat.h>

namespace vor {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the guard.
class EnvGuard {
  public:
    EnvGuard(const char* name, const std::string& value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

  private:
    const char* FName;
    std::optional<std::string> FOld;
};

void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

// Moves a file's or folder's modification time on by a second, as a later change would: the
// file system's clock may be too coarse to tell two quick changes apart.
void Later(const fs::path& p) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A fontconfig of its own: one configuration file naming one font folder, and user folders
// inside the fixture's folder.
class FontCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorandel-fontcache.XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        Dir = tmpl;
        fs::create_directory(Dir / "fonts");
        Write(Dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                                      (Dir / "fonts").string() + "</dir><cachedir>" +
                                      (Dir / "cache").string() + "</cachedir></fontconfig>\n");
        Env.emplace_back("FONTCONFIG_FILE", (Dir / "fonts.conf").string());
        Env.emplace_back("XDG_CONFIG_HOME", (Dir / "config").string());
        Env.emplace_back("XDG_DATA_HOME", (Dir / "data").string());
        Path = (Dir / "kept" / "fonts").string();
    }
    void TearDown() override {
        Env.clear();
        fs::remove_all(Dir);
    }

    // Saves one answer with the configuration as it stands now.
    void SaveAnswer() {
        FcConfig* config = FcInitLoadConfigAndFonts();
        ASSERT_TRUE(config);
        FontCache cache(Path);
        cache.Loaded(config);
        cache.Add("Cantarell/0/exact",
                  ResolvedFile{"Cantarell", "/f/Cantarell.otf", 1, true, false});
        cache.Add("Segoe UI/0/exact", std::nullopt);
        cache.Save(config);
        FcConfigDestroy(config);
    }
    bool AnswersStand() {
        FontCache cache(Path);
        return cache.Find("Cantarell/0/exact") != nullptr;
    }

    fs::path Dir;
    std::string Path;
    std::list<EnvGuard> Env;
};

TEST_F(FontCacheTest, AnswersComeBackUnchanged) {
    SaveAnswer();
    FontCache cache(Path);
    const std::optional<ResolvedFile>* found = cache.Find("Cantarell/0/exact");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->Family, "Cantarell");
    EXPECT_EQ((*found)->File, "/f/Cantarell.otf");
    EXPECT_EQ((*found)->Index, 1);
    EXPECT_TRUE((*found)->SynthBold);
    EXPECT_FALSE((*found)->SynthItalic);
    const std::optional<ResolvedFile>* none = cache.Find("Segoe UI/0/exact");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none); // kept as "no such font", so it is not asked again
    EXPECT_EQ(cache.Find("DejaVu Sans/0/exact"), nullptr);
}

TEST_F(FontCacheTest, AnyChangeToWhatFontconfigReadsDropsTheAnswers) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"the configuration file changes",
         [](const fs::path& d) {
             std::ofstream(d / "fonts.conf", std::ios::app) << "<!-- edited -->\n";
             Later(d / "fonts.conf");
         }},
        {"a font is added to a font folder",
         [](const fs::path& d) {
             Write(d / "fonts" / "New.ttf", "");
             Later(d / "fonts");
         }},
        {"the user makes a configuration of their own",
         [](const fs::path& d) {
             fs::create_directories(d / "config" / "fontconfig");
             Write(d / "config" / "fontconfig" / "fonts.conf", "<fontconfig/>\n");
         }},
        {"the user makes a font folder of their own",
         [](const fs::path& d) { fs::create_directories(d / "data" / "fonts"); }},
        {"the preferred language changes", [](const fs::path&) { ::setenv("FC_LANG", "ru", 1); }},
    };
    for (const Case& c : cases) {
        EnvGuard lang("FC_LANG", "en");
        SaveAnswer();
        ASSERT_TRUE(AnswersStand()) << c.what;
        c.change(Dir);
        EXPECT_FALSE(AnswersStand()) << c.what;
        fs::remove_all(Dir / "config");
        fs::remove_all(Dir / "data");
    }
}

// A font installed while a run goes on: answers that run read from the file, or had from a
// fontconfig loaded before the font came, must not be kept as if given after it, or the new font
// stays hidden in every later run.
TEST_F(FontCacheTest, AnswersOlderThanTheStateAtSavingAreNotKept) {
    const auto install = [this] {
        Write(Dir / "fonts" / "New.ttf", "");
        Later(Dir / "fonts");
    };
    struct Case {
        const char* what;
        bool installBeforeLoading; // else after
        const char* dropped;       // the answer the next run must ask for again
    } cases[] = {
        {"installed after the answers were read", true, "Cantarell/0/exact"},
        {"installed after fontconfig was loaded", false, "New/0/exact"},
    };
    for (const Case& c : cases) {
        SaveAnswer();
        {
            FontCache cache(Path);
            ASSERT_NE(cache.Find("Cantarell/0/exact"), nullptr) << c.what;
            if (c.installBeforeLoading) install();
            FcConfig* config = FcInitLoadConfigAndFonts();
            ASSERT_TRUE(config);
            cache.Loaded(config);
            cache.Add("New/0/exact", std::nullopt);
            if (!c.installBeforeLoading) install();
            cache.Save(config);
            FcConfigDestroy(config);
        }
        FontCache next(Path);
        EXPECT_EQ(next.Find(c.dropped), nullptr) << c.what;
        fs::remove(Dir / "fonts" / "New.ttf");
    }
}

TEST_F(FontCacheTest, AFileNotOfOursIsIgnoredAndReplaced) {
    fs::create_directories(Dir / "kept");
    Write(Path, "something else\nfont\tCantarell/0/exact\tX\t/x.otf\t0\t0\t0\n");
    EXPECT_FALSE(AnswersStand());
    SaveAnswer();
    EXPECT_TRUE(AnswersStand());
}

TEST_F(FontCacheTest, NothingIsKeptWithoutAPlace) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    FontCache cache("");
    cache.Loaded(config);
    cache.Add("Cantarell/0/exact", std::nullopt);
    cache.Save(config); // must neither fail nor write anywhere
    FcConfigDestroy(config);
    EXPECT_NE(cache.Find("Cantarell/0/exact"), nullptr); // still answers within the run
}

} // namespace
} // namespace vor
