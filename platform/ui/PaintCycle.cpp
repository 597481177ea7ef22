/*
 * Paints the dirty part of a form's window tree into its back buffer. PaintTree starts at the form
 * with origin 0,0. PaintWindow paints one windowed control into its own surface, clipped to the
 * dirty area, and paints its windowless graphic children over that surface. It then copies the
 * control's area, minus its visible child windows, into the back buffer and recurses into those
 * child windows with their offset origin. A failing paint adds its exception to errors and the
 * frame goes on.
 */
#include "platform/ui/detail/PaintCycle.h"

#include "platform/ui/Forms.h"
#include "platform/ui/detail/UiState.h"

#include <utility>
#include <vector>

namespace vor::detail {

namespace {

TRect Offset(const TRect& r, int dx, int dy) {
    return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// r minus every hole, as disjoint rectangles.
std::vector<TRect> Subtract(const TRect& r, const std::vector<TRect>& holes) {
    std::vector<TRect> parts{r};
    for (const TRect& h : holes) {
        std::vector<TRect> next;
        for (const TRect& p : parts) {
            const TRect x = Intersect(p, h);
            if (x.IsEmpty()) {
                next.push_back(p);
                continue;
            }
            if (p.Top < x.Top) next.push_back({p.Left, p.Top, p.Right, x.Top});
            if (x.Bottom < p.Bottom) next.push_back({p.Left, x.Bottom, p.Right, p.Bottom});
            if (p.Left < x.Left) next.push_back({p.Left, x.Top, x.Left, x.Bottom});
            if (x.Right < p.Right) next.push_back({x.Right, x.Top, p.Right, x.Bottom});
        }
        parts.swap(next);
    }
    return parts;
}

// A control whose painting fails keeps its error for the report after the frame is out.
template <class F> void Guard(PaintCycle::Errors& errors, F&& paint) {
    // CaptureException returns null when paint did not throw, so only real failures are kept.
    if (std::exception_ptr error = TApplication::CaptureException(paint))
        errors.push_back(std::move(error));
}

} // namespace

void PaintCycle::PaintTree(TForm& form, TBitmap& backBuffer, const TRect& dirty, Errors& errors) {
    PaintWindow(form, backBuffer, dirty, {0, 0}, form.ClientRect(), errors);
}

void PaintCycle::PaintWindow(TWinControl& control, TBitmap& backBuffer, const TRect& dirty,
                             TPoint origin, const TRect& visible, Errors& errors) {
    // The control's client rectangle in back-buffer (form) coordinates, using origin as the
    // control's offset within the form.
    const TRect self = Offset(control.ClientRect(), origin.X, origin.Y);
    // The area is clipped to the dirty rectangle, to the ancestors' visible rectangle and to the
    // control itself; if nothing is left, no child is painted either.
    const TRect area = Intersect(Intersect(dirty, visible), self);
    if (area.IsEmpty()) return;
    // The same area in the control's own client coordinates, which its surface and canvas use.
    const TRect local = Offset(area, -origin.X, -origin.Y);

    TBitmap& surface = control.FSurface;
    if (surface.Width() != control.Width() || surface.Height() != control.Height())
        surface.SetSize(control.Width(), control.Height());
    TCanvas& canvas = surface.Canvas();
    canvas.SetOrigin({0, 0});
    // Painting is limited to the dirty part, so pixels outside it keep the surface's previous
    // contents.
    canvas.SetClipRect(local);
    Guard(errors, [&] {
        control.Perform(WM_ERASEBKGND);
        control.PaintWindow(canvas);
    });

    // Controls without a window draw on this surface, above its own painting.
    std::vector<TRect> holes;
    for (TControl* child : control.FControls) {
        if (!child->Visible()) continue;
        if (auto* wc = dynamic_cast<TWinControl*>(child)) {
            // Child windows paint their own pixels later, so their bounds, in form coordinates
            // like area, are left out of this window's copy.
            holes.push_back(Offset(wc->BoundsRect(), origin.X, origin.Y));
            continue;
        }
        auto* gc = dynamic_cast<TGraphicControl*>(child);
        if (!gc) continue;
        const TRect bounds = gc->BoundsRect();
        // bounds and local are both in this control's client coordinates, so r is the dirty part
        // of the graphic control.
        const TRect r = Intersect(bounds, local);
        if (r.IsEmpty()) continue;
        TBitmap& gs = gc->FSurface;
        if (gs.Width() != gc->Width() || gs.Height() != gc->Height())
            gs.SetSize(gc->Width(), gc->Height());
        // Start from the parent's pixels, so that what the control leaves alone shows them.
        CopyPixels(gs, 0, 0, surface, bounds);
        TCanvas& gcanvas = gs.Canvas();
        gcanvas.SetOrigin({0, 0});
        // The graphic control's clip is r moved into its own coordinates.
        gcanvas.SetClipRect(Offset(r, -bounds.Left, -bounds.Top));
        Guard(errors, [&] { gc->Paint(); });
        // Only the clipped part is copied back, at r's position on the parent's surface.
        CopyPixels(surface, r.Left, r.Top, gs, Offset(r, -bounds.Left, -bounds.Top));
    }

    // This window's share of the frame: its area without its child windows.
    for (const TRect& part : Subtract(area, holes))
        CopyPixels(backBuffer, part.Left, part.Top, surface, Offset(part, -origin.X, -origin.Y));

    // The child list is copied, so changes to FControls made while children paint do not affect
    // this loop.
    const auto children = control.FControls;
    for (TControl* child : children) {
        auto* wc = dynamic_cast<TWinControl*>(child);
        if (!wc || !wc->Visible()) continue;
        const TPoint o{origin.X + wc->Left(), origin.Y + wc->Top()};
        // A child window can only show inside this control's visible client area, so that becomes
        // its visible rectangle.
        PaintWindow(*wc, backBuffer, dirty, o, Intersect(visible, self), errors);
    }
}

} // namespace vor::detail
