// Ending the boxes a closing window leaves up: a close (the window's own, or a termination signal's) while a
// modal box waits for its answer ends the box as its cancel answer ends it (OK for a box with only OK), so
// the run it interrupted goes on to its end and stores its rows instead of waiting for a hand that has asked
// to leave.
//
// Usage: from the main window's closeEvent, after the close was requested: vr::widgets::EndOpenBoxes(this).
// Each box ended is traced with its title. Window thread only.
#pragma once

class QWidget;

namespace vr::widgets {

// Rejects the active modal dialog, then the one below it, and so on down to the closing window (a main window
// that is itself a modal dialog stays); a box that stays up when rejected is left after its one rejection.
// Returns at once: each box's loop ends as the event loop next runs.
void EndOpenBoxes(const QWidget* closing);

} // namespace vr::widgets
