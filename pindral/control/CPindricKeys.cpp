// Keyboard navigation: pans and jumps of the main view, zoom steps and presets, display
// toggles, seam jumps, nudging and deleting the selected region. Keys arrive as Windows
// virtual-key codes (the codes the host sees in KeyDown), translated from Qt keys in one table.
#include "pindral/control/CPindric.h"

#include <algorithm>
#include <cstdint>

#include <QDebug>
#include <QKeyEvent>
#include <QProgressBar>
#include <QSlider>

#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "viewport/annotations/Annotations.h"
#include "viewport/annotations/Regions.h"
#include "viewport/control/CViewportCtrl.h"

namespace pindral {

using ::annotations::CAnnotation;
using ::annotations::CAnnotations;
using ::annotations::CRegion;
using ::annotations::CRegions;

namespace {

// Virtual-key codes the handlers act on.
enum VirtualKey : int16_t {
    vkBack = 8,
    vkControl = 17,
    vkSpace = 32,
    vkPrior = 33,
    vkNext = 34,
    vkEnd = 35,
    vkHome = 36,
    vkLeft = 37,
    vkUp = 38,
    vkRight = 39,
    vkDown = 40,
    vkDelete = 46,
    vk0 = 48,
    vk1 = 49,
    vk2 = 50,
    vk3 = 51,
    vk4 = 52,
    vk5 = 53,
    vk6 = 54,
    vkF = 70,
    vkH = 72,
    vkI = 73,
    vkJ = 74,
    vkM = 77,
    vkS = 83,
    vkZ = 90,
    vkAdd = 107,
    vkSubtract = 109,
    vkOemPlus = 187,
    vkOemMinus = 189,
    vkOem4 = 219, // [ {
    vkOem6 = 221, // ] }
};

constexpr int16_t kShiftBit = 1;
constexpr int16_t kCtrlBit = 2;
constexpr int16_t kAltBit = 4;

// Qt keys and their virtual-key codes. Letters (Key_A..Key_Z) and digits (Key_0..Key_9) share
// their codes with the virtual keys and are handled by range. Punctuation follows the US layout
// by the character Qt reports, shifted or not, so that Ctrl with "=" or "+" is the plus key
// whatever the layout.
struct KeyCodePair {
    int qtKey;
    int16_t code;
};

constexpr KeyCodePair kKeyTable[] = {
    {Qt::Key_Backspace, vkBack},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, vkControl},
    {Qt::Key_Alt, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, vkSpace},
    {Qt::Key_PageUp, vkPrior},
    {Qt::Key_PageDown, vkNext},
    {Qt::Key_End, vkEnd},
    {Qt::Key_Home, vkHome},
    {Qt::Key_Left, vkLeft},
    {Qt::Key_Up, vkUp},
    {Qt::Key_Right, vkRight},
    {Qt::Key_Down, vkDown},
    {Qt::Key_Print, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, vkDelete},
    {Qt::Key_Help, 47},
    // Shifted digits of the US layout.
    {Qt::Key_ParenRight, vk0},
    {Qt::Key_Exclam, vk1},
    {Qt::Key_At, vk2},
    {Qt::Key_NumberSign, vk3},
    {Qt::Key_Dollar, vk4},
    {Qt::Key_Percent, vk5},
    {Qt::Key_AsciiCircum, vk6},
    {Qt::Key_Ampersand, 55},
    {Qt::Key_Asterisk, 56},
    {Qt::Key_ParenLeft, 57},
    {Qt::Key_Meta, 91},
    {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    // Punctuation keys of the US layout.
    {Qt::Key_Semicolon, 186},
    {Qt::Key_Colon, 186},
    {Qt::Key_Equal, vkOemPlus},
    {Qt::Key_Plus, vkOemPlus},
    {Qt::Key_Comma, 188},
    {Qt::Key_Less, 188},
    {Qt::Key_Minus, vkOemMinus},
    {Qt::Key_Underscore, vkOemMinus},
    {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191},
    {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},
    {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, vkOem4},
    {Qt::Key_BraceLeft, vkOem4},
    {Qt::Key_Backslash, 220},
    {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, vkOem6},
    {Qt::Key_BraceRight, vkOem6},
    {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
};

// Keys of the numeric keypad with codes of their own; the rest of the keypad (arrows, Home,
// Delete... without Num Lock, Enter) has the codes of the main keys.
constexpr KeyCodePair kKeypadTable[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, vkAdd},   {Qt::Key_Minus, vkSubtract},
    {Qt::Key_Period, 110},   {Qt::Key_Comma, 110},    {Qt::Key_Slash, 111},
};

// A 64-bit result that a 32-bit integer of the original arithmetic must hold.
bool fits32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// The confirmation asked before a region is deleted (wording kept as the host's users know it).
const char* const kDeleteRegionQuestion = "Are you sure you want delete the selected annnotation region?";

} // namespace

int16_t CPindric::VirtualKeyCode(int qtKey, bool keypad)
{
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return static_cast<int16_t>(96 + (qtKey - Qt::Key_0));
        for (const KeyCodePair& k : kKeypadTable)
            if (k.qtKey == qtKey)
                return k.code;
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return static_cast<int16_t>(qtKey); // the same codes as the virtual keys
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<int16_t>(112 + (qtKey - Qt::Key_F1));
    for (const KeyCodePair& k : kKeyTable)
        if (k.qtKey == qtKey)
            return k.code;
    return 0;
}

int16_t CPindric::ShiftMask(Qt::KeyboardModifiers modifiers)
{
    int16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= kShiftBit;
    if (modifiers & Qt::ControlModifier)
        mask |= kCtrlBit;
    if (modifiers & Qt::AltModifier)
        mask |= kAltBit;
    return mask;
}

void CPindric::keyPressEvent(QKeyEvent* e)
{
    int16_t code = VirtualKeyCode(e->key(), e->modifiers().testFlag(Qt::KeypadModifier));
    if (code == 0) {
        QWidget::keyPressEvent(e);
        return;
    }
    int16_t shift = ShiftMask(e->modifiers());
    // Nothing may leave a Qt event handler: a failure ends the key's handling.
    if (const com::HResult hr = UserControl_KeyDown(code, shift); com::FAILED(hr))
        qWarning("Pindric: key %d failed with 0x%08x", int(code), unsigned(hr));
    e->accept();
}

void CPindric::keyReleaseEvent(QKeyEvent* e)
{
    int16_t code = VirtualKeyCode(e->key(), e->modifiers().testFlag(Qt::KeypadModifier));
    if (code == 0) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    // A held key repeats its press only; it is released once.
    if (e->isAutoRepeat())
        return;
    int16_t shift = ShiftMask(e->modifiers());
    if (const com::HResult hr = UserControl_KeyUp(code, shift); com::FAILED(hr))
        qWarning("Pindric: key release %d failed with 0x%08x", int(code), unsigned(hr));
}

com::HResult CPindric::UserControl_KeyDown(int16_t& KeyCode, int16_t& Shift)
{
    // The view area keeps the focus for the next key, whatever happened to this one.
    struct FocusBack {
        CPindric& c;
        ~FocusBack()
        {
            static_cast<QWidget*>(c.vpViewer_)->setFocus();
            if (QWidget* area = c.picViewArea.widget())
                area->setFocus();
        }
    } focusBack{*this};

    // Keys typed into the main viewport are its own.
    if (QWidget* active = focusWidget(); active && (active == vpViewer_ || vpViewer_->isAncestorOf(active)))
        return com::S_OK;

    const bool shiftDown = (Shift & kShiftBit) != 0;
    const bool ctrlDown = (Shift & kCtrlBit) != 0;

    if (KeyCode == vkControl && navigationMode == nmPan)
        ShowSizeAllPointer(); // a drag now moves the selected region

    // A move of the view's top-left corner; the arithmetic is that of 32-bit integers.
    auto moveView = [this](int64_t x, int64_t y, bool history) -> com::HResult {
        if (!fits32(x) || !fits32(y))
            return vb::kOverflow;
        int32_t X = static_cast<int32_t>(x);
        int32_t Y = static_cast<int32_t>(y);
        bool centred = false;
        return SetViewEx(X, Y, centred, history);
    };
    // One screen pixel of the main view, in image pixels.
    auto nudge = [this](double dx, double dy) -> com::HResult {
        const double z = vpViewer().Zoom();
        if (z == 0.0)
            return vb::kDivisionByZero; // no view to measure a screen pixel in
        double xOffset = dx / z;
        double yOffset = dy / z;
        return MoveSelectedRegion(xOffset, yOffset);
    };
    const int64_t stepX = int64_t(ScrollSpeed()) * ViewWidth();
    const int64_t stepY = int64_t(ScrollSpeed()) * ViewHeight();

    com::HResult hr = com::S_OK;
    switch (KeyCode) {
    case vkSpace:
        if (Tracking())
            hr = PlayNext();
        break;
    case vkLeft:
    case vkRight:
    case vkUp:
    case vkDown: {
        const int sign = (KeyCode == vkLeft || KeyCode == vkUp) ? -1 : 1;
        const bool horizontal = KeyCode == vkLeft || KeyCode == vkRight;
        if (ctrlDown) {
            hr = horizontal ? nudge(sign, 0) : nudge(0, sign);
            break;
        }
        if (navigationMode != nmPan)
            break;
        const int64_t step = horizontal ? (shiftDown ? ViewWidth() : stepX) : (shiftDown ? ViewHeight() : stepY);
        if (!shiftDown && !fits32(step))
            return vb::kOverflow;
        const int64_t delta = sign * (shiftDown ? step : step / 150);
        hr = horizontal ? moveView(int64_t(viewX()) + delta, viewY(), false)
                        : moveView(viewX(), int64_t(viewY()) + delta, false);
        break;
    }
    case vkPrior:
        hr = shiftDown ? moveView(int64_t(viewX()) + ViewWidth(), viewY(), false)
                       : moveView(viewX(), int64_t(viewY()) - ViewHeight(), false);
        break;
    case vkNext:
        hr = shiftDown ? moveView(int64_t(viewX()) - ViewWidth(), viewY(), false)
                       : moveView(viewX(), int64_t(viewY()) + ViewHeight(), false);
        break;
    case vkHome:
        if (ctrlDown)
            hr = moveView(viewX(), 0, true);
        break;
    case vkEnd:
        if (ctrlDown)
            hr = moveView(viewX(), ImageHeight(), true);
        break;
    case vkAdd:
    case vkOemPlus:
        if (ctrlDown && sldrZoom)
            sldrZoom->setValue(std::min(sldrZoom->value() + sldrZoom->pageStep(), sldrZoom->maximum()));
        break;
    case vkSubtract:
    case vkOemMinus:
        if (ctrlDown && sldrZoom)
            sldrZoom->setValue(std::max(sldrZoom->value() - sldrZoom->pageStep(), sldrZoom->minimum()));
        break;
    case vk0:
        if (ctrlDown) {
            if (sldrZoom)
                sldrZoom->setValue(sldrZoom->minimum());
            hr = AddViewToHistory(vtJump);
        }
        break;
    case vk1:
    case vk2:
    case vk3:
    case vk4:
    case vk5:
    case vk6:
        // Ctrl+1 is the largest preset (100 %), Ctrl+6 the smallest (5 %).
        if (ctrlDown)
            cmdZoom_Click(5 - (KeyCode - vk1));
        break;
    case vkZ:
        // Only the tool changes: the other effects of NavigationMode are not wanted here.
        if (ctrlDown)
            navigationMode = navigationMode == nmPan ? nmZoom : nmPan;
        break;
    case vkOem4:
    case vkOem6:
        if (ctrlDown)
            hr = JumpToSeam(KeyCode == vkOem6);
        break;
    case vkH:
        if (ctrlDown)
            setSeamHighlight(!SeamHighlight());
        break;
    case vkM:
        if (ctrlDown && shiftDown) {
            hr = setMapping(!Mapping());
        } else if (ctrlDown) {
            hr = setTrackMapping(!TrackMapping());
            if (com::SUCCEEDED(hr))
                emit TrackStatusChanged();
        }
        break;
    case vkF:
        if (ctrlDown)
            setPrefetch(!Prefetch());
        break;
    case vkI:
        if (ctrlDown)
            setInterpolate(!Interpolate());
        break;
    case vkJ:
        if (ctrlDown) {
            bool on = !ProgressiveRendering();
            setProgressiveRendering(on);
            if (pbarView)
                pbarView->setVisible(ProgressiveRendering());
        }
        break;
    case vkS:
        if (ctrlDown)
            setPixelSmooth(!PixelSmooth());
        break;
    case vkDelete:
    case vkBack:
        hr = DeleteSelectedRegion();
        break;
    default:
        break;
    }
    if (com::FAILED(hr))
        return hr;

    emit KeyDown(KeyCode, Shift);
    return com::S_OK;
}

com::HResult CPindric::UserControl_KeyUp(int16_t& KeyCode, int16_t& Shift)
{
    (void)Shift; // released keys are judged by their code alone
    if (KeyCode == vkControl && navigationMode == nmPan)
        ShowPointer(QStringLiteral("Pan"));

    com::HResult hr = com::S_OK;
    switch (KeyCode) {
    case vkLeft:
    case vkRight:
    case vkUp:
    case vkDown:
    case vkPrior:
    case vkNext:
        hr = AddViewToHistory(vtPan);
        break;
    case vkAdd:
    case vkOemPlus:
    case vkSubtract:
    case vkOemMinus:
        hr = AddViewToHistory(vtZoom);
        break;
    default:
        break;
    }
    if (com::FAILED(hr))
        return hr;

    ReportRegionMoves();
    return com::S_OK;
}

std::optional<CPindric::SeamJump> CPindric::FindSeamJump(double cx, double cy, const std::vector<SeamPosition>& seams,
                                                         bool forward)
{
    const int n = static_cast<int>(seams.size());
    for (int k = 0; k < n; ++k) {
        const int i = forward ? k : n - 1 - k;
        const SeamPosition& s = seams[static_cast<size_t>(i)];
        // Strict comparisons: a seam exactly at the centre is passed over.
        const bool pastX = forward ? cx < s.x : cx > s.x;
        const bool pastY = forward ? cy < s.y : cy > s.y;
        if (pastX && s.x > 0)
            return SeamJump{i, true};
        if (pastY && s.y > 0)
            return SeamJump{i, false};
    }
    return std::nullopt;
}

com::HResult CPindric::JumpToSeam(bool forward)
{
    const CViewportCtrl& vp = vpViewer();
    const int16_t count = vp.Seams();
    std::vector<SeamPosition> seams;
    seams.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int16_t i = 0; i < count; ++i)
        seams.push_back({vp.SeamX(i), vp.SeamY(i)});

