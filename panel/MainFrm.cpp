// The main form's creation: the form description (the roster of controls with their
// handlers, the button pictures and the separator lines), building and binding the controls,
// creation and closing, and the window's own buttons and dragging.
#include "panel/MainFrm.h"

#include "controls/FlatColors.h"

#include "platform/ui/SystemApi.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vor {

namespace {

// ---- the form description ---------------------------------------------------------------

constexpr bool On = true, Off = false;
constexpr auto L = TAlignment::taLeftJustify;
constexpr auto C = TAlignment::taCenter;

using F = TMainForm;

// The form's field that keeps a row's control. The field's type is the control's class, so a
// misspelt field does not build, and neither does a row whose control lacks a field.
template <class T> using TFieldOf = T* F::*;
using TField = std::variant<TFieldOf<TSPCPanel>, TFieldOf<TLabel>, TFieldOf<TSPCEdit>,
                            TFieldOf<TSPCButton>, TFieldOf<TSPCCheckBox>>;
template <class T> constexpr bool Holds(const TField& field) {
    return std::holds_alternative<TFieldOf<T>>(field);
}

// An optional rather than a null member pointer: a build with the null sanitiser cannot test
// a member pointer for null while it compiles, and the roster is checked while it compiles.
template <class... Args> using THandler = std::optional<void (F::*)(Args...)>;

// The handlers of one control, a slot per kind of event. The slots are typed, so a handler
// that is misspelt, or bound to an event of another kind, does not build.
struct TEvents {
    THandler<TObject*> OnClick = {};
    THandler<TObject*> OnExit = {};
    THandler<TObject*, Char&> OnKeyPress = {};
    THandler<TObject*, TMouseButton, TShiftState, int, int> OnMouseDown = {};
    THandler<TObject*, TCanvas*> OnPaint = {};
};

constexpr TEvents None{};
constexpr TEvents Click(void (F::*handler)(TObject*)) {
    return {.OnClick = handler};
}
// Every number field commits on leaving and on Enter, and filters its keys.
constexpr TEvents NumberField{.OnExit = &F::EndEdit, .OnKeyPress = &F::EditKeyPress};
constexpr TEvents PanelEvents{.OnMouseDown = &F::PanelMouseDown, .OnPaint = &F::PanelPaint};

// One row of the roster: the control, the field that keeps it, its place and size on the panel,
// its text, its behaviour settings, and its handlers.
struct TControlRow {
    std::u16string_view Name;
    TField Field;
    int Left, Top, Width, Height;
    std::u16string_view Text;
    int MaxLength;
    bool Enabled;
    bool ReadOnly;
    TAlignment Alignment;
    int TabOrder; // -1: not a windowed control of the tab order
    TEvents Events;
};

// clang-format off
// In the order in which the description creates them; every control but the panel sits on
// the panel. The texts "0,01" and "0,00000" never show: LoadSettings replaces them.
constexpr TControlRow Roster[] = {
    // name               field                left top  w    h    text               maxlen enabled ro   align tab events
    {u"Panel",            &F::Panel,           0,   0,   132, 334, u"",               0,  On,  Off, L, -1, PanelEvents},
    {u"LotLabel",         &F::LotLabel,        8,   12,  17,  15,  u"Lot",            0,  On,  Off, L, -1, None},
    {u"BreakevenLabel",   &F::BreakevenLabel,  8,   42,  54,  15,  u"Breakeven",      0,  On,  Off, L, -1, None},
    {u"PriceLabel",       &F::PriceLabel,      8,   92,  26,  15,  u"Price",          0,  Off, Off, L, -1, None},
    {u"StopLabel",        &F::StopLabel,       8,   184, 8,   15,  u"sl",             0,  On,  Off, L, -1, None},
    {u"ProfitLabel",      &F::ProfitLabel,     8,   208, 11,  15,  u"tp",             0,  On,  Off, L, -1, None},
    {u"LotEdit",          &F::LotEdit,         34,  9,   47,  21,  u"0,01",           6,  On,  Off, L, 0,  NumberField},
    {u"BreakevenEdit",    &F::BreakevenEdit,   71,  39,  54,  21,  u"0",              3,  On,  Off, L, 1,  NumberField},
    {u"BuyButton",        &F::BuyButton,       7,   149, 58,  23,  u"Buy",            0,  On,  Off, L, 6,  Click(&F::BuyButtonClick)},
    {u"CloseButton",      &F::CloseButton,     7,   261, 118, 23,  u"Close",          0,  On,  Off, L, 11, Click(&F::CloseButtonClick)},
    {u"ModifyButton",     &F::ModifyButton,    7,   235, 118, 23,  u"Modify",         0,  On,  Off, L, 10, Click(&F::ModifyButtonClick)},
    {u"NextButton",       &F::NextButton,      96,  119, 29,  21,  u"",               0,  On,  Off, L, 5,  Click(&F::NextButtonClick)},
    {u"OrderCheckBox",    &F::OrderCheckBox,   6,   69,  100, 17,  u"Pending orders", 0,  On,  Off, L, 2,  Click(&F::OrderCheckBoxClick)},
    {u"OrderPriceEdit",   &F::OrderPriceEdit,  44,  89,  81,  21,  u"0,00000",        10, Off, Off, L, 3,  NumberField},
    {u"PauseCheckBox",    &F::PauseCheckBox,   6,   293, 113, 17,  u"Pause on new bar", 0, On, Off, L, 12, Click(&F::PauseCheckBoxClick)},
    {u"PreviousButton",   &F::PreviousButton,  7,   119, 29,  21,  u"",               0,  On,  Off, L, 4,  Click(&F::PreviousButtonClick)},
    {u"SellButton",       &F::SellButton,      67,  149, 58,  23,  u"Sell",           0,  On,  Off, L, 7,  Click(&F::SellButtonClick)},
    {u"StopEdit",         &F::StopEdit,        27,  181, 98,  21,  u"0,00000",        10, On,  Off, L, 8,  NumberField},
    {u"ProfitEdit",       &F::ProfitEdit,      27,  205, 98,  21,  u"0,00000",        10, On,  Off, L, 9,  NumberField},
    {u"TicketEdit",       &F::TicketEdit,      38,  119, 56,  21,  u"",               0,  On,  On,  C, 16, None},
    {u"MinimizeButton",   &F::MinimizeButton,  93,  5,   17,  17,  u"",               0,  On,  Off, L, 14, Click(&F::MinimizeButtonClick)},
    {u"ExitButton",       &F::ExitButton,      110, 5,   17,  17,  u"",               0,  On,  Off, L, 15, Click(&F::ExitButtonClick)},
    {u"ScreenCheckBox",   &F::ScreenCheckBox,  6,   309, 81,  17,  u"Save screen",    0,  On,  Off, L, 13, Click(&F::ScreenCheckBoxClick)},
};
// clang-format on

// Focus and keys belong to the windowed controls, which are all but the labels; only the
// panel paints through the form.
constexpr bool EventsFitTheirControls() {
    for (const TControlRow& row : Roster) {
        if ((row.Events.OnExit || row.Events.OnKeyPress) && Holds<TLabel>(row.Field)) return false;
        if (row.Events.OnPaint && !Holds<TSPCPanel>(row.Field)) return false;
    }
    return true;
}
static_assert(EventsFitTheirControls(), "the roster gives a control an event its kind lacks");

// The button pictures, row by row from the top: '#' an opaque pixel in the glyph's colour,
// '.' a transparent one.
struct TGlyph {
    TColor Color;
    std::initializer_list<std::string_view> Rows;
};

const TGlyph NextGlyph{0x5F5F5F,
                       {
                           ".............",
                           ".............",
                           ".............",
                           ".....#.......",
                           ".....##......",
                           ".....###.....",
                           ".....####....",
                           ".....###.....",
                           ".....##......",
                           ".....#.......",
                           ".............",
                           ".............",
                           ".............",
                       }};

const TGlyph PreviousGlyph{0x5F5F5F,
                           {
                               ".............",
                               ".............",
                               ".............",
                               ".......#.....",
                               "......##.....",
                               ".....###.....",
                               "....####.....",
                               ".....###.....",
                               "......##.....",
                               ".......#.....",
                               ".............",
                               ".............",
                               ".............",
                           }};

const TGlyph MinimizeGlyph{0xA0A0A0,
                           {
                               "...............",
                               "...............",
                               "...............",
                               "...............",
                               "...............",
                               "...............",
                               "...............",
                               "...............",
                               "...............",
                               "....#######....",
                               "....#######....",
                               "...............",
                               "...............",
                               "...............",
                               "...............",
                           }};

const TGlyph ExitGlyph{0xA0A0A0,
                       {
                           "...............",
                           "...............",
                           "...............",
                           "...............",
                           "....##...##....",
                           "....###.###....",
                           ".....#####.....",
                           "......###......",
                           ".....#####.....",
                           "....###.###....",
                           "....##...##....",
                           "...............",
                           "...............",
                           "...............",
                           "...............",
                       }};

// The picture buttons: which glyph, and whether the frame shows only under the pointer.
struct TPictureRow {
    TFieldOf<TSPCButton> Button;
    const TGlyph* Glyph;
    bool FlatStyle;
};

const TPictureRow Pictures[] = {
    {&F::NextButton, &NextGlyph, Off},
    {&F::PreviousButton, &PreviousGlyph, Off},
    {&F::MinimizeButton, &MinimizeGlyph, On},
    {&F::ExitButton, &ExitGlyph, On},
};

// The rows of the separator lines that PanelPaint draws, top to bottom; each runs from
// column 8 to column 123.
constexpr int SeparatorRows[] = {34, 64, 114, 144, 176, 230, 288};

TPicture MakePicture(const TGlyph& glyph) {
    const int h = int(glyph.Rows.size());
    const int w = int(glyph.Rows.begin()->size());
    auto icon = std::make_unique<TIcon>(w, h);
    int y = 0;
    for (std::string_view row : glyph.Rows) {
        for (int x = 0; x < w; ++x)
            if (row[std::size_t(x)] == '#') icon->SetPixel(x, y, glyph.Color);
        ++y;
    }
    TPicture picture;
    picture.SetGraphic(std::move(icon));
    return picture;
}

// The designed settings of each kind of control, beyond what its row says.
void Design(TSPCPanel& p, const TControlRow&) {
    p.SetColor(FlatFace);
    p.SetBorderColor(FlatFrame);
}

void Design(TLabel&, const TControlRow&) {}

void Design(TSPCEdit& e, const TControlRow& row) {
    e.SetBorderColor(FlatFrame);
    e.SetMaxLength(row.MaxLength);
    e.SetReadOnly(row.ReadOnly);
    e.SetAlignment(row.Alignment);
    // Every edit but the ticket display holds a number.
    e.SetDigitsOnly(!row.ReadOnly);
}

void Design(TSPCButton& b, const TControlRow&) {
    b.SetColor(FlatFace);
    b.SetBorderColor(FlatFrame);
}

void Design(TSPCCheckBox& c, const TControlRow&) {
    c.Font().SetName("Segoe UI");
    c.Font().SetHeight(-12);
    c.Font().SetCharset(RUSSIAN_CHARSET);
    c.Font().SetColor(clBtnText);
    c.SetColor(FlatFace);
    c.SetCheckBoxColor(clWindow);
    c.SetCheckMarkerColor(FlatCheck);
    c.SetCheckBorderColor(FlatCheck);
    c.SetChecked(false);
}

// Binds a row's handlers to its control. Which controls take keys and focus, and which paints
// through the form, is settled above, where the table is checked.
void BindEvents(TMainForm& form, TControl* control, const TEvents& events) {
    if (events.OnClick) control->OnClick = std::bind_front(*events.OnClick, &form);
    if (events.OnMouseDown) control->OnMouseDown = std::bind_front(*events.OnMouseDown, &form);
    if (events.OnExit)
        static_cast<TWinControl*>(control)->OnExit = std::bind_front(*events.OnExit, &form);
    if (events.OnKeyPress)
        static_cast<TWinControl*>(control)->OnKeyPress = std::bind_front(*events.OnKeyPress, &form);
    if (events.OnPaint)
        static_cast<TSPCPanel*>(control)->SetOnPaint(std::bind_front(*events.OnPaint, &form));
}

// The executable's folder unless a test stands in for it.
std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

} // namespace

