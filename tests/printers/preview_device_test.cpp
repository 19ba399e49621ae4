#include "printers/preview_device.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "error_number.hpp"
#include "hex_bytes.hpp"
#include "picture_files.hpp"
#include "printers/preview_sheets.hpp"
#include "printers/printer_parts.hpp"
#include "temp_dir.hpp"

namespace galvinor::host {
namespace {

using test::error_from;
using test::file_content;
using test::hex;
using test::no_error;
using test::TempDir;

// A label as the program sends it: reset, NLQ, a line, the feed to the next.
const std::string label = "\x1b@\x1bx\x01"
                          "DISQUETTE 1\r\n\x1b@\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// Directory iteration has no fixed order, so the names go into a sorted set that can be compared
// directly. Subfolders are not entered, and a folder that does not exist throws.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

std::set<std::string> set_of(const std::string& base) { return {base + ".prn", base + ".png", base + ".pdf"}; }

// If open or write throws, end_printout is not reached. Callers expect the finished files right
// after this returns, without closing the device.
void print(PrinterDevice& device, const std::string& bytes) {
    device.open();
    device.write(bytes);
    device.end_printout();
}

// The real file system, with one call made to fail as a full disk or a
// folder that refuses the program would.
class FaultyFolder final : public PreviewOps {
public:
    enum class Call { access, list, create, write, close, rename };
    Call failing = Call::write;
    int error = 0;            // -errno once the call fails; 0 never
    int fail_at = 1;          // the how-manieth call of its kind fails
    bool hide_names = false;  // the folder looks empty

    int stat(const std::string& path, struct stat& info) override { return real.stat(path, info); }
    int access_for_writing(const std::string& directory) override {
        return fault(Call::access) ? error : real.access_for_writing(directory);
    }
    int list(const std::string& directory, std::vector<std::string>& names) override {
        if (fault(Call::list)) return error;
        return hide_names ? 0 : real.list(directory, names);
    }
    int create_exclusive(const std::string& path) override {
        return fault(Call::create) ? error : real.create_exclusive(path);
    }
    long write(int fd, std::string_view bytes) override { return fault(Call::write) ? error : real.write(fd, bytes); }
    int close(int fd) override {
        const int closed = real.close(fd);
        return fault(Call::close) ? error : closed;
    }
    int unlink(const std::string& path) override { return real.unlink(path); }
    int rename(const std::string& from, const std::string& to) override {
        return fault(Call::rename) ? error : real.rename(from, to);
    }

private:
    // The order of the tests matters: calls_ goes up only for calls of the failing kind, and only
    // when an error is set. Because it is compared for equality, the fault strikes once: with
    // fail_at 2 the first call passes, the second fails and the third passes, so a retry on the
    // same folder can succeed.
    bool fault(Call call) { return error != 0 && call == failing && ++calls_ == fail_at; }

