// galvinor-disks on images made by programs no one here wrote (mtools and
// mkfs.fat, hfsutils, cc1541), and on the Amiga images of
// tests/disks/disk_images.hpp read back by unadf; each described as its
// maker lists it. Then a folder with a playlist through galvinor's
// catalogue, the bad inputs, and a loop device as the diskette drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command.hpp"
#include "disk_images.hpp"
#include "disks/disk.hpp"
#include "program_view.hpp"
#include "temp_dir.hpp"

namespace galvinor::e2e {
namespace {

using test::TempDir;

const std::string program = GALVINOR_DISKS_BINARY;
const std::string galvinor = GALVINOR_BINARY;
// Thirty seconds for a tool or a shell pipeline. The direct runs of the two programs leave this
// argument out.
constexpr int tool_timeout_ms = 30000;

// A tool of Debian's, which must succeed.
std::string tool(const std::string& command) {
    // The command goes through the shell, so the callers can chain steps with && and redirect. A
    // failed step is reported with its command and error output, but it does not stop the test:
    // the checks after it still run, on whatever the tool left behind.
    const CommandResult run = run_command("/bin/sh", {"-c", command}, {"MTOOLS_SKIP_CHECK=1"}, tool_timeout_ms);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
    return run.out;
}

// For pasting a path into a shell command. Single quotes keep spaces and parentheses literal, so
// the path must not hold a single quote itself.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
std::string quoted(const std::string& path) { return quoted(std::filesystem::path(path)); }

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
// the next command reads the file. A file already there is replaced, which lets loops reuse one
// name.
void write_file(const std::filesystem::path& path, const test::Image& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A last line counts the same with or without its newline, and an empty text gives no line, so
// .at(0) on the result throws when a program printed nothing.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fields of one record as galvinor-disks writes them (quotes undone).
std::vector<std::string> fields_of(const std::string& record) {
    // One field exists from the start, so an empty record gives one empty field. Each unquoted
    // semicolon adds another: a;"b;""c""" gives the two fields a and b;"c".
    std::vector<std::string> fields(1);
    bool quoted_field = false;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        // A doubled quote inside a quoted field stands for one quote. This has to be tested before
        // the lone quote below, which would otherwise close the field; the extra step of i skips
        // the second of the pair.
        if (c == '"' && quoted_field && i + 1 < record.size() && record[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted_field = !quoted_field;
        } else if (c == ';' && !quoted_field) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// What a test reads of a disk: its volume, the file count, the free space
// and the first entries of its top folder, through --lines.
struct Described {
    std::string format;
    std::string volume;
    std::string files;
    // Kept as the program prints it, since the unit depends on the disk: a size for most formats,
    // a count in "blocs" for the Commodore ones.
    std::string free;
    std::vector<std::string> first;
};

// Two runs are needed because --lines takes at most four lines and a test wants seven values.
// Field 0 of each record is the title, so the four lines asked for are fields 1 to 4.
Described describe(const std::filesystem::path& image) {
    const CommandResult first = run_command(program, {"--lines={files}|{free}|{file1}|{file2}", image.string()});
    const CommandResult second = run_command(program, {"--lines={file3}|{file4}|{volume}|{format}", image.string()});
    EXPECT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> a = fields_of(lines_of(first.out).at(0));
    const std::vector<std::string> b = fields_of(lines_of(second.out).at(0));
    // Fields 3 and 4 of the second run are the volume and the format, fields 1 and 2 of the first
    // the file count and the free space. A record with fewer fields makes .at throw and ends the
    // test.
    Described d{b.at(4), b.at(3), a.at(1), a.at(2), {}};
    // The names come in the order file1 to file4. A disk with fewer entries leaves the last fields
    // empty, and dropping them gives a list as short as the one the maker's tool shows.
    for (const std::string& name : {a.at(3), a.at(4), b.at(1), b.at(2)})
        if (!name.empty()) d.first.push_back(name);
    return d;
}

// A byte of a file changed in place.
void patch(const std::filesystem::path& path, std::size_t at, std::vector<std::uint8_t> bytes) {
    // Opening for both reading and writing keeps the rest of the file; writing alone would empty
    // it. The file must already exist, as this mode creates none.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The expected sizes are worded by the program's own function, so these comparisons test the
// number of bytes found and not the way a size is written.
std::string size_of(std::uint64_t bytes) { return disks::size_text(bytes); }

// Reads the first group of the pattern as a number and ignores what separates its digits: mdir's
// "1 457 664 bytes free" gives 1457664. The group must catch at least one digit, or stoull throws.
std::uint64_t number_in(const std::string& text, const std::string& pattern) {
    std::smatch m;
    // The largest 64-bit value stands for "not found". No disk here has that much free space, so
    // the comparison that uses it fails instead of passing on a zero.
    if (!std::regex_search(text, m, std::regex(pattern))) return ~0ull;
    std::string digits;
    for (const char c : m[1].str())
        if (c >= '0' && c <= '9') digits += c;
    return std::stoull(digits);
}

// Cuts a tool's full listing to what describe can return, as --lines names four entries at most.
// Shorter lists pass unchanged.
std::vector<std::string> first_four(std::vector<std::string> names) {
    if (names.size() > 4) names.resize(4);
    return names;
}

// The volume, the counts and the names expected come from mdir's listing of the same image; only
// the format's name is written out in each case.
TEST(DisksFat, AsMtoolsListsThem) {
    TempDir dir;
    std::ofstream(dir / "hello.txt") << "hello";
    std::ofstream(dir / "big.bin") << std::string(30000, 'x');
    // This name fits neither the 8.3 form nor ASCII, so the program has to find it in the
    // long-name entries and give it back in UTF-8.
    std::ofstream(dir / "Un nom très long.txt") << "long";
    struct Case {
        std::string name;
        std::string make;  // run in dir, the image being img
        std::string format;
    };
    const std::vector<Case> cases = {
        {"mformat 1,44 Mo, label, files, a folder, a long name",
         "mformat -C -f 1440 -v 'JEUX 1991' -i img :: && mcopy -i img hello.txt big.bin :: && mmd -i img ::SUB && "
         "mcopy -i img hello.txt ::SUB/inner.txt && mcopy -i img 'Un nom très long.txt' ::",
         "MS-DOS 1,44 Mo"},
        {"mformat 720 Ko relabelled by mlabel",
         "mformat -C -f 720 -i img :: && mlabel -i img ::SAUVEGARDE && mcopy -i img big.bin ::", "MS-DOS 720 Ko"},
        {"mkfs.fat 1,44 Mo, label in the boot sector only",
         "mkfs.fat -C -n BOOTLABEL img 1440 >/dev/null && mcopy -i img hello.txt ::", "MS-DOS 1,44 Mo"},
        {"mkfs.fat FAT16, 32 Mo, no label",
         "mkfs.fat -C -F 16 img 32768 >/dev/null && mcopy -i img big.bin hello.txt ::", "MS-DOS 32 Mo"},
        {"mkfs.fat FAT32, 64 Mo",
         "mkfs.fat -C -F 32 -n TRENTEDEUX img 65536 >/dev/null && mcopy -i img hello.txt ::", "MS-DOS 64 Mo"},
        {"mkfs.fat Atari ST 720 Ko",
         "mkfs.fat -C -A -n ATARI img 720 >/dev/null && mcopy -i img hello.txt ::", "Atari ST 720 Ko"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case makes the same img, and mkfs.fat -C refuses to create a file that exists.
        std::filesystem::remove(dir / "img");
        tool("cd " + quoted(dir.path()) + " && " + c.make);
        // Two listings are needed: the full one has the label and the free bytes in its header and
        // footer, the bare recursive one gives a path per line, with folders ending in a slash.
        const std::string mdir = tool("mdir -i " + quoted(dir / "img") + " ::");
        const std::string bare = tool("mdir -/ -b -i " + quoted(dir / "img") + " ::");
        std::smatch label;
        // The lazy group and the spaces after it drop the label's padding. For a disk without a
        // label mdir words the line differently, nothing matches, and the expected volume is
        // empty.
        const std::string volume =
            std::regex_search(mdir, label, std::regex("Volume in drive : is (.*?) *\n")) ? label[1].str() : "";
        std::vector<std::string> top;
        int files = 0;
        for (const std::string& line : lines_of(bare)) {
            // After the prefix, "::/SUB/inner.txt" becomes "SUB/inner.txt" and "::/SUB/" becomes
            // "SUB/".
            const std::string path = line.substr(3);  // "::/"
            // Files are counted at any depth and folders are not. The first case gives 4: three
            // files at the top and SUB/inner.txt.
            if (!path.ends_with('/')) ++files;
            // An entry belongs to the top folder if its path has no slash or only the final one of
            // a folder. "SUB/" is kept as "SUB", while "SUB/inner.txt" is left out of the names
            // though it was counted.
            if (path.find('/') == std::string::npos || path.find('/') == path.size() - 1)
                top.push_back(path.ends_with('/') ? path.substr(0, path.size() - 1) : path);
        }
        const Described d = describe(dir / "img");
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.volume, volume);
        EXPECT_EQ(d.files, std::to_string(files));
        EXPECT_EQ(d.free, size_of(number_in(mdir, "([0-9 ]+) bytes free")));
        // Order counts too: the program must name the entries in the order of the directory, as
        // mdir does.
        EXPECT_EQ(d.first, first_four(top));
    }
}

TEST(DisksFat, AnImageWithAPartitionTableIsItsFirstFatPartition) {
    TempDir dir;
    const std::filesystem::path img = dir / "card.img";
    // The partition table written here: one FAT16 partition (type 6) from
    // sector 2048, 30 Mio long; mkfs.fat makes the file system in it.
    tool("truncate -s 40M " + quoted(img));
    // A partition entry is 16 bytes: the type at byte 4, the first sector at 8 and the number of
    // sectors at 12, both little-endian. The bytes left at zero hold the start and end in
    // cylinders, heads and sectors.
    test::Image entry(16);
    entry[4] = 0x06;
    test::put_le16(entry, 8, 2048);
    test::put_le16(entry, 12, 61440);
    // The first of the table's four entries is at byte 446 of sector 0, and the two bytes at 510
    // are the signature that marks the sector as holding a table.
    patch(img, 446, entry);
    patch(img, 510, {0x55, 0xAA});
    // The three tools must agree on one place in different units: --offset 2048 counts sectors of
    // 512 bytes, which is the 1 MiB of @@1M, and the 30720 KiB asked for are the 61440 sectors of
    // the entry.
    tool("mkfs.fat --offset 2048 -F 16 -n CARTE " + quoted(img) + " 30720 >/dev/null && mcopy -i " + quoted(img) +
         "@@1M /etc/hostname ::");
    const Described d = describe(img);
    EXPECT_EQ(d.volume, "CARTE");
    EXPECT_EQ(d.files, "1");
    EXPECT_EQ(d.first, std::vector<std::string>{"hostname"});
}

TEST(DisksMac, HfsAsHfsutilsListsIt) {
    TempDir dir;
    std::ofstream(dir / "hello.txt") << "hello";
    std::ofstream(dir / "big.bin") << std::string(30000, 'x');
    for (const int kib : {800, 1440}) {
        SCOPED_TRACE(kib);
        const std::filesystem::path img = dir / ("mac" + std::to_string(kib) + ".hfs");
        // HOME is set to the test's own folder before each hfsutils command, so that the mount it
        // remembers stays out of the user's home.
        const std::string home = "HOME=" + dir.path().string() + " ";  // hfsutils keeps its mount in ~/.hcwd
        // printf makes the bytes that UTF-8 text cannot give: octal 216 is é in Mac OS Roman and
        // 247 is ß. The shell must produce them, since hfsutils stores the names as it receives
        // them.
        tool("cd " + quoted(dir.path()) + " && dd if=/dev/zero of=" + quoted(img) + " bs=1024 count=" +
             std::to_string(kib) + " 2>/dev/null && " + home + "hformat -l \"$(printf 'Mes Donn\\216es')\" " +
             quoted(img) + " >/dev/null && " + home + "hmount " + quoted(img) + " >/dev/null && " + home +
             "hcopy -r hello.txt \"$(printf ':Lisez-moi \\247')\" && " + home + "hcopy -r big.bin ':Gros fichier' && " +
             home + "hmkdir :Dossier && " + home + "hcopy -r hello.txt :Dossier:Dedans");
        // hfsutils keeps names in Mac OS Roman, as the Macintosh wrote them:
        // iconv turns its listing into UTF-8.
        const std::string hls = tool("HOME=" + dir.path().string() + " hls -1 | iconv -f MACINTOSH -t UTF-8");
        const std::string hvol = tool("HOME=" + dir.path().string() + " hvol");
        // hls and hvol work on the volume hmount left current, so the unmount comes after both and
        // before the program reads the image.
        tool("HOME=" + dir.path().string() + " humount >/dev/null");
        const Described d = describe(img);
        EXPECT_EQ(d.format, kib == 800 ? "Macintosh HFS 800 Ko" : "Macintosh HFS 1,44 Mo");
        EXPECT_EQ(d.volume, "Mes Données");
        // Two files at the top and Dedans inside Dossier; the folder itself is not counted.
        EXPECT_EQ(d.files, "3");
        EXPECT_EQ(d.free, size_of(number_in(hvol, "has ([0-9]+) bytes free")));
        EXPECT_EQ(d.first, lines_of(hls));

        // The same disk in a DiskCopy 4.2 image.
        const std::string raw = test::file_content(img);
        // The wrapper adds its own header around the unchanged sectors, so the program has to look
        // past it and then find the same volume and names as in the bare image.
        const test::Image wrapped = test::diskcopy_image("Mes Données", test::Image(raw.begin(), raw.end()));
        write_file(dir / "mac.image", wrapped);
        const Described inner = describe(dir / "mac.image");
        EXPECT_EQ(inner.volume, d.volume);
        EXPECT_EQ(inner.first, d.first);
    }
}

// cc1541's listing: `0 "NAME" ID`, then `BLOCKS "NAME" TYPE` a file, then
// `N blocks free.` Its names are in lower case, as it turns PETSCII into
// ASCII; the drive lists them in capitals.
struct Cc1541Listing {
    std::string volume;
    std::vector<std::string> names;
    std::uint64_t free = 0;
};

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char above 127 can have; hence the
    // cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

Cc1541Listing cc1541_listing(const std::string& out) {
    Cc1541Listing listing;
    // The lazy group followed by spaces leaves out the padding of the disk's name before its
    // closing quote.
    const std::regex header("^0 .*\"(.*?) *\" ");
    const std::regex file("^[0-9]+ +\"(.*)\" +[a-z]+");
    for (const std::string& line : lines_of(out)) {
        std::smatch m;
        if (std::regex_search(line, m, header)) listing.volume = upper(m[1]);
        else if (std::regex_search(line, m, file)) listing.names.push_back(upper(m[1]));
        else if (line.ends_with("blocks free.")) listing.free = std::stoull(line);
    }
    return listing;
}

TEST(DisksCommodore, AsCc1541ListsThem) {
    TempDir dir;
    std::ofstream(dir / "one.prg") << std::string(300, 'a');
    std::ofstream(dir / "two.prg") << std::string(30000, 'b');
    struct Case {
        std::string image;
        std::string options;
        std::uint64_t not_counted;  // free sectors cc1541 counts that the drive keeps for itself
        std::string format;
    };
    const std::vector<Case> cases = {
        {"game.d64", "", 0, "Commodore 1541 ID 7X"},
        // The 1541's own DOS counts the blocks free of tracks 1 to 35 only.
        {"forty.d64", "-4", 0, "Commodore 1541 40p ID 7X"},
        // The 1571 keeps track 53 for the second side's BAM, as it keeps
        // track 18: cc1541 counts its 18 sectors after the BAM's.
        {"double.d71", "", 18, "Commodore 1571 ID 7X"},
        {"big.d81", "", 0, "Commodore 1581 ID 7X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::filesystem::path img = dir / c.image;
        // Each -f names the file that the next -w copies in, so the directory holds two entries in
        // this order. The names are given in lower case and expected in capitals, as is the ID 7x
        // in the format.
        tool("cd " + quoted(dir.path()) + " && cc1541 -q " + c.options +
             " -n 'my games' -i 7x -f 'first one' -w one.prg -f second -w two.prg " + quoted(img));
        const Cc1541Listing listing = cc1541_listing(tool("cc1541 " + quoted(img)));
        const Described d = describe(img);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.volume, listing.volume);
        EXPECT_EQ(d.first, listing.names);
        EXPECT_EQ(d.files, std::to_string(listing.names.size()));
        // The count is in blocks and not in bytes. The sectors cc1541 counts in excess are taken
        // off first: 18 for the .d71, none for the others.
        EXPECT_EQ(d.free, std::to_string(listing.free - c.not_counted) + " blocs");
    }
    // A .d64 with its 683 error bytes is the same disk.
    tool("cd " + quoted(dir.path()) + " && cp game.d64 errors.d64 && head -c 683 /dev/zero >> errors.d64");
    // Compared with game.d64, the image the loop's first case left in the folder. The added bytes
    // go at the end of a copy, so every sector keeps its offset.
    const Described plain = describe(dir / "game.d64");
    const Described errors = describe(dir / "errors.d64");
    EXPECT_EQ(errors.volume, plain.volume);
    EXPECT_EQ(errors.first, plain.first);
    EXPECT_EQ(errors.free, plain.free);
}

TEST(DisksAmiga, AsUnadfListsThem) {
    TempDir dir;
    const std::vector<test::ImageFile> files = {
        {"Startup-Sequence", "echo hello"}, {"Big", std::string(3000, 'x')}, {"Libs", "", true}, {"ReadMe", "r"}};
    // Both file systems in both densities, four images in all, each written over the one before.
    for (const bool ffs : {false, true}) {
        for (const bool hd : {false, true}) {
            SCOPED_TRACE(std::string(ffs ? "FFS" : "OFS") + (hd ? " HD" : " DD"));
            // The maker is kept after make because the free blocks of the image it built are asked
            // of it at the end.
            test::AdfImage maker(ffs, hd);
            const std::filesystem::path img = dir / "disk.adf";
            write_file(img, maker.make("Workbench", 5000, files));
            // unadf -l: "SIZE  DATE  TIME  NAME", a folder's name ending in '/'.
            std::vector<std::string> names;
            std::uint64_t files_listed = 0;
            for (const std::string& line : lines_of(tool("unadf -l " + quoted(img)))) {
                std::smatch m;
                // Only the entries carry a date and a time; the other lines of the listing are
                // passed over.
                if (!std::regex_search(line, m, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} +[0-9:]+ +(.*)$"))) continue;
                std::string name = m[1];
                if (name.ends_with('/')) name.pop_back();
                else ++files_listed;
                names.push_back(name);
            }
            // Stops here if unadf did not list every entry. The image would then be the one at
            // fault, and comparing the program with such a listing would say nothing.
            ASSERT_EQ(names.size(), files.size()) << "unadf does not read the image";
            const std::string volume_line = tool("unadf -l " + quoted(img) + " | grep '^Volume'");
            const Described d = describe(img);
            // The quotes are part of the search, so a volume name cut short or run on does not
            // match.
            EXPECT_NE(volume_line.find("\"" + d.volume + "\""), std::string::npos) << volume_line;
            EXPECT_NE(volume_line.find(ffs ? "FFS" : "OFS"), std::string::npos) << volume_line;
            // The older file system gets no word of its own: "AmigaDOS DD" for OFS, "AmigaDOS FFS
            // HD" for FFS in high density.
            EXPECT_EQ(d.format, std::string("AmigaDOS ") + (ffs ? "FFS " : "") + (hd ? "HD" : "DD"));
            EXPECT_EQ(d.first, names);
            EXPECT_EQ(d.files, std::to_string(files_listed));
            EXPECT_EQ(d.free, size_of(maker.free_blocks() * 512));
        }
    }
}

TEST(DisksApple, ProDosDos33AndMfsFromTheirLayouts) {
    // No tool of Debian's writes or reads these: the images are made from
    // the published layouts (tests/disks/README.md).
    TempDir dir;
    // GAMES is a folder: it appears among the entries as {file2}, but {files} is 2 and not 3.
    const std::vector<test::ImageFile> files = {{"STARTUP", "10 PRINT"}, {"GAMES", "", true}, {"DATA", "xyz"}};
    // 280 blocks of 512 bytes make the 140 Ko expected below, and the 1600 of c.po make 800 Ko.
    const test::Image prodos = test::prodos_image("MY.DISK", 280, files);
    write_file(dir / "a.po", prodos);
    // The same disk with its sectors in the order DOS 3.3 images use. Its record must equal that
    // of a.po, so the program has to recognise the order from the content.
    write_file(dir / "b.dsk", test::dos_order(prodos));
    write_file(dir / "c.po", test::prodos_image("BIG.ONE", 1600, files));
    write_file(dir / "d.dsk", test::dos33_image(254, {{"HELLO", ""}, {"MY PROGRAM", ""}}));
    write_file(dir / "e.mfs", test::mfs_image("Disk 84", {{"Read Me", "abc"}, {"MacWrite", "12345"}}));
    write_file(dir / "f.image", test::diskcopy_image("Disk 84", test::mfs_image("Disk 84", {{"Read Me", "abc"}})));
    const CommandResult run =
        run_command(program, {"--lines={format}|{files}|{file1}/{file2}|{date}", (dir / "a.po").string(),
                              (dir / "b.dsk").string(), (dir / "c.po").string(), (dir / "d.dsk").string(),
                              (dir / "e.mfs").string(), (dir / "f.image").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // One record per path, in the order given. DOS 3.3 keeps neither a volume name nor dates, so
    // the fourth takes its title from the file d.dsk and leaves the date empty. The last disk has
    // a single file, hence nothing after the slash.
    EXPECT_EQ(run.out, "MY.DISK;ProDOS 140 Ko;2;STARTUP/GAMES;24/12/1991\n"
                       "MY.DISK;ProDOS 140 Ko;2;STARTUP/GAMES;24/12/1991\n"
                       "BIG.ONE;ProDOS 800 Ko;2;STARTUP/GAMES;24/12/1991\n"
                       "d;DOS 3.3 140 Ko vol. 254;2;HELLO/MY PROGRAM;\n"
                       "Disk 84;Macintosh MFS 400 Ko;2;Read Me/MacWrite;24/03/1991\n"
                       "Disk 84;Macintosh MFS 400 Ko;1;Read Me/;24/03/1991\n");
}

TEST(DisksCatalogue, AFolderWithAPlaylistPrintsOneLabelPerDisk) {
    TempDir dir;
    const std::filesystem::path box = dir / "box";
    std::filesystem::create_directory(box);
    // Disk10 is made before Disk2, and would also sort before it as text; the records must come
    // out by number. Neither has a label, so title and number can only come from the file names.
    tool("cd " + quoted(box) +
         " && mformat -C -f 1440 -i 'Utilitaires Disk10.img' :: && mformat -C -f 720 -i 'Utilitaires Disk2.img' :: && "
         "mformat -C -f 1440 -v DOCS -i 'Documents.img' ::");
    // Written B first, with no volume name: the letters must become 1/2 and 2/2, in that order.
    for (const char* name : {"Ishar (1992)(Silmarils)(Disk B).adf", "Ishar (1992)(Silmarils)(Disk A).adf"}) {
        test::AdfImage maker(false, false);
        write_file(box / name, maker.make("", 1, {}));
    }
    test::AdfImage game(false, false);
    write_file(box / "valhalla_1.adf", game.make("VALHALLA1", 1, {{"game", "g"}}));
    write_file(box / "valhalla_2.adf", game.make("", 1, {}));
    // The two ways a playlist names a disk: after a bar on the image's own line, or in a #LABEL
    // line before it. The first disk's volume name wins over "Game Disk"; the second has no volume
    // name and takes "Data Disk" as its title.
    std::ofstream(box / "Valhalla.m3u") << "#EXTM3U\nvalhalla_1.adf|Game Disk\n#LABEL:Data Disk\nvalhalla_2.adf\n";
    // Gives no record and no failure: a file in a folder that is not an image is passed over.
    std::ofstream(box / "notes.txt") << "not an image";

    const CommandResult listed = run_command(program, {box.string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> titles;
    std::vector<std::string> seconds;
    for (const std::string& record : lines_of(listed.out)) {
        titles.push_back(fields_of(record).at(0));
        seconds.push_back(fields_of(record).at(1));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"DOCS", "Ishar", "Ishar", "Utilitaires", "Utilitaires", "VALHALLA1",
                                                "Data Disk"}));
    // The total is the highest number found, not the count of images: two Utilitaires disks give
    // 2/10 and 10/10. DOCS has its own volume name, so its file name moves to the second field.
    EXPECT_EQ(seconds, (std::vector<std::string>{"Documents", "Disque 1/2", "Disque 2/2", "Disque 2/10", "Disque 10/10",
                                                 "Valhalla Disque 1/2", "Valhalla Disque 2/2"}));

    const std::filesystem::path labels = dir / "labels";
    // The program's output goes straight into galvinor as a catalogue on standard input. The shell
    // returns the status of the last command only, so the number of labels checked below is what
    // shows that the first one delivered all its records.
    const CommandResult printed = run_command("/bin/sh",
                                              {"-c", quoted(program) + " " + quoted(box) + " | " + quoted(galvinor) +
                                                         " --catalogue=- -p preview:" + quoted(labels)},
                                              {}, tool_timeout_ms);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.err.find("7 étiquettes dans"), std::string::npos) << printed.err;
    for (int n = 1; n <= 7; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "label-%04d.prn", n);
        EXPECT_TRUE(std::filesystem::exists(labels / name)) << name;
    }
    // The seventh label is the last record's, and its title must be found as plain text in the
    // print data.
    EXPECT_NE(test::file_content(labels / "label-0007.prn").find("Data Disk"), std::string::npos);
}

// A playlist that names its folder's images by another path to them (from
// the root, with ".." above it) still takes them together, once.
TEST(DisksCatalogue, APlaylistTakesItsFoldersImagesByAnyPathToThem) {
    TempDir dir;
    const std::filesystem::path box = dir / "box";
    std::filesystem::create_directory(box);
    test::AdfImage game(false, false);
    write_file(box / "valhalla_1.adf", game.make("VALHALLA1", 1, {{"game", "g"}}));
    write_file(box / "valhalla_2.adf", game.make("", 1, {}));
    std::ofstream(box / "Valhalla.m3u") << (box / "valhalla_1.adf").string() << "|Game Disk\n"
                                        << (box / "." / "valhalla_2.adf").string() << "|Data Disk\n";
    // The parent of the root is the root, so the three spellings lead to one folder. The last adds
    // a doubled slash and a trailing one. Matching by text alone would list the images twice: once
    // for the playlist and once for the folder.
    for (const std::string& folder : {box.string(), "/.." + box.string(), "/../" + box.string() + "/"}) {
        SCOPED_TRACE(folder);
        const CommandResult listed = run_command(program, {folder});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> seconds;
        for (const std::string& record : lines_of(listed.out)) seconds.push_back(fields_of(record).at(1));
        EXPECT_EQ(seconds, (std::vector<std::string>{"Valhalla Disque 1/2", "Valhalla Disque 2/2"}));
    }
}

TEST(DisksBadInput, EachGivesOneLineAndLeavesTheOthers) {
    TempDir dir;
    // One image per kind of damage. cut.img keeps 100000 of its 1474560 bytes, and odd.img, too
    // small for any known format, also serves as the file stored in chain.d64. The fifo is there
    // to be refused without being opened for reading.
    tool("cd " + quoted(dir.path()) +
         " && mformat -C -f 1440 -v GOOD -i good.img :: && cp good.img cut.img && truncate -s 100000 cut.img && "
         "mformat -C -f 1440 -i loop.img :: && mmd -i loop.img ::A && head -c 1000 /dev/zero > odd.img && mkfifo "
         "fifo.img && "
         "cc1541 -q -n chain -w odd.img chain.d64");
    // The folder A's first cluster (2) made to point at itself: FAT12 entry
    // 2 is the first 12 bits at byte 3 of the table (sector 1).
    // Its one cluster (sector 33) filled with deleted entries, so that the
    // reading goes on along the chain.
    patch(dir / "loop.img", 512 + 3, {0x02, 0xF0});
    // Sector 33 follows the boot sector, two tables of 9 sectors and a root folder of 14. All 16
    // entries of 32 bytes need the mark 0xE5, because an entry starting with zero would end the
    // folder before its chain is followed.
    for (std::size_t k = 0; k < 16; ++k) patch(dir / "loop.img", 33 * 512 + 32 * k, {0xE5});
    // The 1541's directory sector (18/1) linked to itself.
    patch(dir / "chain.d64", 357 * 256 + 256, {18, 1});
    test::AdfImage maker(false, false);
    test::Image adf = maker.make("HASH", 1, {{"a", "1"}});
    // The chain field is at byte 496 of a 512-byte header block. It names the next entry with the
    // same hash, so a block that names itself never ends.
    const std::size_t header = (maker.root() + 2) * 512;                              // the first block allocated
    test::put_be32(adf, header + 496, static_cast<std::uint32_t>(maker.root() + 2));  // its hash chain: itself
    write_file(dir / "hash.adf", adf);

    // Each file with a part of the message expected for it, in the order the paths are passed and
    // so of the lines on standard error.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"cut.img", "image tronquée"},
        {"odd.img", "format inconnu (1000 octets)"},
        {"loop.img", "chaîne de clusters en boucle"},
        {"chain.d64", "chaîne de secteurs en boucle"},
        {"hash.adf", "chaîne de hachage en boucle"},
        {"fifo.img", "ni une image ni un périphérique bloc"},
        {"missing.img", "No such file or directory"},
    };
    std::vector<std::string> args = {(dir / "good.img").string()};
    for (const auto& [name, why] : bad) args.push_back((dir / name).string());
    args.push_back((dir / "good.img").string());
    std::vector<std::string> before;
    // The contents before the run, to show afterwards that nothing was written. The fifo is left
    // out because reading it would wait for a writer, and missing.img has no contents.
    for (const auto& [name, why] : bad)
        before.push_back(std::filesystem::exists(dir / name) && name != "fifo.img" ? test::file_content(dir / name)
                                                                                   : "");

    const CommandResult run = run_command(program, args);
    // One bad path is enough for status 1, though the good disks are still listed.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> err = lines_of(run.err);
    // The loop below indexes err by the position in bad, so a different number of lines has to
    // stop the test here.
    ASSERT_EQ(err.size(), bad.size()) << run.err;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i].first);
        EXPECT_TRUE(err[i].starts_with((dir / bad[i].first).string() + ": ")) << err[i];
        EXPECT_NE(err[i].find(bad[i].second), std::string::npos) << err[i];
        if (bad[i].first != "fifo.img") {
            EXPECT_EQ(test::file_content(dir / bad[i].first), before[i]) << "an image was written";
        }
    }
    // The good disk on either side, and the unknown one by its name and size.
    // The set, "good", is the title again: line 2 leaves it out.
    EXPECT_EQ(run.out, "GOOD;;\"MS-DOS 1,44 Mo\";aucun fichier;\nodd;;Format inconnu 1000 o;;\n"
                       "GOOD;;\"MS-DOS 1,44 Mo\";aucun fichier;\n");
}

TEST(DisksBadInput, AFolderOfAHundredThousandEntriesIsCountedWhole) {
    // mkfs.fat's FAT16 and one folder whose chain of 1,563 clusters of 2 KiB
    // holds 100,000 entries, written here.
    TempDir dir;
    const std::filesystem::path img = dir / "many.img";
    tool("mkfs.fat -C -F 16 -s 4 " + quoted(img) + " 65536 >/dev/null && mmd -i " + quoted(img) + " ::MANY");
    const std::string boot = test::file_content(img).substr(0, 512);
    // The layout is read from the boot sector mkfs.fat wrote, not assumed. The casts keep bytes
    // above 127 from being extended as negative numbers.
    const auto le16 = [&](std::size_t at) {
        return std::size_t(static_cast<unsigned char>(boot[at]) | static_cast<unsigned char>(boot[at + 1]) << 8);
    };
    const std::size_t sector = le16(11);
    // The first table follows the reserved sectors, whose number is at byte 14. The root folder
    // follows all the copies (byte 16) of the table (length at 22), and cluster 2 starts after the
    // root's 32-byte entries (number at 17).
    const std::size_t fat = le16(14) * sector;
    const std::size_t root = fat + static_cast<unsigned char>(boot[16]) * le16(22) * sector;
    const std::size_t data = root + le16(17) * 32;
    const std::size_t cluster_bytes = sector * static_cast<unsigned char>(boot[13]);
    constexpr std::size_t entries = 100000;
    // Rounded up: 3,200,000 bytes in clusters of 2048 are 1562.5, hence 1563.
    const std::size_t clusters = (entries * 32 + cluster_bytes - 1) / cluster_bytes;
    // MANY's first cluster is 2; its chain goes on through 3, 4...
    test::Image table(2 * (clusters + 3));
    // Each entry names the next cluster and the last one holds 0xFFFF, the end of a chain. With
    // 1563 clusters the chain runs from 2 to 1564.
    for (std::size_t c = 2; c < clusters + 2; ++c)
        test::put_le16(table, 2 * c, c + 1 < clusters + 2 ? static_cast<std::uint32_t>(c + 1) : 0xFFFF);
    table[0] = 0xF8;
    table[1] = 0xFF;
    table[2] = 0xFF;
    table[3] = 0xFF;
    std::string entry_bytes;
    for (std::size_t i = 0; i < entries; ++i) {
        // F, seven digits and TXT are the 11 characters of a short name, and the twelfth byte is
        // for the terminator. The index in the name makes each entry different.
        char name[12];
        std::snprintf(name, sizeof name, "F%07zuTXT", i);
        std::string e(name, 11);
        // The 21 zero bytes complete the 32 of an entry: attribute zero is a plain file, with no
        // cluster and no size.
        e += std::string(21, '\0');
        entry_bytes += e;
    }
    {
        // The braces close the stream before describe starts the program, so that all the bytes
        // have reached the file.
        std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fat + 4));
        // Begins at the entry of cluster 2, so the first two stay as mkfs.fat wrote them. Only the
        // first copy of the table gets the chain.
        f.write(reinterpret_cast<const char*>(table.data()) + 4, static_cast<std::streamsize>(table.size() - 4));
        f.seekp(static_cast<std::streamoff>(data));
        // Written from the start of cluster 2, over the "." and ".." that mmd put there, so all
        // 100,000 entries count as files.
        f.write(entry_bytes.data(), static_cast<std::streamsize>(entry_bytes.size()));
    }
    const Described d = describe(img);
    EXPECT_EQ(d.files, "100000");
    EXPECT_EQ(d.first, std::vector<std::string>{"MANY"});
}

TEST(DisksBadInput, ControlBytesInANameBecomeQuestionMarksWithANote) {
    TempDir dir;
    const std::filesystem::path img = dir / "ctl.img";
    tool("mformat -C -f 1440 -v 'ABCDEFGHIJK' -i " + quoted(img) + " ::");
    // The label entry, the first of the root folder (sector 19).
    patch(img, 19 * 512, {0x01, 0x1B, '[', '2', 'J', 0x07, 'X', 0x7F, 0x09, 0x0A, 0x0D});
    const CommandResult run = run_command(program, {img.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Eleven bytes in, eleven characters out: 01, 1B, 07, 7F, 09, 0A and 0D each become a question
    // mark and the printable ones stay. Left as it was, 1B followed by [2J would clear a terminal.
    EXPECT_TRUE(run.out.starts_with("??[2J?X????;")) << run.out;
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << "a control byte reached the terminal";
    EXPECT_NE(run.err.find("U+001B écrit « ? »"), std::string::npos) << run.err;
    const std::filesystem::path csv = dir / "c.csv";
    std::ofstream(csv) << run.out;
    // The output goes back through galvinor's own check: a raw line feed in the name would have
    // split the record in two.
    const CommandResult check = run_command(galvinor, {"--catalogue=" + csv.string(), "--check"});
    EXPECT_EQ(check.status, 0) << check.err;
}

TEST(DisksDevice, ALoopDeviceIsReadAsTheDisketteInTheDrive) {
    // No USB floppy drive here: the block device is a loop device over an
    // image, attached read-only.
    TempDir dir;
    const std::filesystem::path img = dir / "fd.img";
    tool("mformat -C -f 1440 -v DRIVE -i " + quoted(img) + " :: && mcopy -i " + quoted(img) + " /etc/hostname ::");
    const CommandResult attach = run_command("/sbin/losetup", {"--find", "--show", "--read-only", img.string()});
    // Attaching a loop device needs rights and a kernel that a container may not give, so the test
    // is skipped there and not failed.
    if (attach.status != 0) GTEST_SKIP() << "no loop device here: " << attach.err;
    const std::string device = lines_of(attach.out).at(0);
    const std::string before = test::file_content(img);
    const CommandResult run = run_command(program, {device});
    // Detached straight after the run, before the checks, so that the device is released whatever
    // they find.
    run_command("/sbin/losetup", {"--detach", device});
    EXPECT_EQ(run.status, 0) << run.err;
    // The size is taken from the machine's own /etc/hostname, as it differs from one to another.
    // Fields with a comma are the ones in quotes.
    EXPECT_EQ(run.out, "DRIVE;;\"MS-DOS 1,44 Mo\";\"1 fichier, " +
                           disks::size_text(std::filesystem::file_size("/etc/hostname")) + "\";hostname\n");
    EXPECT_EQ(test::file_content(img), before);
}

TEST(DisksCommandLine, HelpVersionAndRefusals) {
    const CommandResult help = run_command(program, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage : galvinor-disks [OPTION]... CHEMIN...\n")) << help.out;
    EXPECT_NE(help.out.find("--lines=FORMAT"), std::string::npos);
    EXPECT_NE(help.out.find("{file4}"), std::string::npos);
    // Widths are checked because the help is read in a terminal of 80 columns; the list must hold
    // no wider line.
    EXPECT_EQ(lines_wider_than(help.out, 80), std::vector<std::string>{});
    const CommandResult version = run_command(program, {"--version"});
    EXPECT_EQ(version.out, "galvinor-disks " GALVINOR_VERSION "\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> refused = {
        {{}, "usage : galvinor-disks [--lines=FORMAT] CHEMIN... (galvinor-disks --help)\n"},
        {{"--bogus", "x"}, "galvinor-disks : option inconnue : --bogus (galvinor-disks --help)\n"},
        {{"--lines={nope}", "x"}, "champ inconnu dans --lines : {nope}"},
        {{"--lines=a|b|c|d|e", "x"}, "plus de 4 lignes"},
        {{"--lines={files", "x"}, "accolade non fermée"},
    };
    for (const Case& c : refused) {
        const CommandResult run = run_command(program, c.args);
        // A wrong command line gives 2, where a bad disk gives 1, and it prints no record: options
        // are refused before any output.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace galvinor::e2e
