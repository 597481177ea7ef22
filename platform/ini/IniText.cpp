#include "platform/ini/IniText.h"

#include "platform/sys/Strings.h"

#include <vector>

namespace vor::ini {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Case folding for name comparison: ASCII, Latin-1 and Cyrillic letters, the ones a settings
// file is likely to hold.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Line {
    std::size_t begin; // first byte of the line
    std::size_t end;   // end of its content, before "\r\n" or "\n"
    std::size_t next;  // first byte of the next line (== end when there is no line end)
    Kind kind;
    std::string_view name;  // section or key name
    std::string_view value; // key value, trimmed, quotes still on
};

Line Classify(std::string_view file, std::size_t begin, std::size_t end, std::size_t next) {
    Line line{begin, end, next, Kind::Other, {}, {}};
    const std::string_view text = Trim(file.substr(begin, end - begin));
    if (text.empty()) {
        line.kind = Kind::Blank;
    } else if (text.front() == ';') {
        line.kind = Kind::Comment;
    } else if (const auto close = text.rfind(']'); text.front() == '[' && close != text.npos) {
        // The name runs to the last "]". A "[" without one makes no header: the lines below
        // it stay in the section above, so a damaged header loses no keys.
        line.kind = Kind::Section;
        line.name = Trim(text.substr(1, close - 1));
    } else if (const auto eq = text.find('='); eq != std::string_view::npos) {
        line.kind = Kind::Key;
        line.name = Trim(text.substr(0, eq));
        line.value = Trim(text.substr(eq + 1));
    }
    return line;
}

std::vector<Line> SplitLines(std::string_view file) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    if (file.substr(0, 3) == "\xEF\xBB\xBF") pos = 3; // a byte order mark is not part of a name
    while (pos < file.size()) {
        const std::size_t nl = file.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(Classify(file, pos, file.size(), file.size()));
            break;
        }
        const std::size_t end = nl > pos && file[nl - 1] == '\r' ? nl - 1 : nl;
        lines.push_back(Classify(file, pos, end, nl + 1));
        pos = nl + 1;
    }
    return lines;
}

struct Place {
    std::ptrdiff_t section = -1; // line of the first matching header
    std::ptrdiff_t key = -1;     // line of the first matching key within it
    std::ptrdiff_t last = -1;    // last header or entry line of that section
};

Place Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Place p;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.kind == Kind::Section) {
            if (p.section >= 0) break; // only the first section of the name counts
            if (SameName(l.name, section)) p.section = p.last = std::ptrdiff_t(i);
            continue;
        }
        if (p.section < 0) continue;
        if (l.kind == Kind::Key || l.kind == Kind::Other) p.last = std::ptrdiff_t(i);
        if (l.kind == Kind::Key && SameName(l.name, key)) {
            p.key = std::ptrdiff_t(i);
            break;
        }
    }
    return p;
}

std::string_view LineEnd(std::string_view file) {
    const std::size_t nl = file.find('\n');
    if (nl == std::string_view::npos) return "\r\n";
    return nl > 0 && file[nl - 1] == '\r' ? "\r\n" : "\n";
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

} // namespace

bool SameName(std::string_view a, std::string_view b) {
    const String wa = FromUtf8(a), wb = FromUtf8(b);
    if (wa.size() != wb.size()) return false;
    for (std::size_t i = 0; i < wa.size(); ++i) {
        if (Fold(wa[i]) != Fold(wb[i])) return false;
    }
    return true;
}

std::string SectionName(std::string_view name) {
    name = Trim(name);
    if (name.empty() || HasLineBreak(name) || name.find(']') != std::string_view::npos) return {};
    return std::string(name);
}

std::string KeyName(std::string_view name) {
    name = Trim(name);
    if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos ||
        name.front() == '[' || name.front() == ';') {
        return {};
    }
    return std::string(name);
}

std::optional<std::string> FindValue(std::string_view file, std::string_view section,
                                     std::string_view key) {
    const std::vector<Line> lines = SplitLines(file);
    const Place p = Locate(lines, section, key);
    if (p.key < 0) return std::nullopt;
    std::string_view v = lines[std::size_t(p.key)].value;
    if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

std::optional<std::string> EncodeValue(std::string_view value) {
    if (HasLineBreak(value)) return std::nullopt;
    // Reading drops blanks around a value and one pair of outer quotes; quoting the value keeps
    // both, so what is written reads back unchanged.
    const bool quote =
        !value.empty() &&
        (IsBlank(value.front()) || IsBlank(value.back()) ||
         (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()));
    if (!quote) return std::string(value);
    return "\"" + std::string(value) + "\"";
}

std::string SetValue(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view encoded) {
    const std::vector<Line> lines = SplitLines(file);
    const Place p = Locate(lines, section, key);
    const std::string_view eol = LineEnd(file);
    std::string out;
    out.reserve(file.size() + section.size() + key.size() + encoded.size() + 8);

    if (p.key >= 0) {
        // Only the value's own characters change: the key's spelling and the blanks before
        // and after the value stay. An empty value goes after the blanks that follow "=".
        const Line& l = lines[std::size_t(p.key)];
        std::size_t start = std::size_t(l.value.data() - file.data());
        std::size_t stop = start + l.value.size();
        if (l.value.empty()) {
            while (start < l.end && (file[start] == ' ' || file[start] == '\t'))
                ++start;
            stop = start;
        }
        out.append(file.substr(0, start));
        out.append(encoded);
        out.append(file.substr(stop));
        return out;
    }
    const std::string entry = std::string(key) + "=" + std::string(encoded);
    if (p.section >= 0) {
        // After the section's last entry, so blank lines and comments that lead into the next
        // section stay in front of it.
        const Line& l = lines[std::size_t(p.last)];
        out.append(file.substr(0, l.end));
        out.append(l.next == l.end ? eol : file.substr(l.end, l.next - l.end));
        out.append(entry);
        out.append(eol);
        out.append(file.substr(l.next));
        return out;
    }
    out.append(file);
    const std::size_t content = lines.empty() ? file.size() : lines.front().begin;
    if (file.size() > content && file.back() != '\n') out.append(eol);
    out.append("[").append(section).append("]").append(eol);
    out.append(entry).append(eol);
    return out;
}

} // namespace vor::ini
