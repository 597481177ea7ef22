#include "platform/graphics/FontCache.h"

#include "platform/sys/Files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace vor {

namespace {

constexpr const char* kHeader = "vorandel font answers 1";

// What fontconfig reads from the environment: where its configuration is, the user's folders
// and the languages it prefers.
constexpr const char* kEnvironment[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "HOME",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",     "LANG",    "LC_ALL",
    "LC_CTYPE",        "LC_MESSAGES"};

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string("=") + v : std::string("-");
}

std::string Home(const char* xdg, const char* fallback) {
    const char* v = std::getenv(xdg);
    if (v && *v == '/') return v;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + fallback : std::string();
}

// A file or folder as it stands: its identity, size and modification time, or its absence.
std::string Stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "missing";
    std::ostringstream s;
    s << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
      << st.st_mtim.tv_nsec;
    return s.str();
}

void AddAll(std::set<std::string>& to, FcStrList* list) {
    if (!list) return;
    while (FcChar8* s = FcStrListNext(list))
        to.insert(reinterpret_cast<const char*>(s));
    FcStrListDone(list);
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

} // namespace

std::string FontCache::DefaultPath() {
    const std::string folder = file::UserCacheFolder();
    return folder.empty() ? folder : folder + "/fonts";
}

std::vector<std::string> FontCache::StatePaths(FcConfig* config) {
    std::set<std::string> paths;
    AddAll(paths, FcConfigGetConfigFiles(config));
    AddAll(paths, FcConfigGetConfigDirs(config));
    AddAll(paths, FcConfigGetFontDirs(config));
    // The user's places count even while they do not exist: the first font or setting put
    // there changes the answers.
    const std::string config_ = Home("XDG_CONFIG_HOME", "/.config");
    const std::string data = Home("XDG_DATA_HOME", "/.local/share");
    const std::string home = Home("HOME", "");
    if (!config_.empty()) {
        paths.insert(config_ + "/fontconfig");
        paths.insert(config_ + "/fontconfig/fonts.conf");
        paths.insert(config_ + "/fontconfig/conf.d");
    }
    if (!data.empty()) paths.insert(data + "/fonts");
    if (!home.empty()) {
        paths.insert(home + "/.fonts");
        paths.insert(home + "/.fonts.conf");
        paths.insert(home + "/.fonts.conf.d");
    }
    return {paths.begin(), paths.end()};
}

// The state lines of the file: one per environment variable, then one per path, path last.
std::string FontCache::State(FcConfig* config) {
    std::string out;
    for (const char* name : kEnvironment)
        out += std::string("env\t") + name + '\t' + Env(name) + '\n';
    for (const std::string& p : StatePaths(config))
        out += "path\t" + Stamp(p) + '\t' + p + '\n';
    return out;
}

void FontCache::Read() {
    FRead = true;
    if (FPath.empty()) return;
    std::ifstream in(FPath);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return;
    std::map<std::string, std::optional<ResolvedFile>> answers;
    std::string state;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line);
        if (f[0] == "env" && f.size() == 3) {
            if (Env(f[1].c_str()) != f[2]) return;
            state += line + '\n';
        } else if (f[0] == "path" && f.size() == 3) {
            if (Stamp(f[2]) != f[1]) return;
            state += line + '\n';
        } else if (f[0] == "font" && f.size() == 7) {
            ResolvedFile rf{f[2], f[3], std::atoi(f[4].c_str()), f[5] == "1", f[6] == "1"};
            answers[f[1]] = rf;
        } else if (f[0] == "nofont" && f.size() == 2) {
            answers[f[1]] = std::nullopt;
        } else {
            return; // not a file of ours
        }
    }
    FAnswers = std::move(answers);
    FState = std::move(state);
}

const std::optional<ResolvedFile>* FontCache::Find(const std::string& query) {
    if (!FRead) Read();
    auto it = FAnswers.find(query);
    return it == FAnswers.end() ? nullptr : &it->second;
}

void FontCache::Loaded(FcConfig* config) {
    if (!FRead) Read();
    std::string now = State(config);
    if (now != FState) FAnswers.clear();
    FState = std::move(now);
}

void FontCache::Add(const std::string& query, std::optional<ResolvedFile> answer) {
    if (!FRead) Read();
    FAnswers[query] = std::move(answer);
    FChanged = true;
}

void FontCache::Save(FcConfig* config) {
    if (!FChanged || FPath.empty() || !config) return;
    FChanged = false;
    // Something changed since fontconfig was loaded: the answers may not hold any more, and the
    // next run asks again.
    if (State(config) != FState) return;
    // A line per path and per answer: a name with a line break in it is not worth a format.
    std::string answers;
    for (const auto& [query, answer] : FAnswers) {
        if (!answer) {
            answers += "nofont\t" + query + '\n';
            continue;
        }
        answers += "font\t" + query + '\t' + answer->Family + '\t' + answer->File + '\t' +
                   std::to_string(answer->Index) + '\t' + (answer->SynthBold ? "1" : "0") + '\t' +
                   (answer->SynthItalic ? "1" : "0") + '\n';
    }
    const auto lines = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    if (lines(FState) != std::size(kEnvironment) + StatePaths(config).size() ||
        lines(answers) != FAnswers.size())
        return;
    const std::string dir = FPath.substr(0, FPath.rfind('/'));
    ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    // Replaced whole, so that a reader never sees half a file; a failure only costs the next
    // start its shortcut.
    file::WriteWhole(FPath, std::string(kHeader) + '\n' + FState + answers, 0600);
}

} // namespace vor
