#include "platform/ini/IniFiles.h"
#include "platform/sys/ScopeGuards.h"
#include "platform/sys/SysUtils.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace vor {
namespace {

// A fresh folder per test, removed afterwards.
class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorandel-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        saved_fs_ = FormatSettings;
        FormatSettings.DecimalSeparator = u'.';
    }
    void TearDown() override {
        FormatSettings = saved_fs_;
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string Path(const std::string& name = "Vorandel.ini") const { return dir_ + "/" + name; }
    TIniFile Ini(const std::string& name = "Vorandel.ini") const {
        return TIniFile(FromUtf8(Path(name)));
    }

    void Put(const std::string& bytes, const std::string& name = "Vorandel.ini") const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name = "Vorandel.ini") const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The names in the test's folder, or in another.
    std::vector<std::string> Entries(const std::string& folder = {}) const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir((folder.empty() ? dir_ : folder).c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    TFormatSettings saved_fs_;
};

// A file with most of what a hand-edited settings file holds.
const char kSample[] = "; Vorandel settings\r\n"
                       "stray=before any section\r\n"
                       "[position]\r\n"
                       "  TOP = 120  \r\n"
                       "Left=\r\n"
                       "top=999\r\n"
                       "\r\n"
                       "[Trade]\r\n"
                       ";LotSize=5\r\n"
                       "LotSize = \"0.25\"\r\n"
                       "Comment='quoted'\r\n"
                       "Half=\"unbalanced\r\n"
                       "Mixed=\"x'\r\n"
                       "Inner=a \"b\" c\r\n"
                       "Unknown=kept\r\n"
                       "[TRADE]\r\n"
                       "Digits=3\r\n"
                       "LotSize=7\r\n"
                       "[Screens]\r\n"
                       "SaveScreen = 1";

TEST_F(IniFileTest, ReadRules) {
    Put(kSample);
    const TIniFile ini = Ini();
    struct {
        const char16_t* section;
        const char16_t* key;
        const char* expected; // nullptr: the default
    } cases[] = {
        {u"Position", u"Top", "120"},     // other case, blanks around name and value; first key
        {u" position ", u" top ", "120"}, // blanks around the names asked for
        {u"Position", u"Left", ""},       // Key= reads as empty, not as the default
        {u"Trade", u"LotSize", "0.25"},   // outer quotes off; the commented line does not count
        {u"Trade", u"Comment", "quoted"},   {u"Trade", u"Half", "\"unbalanced"},
        {u"Trade", u"Mixed", "\"x'"},       {u"Trade", u"Inner", "a \"b\" c"},
        {u"Trade", u"Digits", nullptr},   // only the first [Trade] counts
        {u"Screens", u"SaveScreen", "1"}, // last line without a line end
        {u"Position", u"stray", nullptr}, // keys before any section belong to none
        {u"", u"stray", nullptr},           {u"Missing", u"Top", nullptr},
        {u"Position", u"Missing", nullptr}, {u"Position", u"", nullptr},
        {u"Trade", u";LotSize", nullptr},
    };
    for (const auto& c : cases) {
        const String got = ini.ReadString(c.section, c.key, u"<default>");
        EXPECT_EQ(ToUtf8(got), c.expected ? c.expected : "<default>")
            << ToUtf8(c.section) << "/" << ToUtf8(c.key);
        EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != nullptr);
    }
}

// A header's name runs to its last "]"; a line that starts with "[" and has none is no header,
// so a damaged line does not cut the keys below it off from their section.
TEST_F(IniFileTest, HeadersNeedAClosingBracket) {
    Put("[A]\nx=1\n[B\ny=2\n[C]]\nz=3\n[D] x]\nw=4\n[E] ; note\nv=5\n");
    const TIniFile ini = Ini();
    struct {
        const char16_t* section;
        const char16_t* key;
        const char* expected; // nullptr: the default
    } cases[] = {
        {u"A", u"x", "1"},     {u"A", u"y", "2"},     {u"B", u"y", nullptr},
        {u"C", u"z", nullptr}, {u"D", u"w", nullptr}, {u"E", u"v", "5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(ini.ReadString(c.section, c.key, u"<default>")),
                  c.expected ? c.expected : "<default>")
            << ToUtf8(c.section) << "/" << ToUtf8(c.key);
    }
}

