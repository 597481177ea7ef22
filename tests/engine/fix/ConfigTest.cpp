// The config: QuickFIX's settings file with our keys, the logon's password and where it must
// never be written, and the book file the engine refuses to trade without.
#include "platform/sys/ScopeGuards.h"
#include "tests/engine/fix/FixFixture.h"
#include "tests/support/Unprivileged.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vor::fix::test {
namespace {

constexpr char kPassword[] = "s3cret-Pa55";

TEST_F(FixTest, AConfigThatCannotTradeIsRefusedWithTheReason) {
    const std::string secrets = enginePath("password");
    std::filesystem::create_directories(folder_.path() + "/engine");
    std::ofstream(secrets) << kPassword << "\n";
    ::chmod(secrets.c_str(), 0644);
    ::symlink(secrets.c_str(), enginePath("password-link").c_str());
    struct Case {
        ConfigChanges changes;
        std::string tail;
        std::string error;
    };
    const Case cases[] = {
        {{{"Symbol", ""}}, "", "Symbol is missing"},
        {{{"LotQuantity", "0"}}, "", "LotQuantity must be a number above 0, not \"0\""},
        {{{"LotQuantity", "lots"}}, "", "LotQuantity must be a number above 0, not \"lots\""},
        {{{"Digits", "9"}}, "", "Digits must be a whole number from 0 to 8, not \"9\""},
        {{{"MaxPositions", "101"}}, "", "MaxPositions must be a whole number from 0 to 100"},
        {{{"OrderMassStatus", "yes"}}, "", "OrderMassStatus must be Y or N, not \"yes\""},
        {{{"FileStorePath", ""}}, "", "FileStorePath is missing"},
        {{{"BeginString", "FIX.4.2"}}, "", "BeginString must be FIX.4.4, not \"FIX.4.2\""},
        {{{"ConnectionType", "acceptor"}}, "", "ConnectionType must be initiator"},
        {{}, "\n[SESSION]\nSenderCompID=B\nTargetCompID=C\n", "exactly one [SESSION], not 2"},
        {{{"Password", "x"}, {"PasswordFile", secrets}}, "", "both set: keep one"},
        {{{"PasswordFile", secrets}}, "", "is open to others (mode 0644): make it 0600"},
        {{{"PasswordFile", enginePath("password-link")}}, "", "is a symbolic link"},
        {{{"PasswordFile", enginePath("none")}}, "", "No such file or directory"},
        {{{"DataDictionary", enginePath("none.xml")}}, "", "none.xml"},
        {{{"CertificationAuthoritiesFile", enginePath("ca.pem")}},
         "",
         "CertificationAuthoritiesFile is set, and vorandel-fix does not speak TLS yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string error = openError(c.changes, c.tail);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(FixTest, TheExampleConfigOfTheDocsIsTakenAsItStands) {
    // Its paths are taken from the working folder, as QuickFIX takes them.
    const std::string work = folder_.path() + "/example";
    std::filesystem::create_directories(work + "/vorandel-fix");
    std::ofstream(work + "/vorandel-fix/password") << "pw\n";
    ::chmod((work + "/vorandel-fix/password").c_str(), 0600);
    const std::filesystem::path before = std::filesystem::current_path();
    TScopeExit back([&] { std::filesystem::current_path(before); });
    std::filesystem::current_path(work);
    std::string error;
    auto venue = openVenue(VORANDEL_SOURCE_DIR "/docs/vorandel-fix.example.cfg",
                           VORANDEL_FIX_DICTIONARY, error);
    ASSERT_TRUE(venue) << error;
    const VenueConfig& c = venue->config();
    EXPECT_EQ(c.symbol, "EURUSD");
    EXPECT_EQ(c.lotQuantity, 100000);
    EXPECT_EQ(c.digits, 5);
    EXPECT_TRUE(c.massStatus);
    EXPECT_FALSE(c.positionsRequest);
    EXPECT_EQ(c.bookPath, "vorandel-fix/store/FIX.4.4-YOUR-SENDER-COMPID-VENUE-UAT.book");
}

TEST_F(FixTest, APasswordFileOfAnotherUserIsRefused) {
    // Root owns every file it makes, so as root the file is given away; as a user, a file of
    // root's serves.
    std::string file = "/etc/passwd";
    if (::geteuid() == 0) {
        file = enginePath("password");
        std::filesystem::create_directories(folder_.path() + "/engine");
        std::ofstream(file) << kPassword;
        ::chmod(file.c_str(), 0600);
        const vor::test::Nobody nobody = vor::test::FindNobody();
        ASSERT_EQ(::chown(file.c_str(), nobody.uid, nobody.gid), 0);
    }
    const std::string error = openError({{"PasswordFile", file}});
    EXPECT_NE(error.find("PasswordFile " + file + " belongs to another user"), std::string::npos)
        << error;
}

// The venue checks the password, so a logon it accepts carried it; none of our files may hold
// it: QuickFIX's message log, its event log and its store.
class PasswordTest : public FixTest {
  protected:
    PasswordTest() { venuePassword_ = kPassword; }

    // Every file but the two the trader wrote it in: the config and the password file.
    void expectNowhereOnDisk() {
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(enginePath(""))) {
            const std::string name = entry.path().filename();
            if (!entry.is_regular_file() || name == "password" || name == "vorandel-fix.cfg")
                continue;
            ++files;
            EXPECT_EQ(readFile(entry.path()).find(kPassword), std::string::npos) << entry.path();
        }
        EXPECT_GE(files, 7u); // the store's four files, the two logs, the book
        const std::string log =
            readFile(enginePath("log/FIX.4.4-VORANDEL-VENUE.messages.current.log"));
        EXPECT_NE(log.find("\x01"
                           "553=trader\x01"
                           "554=********\x01"),
                  std::string::npos)
            << log;
    }
};

TEST_F(PasswordTest, GivenInTheConfigItReachesTheVenueAndNoFileOfOurs) {
    startEngine({{"Username", "trader"}, {"Password", kPassword}});
    stopEngine(); // the logout and the last writes too
    expectNowhereOnDisk();
}

TEST_F(PasswordTest, GivenInAPasswordFileItReachesTheVenueAndNoFileOfOurs) {
    const std::string secrets = enginePath("password");
    std::filesystem::create_directories(folder_.path() + "/engine");
    std::ofstream(secrets) << kPassword << "\n"; // the line end is not part of it
    ::chmod(secrets.c_str(), 0600);
    startEngine({{"Username", "trader"}, {"PasswordFile", secrets}});
    stopEngine();
    expectNowhereOnDisk();
}

TEST_F(PasswordTest, AWrongPasswordIsRefusedByTheVenue) {
    startEngine({{"Username", "trader"}, {"Password", "wrong"}}, false);
    EXPECT_TRUE(pumpUntil([&] {
        return errorHas("the venue refused the logon: Rejected Logon Attempt: invalid password");
    }));
}

TEST_F(FixTest, ABookThatCannotBeReadHoldsAnotherInstrumentOrIsInUseStopsTheEngine) {
    startEngine();
    market(engine::Action::Buy, 0.1);
    ASSERT_NE(waitNewPosition(0), 0);
    const std::string bookPath = venue_->config().bookPath;
    std::string error;
    EXPECT_FALSE(FixEngine::open(*venue_, clock_, error));
    EXPECT_EQ(error, "another vorandel-fix trades on the book " + bookPath);
    stopEngine();
    const std::string book = readFile(bookPath);

    venue_ = openVenue(writeConfig({{"Symbol", "GBPUSD"}}), VORANDEL_FIX_DICTIONARY, error);
    ASSERT_TRUE(venue_) << error;
    EXPECT_FALSE(FixEngine::open(*venue_, clock_, error));
    EXPECT_NE(error.find("holds positions or orders in EURUSD, and the config trades GBPUSD"),
              std::string::npos)
        << error;

    std::ofstream(bookPath) << book.substr(0, book.size() / 2);
    error.clear();
    EXPECT_FALSE(FixEngine::open(*venue_, clock_, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_EQ(readFile(bookPath), book.substr(0, book.size() / 2)); // left for the trader
}

} // namespace
} // namespace vor::fix::test
