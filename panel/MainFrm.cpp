#include "panel/MainFrm.h"

#include "engine/LibraryFuncs.h"
#include "platform/ini/IniFiles.h"
#include "platform/ui/SystemApi.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include <sys/stat.h>

namespace vor {

namespace {

// ---- the form description ---------------------------------------------------------------

enum class TKind : std::uint8_t { Panel, Label, Edit, Button, CheckBox };

constexpr bool On = true, Off = false;
constexpr auto L = TAlignment::taLeftJustify;
constexpr auto C = TAlignment::taCenter;

// One row of the roster: the control, its kind, place and size on the panel, its text, its
// behaviour settings, and its events as "Event=Handler" pairs bound by the handler's name.
struct TControlRow {
    std::u16string_view Name;
    TKind Kind;
    int Left, Top, Width, Height;
    std::u16string_view Text;
    int MaxLength;
    bool Enabled;
    bool ReadOnly;
    TAlignment Alignment;
    int TabOrder; // -1: not a windowed control of the tab order
    std::string_view Events;
};

// clang-format off
// In the order in which the description creates them; every control but the panel sits on
// the panel. The texts "0,01" and "0,00000" never show: LoadSettings replaces them.
constexpr TControlRow Roster[] = {
    // name               kind             left top  w    h    text               maxlen enabled ro   align tab events
    {u"Panel",            TKind::Panel,    0,   0,   132, 334, u"",               0,  On,  Off, L, -1, "OnMouseDown=PanelMouseDown OnPaint=PanelPaint"},
    {u"LotLabel",         TKind::Label,    8,   12,  17,  15,  u"Lot",            0,  On,  Off, L, -1, ""},
    {u"BreakevenLabel",   TKind::Label,    8,   42,  54,  15,  u"Breakeven",      0,  On,  Off, L, -1, ""},
    {u"PriceLabel",       TKind::Label,    8,   92,  26,  15,  u"Price",          0,  Off, Off, L, -1, ""},
    {u"StopLabel",        TKind::Label,    8,   184, 8,   15,  u"sl",             0,  On,  Off, L, -1, ""},
    {u"ProfitLabel",      TKind::Label,    8,   208, 11,  15,  u"tp",             0,  On,  Off, L, -1, ""},
    {u"LotEdit",          TKind::Edit,     34,  9,   47,  21,  u"0,01",           6,  On,  Off, L, 0,  "OnExit=EndEdit OnKeyPress=EditKeyPress"},
    {u"BreakevenEdit",    TKind::Edit,     71,  39,  54,  21,  u"0",              3,  On,  Off, L, 1,  "OnExit=EndEdit OnKeyPress=EditKeyPress"},
    {u"BuyButton",        TKind::Button,   7,   149, 58,  23,  u"Buy",            0,  On,  Off, L, 6,  "OnClick=BuyButtonClick"},
    {u"CloseButton",      TKind::Button,   7,   261, 118, 23,  u"Close",          0,  On,  Off, L, 11, "OnClick=CloseButtonClick"},
    {u"ModifyButton",     TKind::Button,   7,   235, 118, 23,  u"Modify",         0,  On,  Off, L, 10, "OnClick=ModifyButtonClick"},
    {u"NextButton",       TKind::Button,   96,  119, 29,  21,  u"",               0,  On,  Off, L, 5,  "OnClick=NextButtonClick"},
    {u"OrderCheckBox",    TKind::CheckBox, 6,   69,  100, 17,  u"Pending orders", 0,  On,  Off, L, 2,  "OnClick=OrderCheckBoxClick"},
    {u"OrderPriceEdit",   TKind::Edit,     44,  89,  81,  21,  u"0,00000",        10, Off, Off, L, 3,  "OnExit=EndEdit OnKeyPress=EditKeyPress"},
    {u"PauseCheckBox",    TKind::CheckBox, 6,   293, 113, 17,  u"Pause on new bar", 0, On, Off, L, 12, "OnClick=PauseCheckBoxClick"},
    {u"PreviousButton",   TKind::Button,   7,   119, 29,  21,  u"",               0,  On,  Off, L, 4,  "OnClick=PreviousButtonClick"},
    {u"SellButton",       TKind::Button,   67,  149, 58,  23,  u"Sell",           0,  On,  Off, L, 7,  "OnClick=SellButtonClick"},
    {u"StopEdit",         TKind::Edit,     27,  181, 98,  21,  u"0,00000",        10, On,  Off, L, 8,  "OnExit=EndEdit OnKeyPress=EditKeyPress"},
    {u"ProfitEdit",       TKind::Edit,     27,  205, 98,  21,  u"0,00000",        10, On,  Off, L, 9,  "OnExit=EndEdit OnKeyPress=EditKeyPress"},
    {u"TicketEdit",       TKind::Edit,     38,  119, 56,  21,  u"",               0,  On,  On,  C, 16, ""},
    {u"MinimizeButton",   TKind::Button,   93,  5,   17,  17,  u"",               0,  On,  Off, L, 14, "OnClick=MinimizeButtonClick"},
    {u"ExitButton",       TKind::Button,   110, 5,   17,  17,  u"",               0,  On,  Off, L, 15, "OnClick=ExitButtonClick"},
    {u"ScreenCheckBox",   TKind::CheckBox, 6,   309, 81,  17,  u"Save screen",    0,  On,  Off, L, 13, "OnClick=ScreenCheckBoxClick"},
};
// clang-format on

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
    std::u16string_view Name;
    const TGlyph* Glyph;
    bool FlatStyle;
};

const TPictureRow Pictures[] = {
    {u"NextButton", &NextGlyph, Off},
    {u"PreviousButton", &PreviousGlyph, Off},
    {u"MinimizeButton", &MinimizeGlyph, On},
    {u"ExitButton", &ExitGlyph, On},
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

// Handlers by name, one table per kind of event.
using TNotifyHandler = void (TMainForm::*)(TObject*);
struct TNotifyBinding {
    std::string_view Name;
    TNotifyHandler Handler;
};
const TNotifyBinding NotifyHandlers[] = {
    {"MinimizeButtonClick", &TMainForm::MinimizeButtonClick},
    {"ExitButtonClick", &TMainForm::ExitButtonClick},
    {"UpdateTimerTimer", &TMainForm::UpdateTimerTimer},
    {"PreviousButtonClick", &TMainForm::PreviousButtonClick},
    {"NextButtonClick", &TMainForm::NextButtonClick},
    {"OrderCheckBoxClick", &TMainForm::OrderCheckBoxClick},
    {"BuyButtonClick", &TMainForm::BuyButtonClick},
    {"SellButtonClick", &TMainForm::SellButtonClick},
    {"ModifyButtonClick", &TMainForm::ModifyButtonClick},
    {"CloseButtonClick", &TMainForm::CloseButtonClick},
    {"PauseCheckBoxClick", &TMainForm::PauseCheckBoxClick},
    {"ScreenCheckBoxClick", &TMainForm::ScreenCheckBoxClick},
    {"EndEdit", &TMainForm::EndEdit},
};

TNotifyHandler FindNotifyHandler(std::string_view name) {
    for (const auto& b : NotifyHandlers)
        if (b.Name == name) return b.Handler;
    throw std::logic_error("form description: no handler named " + std::string(name));
}

template <class T> T* As(TControl* control, std::string_view event) {
    auto* c = dynamic_cast<T*>(control);
    if (!c)
        throw std::logic_error("form description: " + ToUtf8(control->Name()) + " has no event " +
                               std::string(event));
    return c;
}

// The executable's folder unless a test stands in for it.
std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

// The separator keys of the flat edit: the keys that its numeric filter reads as the
// decimal separator on a Latin or a Cyrillic layout.
bool IsSeparatorKey(Char key) {
    switch (key) {
    case u',':
    case u'.':
    case u'/':
    case u'\u0431':
    case u'\u0411':
    case u'\u044E':
    case u'\u042E':
        return true;
    default:
        return false;
    }
}

// Slots 1..StoredCount(count) hold tickets: the engine may report more than a list keeps, or
// a negative count, and no slot outside 1..Capacity is ever touched.
std::int32_t StoredCount(std::int32_t count) {
    return std::clamp<std::int32_t>(count, 0, TMainForm::Capacity);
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

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateControls() {
    TSPCPanel* panel = nullptr;
    for (const TControlRow& row : Roster) {
        TControl* control = nullptr;
        switch (row.Kind) {
        case TKind::Panel: {
            auto* p = new TSPCPanel(this);
            p->SetColor(0xF0F0F0);
            p->SetBorderColor(0xA0A0A0);
            control = panel = p;
            break;
        }
        case TKind::Label:
            control = new TLabel(this);
            break;
        case TKind::Edit: {
            auto* e = new TSPCEdit(this);
            e->SetBorderColor(0xA0A0A0);
            e->SetMaxLength(row.MaxLength);
            e->SetReadOnly(row.ReadOnly);
            e->SetAlignment(row.Alignment);
            // Every edit but the ticket display holds a number.
            e->SetDigitsOnly(!row.ReadOnly);
            control = e;
            break;
        }
        case TKind::Button: {
            auto* b = new TSPCButton(this);
            b->SetColor(0xF0F0F0);
            b->SetBorderColor(0xA0A0A0);
            control = b;
            break;
        }
        case TKind::CheckBox: {
            auto* c = new TSPCCheckBox(this);
            c->Font().SetName("Segoe UI");
            c->Font().SetHeight(-12);
            c->Font().SetCharset(RUSSIAN_CHARSET);
            c->Font().SetColor(clBtnText);
            c->SetColor(0xF0F0F0);
            c->SetCheckBoxColor(clWindow);
            c->SetCheckMarkerColor(0x505050);
            c->SetCheckBorderColor(0x505050);
            c->SetChecked(false);
            control = c;
            break;
        }
        }
        control->SetName(String(row.Name));
        control->SetParent(row.Kind == TKind::Panel ? static_cast<TWinControl*>(this) : panel);
        control->SetBounds(row.Left, row.Top, row.Width, row.Height);
        control->SetText(String(row.Text));
        control->SetEnabled(row.Enabled);
        if (auto* w = dynamic_cast<TWinControl*>(control); w && row.Kind != TKind::Panel) {
            // No control is a tab stop: Tab moves the focus nowhere.
            w->SetTabStop(false);
            w->SetTabOrder(row.TabOrder);
        }
        BindEvents(control, row.Events);
    }

    for (const TPictureRow& row : Pictures) {
        auto* button = dynamic_cast<TSPCButton*>(FindComponent(String(row.Name)));
        if (!button)
            throw std::logic_error("form description: no picture button " + ToUtf8(row.Name));
        const TPicture picture = MakePicture(*row.Glyph);
        button->SetFlatStyle(row.FlatStyle);
        button->SetPicture(&picture);
        button->SetShowPicture(true);
    }

    UpdateTimer = new TTimer(this);
    UpdateTimer->SetName(u"UpdateTimer");
    UpdateTimer->SetInterval(100);
    UpdateTimer->OnTimer = [this, h = FindNotifyHandler("UpdateTimerTimer")](TObject* s) {
        (this->*h)(s);
    };
    UpdateTimer->SetEnabled(true);

    // The form's references, bound by name in declaration order.
    auto bind = [this](auto*& field, const char16_t* name) {
        using T = std::remove_reference_t<decltype(*field)>;
        field = dynamic_cast<T*>(FindComponent(name));
        if (!field) throw std::logic_error("form description: no " + ToUtf8(name));
    };
    bind(Panel, u"Panel");
    bind(ExitButton, u"ExitButton");
    bind(LotEdit, u"LotEdit");
    bind(BreakevenEdit, u"BreakevenEdit");
    bind(OrderCheckBox, u"OrderCheckBox");
    bind(OrderPriceEdit, u"OrderPriceEdit");
    bind(MinimizeButton, u"MinimizeButton");
    bind(TicketEdit, u"TicketEdit");
    bind(PreviousButton, u"PreviousButton");
    bind(NextButton, u"NextButton");
    bind(BuyButton, u"BuyButton");
    bind(StopEdit, u"StopEdit");
    bind(ProfitEdit, u"ProfitEdit");
    bind(ModifyButton, u"ModifyButton");
    bind(CloseButton, u"CloseButton");
    bind(PauseCheckBox, u"PauseCheckBox");
    bind(SellButton, u"SellButton");
    bind(LotLabel, u"LotLabel");
    bind(BreakevenLabel, u"BreakevenLabel");
    bind(PriceLabel, u"PriceLabel");
    bind(StopLabel, u"StopLabel");
    bind(ProfitLabel, u"ProfitLabel");
    bind(ScreenCheckBox, u"ScreenCheckBox");
}

void TMainForm::BindEvents(TControl* control, std::string_view events) {
    while (!events.empty()) {
        const auto end = events.find(' ');
        const std::string_view pair = events.substr(0, end);
        events = end == std::string_view::npos ? std::string_view{} : events.substr(end + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const std::string_view event = pair.substr(0, eq);
        const std::string_view handler = eq == std::string_view::npos ? "" : pair.substr(eq + 1);

        if (event == "OnMouseDown" && handler == "PanelMouseDown") {
            control->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x,
                                          int y) { PanelMouseDown(s, b, sh, x, y); };
        } else if (event == "OnPaint" && handler == "PanelPaint") {
            As<TSPCPanel>(control, event)->SetOnPaint([this](TObject* s, TCanvas* c) {
                PanelPaint(s, c);
            });
        } else if (event == "OnKeyPress" && handler == "EditKeyPress") {
            As<TWinControl>(control, event)->OnKeyPress = [this](TObject* s, Char& k) {
                EditKeyPress(s, k);
            };
        } else if (event == "OnClick") {
            control->OnClick = [this, h = FindNotifyHandler(handler)](TObject* s) {
                (this->*h)(s);
            };
        } else if (event == "OnExit") {
            As<TWinControl>(control, event)->OnExit =
                [this, h = FindNotifyHandler(handler)](TObject* s) { (this->*h)(s); };
        } else {
            throw std::logic_error("form description: cannot bind " + std::string(pair));
        }
    }
}

void TMainForm::FormCreate(TObject*) {
    TFS = TFormatSettings::Create();
    DecSeparator = TFS.DecimalSeparator;
    PositionIndex = 0;
    OrderIndex = 0;
    PositionsCount = 0;
    OrdersCount = 0;
    Digits = 0;
    Bmp.reset();
    Png.reset();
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

// Made at the start, at the screen's size. They are gone after a close that a failed settings
// write abandoned; the panel goes on, so the next capture makes them again.
void TMainForm::CreateCaptureObjects() {
    if (!Bmp) {
        Bmp = std::make_unique<TBitmap>();
        Bmp->SetPixelFormat(CurrentBackend().ScreenPixelFormat());
        Bmp->SetWidth(Screen->Width());
        Bmp->SetHeight(Screen->Height());
    }
    if (!Png) Png = std::make_unique<TPngImage>();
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
    // The pen is the panel's frame pen: solid, one pixel, 0xA0A0A0.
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

// ---- ticket lists and selection -------------------------------------------------------------

void TMainForm::UpdateTimerTimer(TObject*) {
    if (_TotalPositions() != PositionsCount) UpdatePositions();
    if (_TotalOrders() != OrdersCount) UpdateOrders();
    const std::int32_t digits = _Digits();
    if (digits != 0 && digits != Digits) Digits = digits;
}

void TMainForm::UpdatePositions() {
    const bool changed = _TotalPositions() != PositionsCount;
    String name;
    if (SaveScreen && changed) {
        // Named now, while the stored list is still the old one.
        const String kind = _TotalPositions() > PositionsCount ? u"_Open.png" : u"_Close.png";
        name = ScrDir + u"#" + IntToStr(ChangedPositionTicket()) + kind;
    }
    PositionsCount = _TotalPositions();
    const std::int32_t stored = StoredCount(PositionsCount);
    for (std::int32_t i = 1; i <= stored; ++i)
        Positions[std::size_t(i)] = _PositionTicket(i);
    PositionIndex = stored;
    const bool shown = !OrderCheckBox->Checked();
    if (PositionIndex > 0) {
        const std::int64_t ticket = Positions[std::size_t(PositionIndex)];
        if (shown) TicketEdit->SetText(IntToStr(ticket));
        _SetSelectedPosition(ticket);
    } else {
        if (shown) TicketEdit->SetText(u"");
        _SetSelectedPosition(0);
    }
    if (SaveScreen && changed) {
        const std::string folder = ToUtf8(ScrDir);
        std::error_code ec;
        // One level only, and the result is not looked at: a failure shows at the save.
        if (!std::filesystem::is_directory(folder, ec)) ::mkdir(folder.c_str(), 0777);
        SaveScreenShot(name);
    }
}

void TMainForm::UpdateOrders() {
    OrdersCount = _TotalOrders();
    const std::int32_t stored = StoredCount(OrdersCount);
    for (std::int32_t i = 1; i <= stored; ++i)
        Orders[std::size_t(i)] = _OrderTicket(i);
    OrderIndex = stored;
    const bool shown = OrderCheckBox->Checked();
    if (OrderIndex > 0) {
        const std::int64_t ticket = Orders[std::size_t(OrderIndex)];
        if (shown) TicketEdit->SetText(IntToStr(ticket));
        _SetSelectedOrder(ticket);
    } else {
        if (shown) TicketEdit->SetText(u"");
        _SetSelectedOrder(0);
    }
}

std::int32_t TMainForm::FindPosition(std::int64_t Ticket) const {
    const std::int32_t stored = StoredCount(PositionsCount);
    for (std::int32_t i = 1; i <= stored; ++i)
        if (Positions[std::size_t(i)] == Ticket) return i;
    return -1;
}

std::int32_t TMainForm::FindOrder(std::int64_t Ticket) const {
    const std::int32_t stored = StoredCount(OrdersCount);
    for (std::int32_t i = 1; i <= stored; ++i)
        if (Orders[std::size_t(i)] == Ticket) return i;
    return -1;
}

void TMainForm::PreviousButtonClick(TObject*) {
    if (OrderCheckBox->Checked()) {
        if (OrderIndex > 1) {
            --OrderIndex;
            TicketEdit->SetText(IntToStr(Orders[std::size_t(OrderIndex)]));
            _SetSelectedOrder(Orders[std::size_t(OrderIndex)]);
        }
    } else if (PositionIndex > 1) {
        --PositionIndex;
        TicketEdit->SetText(IntToStr(Positions[std::size_t(PositionIndex)]));
        _SetSelectedPosition(Positions[std::size_t(PositionIndex)]);
    }
}

void TMainForm::NextButtonClick(TObject*) {
    if (OrderCheckBox->Checked()) {
        if (OrderIndex != 0 && OrderIndex < StoredCount(OrdersCount)) {
            ++OrderIndex;
            TicketEdit->SetText(IntToStr(Orders[std::size_t(OrderIndex)]));
            _SetSelectedOrder(Orders[std::size_t(OrderIndex)]);
        }
    } else if (PositionIndex != 0 && PositionIndex < StoredCount(PositionsCount)) {
        ++PositionIndex;
        TicketEdit->SetText(IntToStr(Positions[std::size_t(PositionIndex)]));
        _SetSelectedPosition(Positions[std::size_t(PositionIndex)]);
    }
}

void TMainForm::OrderCheckBoxClick(TObject*) {
    if (OrderCheckBox->Checked()) {
        OrderPriceEdit->SetEnabled(true);
        PriceLabel->SetEnabled(true);
        CloseButton->SetCaption(u"Delete");
        const std::int64_t ticket = OrderIndex >= 1 ? Orders[std::size_t(OrderIndex)] : 0;
        UpdateOrders();
        if (ticket > 0) {
            const std::int32_t slot = FindOrder(ticket);
            if (slot > 0) {
                OrderIndex = slot;
                TicketEdit->SetText(IntToStr(ticket));
                _SetSelectedOrder(ticket);
            }
        }
    } else {
        OrderPriceEdit->SetEnabled(false);
        PriceLabel->SetEnabled(false);
        CloseButton->SetCaption(u"Close");
        const std::int64_t ticket = PositionIndex >= 1 ? Positions[std::size_t(PositionIndex)] : 0;
        UpdatePositions();
        if (ticket > 0) {
            const std::int32_t slot = FindPosition(ticket);
            if (slot > 0) {
                PositionIndex = slot;
                TicketEdit->SetText(IntToStr(ticket));
                _SetSelectedPosition(ticket);
            }
        }
    }
}

// ---- trade commands -------------------------------------------------------------------------

void TMainForm::SendOpen(bool buy) {
    if (!_Shared()) return;
    const bool pending = OrderCheckBox->Checked();
    // The count is asked before the maximum: each is read into its own statement, since the
    // operands of one comparison may be evaluated in either order.
    const std::int32_t total = pending ? _TotalOrders() : _TotalPositions();
    const std::int32_t limit = pending ? _MaxOrders() : _MaxPositions();
    if (total >= limit) return;
    _ResetAction();
    _SetLotSize(StrToFloat(LotEdit->Text(), TFS));
    if (pending) {
        _SetOrderPrice(StrToFloat(OrderPriceEdit->Text(), TFS));
        _SetOrder(true);
    }
    if (buy)
        _SetBuy(true);
    else
        _SetSell(true);
}

void TMainForm::BuyButtonClick(TObject*) {
    SendOpen(true);
}

void TMainForm::SellButtonClick(TObject*) {
    SendOpen(false);
}

void TMainForm::ModifyButtonClick(TObject*) {
    if (!_Shared()) return;
    _ResetAction();
    if (OrderCheckBox->Checked()) {
        if (OrdersCount == 0) return;
        _SetOrderPrice(StrToFloat(OrderPriceEdit->Text(), TFS));
        _SetOrder(true);
    } else if (PositionsCount == 0) {
        return;
    }
    _SetStopLoss(StrToFloat(StopEdit->Text(), TFS));
    _SetTakeProfit(StrToFloat(ProfitEdit->Text(), TFS));
    _SetModify(true);
}

void TMainForm::CloseButtonClick(TObject*) {
    if (!_Shared()) return;
    _ResetAction();
    if (OrderCheckBox->Checked()) {
        if (OrdersCount == 0) return;
        _SetOrder(true);
    } else if (PositionsCount == 0) {
        return;
    }
    _SetClose(true);
}

void TMainForm::PauseCheckBoxClick(TObject*) {
    if (_Shared()) _SetPause(PauseCheckBox->Checked());
}

void TMainForm::ScreenCheckBoxClick(TObject*) {
    SaveScreen = ScreenCheckBox->Checked();
}

// ---- numeric fields -------------------------------------------------------------------------

double TMainForm::ParseValue(const String& Text, std::int32_t Decimals, double Default) const {
    double value = 0;
    if (!TryStrToFloat(Text, value, TFS)) return Default;
    // The position goes to the rounding as a signed byte. A negative count (an engine that
    // reports negative digits) rounds to whole numbers, as the fixed form then writes them;
    // a count that does not fit the byte is refused like one from 21 on, never wrapped.
    if (Decimals < 0) Decimals = 0;
    if (Decimals > 127) throw EInvalidArgument();
    return RoundTo(value, std::int8_t(-Decimals));
}

String TMainForm::FixedText(double Value, std::int32_t Decimals) const {
    return FloatToStrF(Value, TFloatFormat::ffFixed, 15, Decimals, TFS);
}

void TMainForm::EndEdit(TObject* Sender) {
    auto* edit = dynamic_cast<TSPCEdit*>(Sender);
    if (!edit) return;
    if (edit->Text().empty()) edit->SetText(u"0");
    if (edit == BreakevenEdit) {
        Breakeven = StrToInt(edit->Text());
        _SetBreakeven(Breakeven);
        return;
    }
    std::int32_t decimals = 0;
    double lo = 0, hi = 0;
    if (edit == LotEdit) {
        decimals = 2, lo = 0.01, hi = 100;
    } else if (edit == OrderPriceEdit || edit == StopEdit || edit == ProfitEdit) {
        decimals = Digits, lo = 0, hi = 9999.99999;
    } else {
        return;
    }
    // Rounding comes before bounding: a lot of 0.004 rounds to 0 and is raised to 0.01.
    double value = ParseValue(edit->Text(), decimals, lo);
    if (lo > value) value = lo;
    if (value > hi) value = hi;
    edit->SetText(FixedText(value, decimals));
}

void TMainForm::EditKeyPress(TObject* Sender, Char& Key) {
    if (Key == u'-') Key = 0;
    if (Sender == BreakevenEdit && IsSeparatorKey(Key)) Key = 0;
    if (Key == 13) {
        EndEdit(Sender);
        if (auto* edit = dynamic_cast<TSPCEdit*>(Sender)) edit->SelectAll();
    }
}

void TMainForm::WMActivate(TMessage& Message) {
    // Only a plain deactivation (not a minimise) commits the breakeven field: the other
    // fields keep what was typed until they are left or Enter is pressed.
    if (Message.WParam == 0 && BreakevenEdit && ActiveControl() == BreakevenEdit) {
        EndEdit(BreakevenEdit);
        BreakevenEdit->SelectAll();
    }
    TForm::WMActivate(Message);
}

// ---- settings file --------------------------------------------------------------------------

void TMainForm::LoadSettings() {
    TIniFile ini(FromUtf8(ExecutableFolder()) + u"Vorandel.ini");
    SetTop(ini.ReadInteger(u"Position", u"Top", 95));
    SetLeft(ini.ReadInteger(u"Position", u"Left", 10));

    Digits = _Digits();
    if (Digits == 0) Digits = ini.ReadInteger(u"Trade", u"Digits", 5);

    Breakeven = ini.ReadInteger(u"Trade", u"Breakeven", 0);
    BreakevenEdit->SetText(IntToStr(Breakeven));
    _SetBreakeven(Breakeven);

    auto readReal = [&ini](const char16_t* key, double def) {
        try {
            return ini.ReadFloat(u"Trade", key, def);
        } catch (...) {
            return def;
        }
    };
    // Shown as read: the first commit of each field rounds and bounds it.
    LotEdit->SetText(FixedText(readReal(u"LotSize", 0.01), 2));
    StopEdit->SetText(FixedText(readReal(u"StopLoss", 0), Digits));
    ProfitEdit->SetText(FixedText(readReal(u"TakeProfit", 0), Digits));
    OrderPriceEdit->SetText(FixedText(readReal(u"OrderPrice", 0), Digits));

    OrderCheckBox->SetChecked(ini.ReadBool(u"Trade", u"PendingOrders", false));
    PauseCheckBox->SetChecked(ini.ReadBool(u"Trade", u"PauseOnNewBar", false));
    OrderCheckBoxClick(this);
    PauseCheckBoxClick(this);

    // Set only after the mode switch, so the positions it read leave no capture.
    SaveScreen = ini.ReadBool(u"Screens", u"SaveScreen", false);
    ScreenCheckBox->SetChecked(SaveScreen);
}

void TMainForm::SaveSettings() {
    TIniFile ini(FromUtf8(ExecutableFolder()) + u"Vorandel.ini");
    ini.WriteInteger(u"Position", u"Top", Top());
    ini.WriteInteger(u"Position", u"Left", Left());
    ini.WriteInteger(u"Trade", u"Digits", Digits);
    ini.WriteInteger(u"Trade", u"Breakeven", Breakeven);
    // Rounded but not bounded: an uncommitted lot of 150 is written as 150.
    ini.WriteFloat(u"Trade", u"LotSize", ParseValue(LotEdit->Text(), 2, 0.01));
    ini.WriteFloat(u"Trade", u"StopLoss", ParseValue(StopEdit->Text(), Digits, 0));
    ini.WriteFloat(u"Trade", u"TakeProfit", ParseValue(ProfitEdit->Text(), Digits, 0));
    ini.WriteFloat(u"Trade", u"OrderPrice", ParseValue(OrderPriceEdit->Text(), Digits, 0));
    ini.WriteBool(u"Trade", u"PendingOrders", OrderCheckBox->Checked());
    ini.WriteBool(u"Trade", u"PauseOnNewBar", PauseCheckBox->Checked());
    ini.WriteBool(u"Screens", u"SaveScreen", SaveScreen);
}

// ---- screen capture -------------------------------------------------------------------------

std::int64_t TMainForm::ChangedPositionTicket() {
    // The engine is asked at every question and may move between them; the answers are
    // taken as they come.
    const std::int32_t stored = StoredCount(PositionsCount);
    if (_TotalPositions() == PositionsCount) return 0;
    if (_TotalPositions() > PositionsCount) {
        // An opening: the first engine ticket, in the engine's order, that no slot holds.
        const std::int32_t n = _TotalPositions();
        for (std::int32_t i = 1; i <= n; ++i) {
            bool found = false;
            for (std::int32_t j = 1; j <= stored && !found; ++j)
                found = _PositionTicket(i) == Positions[std::size_t(j)];
            if (!found) return _PositionTicket(i);
        }
    } else if (_TotalPositions() < PositionsCount) {
        // A closing: the first stored ticket that the engine no longer reports.
        for (std::int32_t i = 1; i <= stored; ++i) {
            const std::int32_t m = _TotalPositions();
            bool found = false;
            for (std::int32_t j = 1; j <= m && !found; ++j)
                found = Positions[std::size_t(i)] == _PositionTicket(j);
            if (!found) return Positions[std::size_t(i)];
        }
    }
    return 0;
}

void TMainForm::SaveScreenShot(const String& FileName) {
    CreateCaptureObjects();
    // Paint what the refresh just changed first, so the trader sees the new ticket at once
    // and the picture shows the panel as it now stands, not as it stood a tick ago.
    Update();
    const int w = Screen->Width();
    const int h = Screen->Height();
    // The bitmap keeps the size the screen had at start: a larger screen now gives its
    // top-left part, a smaller one leaves the rest of the earlier picture.
    CurrentBackend().CopyScreen(*Bmp, w, h);
    Png->Assign(*Bmp);
    Png->SaveToFile(FileName);
}

} // namespace vor