TEST_F(IniFileTest, ReadsLfFilesAndAByteOrderMark) {
    Put("\xEF\xBB\xBF[Position]\nTop=7\n[Trade]\nDigits = 2\n");
    EXPECT_EQ(Ini().ReadInteger(u"Position", u"Top", 95), 7);
    EXPECT_EQ(Ini().ReadInteger(u"Trade", u"Digits", 5), 2);
}

TEST_F(IniFileTest, TypedReadsFallBackToTheirDefaults) {
    Put("[T]\nint=42\nneg=-7\nhex=0x10\ndollar=$1F\nbig=2147483648\nword=true\nempty=\n"
        "spaced=  12  \nreal=0.05\ncomma=0,05\nwhole=3\nexp=5E-5\nquoted=\"1\"\ninf=1e999\n");
    const TIniFile ini = Ini();
    struct {
        const char16_t* key;
        std::int32_t integer; // with default -1
        bool boolean;         // with default false
        double real;          // with default 0.01
    } cases[] = {
        {u"int", 42, true, 42},
        {u"neg", -7, true, -7},
        {u"hex", 16, true, 0.01},
        {u"dollar", 31, true, 0.01},
        {u"big", -1, false, 2147483648.0},
        {u"word", -1, false, 0.01},
        {u"empty", -1, false, 0.01},
        {u"spaced", 12, true, 12},
        {u"real", -1, false, 0.05},
        {u"comma", -1, false, 0.01},
        {u"whole", 3, true, 3},
        {u"exp", -1, false, 5e-5},
        {u"quoted", 1, true, 1},
        {u"inf", -1, false, 0.01},
        {u"missing", -1, false, 0.01},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadInteger(u"T", c.key, -1), c.integer) << ToUtf8(c.key);
        EXPECT_EQ(ini.ReadBool(u"T", c.key, false), c.boolean) << ToUtf8(c.key);
        EXPECT_EQ(ini.ReadFloat(u"T", c.key, 0.01), c.real) << ToUtf8(c.key);
    }
    // A text that is not an integer reads as the default, whichever it is.
    EXPECT_TRUE(ini.ReadBool(u"T", u"word", true));
    EXPECT_FALSE(ini.ReadBool(u"T", u"missing", false));
    // Under "," a real with "." reads as the default while whole numbers read the same.
    FormatSettings.DecimalSeparator = u',';
    EXPECT_EQ(ini.ReadFloat(u"T", u"real", 0.01), 0.01);
    EXPECT_EQ(ini.ReadFloat(u"T", u"comma", 0.01), 0.05);
    EXPECT_EQ(ini.ReadFloat(u"T", u"whole", 0.01), 3);
}

TEST_F(IniFileTest, MissingFileReadsDefaults) {
    const TIniFile ini = Ini();
    EXPECT_EQ(ini.ReadInteger(u"Position", u"Top", 95), 95);
    EXPECT_EQ(ToUtf8(ini.ReadString(u"Trade", u"LotSize", u"d")), "d");
    EXPECT_TRUE(Entries().empty());
}

