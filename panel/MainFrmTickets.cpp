// The main form's ticket lists: following the engine's positions and pending orders, showing
// and browsing the selected ticket, switching between the two lists, and the screen capture
// that a change of the positions list leaves.
#include "panel/MainFrm.h"

#include "engine/LibraryFuncs.h"
#include "platform/ui/SystemApi.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

namespace vor {

// ---- one list -------------------------------------------------------------------------------

const TMainForm::TTicketCalls TMainForm::PositionCalls{_TotalPositions, _MaxPositions,
                                                       _PositionTicket, _SetSelectedPosition};
const TMainForm::TTicketCalls TMainForm::OrderCalls{_TotalOrders, _MaxOrders, _OrderTicket,
                                                    _SetSelectedOrder};

// The engine may report more than a list keeps, or a negative count: no slot outside
// 1..Capacity is ever touched.
std::int32_t TMainForm::StoredCount(std::int32_t count) {
    return std::clamp<std::int32_t>(count, 0, Capacity);
}

std::int32_t TMainForm::FindIn(const TTicketList& list, std::int32_t count, std::int64_t Ticket) {
    const std::int32_t stored = StoredCount(count);
    for (std::int32_t i = 1; i <= stored; ++i)
        if (list[std::size_t(i)] == Ticket) return i;
    return -1;
}

std::int32_t TMainForm::FindPosition(std::int64_t Ticket) const {
    return FindIn(Positions, PositionsCount, Ticket);
}

std::int32_t TMainForm::FindOrder(std::int64_t Ticket) const {
    return FindIn(Orders, OrdersCount, Ticket);
}

std::int64_t TMainForm::TTicketBook::Selected() const {
    return Index >= 1 ? Tickets[std::size_t(Index)] : 0;
}

void TMainForm::TTicketBook::Reread() {
    Count = Engine.Total();
    const std::int32_t stored = StoredCount(Count);
    for (std::int32_t i = 1; i <= stored; ++i)
        Tickets[std::size_t(i)] = Engine.TicketAt(i);
    Index = stored;
}

TMainForm::TTicketBook TMainForm::PositionBook() {
    return {PositionCalls, Positions, PositionsCount, PositionIndex, !OrderCheckBox->Checked()};
}

TMainForm::TTicketBook TMainForm::OrderBook() {
    return {OrderCalls, Orders, OrdersCount, OrderIndex, OrderCheckBox->Checked()};
}

// ---- following the engine -------------------------------------------------------------------

// The list that the ticket display, Previous, Next, Modify and Close work on.
TMainForm::TTicketBook TMainForm::ShownBook() {
    return OrderCheckBox->Checked() ? OrderBook() : PositionBook();
}

// Tells the engine the selected ticket, or 0, and shows it when the list is the mode's.
void TMainForm::ShowSelected(const TTicketBook& book) {
    if (book.Index > 0) {
        const std::int64_t ticket = book.Tickets[std::size_t(book.Index)];
        if (book.Shown) TicketEdit->SetText(IntToStr(ticket));
        book.Engine.Select(ticket);
    } else {
        if (book.Shown) TicketEdit->SetText(u"");
        book.Engine.Select(0);
    }
}

void TMainForm::Refresh(TTicketBook book) {
    book.Reread();
    ShowSelected(book);
}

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
    Refresh(PositionBook());
    if (SaveScreen && changed) SaveScreenShot(name);
}

void TMainForm::UpdateOrders() {
    Refresh(OrderBook());
}

// ---- browsing and the mode switch -----------------------------------------------------------

void TMainForm::PreviousButtonClick(TObject*) {
    TTicketBook book = ShownBook();
    if (book.Index > 1) {
        --book.Index;
        ShowSelected(book);
    }
}

void TMainForm::NextButtonClick(TObject*) {
    TTicketBook book = ShownBook();
    if (book.Index != 0 && book.Index < StoredCount(book.Count)) {
        ++book.Index;
        ShowSelected(book);
    }
}

void TMainForm::OrderCheckBoxClick(TObject*) {
    const bool pending = OrderCheckBox->Checked();
    OrderPriceEdit->SetEnabled(pending);
    PriceLabel->SetEnabled(pending);
    CloseButton->SetCaption(pending ? u"Delete" : u"Close");
    // Only the list of the mode entered is re-read; its earlier choice is kept while the
    // ticket is still there, after the re-read has told the engine the last one.
    TTicketBook book = ShownBook();
    const std::int64_t ticket = book.Selected();
    if (pending)
        UpdateOrders();
    else
        UpdatePositions();
    if (ticket > 0) {
        const std::int32_t slot = pending ? FindOrder(ticket) : FindPosition(ticket);
        if (slot > 0) {
            book.Index = slot;
            ShowSelected(book);
        }
    }
}

// ---- screen capture -------------------------------------------------------------------------

std::int64_t TMainForm::ChangedPositionTicket() {
    // The engine is asked at every question and may move between them; the answers are
    // taken as they come.
    const std::int32_t stored = StoredCount(PositionsCount);
    const std::int32_t count = PositionsCount;
    if (_TotalPositions() == count) return 0;
    if (_TotalPositions() > count) {
        // An opening: the first engine ticket, in the engine's order, that no slot holds.
        const std::int32_t n = _TotalPositions();
        for (std::int32_t i = 1; i <= n; ++i) {
            bool found = false;
            for (std::int32_t j = 1; j <= stored && !found; ++j)
                found = _PositionTicket(i) == Positions[std::size_t(j)];
            if (!found) return _PositionTicket(i);
        }
    } else if (_TotalPositions() < count) {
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

// The picture is asked for now, under the name of this change. Where the desktop copies at
// once it is written before this returns; where the compositor sends it later, the panel goes
// on following the engine and writes it when it arrives.
void TMainForm::SaveScreenShot(const String& FileName) {
    // Paint what the refresh just changed first, so the trader sees the new ticket at once
    // and the picture shows the panel as it now stands, not as it stood a tick ago.
    Update();
    ScreenShots->Request(
        [this, FileName](BackendScreenShot& picture) { WriteScreenShot(picture, FileName); });
}

void TMainForm::WriteScreenShot(BackendScreenShot& Picture, const String& FileName) {
    const std::string folder = ToUtf8(ScrDir);
    std::error_code ec;
    // One level only, and the result is not looked at: a failure shows at the save.
    if (!std::filesystem::is_directory(folder, ec)) ::mkdir(folder.c_str(), 0777);
    CreateCaptureObjects();
    // The bitmap keeps the size the screen had at start: a larger screen now gives its
    // top-left part, a smaller one leaves the rest of the earlier picture. A compositor's
    // picture gives it the desktop's size.
    Picture.CopyTo(*Bmp, Screen->Width(), Screen->Height());
    Png->Assign(*Bmp);
    Png->SaveToFile(FileName);
}

} // namespace vor
