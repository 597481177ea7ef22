// Arbitrary file bytes under the INI reader and writer. Invariants: nothing crashes; a write
// that succeeds reads back as the value written, leaves another key's value as it was, and
// repeated changes nothing on disk; a refused write leaves the file as it was.
#include "platform/ini/IniFiles.h"
#include "platform/ini/IniText.h"
#include "platform/sys/SysUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace vor;

namespace {

// Set once in LLVMFuzzerInitialize; every input overwrites the same file in the same private
// folder.
std::string g_dir;
std::string g_path;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Truncates the file and writes the fuzzed bytes unchanged (binary mode), so the reader starts
// from exactly that content.
void Put(const std::string& bytes) {
    std::ofstream(g_path, std::ios::binary) << bytes;
}

// Reads the whole file back as raw bytes, so the file before and after a write can be compared
// byte for byte.
std::string Get() {
    std::ifstream f(g_path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void Cleanup() {
    ::unlink(g_path.c_str());
    ::rmdir(g_dir.c_str());
}

// Whether two section/key pairs name one entry under the INI code's own name normalising and
// matching, rather than plain string equality.
bool SameEntry(const String& s1, const String& k1, const String& s2, const String& k2) {
    return ini::SameName(ini::SectionName(ToUtf8(s1)), ini::SectionName(ToUtf8(s2))) &&
           ini::SameName(ini::KeyName(ToUtf8(k1)), ini::KeyName(ToUtf8(k2)));
}

} // namespace

// Runs once before any input. Cleanup unlinks the file before removing the folder, since rmdir
// fails on a non-empty folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // tmpfs when there is one: every write is flushed to the disk.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = base + "/vorandel-fuzz-ini-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    g_dir = templ;
    g_path = g_dir + "/Vorandel.ini";
    std::atexit(Cleanup);
    return 0;
}

// Input layout: one bool for the separator, five short strings, then the rest as the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Global settings, so ReadFloat parses with whichever separator this input chose.
    FormatSettings.DecimalSeparator = in.ConsumeBool() ? u',' : u'.';
    const String section = FromUtf8(in.ConsumeRandomLengthString(16));
    const String key = FromUtf8(in.ConsumeRandomLengthString(16));
    const String value = FromUtf8(in.ConsumeRandomLengthString(24));
    const String other_section = FromUtf8(in.ConsumeRandomLengthString(16));
    const String other_key = FromUtf8(in.ConsumeRandomLengthString(16));
    const std::string file = in.ConsumeRemainingBytesAsString();
    Put(file);

    TIniFile ini(FromUtf8(g_path));
    (void)ini.ReadString(section, key, u"");
    (void)ini.ReadInteger(section, key, 0);
    (void)ini.ReadBool(section, key, false);
    const double real = ini.ReadFloat(section, key, 0.5);
    Check(std::isfinite(real), "reals read are finite");
    // A default that an empty stored value cannot be mistaken for, so a key that appears or
    // vanishes shows up.
    const String other_before = ini.ReadString(other_section, other_key, u"\x1<none>");

    // A refused write must return before the later checks, which assume the value was stored.
    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException&) {
        Check(Get() == file, "a refused write leaves the file as it was");
        return 0;
    }
    Check(ini.ReadString(section, key, u"\x1<none>") == value, "a write reads back");
    // When both pairs name the same entry, the other read is expected to change, so the check is
    // skipped.
    if (!SameEntry(section, key, other_section, other_key)) {
        Check(ini.ReadString(other_section, other_key, u"\x1<none>") == other_before,
              "a write leaves other keys alone");
    }
    // Writing the same value a second time must leave the file byte for byte as the first write
    // left it.
    const std::string written = Get();
    ini.WriteString(section, key, value);
    Check(Get() == written, "writing the same value again changes nothing");
    return 0;
}
