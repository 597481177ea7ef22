#include "platform/ini/IniFiles.h"

#include "platform/ini/IniText.h"
#include "platform/sys/Files.h"
#include "platform/sys/SysUtils.h"

#include <optional>

namespace vor {

namespace {

std::optional<std::string> Lookup(const std::string& path, const String& section,
                                  const String& ident) {
    const std::string s = ini::SectionName(ToUtf8(section));
    const std::string k = ini::KeyName(ToUtf8(ident));
    if (s.empty() || k.empty()) return std::nullopt;
    std::string bytes;
    if (file::ReadWhole(path, bytes) != file::ReadResult::Ok) return std::nullopt;
    return ini::FindValue(bytes, s, k);
}

} // namespace

TIniFile::TIniFile(const String& file_name) : file_name_(file_name), native_(ToUtf8(file_name)) {}

String TIniFile::ReadString(const String& section, const String& ident,
                            const String& default_value) const {
    const auto v = Lookup(native_, section, ident);
    return v ? FromUtf8(*v) : default_value;
}

std::int32_t TIniFile::ReadInteger(const String& section, const String& ident,
                                   std::int32_t default_value) const {
    const auto v = Lookup(native_, section, ident);
    return v ? StrToIntDef(FromUtf8(*v), default_value) : default_value;
}

bool TIniFile::ReadBool(const String& section, const String& ident, bool default_value) const {
    return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const String& section, const String& ident, double default_value) const {
    const auto v = Lookup(native_, section, ident);
    double result = default_value;
    if (v && !v->empty() && TryStrToFloat(FromUtf8(*v), result, FormatSettings)) return result;
    return default_value;
}

bool TIniFile::ValueExists(const String& section, const String& ident) const {
    return Lookup(native_, section, ident).has_value();
}

void TIniFile::WriteString(const String& section, const String& ident, const String& value) {
    const std::string s = ini::SectionName(ToUtf8(section));
    const std::string k = ini::KeyName(ToUtf8(ident));
    const auto encoded = ini::EncodeValue(ToUtf8(value));
    // The full path is worked out only for the error, which names it.
    const auto unableToWrite = [this] {
        return EIniFileException::UnableToWrite(FromUtf8(file::AbsolutePath(native_)));
    };
    // A name or value that no line can hold would corrupt the file; refuse the write.
    if (s.empty() || k.empty() || !encoded) throw unableToWrite();

    std::string old;
    const file::ReadResult r = file::ReadWhole(native_, old);
    // A file that exists but cannot be read would be lost by writing over it.
    if (r == file::ReadResult::Failed) throw unableToWrite();
    const bool exists = r == file::ReadResult::Ok;
    if (exists) {
        // The value it already holds: the file is left untouched, not even rewritten, so a
        // write-protected file that holds it raises nothing either.
        const auto stored = ini::FindValue(old, s, k);
        if (stored && FromUtf8(*stored) == value) return;
    }
    const std::string updated = ini::SetValue(old, s, k, *encoded);
    if (file::WriteWhole(native_, updated, 0644) != 0) throw unableToWrite();
}

void TIniFile::WriteInteger(const String& section, const String& ident, std::int32_t value) {
    WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const String& section, const String& ident, bool value) {
    WriteString(section, ident, value ? u"1" : u"0");
}

void TIniFile::WriteFloat(const String& section, const String& ident, double value) {
    WriteString(section, ident, FloatToStr(value, FormatSettings));
}

} // namespace vor
