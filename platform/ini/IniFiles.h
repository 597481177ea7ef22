#pragma once
// A settings file with the rules of the classic profile functions: names matched without regard
// to case, blanks around names and values ignored, the first section and the first key of a
// name counting, ";" comments, outer quotes taken off a value. Every read looks at the file as
// it is on disk; every write reaches the disk at once (atomically where the folder takes a
// temporary file, else in place) and changes only the bytes of the value it sets; a write of
// the value a key already holds changes nothing at all. The file's bytes are read and written
// as UTF-8.
#include "platform/sys/Strings.h"

#include <cstdint>
#include <string>

namespace vor {

class TIniFile {
  public:
    explicit TIniFile(const String& file_name);

    const String& FileName() const { return file_name_; }

    // The value, or `default_value` when the file, the section or the key is missing. "Key="
    // reads as an empty text.
    String ReadString(const String& section, const String& ident,
                      const String& default_value) const;
    // A decimal or "0x"/"$" hexadecimal integer in the signed 32-bit range, else the default.
    std::int32_t ReadInteger(const String& section, const String& ident,
                             std::int32_t default_value) const;
    // An integer, non-zero for true; any other text gives the default.
    bool ReadBool(const String& section, const String& ident, bool default_value) const;
    // A real with the global FormatSettings; an empty or unreadable text gives the default.
    double ReadFloat(const String& section, const String& ident, double default_value) const;
    bool ValueExists(const String& section, const String& ident) const;

    // Each write raises EIniFileException "Unable to write to <full path>" when it cannot
    // complete, and when the file is write-protected: it is never replaced behind its owner's
    // back. The file on disk is then as it was.
    void WriteString(const String& section, const String& ident, const String& value);
    void WriteInteger(const String& section, const String& ident, std::int32_t value);
    void WriteBool(const String& section, const String& ident, bool value);    // "1" / "0"
    void WriteFloat(const String& section, const String& ident, double value); // general form

  private:
    String file_name_;
    std::string native_; // the path as the system takes it
};

} // namespace vor