// The panel's eleven writes on a first close: CRLF, no BOM, sections in order of first write.
TEST_F(IniFileTest, NewFileIsWrittenWithCrlf) {
    TIniFile ini = Ini();
    ini.WriteInteger(u"Position", u"Top", 95);
    ini.WriteInteger(u"Position", u"Left", 10);
    ini.WriteInteger(u"Trade", u"Digits", 5);
    ini.WriteInteger(u"Trade", u"Breakeven", 0);
    ini.WriteFloat(u"Trade", u"LotSize", 0.01);
    ini.WriteFloat(u"Trade", u"StopLoss", 0);
    ini.WriteFloat(u"Trade", u"TakeProfit", 0);
    ini.WriteFloat(u"Trade", u"OrderPrice", 0.00005);
    ini.WriteBool(u"Trade", u"PendingOrders", false);
    ini.WriteBool(u"Trade", u"PauseOnNewBar", true);
    ini.WriteBool(u"Screens", u"SaveScreen", false);
    EXPECT_EQ(Get(), "[Position]\r\nTop=95\r\nLeft=10\r\n"
                     "[Trade]\r\nDigits=5\r\nBreakeven=0\r\nLotSize=0.01\r\nStopLoss=0\r\n"
                     "TakeProfit=0\r\nOrderPrice=5E-5\r\nPendingOrders=0\r\nPauseOnNewBar=1\r\n"
                     "[Screens]\r\nSaveScreen=0\r\n");
    EXPECT_EQ(ini.ReadFloat(u"Trade", u"OrderPrice", 1), 0.00005);
    EXPECT_TRUE(ini.ReadBool(u"Trade", u"PauseOnNewBar", false));
    EXPECT_EQ(Entries(), std::vector<std::string>{"Vorandel.ini"});

    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
}

TEST_F(IniFileTest, WritesUseTheGlobalSeparator) {
    FormatSettings.DecimalSeparator = u',';
    Ini().WriteFloat(u"Trade", u"LotSize", 0.05);
    EXPECT_EQ(Get(), "[Trade]\r\nLotSize=0,05\r\n");
    EXPECT_EQ(Ini().ReadFloat(u"Trade", u"LotSize", 0.01), 0.05);
}

// A write changes the value of the first matching key and not one other byte.
TEST_F(IniFileTest, WriteInPlaceKeepsEveryOtherByte) {
    Put(kSample);
    TIniFile ini = Ini();
    ini.WriteInteger(u"Position", u"Top", 100);
    ini.WriteString(u"Position", u"Left", u"10");
    ini.WriteString(u"trade", u"lotsize", u"0.5");
    ini.WriteBool(u"Screens", u"SaveScreen", false);
    std::string expected = kSample;
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("  TOP = 120  \r\n", "  TOP = 100  \r\n");
    replace("Left=\r\n", "Left=10\r\n");
    replace("LotSize = \"0.25\"\r\n", "LotSize = 0.5\r\n");
    replace("SaveScreen = 1", "SaveScreen = 0");
    EXPECT_EQ(Get(), expected);
}

struct AddCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* after;
};

// Where a missing key or section goes, and which line end it takes.
TEST_F(IniFileTest, MissingKeysAndSectionsAreAdded) {
    const AddCase cases[] = {
        {"key after the last entry, before blank lines and the next section's comment",
         "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n", "A", "k",
         "[A]\r\nx=1\r\nk=v\r\n\r\n; about B\r\n[B]\r\ny=2\r\n"},
        {"key in an LF file", "[A]\nx=1\n[B]\n", "A", "k", "[A]\nx=1\nk=v\n[B]\n"},
        {"key in an empty section", "[A]\n\n[B]\n", "A", "k", "[A]\nk=v\n\n[B]\n"},
        {"key after a last line without a line end", "[A]\nx=1", "a", "k", "[A]\nx=1\nk=v\n"},
        {"key into the first of two sections of a name", "[A]\nx=1\n[B]\n[a]\nk=old\n", "A", "k",
         "[A]\nx=1\nk=v\n[B]\n[a]\nk=old\n"},
        {"section at the end of an LF file", "[A]\nx=1\n", "New", "k", "[A]\nx=1\n[New]\nk=v\n"},
        {"section after a last line without a line end", "[A]\r\nx=1", "New", "k",
         "[A]\r\nx=1\r\n[New]\r\nk=v\r\n"},
        {"section into an empty file", "", "New", "k", "[New]\r\nk=v\r\n"},
        {"section into a file of one line", "; only a comment", "New", "k",
         "; only a comment\r\n[New]\r\nk=v\r\n"},
        {"only the first key of a name changes", "[A]\nk=1\nk=2\n", "A", "K", "[A]\nk=v\nk=2\n"},
        {"the key's spelling and blanks stay", "[A]\n\tKey\t=\t1\t\n", "A", "key",
         "[A]\n\tKey\t=\tv\t\n"},
        {"blanks after a quoted value stay", "[A]\nk = \"a b\"  \n", "A", "k", "[A]\nk = v  \n"},
        {"an empty value is filled", "[A]\nk=\n", "A", "k", "[A]\nk=v\n"},
        {"an empty value goes after the blanks", "[A]\r\nk = \t\r\n", "A", "k",
         "[A]\r\nk = \tv\r\n"},
        {"a \"[\" line without \"]\" is no section", "[A]\nx=1\n[B\nk=old\n[A]\n", "A", "k",
         "[A]\nx=1\n[B\nk=v\n[A]\n"},
    };
    for (const auto& c : cases) {
        Put(c.before);
        Ini().WriteString(FromUtf8(c.section), FromUtf8(c.key), u"v");
        EXPECT_EQ(Get(), c.after) << c.name;
        EXPECT_EQ(ToUtf8(Ini().ReadString(FromUtf8(c.section), FromUtf8(c.key), u"")), "v")
            << c.name;
    }
}