// ---- creation and closing -----------------------------------------------------------------

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
    SetName(u"MainForm");
    SetCaption(u"Vorandel");
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetBorderIcons(biSystemMenu);
    SetFormStyle(TFormStyle::fsStayOnTop);
    SetPosition(TPosition::poDesigned);
    SetBounds(0, 0, 132, 334);
    SetColor(clBtnFace);
    Font().SetName("Segoe UI");
    Font().SetHeight(-12);
    Font().SetCharset(RUSSIAN_CHARSET);
    Font().SetColor(clWindowText);
    Font().SetStyle(0);

    CreateControls();
    ScreenShots = new TScreenShots(this);

    OnCreate = std::bind_front(&F::FormCreate, this);
    OnClose = std::bind_front(&F::FormClose, this);
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateControls() {
    for (const TControlRow& row : Roster) {
        // Made as the class of the field that keeps it, and kept there at once.
        TControl* control = std::visit(
            [&](auto field) -> TControl* {
                using T = std::remove_pointer_t<std::remove_reference_t<decltype(this->*field)>>;
                auto* made = new T(this);
                this->*field = made;
                Design(*made, row);
                return made;
            },
            row.Field);
        const bool isPanel = Holds<TSPCPanel>(row.Field);
        control->SetName(String(row.Name));
        control->SetParent(isPanel ? static_cast<TWinControl*>(this) : Panel);
        control->SetBounds(row.Left, row.Top, row.Width, row.Height);
        control->SetText(String(row.Text));
        control->SetEnabled(row.Enabled);
        if (auto* w = dynamic_cast<TWinControl*>(control); w && !isPanel) {
            // No control is a tab stop: Tab moves the focus nowhere.
            w->SetTabStop(false);
            w->SetTabOrder(row.TabOrder);
        }
        BindEvents(*this, control, row.Events);
    }

    for (const TPictureRow& row : Pictures) {
        TSPCButton* button = this->*row.Button;
        const TPicture picture = MakePicture(*row.Glyph);
        button->SetFlatStyle(row.FlatStyle);
        button->SetPicture(&picture);
        button->SetShowPicture(true);
    }

    UpdateTimer = new TTimer(this);
    UpdateTimer->SetName(u"UpdateTimer");
    UpdateTimer->SetInterval(100);
    UpdateTimer->OnTimer = std::bind_front(&F::UpdateTimerTimer, this);
    UpdateTimer->SetEnabled(true);
}