    const double cx = vp.ViewX() + vp.ViewWidth() / 2.0;
    const double cy = vp.ViewY() + vp.ViewHeight() / 2.0;
    const std::optional<SeamJump> jump = FindSeamJump(cx, cy, seams, forward);
    if (!jump)
        return com::S_OK;

    const SeamPosition& s = seams[static_cast<size_t>(jump->index)];
    int32_t X = vp.ViewX();
    int32_t Y = vp.ViewY();
    if (jump->horizontal)
        X = RoundEven(s.x - vp.ViewWidth() / 2.0);
    else
        Y = RoundEven(s.y - vp.ViewHeight() / 2.0);
    bool centred = false;
    bool history = true;
    return SetViewEx(X, Y, centred, history);
}

com::HResult CPindric::DeleteSelectedRegion()
{
    const com::Ptr<CAnnotations> collection = vpViewer().Annotations();
    if (!collection)
        return com::S_OK;
    const com::Ptr<CAnnotation> layer = collection->SelectedAnnotation();
    if (!layer)
        return com::S_OK;
    const com::Ptr<CRegions> regions = layer->Regions();
    if (!regions)
        return com::S_OK;
    const com::Ptr<CRegion> selected = regions->SelectedRegion();
    if (!selected)
        return com::S_OK;

    const int32_t count = regions->Count();
    for (int32_t i = 1; i <= count; ++i) {
        const com::Result<com::Ptr<CRegion>> item = regions->Item(i);
        if (item.failed())
            return item.hr;
        if (item.value != selected)
            continue;

        // The regions analysis made from this one: layers whose input is this layer (an input
        // id of 0 means none, so a layer without an input is never taken for a derived one),
        // each searched from its last region down. Collected before anything is removed, so
        // that an index the event cannot carry stops the deletion before it starts.
        struct Derived {
            com::Ptr<CRegions> regions;
            int32_t index;
            com::Ptr<CRegion> region;
        };
        std::vector<Derived> derived;
        const int32_t id = selected->RegionId();
        const int32_t layerId = layer->AnnotationId();
        if (id != 0 && layerId != 0) {
            const int32_t layers = collection->Count();
            for (int32_t l = 1; l <= layers; ++l) {
                const com::Result<com::Ptr<CAnnotation>> other = collection->Item(l);
                if (other.failed())
                    return other.hr;
                if (!other.value || other.value == layer || other.value->InputAnnotationId() != layerId)
                    continue;
                const com::Ptr<CRegions> otherRegions = other.value->Regions();
                if (!otherRegions)
                    continue;
                for (int32_t j = otherRegions->Count(); j >= 1; --j) {
                    const com::Result<com::Ptr<CRegion>> r = otherRegions->Item(j);
                    if (r.failed())
                        return r.hr;
                    if (r.value && r.value->InputRegionId() == id)
                        derived.push_back({otherRegions, j, r.value});
                }
            }
        }
        // RegionDeleted2 carries a 16-bit index.
        if (i > INT16_MAX)
            return vb::kOverflow;
        for (const Derived& d : derived)
            if (d.index > INT16_MAX)
                return vb::kOverflow;

        if (dialogs().message(QString::fromLatin1(kDeleteRegionQuestion), ui::MsgButtons::YesNoCancel,
                              ui::MsgIcon::Exclamation) != ui::MsgResult::Yes)
            return com::S_OK;

        if (const com::HResult hr = regions->Remove(i); com::FAILED(hr))
            return hr;
        {
            int16_t oldIndex = static_cast<int16_t>(i);
            com::DispatchPtr reg(selected);
            emit RegionDeleted2(oldIndex, reg);
        }
        for (const Derived& d : derived) {
            // A handler of the events may have changed the layer meanwhile.
            const com::Result<com::Ptr<CRegion>> still = d.regions->Item(d.index);
            if (still.failed() || still.value != d.region)
                continue;
            if (const com::HResult hr = d.regions->Remove(d.index); com::FAILED(hr))
                return hr;
            int16_t oldIndex = static_cast<int16_t>(d.index);
            com::DispatchPtr reg(d.region);
            emit RegionDeleted2(oldIndex, reg);
        }

        const int32_t k = std::min(i, regions->Count());
        if (k >= 1) {
            const com::Result<com::Ptr<CRegion>> next = regions->Item(k);
            if (next.failed())
                return next.hr;
            if (next.value) {
                if (const com::HResult hr = next.value->Select(); com::FAILED(hr))
                    return hr;
                com::DispatchPtr reg(next.value);
                emit NewRegionSelected(reg);
            }
        }
        return com::S_OK;
    }
    return com::S_OK;
}

} // namespace pindral