// Values whose blanks or quotes the reading would drop are quoted so they read back as written.
TEST_F(IniFileTest, ValuesReadBackAsWritten) {
    TIniFile ini = Ini();
    for (const char16_t* v : {u"", u" lead", u"trail ", u"\"quoted\"", u"'single'", u"\"", u"a=b",
                              u"[x]", u";c", u"Программа уже запущена", u"\"x'"}) {
        ini.WriteString(u"S", u"k", v);
        EXPECT_EQ(ini.ReadString(u"S", u"k", u"<default>"), v) << ToUtf8(v);
    }
}

// A write of the value the key holds, however the line spells it, does not touch the file:
// same inode, same time stamp, same bytes.
TEST_F(IniFileTest, WriteThatChangesNothingLeavesTheFileAlone) {
    for (const char* file : {"[Position]\r\nTop = 95\r\n", "[Position]\r\nTop = 95 \t\r\n",
                             "[Position]\nTop=\"95\"\n", "[position]\nTOP = '95'  "}) {
        Put(file);
        const timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path().c_str(), old_times, 0), 0);
        struct stat before {};
        ASSERT_EQ(::stat(Path().c_str(), &before), 0);
        Ini().WriteInteger(u"position", u"top", 95);
        struct stat after {};
        ASSERT_EQ(::stat(Path().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << file;
        EXPECT_EQ(after.st_mtim.tv_sec, 1000000) << file;
        EXPECT_EQ(Get(), file);
    }
}

// Permissions bind a user, not root: the writes below run as nobody when the test is root.
class IniPermissionTest : public IniFileTest {
  protected:
    // Runs `body` as an unprivileged user with the folder and the file in the given modes,
    // which are undone afterwards; false (and the test skipped) where no user can be taken.
    bool RunWith(mode_t folder, mode_t file, const std::function<int()>& body, int& rc) {
        EXPECT_EQ(::chmod(Path().c_str(), file), 0);
        EXPECT_EQ(::chmod(dir_.c_str(), folder), 0);
        rc = test::RunUnprivileged(body);
        EXPECT_EQ(::chmod(dir_.c_str(), 0700), 0);
        return rc != test::kCannotDrop;
    }
};

// A folder that takes no temporary file (shut, or sticky and another's) does not stop a file
// that can be written: it is rewritten in place, longer and shorter.
TEST_F(IniPermissionTest, AProtectedFolderTakesWritesToAWritableFile) {
    for (const mode_t folder : {0555, 01777}) {
        Put("[Position]\r\nTop=95\r\n; keep\r\n");
        int rc = 0;
        if (!RunWith(
                folder, 0666,
                [&] {
                    TIniFile ini = Ini();
                    ini.WriteInteger(u"Position", u"Top", 12);
                    ini.WriteInteger(u"Position", u"Left", 3456);
                    ini.WriteInteger(u"Position", u"Top", 1);
                    return 0;
                },
                rc)) {
            GTEST_SKIP() << "cannot run as an unprivileged user (no CAP_SETUID)";
        }
        EXPECT_EQ(rc, 0) << std::oct << folder;
        EXPECT_EQ(Get(), "[Position]\r\nTop=1\r\nLeft=3456\r\n; keep\r\n") << std::oct << folder;
        EXPECT_EQ(Entries(), std::vector<std::string>{"Vorandel.ini"});
    }
}

