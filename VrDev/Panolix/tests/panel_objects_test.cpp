// The panel objects in design mode and on file, with windows on the offscreen platform and no scripts: hit
// tests, dragging (resize limit, Ctrl-copy, Escape), frames, the group's border band, loading and saving, the
// picture's image file, and the dialogs' script edits and fields.
#include "PanelDialogs.h"
#include "PanelObjectControl.h"
#include "PanelObjectKinds.h"
#include "PanelWidgets.h"
#include "panel_host.h"

#include "common/widgets/AttrValueCombo.h"
#include "common/widgets/AttrValueEditor.h"
#include "common/xmlfile/XmlFile.h"
#include "platform/ui/modal.h"
#include "platform/ui/tests/test_application.h"
#include "tests/support/window_walk.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace panolixtest {
namespace {

// Every test gets the test application, a COM apartment and a fresh FakeHost; the host holds the
// objects a test adds, and its counters (hidden, fits, cursor, messages) are what the tests read
// back.
class PanelObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)vrtest::TestApplication();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        host = std::make_unique<FakeHost>();
    }
    void TearDown() override {
        // The host and the objects it owns go before CoUninitialize, so none of them outlives the
        // apartment they were made in.
        host.reset();
        CoUninitialize();
    }

    // A group box at 10,10 of 100 x 80 (a group needs no scripts and no templates).
    CPObject& Group() {
        // The host hands out the name, so the first group of a test is obj0 and a later copy takes
        // obj1.
        auto group = std::make_unique<CPObjectGroup>(*host, nullptr);
        group->SetName(host->NewName());
        group->SetDescription(u"Group");
        group->SetPosition(10, 10);
        group->SetSize(100, 80);
        // The bounds of 0,0 to 300,200 are what limits a moved object's top-left corner in the
        // drag test.
        group->SetBounds({0, 0, 300, 200});
        EXPECT_EQ(group->Initialize(true), S_OK);
        // The host takes ownership; the reference returned points into host->objects and stays
        // valid while the host lives.
        host->AddObject(std::move(group));
        return *host->objects.back();
    }
    bool Mouse(CPObject& object, PanelMouseAction action, int x, int y, bool control = false,
               bool design = true) {
        bool redraw = false;
        // The button counts as held for every action but LeftUp. The redraw flag is dropped, and
        // the result says whether the object took the event.
        return object.OnMouse({action, x, y, action != PanelMouseAction::LeftUp, control}, &redraw, design);
    }

    std::unique_ptr<FakeHost> host;
};