    PreviewOps& real = posix_preview_ops();
    int calls_ = 0;
};

TEST(PreviewDevice, EachPrintoutIsANumberedSetOfItsBytesAndPictures) {
    TempDir dir;
    PreviewDevice device(dir.path().string());
    print(device, label);
    print(device, label + "2");
    device.close();

    std::set<std::string> expected = set_of("label-0001");
    expected.merge(set_of("label-0002"));
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(hex(file_content(dir / "label-0001.prn")), hex(label));
    EXPECT_EQ(hex(file_content(dir / "label-0002.prn")), hex(label + "2"));
    // The PNG signature starts with a non-ASCII byte, so the readable letters begin at index 1.
    EXPECT_EQ(file_content(dir / "label-0001.png").substr(1, 3), "PNG");
    EXPECT_EQ(file_content(dir / "label-0001.pdf").substr(0, 5), "%PDF-");
}

// A printout longer than one picture holds (a long screen copy can be):
// its PDF has every page, its PNG the first sixty.
TEST(PreviewDevice, APrintoutTooLongForItsPictureKeepsEveryPageInThePdf) {
    TempDir dir;
    PreviewDevice device(dir.path().string());
    std::string long_copy;
    for (int i = 0; i < 100; ++i) long_copy += label;
    print(device, long_copy);
    device.close();

    EXPECT_EQ(names_in(dir.path()), set_of("label-0001"));
    const auto pages = test::pdf_pages((dir / "label-0001.pdf").string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 100);
    const auto png = test::png_header(file_content(dir / "label-0001.png"));
    ASSERT_TRUE(png);
    // Pages are stacked in one picture, 540 rows each, so sixty of them give 32400 rows although
    // the PDF has 100 pages.
    EXPECT_EQ(png->height, 60u * 540);
}

TEST(PreviewDevice, NumbersGoOnFromTheHighestAlreadyThere) {
    TempDir dir;
    // Only label-0007 and label-0003 carry a usable number, and the highest, 7, leads to 0008.
    // Were label-12x.prn read as 12, the next set would be 0013; label-.pdf has no digits at all.
    const std::vector<std::string> existing = {"label-0007.prn", "label-0003.png", "label-12x.prn", "notes.txt",
                                               "label-.pdf"};
    for (const std::string& name : existing) std::ofstream(dir / name) << name;
    PreviewDevice device(dir.path().string());
    print(device, label);

    // Each file holds its own name as content, so overwriting any of them would show here.
    for (const std::string& name : existing) EXPECT_EQ(file_content(dir / name), name);
    for (const std::string& name : set_of("label-0008")) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(names_in(dir.path()).size(), existing.size() + 3);
}

TEST(PreviewDevice, ANameTakenMeanwhileIsNeverOverwritten) {
    TempDir dir;
    std::ofstream(dir / "label-0001.pdf") << "someone else's";
    FaultyFolder folder;
    folder.hide_names = true;
    PreviewDevice device(dir.path().string(), folder);
    print(device, label);

    EXPECT_EQ(file_content(dir / "label-0001.pdf"), "someone else's");
    // One taken extension gives up the whole number: the set moves to 0002, and neither
    // label-0001.prn nor label-0001.png may remain from the attempt at 0001.
    std::set<std::string> expected = set_of("label-0002");
    expected.insert("label-0001.pdf");
    EXPECT_EQ(names_in(dir.path()), expected);
}

// Numbers with more digits than the four of the names: each is read whole,
// and the next set takes as many digits as its number needs.
TEST(PreviewDevice, NumbersPastTheFourDigitsGoOnWithAsManyDigitsAsTheyTake) {
    struct Case {
        std::vector<std::string> existing;
        std::string next;
    };
    // The highest number must be found by value, not by text: label-999999999 sorts after
    // label-1000000000 as text but is smaller. The twelve-digit row does not fit in 32 bits, and
    // the 23-digit one does not fit in 64.
    const std::vector<Case> cases = {
        {{"label-9999.prn"}, "label-10000"},
        {{"label-999999999.prn", "label-1000000000.prn", "label-1000000001.png"}, "label-1000000002"},
        {{"label-1000000000.prn", "label-0012.pdf"}, "label-1000000001"},
        {{"label-123456789012.prn"}, "label-123456789013"},
        // Too large to be a set of ours: it is left alone and not counted.
        {{"label-99999999999999999999999.prn", "label-0003.prn"}, "label-0004"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.next);
        TempDir dir;
        for (const std::string& name : row.existing) std::ofstream(dir / name) << name;
        PreviewDevice device(dir.path().string());
        EXPECT_EQ(error_from([&] { print(device, label); }), no_error);
        for (const std::string& name : set_of(row.next)) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        for (const std::string& name : row.existing) EXPECT_EQ(file_content(dir / name), name);
    }
}

// The folder is read at the first set only; the sets after it take the next
// numbers, and a name another program takes meanwhile is passed over.
TEST(PreviewDevice, TheFolderIsReadOnceAndNamesTakenLaterArePassedOver) {
    TempDir dir;
    std::ofstream(dir / "label-0041.prn") << "older";
    class CountedFolder final : public PreviewOps {
    public:
        int stat(const std::string& path, struct stat& info) override { return real.stat(path, info); }
        int access_for_writing(const std::string& directory) override { return real.access_for_writing(directory); }
        int list(const std::string& directory, std::vector<std::string>& names) override {
            ++lists;
            return real.list(directory, names);
        }
        int create_exclusive(const std::string& path) override { return real.create_exclusive(path); }
        long write(int fd, std::string_view bytes) override { return real.write(fd, bytes); }
        int close(int fd) override { return real.close(fd); }
        int unlink(const std::string& path) override { return real.unlink(path); }
        int rename(const std::string& from, const std::string& to) override { return real.rename(from, to); }
        int lists = 0;

    private:
        PreviewOps& real = posix_preview_ops();
    } folder;
    PreviewDevice device(dir.path().string(), folder);
    for (int i = 0; i < 5; ++i) print(device, label);
    EXPECT_EQ(folder.lists, 1);
    for (int n = 42; n <= 46; ++n) {
        for (const std::string& name : set_of("label-00" + std::to_string(n))) {
            EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        }
    }

    // One name taken by someone else: the next number after it.
    std::ofstream(dir / "label-0047.png") << "theirs";
    print(device, label);
    EXPECT_EQ(file_content(dir / "label-0047.png"), "theirs");
    EXPECT_TRUE(std::filesystem::exists(dir / "label-0048.prn"));

    // A whole run taken meanwhile (another program printing many labels):
    // the folder is read again and the set goes past all of them.
    for (int n = 49; n <= 300; ++n) std::ofstream(dir / ("label-0" + std::to_string(1000 + n).substr(1) + ".prn"));
    print(device, label);
    EXPECT_TRUE(std::filesystem::exists(dir / "label-0301.pdf"));
    EXPECT_EQ(folder.lists, 2);
    EXPECT_EQ(names_in(dir.path()).size(), 1 + 7 * 3 + 1 + (300 - 49 + 1));
}

TEST(PreviewDevice, BytesOutsideAPrintoutJoinTheNextOrMakeASetAtTheEnd) {
    TempDir dir;
    const std::string screen_copy = "Titre: \r\n";
    {
        PreviewDevice device(dir.path().string());
        // Written without open or end_printout, so these bytes belong to no printout yet; they are
        // expected at the front of the next one's .prn.
        device.write(screen_copy);
        print(device, label);
        device.write(screen_copy);
        // The second screen copy is held back at this point. Its set appears only when the device
        // is destroyed at the end of the scope.
        EXPECT_EQ(names_in(dir.path()), set_of("label-0001"));
    }
    EXPECT_EQ(hex(file_content(dir / "label-0001.prn")), hex(screen_copy + label));
    EXPECT_EQ(hex(file_content(dir / "label-0002.prn")), hex(screen_copy));
    EXPECT_EQ(names_in(dir.path()).size(), 6u);

    // A device that was given no bytes has nothing to keep, so closing it must not add an empty
    // set.
    PreviewDevice idle(dir.path().string());
    idle.close();
    EXPECT_EQ(names_in(dir.path()).size(), 6u);
}

TEST(PreviewDevice, AFolderThatIsNotThereGives68AtTheFirstByteUntilItIs) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    for (const char* name : {"missing", "file", "missing/below"}) {
        SCOPED_TRACE(name);
        PreviewDevice device((dir / name).string());
        // write is called without open before it, so the missing folder must be reported by write
        // itself.
        EXPECT_EQ(error_from([&] { device.write(label); }), 68);
        EXPECT_FALSE(device.is_open());
    }
    // The same device is used before and after the folder is made: the first failure must not
    // stick to it.
    PreviewDevice device((dir / "later").string());
    EXPECT_EQ(error_from([&] { device.open(); }), 68);
    std::filesystem::create_directory(dir / "later");
    EXPECT_EQ(error_from([&] { print(device, label); }), no_error);
    EXPECT_EQ(names_in(dir / "later"), set_of("label-0001"));
}

// A call of the folder that fails, and the error the printer channel gets.
struct FolderFault {
    const char* what;
    FaultyFolder::Call call;
    int error;
    int fail_at;
    int number;
    bool at_open = false;
};

TEST(PreviewDevice, EachFailureIsItsErrorNumberAndLeavesNoFileBehind) {
    using Call = FaultyFolder::Call;
    using Case = FolderFault;
    const std::vector<Case> cases = {
        {"folder not writable", Call::access, -EACCES, 1, 68, true},
        {"read-only file system", Call::access, -EROFS, 1, 25, true},
        {"file system made read-only as the files are made", Call::create, -EROFS, 2, 25, false},
        {"file system made read-only while a file is written", Call::write, -EROFS, 2, 25, false},
        {"refused as the files are made", Call::create, -EACCES, 2, 68, false},
        {"disk full", Call::write, -ENOSPC, 1, 27, false},
        {"disk full in the last file", Call::write, -ENOSPC, 3, 27, false},
        {"quota reached as a file closes", Call::close, -EDQUOT, 2, 27, false},
        {"disk failing", Call::write, -EIO, 2, 57, false},
        {"folder unreadable", Call::list, -EIO, 1, 57, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        FaultyFolder folder;
        folder.failing = row.call;
        folder.error = row.error;
        folder.fail_at = row.fail_at;
        PreviewDevice device(dir.path().string(), folder);
        EXPECT_EQ(error_from([&] { device.open(); }), row.at_open ? row.number : no_error);
        if (!row.at_open) {
            EXPECT_EQ(error_from([&] { print(device, label); }), row.number);
        }
        EXPECT_TRUE(names_in(dir.path()).empty());

        // The next printout tries again, and goes through.
        EXPECT_EQ(error_from([&] { print(device, label); }), no_error);
        EXPECT_EQ(names_in(dir.path()), set_of("label-0001"));
    }
}

// ---- The virtual printer given sheets of labels

SheetSetup sheet_of(const std::string& layout, std::optional<int> start = std::nullopt) {
    sheets::SheetRequest request;
    request.layout = sheets::read_layout(layout).layout;
    request.start = start;
    return {request, {}, &find_preview_part};
}

TEST(PreviewSheets, EachLabelTakesTheNextPlaceAndTheSheetIsDrawnAgainWithIt) {
    TempDir dir;
    PreviewDevice device(dir.path().string(), posix_preview_ops(), sheet_of("3474"));
    print(device, label);
    print(device, label + "2");
    device.close();

    const std::set<std::string> expected = {"label-0001.prn", "label-0002.prn",    "sheet-0001.pdf",
                                            "sheet-0001.png", "sheet-0001.labels", "sheets.state"};
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(hex(file_content(dir / "label-0002.prn")), hex(label + "2"));
    EXPECT_EQ(file_content(dir / "sheet-0001.labels"), "1 label-0001\n2 label-0002\n");
    EXPECT_EQ(file_content(dir / "sheets.state"), "galvinor sheet 1\nlayout 3474\nnext 3\noffset 0,0\n");
    // The whole A4 sheet, at 360 dpi.
    const auto png = test::png_header(file_content(dir / "sheet-0001.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 2977u);
    EXPECT_EQ(png->height, 4209u);
    const auto pages = test::pdf_pages((dir / "sheet-0001.pdf").string());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->count, 1);
    const std::optional<SheetPlace> next = device.next_sheet_place();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->place, 3);
    EXPECT_EQ(next->places, 24);
    EXPECT_EQ(next->layout, "3474");
}

// The folder keeps its sheet: the next run goes on with it, and the label
// after the last place starts the next sheet.
TEST(PreviewSheets, ALaterRunGoesOnWithTheSheetAndAFullSheetStartsTheNext) {
    TempDir dir;
    {
        PreviewDevice device(dir.path().string(), posix_preview_ops(), sheet_of("3474", 23));
        print(device, label);
    }
    PreviewDevice device(dir.path().string(), posix_preview_ops(), sheet_of("3474"));
    print(device, label + "2");
    print(device, label + "3");
    EXPECT_EQ(file_content(dir / "sheet-0001.labels"), "23 label-0001\n24 label-0002\n");
    EXPECT_EQ(file_content(dir / "sheet-0002.labels"), "1 label-0003\n");
    EXPECT_EQ(file_content(dir / "sheets.state"), "galvinor sheet 1\nlayout 3474\nnext 2\noffset 0,0\n");
    // Another sheet fed, part used: a sheet file of its own.
    PreviewDevice fed(dir.path().string(), posix_preview_ops(), sheet_of("3474", 10));
    print(fed, label + "4");
    EXPECT_EQ(file_content(dir / "sheet-0003.labels"), "10 label-0004\n");
}

// The sheet is drawn again from the bytes of the labels already on it: one
// that cannot be read is the printer's error, never a blank place on the
// sheet; the sheet, the place and the folder stay as they were.
TEST(PreviewSheets, ALabelOfTheSheetThatCannotBeReadIsAnErrorNotABlank) {
    struct Case {
        const char* what;
        std::string file;
        bool folder_in_its_place;
        int number;
    };
    const std::vector<Case> cases = {
        {"a label's bytes gone", "label-0001.prn", false, 68},
        {"a folder in place of a label's bytes", "label-0001.prn", true, 57},
        {"the list of the sheet's labels gone", "sheet-0001.labels", false, 68},
        {"a folder in place of the list", "sheet-0001.labels", true, 57},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        {
            PreviewDevice device(dir.path().string(), posix_preview_ops(), sheet_of("3475"));
            print(device, label);
            print(device, label);
        }
        std::filesystem::remove(dir / row.file);
        if (row.folder_in_its_place) std::filesystem::create_directory(dir / row.file);
        const std::set<std::string> before = names_in(dir.path());
        const std::string sheet = file_content(dir / "sheet-0001.pdf");
        const std::string state = file_content(dir / "sheets.state");
        PreviewDevice device(dir.path().string(), posix_preview_ops(), sheet_of("3475"));
        EXPECT_EQ(error_from([&] { print(device, label + "2"); }), row.number);
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_TRUE(file_content(dir / "sheet-0001.pdf") == sheet) << "the sheet was changed";
        EXPECT_EQ(file_content(dir / "sheets.state"), state);
        EXPECT_EQ(device.next_sheet_place()->place, 3);
    }
}

// --calibrate: the calibration sheet is a pair of files of its own,
// calibration-NNNN.pdf and .png, numbered on from the highest there and
// never over a file another program made meanwhile; it takes no place.
TEST(PreviewSheets, EachCalibrationSheetIsANumberedPairOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> existing;
        bool hide_names;  // taken after the folder was read
        std::string first;
        std::string second;
    };
    const std::vector<Case> cases = {
        {"an empty folder", {}, false, "calibration-0001", "calibration-0002"},
        {"after the highest there",
         {"calibration-0007.png", "calibration-0003.pdf", "label-0009.prn", "sheet-0012.pdf"},
         false,
         "calibration-0008",
         "calibration-0009"},
        {"a name taken meanwhile", {"calibration-0001.png"}, true, "calibration-0002", "calibration-0003"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        for (const std::string& name : row.existing) std::ofstream(dir / name) << name;
        for (const std::string& expected : {row.first, row.second}) {
            FaultyFolder folder;
            folder.hide_names = row.hide_names;
            SheetSetup setup = sheet_of("3475");
            setup.request.calibrate = true;
            PreviewDevice device(dir.path().string(), folder, setup);
            device.open();
            device.end_printout();
            device.close();
            ASSERT_TRUE(device.printout_files());
            EXPECT_EQ(device.printout_files()->last, expected);
            const auto png = test::png_header(file_content(dir / (expected + ".png")));
            ASSERT_TRUE(png);
            EXPECT_EQ(png->width, 2977u);
            const auto pages = test::pdf_pages((dir / (expected + ".pdf")).string());
            ASSERT_TRUE(pages);
            EXPECT_EQ(pages->count, 1);
        }
        for (const std::string& name : row.existing) EXPECT_EQ(file_content(dir / name), name);
        EXPECT_EQ(names_in(dir.path()).size(), row.existing.size() + 4 + 1);
        EXPECT_EQ(file_content(dir / "sheets.state"), "galvinor sheet 1\nlayout 3475\nnext 1\noffset 0,0\n");
    }

    // A full disk leaves no calibration file behind; the next try goes through.
    TempDir dir;
    FaultyFolder folder;
    folder.failing = FaultyFolder::Call::write;
    folder.error = -ENOSPC;
    folder.fail_at = 2;
    SheetSetup setup = sheet_of("3475");
    setup.request.calibrate = true;
    PreviewDevice device(dir.path().string(), folder, setup);
    device.open();
    EXPECT_EQ(error_from([&] { device.end_printout(); }), 27);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"sheets.state"});
    device.open();
    EXPECT_EQ(error_from([&] { device.end_printout(); }), no_error);
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"calibration-0001.pdf", "calibration-0001.png", "sheets.state"}));
}