void TMainForm::FormCreate(TObject*) {
    TFS = TFormatSettings::Create();
    DecSeparator = TFS.DecimalSeparator;
    CreateCaptureObjects();
    ScrDir = FromUtf8(ExecutableFolder()) + u"Screens/";
    LoadSettings();
}

void TMainForm::FormClose(TObject*, TCloseAction&) {
    Bmp.reset();
    Png.reset();
    // A failed write leaves this handler with "Unable to write to <path>", which abandons
    // the close; the window stays open and a later capture recreates what was released.
    SaveSettings();
}

std::string TMainForm::ExecutableFolder() {
    if (!FolderOverride().empty()) return FolderOverride();
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void TMainForm::SetExecutableFolderForTesting(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    FolderOverride() = std::move(folder);
}

// ---- window ---------------------------------------------------------------------------------

void TMainForm::PanelMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    // Whatever the button: the panel took the capture on a left press, and the window
    // manager needs the pointer for the move.
    ReleaseCapture();
    Perform(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

void TMainForm::PanelPaint(TObject*, TCanvas* Canvas) {
    // The pen is the panel's frame pen: solid, one pixel, FlatFrame.
    for (int y : SeparatorRows) {
        Canvas->MoveTo(8, y);
        Canvas->LineTo(124, y);
    }
}

void TMainForm::MinimizeButtonClick(TObject*) {
    Application->Minimize();
}

void TMainForm::ExitButtonClick(TObject*) {
    Close();
}

} // namespace vor