// A write-protected file is not replaced through a folder that would allow it: its owner
// protected it. Writing the value it already holds is no write and raises nothing.
TEST_F(IniPermissionTest, AWriteProtectedFileIsNotReplaced) {
    const std::string original = "[Position]\r\nTop=95\r\n";
    Put(original);
    int rc = 0;
    if (!RunWith(
            0777, 0444,
            [&] {
                TIniFile ini = Ini();
                ini.WriteInteger(u"Position", u"Top", 95);
                try {
                    ini.WriteInteger(u"Position", u"Top", 1);
                } catch (const EIniFileException& e) {
                    return ToUtf8(e.Message) == "Unable to write to " + Path() ? 0 : 2;
                }
                return 1;
            },
            rc)) {
        GTEST_SKIP() << "cannot run as an unprivileged user (no CAP_SETUID)";
    }
    EXPECT_EQ(rc, 0) << "1: the write went through; 2: another message";
    EXPECT_EQ(Get(), original);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Vorandel.ini"});
}

// A settings file shared through its group (mode 0664 in a folder of the group's): a member's
// write leaves the file to its owner, group and mode and all, so the owner's next write (its
// Exit) still goes in.
TEST_F(IniPermissionTest, AGroupMembersWriteLeavesTheFileToItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to a second user";
    const test::Nobody nobody = test::FindNobody();
    const gid_t shared = 12346;
    const test::Account owner{12345, shared, shared};
    const test::Account member{nobody.uid, nobody.gid, shared};
    const auto write = [this](const char16_t* key, int value) {
        return [this, key, value] {
            Ini().WriteInteger(u"Position", key, value);
            return 0;
        };
    };
    for (const mode_t folder : {0775, 02775}) {
        Put("[Position]\r\nTop=95\r\n");
        ASSERT_EQ(::chown(Path().c_str(), owner.uid, shared), 0);
        ASSERT_EQ(::chmod(Path().c_str(), 0664), 0);
        ASSERT_EQ(::chown(dir_.c_str(), owner.uid, shared), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), folder), 0);
        EXPECT_EQ(test::RunAs(member, write(u"Top", 1)), 0) << std::oct << folder;
        struct stat st {};
        ASSERT_EQ(::stat(Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner.uid) << std::oct << folder;
        EXPECT_EQ(st.st_gid, shared) << std::oct << folder;
        EXPECT_EQ(st.st_mode & 07777, 0664u) << std::oct << folder;
        EXPECT_EQ(test::RunAs(owner, write(u"Left", 2)), 0)
            << "the owner's write, " << std::oct << folder;
        EXPECT_EQ(Get(), "[Position]\r\nTop=1\r\nLeft=2\r\n") << std::oct << folder;
        EXPECT_EQ(Entries(), std::vector<std::string>{"Vorandel.ini"});
    }
}

// What a rename would lose, as a text: the file's names, mode, owner and extended attributes
// (its ACLs among them).
std::string Identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "missing";
    std::ostringstream out;
    out << "links " << st.st_nlink << ", mode " << std::oct << st.st_mode << std::dec << ", owner "
        << st.st_uid << ':' << st.st_gid;
    std::string names(4096, '\0');
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    names.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        std::string value(4096, '\0');
        const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
        out << ", " << name << '=';
        for (ssize_t i = 0; i < n; ++i)
            out << std::hex << (static_cast<unsigned>(value[i]) & 0xFF) << std::dec;
    }
    return out.str();
}

