// What a window asks its editor rows before it saves what they stored as they were typed.
//
// Usage:
//     QStringList refusals = vr::widgets::SettleRows(window);   // empty: every row shows its value
//     if (!refusals.isEmpty()) { ...refuse the save, saying refusals.join("\n")... }
// SettleRows checks each row's typed text that still waits for its check (storing it when it checks, as its
// delay would have) and returns why each row's text is not its value, one line a row in the rows' order
// ("Timeout: '4a00' is no whole number from -2147483648 to 2147483647."). The rows of an editor control the
// window hosts are asked too: a row is found by its method Settle() (AttrValueCombo), not by its class,
// since each module has its own copy of the row class.
// Threads: the window thread. Failures: none; a widget that is no row is passed over.
#pragma once

#include <QStringList>

class QWidget;

namespace vr::widgets {

QStringList SettleRows(const QWidget* window);

} // namespace vr::widgets
