// The number fields through the real focus path: typed, then left for the Buy button (its
// press takes the focus, so OnExit commits before the command reads the field).
#include "tests/panel/PanelFixture.h"

namespace vor {
namespace {

// Picks which edit a commit case types into; a Price case goes to the stop-loss field.
enum class Field { Lot, Price };

struct CommitCase {
    Field Kind;
    int Digits;
    const char16_t* Typed; // "." stands for the separator key
    const char16_t* After; // with "." as the separator
};

// By these expectations a lot keeps two decimals and stays within 0.01..100.00, so an empty or
// lone-separator entry becomes 0.01; halves go to the even digit (0.125 to 0.12, 0.135 to 0.14). A
// price keeps Digits decimals and has an upper bound: 12345 with 5 digits gives 9999.99999.
const CommitCase Commits[] = {
    {Field::Lot, 5, u"0.125", u"0.12"},
    {Field::Lot, 5, u"0.135", u"0.14"},
    {Field::Lot, 5, u"0.145", u"0.14"},
    {Field::Lot, 5, u"0.155", u"0.16"},
    {Field::Lot, 5, u"2.675", u"2.68"},
    {Field::Lot, 5, u"1.005", u"1.00"},
    {Field::Lot, 5, u"0.005", u"0.01"},
    {Field::Lot, 5, u"150", u"100.00"},
    {Field::Lot, 5, u"", u"0.01"},
    {Field::Lot, 5, u".", u"0.01"},
    {Field::Lot, 5, u"1.", u"1.00"},
    {Field::Price, 5, u"1.234565", u"1.23456"},
    {Field::Price, 5, u"1.234575", u"1.23458"},
    {Field::Price, 5, u"0.000005", u"0.00000"},
    {Field::Price, 5, u"12345", u"9999.99999"},
    {Field::Price, 3, u"1.2345", u"1.234"},
    {Field::Price, 3, u"99999", u"10000.000"},
    {Field::Price, 0, u"12.5", u"12"},
    {Field::Price, 0, u"13.5", u"14"},
};

// Turns every '.' into sep. It is used to type the separator key and to build the text expected
// under the current locale.
String WithSeparator(String s, Char sep) {
    for (auto& c : s)
        if (c == u'.') c = sep;
    return s;
}

// Each case is paired with a locale name, so Combine runs all 19 cases under both locales: 38
// tests.
class CommitTest : public PanelTest,
                   public ::testing::WithParamInterface<std::tuple<CommitCase, const char*>> {};

TEST_P(CommitTest, LeavingTheFieldRoundsBoundsAndRewritesIt) {
    const auto& [c, locale] = GetParam();
    SetLocale(locale);
    // Read after SetLocale, so it is the separator of this run's locale.
    const Char sep = TFormatSettings::Create().DecimalSeparator;
    // Digits comes from the engine, or from the file when the engine says 0.
    engine.Digits = c.Digits;
    // Engine and file get the same Digits, so the result does not depend on which source wins.
    WriteSettings("[Trade]\r\nDigits=" + std::to_string(c.Digits) + "\r\n");
    Start();
    const TPoint field = c.Kind == Field::Lot ? at::LotEdit : at::StopEdit;
    TSPCEdit* edit = c.Kind == Field::Lot ? form->LotEdit : form->StopEdit;

    Type(field, WithSeparator(c.Typed, u'.')); // the separator keys type the locale's one
    engine.ClearLog();
    // The press takes the focus, so the field commits before Buy reads it.
    Click(at::BuyButton);

    EXPECT_EQ(ToUtf8(edit->Text()), ToUtf8(WithSeparator(c.After, sep)));
    // Only the lot is checked in the log, because Buy in positions mode sends the lot but no
    // price.
    if (c.Kind == Field::Lot) {
        double expected = 0;
        // After is written with '.', hence the invariant parse. ExactText renders the double the
        // way the log records it.
        ASSERT_TRUE(TryStrToFloat(String(c.After), expected, TFormatSettings::Invariant()));
        EXPECT_EQ(engine.Only({"_SetLotSize"}),
                  Log{"_SetLotSize(" + test::ExactText(expected) + ")"});
    }
}

INSTANTIATE_TEST_SUITE_P(Panel, CommitTest,
                         ::testing::Combine(::testing::ValuesIn(Commits),
                                            ::testing::Values("C", "ru_RU.UTF-8")));

// Enter commits without leaving the field: the focus stays and all four characters of "0.12" are
// selected.
TEST_F(PanelTest, EnterCommitsAndSelectsTheWholeField) {
    Start();
    Type(at::LotEdit, u"0.125");
    ui->pressKey(VK_RETURN);
    EXPECT_EQ(form->LotEdit->Text(), u"0.12");
    EXPECT_EQ(form->LotEdit->SelLength(), 4);
    EXPECT_EQ(form->ActiveControl(), form->LotEdit);
}

TEST_F(PanelTest, APriceIsRewrittenWithTheDigitsInForceAtItsCommit) {
    Start();
    Type(at::StopEdit, u"1.234567");
    ui->pressKey(VK_RETURN);
    EXPECT_EQ(form->StopEdit->Text(), u"1.23457");
    engine.Digits = 3;
    Tick();
    ui->pressKey(VK_RETURN);
    EXPECT_EQ(form->StopEdit->Text(), u"1.235");
}

// Digits the rounding cannot take: 21..127 and above are refused with the platform's error,
// the field keeping what was typed; below 0 rounds to whole numbers.
TEST_F(PanelTest, DigitsOutsideTheRoundingsRange) {
    struct Case {
        int Digits;
        const char16_t* Typed;
        const char16_t* After;
        bool Refused;
    };
    for (const Case c : {Case{25, u"1.5", u"1.5", true}, Case{300, u"1.5", u"1.5", true},
                         Case{258, u"1.555", u"1.555", true}, Case{-2, u"12.5", u"12", false}}) {
        // Labels any failure with the digits of its case.
        SCOPED_TRACE(c.Digits);
        engine.Digits = c.Digits;
        Start();
        Type(at::StopEdit, c.Typed);
        ui->pressKey(VK_RETURN);
        EXPECT_EQ(ToUtf8(form->StopEdit->Text()), ToUtf8(c.After));
        EXPECT_EQ(ui->messageBoxes().size(), c.Refused ? 1u : 0u);
        if (c.Refused) {
            EXPECT_EQ(ui->lastMessageBox()->Text, u"Invalid argument");
        }
        // Frees the panel, so the next Start builds a fresh one with the new Digits.
        ui.reset();
    }
}

TEST_F(PanelTest, BreakevenCommitsItsIntegerAndKeepsItsText) {
    Start();
    // The leading zeros stay in the text, while the engine receives the integer 7.
    Type(at::BreakevenEdit, u"007");
    engine.ClearLog();
    Click(at::BuyButton);
    EXPECT_EQ(form->BreakevenEdit->Text(), u"007");
    EXPECT_EQ(engine.Only({"_SetBreakeven"}), Log{"_SetBreakeven(7)"});

    Type(at::BreakevenEdit, u"");
    engine.ClearLog();
    // Clicking another field takes the focus, so an empty breakeven commits as 0 and is rewritten.
    Click(at::LotEdit);
    EXPECT_EQ(form->BreakevenEdit->Text(), u"0");
    EXPECT_EQ(engine.Only({"_SetBreakeven"}), Log{"_SetBreakeven(0)"});
}

TEST_F(PanelTest, RefusedKeysInsertNothing) {
    Start();
    // No field takes a minus; the breakeven field takes no separator key either.
    Type(at::BreakevenEdit, u"1-,./\u0431\u0411\u044E\u042E2");
    EXPECT_EQ(form->BreakevenEdit->Text(), u"12");
    // The comma key inserts '.' here, and a minus is dropped.
    Type(at::LotEdit, u"-1,5");
    EXPECT_EQ(form->LotEdit->Text(), u"1.5");
    Type(at::StopEdit, u"-2\u044E5");
    EXPECT_EQ(form->StopEdit->Text(), u"2.5");
}

TEST_F(PanelTest, DeactivationCommitsOnlyTheBreakevenField) {
    Start();
    Type(at::BreakevenEdit, u"");
    engine.ClearLog();
    ui->deactivate();
    EXPECT_EQ(form->BreakevenEdit->Text(), u"0");
    // After the commit the whole "0" is selected.
    EXPECT_EQ(form->BreakevenEdit->SelLength(), 1);
    EXPECT_EQ(engine.Log, Log{"_SetBreakeven(0)"});

    ui->activate();
    Type(at::LotEdit, u"0.125");
    engine.ClearLog();
    ui->deactivate();
    // Deactivation leaves the lot as typed, unrounded and unsent.
    EXPECT_EQ(form->LotEdit->Text(), u"0.125");
    EXPECT_TRUE(engine.Log.empty());

    // Minimising is not a plain deactivation.
    ui->activate();
    Type(at::BreakevenEdit, u"");
    engine.ClearLog();
    // Minimising commits nothing, so the empty text stays and no call is made.
    ui->deactivate(/*minimized=*/true);
    EXPECT_EQ(form->BreakevenEdit->Text(), u"");
    EXPECT_TRUE(engine.Log.empty());
}

} // namespace
} // namespace vor