// A write keeps what makes the file the same file to its owner: its other names, its extended
// attributes and its ACL; and a folder's default ACL does not reach a file that had none.
TEST_F(IniFileTest, AWriteKeepsTheFilesOtherNamesAttributesAndAcl) {
    struct Case {
        const char* what;
        std::function<int(const std::string& folder, const std::string& file)> prepare;
    } cases[] = {
        {"a second name",
         [](const std::string& d, const std::string& f) {
             return ::link(f.c_str(), (d + "/second.ini").c_str());
         }},
        {"an extended attribute",
         [](const std::string&, const std::string& f) {
             return ::setxattr(f.c_str(), "user.vorandel", "kept", 4, 0);
         }},
        {"an ACL",
         [](const std::string&, const std::string& f) {
             return std::system(("setfacl -m u:12345:rw " + f).c_str());
         }},
        {"a folder's default ACL",
         [](const std::string& d, const std::string&) {
             return std::system(("setfacl -d -m u:12345:rwx " + d).c_str());
         }},
    };
    for (const Case& c : cases) {
        Put("[Position]\r\nTop=95\r\n");
        ASSERT_EQ(c.prepare(dir_, Path()), 0) << c.what;
        const std::string before = Identity(Path());
        Ini().WriteInteger(u"Position", u"Top", 1);
        EXPECT_EQ(Identity(Path()), before) << c.what;
        EXPECT_EQ(Get(), "[Position]\r\nTop=1\r\n") << c.what;
        for (const std::string& name : Entries())
            ASSERT_EQ(::unlink(Path(name).c_str()), 0);
        ASSERT_EQ(std::system(("setfacl -k " + dir_).c_str()), 0);
    }
}

// A full disk: the temporary copy finds no room, and the file is rewritten in place when its new
// text fits where the old one lies; a longer text that finds no room fails before a byte of the
// old one is lost.
TEST_F(IniFileTest, AFullDiskTakesAWriteThatFitsTheFile) {
    const std::string disk = Path("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
    // A file system of the test's own, in a mount namespace of its own, so nothing outlives it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "a full disk needs a small file system of the test's own, and mounting "
                        "one needs root (CAP_SYS_ADMIN): "
                     << std::strerror(errno);
    }
    TScopeExit unmount([&] { ::umount2(disk.c_str(), MNT_DETACH); });
    const std::string file = disk + "/Vorandel.ini";
    std::ofstream(file, std::ios::binary) << "[Position]\r\nTop=95\r\n";
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            filler.flush();
        filler.clear();
        while (filler.put('x'))
            filler.flush();
    }
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    struct Case {
        const char* what;
        std::string top;
        bool fits;
    } cases[] = {
        {"as long as before", "96", true},
        {"longer, within the file's block", std::string(200, '9'), true},
        {"longer than the room left", std::string(8000, '9'), false},
    };
    for (const Case& c : cases) {
        const std::string before = read();
        bool raised = false;
        try {
            TIniFile(FromUtf8(file)).WriteString(u"Position", u"Top", FromUtf8(c.top));
        } catch (const EIniFileException&) {
            raised = true;
        }
        EXPECT_EQ(raised, !c.fits) << c.what;
        EXPECT_EQ(read(), c.fits ? "[Position]\r\nTop=" + c.top + "\r\n" : before) << c.what;
        EXPECT_EQ(Entries(disk), (std::vector<std::string>{"Vorandel.ini", "filler"})) << c.what;
    }
}

// A real write replaces the file by rename: a reader holding the old file sees the old bytes.
TEST_F(IniFileTest, WriteReplacesTheFileKeepingItsMode) {
    Put("[Position]\nTop=95\n");
    ASSERT_EQ(::chmod(Path().c_str(), 0600), 0);
    std::ifstream old_reader(Path(), std::ios::binary);
    Ini().WriteInteger(u"Position", u"Top", 96);
    std::stringstream old_bytes;
    old_bytes << old_reader.rdbuf();
    EXPECT_EQ(old_bytes.str(), "[Position]\nTop=95\n");
    EXPECT_EQ(Get(), "[Position]\nTop=96\n");
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Vorandel.ini"});
}

