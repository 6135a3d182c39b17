// A guard on a line edit that shows a marker text ("<Undefined>", "<Default>") standing for "no value": what
// the user types replaces the marker instead of joining it.
//
// Usage: ReplaceMarkerOnTyping(edit) once after making the edit. While the edit's whole text is a marker, a
// mouse press gives the edit the focus with the whole text selected (and is not passed on), and a key press,
// input-method text or drop first selects the whole text, so the typed text replaces it; a marker chosen from
// a list is replaced the same way. The guard is a child of the edit and ends with it. Window thread only.
#pragma once

#include <string_view>

class QLineEdit;

namespace vr::widgets {

// Whether the text is one of the marker texts an edit may show for "no value".
bool IsMarkerText(std::string_view text);

// Installs the guard on the edit; a null edit (a combo that cannot be typed into) is left alone.
void ReplaceMarkerOnTyping(QLineEdit* edit);

} // namespace vr::widgets
