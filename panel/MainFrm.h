#pragma once
// TMainForm: the panel's one window. It follows the engine's positions and pending orders,
// turns clicks into engine commands, keeps the number fields rounded and bounded, remembers
// its place and fields in Vorandel.ini and can leave a screen capture for every position that
// opens or closes.
#include "controls/DOVButton.h"
#include "controls/DOVCheckBox.h"
#include "controls/DOVEdit.h"
#include "controls/DOVPanel.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PngImage.h"
#include "platform/sys/Strings.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ScreenShots.h"
#include "platform/ui/StdCtrls.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vor {

class TMainForm : public TForm {
  public:
    explicit TMainForm(TComponent* AOwner);
    ~TMainForm() override;

    // Parts of the form description, each kept in its field as the description makes it; the
    // form owns them.
    TSPCPanel* Panel = nullptr;
    TSPCButton* ExitButton = nullptr;
    TSPCEdit* LotEdit = nullptr;
    TSPCEdit* BreakevenEdit = nullptr;
    TSPCCheckBox* OrderCheckBox = nullptr;
    TSPCEdit* OrderPriceEdit = nullptr;
    TSPCButton* MinimizeButton = nullptr;
    TSPCEdit* TicketEdit = nullptr;
    TSPCButton* PreviousButton = nullptr;
    TSPCButton* NextButton = nullptr;
    TSPCButton* BuyButton = nullptr;
    TSPCEdit* StopEdit = nullptr;
    TSPCEdit* ProfitEdit = nullptr;
    TSPCButton* ModifyButton = nullptr;
    TSPCButton* CloseButton = nullptr;
    TSPCCheckBox* PauseCheckBox = nullptr;
    TSPCButton* SellButton = nullptr;
    TLabel* LotLabel = nullptr;
    TLabel* BreakevenLabel = nullptr;
    TLabel* PriceLabel = nullptr;
    TLabel* StopLabel = nullptr;
    TLabel* ProfitLabel = nullptr;
    TSPCCheckBox* ScreenCheckBox = nullptr;
    TTimer* UpdateTimer = nullptr;

    // Handlers, named in the form description beside their controls.
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void PanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void PanelPaint(TObject* Sender, TCanvas* Canvas);
    void MinimizeButtonClick(TObject* Sender);
    void ExitButtonClick(TObject* Sender);
    void UpdateTimerTimer(TObject* Sender);
    void PreviousButtonClick(TObject* Sender);
    void NextButtonClick(TObject* Sender);
    void OrderCheckBoxClick(TObject* Sender);
    void BuyButtonClick(TObject* Sender);
    void SellButtonClick(TObject* Sender);
    void ModifyButtonClick(TObject* Sender);
    void CloseButtonClick(TObject* Sender);
    void PauseCheckBoxClick(TObject* Sender);
    void ScreenCheckBoxClick(TObject* Sender);
    void EndEdit(TObject* Sender);
    void EditKeyPress(TObject* Sender, Char& Key);

    void SaveSettings();
    void LoadSettings();
    void SaveScreenShot(const String& FileName);

    // The folder that holds the executable, with its trailing slash: Vorandel.ini and Screens/
    // live there. Worked out from /proc/self/exe each time it is asked for.
    static std::string ExecutableFolder();
    // Test hook: tests run side by side, each with its own folder standing for the
    // executable's. An empty text goes back to /proc/self/exe.
    static void SetExecutableFolderForTesting(std::string folder);

    // Each ticket list keeps at most this many tickets, slots 1..Capacity.
    static constexpr int Capacity = 100;

  protected:
    void WMActivate(TMessage& Message) override;

  private:
    friend struct TMainFormProbe; // tests read the lists and counts

    // The ticket lists use slots 1..Capacity; slot 0 is never used.
    using TTicketList = std::array<std::int64_t, Capacity + 1>;
    // The engine calls that read one of its two lists and select in it.
    struct TTicketCalls {
        std::int32_t (*Total)();                // the engine's count
        std::int32_t (*Max)();                  // the most the panel may open
        std::int64_t (*TicketAt)(std::int32_t); // index 1..count
        void (*Select)(std::int64_t);           // the selected ticket, 0 for none
    };
    static const TTicketCalls PositionCalls;
    static const TTicketCalls OrderCalls;
    // One of the two lists seen through its fields and its engine calls: positions and pending
    // orders are followed, browsed and switched to by the same steps.
    struct TTicketBook {
        const TTicketCalls& Engine;
        TTicketList& Tickets;
        std::int32_t& Count;
        std::int32_t& Index;
        bool Shown; // the list of the current mode, whose selection the ticket field shows

        std::int64_t Selected() const;
        // Reads the count, then the tickets, and selects the last slot.
        void Reread();
    };
    TTicketBook PositionBook();
    TTicketBook OrderBook();
    TTicketBook ShownBook();
    // Slots 1..StoredCount(count) hold tickets, whatever count the engine reported.
    static std::int32_t StoredCount(std::int32_t count);
    static std::int32_t FindIn(const TTicketList& list, std::int32_t count, std::int64_t Ticket);

    void CreateControls();
    void ShowSelected(const TTicketBook& book);
    void Refresh(TTicketBook book);
    void UpdatePositions();
    void UpdateOrders();
    std::int32_t FindPosition(std::int64_t Ticket) const;
    std::int32_t FindOrder(std::int64_t Ticket) const;
    std::int64_t ChangedPositionTicket();
    double ParseValue(const String& Text, std::int32_t Decimals, double Default) const;
    String FixedText(double Value, std::int32_t Decimals) const;
    void SendOpen(bool buy); // Buy and Sell differ only in their action flag
    void CreateCaptureObjects();
    void WriteScreenShot(BackendScreenShot& Picture, const String& FileName);

    TFormatSettings TFS;
    Char DecSeparator = 0;
    std::int32_t Digits = 0;
    std::int32_t Breakeven = 0;
    TTicketList Positions{};
    std::int32_t PositionsCount = 0; // the engine's count as read, which may exceed Capacity
    std::int32_t PositionIndex = 0;  // the selected slot, 0 for none
    TTicketList Orders{};
    std::int32_t OrdersCount = 0;
    std::int32_t OrderIndex = 0;
    bool SaveScreen = false;
    String ScrDir;
    std::unique_ptr<TBitmap> Bmp;
    std::unique_ptr<TPngImage> Png;
    TScreenShots* ScreenShots = nullptr; // the captures asked for and not yet written
};

} // namespace vor
