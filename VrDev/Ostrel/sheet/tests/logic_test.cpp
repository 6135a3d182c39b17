// The sheet's logic without widgets against the real hardware manager: choosing the adapter file (new from
// the blank template, not valid, then another), the connection records and the connection, the checks before
// leaving the General page, saving, and the rebuild when the sheet closes.
#include "VrDev/Ostrel/managers/tests/fixture.h"
#include "VrDev/Ostrel/sheet/GeneralPageModel.h"
#include "VrDev/Ostrel/sheet/RecordingMessages.h"
#include "VrDev/Ostrel/sheet/SheetClose.h"
#include "platform/base/text.h"

#include <filesystem>
#include <fstream>

namespace ostreltest {
namespace {

// Each test builds its sheet contexts over the fixture's hardware manager and folder, and every
// message box lands in messages instead of on screen, so a test reads what would have been shown
// from boxes and LastText.
class SheetLogicTest : public ManagerTest {
protected:
    // Joins the fixture's folder and the name and converts to UTF-16, the form the model reports
    // paths in; "New.daf" becomes folder + "/New.daf".
    std::u16string Path(const char* name) const { return vr::FromUtf8(folder + "/" + name); }

    // Shared by every context of a test, so boxes from a second context (as in the blank-template
    // test) follow the first context's boxes in the same list.
    ostrel::RecordingMessages messages;
};

TEST_F(SheetLogicTest, ConnectionRecordsWithoutHiddenOnesAndTheChosenConnection) {
    SaveLoopback(u"Meter");
    // Saved but expected absent from ConnectionNames below: records whose names start with an
    // underscore are not offered.
    SaveLoopback(u"_hidden");
    ostrel::SheetContext context(messages, rigmont.Get());
    ostrel::GeneralPageModel general(context);
    EXPECT_EQ(general.ConnectionNames(), std::vector<std::u16string>{u"Meter"});

    // An empty name chooses nothing and is no error: S_FALSE and no box.
    EXPECT_EQ(general.ConnectionChanged(u""), S_FALSE);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_TRUE(FAILED(general.ConnectionChanged(u"Missing")));
    // The box gives the hardware manager's cause on its second line.
    EXPECT_EQ(messages.LastText().rfind(u"Couldn't create 'Missing' Connection.\n", 0), 0u);
    EXPECT_NE(messages.LastText().find(u"'Missing' connection wasn't found"), std::u16string::npos)
        << vr::ToUtf8(messages.LastText());
    EXPECT_EQ(messages.boxes.back().caption, u"Error");
    EXPECT_EQ(messages.boxes.back().type, MB_OK | MB_ICONERROR);
    // The failed choice leaves the context without a connection rather than keeping a half-made
    // one.
    EXPECT_EQ(context.Connection(), nullptr);
    EXPECT_EQ(general.ConnectionChanged(u"Meter"), S_OK);
    EXPECT_NE(context.Connection(), nullptr);
}

TEST_F(SheetLogicTest, LeavingTheGeneralPageNeedsAFileAndAConnection) {
    SaveLoopback(u"Meter");
    ostrel::SheetContext context(messages, rigmont.Get());
    ostrel::GeneralPageModel general(context);
    // The file is checked before the connection, so with neither chosen only the file's message is
    // shown.
    EXPECT_FALSE(general.CanLeave());
    EXPECT_EQ(messages.LastText(), u"Device Adapter File is not specified!");
    ASSERT_EQ(general.Browse(Path("New.daf")), ostrel::BrowseResult::kChosen);
    EXPECT_FALSE(general.CanLeave());
    EXPECT_EQ(messages.LastText(), u"Device Connection is not specifed!");
    ASSERT_EQ(general.ConnectionChanged(u"Meter"), S_OK);
    // The count before the last check proves that a successful CanLeave shows no box at all.
    size_t shown = messages.boxes.size();
    EXPECT_TRUE(general.CanLeave());
    EXPECT_EQ(messages.boxes.size(), shown);
}

TEST_F(SheetLogicTest, ANewFileComesFromTheBlankTemplateAndTheSheetKeepsIt) {
    ostrel::SheetContext context(messages, rigmont.Get());
    ostrel::GeneralPageModel general(context);
    EXPECT_TRUE(general.CanBrowse());
    ASSERT_EQ(general.Browse(Path("New.daf")), ostrel::BrowseResult::kChosen);
    EXPECT_TRUE(std::filesystem::exists(folder + "/New.daf"));
    EXPECT_EQ(general.PathText(), Path("New.daf"));
    // Once a file is chosen, browsing is disabled, and the tip tells the user how to pick another.
    EXPECT_FALSE(general.CanBrowse());
    EXPECT_NE(general.BrowseTip().find(u"press Exit and open Device Adapter File Management again"),
              std::u16string::npos);
    std::vector<std::u16string> names;
    EXPECT_EQ(context.Document().GetOperationNames(names), S_OK); // the blank's document is loaded

    // Other.daf exists, so the refusal below comes from the earlier choice, not from a missing
    // file.
    std::ofstream(folder + "/Other.daf") << "<definitions/>\n";
    EXPECT_EQ(general.Browse(Path("Other.daf")), ostrel::BrowseResult::kAlreadyChosen);
    // The second browse changes nothing: the context keeps New.daf, and no box is shown.
    EXPECT_EQ(context.FileName(), Path("New.daf"));
    EXPECT_TRUE(messages.boxes.empty());

    // A file that cannot be made says so, and no file is chosen.
    ostrel::SheetContext second(messages, rigmont.Get());
    ostrel::GeneralPageModel secondGeneral(second);
    // Creating into a folder that does not exist fails, which gives kNotCreated rather than
    // kNotValid.
    EXPECT_EQ(secondGeneral.Browse(Path("no-such-folder/New.daf")), ostrel::BrowseResult::kNotCreated);
    EXPECT_EQ(messages.LastText(), u"Couldn't create file '" + Path("no-such-folder/New.daf") + u"'");
    EXPECT_FALSE(second.HasFile());
}

TEST_F(SheetLogicTest, AFileThatIsNotAnAdapterFileLeavesTheChoiceOpen) {
    ostrel::SheetContext context(messages, rigmont.Get());
    ostrel::GeneralPageModel general(context);
    std::ofstream(folder + "/Broken.daf") << "not xml at all\n";
    std::ofstream(folder + "/Panel.daf") << "<panel/>\n";
    // Two kinds of bad file: text that is not XML, and XML whose root is not an adapter file's;
    // both give kNotValid and leave the path empty and browsing enabled.
    for (const char* bad : {"Broken.daf", "Panel.daf"}) {
        EXPECT_EQ(general.Browse(Path(bad)), ostrel::BrowseResult::kNotValid);
        EXPECT_EQ(messages.LastText(), u"File '" + Path(bad) + u"' is not valid Device Adapter File.");
        EXPECT_EQ(general.PathText(), u"");
        EXPECT_TRUE(general.CanBrowse());
    }
    EXPECT_FALSE(general.CanLeave());
    EXPECT_EQ(messages.LastText(), u"Device Adapter File is not specified!"); // the bad file is not chosen
    // A real adapter file from the test data, copied into the folder, is accepted after the two
    // refusals, and its operations load.
    std::filesystem::copy_file(VR_TEST_DATA "/plugmar_multimeter.daf", folder + "/Meter.daf");
    EXPECT_EQ(general.Browse(Path("Meter.daf")), ostrel::BrowseResult::kChosen);
    std::vector<std::u16string> names;
    ASSERT_EQ(context.Document().GetOperationNames(names), S_OK);
    EXPECT_FALSE(names.empty());
}

TEST_F(SheetLogicTest, SavingWritesTheFileAndAFailedSaveIsShown) {
    ostrel::SheetContext context(messages, rigmont.Get());
    // With no file chosen, saving fails and the box quotes the file name, which is empty here.
    EXPECT_TRUE(FAILED(context.SaveFile()));
    EXPECT_EQ(messages.LastText(), u"Error during saving '' file.");
    ASSERT_EQ(context.SetAdapterFile(vr::FromUtf8(VR_TEST_DATA "/plugmar_multimeter.daf")), S_OK);
    // The copy is what the second context saves into, so the file in the test data is never
    // written.
    std::filesystem::copy_file(VR_TEST_DATA "/plugmar_multimeter.daf", folder + "/Meter.daf");

    ostrel::SheetContext sheet(messages, rigmont.Get());
    ASSERT_EQ(sheet.SetAdapterFile(Path("Meter.daf")), S_OK);
    ASSERT_EQ(sheet.Document().SetDeviceSetting(u"timeout", u"4321"), S_OK);
    // Counted before saving so the check after it proves a successful save shows no box.
    size_t shown = messages.boxes.size();
    ASSERT_EQ(sheet.SaveFile(), S_OK);
    EXPECT_EQ(messages.boxes.size(), shown);
    // A separate reader of the file on disk, so the timeout is read from what was written, not
    // from the sheet's document.
    CDeviceAdapterFile written(Path("Meter.daf").c_str());
    std::u16string timeout;
    ASSERT_EQ(written.GetDeviceSetting(u"timeout", &timeout), S_OK);
    EXPECT_EQ(timeout, u"4321");

    // The file's place taken by a folder: the save fails and says so.
    std::filesystem::remove(folder + "/Meter.daf");
    // A folder with the file's name makes the write fail while the context still holds the same
    // path.
    std::filesystem::create_directory(folder + "/Meter.daf");
    EXPECT_TRUE(FAILED(sheet.SaveFile()));
    EXPECT_EQ(messages.LastText(), u"Error during saving '" + Path("Meter.daf") + u"' file.");
}

TEST_F(SheetLogicTest, ClosingRebuildsOnlyAChosenFileAndShowsAFailure) {
    std::vector<std::u16string> rebuilt;
    // Records each file it is asked to rebuild and succeeds, so the test can count the rebuilds.
    ostrel::RebuildLibraries rebuild = [&rebuilt](const std::u16string& file, std::u16string*) {
        rebuilt.push_back(file);
        return S_OK;
    };
    ostrel::SheetContext empty(messages, rigmont.Get());
    // A context without a file returns S_FALSE and never calls the rebuild function.
    EXPECT_EQ(ostrel::RebuildAfterClose(empty, rebuild), S_FALSE);
    EXPECT_TRUE(rebuilt.empty());

    ostrel::SheetContext context(messages, rigmont.Get());
    ASSERT_EQ(context.SetAdapterFile(vr::FromUtf8(VR_TEST_DATA "/plugmar_multimeter.daf")), S_OK);
    // The chosen file is rebuilt once, by its full name, and success shows no box.
    EXPECT_EQ(ostrel::RebuildAfterClose(context, rebuild), S_OK);
    EXPECT_EQ(rebuilt, std::vector<std::u16string>{context.FileName()});
    EXPECT_TRUE(messages.boxes.empty());

    // A failing rebuild function is reported with the file's name followed by the failure's text.
    EXPECT_TRUE(FAILED(ostrel::RebuildAfterClose(context, ostrel::RebuildNotAvailable)));
    EXPECT_EQ(messages.LastText(), u"The device libraries of '" + context.FileName() +
                                       u"' were not rebuilt: Device libraries cannot be rebuilt yet");
}

} // namespace
} // namespace ostreltest
