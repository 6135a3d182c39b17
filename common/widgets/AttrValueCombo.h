// The editor combo of an attribute-value row on Qt: a thin view over AttrValueComboModel that shows its list,
// checks typed text after the model's delay, colours the text and completes it as the value's check asks
// (Qt's own completer is off: a recent value is chosen from the list by hand, and the text shown is the text
// stored, letter case and all), and announces changes of its text when its row asks for notifications. A
// shown
// "<Undefined>" or "<Default>" (drawn grey) is replaced by whatever text arrives, however it arrives
// (MarkerText.h). Enter adds nothing to the list: the list is the model's. Window thread only.
#pragma once

#include <QComboBox>

#include <string>

class AttrValueEditorModel;
class QTimer;

class AttrValueCombo : public QComboBox {
    Q_OBJECT
public:
    // The row model stays the caller's and must outlive the combo.
    AttrValueCombo(AttrValueEditorModel& row, QWidget* parent);

    // Shows a value (escape-decoded for editing, or selected in a list that cannot be typed into); a text the
    // edit shows already keeps its cursor and selection (a click's selection survives the rows shown anew).
    void SetValue(const std::string& text);
    // What the text shown is after RefreshList: the value kept (a run's serial number, which a click selects
    // whole with SelectWholeOnClick), or still being typed (the edit's cursor and selection stay).
    enum class ShownText { Kept, Typing };
    // Puts the model's list into the window again (after the recent values changed); the edit's text, cursor
    // and selection stay.
    void RefreshList(ShownText shown = ShownText::Kept);
    // A left click selects a kept value whole (MarkerText.h): the serial-number fields.
    void SelectWholeOnClick();
    // Makes a typed text still waiting for its check the current text (before a store).
    void TakeTypedText();
    // The colour the edit text is drawn in now.
    QColor TextColour() const;
    // Whether the combo announces changes of its text by changeNotice (the row asks for notifications).
    void SetChangeNotices(bool on) { notices_ = on; }
    // Before the row's owner saves: a typed text still waiting for its check is checked now (and stored
    // when it checks, as its delay would have), taken as it stands. Returns why the text shown is not the
    // row's value ("" when it is). Found by name (RowChecks.h), so that a window reaches the rows of a
    // control it hosts, whose row class is another module's copy.
    Q_INVOKABLE QString Settle();

Q_SIGNALS:
    // An accepted text is to be stored at once (DynamicallyStoreAttrValue).
    void storeRequested();
    // A typed text was refused in a row that stores as it is typed: the value is to get back the last whole
    // valid value (AttrValueEditorModel::RestoreBase).
    void restoreRequested();
    // The text changed (typed and checked, or shown by the program); only with change notices on. A receiver
    // that acts on it later connects queued: it is a notice, not a request.
    void changeNotice(const QString& rowName, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The keyboard's keys reach the combo, which hands them on to its edit.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Leaving the row ends its edit (AttrValueEditorModel::EndEdit).
    void focusOutEvent(QFocusEvent* event) override;

private:
    void TextEdited(const QString& text);
    void CheckNow(const std::string& text);
    void ShowColour(const QColor& colour);
    // The tip says why the text is refused while it is, else the options' tip.
    void ShowRefusal();
    void BrowseFile();
    void Announce();

    AttrValueEditorModel& row_;
    QTimer* timer_;
    bool lastKeyDeleted_ = false;
    bool showing_ = false; // a text set by the program, not typed
    bool notices_ = false; // changeNotice is emitted
};