// The control covers x 10..110 and y 10..90, and hits reach 2 pixels beyond that: 8 hits, 7
// misses, and 112,92 hits. The group hits only in a band from 2 pixels outside its edge to 12
// pixels inside it, so x 22 (10 + 12) hits, x 23 misses, and y 88 lies in the bottom band.
TEST_F(PanelObjectsTest, HitsReachTwoPixelsOutAndAGroupOnlyOnItsBorderBand) {
    CPObject& group = Group();
    auto control = std::make_unique<CPObjectControl>(*host, nullptr);
    control->SetPosition(10, 10);
    control->SetSize(100, 80);
    EXPECT_TRUE(control->HitTest(8, 8));
    EXPECT_FALSE(control->HitTest(7, 50));
    EXPECT_TRUE(control->HitTest(112, 92));
    EXPECT_TRUE(group.HitTest(8, 50));
    EXPECT_TRUE(group.HitTest(22, 50));  // 12 pixels in
    EXPECT_FALSE(group.HitTest(23, 50)); // further in: the object under it gets the click
    EXPECT_TRUE(group.HitTest(60, 88));
    // The group box lets mouse events through, so a click inside the band-free middle reaches
    // whatever lies beneath.
    ASSERT_TRUE(static_cast<CPObjectGroup&>(group).GroupBox());
    EXPECT_TRUE(
        static_cast<CPObjectGroup&>(group).GroupBox()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(PanelObjectsTest, DragsResizeNoSmallerThanFiveMoveWithinBoundsAndEscapeRestores) {
    CPObject& group = Group();
    // 110,90 is the group's bottom-right corner, so the press starts a resize and the host is
    // hidden for the drag.
    ASSERT_TRUE(Mouse(group, PanelMouseAction::LeftDown, 110, 90)); // the bottom-right corner
    EXPECT_EQ(group.DragMode(), PanelDragMode::ResizeBottomRight);
    EXPECT_TRUE(host->hidden);
    // Dragging the corner to -50,-60 would give a negative size; the size stops at 5 x 5 instead.
    Mouse(group, PanelMouseAction::Move, -50, -60);
    EXPECT_EQ(group.DragRect(), QRect(10, 10, 5, 5));
    Mouse(group, PanelMouseAction::LeftUp, -50, -60);
    EXPECT_EQ(group.Rect(), QRect(10, 10, 5, 5));
    EXPECT_FALSE(host->hidden);
    // Releasing applies the dragged rectangle, shows the host again and asks it to fit once.
    EXPECT_EQ(host->fits, 1);

    group.SetSize(100, 80);
    // 12,12 lies in the border band but is not taken as the corner, so the press starts a move.
    ASSERT_TRUE(Mouse(group, PanelMouseAction::LeftDown, 12, 12));
    EXPECT_EQ(group.DragMode(), PanelDragMode::Move);
    Mouse(group, PanelMouseAction::Move, 1000, 1000);
    // Moving to 1000,1000 stops the top-left corner at 300,200, the bounds' right and bottom.
    EXPECT_EQ(group.DragRect().topLeft(), QPoint(300, 200)); // at most the bounds' right and bottom
    // Ending with true, as Escape does, throws the drag away: the rectangle is back at 10,10 of
    // 100 x 80 and the group's windows are made again.
    group.EndDrag(true);
    EXPECT_EQ(group.Rect(), QRect(10, 10, 100, 80));
    EXPECT_FALSE(group.IsDragging());
    EXPECT_TRUE(static_cast<CPObjectGroup&>(group).GroupBox()); // its windows are back
}

TEST_F(PanelObjectsTest, ACtrlDragLeavesTheObjectAndAddsACopyWithTheNextName) {
    CPObject& group = Group();
    // With Ctrl held, a press on the top band (y 11) starts a copy and shows the up-arrow cursor.
    ASSERT_TRUE(Mouse(group, PanelMouseAction::LeftDown, 50, 11, true));
    EXPECT_EQ(group.DragMode(), PanelDragMode::Copy);
    EXPECT_EQ(host->cursor, Qt::UpArrowCursor);
    // The move of 100,100 from 50,11 to 150,111 is applied to the copy only: it lands at 110,110,
    // while the original keeps its rectangle.
    Mouse(group, PanelMouseAction::Move, 150, 111, true);
    Mouse(group, PanelMouseAction::LeftUp, 150, 111, true);
    ASSERT_EQ(host->objects.size(), 2u);
    EXPECT_EQ(group.Rect(), QRect(10, 10, 100, 80));
    CPObject& copy = *host->objects[1];
    // The copy takes the host's next name and keeps the type and description of the group it came
    // from.
    EXPECT_EQ(copy.Name(), u"obj1");
    EXPECT_EQ(copy.GetType(), std::u16string(u"group"));
    EXPECT_EQ(copy.Rect(), QRect(110, 110, 100, 80));
    EXPECT_EQ(copy.Description(), u"Group");
}

TEST_F(PanelObjectsTest, OutsideDesignModeNothingDragsAndNoFrameIsDrawn) {
    CPObject& group = Group();
    // With design mode off, the press is not taken and no drag starts.
    EXPECT_FALSE(Mouse(group, PanelMouseAction::LeftDown, 50, 11, false, false));
    EXPECT_FALSE(group.IsDragging());
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        group.DrawFrame(painter, false);
    }
    // Counts the pixels on row 10, the group's top edge, that are no longer white.
    auto framed = [&image] {
        int marked = 0;
        for (int x = 0; x < image.width(); ++x) {
            marked += image.pixel(x, 10) != QColor(Qt::white).rgb() ? 1 : 0;
        }
        return marked;
    };
    EXPECT_EQ(framed(), 0);
    {
        QPainter painter(&image);
        group.DrawFrame(painter, true);
    }
    // With the frame switched on, more than 10 pixels of the top edge are drawn.
    EXPECT_GT(framed(), 10);
}

TEST_F(PanelObjectsTest, ObjectsLoadAndSaveTheirElementAndABadIntegerFailsTheLoad) {
    QTemporaryDir folder;
    std::u16string path = (folder.path() + "/panel.pnx").toStdU16String();
    CXmlFile file(path.c_str());
    // The first object has a mixed-case type, an escaped apostrophe and an empty init script; the
    // second has a non-numeric x.
    ASSERT_EQ(file.CreateDocument(
                  u"<panel><objects>"
                  u"<object type='Group' x='5' y='6' width='70' height='40' description='G &apos;1'>"
                  u"<initscript></initscript><getscript>x = 1;</getscript></object>"
                  u"<object type='group' x='abc' y='6' width='70' height='40'/>"
                  u"</objects></panel>"),
              S_OK);
    vr::xml::Node first;
    ASSERT_EQ(file.GetElement(u"/panel/objects/object[1]", &first), S_OK);
    // Type names match without regard to case: "GROUP" and "group" both make a group, and an
    // unknown type such as "button" gives null.
    std::unique_ptr<CPObject> group = CreatePanelObject(u"GROUP", *host, nullptr);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Load(file, first), S_OK);
    EXPECT_EQ(group->Rect(), QRect(5, 6, 70, 40));
    EXPECT_EQ(group->Description(), u"G '1");
    EXPECT_EQ(group->GetScript(), u"x = 1;");
    // The element has no set script, so it reads as empty.
    EXPECT_EQ(group->SetScript(), u""); // missing: empty

    vr::xml::Node second;
    ASSERT_EQ(file.GetElement(u"/panel/objects/object[2]", &second), S_OK);
    std::unique_ptr<CPObject> bad = CreatePanelObject(u"group", *host, nullptr);
    // The non-integer x makes the load fail.
    EXPECT_TRUE(FAILED(bad->Load(file, second)));
    EXPECT_EQ(CreatePanelObject(u"button", *host, nullptr), nullptr);

    vr::xml::Node saved;
    // No object is named obj0 yet; with the third argument true the element is made, since the
    // save into it succeeds and the reread finds it by that name.
    ASSERT_EQ(file.GetElement(u"/panel/objects/object[@name = 'obj0']", &saved, true), S_OK);
    ASSERT_EQ(group->Save(file, saved), S_OK);
    auto picture = std::make_unique<CPObjectPicture>(*host, nullptr);
    // A file name with a space is written to the file attribute as it stands.
    picture->SetFile(u"a b.png");
    vr::xml::Node pictureElement;
    ASSERT_EQ(file.GetElement(u"/panel/objects/object[@name = 'obj1']", &pictureElement, true), S_OK);
    ASSERT_EQ(picture->Save(file, pictureElement), S_OK);
    ASSERT_EQ(file.Save(), S_OK);

    // Reading the saved file afresh shows that the rectangle, the decoded description and the get
    // script survived the round trip.
    CXmlFile again(path.c_str());
    vr::xml::Node reread;
    ASSERT_EQ(again.GetElement(u"/panel/objects/object[@name = 'obj0']", &reread), S_OK);
    std::unique_ptr<CPObject> copy = CreatePanelObject(u"group", *host, nullptr);
    ASSERT_EQ(copy->Load(again, reread), S_OK);
    EXPECT_EQ(copy->Rect(), group->Rect());
    EXPECT_EQ(copy->Description(), u"G '1");
    EXPECT_EQ(copy->GetScript(), u"x = 1;");
    BSTR file1 = nullptr;
    ASSERT_EQ(again.GetAttribute(u"/panel/objects/object[@name = 'obj1']", u"file", &file1), S_OK);
    EXPECT_EQ(vr::BstrView(file1), u"a b.png");
    // The caller frees the BSTR that GetAttribute returned.
    SysFreeString(file1);
}

