#pragma once
// The profile-file rules on the text of an INI file, apart from any file I/O: finding the value
// of a key and producing the text with one value set. Texts are the file's bytes (UTF-8). A
// line that starts with "[" is a section header when it holds a "]"; the name runs to the last
// one.
#include <optional>
#include <string>
#include <string_view>

namespace vor::ini {

// Names as the file would hold them: blanks around them dropped. Empty when the name can never
// appear in a file (a section with "]" or a line break, a key with "=" or a line break, or a key
// that would read as a section or a comment).
std::string SectionName(std::string_view name);
std::string KeyName(std::string_view name);

// Whether two section or key names are the same name (case does not count).
bool SameName(std::string_view a, std::string_view b);

// The value of the first key `key` in the first section `section`, blanks around it dropped and
// one pair of matching outer quotes taken off. nullopt when there is no such key.
std::optional<std::string> FindValue(std::string_view file, std::string_view section,
                                     std::string_view key);

// The value as it is written after "=": quoted when its blanks or quotes would not read back.
// nullopt for a value that no line can hold (a line break inside).
std::optional<std::string> EncodeValue(std::string_view value);

// The file with `key` of `section` set to the encoded value `encoded`: in the first such key
// only the value's characters change, the blanks around them and the key's spelling stay; a missing
// key is added after the last entry of the first such section; a missing section is added at the
// end. Every other byte stays; added lines take the file's own line end (CRLF for a file that has
// none). Names must be valid (see above).
std::string SetValue(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view encoded);

} // namespace vor::ini
