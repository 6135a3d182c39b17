// A guard on a line edit that shows a marker text ("<Undefined>", "<Default>") standing for "no value": the
// text that arrives while the marker is shown replaces the marker whole, however it arrives.
//
// Usage: ReplaceMarkerOnTyping(edit) once after making the edit. The guard is the edit's validator, the one
// place every change of the text passes through (keys, a paste by Ctrl+V, Shift+Insert, the context menu or
// the middle button's X selection, a drop, an input method, undo): a change the user made to a shown marker
// is rewritten to the text that arrived, the text that took the place of the marker's selected part or was
// put at its cursor, and a deletion in a marker leaves the field empty. A text the program sets (setText, a
// combo's list) stands as it is. An edit's own validator, set before or after the guard, is asked after the
// rewrite. A mouse press on a shown marker gives the edit the focus with the whole text selected (and is not
// passed on).
//
// SelectWholeOnClick(edit) (the serial-number fields) also selects the whole text at a left click when the
// edit holds a value the program put there, not changed by the user since (QLineEdit::isModified is false),
// or when the click gives the edit the focus: the next value typed replaces the last one; arrow keys still
// edit it.
//
// The guard is a child of the edit and ends with it. Window thread only.
#pragma once

#include <string_view>

class QLineEdit;

namespace vr::widgets {

// Whether the text is one of the marker texts an edit may show for "no value".
bool IsMarkerText(std::string_view text);

// Installs the guard on the edit; a null edit (a combo that cannot be typed into) is left alone.
void ReplaceMarkerOnTyping(QLineEdit* edit);

// Installs the guard when missing and makes a click select a held value whole; a null edit is left alone.
void SelectWholeOnClick(QLineEdit* edit);

} // namespace vr::widgets