// A real 8 x 8 PNG is written to a temporary folder so that Initialize can load an image from
// disk.
TEST_F(PanelObjectsTest, APictureShowsItsImageOrSaysWhyItCouldNot) {
    QTemporaryDir folder;
    QString imagePath = folder.path() + "/dot.png";
    QImage dot(8, 8, QImage::Format_RGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(imagePath));
    CPObjectPicture picture(*host, nullptr);
    picture.SetPosition(0, 0);
    picture.SetSize(40, 40);
    picture.SetFile(imagePath.toStdU16String());
    ASSERT_EQ(picture.Initialize(true), S_OK);
    EXPECT_TRUE(picture.HasImage());
    EXPECT_TRUE(host->messages.empty());

    std::u16string missing = (folder.path() + "/missing.png").toStdU16String();
    picture.SetFile(missing);
    // A missing file still lets Initialize succeed: the picture has no image, its label stays, and
    // one message goes to the host.
    ASSERT_EQ(picture.Initialize(true), S_OK); // the object goes on, with an empty image
    EXPECT_FALSE(picture.HasImage());
    ASSERT_TRUE(picture.ImageLabel());
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_EQ(host->messages[0].caption, u"Run-Time Error");
    // rfind at position 0 checks that the text starts with the quoted path followed by a newline.
    EXPECT_EQ(host->messages[0].text.rfind(u"Couldn't load image file: '" + missing + u"'\n", 0), 0u);
}