// A sheet that cannot be written is a full disk (27) or the failure it is,
// at the end of the printout: the label's set is taken back, the sheet and
// the place stay as they were, and the label printed again goes through.
TEST(PreviewSheets, ASheetThatCannotBeWrittenLeavesTheSheetAndThePlaceAsTheyWere) {
    using Call = FaultyFolder::Call;
    using Case = FolderFault;
    const std::vector<Case> cases = {
        {"disk full in the label's bytes", Call::write, -ENOSPC, 1, 27},
        {"disk full in the sheet's PDF", Call::write, -ENOSPC, 2, 27},
        {"disk full in the list of its labels", Call::write, -ENOSPC, 4, 27},
        {"quota reached as the picture closes", Call::close, -EDQUOT, 3, 27},
        {"refused as the sheet is put in place", Call::rename, -EACCES, 1, 68},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        {
            PreviewDevice device(dir.path().string(), posix_preview_ops(), sheet_of("3475"));
            print(device, label);
        }
        const std::set<std::string> before = names_in(dir.path());
        const std::string sheet = file_content(dir / "sheet-0001.pdf");
        const std::string state = file_content(dir / "sheets.state");
        FaultyFolder folder;
        folder.failing = row.call;
        folder.error = row.error;
        folder.fail_at = row.fail_at;
        PreviewDevice device(dir.path().string(), folder, sheet_of("3475"));
        EXPECT_TRUE(device.holds_printouts());
        EXPECT_EQ(error_from([&] { print(device, label + "2"); }), row.number);
        EXPECT_EQ(names_in(dir.path()), before);
        EXPECT_TRUE(file_content(dir / "sheet-0001.pdf") == sheet) << "the sheet was changed";
        EXPECT_EQ(file_content(dir / "sheets.state"), state);

        EXPECT_EQ(error_from([&] { print(device, label + "2"); }), no_error);
        EXPECT_EQ(file_content(dir / "sheet-0001.labels"), "1 label-0001\n2 label-0002\n");
        EXPECT_EQ(file_content(dir / "sheets.state"), "galvinor sheet 1\nlayout 3475\nnext 3\noffset 0,0\n");
    }
}

}  // namespace
}  // namespace galvinor::host
