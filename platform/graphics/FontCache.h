#pragma once
// Graphics internals: fontconfig's answers kept between runs. Loading fontconfig's
// configuration (dozens of XML files and the caches of every font folder) is most of the cost of
// a first font, while the answers we need are a few file names. They are kept in a small file
// with the state they were given in: the environment that steers fontconfig, and the identity
// and modification time of every configuration file and folder and every font folder it read,
// plus the user's configuration and font places even where they do not exist yet. While all of
// that is unchanged the answers stand, and fontconfig is not loaded at all.
#include <fontconfig/fontconfig.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vor {

struct ResolvedFile {
    std::string Family; // as the request named it, or fontconfig's family for a substitute
    std::string File;
    int Index = 0;
    bool SynthBold = false;
    bool SynthItalic = false;
};

class FontCache {
  public:
    // path "" keeps nothing between runs.
    explicit FontCache(std::string path) : FPath(std::move(path)) {}

    // $XDG_CACHE_HOME/vorandel/fonts, else ~/.cache/vorandel/fonts; "" without either.
    static std::string DefaultPath();

    // The answer for a query, when the file holds one that still stands. A present but empty
    // optional is a query that found no font.
    const std::optional<ResolvedFile>* Find(const std::string& query);
    // fontconfig was loaded: its answers stand for the state of now. Answers read from the file
    // under another state (a font installed since) are dropped. Called before the first Add.
    void Loaded(FcConfig* config);
    void Add(const std::string& query, std::optional<ResolvedFile> answer);
    // Writes the answers with the state they stand for, when any were added and that state
    // still holds: answers older than a change would hide what it brought. Failures only lose
    // the saving.
    void Save(FcConfig* config);

  private:
    void Read();
    static std::string State(FcConfig* config);
    static std::vector<std::string> StatePaths(FcConfig* config);

    std::string FPath;
    bool FRead = false;
    bool FChanged = false;
    std::map<std::string, std::optional<ResolvedFile>> FAnswers;
    std::string FState; // the state lines the answers stand for; "" before any
};

} // namespace vor