TEST_F(PanelObjectsTest, DialogsInsertBlanksForTabAndTakeUndefinedAsEmpty) {
    ScriptEdit edit;
    edit.show();
    edit.setFocus();
    // Tab inserts four blanks instead of moving the focus.
    QTest::keyClick(&edit, Qt::Key_Tab);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("    "));

    ObjectFields fields{u"Picture", u"", u"", u""};
    ObjectPropertiesDialog dialog(nullptr, true, fields);
    // The description is selected when the dialog opens, so typing replaces it.
    EXPECT_EQ(dialog.DescriptionEdit()->selectedText(), QStringLiteral("Picture"));

    ControlFields control{u"Volts", u"", u"dev.Volt", u"[0..5]", u"%5.2f", u"", u"", u""};
    // The hook answers the next modal dialog: choosing "<Undefined>" as the format stores an empty
    // format, and the other fields come back unchanged.
    vr::ui::AnswerNextModal([](QDialog& shown) {
        auto& controlDialog = static_cast<ControlObjectDialog&>(shown);
        QComboBox* combo = reinterpret_cast<QComboBox*>(controlDialog.FormatEditor()->Combo());
        combo->setEditText(QStringLiteral("<Undefined>"));
        shown.accept();
    });
    ASSERT_TRUE(EditControlFields(nullptr, &control));
    EXPECT_EQ(control.format, u"");
    EXPECT_EQ(control.value, u"dev.Volt");
    EXPECT_EQ(control.spec, u"[0..5]");

    // A new object's value row shows "<Undefined>": a hand clicks into it and types, and the object gets
    // that.
    ControlFields fresh{u"Level", u"", u"", u"", u"", u"", u"", u""};
    vr::ui::AnswerNextModal([](QDialog& shown) {
        // The value is typed only once the dialog is exposed, into the value combo's line edit, as
        // a user would type it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        vrtest::HandType(static_cast<ControlObjectDialog&>(shown).ValueEditor()->Combo()->lineEdit(), "n*2");
        shown.accept();
    });
    ASSERT_TRUE(EditControlFields(nullptr, &fresh));
    EXPECT_EQ(fresh.value, u"n*2");

    // A new object's description placeholder is selected, as the other dialogs' are: the keys replace it.
    ControlFields placed{u"<description>", u"", u"", u"", u"", u"", u"", u""};
    vr::ui::AnswerNextModal([](QDialog& shown) {
        // The keys go to the active dialog, whose focused description field has its placeholder
        // selected, so "Level" replaces it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
        vrtest::HandKeys(&shown, "Level");
        shown.accept();
    });
    ASSERT_TRUE(EditControlFields(nullptr, &placed));
    EXPECT_EQ(placed.description, u"Level");
}

} // namespace
} // namespace panolixtest