TEST_F(IniFileTest, SymbolicLinkIsFollowed) {
    Put("[A]\nk=1\n", "real.ini");
    ASSERT_EQ(::symlink("real.ini", Path("link.ini").c_str()), 0);
    Ini("link.ini").WriteString(u"A", u"k", u"2");
    struct stat st {};
    ASSERT_EQ(::lstat(Path("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Get("real.ini"), "[A]\nk=2\n");
}

void ExpectUnableToWrite(TIniFile& ini, const std::string& full_path) {
    try {
        ini.WriteInteger(u"Position", u"Top", 1);
        ADD_FAILURE() << "no exception for " << full_path;
    } catch (const EIniFileException& e) {
        EXPECT_EQ(ToUtf8(e.Message), "Unable to write to " + full_path);
    }
}

// Root ignores file modes, so the failures come from the shape of the path.
TEST_F(IniFileTest, FailedWritesRaiseAndLeaveNothingBehind) {
    Put("plain file", "notadir");
    TIniFile under_file(FromUtf8(Path("notadir/Vorandel.ini")));
    ExpectUnableToWrite(under_file, Path("notadir/Vorandel.ini"));
    TIniFile missing_parent(FromUtf8(Path("missing/Vorandel.ini")));
    ExpectUnableToWrite(missing_parent, Path("missing/Vorandel.ini"));
    ASSERT_EQ(::mkdir(Path("folder.ini").c_str(), 0755), 0);
    TIniFile folder(FromUtf8(Path("folder.ini")));
    ExpectUnableToWrite(folder, Path("folder.ini"));
    EXPECT_EQ(Get("notadir"), "plain file");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder.ini", "notadir"}));
}

// Something at the path that is not a regular file: reads give the defaults without blocking,
// and a write refuses to replace it.
TEST_F(IniFileTest, FifoAtThePathIsNeitherReadNorReplaced) {
    ASSERT_EQ(::mkfifo(Path().c_str(), 0644), 0);
    TIniFile ini = Ini();
    EXPECT_EQ(ini.ReadInteger(u"Position", u"Top", 95), 95);
    ExpectUnableToWrite(ini, Path());
    struct stat st {};
    ASSERT_EQ(::lstat(Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(), std::vector<std::string>{"Vorandel.ini"});
}

TEST_F(IniFileTest, RelativePathIsReportedInFull) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    Put("x", "file");
    TIniFile ini(u"file/Vorandel.ini");
    ExpectUnableToWrite(ini, dir_ + "/file/Vorandel.ini");
    ASSERT_EQ(::chdir(cwd), 0);
}

// A full disk in the middle of the write: the old file stays whole and no temporary remains.
TEST_F(IniFileTest, FullDiskKeepsTheOldFile) {
    const std::string original = "[Position]\r\nTop=95\r\n; keep me\r\n";
    Put(original);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        Ini().WriteString(u"Position", u"Top", String(4000, u'9'));
    } catch (const EIniFileException& e) {
        raised = ToUtf8(e.Message) == "Unable to write to " + Path();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(raised);
    EXPECT_EQ(Get(), original);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Vorandel.ini"});
}

// Names and values that no line can hold would corrupt the file; they are refused.
TEST_F(IniFileTest, UnwritableNamesAndValuesAreRefused) {
    const std::string original = "[A]\nk=1\n";
    Put(original);
    TIniFile ini = Ini();
    struct {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {u"A", u"k", u"1\n[B]\nx=2"}, {u"A", u"k", u"1\r"}, {u"A]", u"k", u"1"},
        {u"A", u"k=x", u"1"},         {u"A", u"", u"1"},    {u"", u"k", u"1"},
        {u"A", u";k", u"1"},          {u"A", u"[k", u"1"},  {u"A\n", u"k", u"1"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException)
            << ToUtf8(c.value);
    }
    EXPECT_EQ(Get(), original);
}

} // namespace
} // namespace vor
