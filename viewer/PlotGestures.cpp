/*
 * Turns the view's keys, wheel and mouse into the gesture signals, filtering events on both the
 * view and its viewport. A press inside the plot area starts a pending drag, which becomes a pan,
 * a volts pan or a range pick once it moves kDragStart pixels, or a cursor drag at once when it
 * lands near a cursor; a release ends it and tells its outcome. The last pointer position and
 * whether it lay in the area are kept so keys 1 and 2 can place a cursor there.
 */
#include "viewer/PlotGestures.h"

#include "viewer/Navigation.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pellomir::view {

namespace {

// One notch of a mouse wheel, in eighths of a degree.
constexpr double kNotch = 120;

} // namespace

PlotGestures::PlotGestures(QAbstractScrollArea* view, std::function<QRectF()> area)
    : QObject(view)
    , View(view)
    , Area(std::move(area))
{
    // Keys reach the view, which the viewport hands its focus to; a test may
    // send them to either.
    View->setFocusPolicy(Qt::StrongFocus);
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);
}

double PlotGestures::PointerX() const
{
    return PointerIn ? Pointer.x() : std::nan("");
}

bool PlotGestures::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return Key(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        // Only the viewport's mouse events are taken, since the plot area that Area gives is in
        // the viewport's pixels.
        return watched == View->viewport() && Mouse(event);
    case QEvent::Leave:
        // Leaving the viewport makes PointerX NaN, so keys 1 and 2 then place no cursor.
        if (watched == View->viewport())
            PointerIn = false;
        return false;
    default:
        return false;
    }
}

bool PlotGestures::Mouse(QEvent* event)
{
    const QRectF area = Area();
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF at = wheel->position();
        // The volts axis is the strip left of the plot area and within its height: with the area's
        // left at 60, top at 10 and bottom at 400, a wheel at (30, 200) zooms the volts, while one
        // at (30, 450) is left to the chart.
        const bool onVoltsAxis = at.x() < area.left() && at.y() >= area.top() && at.y() <= area.bottom();
        if (!area.contains(at) && !onVoltsAxis)
            return false;
        Pointer = at.toPoint();
        PointerIn = area.contains(at);
        const QPoint angle = wheel->angleDelta();
        // A tilt or a sideways touchpad gives only a horizontal angle, used when the vertical one
        // is zero; 240 eighths of a degree make 2 notches.
        const double notches = (angle.y() != 0 ? angle.y() : angle.x()) / kNotch;
        if (notches != 0 && (onVoltsAxis || (wheel->modifiers() & Qt::ControlModifier)))
            emit VoltsZoomAt(at.y(), WheelFactor(notches));
        else if (notches != 0)
            emit ZoomAt(at.x(), WheelFactor(notches));
        // Taken even when the notches come to zero, which emits nothing.
        return true;
    }

    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    Pointer = at;
    PointerIn = area.contains(mouse->position());
    // Drags that run past the area stop at its edge: with the area from 60 to 700, a release at
    // 750 gives 700.
    const double x = std::clamp(mouse->position().x(), area.left(), area.right());

    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        // A second press during a drag is swallowed; a press outside the area is left to the
        // chart.
        if (!PointerIn || Dragging != Drag::None)
            return Dragging != Drag::None;
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            return false;
        View->setFocus(Qt::MouseFocusReason);
        From = at;
        RangeAsked = mouse->button() == Qt::RightButton || (mouse->modifiers() & Qt::ShiftModifier);
        VoltsAsked = !RangeAsked && (mouse->modifiers() & Qt::ControlModifier);
        DraggedCursor = -1;
        if (!RangeAsked && !VoltsAsked) {
            // A NaN cursor is never in reach; where both are, cursor 1 wins.
            for (int cursor = 0; cursor < 2; ++cursor) {
                if (std::abs(CursorPixels[cursor] - at.x()) <= kCursorReach)
                    DraggedCursor = cursor;
            }
        }
        Dragging = DraggedCursor >= 0 ? Drag::Cursor : Drag::Pending;
        return true;
    }

    if (event->type() == QEvent::MouseMove) {
        if (Dragging == Drag::None)
            return false; // the pointer's readout
        // A cursor drag is chosen at the press, so it follows even moves shorter than kDragStart;
        // from (100, 50) to (102, 52) is 4 and starts the other drags.
        if (Dragging == Drag::Pending && (at - From).manhattanLength() >= kDragStart) {
            Dragging = RangeAsked ? Drag::Range : VoltsAsked ? Drag::Volts : Drag::Pan;
            if (Dragging == Drag::Pan)
                emit PanStarted();
            else if (Dragging == Drag::Volts)
                emit VoltsPanStarted();
        }
        switch (Dragging) {
        case Drag::Pan:
            // Measured from the press, not from the last move, so each move replaces the pan
            // rather than adding to it.
            emit PanDragged(at.x() - From.x());
            break;
        case Drag::Range: {
            if (!Band)
                Band = new QRubberBand(QRubberBand::Rectangle, View->viewport());
            // The band spans the area's height between the press and the clamped pointer.
            const int left = static_cast<int>(std::min<double>(From.x(), x));
            const int right = static_cast<int>(std::max<double>(From.x(), x));
            Band->setGeometry(
                QRect(QPoint(left, static_cast<int>(area.top())), QPoint(right, static_cast<int>(area.bottom()))));
            Band->show();
            break;
        }
        case Drag::Cursor:
            emit CursorMoved(DraggedCursor, x);
            break;
        case Drag::Volts:
            emit VoltsPanDragged(at.y() - From.y());
            break;
        default:
            break;
        }
        return true;
    }

    // A release ends what the press began.
    if (Dragging == Drag::None)
        return false;
    // Any button's release ends the drag.
    const Drag ended = Dragging;
    Dragging = Drag::None;
    if (Band)
        Band->hide();
    if (ended == Drag::Range)
        emit RangePicked(From.x(), x);
    else if (ended == Drag::Cursor)
        emit CursorMoved(DraggedCursor, x);
    else if (ended == Drag::Pending && !RangeAsked)
        emit Clicked(From.x());
    return true;
}

bool PlotGestures::Key(QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
        emit ZoomAt(std::nan(""), kZoomStep);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Down:
        // 1 / 0.8 is 1.25, undoing one step in.
        emit ZoomAt(std::nan(""), 1 / kZoomStep);
        return true;
    case Qt::Key_Left:
        emit PanBy(-kPanStep);
        return true;
    case Qt::Key_Right:
        emit PanBy(kPanStep);
        return true;
    case Qt::Key_PageUp:
        emit PanBy(-1);
        return true;
    case Qt::Key_PageDown:
        emit PanBy(1);
        return true;
    case Qt::Key_Home:
        emit ToStart();
        return true;
    case Qt::Key_End:
    case Qt::Key_F:
        emit Follow();
        return true;
    case Qt::Key_1:
    case Qt::Key_2:
        // PointerX is NaN with the pointer away from the area.
        emit PlaceCursor(key->key() == Qt::Key_1 ? 0 : 1, PointerX());
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        emit ClearCursors();
        return true;
    default:
        return false;
    }
}

} // namespace pellomir::view
